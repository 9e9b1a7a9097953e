// The Voodoo2 software pixel engine: per-primitive records, rasterizer
// selection by pipeline key, fast fills, the linear-frame-buffer pixel path,
// fog tables, texture and palette pools and per-thread statistics, on top of
// the polygon scheduler.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "runtime/graphics/raster/poly_data.h"
#include "runtime/graphics/raster/work/poly_manager.h"
#include "runtime/graphics/raster/rasterizer_params.h"
#include "runtime/graphics/raster/texture.h"
#include "runtime/graphics/raster/voodoo_regs.h"

// Texture states are filled completely by recompute; handing one out clears nothing.
template <>
struct poly_array_item<voodoo::rasterizer_texture> {
    static void fresh(voodoo::rasterizer_texture&) {}
};

namespace voodoo {

class voodoo_renderer;
using renderer_base = poly_manager<float, poly_data, 0, POLY_FLAG_NO_CLIPPING>;

// A span routine: draws pixels startx <= x < stopx of scanline y.
using span_function = void (*)(voodoo_renderer& renderer, int32_t y, const renderer_base::extent_t& extent,
                               const poly_data& poly, int threadid);

struct rasterizer_info {
    rasterizer_info* next = nullptr;        // next entry of the same hash bucket
    renderer_base::render_delegate callback;  // the instance, bound to its renderer
    span_function span = nullptr;           // the same instance, unbound
    bool is_generic = false;
    uint32_t use_count = 0;
    uint32_t hash = 0;
    rasterizer_params params;               // all zero for generic entries
};

// Sentinels of a rasterizer instance's words.
constexpr uint32_t k_word_generic = 0xFFFFFFFE;  // read from the triangle at run time
constexpr uint32_t k_word_absent = 0xFFFFFFFF;   // texture unit takes no part

// One row of the table of specialised instances.
struct predef_raster_row {
    span_function span;
    rasterizer_params params;
};
// Rows until the one whose generic word is 0xFFFFFFFF.
extern const predef_raster_row s_predef_raster_table[];
// The generic instance of each `generic` value 0..15.
span_function generic_span(uint32_t generic);

class voodoo_renderer : public renderer_base {
public:
    using vertex_t = renderer_base::vertex_t;
    using extent_t = renderer_base::extent_t;

    static constexpr int HASH_SIZE = 97;

    voodoo_renderer(running_machine& machine, uint16_t tmu_config, const rgb_t* rgb565, voodoo_regs& fbi,
                    voodoo_regs* tmu0, voodoo_regs* tmu1);
    ~voodoo_renderer() override;

    // The next record, its key computed from the current registers. Valid
    // until the scheduler's next wait.
    poly_data& alloc_poly();
    // Selects the rasterizer and queues the triangle; returns its pixel count.
    uint32_t enqueue_triangle(poly_data& poly, const vertex_t* vert);
    // Queues a fill of the record's clip rectangle; returns its pixel count.
    uint32_t enqueue_fastfill(poly_data& poly);

    // One pixel through the pipeline for a linear-frame-buffer write: dest and
    // depth are the pixel's rows, y the screen row for clipping and dither.
    void pixel_pipeline(thread_stats_block& stats, uint16_t* dest, uint16_t* depth, int32_t x, int32_t y, rgb_t color,
                        uint16_t z);

    // The span routine of every instance: Generic, then the six mode words
    // (each fixed or k_word_generic; texture words may be k_word_absent).
    template <uint32_t Generic, uint32_t FbzCp, uint32_t FbzMode, uint32_t AlphaMode, uint32_t FogMode,
              uint32_t TexMode0, uint32_t TexMode1>
    void rasterizer(int32_t y, const extent_t& extent, const poly_data& poly, int threadid);
    void rasterizer_fastfill(int32_t y, const extent_t& extent, const poly_data& poly, int threadid);

    // Error exits of the renderer: a printf-style message with one argument, or a plain one.
    [[noreturn]] static void fatalerror(const char* format, int64_t argument);
    [[noreturn]] static void fatalerror(const char* message);

    // Sum of all threads' statistics.
    thread_stats_block total_stats() const;
    void reset_stats();

    // What the span routines read on every row starts a cache line of its
    // own: the owner writes the scheduler's counters before it and the
    // pools' counters after it while units draw.
    alignas(64) uint8_t bilinear_mask = 0xF0;
    uint16_t tmu_config = 0;
    int32_t rowpixels = 0;
    int32_t yorigin = 0;
    voodoo_regs& fbi_regs;
    voodoo_regs* tmu0_regs = nullptr;
    voodoo_regs* tmu1_regs = nullptr;
    const rgb_t* rgb565 = nullptr;
    uint8_t fogblend[64] = {};
    uint8_t fogdelta[64] = {};
    uint8_t fogdelta_mask = 0xFF;
    alignas(64) poly_array<rasterizer_texture, 2> textures;
    poly_array<rasterizer_palette, 8> palettes;
    rasterizer_info* raster_hash[HASH_SIZE] = {};
    rasterizer_info* generic_rasterizers[16] = {};
    std::list<rasterizer_info> rasterizer_list;
    std::vector<thread_stats_block> thread_stats;

private:
    rasterizer_info& add_rasterizer(span_function span, const rasterizer_params& params, bool is_generic);
    renderer_base::render_delegate bind(span_function span);

    renderer_base::render_delegate fastfill_callback_;
};

}  // namespace voodoo
