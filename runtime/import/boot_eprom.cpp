// Boot EPROM: size check, hand-over to the board's boot-ROM slot, and the
// log line with a note when the image is not the supported set's.
#include "runtime/import/boot_eprom.h"

#include <mutex>
#include <stdexcept>

#include "runtime/import/digest.h"
#include "runtime/import/zip_reader.h"

namespace qel {
namespace {

std::mutex g_attacher_mutex;
BootRomAttacher g_attacher;

BootRomAttacher installed_attacher() {
    std::lock_guard<std::mutex> lock(g_attacher_mutex);
    return g_attacher;
}

}  // namespace

void install_boot_rom_attacher(BootRomAttacher attacher) {
    std::lock_guard<std::mutex> lock(g_attacher_mutex);
    g_attacher = std::move(attacher);
}

std::string attach_boot_rom_bytes(const std::vector<std::uint8_t>& bytes, const std::string& source) {
    return attach_boot_rom_bytes(bytes, source, BootRomOptions{});
}

std::string attach_boot_rom_bytes(const std::vector<std::uint8_t>& bytes, const std::string& source,
                                  const BootRomOptions& options) {
    const ReleaseFacts& f = *options.facts;
    if (bytes.size() != f.boot_eprom_size)
        throw std::runtime_error(f.boot_eprom_member + " in " + source + " is " + std::to_string(bytes.size()) +
                                 " bytes; the boot EPROM is " + std::to_string(f.boot_eprom_size) + " bytes");
    const BootRomAttacher attach = options.attach ? options.attach : installed_attacher();
    std::string error = "no board is assembled to take a boot ROM";
    if (!attach || !attach(bytes.data(), bytes.size(), error)) throw std::runtime_error("boot EPROM rejected: " + error);

    const std::string actual = sha256_fast::hex(bytes.data(), bytes.size());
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
