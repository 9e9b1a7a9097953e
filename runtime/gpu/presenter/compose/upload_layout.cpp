// Layout of pictures in upload and read-back memory.
#include "runtime/gpu/presenter/compose/upload_layout.h"

#include <cstdlib>
#include <cstring>

namespace qel::gpu {
namespace {

// Computes byte layouts and row choices in plain arithmetic. picture_budget must stay at least as
// large as what place_footprint uses for a 32-bit picture at any start offset, because buffers are
// sized by the first and filled by the second. The strip functions sample rows and compare them
// with the previous sample.
std::uint64_t round_up(std::uint64_t v, std::uint64_t a) { return (v + a - 1) / a * a; }

}  // namespace

Footprint place_footprint(std::uint64_t offset, Format format, std::uint32_t width, std::uint32_t height) {
    Footprint f;
    f.offset = round_up(offset, 512);
    f.format = format;
    f.width = width;
    f.height = height;
    const std::uint32_t row = width * bytes_per_texel(format);
    f.row_pitch = static_cast<std::uint32_t>(round_up(row, 256));
    f.total = height == 0 ? 0 : std::uint64_t(f.row_pitch) * (height - 1) + row;
    return f;
}

std::uint64_t picture_budget(std::uint32_t width, std::uint32_t height) {
    // The extra 512 covers an unaligned start: 100 by 10 has a 512-byte pitch, 5120 bytes of rows
    // and a budget of 5632.
    return (std::uint64_t(height) * round_up(std::uint64_t(width) * 4, 256) + 1023) / 512 * 512;
}

std::uint32_t strip_source_row(std::uint32_t height, std::uint32_t j) {
    // Takes the middle of each band: of 1080 rows, strip row 0 reads 5 and row 95 reads 1074.
    return static_cast<std::uint32_t>(std::uint64_t(height) * (2 * j + 1) / (2 * kStripRows));
}

std::int64_t count_changed_pixels(const std::uint8_t* strip, std::vector<std::uint8_t>& previous,
                                  std::uint32_t row_bytes) {
    std::int64_t changed = 0;
    for (std::uint32_t j = 0; j < kStripRows; ++j) {
        const std::uint8_t* row = strip + std::size_t(j) * row_bytes;
        std::uint8_t* old = previous.data() + std::size_t(j) * row_bytes;
        if (std::memcmp(row, old, row_bytes) == 0) continue;
        for (std::uint32_t g = 0; g + 4 <= row_bytes; g += 4) {
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(row[g + c]) - int(old[g + c])) > 6) {
                    ++changed;
                    break;
                }
        }
        std::memcpy(old, row, row_bytes);
    }
    return changed;
}

}  // namespace qel::gpu
