// Ordered-dither matrices and the 8-bit to 5/6-bit dither lookups used when
// the Voodoo rasterizer writes 16-bit RGB565 pixels.
#pragma once

#include <cstdint>

namespace voodoo {

struct dither_helper {
    static const uint8_t s_dither_matrix_4x4[16];
    static const uint8_t s_dither_matrix_2x2[16];

    // Indexed by (y & 3) * 2048 + (x & 3) * 512 + channel * 256 + value;
    // channel 0 for red and blue (5-bit result), 1 for green (6-bit result).
    // process-wide: tables made at load, then only read
    static const uint8_t* s_dither4_lookup;
    static const uint8_t* s_dither2_lookup;
    // Indexed by (x & 3) * 512 + channel * 256 + value.
    static const uint8_t* s_nodither_lookup;

    // Makes the lookups available; they are built once and live until exit.
    static void init_static();

    // The undithered or dithered 5:6:5 packing of one colour at (x, y).
    static uint16_t pack(const uint8_t* lookup_row, int32_t x, uint32_t r, uint32_t g, uint32_t b) {
        const uint8_t* l = lookup_row + (x & 3) * 512;
        return uint16_t(l[r & 0xFF] << 11 | l[256 + (g & 0xFF)] << 5 | l[b & 0xFF]);
    }
};

}  // namespace voodoo
