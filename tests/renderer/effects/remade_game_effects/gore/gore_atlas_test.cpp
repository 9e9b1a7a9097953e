/*
 * Rebuilds the gore atlas from its formulas and compares it with the real one texel by texel, then
 * pins the bytes with a digest and checks the shapes by hand-picked texels. The image is 128 by
 * 96, twelve cells of 32 in four columns: 0 to 8 are opaque grey materials, 9 is a soft disc, 10
 * and 11 are pool masks. Cells without sine or cosine must match to the byte, so even a change in
 * the order of float operations here can break the comparison.
 */
#include "runtime/renderer/effects/remade_game_effects/gore/gore_atlas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qel::effects {
namespace {

// A second implementation of the atlas texel formulas, walking the image
// rather than the cells; returns R (= G = B) and A of texel (X, Y).
struct Texel {
    int grey, alpha;
};

float s(float t) { return t * t * (3 - 2 * t); }
// Hashes a lattice point to one of 256 levels in 0..1. The arithmetic is unsigned so that the
// products wrap around, which the mixing relies on.
float corner(unsigned i, unsigned j) {
    unsigned h = (i * 0x9E3779B1u + 0x17156075u) ^ (j * 0x85EBCA77u + 0xB54A1E2Fu);
    h ^= h >> 13;
    h *= 0xC2B2AE3Du;
    h ^= h >> 16;
    return float(h & 255u) / 255.0f;
}
// Value noise: blends the four corners around (p, q) with smoothed weights, so the result stays in
// 0..1 and is continuous across lattice lines. The coordinates must not be negative, because the
// floor is converted to unsigned; the callers here pass only positive ones.
float noise(float p, float q) {
    const unsigned i = unsigned(std::floor(p)), j = unsigned(std::floor(q));
    const float sx = s(p - std::floor(p)), sy = s(q - std::floor(q));
    const float top = corner(i, j) + (corner(i + 1, j) - corner(i, j)) * sx;
    const float bottom = corner(i, j + 1) + (corner(i + 1, j + 1) - corner(i, j + 1)) * sx;
    return top + (bottom - top) * sy;
}
// Cuts off rather than rounds, so 0.5 gives 127. Only the upper end is capped; the callers keep g
// from going below 0.
int byte_of(float g) { return int(std::min(g, 1.0f) * 255.0f); }

Texel reference(unsigned X, unsigned Y) {
    // Texel (40, 70) is in cell 2 * 4 + 1 = 9, at x = 8, y = 6 inside it.
    const unsigned c = (Y / 32) * 4 + X / 32, x = X % 32, y = Y % 32;
    const float u = (float(x) + 0.5f) / 32.0f, v = (float(y) + 0.5f) / 32.0f;
    const float r = std::sqrt((2 * u - 1) * (2 * u - 1) + (2 * v - 1) * (2 * v - 1));
    if (c == 10) {
        const float nA = noise(3 * u, 3 * v), nB = noise(4 * (0.7f * u + 0.2f), 4 * (0.7f * v + 0.3f));
        // The mask is at its fullest up to r = 0.3 and reaches 0 at r = 0.9. Noise scales the
        // alpha by 0.55..1, so the middle has at least 140.
        const float e = std::clamp((r - 0.3f) / 0.6f, 0.0f, 1.0f);
        return {byte_of(0.16f * nB + 0.84f), byte_of((0.45f * nA + 0.55f) * (1 - s(e)))};
    }
    if (c == 11) {
        const float nA = noise(4 * (0.9f * u + 0.1f), 4 * (0.9f * v + 0.2f));
        const float nB = noise(4 * (1.8f * u + 0.4f), 4 * (1.8f * v + 0.7f));
        // Noise moves the start of the rim between 0.67 and 0.85, and the fade is 0.2 wide. It
        // therefore ends at 1.05 at the latest, the radius the shape test uses.
        const float e = std::clamp((r - (0.76f + 0.18f * (nA - 0.5f))) / 0.2f, 0.0f, 1.0f);
        return {byte_of(0.76f + 0.16f * nB + 0.08f * (1 - std::min(r, 1.0f))), byte_of(1 - s(e))};
    }
    if (c == 9) {
        const float xs = (float(x) + 0.5f) / 16 - 1, ys = (float(y) + 0.5f) / 16 - 1;
        const float d = std::max(1 - xs * xs - ys * ys, 0.0f);
        return {255, int(d * d * 255.0f)};
    }
    const unsigned h = ((y * 0x85EBCA77u + 0xC121B31Du) ^ (c * 0xC2B2AE3Du)) ^ (0xDAA66D13u + x * 0x9E3779B1u);
    // a has 256 levels but b only 16, so a limit on b picks a share of the texels: b > 0.78 takes
    // the steps 12 to 15 of 15, b > 0.72 also takes 11.
    const float a = float(((h >> 15) ^ (h >> 7) ^ h) & 255u) / 255, b = float((h >> 19) & 15u) / 15;
    const float w = std::sin(std::sin(0.29f * float(y)) + 0.33f * float(x)) * std::cos(0.39f * float(y) - 0.13f * float(x));
    const int ix = int(x), iy = int(y);
    float g = 0;
    if (c == 0) g = 0.76f + 0.15f * w + 0.07f * a;
    if (c == 1) g = 0.69f + 0.18f * w + 0.08f * b;
    if (c == 2) g = (0.78f + 0.18f * a) * ((11 * iy + 7 * ix) % 29 < 2 ? 0.34f : 1.0f);
    if (c == 3) g = 0.4f + 0.3f * b - (ix % 7 == 0 ? 0.18f : 0.0f);
    if (c == 4) g = 0.52f + 0.34f * a - (b > 0.78f ? 0.18f : 0.0f);
    if (c == 5) g = 0.62f + 0.28f * a + ((iy + 3 * ix) % 13 < 2 ? 0.2f : 0.0f);
    if (c == 6) g = 0.45f + 0.42f * b + 0.08f * std::sin(0.6f * float(ix + iy));
    if (c == 7) g = 0.38f + 0.3f * a + ((64 - 2 * iy + ix) % 11 == 0 ? 0.28f : 0.0f);
    if (c == 8) g = 0.18f + 0.36f * a + (b > 0.72f ? 0.22f : 0.0f);
    // The floor of 20 meets the normal path without a jump: 0.08 * 255 = 20.4, cut to 20.
    return {g < 0.08f ? 20 : byte_of(g), 255};
}

// Cells whose texels go through sin or cos (compared within one level).
bool uses_trig(unsigned X, unsigned Y) {
    const unsigned c = (Y / 32) * 4 + X / 32;
    // Cells 0 and 1 use w, cell 6 its own sine. Maths libraries may differ in the last bit there,
    // and the cut to a byte can turn that into a whole level.
    return c == 0 || c == 1 || c == 6;
}

TEST(GoreAtlas, TexelsMatchASecondImplementationOfTheFormulas) {
    const auto atlas = gore_texture_atlas();
    int mismatched = 0;
    for (unsigned Y = 0; Y < kGoreAtlasHeight; ++Y)
        for (unsigned X = 0; X < kGoreAtlasWidth; ++X) {
            const std::uint8_t* t = atlas.data() + (Y * kGoreAtlasWidth + X) * 4;
            const Texel want = reference(X, Y);
            const int tolerance = uses_trig(X, Y) ? 1 : 0;
            const bool ok = std::abs(t[0] - want.grey) <= tolerance && t[0] == t[1] && t[1] == t[2] &&
                            t[3] == want.alpha;
            // Counts each mismatch but prints only the first four, so a broken formula doesn't
            // flood the log.
            if (!ok && ++mismatched < 5)
                ADD_FAILURE() << "texel " << X << "," << Y << ": " << int(t[0]) << "/" << int(t[3]) << " want "
                              << want.grey << "/" << want.alpha;
        }
    EXPECT_EQ(mismatched, 0);
}

TEST(GoreAtlas, ItsBytesAreTheSameOnEveryCallAndTheirDigestIsFixed) {
    const auto a = gore_texture_atlas();
    const auto b = gore_texture_atlas();
    // Equal pointers, not just equal bytes: both calls must hand out the same storage.
    EXPECT_EQ(a.data(), b.data());
    // FNV-1a over the texels computed without sine or cosine (the cells that
    // use them are checked above within one level).
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned Y = 0; Y < kGoreAtlasHeight; ++Y)
        for (unsigned X = 0; X < kGoreAtlasWidth; ++X) {
            if (uses_trig(X, Y)) continue;
            // The digest depends on the order: rows from the top, texels from the left, then the
            // four channels.
            for (int k = 0; k < 4; ++k) {
                h ^= a[(Y * kGoreAtlasWidth + X) * 4 + unsigned(k)];
                h *= 0x100000001B3ull;
            }
        }
    EXPECT_EQ(h, 0xF720476F7B925C30ull) << std::hex << h;
}

TEST(GoreAtlas, CellContentsHaveTheirShapes) {
    const auto a = gore_texture_atlas();
    auto at = [&](unsigned X, unsigned Y, int k) { return int(a[(Y * kGoreAtlasWidth + X) * 4 + unsigned(k)]); };
    for (unsigned Y = 0; Y < 96; ++Y)
        for (unsigned X = 0; X < 128; ++X)
            if ((Y / 32) * 4 + X / 32 <= 8) {
                ASSERT_EQ(at(X, Y, 3), 255) << X << "," << Y;
                ASSERT_GE(at(X, Y, 0), 20) << X << "," << Y;
            }
    // The disc (cell 9 at 32..63, 64..95).
    EXPECT_EQ(at(32, 64, 3), 0);
    // The four middle texels lie 1/32 off centre on both axes: d = 1 - 2/1024, and d * d * 255 =
    // 254.005, cut to 254.
    for (unsigned y : {15u, 16u})
        for (unsigned x : {15u, 16u}) EXPECT_EQ(at(32 + x, 64 + y, 3), 254);
    // Pool mask A is clear from r >= 0.9: the corners and the edge midpoints.
    for (auto [x, y] : {std::pair{0u, 0u}, {31u, 0u}, {0u, 31u}, {31u, 31u}, {0u, 16u}, {16u, 0u}, {31u, 16u}, {16u, 31u}})
        EXPECT_EQ(at(64 + x, 64 + y, 3), 0) << x << "," << y;
    EXPECT_GT(at(64 + 16, 64 + 16, 3), 128);
    // Pool mask B is clear from r >= 1.05.
    for (unsigned y = 0; y < 32; ++y)
        for (unsigned x = 0; x < 32; ++x) {
            const float du = (x + 0.5f) / 16 - 1, dv = (y + 0.5f) / 16 - 1;
            if (std::sqrt(du * du + dv * dv) >= 1.05f) {
                EXPECT_EQ(at(96 + x, 64 + y, 3), 0) << x << "," << y;
            }
        }
    EXPECT_EQ(at(96 + 16, 64 + 16, 3), 255);
}

}  // namespace
}  // namespace qel::effects
