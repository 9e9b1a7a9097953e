// Layout of pictures in the presenter's upload and read-back memory: the
// placed footprint of a texture, the upload budget of a picture, and the
// rows and change count of a read-back strip.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/gpu/device/types.h"

namespace qel::gpu {

// The placed footprint of a texture in upload or read-back memory.
struct Footprint {
    std::uint64_t offset = 0;
    Format format = Format::r8g8b8a8_unorm;
    std::uint32_t width = 0, height = 0, depth = 1, row_pitch = 0;
    std::uint64_t total = 0;  // bytes from offset to the end of the last row
};
// Rows 256-byte aligned, the start rounded up to 512.
Footprint place_footprint(std::uint64_t offset, Format format, std::uint32_t width, std::uint32_t height);
// Upload bytes a w by h 32-bit picture needs, alignment of its start included.
std::uint64_t picture_budget(std::uint32_t width, std::uint32_t height);
// Rows of the read-back strip and which back-buffer row strip row j takes.
constexpr std::uint32_t kStripRows = 96;
std::uint32_t strip_source_row(std::uint32_t height, std::uint32_t j);
// Changed pixels between two strips of `row_bytes` per row (any of the
// first three bytes of a 4-byte group off by more than 6); `previous` takes
// the new rows.
std::int64_t count_changed_pixels(const std::uint8_t* strip, std::vector<std::uint8_t>& previous,
                                  std::uint32_t row_bytes);

}  // namespace qel::gpu
