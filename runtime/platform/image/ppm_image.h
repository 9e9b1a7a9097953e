// Pictures as binary PPM files ("P6", maximum 255), the form the program's
// captures and diagnostic dumps take so that any image viewer opens them:
// the header "P6\nW H\n255\n", then the rows top first, three bytes (red,
// green, blue) per pixel. Every writer of such a file forms its bytes here
// and keeps its own way of storing them (durable save, guarded diagnostic
// output). The forming is our own: it is a header line before raw bytes, the
// image library the program links (stb) writes no PPM, and a netpbm library
// would be a new dependency that writes only through a C stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace qel {

// Fills row `y` (0 = top) with `width` pixels of three bytes each at `rgb`.
using PpmRowFiller = std::function<void(std::uint32_t y, std::uint8_t* rgb)>;

// The whole file: the header, then each row as `fill_row` forms it. Throws
// std::length_error when the picture is too large to hold in memory.
std::vector<std::uint8_t> form_ppm(std::uint32_t width, std::uint32_t height, const PpmRowFiller& fill_row);

// From `width * height` words, top row first, red in bits 0-7, green in
// 8-15, blue in 16-23 (the rest ignored).
std::vector<std::uint8_t> form_ppm_from_words(std::uint32_t width, std::uint32_t height, const std::uint32_t* words);

// From rows of four-byte pixels (red, green, blue, then a byte that is
// dropped), each row `stride` bytes after the one above.
std::vector<std::uint8_t> form_ppm_from_rgba(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba,
                                             std::size_t stride);

// From packed rows of three-byte pixels, `width * height * 3` bytes.
std::vector<std::uint8_t> form_ppm_from_rgb(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb);

}  // namespace qel
