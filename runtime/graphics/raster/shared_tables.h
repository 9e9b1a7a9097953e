// Process-wide texel lookup tables of the Voodoo rasterizer: the fixed texture
// formats decoded to 32-bit ARGB, and a texel-table pointer per format.
#pragma once

#include "runtime/graphics/raster/raster_types.h"

namespace voodoo {

struct shared_tables {
    // Lookup table of each texture format 0..15; null for the formats whose
    // lookup is a per-TMU NCC or palette table (1, 5, 6, 7, 9, 14, 15).
    const rgb_t* texel[16];

    rgb_t rgb332[256];
    rgb_t alpha8[256];
    rgb_t int8[256];
    rgb_t ai44[256];
    rgb_t rgb565[65536];
    rgb_t argb1555[65536];
    rgb_t argb4444[65536];

    shared_tables();
    shared_tables(const shared_tables&) = delete;
    shared_tables& operator=(const shared_tables&) = delete;
};

}  // namespace voodoo
