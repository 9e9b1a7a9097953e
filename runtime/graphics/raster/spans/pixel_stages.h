// Stages of the Voodoo pixel pipeline shared by the span rasterizers and the
// linear-frame-buffer pixel path: depth forms, comparisons, the texture and
// colour combines, chroma key, fog and alpha blending. Mode words are passed
// as arguments so that constant words fold away in specialised instances.
// Every stage is forced inline: in the generic span routines the mode words
// are loop invariants, so inlined stages let their decoding move out of the
// per-pixel loop instead of being redone behind a call for every pixel.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "runtime/graphics/raster/dither.h"
#include "runtime/graphics/raster/raster_types.h"
#include "runtime/graphics/raster/texture.h"

namespace voodoo::stage {

[[gnu::always_inline]] inline int32_t clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
[[gnu::always_inline]] inline int32_t clamp16(int32_t v) { return v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v); }

// Depth and alpha test comparison; new value against old (stored or reference).
[[gnu::always_inline]] inline bool compare(uint32_t func, int32_t newv, int32_t oldv) {
    switch (func & 7) {
        case 0: return false;
        case 1: return newv < oldv;
        case 2: return newv == oldv;
        case 3: return newv <= oldv;
        case 4: return newv > oldv;
        case 5: return newv != oldv;
        case 6: return newv >= oldv;
        default: return true;
    }
}

// 16-bit floating form of the iterated W (16.32). The largest mantissa step
// of the top exponent would carry into bit 16; it saturates at 0xFFFF.
[[gnu::always_inline]] inline int32_t float_w(int64_t iterw) {
    if (iterw < 0 || iterw >= (int64_t(1) << 32)) return 0;
    if (iterw < (1 << 16)) return 0xFFFF;
    const uint32_t low = uint32_t(iterw);
    const int e = std::countl_zero(low);
    const int32_t v = int32_t(((uint32_t(e) << 12) | ((~low >> (19 - e)) & 0xFFF)) + 1);
    return v > 0xFFFF ? 0xFFFF : v;
}

// 16-bit floating form of the iterated Z (20.12), saturating like float_w.
[[gnu::always_inline]] inline int32_t float_z(int32_t z) {
    const uint32_t u = uint32_t(z);
    if (u > 0x0FFFFFFF) return 0;
    if (z <= 4095) return 0xFFFF;
    const int n = std::countl_zero(u);
    const int32_t v = int32_t(((uint32_t(n - 4) << 12) | ((~u >> (19 - n)) & 0xFFF)) + 1);
    return v > 0xFFFF ? 0xFFFF : v;
}

// Clamped 16-bit form of the iterated Z.
[[gnu::always_inline]] inline int32_t clamped_z(int32_t z, uint32_t fbzcp) {
    if (fbzcp & (1u << 28)) return clamp16(z >> 12);
    const uint32_t v = uint32_t(z >> 12) & 0xFFFFF;
    if (v == 0xFFFFF) return 0;
    if (v == 0x10000) return 0xFFFF;
    return int32_t(v & 0xFFFF);
}

// Depth value of a pixel (fbzMode bits 3, 21 and the bias of bit 16).
[[gnu::always_inline]] inline int32_t depth_value(uint32_t fbzmode, uint32_t fbzcp, int32_t z, int32_t wfloat,
                                                  uint32_t zacolor) {
    int32_t depth;
    if (fbzmode & (1u << 3))
        depth = (fbzmode & (1u << 21)) ? float_z(z) : wfloat;
    else
        depth = clamped_z(z, fbzcp);
    if (fbzmode & (1u << 16)) depth = clamp16(depth + int16_t(zacolor & 0xFFFF));
    return depth;
}

// One iterated colour channel (12.12) as 8 bits.
[[gnu::always_inline]] inline int32_t iterated_channel(int32_t iter, uint32_t fbzcp) {
    const uint32_t c = (uint32_t(iter) << 8) >> 20;
    if (fbzcp & (1u << 28)) return c > 255 ? 255 : int32_t(c);
    if (c == 0xFFF) return 0;
    if (c == 0x100) return 255;
    return int32_t(c & 0xFF);
}

// 8-bit form of the iterated W.
[[gnu::always_inline]] inline int32_t iterated_w8(int64_t iterw, uint32_t fbzcp) {
    if (fbzcp & (1u << 28)) {
        const int64_t v = iterw >> 32;
        return v < 0 ? 0 : (v > 255 ? 255 : int32_t(v));
    }
    const uint32_t v = uint32_t((uint64_t(iterw) << 16) >> 48);
    if (v == 0xFFFF) return 0;
    if (v == 0x100) return 255;
    return int32_t(v & 0xFF);
}

[[gnu::always_inline]] inline int32_t combine_channel(int32_t add, int32_t input, int32_t factor, bool reverse) {
    const int32_t f = reverse ? factor : (factor ^ 0xFF);
    return clamp255(add + ((input * (f + 1)) >> 8));
}

// Detail blend factor of a TMU at a level.
[[gnu::always_inline]] inline int32_t detail_factor(const rasterizer_texture& tex, int32_t level) {
    if (level >= tex.detailbias) return 0;
    const int32_t v = (((tex.detailbias - level) << tex.detailscale) >> 8) & 0xFF;
    return v > tex.detailmax ? tex.detailmax : v;
}

// Texture combine of one TMU: local = its texel, other = the upstream unit's
// output (or zero). level is the clamped level of the fetch.
[[gnu::always_inline]] inline rgbaint_t tmu_combine(uint32_t tm, const rgbaint_t& local, const rgbaint_t& other,
                                                    int32_t level, const rasterizer_texture& tex) {
    auto factor_of = [&](uint32_t code, int32_t local_channel) -> int32_t {
        switch (code) {
            case 1: return local_channel;
            case 2: return other.a;
            case 3: return local.a;
            case 4: return detail_factor(tex, level);
            case 5: return level & 0xFF;
            default: return 0;
        }
    };
    rgbaint_t out;
    const uint32_t ccode = (tm >> 14) & 7;
    const bool crev = (tm >> 17) & 1;
    const uint32_t cadd = (tm >> 18) & 3;
    auto color = [&](int32_t cl, int32_t co) {
        const int32_t input = ((tm & (1u << 12)) ? 0 : co) - ((tm & (1u << 13)) ? cl : 0);
        const int32_t add = cadd == 1 ? cl : (cadd == 2 ? local.a : 0);
        int32_t v = combine_channel(add, input, factor_of(ccode, cl), crev);
        if (tm & (1u << 20)) v ^= 0xFF;
        return v;
    };
    out.r = color(local.r, other.r);
    out.g = color(local.g, other.g);
    out.b = color(local.b, other.b);
    const uint32_t acode = (tm >> 23) & 7;
    const int32_t ainput = ((tm & (1u << 21)) ? 0 : other.a) - ((tm & (1u << 22)) ? local.a : 0);
    const int32_t aadd = (tm & (3u << 27)) ? local.a : 0;
    const int32_t afactor = factor_of(acode, local.a);
    out.a = combine_channel(aadd, ainput, afactor, (tm >> 26) & 1);
    if (tm & (1u << 29)) out.a ^= 0xFF;
    return out;
}

// Chroma-key test on the other colour; true when the pixel is discarded.
[[gnu::always_inline]] inline bool chroma_fails(uint32_t color, uint32_t key, uint32_t range) {
    if (!(range & (1u << 28))) return ((color ^ key) & 0xFFFFFF) == 0;
    bool in[3];
    for (int c = 0; c < 3; ++c) {  // 0 blue, 1 green, 2 red
        const uint32_t v = (color >> (8 * c)) & 0xFF;
        const uint32_t lo = (key >> (8 * c)) & 0xFF;
        const uint32_t hi = (range >> (8 * c)) & 0xFF;
        in[c] = (lo <= v && v <= hi) != (((range >> (24 + c)) & 1) != 0);
    }
    if (range & (1u << 27)) return in[0] || in[1] || in[2];
    return in[0] && in[1] && in[2];
}

// The colour and alpha combine of fbzColorPath. cl, al: local colour and
// alpha; other, ao: other colour and alpha; texel: the texture output.
[[gnu::always_inline]] inline rgbaint_t color_combine(uint32_t fbzcp, const rgbaint_t& cl, int32_t al,
                                                      const rgbaint_t& other, int32_t ao, const rgbaint_t& texel) {
    const uint32_t code = (fbzcp >> 10) & 7;
    const bool rev = (fbzcp >> 13) & 1;
    const uint32_t addsel = (fbzcp >> 14) & 3;
    auto channel = [&](int32_t l, int32_t o, int32_t t) {
        const int32_t input = ((fbzcp & (1u << 8)) ? 0 : o) - ((fbzcp & (1u << 9)) ? l : 0);
        int32_t factor;
        switch (code) {
            case 1: factor = l; break;
            case 2: factor = ao; break;
            case 3: factor = al; break;
            case 4: factor = texel.a; break;
            case 5: factor = t; break;
            default: factor = 0; break;
        }
        const int32_t add = addsel == 1 ? l : (addsel == 2 ? al : 0);
        int32_t v = combine_channel(add, input, factor, rev);
        if (fbzcp & (1u << 16)) v ^= 0xFF;
        return v;
    };
    rgbaint_t out;
    out.r = channel(cl.r, other.r, texel.r);
    out.g = channel(cl.g, other.g, texel.g);
    out.b = channel(cl.b, other.b, texel.b);
    const uint32_t acode = (fbzcp >> 19) & 7;
    int32_t afactor;
    switch (acode) {
        case 1: case 3: afactor = al; break;
        case 2: afactor = ao; break;
        case 4: afactor = texel.a; break;
        default: afactor = 0; break;
    }
    const int32_t ainput = ((fbzcp & (1u << 17)) ? 0 : ao) - ((fbzcp & (1u << 18)) ? al : 0);
    out.a = combine_channel((fbzcp & (3u << 23)) ? al : 0, ainput, afactor, (fbzcp >> 22) & 1);
    if (fbzcp & (1u << 25)) out.a ^= 0xFF;
    return out;
}

// Fog blend value from the fog table for a 16-bit depth-like value.
[[gnu::always_inline]] inline int32_t fog_table_blend(uint32_t fogmode, int32_t wf, const uint8_t* fogblend,
                                                      const uint8_t* fogdelta, uint8_t fogdelta_mask,
                                                      int32_t dither_value) {
    wf = clamp16(wf);
    const int32_t i = wf >> 10;
    int32_t d = ((wf >> 2) & 0xFF) * (fogdelta[i] & fogdelta_mask);
    if ((fogmode & (1u << 7)) && (fogdelta[i] & 2)) d = -d;
    d >>= 6;
    if (fogmode & (1u << 6)) d += dither_value;
    return fogblend[i] + (d >> 4);
}

// Moves the colour toward the fog colour by the blend b (fogMode bits 1, 2, 5).
// Differences keep their sign, so fog darker than the pixel (and fog add,
// where the fog colour is zero) darken it.
[[gnu::always_inline]] inline void apply_fog(uint32_t fogmode, rgbaint_t& c, uint32_t fogcolor, int32_t b) {
    const int32_t fr = int32_t((fogcolor >> 16) & 0xFF), fg = int32_t((fogcolor >> 8) & 0xFF),
                  fb = int32_t(fogcolor & 0xFF);
    if (fogmode & (1u << 5)) {
        if (fogmode & (1u << 2)) {
            c.r = fr, c.g = fg, c.b = fb;
        } else {
            c.r = std::min(255, fr + c.r), c.g = std::min(255, fg + c.g), c.b = std::min(255, fb + c.b);
        }
        return;
    }
    const int32_t scale = int16_t(b + 1);
    auto channel = [&](int32_t& v, int32_t f) {
        const int32_t t = ((((fogmode & 2) ? 0 : f) - ((fogmode & 4) ? 0 : v)) * scale) >> 8;
        v = clamp255((fogmode & 4) ? t : v + t);
    };
    channel(c.r, fr);
    channel(c.g, fg);
    channel(c.b, fb);
}

// Colour blend factor (9-bit, 0..256) of alphaMode code; src/dst the two
// colours' channel, sa/da the alphas, pre the colour before fog.
[[gnu::always_inline]] inline int32_t source_factor(uint32_t code, int32_t sa, int32_t da, int32_t dst) {
    switch (code) {
        case 1: return sa + 1;
        case 2: return dst + 1;
        case 3: return da + 1;
        case 4: return 256;
        case 5: return 256 - sa;
        case 6: return 256 - dst;
        case 7: return 256 - da;
        case 15: return std::min(sa, 256 - da) + 1;
        default: return 0;
    }
}
[[gnu::always_inline]] inline int32_t dest_factor(uint32_t code, int32_t sa, int32_t da, int32_t src, int32_t pre) {
    switch (code) {
        case 1: return sa + 1;
        case 2: return src + 1;
        case 3: return da + 1;
        case 4: return 256;
        case 5: return 256 - sa;
        case 6: return 256 - src;
        case 7: return 256 - da;
        case 15: return pre + 1;
        default: return 0;
    }
}

// Alpha blending of the source colour c (alpha a) with the stored pixel.
// dither_m is the dither matrix entry of the pixel (used by fbzMode bit 19).
[[gnu::always_inline]] inline void alpha_blend(uint32_t alphamode, uint32_t fbzmode, rgbaint_t& c, const rgbaint_t& pre,
                                               rgb_t dest, int32_t da, int32_t dither_m) {
    int32_t dr = dest.r(), dg = dest.g(), db = dest.b();
    if ((fbzmode & (1u << 19)) && (fbzmode & (1u << 8))) {
        dr += (15 - dither_m) >> 1;
        db += (15 - dither_m) >> 1;
        dg += (15 - dither_m) >> 2;
    }
    const uint32_t sc = (alphamode >> 8) & 0xF, dc = (alphamode >> 12) & 0xF;
    const int32_t sa = c.a;
    auto channel = [&](int32_t s, int32_t d, int32_t p) {
        const int32_t v = s * source_factor(sc, sa, da, d) + d * dest_factor(dc, sa, da, s, p);
        return v < 256 ? 0 : std::min(v >> 8, 255);
    };
    const int32_t r = channel(c.r, dr, pre.r), g = channel(c.g, dg, pre.g), b = channel(c.b, db, pre.b);
    const int32_t a = (((alphamode >> 16) & 0xF) == 4 ? sa : 0) + (((alphamode >> 20) & 0xF) == 4 ? da : 0);
    c.r = r, c.g = g, c.b = b, c.a = std::min(a, 255);
}

}  // namespace voodoo::stage
