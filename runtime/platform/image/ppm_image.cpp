// Binary PPM files formed in memory: the header, then the rows.
#include "runtime/platform/image/ppm_image.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace qel {

std::vector<std::uint8_t> form_ppm(std::uint32_t width, std::uint32_t height, const PpmRowFiller& fill_row) {
    // The longest header is 29 characters, with two ten-digit sides, plus the terminating null, so
    // 32 bytes hold it.
    char header[32];
    const int n = std::snprintf(header, sizeof header, "P6\n%u %u\n255\n", width, height);
    const std::size_t row = std::size_t(width) * 3;
    const std::size_t limit = std::numeric_limits<std::size_t>::max() / 2;
    // Dividing the limit tests the size without forming a product that could wrap; height is
    // checked first to avoid dividing by zero.
    if (height != 0 && row > (limit - sizeof header) / height) throw std::length_error("picture too large for a PPM");
    // A 2 by 2 picture takes 11 header bytes and 12 pixel bytes, 23 in all.
    std::vector<std::uint8_t> out(std::size_t(n) + row * height);
    std::memcpy(out.data(), header, std::size_t(n));
    // With zero width the file is the header alone and `fill_row` is never called.
    if (row == 0) return out;
    std::uint8_t* at = out.data() + n;
    for (std::uint32_t y = 0; y < height; ++y, at += row) fill_row(y, at);
    return out;
}

std::vector<std::uint8_t> form_ppm_from_words(std::uint32_t width, std::uint32_t height, const std::uint32_t* words) {
    return form_ppm(width, height, [&](std::uint32_t y, std::uint8_t* rgb) {
        // Widened before multiplying, since a 32-bit product could wrap on a large picture.
        const std::uint32_t* src = words + std::size_t(y) * width;
        for (std::uint32_t x = 0; x < width; ++x, rgb += 3) {
            // Shifts pick the channels whatever the host's byte order: 0x00332211 gives 0x11,
            // 0x22, 0x33.
            rgb[0] = std::uint8_t(src[x]);
            rgb[1] = std::uint8_t(src[x] >> 8);
            rgb[2] = std::uint8_t(src[x] >> 16);
        }
    });
}

std::vector<std::uint8_t> form_ppm_from_rgba(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba,
                                             std::size_t stride) {
    return form_ppm(width, height, [&](std::uint32_t y, std::uint8_t* rgb) {
        // Stepping by `stride` skips padding at the row ends; it must be at least four times the
        // width.
        const std::uint8_t* src = rgba + std::size_t(y) * stride;
        for (std::uint32_t x = 0; x < width; ++x, rgb += 3, src += 4) std::memcpy(rgb, src, 3);
    });
}

std::vector<std::uint8_t> form_ppm_from_rgb(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb) {
    const std::size_t row = std::size_t(width) * 3;
    return form_ppm(width, height,
                    [&](std::uint32_t y, std::uint8_t* out) { std::memcpy(out, rgb + std::size_t(y) * row, row); });
}

}  // namespace qel
