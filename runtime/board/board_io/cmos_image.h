// The board's CMOS image file (timekeeper.bin): the 32,768 battery-backed
// bytes of the M48T37, read whole (the machine's state files save it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace qel {

constexpr uint64_t kCmosImageBytes = 32768;

// Reads a CMOS image. Throws std::runtime_error when the file cannot be read
// or is not exactly 32768 bytes long (nothing larger is read).
std::vector<uint8_t> read_cmos_image(const std::filesystem::path& path);

}  // namespace qel
