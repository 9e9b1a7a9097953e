// Boot EPROM: size check, hand-over to the board's boot-ROM slot, and the
// log line with a note when the image is not the supported set's.
#include "runtime/import/boot_eprom.h"

#include <stdexcept>

#include "runtime/board/hardware.h"
#include "runtime/import/digest.h"
#include "runtime/import/zip_reader.h"

namespace qel {

// Takes boot EPROM bytes from memory or from a zip member, hands them to the board and returns the
// sentence for the log. The shorter overloads fill in default options and the zip one reads the
// member first, so control ends in the three-argument attach_boot_rom_bytes. There a wrong size or
// a refusal by the board throws std::runtime_error, while a digest that differs is only noted in
// the returned text.
bool attach_to_board_boot_rom(const std::uint8_t* data, std::size_t size, std::string& error) {
    if (qel_hardware_attach_boot_rom(data, size)) return true;
    error = qel_hardware_last_error();
    return false;
}

std::string attach_boot_rom_bytes(const std::vector<std::uint8_t>& bytes, const std::string& source) {
    return attach_boot_rom_bytes(bytes, source, BootRomOptions{});
}

std::string attach_boot_rom_bytes(const std::vector<std::uint8_t>& bytes, const std::string& source,
                                  const BootRomOptions& options) {
    const ReleaseFacts& f = *options.facts;
    // The size is checked before the board sees the data, so an image of the wrong length leaves
    // the board's slot as it was.
    if (bytes.size() != f.boot_eprom_size)
        throw std::runtime_error(f.boot_eprom_member + " in " + source + " is " + std::to_string(bytes.size()) +
                                 " bytes; the boot EPROM is " + std::to_string(f.boot_eprom_size) + " bytes");
    std::string error;
    const bool attached = options.attach ? options.attach(bytes.data(), bytes.size(), error)
                                         : attach_to_board_boot_rom(bytes.data(), bytes.size(), error);
    if (!attached) throw std::runtime_error("boot EPROM rejected: " + error);

    const std::string actual = sha256_fast::hex(bytes.data(), bytes.size());
    // The digest in the facts wins over the recorded one; with both empty there is nothing to
    // compare and no note is added.
    const std::string& expected = f.boot_eprom_sha256.empty() ? options.recorded_sha256 : f.boot_eprom_sha256;
    std::string description = "Attached boot EPROM " + f.boot_eprom_member + " from " + source +
                              " (read-only at 0x1fc00000; its code is not run)";
    if (!expected.empty() && actual != expected)
        description += "; NOTE: its SHA-256 " + actual + " is not the " + f.version + " set's " + expected;
    return description;
}

std::string attach_boot_rom_from_zip(const std::string& zip_path) {
    return attach_boot_rom_from_zip(zip_path, BootRomOptions{});
}

std::string attach_boot_rom_from_zip(const std::string& zip_path, const BootRomOptions& options) {
    return attach_boot_rom_bytes(read_zip_member(zip_path, options.facts->boot_eprom_member), zip_path, options);
}

}  // namespace qel
