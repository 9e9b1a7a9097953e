/*
 * Paints the gore sprite sheet in code, as RGBA texels in 32 by 32 cells, four to a row. Cells 0
 * to 8 are opaque grey textures from a per-texel hash, cell 9 is a round white glow, and the last
 * two are soft blobs shaped by smooth noise. The sheet is built on first request and then shared
 * by every caller.
 */
#include "runtime/renderer/effects/remade_game_effects/gore/gore_atlas.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qel::effects {
namespace {

using Atlas = std::array<std::uint8_t, kGoreAtlasBytes>;

// Eases t in 0..1 with zero slope at both ends, so noise cells and fades join without creases;
// callers clamp t or pass a fraction.
float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// Hashes a grid corner to one of 256 steps in 0..1. The same corner always gives the same value,
// which lets neighbouring noise cells meet.
float lattice(std::uint32_t i, std::uint32_t j) {
    std::uint32_t h = (i * 0x9E3779B1u + 0x17156075u) ^ (j * 0x85EBCA77u + 0xB54A1E2Fu);
    h ^= h >> 13;
    h *= 0xC2B2AE3Du;
    h ^= h >> 16;
    return static_cast<float>(h & 255u) / 255.0f;
}

// Blends the four corners around (p, q). Both must be non-negative, because converting a negative
// float to unsigned is undefined; the calls below stay between 0 and about 10.
float value_noise(float p, float q) {
    const float fi = std::floor(p), fj = std::floor(q);
    const auto i = static_cast<std::uint32_t>(fi), j = static_cast<std::uint32_t>(fj);
    const float sx = smooth(p - fi), sy = smooth(q - fj);
    auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    return lerp(lerp(lattice(i, j), lattice(i + 1, j), sx), lerp(lattice(i, j + 1), lattice(i + 1, j + 1), sx), sy);
}

// Caps only the top and truncates, so 0.5 becomes 127; g must not be negative.
std::uint8_t unit_byte(float g) { return static_cast<std::uint8_t>(std::min(g, 1.0f) * 255.0f); }

void put(Atlas& a, std::uint32_t x, std::uint32_t y, std::uint8_t grey, std::uint8_t alpha) {
    std::uint8_t* t = a.data() + (std::size_t{y} * kGoreAtlasWidth + x) * 4;
    t[0] = t[1] = t[2] = grey;
    t[3] = alpha;
}

float sprite_grey(std::uint32_t c, std::uint32_t x, std::uint32_t y) {
    const std::uint32_t h = ((y * 0x85EBCA77u + 0xC121B31Du) ^ (c * 0xC2B2AE3Du)) ^ (0xDAA66D13u + x * 0x9E3779B1u);
    // Two noises from one hash: a has 256 levels, b only 16. A test such as b > 0.78 therefore
    // passes for the top 4 levels, from 12/15 up.
    const float a = static_cast<float>(((h >> 15) ^ (h >> 7) ^ h) & 255u) / 255.0f;
    const float b = static_cast<float>((h >> 19) & 15u) / 15.0f;
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const auto w = [&] { return std::sin(std::sin(0.29f * fy) + 0.33f * fx) * std::cos(0.39f * fy - 0.13f * fx); };
    const std::int32_t ix = static_cast<std::int32_t>(x), iy = static_cast<std::int32_t>(y);
    switch (c) {
    case 0: return 0.76f + 0.15f * w() + 0.07f * a;
    case 1: return 0.69f + 0.18f * w() + 0.08f * b;
    case 2: {
        const float g = 0.78f + 0.18f * a;
        // Darkens thin slanted lines to about a third: x 0, y 0 gives remainder 0 and is dark, x
        // 1, y 0 gives 7 and is not.
        return (11 * iy + 7 * ix) % 29 <= 1 ? g * 0.34f : g;
    }
    case 3: return 0.4f + 0.3f * b - (x % 7 == 0 ? 0.18f : 0.0f);
    case 4: return 0.52f + 0.34f * a - (b > 0.78f ? 0.18f : 0.0f);
    // The bright stripes can reach 1.10, which unit_byte caps at 255.
    case 5: return 0.62f + 0.28f * a + ((iy + 3 * ix) % 13 < 2 ? 0.2f : 0.0f);
    case 6: return 0.45f + 0.42f * b + 0.08f * std::sin(0.6f * (fx + fy));
    // The 64 keeps the sum positive over the cell; its smallest value is 2, at x 0, y 31.
    case 7: return 0.38f + 0.3f * a + ((64 - 2 * iy + ix) % 11 == 0 ? 0.28f : 0.0f);
    default: return 0.18f + 0.36f * a + (b > 0.72f ? 0.22f : 0.0f);
    }
}

Atlas generate() {
    Atlas atlas{};
    for (std::uint32_t c = 0; c < 10; ++c) {
        // Cell 6, for example, starts at texel (64, 32).
        const std::uint32_t ox = 32 * (c % 4), oy = 32 * (c / 4);
        for (std::uint32_t y = 0; y < 32; ++y)
            for (std::uint32_t x = 0; x < 32; ++x) {
                if (c == 9) {
                    // Texel centres map to -0.97..0.97, so the glow is symmetric. Alpha is the
                    // square of 1 - r * r: 254 at the four middle texels and 0 in the corners.
                    const float xs = (static_cast<float>(x) + 0.5f) / 16.0f - 1.0f;
                    const float ys = (static_cast<float>(y) + 0.5f) / 16.0f - 1.0f;
                    const float d = std::max(1.0f - xs * xs - ys * ys, 0.0f);
                    put(atlas, ox + x, oy + y, 255, static_cast<std::uint8_t>(d * d * 255.0f));
                    continue;
                }
                const float g = sprite_grey(c, x, y);
                put(atlas, ox + x, oy + y, g < 0.08f ? std::uint8_t{20} : unit_byte(g), 255);
            }
    }
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / 32.0f, v = (static_cast<float>(y) + 0.5f) / 32.0f;
            const float du = 2 * u - 1, dv = 2 * v - 1;
            const float r = std::sqrt(du * du + dv * dv);
            {
                const float na = value_noise(3 * u, 3 * v);
                const float nb = value_noise(4 * (0.7f * u + 0.2f), 4 * (0.7f * v + 0.3f));
                // Alpha is full strength up to radius 0.3 and gone from 0.9; the noise scales it
                // by 0.55 to 1, making the blob patchy.
                const float e = std::clamp((r - 0.3f) / 0.6f, 0.0f, 1.0f);
                const float alpha = (0.45f * na + 0.55f) * (1 - smooth(e));
                put(atlas, 64 + x, 64 + y, unit_byte(0.16f * nb + 0.84f), unit_byte(alpha));
            }
            {
                const float na = value_noise(4 * (0.9f * u + 0.1f), 4 * (0.9f * v + 0.2f));
                const float nb = value_noise(4 * (1.8f * u + 0.4f), 4 * (1.8f * v + 0.7f));
                // Here the noise moves the edge instead: the solid part ends between radius 0.67
                // and 0.85, then fades over the next 0.2, which gives an uneven outline.
                const float rho = 0.76f + 0.18f * (na - 0.5f);
                const float e = std::clamp((r - rho) / 0.2f, 0.0f, 1.0f);
                const float alpha = 1 - smooth(e);
                const float grey = 0.76f + 0.16f * nb + 0.08f * (1 - std::min(r, 1.0f));
                put(atlas, 96 + x, 64 + y, unit_byte(grey), unit_byte(alpha));
            }
        }
    return atlas;
}

}  // namespace

std::span<const std::uint8_t, kGoreAtlasBytes> gore_texture_atlas() {
    // The span points into this static array, so callers may keep it without copying, and
    // concurrent first calls build the sheet once.
    static const Atlas atlas = generate();
    return std::span<const std::uint8_t, kGoreAtlasBytes>(atlas);
}

}  // namespace qel::effects
