// The board's CMOS image file (timekeeper.bin): the 32,768 battery-backed
// bytes of the M48T37, read whole and saved durably.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace qel {

constexpr uint64_t kCmosImageBytes = 32768;

// Reads a CMOS image. Throws std::runtime_error when the file cannot be read
// or is not exactly 32768 bytes long (nothing larger is read).
std::vector<uint8_t> read_cmos_image(const std::filesystem::path& path);

// Writes the image to a temporary file in the target's folder, flushes it,
// renames it over the target and flushes the folder, so that an interrupted
// save leaves the previous file whole. Throws std::runtime_error on failure;
// the target is then unchanged and no temporary file remains.
void save_cmos_image(const std::filesystem::path& path, const std::array<uint8_t, kCmosImageBytes>& image);

}  // namespace qel
