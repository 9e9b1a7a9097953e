// The qel_hardware_ boundary: how the CPU side reaches the board.
#pragma once

#include <cstdint>

extern "C" {

// Physical bus access outside guest RAM. False on failure; the reason is in
// qel_hardware_last_error, and qel_hardware_last_access_unmapped tells whether
// no device decoded the address.
bool qel_hardware_read(uint64_t physical, uint32_t width, uint64_t* value);
bool qel_hardware_write(uint64_t physical, uint32_t width, uint64_t value);
const char* qel_hardware_last_error(void);
bool qel_hardware_last_access_unmapped(void);

// The CPU interrupt lines as last routed by the system controller.
uint8_t qel_hardware_irq_lines(void);
// Level of PCI interrupt n at the system controller (sources 8 + n).
void qel_hardware_pci_irq(uint32_t n, bool level);

// Bus ticks that may pass before any scheduled device has an event
// (all ones: none has one).
uint64_t qel_hardware_quiet_bus_ticks(void);
// Advances or defers the board by `ticks` bus ticks. False after a device failure.
bool qel_hardware_advance_checked(uint64_t ticks);

}  // extern "C"

namespace qel {
// The six CPU interrupt lines routed by the system controller (bits 0-5).
uint32_t board_interrupt_lines();
}  // namespace qel
