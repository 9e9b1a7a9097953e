// Voodoo TMU texture sampling: the per-register-state decoding record, the NCC
// colour tables, level of detail, and the point, bilinear and anisotropic
// texel fetches used by the pixel pipeline.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

#include "runtime/graphics/raster/dither.h"
#include "runtime/graphics/raster/raster_types.h"
#include "runtime/graphics/raster/voodoo_regs.h"

namespace voodoo {

// textureMode bits read by the fetch.
namespace texmode_bits {
constexpr uint32_t perspective = 1u << 0;
constexpr uint32_t minify_bilinear = 1u << 1;
constexpr uint32_t magnify_bilinear = 1u << 2;
constexpr uint32_t clamp_negative_w = 1u << 3;
constexpr uint32_t lod_dither = 1u << 4;
constexpr uint32_t ncc_select = 1u << 5;
constexpr uint32_t clamp_s = 1u << 6;
constexpr uint32_t clamp_t = 1u << 7;
constexpr uint32_t sixteen_bit = 1u << 11;
}  // namespace texmode_bits

struct rasterizer_texture {
    const rgb_t* lookup = nullptr;  // texel colour table of the format
    const uint8_t* ram = nullptr;   // the TMU's texture memory
    uint8_t wmask = 0;              // largest s index at level 0
    uint8_t hmask = 0;              // largest t index at level 0
    uint8_t detailscale = 0;
    int16_t lodmin = 0;             // 8.8 levels
    int16_t lodmax = 0;
    int16_t lodbias = 0;
    uint16_t lodmask = 0;           // bit k: the TMU holds level k
    uint32_t mask = 0;              // texture memory address mask
    int32_t detailmax = 0;
    int32_t detailbias = 0;         // 8.8 level
    uint32_t lodoffset[9] = {};     // byte address of levels 0..8

    // Fills the state from textureMode, tLOD, tDetail and the texBaseAddr
    // registers. A null lookup (a reserved format) decodes every texel as 0.
    void recompute(const voodoo_regs& regs, const uint8_t* ram, uint32_t mask, const rgb_t* lookup,
                   uint32_t addrmask, uint8_t addrshift);
};

struct rasterizer_palette {
    rgb_t texel[256];

    // Builds the YIQ colour of every 8-bit texel from one NCC table's 12 registers.
    void compute_ncc(const uint32_t* table);
};

// Table of floor(256 * log2(1 + i / 128)).
extern const uint8_t s_log2_table[128];

// Base-2 logarithm of x >= 0 in 8.8 fixed point, from the double's bits.
inline int32_t fast_log2(double x) {
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const int32_t exponent = int32_t((bits >> 52) & 0x7FF) - 1023;
    return exponent * 256 + s_log2_table[(bits >> 45) & 0x7F];
}

// Device float-to-int conversion: truncation, anything out of range (NaN
// included) gives the most negative 32-bit value.
inline int32_t device_trunc32(double v) { return _mm_cvttsd_si32(_mm_set_sd(v)); }

// Level-of-detail base of a span from the TMU's raw x and y steps.
inline int32_t lod_base(double dsdx, double dtdx, double dsdy, double dtdy) {
    const double qx = dsdx * dsdx + dtdx * dtdx;
    const double qy = dsdy * dsdy + dtdy * dtdy;
    const double q = qx > qy ? qx : qy;
    if (q < 0) return 0;
    return (fast_log2(q) - 64 * 256) / 2;
}

// textureMode as the pixel pipeline keys it: the format field (bits 8-11)
// reduced to the fetch's class, 0 for the 8-bit formats, 8 for the 16-bit
// ones made of an 8-bit lookup and an alpha byte, 10 for the 16-bit formats
// with a full 65536-entry lookup (10-12); the NCC select bit and bit 31 clear.
inline uint32_t normalise_texmode(uint32_t texmode) {
    const uint32_t format = (texmode >> 8) & 0xF;
    uint32_t v = texmode & 0x7FFFF0DF;
    if (format >= 8) v |= 0x800;
    if (format >= 10 && format <= 12) v |= 0x200;
    return v;
}

namespace texture_detail {

// Reads the stored texel at index (ti, si) of a level and decodes it by the
// normalised format class of textureMode bits 8-11 (0, 8 or 10).
inline uint32_t read_texel(const rasterizer_texture& tex, uint32_t texmode, uint32_t base, uint32_t index) {
    const uint32_t cls = (texmode >> 8) & 0xF;
    if (cls < 8) return tex.lookup[tex.ram[(base + index) & tex.mask]];
    const uint32_t addr = (base + 2 * index) & tex.mask;
    const uint32_t t = uint32_t(tex.ram[addr]) | uint32_t(tex.ram[(addr + 1) & tex.mask]) << 8;
    if (cls == 0xA) return tex.lookup[t];
    return (t >> 8) << 24 | (tex.lookup[t & 0xFF] & 0x00FFFFFF);
}

// Applies bias, dither and clamp to a level; returns the clamped level and
// sets the mip level m (0..8).
inline int32_t clamp_level(const rasterizer_texture& tex, uint32_t texmode, const uint8_t* dither_row, int32_t x,
                           int32_t level, int32_t& m) {
    level += tex.lodbias;
    if (texmode & texmode_bits::lod_dither) level += dither_row[x & 3] << 4;
    if (level < tex.lodmin)
        level = tex.lodmin;
    else if (level > tex.lodmax)
        level = tex.lodmax;
    m = level >> 8;
    if (!((tex.lodmask >> m) & 1)) m += 1;
    // Levels beyond 8 do not exist; the smallest level stands for them.
    if (m > 8) m = 8;
    return level;
}

// Texel coordinates (texels x 256 at level 0) of one pixel.
inline void texel_coords(uint32_t texmode, double s, double t, double w, int32_t& S, int32_t& T) {
    if ((texmode & texmode_bits::clamp_negative_w) && w < 0) {
        S = T = 0;
    } else if (texmode & texmode_bits::perspective) {
        S = device_trunc32(s * 256.0 / w);
        T = device_trunc32(t * 256.0 / w);
    } else {
        S = device_trunc32(s * (1.0 / 16777216.0));
        T = device_trunc32(t * (1.0 / 16777216.0));
    }
}

inline uint32_t bilinear_at(const rasterizer_texture& tex, uint32_t texmode, int32_t S, int32_t T, int32_t m,
                            uint8_t bilinear_mask) {
    const int32_t smax = tex.wmask >> m;
    const int32_t tmax = tex.hmask >> m;
    const uint32_t base = tex.lodoffset[m];
    const int32_t sp = (S >> m) - 128;
    const int32_t tp = (T >> m) - 128;
    int32_t s0 = sp >> 8, s1 = s0 + 1;
    int32_t t0 = tp >> 8, t1 = t0 + 1;
    const uint8_t u = uint8_t(sp & 0xFF & bilinear_mask);
    const uint8_t v = uint8_t(tp & 0xFF & bilinear_mask);
    if (texmode & texmode_bits::clamp_s) {
        if (sp < 0) {
            s0 = s1 = 0;
        } else {
            if (s0 >= smax) s1 = smax;
            if (s0 > smax) s0 = smax;
        }
    }
    if (texmode & texmode_bits::clamp_t) {
        if (tp < 0) {
            t0 = t1 = 0;
        } else {
            if (t0 >= tmax) t1 = tmax;
            if (t0 > tmax) t0 = tmax;
        }
    }
    s0 &= smax;
    s1 &= smax;
    t0 &= tmax;
    t1 &= tmax;
    const uint32_t row0 = uint32_t(t0) * uint32_t(smax + 1);
    const uint32_t row1 = uint32_t(t1) * uint32_t(smax + 1);
    rgbaint_t out;
    out.bilinear_filter_rgbaint(read_texel(tex, texmode, base, row0 + s0), read_texel(tex, texmode, base, row0 + s1),
                                read_texel(tex, texmode, base, row1 + s0), read_texel(tex, texmode, base, row1 + s1),
                                u, v);
    return out.to_argb();
}

inline uint32_t point_at(const rasterizer_texture& tex, uint32_t texmode, int32_t S, int32_t T, int32_t m) {
    const int32_t smax = tex.wmask >> m;
    const int32_t tmax = tex.hmask >> m;
    int32_t si = S >> (m + 8);
    int32_t ti = T >> (m + 8);
    if (texmode & texmode_bits::clamp_s) si = si < 0 ? 0 : (si > smax ? smax : si);
    if (texmode & texmode_bits::clamp_t) ti = ti < 0 ? 0 : (ti > tmax ? tmax : ti);
    si &= smax;
    ti &= tmax;
    return read_texel(tex, texmode, tex.lodoffset[m], uint32_t(ti) * uint32_t(smax + 1) + uint32_t(si));
}

}  // namespace texture_detail

// The device's own texel fetch. level: in, the span's level base; out, the
// clamped level (its low 8 bits are the level fraction). Returns ARGB.
inline uint32_t fetch_texel(const rasterizer_texture& tex, uint32_t texmode, const uint8_t* dither_row, int32_t x,
                            double s, double t, double w, int32_t& level, uint8_t bilinear_mask) {
    int32_t lod = level;
    if ((texmode & texmode_bits::perspective) && w >= 0) lod -= fast_log2(w) - 32 * 256;
    int32_t m;
    lod = texture_detail::clamp_level(tex, texmode, dither_row, x, lod, m);
    level = lod;
    int32_t S, T;
    texture_detail::texel_coords(texmode, s, t, w, S, T);
    const bool bilinear = lod == tex.lodmin ? (texmode & texmode_bits::magnify_bilinear) != 0
                                            : (texmode & texmode_bits::minify_bilinear) != 0;
    if (bilinear) return texture_detail::bilinear_at(tex, texmode, S, T, m, bilinear_mask);
    return texture_detail::point_at(tex, texmode, S, T, m);
}

// Anisotropic fetch: averages up to `taps` bilinear samples along the major
// axis of the pixel's footprint; degenerate footprints fall back to
// fetch_texel. Derivatives are raw iterator units per pixel.
rgbaint_t qel_fetch_anisotropic(const rasterizer_texture& tex, uint32_t texmode, const uint8_t* dither_row, int32_t x,
                                double s, double t, double w, int32_t& level, uint8_t bilinear_mask, double dsdx,
                                double dsdy, double dtdx, double dtdy, double dwdx, double dwdy, uint32_t taps);

}  // namespace voodoo
