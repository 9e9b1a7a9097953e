/*
 * Decodes a PNG with stb_image and packs it into 32-bit pixels for the tests to compare. The
 * decoder is compiled in here as static functions, so it can't clash with another copy at link
 * time.
 */
#include "tests/scene_source/previews/png_read.h"

#include <cstddef>
#include <cstdint>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace qel::previews::test {

bool read_png(const std::string& path, Image& out) {
    int w = 0, h = 0, n = 0;
    // Asking for 4 channels makes every pixel four bytes whatever the PNG stores, which the i * 4
    // step below needs.
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (data == nullptr) return false;
    out.width = w;
    out.height = h;
    out.pixels.resize(std::size_t(w) * std::size_t(h));
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        const unsigned char* p = data + i * 4;
        // Red lands in the lowest byte and alpha in the highest, so opaque red is 0xFF0000FF.
        out.pixels[i] = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24;
    }
    stbi_image_free(data);
    return true;
}

}  // namespace qel::previews::test
