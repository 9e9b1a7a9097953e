// Boot EPROM: the 512 KiB image from the ROM set, attached read-only to the
// board as data (its code is never run) with its size and digest checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/import/release_facts.h"

namespace qel {

// Hands an image to the board; false with the board's reason in `error`.
using BootRomAttacher = std::function<bool(const std::uint8_t* data, std::size_t size, std::string& error)>;

// The board's own boot-ROM slot (qel_hardware_attach_boot_rom).
bool attach_to_board_boot_rom(const std::uint8_t* data, std::size_t size, std::string& error);

struct BootRomOptions {
    const ReleaseFacts* facts = &release_facts();
    std::string recorded_sha256;  // used where the facts pin no digest
    BootRomAttacher attach;       // empty: the board (attach_to_board_boot_rom)
};

// Attaches the image and returns a one-line description for the log.
std::string attach_boot_rom_bytes(const std::vector<std::uint8_t>& bytes, const std::string& source);
std::string attach_boot_rom_bytes(const std::vector<std::uint8_t>& bytes, const std::string& source,
                                  const BootRomOptions& options);

// Reads the member from the archive and attaches it.
std::string attach_boot_rom_from_zip(const std::string& zip_path);
std::string attach_boot_rom_from_zip(const std::string& zip_path, const BootRomOptions& options);

}  // namespace qel
