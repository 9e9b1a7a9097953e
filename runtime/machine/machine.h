// qel::Machine: the host's one object for the emulated board. Its CPU side is
// qel::GuestCpu (the context is still its first member); the Machine joins it
// to the board's devices: disk and sound-board attachment, the program load,
// machine checkpoints and the state files of a run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/cpu/guest_cpu.h"

namespace qel {

class KeptCheckpoint;

class Machine : public GuestCpu {
public:
    // Guest RAM of ram_size bytes, reaching the board's devices through the bus.
    explicit Machine(uint64_t ram_size);
    ~Machine();

    // Puts the game disk behind the board's IDE controller and connects this
    // machine to the board (clock, DMA, CPU wait and reset lines).
    void attach_disk(const std::string& path);

    // Attaches the sound board's 32 KiB boot ROM (which creates the board),
    // after the disk and before the first run.
    void attach_qsn_rom(const std::string& path);

    // Places a MIPS ELF file into RAM and points the CPU at its entry.
    uint32_t load_elf(const std::string& path);

    // Machine checkpoint (QELNET1): the whole machine at an instruction
    // boundary between run slices. A transactional load that fails leaves the
    // machine as it was.
    std::vector<uint8_t> save_network_state();
    // The same checkpoint saved over `into`, in its storage: saving again
    // over a checkpoint of this machine allocates nothing, and the memory
    // images go by streaming stores. A save that fails leaves `into` empty.
    void save_network_state(std::vector<uint8_t>& into);
    void load_network_state(const std::vector<uint8_t>& checkpoint, bool transactional);
    // The same over a checkpoint a consumer keeps: a save over it, and a
    // load of it back into the machine it last met, copy only the memory
    // images' pages written since it met them. A save that fails empties it.
    void save_network_state(KeptCheckpoint& into);
    void load_network_state(KeptCheckpoint& checkpoint, bool transactional);

    // State files of a run (user saves and reference states).
    void save_snapshot(const std::string& path);
    void load_ram_image(const std::string& path);
    unsigned load_cpu_state(const std::string& path);
    void load_nile_state(const std::string& path);
    void load_nvram_image(const std::string& path);
    void save_nvram_image(const std::string& path);
    void load_rtc_state(const std::string& path);
    void set_rtc(const std::string& text);
    void load_uart_state(const std::string& path);
    void load_disk_overlay(const std::string& path);
    // False when the overlay held nothing to keep and no file was written.
    bool save_disk_overlay(const std::string& path);

    bool qsn_attached = false;
    uint32_t program_entry = 0;
    std::string program_path;
    std::string disk_path;
    // The CMOS file this machine last loaded or saved, with its contents: a
    // save only overwrites that file, and only while it is unchanged.
    std::string cmos_record_path;
    std::vector<uint8_t> cmos_record_bytes;

private:
    void load_checkpoint(const std::vector<uint8_t>& checkpoint, bool transactional, KeptCheckpoint* kept);
};

// Places an ELF image (bytes) into the machine's RAM; `path` is only remembered.
uint32_t load_elf_image(Machine& machine, const std::vector<uint8_t>& image, const std::string& path);

// Attaches the sound board's boot ROM from bytes under the rules of
// Machine::attach_qsn_rom; `name` names the ROM in messages.
void attach_qsn_rom_bytes(Machine& machine, const std::vector<uint8_t>& rom, const std::string& name);

}  // namespace qel
