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

    if (fbzmode & 1) {
        if (sy < poly.cliptop || sy >= poly.clipbottom || startx >= poly.clipright) {
            stats.clip_fail += stopx - startx;
            return;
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
        if (startx >= stopx) return;
    }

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
    if constexpr (use_tmu0) {
        s0 = double(poly.starts0) + ddy * double(poly.ds0dy) + ddx * double(poly.ds0dx);
        t0 = double(poly.startt0) + ddy * double(poly.dt0dy) + ddx * double(poly.dt0dx);
        w0 = double(poly.startw0) + ddy * double(poly.dw0dy) + ddx * double(poly.dw0dx);
        lodbase0 = lod_base(double(poly.ds0dx), double(poly.dt0dx), double(poly.ds0dy), double(poly.dt0dy));
    }
    if constexpr (use_tmu1) {
        s1 = double(poly.starts1) + ddy * double(poly.ds1dy) + ddx * double(poly.ds1dx);
        t1 = double(poly.startt1) + ddy * double(poly.dt1dy) + ddx * double(poly.dt1dx);
        w1 = double(poly.startw1) + ddy * double(poly.dw1dy) + ddx * double(poly.dw1dx);
        lodbase1 = lod_base(double(poly.ds1dx), double(poly.dt1dx), double(poly.ds1dy), double(poly.dt1dy));
    }
    const double ds0dx = double(poly.ds0dx), dt0dx = double(poly.dt0dx), dw0dx = double(poly.dw0dx);
    const double ds1dx = double(poly.ds1dx), dt1dx = double(poly.dt1dx), dw1dx = double(poly.dw1dx);
    const uint32_t filter = textured ? qel::graphics::raster_work::thread_filter() : 1;

    uint16_t* const dest = poly.destbase + ptrdiff_t(sy) * rowpixels;
    uint16_t* const depth = poly.depthbase ? poly.depthbase + ptrdiff_t(sy) * rowpixels : nullptr;

    const uint8_t* dither_lookup = dither_helper::s_nodither_lookup;
    const uint8_t* dither_matrix = dither_helper::s_dither_matrix_4x4 + (sy & 3) * 4;
    const uint8_t* const dither4 = dither_helper::s_dither_matrix_4x4 + (sy & 3) * 4;
    if (fbzmode & (1u << 8)) {
        if (fbzmode & (1u << 11)) {
            dither_lookup = dither_helper::s_dither2_lookup + (sy & 3) * 2048;
            dither_matrix = dither_helper::s_dither_matrix_2x2 + (sy & 3) * 4;
        } else {
            dither_lookup = dither_helper::s_dither4_lookup + (sy & 3) * 2048;
        }
    }

    uint32_t stipple = poly.stipple;
    // Read only for the chroma test: the owner keeps writing the registers
    // on this cache line while the units draw.
    const uint32_t chroma_range = (fbzmode & (1u << 1)) ? fbi_regs[voodoo_regs::chromaRange] : 0;
    const rgbaint_t color0(poly.color0), color1(poly.color1);
    int32_t pixels_out = 0, stipple_count = 0, zfunc_fail = 0, chroma_fail = 0, afunc_fail = 0;

    for (int32_t x = startx; x < stopx; ++x, ir += drdx, ig += dgdx, ib += dbdx, ia += dadx, iz += dzdx,
                 iw += dwdx, s0 += ds0dx, t0 += dt0dx, w0 += dw0dx, s1 += ds1dx, t1 += dt1dx, w1 += dw1dx) {
        if (fbzmode & (1u << 2)) {
            bool pass;
            if (fbzmode & (1u << 12)) {
                pass = (stipple >> (((sy & 3) << 3) | (7 - (x & 7)))) & 1;
            } else {
                pass = stipple & 1;
                stipple = std::rotr(stipple, 1);
            }
            if (!pass) {
                ++stipple_count;
                continue;
            }
        }

        const int32_t z = int32_t(iz);
        const int64_t w = int64_t(iw);
        const int32_t wfloat = stage::float_w(w);
        const int32_t depthval = stage::depth_value(fbzmode, fbzcp, z, wfloat, poly.zacolor);

        if (fbzmode & (1u << 4)) {
            const int32_t newv = (fbzmode & (1u << 20)) ? int32_t(poly.zacolor & 0xFFFF) : depthval;
            const int32_t oldv = depth ? depth[x] : 0;
            if (!stage::compare(fbzmode >> 5, newv, oldv)) {
                ++zfunc_fail;
                continue;
            }
        }

        rgbaint_t texel;
        if constexpr (textured) {
            rgbaint_t out1;
            if constexpr (use_tmu1) {
                int32_t lod = lodbase1;
                rgbaint_t t;
                if (filter > 1)
                    t = qel_fetch_anisotropic(*poly.tex1, texmode1, dither4, x, s1, t1, w1, lod, bilinear_mask, ds1dx,
                                              double(poly.ds1dy), dt1dx, double(poly.dt1dy), dw1dx,
                                              double(poly.dw1dy), filter);
                else
                    t = rgbaint_t(rgb_t(fetch_texel(*poly.tex1, texmode1, dither4, x, s1, t1, w1, lod, bilinear_mask)));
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
                    rgbaint_t t;
                    if (filter > 1)
                        t = qel_fetch_anisotropic(*poly.tex0, texmode0, dither4, x, s0, t0, w0, lod, bilinear_mask,
                                                  ds0dx, double(poly.ds0dy), dt0dx, double(poly.dt0dy), dw0dx,
                                                  double(poly.dw0dy), filter);
                    else
                        t = rgbaint_t(
                            rgb_t(fetch_texel(*poly.tex0, texmode0, dither4, x, s0, t0, w0, lod, bilinear_mask)));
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

        if (fbzmode & (1u << 1)) {
            if (stage::chroma_fails(other.to_argb(), poly.chromakey, chroma_range)) {
                ++chroma_fail;
                continue;
            }
        }
        if ((fbzmode & (1u << 13)) && !(other.a & 1)) {
            ++afunc_fail;
            continue;
        }

        const rgbaint_t& cl = (fbzcp & (1u << 7)) ? ((texel.a & 0x80) ? color0 : iter)
                                                   : ((fbzcp & (1u << 4)) ? color0 : iter);
        int32_t al;
        switch ((fbzcp >> 5) & 3) {
            case 0: al = iter.a; break;
            case 1: al = color0.a; break;
            case 2: al = stage::clamped_z(z, fbzcp) >> 8; break;
            default: al = stage::iterated_w8(w, fbzcp); break;
        }
        rgbaint_t color = stage::color_combine(fbzcp, cl, al, other, other.a, texel);

        if ((alphamode & 1) && !stage::compare(alphamode >> 1, color.a, poly.alpharef)) {
            ++afunc_fail;
            continue;
        }

        const rgbaint_t prefog = color;
        if (fogmode & 1) {
            int32_t blend = 0;
            if (!(fogmode & (1u << 5))) {
                switch ((fogmode >> 3) & 3) {
                    case 0: {
                        int32_t wf = wfloat;
                        if (fbzmode & (1u << 16)) wf = stage::clamp16(wf + int16_t(poly.zacolor & 0xFFFF));
                        blend = stage::fog_table_blend(fogmode, wf, fogblend, fogdelta, fogdelta_mask, dither4[x & 3]);
                        break;
                    }
                    case 1: blend = 0; break;
                    case 2: blend = stage::clamped_z(z, fbzcp) >> 8; break;
                    default: blend = stage::iterated_w8(w, fbzcp); break;
                }
            }
            stage::apply_fog(fogmode, color, poly.fogcolor, blend);
        }

        if (alphamode & (1u << 4)) {
            const int32_t da = (fbzmode & (1u << 18)) ? (depth ? depth[x] & 0xFF : 0) : 255;
            stage::alpha_blend(alphamode, fbzmode, color, prefog, rgb565[dest[x]], da, dither_matrix[x & 3]);
        }

        if (fbzmode & (1u << 9)) dest[x] = dither_helper::pack(dither_lookup, x, color.r, color.g, color.b);
        if ((fbzmode & (1u << 10)) && depth)
            depth[x] = uint16_t((fbzmode & (1u << 18)) ? color.a : depthval);
        ++pixels_out;
    }

    stats.pixels_out += pixels_out;
    stats.stipple_count += stipple_count;
    stats.zfunc_fail += zfunc_fail;
    stats.chroma_fail += chroma_fail;
    stats.afunc_fail += afunc_fail;
}

// The instance for seven words as an unbound span routine.
template <uint32_t Generic, uint32_t FbzCp, uint32_t FbzMode, uint32_t AlphaMode, uint32_t FogMode,
          uint32_t TexMode0, uint32_t TexMode1>
void span_of(voodoo_renderer& renderer, int32_t y, const voodoo_renderer::extent_t& extent, const poly_data& poly,
             int threadid) {
    renderer.rasterizer<Generic, FbzCp, FbzMode, AlphaMode, FogMode, TexMode0, TexMode1>(y, extent, poly, threadid);
}

}  // namespace voodoo
