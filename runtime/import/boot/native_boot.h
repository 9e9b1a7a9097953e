// Native boot: the state in which the board's boot EPROM hands control to the
// game program (RAM hand-off words, CPU registers, the idle UART and the
// system controller), built from constants and two facts of the program's ELF
// header instead of running the boot code; and the board reset that replays
// that hand-off between two run slices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/machine/machine.h"

namespace qel {

// Writes the boot code's RAM words and sets the CPU registers, pc 0xA0000000,
// CP0 and the FPU control; sets the calling thread's rounding to nearest.
// The program image must just have been placed from these same bytes
// (load_elf_image) and the machine must not be executing. Every check comes
// before any change: a refusal (std::runtime_error) leaves RAM and CPU as
// they were.
void native_boot_cpu_and_ram(Machine& machine, const std::vector<uint8_t>& program);

// Installs the UART's idle state after the boot messages, then the system
// controller's registers, timers and pending watchdog interrupt. Needs the
// attached board (Machine::attach_disk) and a machine that is not executing;
// run it after every other device import, as the last step before the run.
void native_boot_devices(Machine& machine);

// A board reset between run slices: the devices return to power-on, the CPU
// context to a new machine's values (keeping its links, retired counts and
// clock remainder), the program image is placed again under its last name and
// native_boot_cpu_and_ram replays the hand-off. The caller then runs
// native_boot_devices.
void native_boot_board_reset(Machine& machine, const std::vector<uint8_t>& program);

// The two device states native boot installs: the UART idle-state text
// (QEL_UART_IDLE_STATE_V1) and the 512-byte system controller capture.
std::string native_boot_uart_state_text();
std::vector<uint8_t> native_boot_nile_capture();

}  // namespace qel
