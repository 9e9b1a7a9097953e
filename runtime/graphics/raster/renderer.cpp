// The Voodoo2 software pixel engine: construction, rasterizer selection, fast
// fills and the linear-frame-buffer pixel path.
#include "runtime/graphics/raster/renderer.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "runtime/graphics/raster/dither.h"
#include "runtime/graphics/raster/spans/pixel_stages.h"

namespace voodoo {
namespace detail {
extern const span_function s_generic_spans_low[8];
extern const span_function s_generic_spans_high[8];
}  // namespace detail

span_function generic_span(uint32_t generic) {
    // Only the low four bits count, and bit 3 picks the table: 5 reads entry 5 of the low one, 13
    // reads entry 5 of the high one.
    generic &= 15;
    return generic < 8 ? detail::s_generic_spans_low[generic] : detail::s_generic_spans_high[generic - 8];
}

namespace {

// Every pixel of the guest's coordinate range; spans are clipped per pixel.
constexpr rectangle k_global_cliprect{-4096, 4095, -4096, 4095};

}  // namespace

voodoo_renderer::voodoo_renderer(running_machine& machine, uint16_t tmu_config_, const rgb_t* rgb565_,
                                 voodoo_regs& fbi, voodoo_regs* tmu0, voodoo_regs* tmu1)
    : renderer_base(machine),
      tmu_config(tmu_config_),
      fbi_regs(fbi),
      tmu0_regs(tmu0),
      tmu1_regs(tmu1),
      rgb565(rgb565_),
      thread_stats(8) {
    dither_helper::init_static();
    register_poly_array(textures);
    register_poly_array(palettes);
    // The table ends at the row whose generic word is 0xFFFFFFFF. Each entry goes in at the head
    // of its bucket, so of two rows sharing a bucket the later one is met first until
    // enqueue_triangle reorders them.
    for (const predef_raster_row* row = s_predef_raster_table; row->params.generic != 0xFFFFFFFF; ++row) {
        rasterizer_info& info = add_rasterizer(row->span, row->params, false);
        const uint32_t bucket = info.hash % HASH_SIZE;
        info.next = raster_hash[bucket];
        raster_hash[bucket] = &info;
    }
    // These sixteen stay out of raster_hash: their all-zero key is no real match, and they are
    // reached only by index when the bucket search finds nothing.
    for (uint32_t g = 0; g < 16; ++g)
        generic_rasterizers[g] = &add_rasterizer(generic_span(g), rasterizer_params{0, 0, 0, 0, 0, 0, 0}, true);
    // The callback captures this, as do those made by bind, so the renderer has to stay at one
    // address while they exist.
    fastfill_callback_ = [this](int32_t y, const extent_t& extent, const poly_data& poly, int threadid) {
        rasterizer_fastfill(y, extent, poly, threadid);
    };
}

voodoo_renderer::~voodoo_renderer() {
    // The span callbacks and the texture arrays are ours: drain before they go.
    try {
        // A failure here is swallowed, because a destructor is noexcept by default and an escaping
        // exception would end the process.
        wait("destructor");
    } catch (...) {
    }
}

renderer_base::render_delegate voodoo_renderer::bind(span_function span) {
    return [this, span](int32_t y, const extent_t& extent, const poly_data& poly, int threadid) {
        span(*this, y, extent, poly, threadid);
    };
}

rasterizer_info& voodoo_renderer::add_rasterizer(span_function span, const rasterizer_params& params,
                                                 bool is_generic) {
    // A std::list never moves its elements, so the bucket chains, generic_rasterizers and
    // poly.info can hold plain pointers to entries while more are added.
    rasterizer_info& info = rasterizer_list.emplace_back();
    info.span = span;
    info.callback = bind(span);
    info.is_generic = is_generic;
    info.params = params;
    info.hash = params.hash();
    return info;
}

poly_data& voodoo_renderer::alloc_poly() {
    poly_data& poly = object_data_alloc();
    poly.info = nullptr;
    // The key is fixed here from the registers as they stand; a register written between this call
    // and the enqueue does not change which rasterizer is chosen.
    poly.raster.compute(fbi_regs, tmu0_regs, tmu1_regs);
    return poly;
}

uint32_t voodoo_renderer::enqueue_triangle(poly_data& poly, const vertex_t* vert) {
    const uint32_t hash = poly.raster.hash();
    const uint32_t bucket = hash % HASH_SIZE;
    rasterizer_info* found = nullptr;
    // Walks one bucket's chain, for example bucket 6 for hash 200 (200 % 97). The stored hash is a
    // quick filter; the full key must match too, since different keys can fold to the same hash.
    for (rasterizer_info *prev = nullptr, *cur = raster_hash[bucket]; cur; prev = cur, cur = cur->next) {
        if (cur->hash == hash && cur->params == poly.raster) {
            // A hit moves to the front of its chain, so a run of triangles with the same state is
            // found at the first step. With no predecessor it is already there.
            if (prev) {
                prev->next = cur->next;
                cur->next = raster_hash[bucket];
                raster_hash[bucket] = cur;
            }
            found = cur;
            break;
        }
    }
    // Without a specialised instance, the generic one for the same texture unit bits is used, so a
    // triangle always gets a rasterizer.
    if (!found) found = generic_rasterizers[poly.raster.generic & 15];
    ++found->use_count;
    poly.info = found;
    return render_triangle(k_global_cliprect, found->callback, vert[0], vert[1], vert[2]);
}

uint32_t voodoo_renderer::enqueue_fastfill(poly_data& poly) {
    const uint32_t fbzmode = poly.raster.fbzmode;
    // Bit 9 enables the colour fill and bit 10 the depth fill; with neither, nothing is queued and
    // the count is 0. The colour is dithered once into a 4x4 pattern that every row reuses: i = 6
    // is row 1, column 2, and with dithering on it reads the lookup 2048 bytes in.
    if (fbzmode & (1u << 9)) {
        const uint32_t r = poly.color1.r(), g = poly.color1.g(), b = poly.color1.b();
        for (int i = 0; i < 16; ++i) {
            const int row = i / 4, col = i % 4;
            const uint8_t* lookup = dither_helper::s_nodither_lookup;
            if (fbzmode & (1u << 8))
                lookup = ((fbzmode & (1u << 11)) ? dither_helper::s_dither2_lookup : dither_helper::s_dither4_lookup) +
                         row * 2048;
            poly.dither[i] = dither_helper::pack(lookup, col, r, g, b);
        }
    } else if (!(fbzmode & (1u << 10))) {
        return 0;
    }
    const vertex_t corner1{float(poly.clipleft), float(poly.cliptop)};
    const vertex_t corner2{float(poly.clipright), float(poly.clipbottom)};
    return render_tile(k_global_cliprect, fastfill_callback_, corner1, corner2);
}

void voodoo_renderer::rasterizer_fastfill(int32_t y, const extent_t& extent, const poly_data& poly, int threadid) {
    const uint32_t fbzmode = poly.raster.fbzmode;
    // Bit 17 flips only the memory row: with yorigin 479, y 0 is stored in row 479. The dither
    // pattern below still follows the unflipped y.
    const int32_t sy = (fbzmode & (1u << 17)) ? yorigin - y : y;
    const int32_t startx = extent.startx, stopx = extent.stopx;
    if (stopx <= startx) return;
    if (fbzmode & (1u << 9)) {
        uint16_t* dest = poly.destbase + ptrdiff_t(sy) * rowpixels;
        const uint16_t* pattern = poly.dither + (y & 3) * 4;
        int32_t x = startx;
        // Ragged head, then whole groups of four pixels, then the tail.
        for (; x < stopx && (x & 3); ++x) dest[x] = pattern[x & 3];
        // The groups start at a multiple of four, so the pattern copied whole stays in phase with
        // x. From 5 to 14, the head writes 5 to 7, one group 8 to 11 and the tail 12 and 13.
        // Copying by memcpy avoids alignment and aliasing rules.
        uint64_t group;
        static_assert(sizeof(group) == 4 * sizeof(uint16_t));
        __builtin_memcpy(&group, pattern, sizeof(group));
        for (; x + 4 <= stopx; x += 4) __builtin_memcpy(dest + x, &group, sizeof(group));
        for (; x < stopx; ++x) dest[x] = pattern[x & 3];
        // Counted for colour fills only; a depth-only fill leaves pixels_out alone. The thread
        // number must be below 8, the number of blocks the constructor makes.
        thread_stats[size_t(threadid)].pixels_out += stopx - startx;
    }
    if ((fbzmode & (1u << 10)) && poly.depthbase) {
        uint16_t* depth = poly.depthbase + ptrdiff_t(sy) * rowpixels;
        const uint16_t value = uint16_t(poly.zacolor);
        for (int32_t x = startx; x < stopx; ++x) depth[x] = value;
    }
}

// Works from the live registers, not from a triangle's key. The tests run in a fixed order, and
// the first to fail adds to its own counter and returns before anything is written, so a pixel is
// counted under one failure at most.
void voodoo_renderer::pixel_pipeline(thread_stats_block& stats, uint16_t* dest, uint16_t* depth, int32_t x, int32_t y,
                                     rgb_t color, uint16_t z) {
    const voodoo_regs& regs = fbi_regs;
    const uint32_t fbzmode = regs[voodoo_regs::fbzMode];
    const uint32_t alphamode = regs[voodoo_regs::alphaMode];
    const uint32_t fogmode = regs[voodoo_regs::fogMode];
    const uint32_t zacolor = regs[voodoo_regs::zaColor];
    ++stats.pixels_in;
    // Queued triangles may still be drawing into these rows; the depth test
    // below already reads them.
    wait("pixel_pipeline");

    if (fbzmode & 1) {
        const uint32_t lr = regs[voodoo_regs::clipLeftRight], tb = regs[voodoo_regs::clipLowYHighY];
        const int32_t left = int32_t((lr >> 16) & 0x3FF), right = int32_t(lr & 0x3FF);
        const int32_t top = int32_t((tb >> 16) & 0x3FF), bottom = int32_t(tb & 0x3FF);
        // Left and top are inside the window, right and bottom outside: with left 0 and right 640,
        // x 639 passes and 640 fails.
        if (x >= right || x < left || y >= bottom || y < top) {
            ++stats.clip_fail;
            return;
        }
    }
    if (fbzmode & (1u << 2)) {
        const uint32_t stipple = regs[voodoo_regs::stipple];
        // Bit 12 selects the pattern form, an 8x4 tile with the leftmost pixel in each byte's top
        // bit: x 2, y 1 tests bit 8 + 5 = 13. Otherwise bit 0 of the register decides for every
        // pixel.
        const bool pass = (fbzmode & (1u << 12)) ? ((stipple >> (((y & 3) << 3) | (7 - (x & 7)))) & 1) : (stipple & 1);
        if (!pass) {
            ++stats.stipple_count;
            return;
        }
    }
    if (fbzmode & (1u << 4)) {
        // Bit 20 replaces only the value compared; the depth write at the end still stores z.
        // Without a depth row the old value counts as 0.
        const int32_t newv = (fbzmode & (1u << 20)) ? int32_t(zacolor & 0xFFFF) : int32_t(z);
        const int32_t oldv = depth ? depth[x] : 0;
        if (!stage::compare(fbzmode >> 5, newv, oldv)) {
            ++stats.zfunc_fail;
            return;
        }
    }
    if ((fbzmode & (1u << 1)) &&
        stage::chroma_fails(color, regs[voodoo_regs::chromaKey], regs[voodoo_regs::chromaRange])) {
        ++stats.chroma_fail;
        return;
    }
    // The alpha mask tests the lowest alpha bit and shares its failure counter with the alpha test
    // that follows.
    if ((fbzmode & (1u << 13)) && !(color.a() & 1)) {
        ++stats.afunc_fail;
        return;
    }
    if ((alphamode & 1) && !stage::compare(alphamode >> 1, color.a(), int32_t(alphamode >> 24))) {
        ++stats.afunc_fail;
        return;
    }

    rgbaint_t c(color);
    // Copied before fog changes c, because alpha_blend takes the unfogged colour as well.
    const rgbaint_t prefog = c;
    const uint8_t* const dither4 = dither_helper::s_dither_matrix_4x4 + (y & 3) * 4;
    if (fogmode & 1) {
        int32_t blend = 0;
        if (!(fogmode & (1u << 5))) {
            // Source 0 looks z up in the fog table, after adding the signed low half of zaColor
            // when bit 16 is set (0xFFF0 adds -16). Source 2 takes the top byte of z, so 0xABCD
            // gives 0xAB. The other two give 0.
            switch ((fogmode >> 3) & 3) {
                case 0: {
                    int32_t wf = z;
                    if (fbzmode & (1u << 16)) wf = stage::clamp16(wf + int16_t(zacolor & 0xFFFF));
                    blend = stage::fog_table_blend(fogmode, wf, fogblend, fogdelta, fogdelta_mask, dither4[x & 3]);
                    break;
                }
                case 2: blend = z >> 8; break;
                default: blend = 0; break;
            }
        }
        stage::apply_fog(fogmode, c, regs[voodoo_regs::fogColor], blend);
    }

    // lookup serves the final packing and matrix the blend. With dithering off, the packing uses
    // the plain table while the blend still gets the 4x4 matrix.
    const uint8_t* lookup = dither_helper::s_nodither_lookup;
    const uint8_t* matrix = dither4;
    if (fbzmode & (1u << 8)) {
        if (fbzmode & (1u << 11)) {
            lookup = dither_helper::s_dither2_lookup + (y & 3) * 2048;
            matrix = dither_helper::s_dither_matrix_2x2 + (y & 3) * 4;
        } else {
            lookup = dither_helper::s_dither4_lookup + (y & 3) * 2048;
        }
    }
    if (alphamode & (1u << 4)) {
        // With bit 18 set the depth row holds alpha, so destination alpha is its low byte, or 0
        // without a row; otherwise it is 255.
        const int32_t da = (fbzmode & (1u << 18)) ? (depth ? depth[x] & 0xFF : 0) : 255;
        stage::alpha_blend(alphamode, fbzmode, c, prefog, rgb565[dest[x]], da, matrix[x & 3]);
    }
    // Written after the blend, which reads the old pixel from the same place.
    if (fbzmode & (1u << 9)) dest[x] = dither_helper::pack(lookup, x, c.r, c.g, c.b);
    if ((fbzmode & (1u << 10)) && depth) depth[x] = (fbzmode & (1u << 18)) ? uint16_t(c.a) : z;
    ++stats.pixels_out;
}

void voodoo_renderer::fatalerror(const char* format, int64_t argument) {
    char buffer[512];
    // The argument is passed as long long, so the format needs a matching conversion such as %lld.
    // Text beyond 511 characters is cut.
    const int n = std::snprintf(buffer, sizeof(buffer), format, static_cast<long long>(argument));
    if (n < 0) throw std::runtime_error("Voodoo diagnostic formatting failed");
    throw std::runtime_error(std::string(buffer));
}

void voodoo_renderer::fatalerror(const char* message) { throw std::runtime_error(message); }

// Does not wait for queued units, so the sum is complete only after the caller has drained them.
// Pixels from pixel_pipeline are included only if the caller passed it one of these blocks.
thread_stats_block voodoo_renderer::total_stats() const {
    thread_stats_block sum;
    for (const thread_stats_block& s : thread_stats) {
        sum.pixels_in += s.pixels_in;
        sum.pixels_out += s.pixels_out;
        sum.chroma_fail += s.chroma_fail;
        sum.zfunc_fail += s.zfunc_fail;
        sum.afunc_fail += s.afunc_fail;
        sum.clip_fail += s.clip_fail;
        sum.stipple_count += s.stipple_count;
    }
    return sum;
}

void voodoo_renderer::reset_stats() {
    for (thread_stats_block& s : thread_stats) s.reset();
}

}  // namespace voodoo
