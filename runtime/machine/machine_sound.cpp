// The machine's sound board: attaching its boot ROM through the boundary.
#include <stdexcept>

#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"
#include "runtime/machine/state_files.h"
#include "runtime/sound/qsn2.h"

namespace qel {

// Loads a sound ROM image from a file and hands it to the board, which must already have its disk
// and a stopped guest. The file is registered and read here, then passed to attach_qsn_rom_bytes,
// which repeats the checks because it can also be called directly with bytes in memory.
void Machine::attach_qsn_rom(const std::string& path) {
    if (executing || !disk_attached)
        throw std::runtime_error("attach QSN ROM after board/disk setup and before execution");
    output_guard.add_input(path, "original QSN ROM", false);
    std::vector<uint8_t> rom;
    try {
        rom = read_state_file(path, Qsn2::kRomBytes);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("QSN ROM " + path + ": " + e.what());
    }
    attach_qsn_rom_bytes(*this, rom, path);
}

void attach_qsn_rom_bytes(Machine& m, const std::vector<uint8_t>& rom, const std::string& name) {
    if (m.executing || !m.disk_attached)
        throw std::runtime_error("attach QSN ROM after board/disk setup and before execution");
    if (rom.size() != Qsn2::kRomBytes) throw std::runtime_error("QSN ROM must be exactly 32768 bytes: " + name);
    bool ok;
    try {
        ok = qel_hardware_attach_qsn_rom(rom.data(), rom.size());
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("QSN ROM rejected: ") + e.what());
    }
    // Thrown outside the try block, so that a plain refusal is not caught and prefixed twice.
    // Either failure leaves qsn_attached as it was.
    if (!ok) throw std::runtime_error(std::string("QSN ROM rejected: ") + qel_hardware_last_error());
    m.qsn_attached = true;
}

}  // namespace qel
