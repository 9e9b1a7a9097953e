// Per-primitive record of the Voodoo renderer (one per triangle or fast fill)
// and the per-thread pixel statistics block.
#pragma once

#include <cstdint>

#include "runtime/graphics/raster/raster_types.h"
#include "runtime/graphics/raster/rasterizer_params.h"

namespace voodoo {

struct rasterizer_info;
struct rasterizer_texture;

struct poly_data {
    rasterizer_params raster;               // set by alloc_poly
    const rasterizer_info* info = nullptr;  // set by enqueue_triangle
    uint16_t* destbase = nullptr;           // colour buffer, row 0
    uint16_t* depthbase = nullptr;          // aux buffer, or null
    const rasterizer_texture* tex0 = nullptr;
    const rasterizer_texture* tex1 = nullptr;
    uint16_t clipleft = 0, clipright = 0, cliptop = 0, clipbottom = 0;
    int16_t ax = 0, ay = 0;  // vertex A, 12.4
    int32_t startr = 0, startg = 0, startb = 0, starta = 0;  // 12.12
    int32_t startz = 0;                                      // 20.12
    int64_t startw = 0;                                      // 16.32
    int32_t drdx = 0, dgdx = 0, dbdx = 0, dadx = 0, dzdx = 0;
    int64_t dwdx = 0;
    int32_t drdy = 0, dgdy = 0, dbdy = 0, dady = 0, dzdy = 0;
    int64_t dwdy = 0;
    int64_t starts0 = 0, startt0 = 0, startw0 = 0, ds0dx = 0, dt0dx = 0, dw0dx = 0, ds0dy = 0, dt0dy = 0, dw0dy = 0;
    int64_t starts1 = 0, startt1 = 0, startw1 = 0, ds1dx = 0, dt1dx = 0, dw1dx = 0, ds1dy = 0, dt1dy = 0, dw1dy = 0;
    rgb_t color0, color1, chromakey, fogcolor;
    uint32_t zacolor = 0;
    uint32_t stipple = 0;
    uint8_t alpharef = 0;
    uint16_t dither[16] = {};  // fast fill: pixel of (row & 3) * 4 + (column & 3)

    // What a record taken from the scheduler's pool starts with.
    void poly_array_fresh() {
        raster = rasterizer_params{0, 0, 0, 0, 0, 0, 0};
        color0 = color1 = chromakey = fogcolor = rgb_t();
    }
};

// Pixel counters of one thread, one cache line each.
struct alignas(64) thread_stats_block {
    int32_t pixels_in = 0;
    int32_t pixels_out = 0;
    int32_t chroma_fail = 0;
    int32_t zfunc_fail = 0;
    int32_t afunc_fail = 0;
    int32_t clip_fail = 0;
    int32_t stipple_count = 0;

    void reset() { *this = thread_stats_block(); }
};
static_assert(sizeof(thread_stats_block) == 64);

}  // namespace voodoo
