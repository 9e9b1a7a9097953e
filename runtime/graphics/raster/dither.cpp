// Ordered-dither matrices and dither lookups of the Voodoo rasterizer.
#include "runtime/graphics/raster/dither.h"

namespace voodoo {
namespace {

// Precomputes, for each position in a 4 by 4 pixel cell and each 8-bit channel value, the 5-bit
// and 6-bit results of two ordered dithers, plus plain truncation. The constructor fills the
// tables as constants, and the public pointers expose them for use with pack, whose offsets must
// match this layout.
constexpr uint8_t k_matrix_4x4[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
constexpr uint8_t k_matrix_2x2[16] = {8, 10, 8, 10, 11, 9, 11, 9, 8, 10, 8, 10, 11, 9, 11, 9};

struct dither_lookups {
    uint8_t dither4[8192];
    uint8_t dither2[8192];
    uint8_t nodither[2048];

    constexpr dither_lookups() : dither4{}, dither2{}, nodither{} {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                for (int v = 0; v < 256; ++v) {
                    // The largest index, 3 * 2048 + 3 * 512 + 255 + 256, is 8191, the last entry.
                    const int base = y * 2048 + x * 512 + v;
                    const int m4 = k_matrix_4x4[y * 4 + x];
                    const int m2 = k_matrix_2x2[y * 4 + x];
                    // For v = 128 the sum before m4 is 256 - 8 + 1 = 249, so m4 = 0 gives 15 and
                    // m4 = 8 gives 16. For 255 it is 496, and adding 15 still gives 31, which fits
                    // five bits.
                    dither4[base] = uint8_t(((v << 1) - (v >> 4) + (v >> 7) + m4) >> 4);
                    dither4[base + 256] = uint8_t(((v << 2) - (v >> 4) + (v >> 6) + m4) >> 4);
                    dither2[base] = uint8_t(((v << 1) - (v >> 4) + (v >> 7) + m2) >> 4);
                    dither2[base + 256] = uint8_t(((v << 2) - (v >> 4) + (v >> 6) + m2) >> 4);
                    // Truncation ignores the row, so one pass fills it; the four x copies let pack
                    // use the same offsets.
                    if (y == 0) {
                        nodither[x * 512 + v] = uint8_t(v >> 3);
                        nodither[x * 512 + 256 + v] = uint8_t(v >> 2);
                    }
                }
    }
};

// Built at compile time: identical for every renderer and never written.
constexpr dither_lookups s_lookups;

}  // namespace

const uint8_t dither_helper::s_dither_matrix_4x4[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
const uint8_t dither_helper::s_dither_matrix_2x2[16] = {8, 10, 8, 10, 11, 9, 11, 9, 8, 10, 8, 10, 11, 9, 11, 9};
// process-wide: tables made at load, then only read
const uint8_t* dither_helper::s_dither4_lookup = s_lookups.dither4;
const uint8_t* dither_helper::s_dither2_lookup = s_lookups.dither2;
const uint8_t* dither_helper::s_nodither_lookup = s_lookups.nodither;

// Empty because the lookups are already constants.
void dither_helper::init_static() {}

}  // namespace voodoo
