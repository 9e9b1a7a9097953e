// The span rasterizer of the Voodoo pixel pipeline, as a template over the
// seven words of the pipeline key. Included only by the units that
// instantiate rasterizers (the generic set and the specialised table).
#pragma once

#include <algorithm>

#include "runtime/graphics/raster/dither.h"
#include "runtime/graphics/raster/spans/pixel_stages.h"
#include "runtime/graphics/raster/work/raster_work.h"
#include "runtime/graphics/raster/renderer.h"

namespace voodoo {

// Steps of the span loop, forced inline as the pixel stages are.
namespace span_steps {

// The span cut to the clip rectangle (fbzMode bit 0), the pixels cut off
// counted; false when nothing of it is left.
[[gnu::always_inline]] inline bool clip_span(uint32_t fbzmode, int32_t sy, const poly_data& poly,
                                             thread_stats_block& stats, int32_t& startx, int32_t& stopx) {
    if (!(fbzmode & 1)) return true;
    if (sy < poly.cliptop || sy >= poly.clipbottom || startx >= poly.clipright) {
        stats.clip_fail += stopx - startx;
        return false;
    }
    if (stopx > poly.clipright) {
        stats.clip_fail += stopx - poly.clipright;
        stopx = poly.clipright;
    }
    if (startx < poly.clipleft) {
        // Only the pixels actually cut off count, even when the span ends left of the clip.
        stats.clip_fail += std::min<int32_t>(poly.clipleft, stopx) - startx;
        startx = poly.clipleft;
    }
    return startx < stopx;
}

// The stipple test (fbzMode bit 2): the pattern's bit for the pixel (bit
// 12), or the low bit of the pattern rotated once a pixel.
[[gnu::always_inline]] inline bool stipple_passes(uint32_t fbzmode, uint32_t& stipple, int32_t sy, int32_t x) {
    if (fbzmode & (1u << 12)) return (stipple >> (((sy & 3) << 3) | (7 - (x & 7)))) & 1;
    const bool pass = stipple & 1;
    stipple = std::rotr(stipple, 1);
    return pass;
}

// One TMU's texel at the pixel: the anisotropic fetch with a filter over 1,
// else the device's own. lod: in, the span's level base; out, the level.
[[gnu::always_inline]] inline rgbaint_t tmu_texel(const rasterizer_texture& tex, uint32_t texmode,
                                                  const uint8_t* dither4, int32_t x, double s, double t, double w,
                                                  int32_t& lod, uint8_t bilinear_mask, double dsdx, double dsdy,
                                                  double dtdx, double dtdy, double dwdx, double dwdy,
                                                  uint32_t filter) {
    if (filter > 1)
        return qel_fetch_anisotropic(tex, texmode, dither4, x, s, t, w, lod, bilinear_mask, dsdx, dsdy, dtdx, dtdy,
                                     dwdx, dwdy, filter);
    return rgbaint_t(rgb_t(fetch_texel(tex, texmode, dither4, x, s, t, w, lod, bilinear_mask)));
}

// The combine's other colour (fbzColorPath bits 0-1) and its alpha (bits
// 2-3): iterated, the texel, colour 1 or zero.
[[gnu::always_inline]] inline rgbaint_t other_colour(uint32_t fbzcp, const rgbaint_t& iter, const rgbaint_t& texel,
                                                     const rgbaint_t& color1) {
    rgbaint_t other;
    switch (fbzcp & 3) {
        case 0: other = iter; break;
        case 1: other = texel; break;
        case 2: other = color1; break;
        default: other = rgbaint_t(); break;
    }
    switch ((fbzcp >> 2) & 3) {
        case 0: other.a = iter.a; break;
        case 1: other.a = texel.a; break;
        case 2: other.a = color1.a; break;
        default: other.a = 0; break;
    }
    return other;
}

// The combine's local alpha (fbzColorPath bits 5-6): iterated, colour 0,
// the clamped Z or the iterated W.
[[gnu::always_inline]] inline int32_t local_alpha(uint32_t fbzcp, const rgbaint_t& iter, const rgbaint_t& color0,
                                                  int32_t z, int64_t w) {
    switch ((fbzcp >> 5) & 3) {
        case 0: return iter.a;
        case 1: return color0.a;
        case 2: return stage::clamped_z(z, fbzcp) >> 8;
        default: return stage::iterated_w8(w, fbzcp);
    }
}

// The fog's blend (fogMode bits 3-5): none for constant fog, else the fog
// table by W (biased by bit 16 of fbzMode), zero, the clamped Z or the
// iterated W.
[[gnu::always_inline]] inline int32_t fog_blend(uint32_t fogmode, uint32_t fbzmode, uint32_t fbzcp, int32_t wfloat,
                                                int32_t z, int64_t w, uint32_t zacolor, const uint8_t* fogblend,
                                                const uint8_t* fogdelta, uint8_t fogdelta_mask, uint8_t dither) {
    if (fogmode & (1u << 5)) return 0;
    switch ((fogmode >> 3) & 3) {
        case 0: {
            int32_t wf = wfloat;
            if (fbzmode & (1u << 16)) wf = stage::clamp16(wf + int16_t(zacolor & 0xFFFF));
            return stage::fog_table_blend(fogmode, wf, fogblend, fogdelta, fogdelta_mask, dither);
        }
        case 1: return 0;
        case 2: return stage::clamped_z(z, fbzcp) >> 8;
        default: return stage::iterated_w8(w, fbzcp);
    }
}

// The dither rows of span row sy: the lookup that packs a pixel (none
// without dithering, fbzMode bit 8; 2x2 with bit 11, else 4x4) and the
// matrix the alpha blend dithers with.
struct DitherRows {
    const uint8_t* lookup;
    const uint8_t* matrix;
};

[[gnu::always_inline]] inline DitherRows dither_rows(uint32_t fbzmode, int32_t sy) {
    DitherRows d{dither_helper::s_nodither_lookup, dither_helper::s_dither_matrix_4x4 + (sy & 3) * 4};
    if (fbzmode & (1u << 8)) {
        if (fbzmode & (1u << 11)) {
            d.lookup = dither_helper::s_dither2_lookup + (sy & 3) * 2048;
            d.matrix = dither_helper::s_dither_matrix_2x2 + (sy & 3) * 4;
        } else {
            d.lookup = dither_helper::s_dither4_lookup + (sy & 3) * 2048;
        }
    }
    return d;
}

// One TMU's texture iterators at the span's first pixel (dx, dy from the
// triangle's start) and its level base.
[[gnu::always_inline]] inline void tmu_start(double ddx, double ddy, int64_t starts, int64_t startt, int64_t startw,
                                             int64_t dsdx, int64_t dsdy, int64_t dtdx, int64_t dtdy, int64_t dwdx,
                                             int64_t dwdy, double& s, double& t, double& w, int32_t& lodbase) {
    s = double(starts) + ddy * double(dsdy) + ddx * double(dsdx);
    t = double(startt) + ddy * double(dtdy) + ddx * double(dtdx);
    w = double(startw) + ddy * double(dwdy) + ddx * double(dwdx);
    lodbase = lod_base(double(dsdx), double(dtdx), double(dsdy), double(dtdy));
}

// The depth test (fbzMode bit 4): the pixel's depth, or the constant depth
// of bit 20, against the stored one.
[[gnu::always_inline]] inline bool depth_passes(uint32_t fbzmode, uint32_t zacolor, int32_t depthval,
                                                const uint16_t* depth, int32_t x) {
    const int32_t newv = (fbzmode & (1u << 20)) ? int32_t(zacolor & 0xFFFF) : depthval;
    const int32_t oldv = depth ? depth[x] : 0;
    return stage::compare(fbzmode >> 5, newv, oldv);
}

// The pixel out: blended with what the frame buffer holds (alphaMode bit
// 4), then written to the colour (fbzMode bit 9, dithered) and the depth or
// alpha plane (bit 10; bit 18 writes alpha).
[[gnu::always_inline]] inline void write_pixel(uint32_t alphamode, uint32_t fbzmode, rgbaint_t& color,
                                               const rgbaint_t& prefog, uint16_t* dest, uint16_t* depth, int32_t x,
                                               int32_t depthval, const rgb_t* rgb565, const DitherRows& dither) {
    if (alphamode & (1u << 4)) {
        const int32_t da = (fbzmode & (1u << 18)) ? (depth ? depth[x] & 0xFF : 0) : 255;
        stage::alpha_blend(alphamode, fbzmode, color, prefog, rgb565[dest[x]], da, dither.matrix[x & 3]);
    }
    if (fbzmode & (1u << 9)) dest[x] = dither_helper::pack(dither.lookup, x, color.r, color.g, color.b);
    if ((fbzmode & (1u << 10)) && depth) depth[x] = uint16_t((fbzmode & (1u << 18)) ? color.a : depthval);
}

// The span's counts into the unit's statistics.
[[gnu::always_inline]] inline void add_span_counts(thread_stats_block& stats, int32_t pixels_out, int32_t stipple,
                                                   int32_t zfunc, int32_t chroma, int32_t afunc) {
    stats.pixels_out += pixels_out;
    stats.stipple_count += stipple;
    stats.zfunc_fail += zfunc;
    stats.chroma_fail += chroma;
    stats.afunc_fail += afunc;
}

}  // namespace span_steps

template <uint32_t Generic, uint32_t FbzCp, uint32_t FbzMode, uint32_t AlphaMode, uint32_t FogMode,
          uint32_t TexMode0, uint32_t TexMode1>
void voodoo_renderer::rasterizer(int32_t y, const extent_t& extent, const poly_data& poly, int threadid) {
    constexpr bool use_tmu0 = (Generic & generic_bits::tmu0) != 0;
    constexpr bool use_tmu1 = (Generic & generic_bits::tmu1) != 0 && (Generic & generic_bits::tmu0_passthru) == 0;
    constexpr bool textured = use_tmu0 || use_tmu1;

    const uint32_t fbzcp = FbzCp == k_word_generic ? poly.raster.fbzcp : FbzCp;
    const uint32_t fbzmode = FbzMode == k_word_generic ? poly.raster.fbzmode : FbzMode;
    const uint32_t alphamode = AlphaMode == k_word_generic ? poly.raster.alphamode : AlphaMode;
    const uint32_t fogmode = FogMode == k_word_generic ? poly.raster.fogmode : FogMode;
    const uint32_t texmode0 = TexMode0 == k_word_generic ? poly.raster.texmode0 : TexMode0;
    const uint32_t texmode1 = TexMode1 == k_word_generic ? poly.raster.texmode1 : TexMode1;

    thread_stats_block& stats = thread_stats[size_t(threadid)];
    int32_t startx = extent.startx;
    int32_t stopx = extent.stopx;
    const int32_t sy = (fbzmode & (1u << 17)) ? yorigin - y : y;
    stats.pixels_in += stopx - startx;

    if (!span_steps::clip_span(fbzmode, sy, poly, stats, startx, stopx)) return;

    // Iterators at the span's first pixel; 32-bit (and 64-bit W) arithmetic wraps.
    const int32_t dx = startx - (poly.ax >> 4);
    const int32_t dy = y - (poly.ay >> 4);
    auto start32 = [&](int32_t start, int32_t ddx, int32_t ddy) {
        return uint32_t(start) + uint32_t(dy) * uint32_t(ddy) + uint32_t(dx) * uint32_t(ddx);
    };
    uint32_t ir = start32(poly.startr, poly.drdx, poly.drdy);
    uint32_t ig = start32(poly.startg, poly.dgdx, poly.dgdy);
    uint32_t ib = start32(poly.startb, poly.dbdx, poly.dbdy);
    uint32_t ia = start32(poly.starta, poly.dadx, poly.dady);
    uint32_t iz = start32(poly.startz, poly.dzdx, poly.dzdy);
    uint64_t iw = uint64_t(poly.startw) + uint64_t(int64_t(dy)) * uint64_t(poly.dwdy) +
                  uint64_t(int64_t(dx)) * uint64_t(poly.dwdx);
    const uint32_t drdx = uint32_t(poly.drdx), dgdx = uint32_t(poly.dgdx), dbdx = uint32_t(poly.dbdx),
                   dadx = uint32_t(poly.dadx), dzdx = uint32_t(poly.dzdx);
    const uint64_t dwdx = uint64_t(poly.dwdx);

    double s0 = 0, t0 = 0, w0 = 0, s1 = 0, t1 = 0, w1 = 0;
    int32_t lodbase0 = 0, lodbase1 = 0;
    const double ddx = dx, ddy = dy;
    if constexpr (use_tmu0)
        span_steps::tmu_start(ddx, ddy, poly.starts0, poly.startt0, poly.startw0, poly.ds0dx, poly.ds0dy, poly.dt0dx,
                              poly.dt0dy, poly.dw0dx, poly.dw0dy, s0, t0, w0, lodbase0);
    if constexpr (use_tmu1)
        span_steps::tmu_start(ddx, ddy, poly.starts1, poly.startt1, poly.startw1, poly.ds1dx, poly.ds1dy, poly.dt1dx,
                              poly.dt1dy, poly.dw1dx, poly.dw1dy, s1, t1, w1, lodbase1);
    const double ds0dx = double(poly.ds0dx), dt0dx = double(poly.dt0dx), dw0dx = double(poly.dw0dx);
    const double ds1dx = double(poly.ds1dx), dt1dx = double(poly.dt1dx), dw1dx = double(poly.dw1dx);
    const uint32_t filter = textured ? qel::graphics::raster_work::thread_filter() : 1;

    uint16_t* const dest = poly.destbase + ptrdiff_t(sy) * rowpixels;
    uint16_t* const depth = poly.depthbase ? poly.depthbase + ptrdiff_t(sy) * rowpixels : nullptr;

    const span_steps::DitherRows dither = span_steps::dither_rows(fbzmode, sy);
    const uint8_t* const dither4 = dither_helper::s_dither_matrix_4x4 + (sy & 3) * 4;

    uint32_t stipple = poly.stipple;
    // Read only for the chroma test: the owner keeps writing the registers
    // on this cache line while the units draw.
    const uint32_t chroma_range = (fbzmode & (1u << 1)) ? fbi_regs[voodoo_regs::chromaRange] : 0;
    const rgbaint_t color0(poly.color0), color1(poly.color1);
    int32_t pixels_out = 0, stipple_count = 0, zfunc_fail = 0, chroma_fail = 0, afunc_fail = 0;

    for (int32_t x = startx; x < stopx; ++x, ir += drdx, ig += dgdx, ib += dbdx, ia += dadx, iz += dzdx,
                 iw += dwdx, s0 += ds0dx, t0 += dt0dx, w0 += dw0dx, s1 += ds1dx, t1 += dt1dx, w1 += dw1dx) {
        if ((fbzmode & (1u << 2)) && !span_steps::stipple_passes(fbzmode, stipple, sy, x)) {
            ++stipple_count;
            continue;
        }

        const int32_t z = int32_t(iz);
        const int64_t w = int64_t(iw);
        const int32_t wfloat = stage::float_w(w);
        const int32_t depthval = stage::depth_value(fbzmode, fbzcp, z, wfloat, poly.zacolor);

        if ((fbzmode & (1u << 4)) && !span_steps::depth_passes(fbzmode, poly.zacolor, depthval, depth, x)) {
            ++zfunc_fail;
            continue;
        }

        rgbaint_t texel;
        if constexpr (textured) {
            rgbaint_t out1;
            if constexpr (use_tmu1) {
                int32_t lod = lodbase1;
                const rgbaint_t t = span_steps::tmu_texel(*poly.tex1, texmode1, dither4, x, s1, t1, w1, lod,
                                                          bilinear_mask, ds1dx, double(poly.ds1dy), dt1dx,
                                                          double(poly.dt1dy), dw1dx, double(poly.dw1dy), filter);
                if constexpr ((Generic & generic_bits::tmu1_passthru) != 0)
                    out1 = t;
                else
                    out1 = stage::tmu_combine(texmode1, t, rgbaint_t(), lod, *poly.tex1);
            }
            if constexpr (use_tmu0) {
                if (texmode0 & 0x80000000u) {
                    texel = rgbaint_t(0, 0, tmu_config >> 8, tmu_config & 0xFF);
                } else {
                    int32_t lod = lodbase0;
                    const rgbaint_t t = span_steps::tmu_texel(*poly.tex0, texmode0, dither4, x, s0, t0, w0, lod,
                                                              bilinear_mask, ds0dx, double(poly.ds0dy), dt0dx,
                                                              double(poly.dt0dy), dw0dx, double(poly.dw0dy), filter);
                    if constexpr ((Generic & generic_bits::tmu0_passthru) != 0)
                        texel = t;
                    else
                        texel = stage::tmu_combine(texmode0, t, out1, lod, *poly.tex0);
                }
            } else {
                texel = out1;
            }
        }

        const rgbaint_t iter(stage::iterated_channel(int32_t(ia), fbzcp), stage::iterated_channel(int32_t(ir), fbzcp),
                             stage::iterated_channel(int32_t(ig), fbzcp), stage::iterated_channel(int32_t(ib), fbzcp));

        const rgbaint_t other = span_steps::other_colour(fbzcp, iter, texel, color1);

        if ((fbzmode & (1u << 1)) && stage::chroma_fails(other.to_argb(), poly.chromakey, chroma_range)) {
            ++chroma_fail;
            continue;
        }
        if ((fbzmode & (1u << 13)) && !(other.a & 1)) {
            ++afunc_fail;
            continue;
        }

        const rgbaint_t& cl = (fbzcp & (1u << 7)) ? ((texel.a & 0x80) ? color0 : iter)
                                                   : ((fbzcp & (1u << 4)) ? color0 : iter);
        const int32_t al = span_steps::local_alpha(fbzcp, iter, color0, z, w);
        rgbaint_t color = stage::color_combine(fbzcp, cl, al, other, other.a, texel);

        if ((alphamode & 1) && !stage::compare(alphamode >> 1, color.a, poly.alpharef)) {
            ++afunc_fail;
            continue;
        }

        const rgbaint_t prefog = color;
        if (fogmode & 1)
            stage::apply_fog(fogmode, color, poly.fogcolor,
                             span_steps::fog_blend(fogmode, fbzmode, fbzcp, wfloat, z, w, poly.zacolor, fogblend,
                                                   fogdelta, fogdelta_mask, dither4[x & 3]));

        span_steps::write_pixel(alphamode, fbzmode, color, prefog, dest, depth, x, depthval, rgb565, dither);
        ++pixels_out;
    }
    span_steps::add_span_counts(stats, pixels_out, stipple_count, zfunc_fail, chroma_fail, afunc_fail);
}

// The instance for seven words as an unbound span routine.
template <uint32_t Generic, uint32_t FbzCp, uint32_t FbzMode, uint32_t AlphaMode, uint32_t FogMode,
          uint32_t TexMode0, uint32_t TexMode1>
void span_of(voodoo_renderer& renderer, int32_t y, const voodoo_renderer::extent_t& extent, const poly_data& poly,
             int threadid) {
    renderer.rasterizer<Generic, FbzCp, FbzMode, AlphaMode, FogMode, TexMode0, TexMode1>(y, extent, poly, threadid);
}

}  // namespace voodoo
