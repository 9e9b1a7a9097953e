// Voodoo TMU texture state, NCC tables and the anisotropic texel fetch.
#include "runtime/graphics/raster/texture.h"

#include <algorithm>
#include <stdexcept>

namespace voodoo {
namespace {

// Stand-in lookup for the reserved formats: every texel decodes to 0.
const rgb_t s_zero_lookup[65536] = {};

// Flips the sign bit and subtracts it again, so v must have no bits set above the field: with 6
// bits, 0x3F becomes 0x1F - 0x20 = -1.
int32_t sign_extend(uint32_t v, int bits) {
    const uint32_t m = 1u << (bits - 1);
    return int32_t((v ^ m) - m);
}

}  // namespace

// Indexed by the top seven mantissa bits in fast_log2. The last entry is 254, so every value fits
// a byte.
const uint8_t s_log2_table[128] = {
#define QEL_L(i) uint8_t(256.0 * __builtin_log2(1.0 + (i) / 128.0))
#define QEL_L8(i) QEL_L(i), QEL_L(i + 1), QEL_L(i + 2), QEL_L(i + 3), QEL_L(i + 4), QEL_L(i + 5), QEL_L(i + 6), QEL_L(i + 7)
    QEL_L8(0),  QEL_L8(8),  QEL_L8(16), QEL_L8(24), QEL_L8(32),  QEL_L8(40),  QEL_L8(48),  QEL_L8(56),
    QEL_L8(64), QEL_L8(72), QEL_L8(80), QEL_L8(88), QEL_L8(96), QEL_L8(104), QEL_L8(112), QEL_L8(120),
#undef QEL_L8
#undef QEL_L
};

void rasterizer_texture::recompute(const voodoo_regs& regs, const uint8_t* ram_, uint32_t mask_, const rgb_t* lookup_,
                                   uint32_t addrmask, uint8_t addrshift) {
    ram = ram_;
    mask = mask_;
    lookup = lookup_ ? lookup_ : s_zero_lookup;

    const uint32_t tlod = regs[voodoo_regs::tLOD];
    // Both limits are in quarter levels. The minimum is shifted into 8.8 form (6 becomes 0x180,
    // level 1.5), while the maximum already sits at the right position.
    lodmin = int16_t((tlod & 0x3F) << 6);
    lodmax = int16_t(tlod & 0xFC0);
    lodbias = int16_t(sign_extend((tlod >> 12) & 0x3F, 6) * 64);
    // A split texture holds only the odd levels (0x0AA) or the even ones (0x155).
    if (tlod & (1u << 19))
        lodmask = (tlod & (1u << 18)) ? 0x0AA : 0x155;
    else
        lodmask = 0x1FF;

    const uint32_t aspect = (tlod >> 21) & 3;
    if (tlod & (1u << 20)) {
        wmask = 255;
        hmask = uint8_t(255 >> aspect);
    } else {
        wmask = uint8_t(255 >> aspect);
        hmask = 255;
    }

    const uint32_t base_reg = regs[voodoo_regs::texBaseAddr];
    // Throws before any level offset is written, though the memory pointers, LOD limits and size
    // masks have already changed.
    if (addrshift == 0 && (base_reg & 1)) throw std::runtime_error("Unsupported tiled texture in Voodoo device");

    uint32_t base = (base_reg & addrmask) << addrshift;
    lodoffset[0] = base & mask;
    const uint32_t wide = (regs[voodoo_regs::textureMode] >> 11) & 1;
    // Texels in level j, never fewer than 4: a 256x64 texture has 2x1 at level 7 but still takes
    // up 4.
    auto size = [&](int j) { return std::max<uint32_t>(4, ((wmask >> j) + 1u) * ((hmask >> j) + 1u)); };

    int first = 1;
    // Levels 0, 1 and 2 get their own base registers here, and levels 3 to 8 are packed from a
    // fourth.
    if ((tlod & (1u << 24)) && (tlod & 0xF0000000u) == 0) {
        lodoffset[1] = ((regs[voodoo_regs::texBaseAddr_1] & addrmask) << addrshift) & mask;
        lodoffset[2] = ((regs[voodoo_regs::texBaseAddr_2] & addrmask) << addrshift) & mask;
        base = (regs[voodoo_regs::texBaseAddr_3_8] & addrmask) << addrshift;
        lodoffset[3] = base & mask;
        first = 4;
    }
    // A level that is not held takes no space, so its successor shares its offset. A full 256x256
    // 8-bit texture puts level 1 at base + 65536 and level 2 at base + 81920.
    for (int k = first; k <= 8; ++k) {
        if ((lodmask >> (k - 1)) & 1) base += size(k - 1) << wide;
        lodoffset[k] = base & mask;
    }

    const uint32_t detail = regs[voodoo_regs::tDetail];
    detailmax = int32_t(detail & 0xFF);
    detailbias = sign_extend((detail >> 8) & 0x3F, 6) * 256;
    detailscale = uint8_t((detail >> 14) & 7);
}

void rasterizer_palette::compute_ncc(const uint32_t* table) {
    for (uint32_t v = 0; v < 256; ++v) {
        // The high nibble picks one of 16 bytes packed four to a word: nibble 11 reads the top
        // byte of table[2].
        const int32_t y = int32_t((table[(v >> 4) >> 2] >> (8 * ((v >> 4) & 3))) & 0xFF);
        const uint32_t i = table[4 + ((v >> 2) & 3)];
        const uint32_t q = table[8 + (v & 3)];
        auto channel = [&](int shift) {
            // The sum can run from -512 to 765, so it must be clamped before narrowing.
            const int32_t c = y + sign_extend((i >> shift) & 0x1FF, 9) + sign_extend((q >> shift) & 0x1FF, 9);
            return uint8_t(std::clamp(c, 0, 255));
        };
        texel[v] = rgb_t(255, channel(18), channel(9), channel(0));
    }
}

rgbaint_t qel_fetch_anisotropic(const rasterizer_texture& tex, uint32_t texmode, const uint8_t* dither_row, int32_t x,
                                double s, double t, double w, int32_t& level, uint8_t bilinear_mask, double dsdx,
                                double dsdy, double dtdx, double dtdy, double dwdx, double dwdy, uint32_t taps) {
    // Hands over the caller's level unchanged, which fetch_texel needs as its input.
    auto fallback = [&]() { return rgbaint_t(rgb_t(fetch_texel(tex, texmode, dither_row, x, s, t, w, level, bilinear_mask))); };

    if (!std::isfinite(s) || !std::isfinite(t) || !std::isfinite(w)) return fallback();
    double a, b, c, d, B;
    if (texmode & texmode_bits::perspective) {
        if (w <= 0) return fallback();
        const double sw = s / w, tw = t / w;
        // Quotient rule: the derivatives of s/w and t/w in texels per pixel. B later turns texel
        // steps back into raw iterator units.
        a = (dsdx - sw * dwdx) / w;
        b = (dsdy - sw * dwdy) / w;
        c = (dtdx - tw * dwdx) / w;
        d = (dtdy - tw * dwdy) / w;
        B = w;
    } else {
        constexpr double k = 1.0 / 4294967296.0;
        a = dsdx * k;
        b = dsdy * k;
        c = dtdx * k;
        d = dtdy * k;
        B = 4294967296.0;
    }
    if (taps > 16) return fallback();

    // P, R and X form the symmetric matrix of the footprint, and lambda is its larger eigenvalue,
    // the squared major axis. With a = 8, d = 2 and b = c = 0, lambda is 64 and major is 8.
    const double P = a * a + b * b;
    const double R = c * c + d * d;
    const double X = a * c + b * d;
    const double lambda = (P + R + std::hypot(P - R, 2 * X)) / 2;
    if (!std::isfinite(lambda) || !(lambda > 1)) return fallback();

    const double major = std::sqrt(lambda);
    const double det = a * d - b * c;
    // The squared determinant is the product of both eigenvalues, so this yields the smaller one.
    const double mu = det * det / lambda;
    if (!std::isfinite(mu)) return fallback();
    // The floor of 1 keeps the level from going negative before bias. The floor of major / taps
    // picks a coarser level when taps run short: major 32 with 8 taps gives minor 4.
    const double minor = std::max({std::sqrt(std::max(mu, 0.0)), 1.0, major / taps});
    const double nd = std::ceil(major / minor);
    // Zero or one tap also ends here, since minor is then at least major.
    if (!(nd >= 2)) return fallback();

    double ds, dt;
    if (X != 0) {
        // Either matrix row gives the eigenvector; the larger difference loses less to
        // cancellation.
        if (std::fabs(lambda - R) >= std::fabs(lambda - P)) {
            ds = lambda - R;
            dt = X;
        } else {
            ds = X;
            dt = lambda - P;
        }
        const double len = std::hypot(ds, dt);
        if (len == 0 || !std::isfinite(len)) return fallback();
        ds /= len;
        dt /= len;
    } else if (P >= R) {
        ds = 1;
        dt = 0;
    } else {
        ds = 0;
        dt = 1;
    }

    // Rounding in the division can push nd just past taps.
    const uint32_t n = uint32_t(std::min(nd, double(taps)));
    const double step_s = ds * major * B / n;
    const double step_t = dt * major * B / n;
    // Centres the taps on the pixel: four taps sit at -1.5, -0.5, 0.5 and 1.5 steps.
    const double E = (n - 1) / 2.0;

    auto in_range = [&](double v) { return v >= -2147483648.0 && v < 2147483648.0; };
    // Checking the two end taps covers those between them, so device_trunc32 stays within range.
    if (!in_range((s - E * step_s) * 256 / B) || !in_range((t - E * step_t) * 256 / B) ||
        !in_range((s + E * step_s) * 256 / B) || !in_range((t + E * step_t) * 256 / B))
        return fallback();

    int32_t m;
    // The level follows the minor axis, already in texels, so the incoming level and fetch_texel's
    // w correction are not used. All taps share the resulting mip level.
    const int32_t lod = texture_detail::clamp_level(tex, texmode, dither_row, x, fast_log2(minor), m);
    uint32_t sum_a = 0, sum_r = 0, sum_g = 0, sum_b = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double si = s + (i - E) * step_s;
        const double ti = t + (i - E) * step_t;
        int32_t S, T;
        texture_detail::texel_coords(texmode, si, ti, w, S, T);
        const rgb_t c = texture_detail::bilinear_at(tex, texmode, S, T, m, bilinear_mask);
        sum_a += c.a();
        sum_r += c.r();
        sum_g += c.g();
        sum_b += c.b();
    }
    level = lod;
    // Adding n / 2 rounds to nearest: a sum of 10 over 4 taps gives 3.
    return rgbaint_t(int32_t((sum_a + n / 2) / n), int32_t((sum_r + n / 2) / n), int32_t((sum_g + n / 2) / n),
                     int32_t((sum_b + n / 2) / n));
}

}  // namespace voodoo
