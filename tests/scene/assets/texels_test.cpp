// Texel decoding of the game's texture formats: one table of stored texels
// and their RGBA per format, the NCC palette with its clamping, the formats
// refused, and the scene decoder against the rasterizer's own texel fetch
// over every texel value of every format.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "runtime/graphics/raster/shared_tables.h"
#include "runtime/graphics/raster/texture.h"
#include "runtime/scene/assets/texels.h"

namespace qel::scene {
namespace {

using Rgba = std::array<uint8_t, 4>;

uint32_t ncc_word(int r, int g, int b) {
    return (uint32_t(r) & 0x1FF) << 18 | (uint32_t(g) & 0x1FF) << 9 | (uint32_t(b) & 0x1FF);
}

// Y[k] = 16 k; I[0] = (10, -20, 0), I[1..3] = 0; Q[0] = 0, Q[1] = (255, 5, -256), Q[2..3] = 0.
std::array<uint32_t, 12> test_ncc() {
    // Must start at zero, because the luma bytes are ORed in.
    std::array<uint32_t, 12> t{};
    // Four luma bytes share a word, lowest byte first: k = 5 puts 80 into bits 8 to 15 of t[1].
    for (uint32_t k = 0; k < 16; ++k) t[k / 4] |= (16 * k) << (8 * (k % 4));
    t[4] = ncc_word(10, -20, 0);
    t[9] = ncc_word(255, 5, -256);
    return t;
}

// Stores the texel low byte first; an 8-bit format reads just the first byte.
Rgba decode_one(uint32_t format, uint32_t texel, const uint32_t* ncc = nullptr) {
    const uint8_t raw[2] = {uint8_t(texel), uint8_t(texel >> 8)};
    std::vector<uint8_t> out;
    EXPECT_TRUE(decode_texels(raw, 1, format, ncc, out)) << format;
    // A failed decode has already been recorded, so this guard only keeps the indexing below in
    // bounds. The all-zero result matches no row of the table.
    if (out.size() != 4) return {};
    return {out[0], out[1], out[2], out[3]};
}

TEST(TexelsTest, EachFormatDecodesItsFields) {
    const auto ncc = test_ncc();
    struct Case {
        uint32_t format;
        uint32_t texel;
        Rgba rgba;
    };
    // Fields widen as v * 255 / max, rounded down. Format 0 texel 0x92 splits into 4, 4 and 2,
    // giving 4 * 255 / 7 = 145 twice and 2 * 255 / 3 = 170.
    const Case cases[] = {
        {0, 0x92, {145, 145, 170, 255}},
        {0, 0xFF, {255, 255, 255, 255}},
        {0, 0x25, {36, 36, 85, 255}},
        {1, 0x00, {10, 0, 0, 255}},
        {1, 0xF1, {255, 225, 0, 255}},
        {1, 0x52, {90, 60, 80, 255}},
        {2, 0x80, {128, 128, 128, 128}},
        {3, 0x7F, {127, 127, 127, 255}},
        {4, 0x3C, {204, 204, 204, 51}},
        {8, 0x4092, {145, 145, 170, 0x40}},
        {9, 0x80F1, {255, 225, 0, 0x80}},
        {10, 0xFFFF, {255, 255, 255, 255}},
        {10, 0x0000, {0, 0, 0, 255}},
        {10, 0xF800, {255, 0, 0, 255}},
        {10, 0x07E0, {0, 255, 0, 255}},
        {10, 0x0821, {8, 4, 8, 255}},
        {11, 0x8000, {0, 0, 0, 255}},
        {11, 0x7FFF, {255, 255, 255, 0}},
        {11, 0x4210, {131, 131, 131, 0}},
        {12, 0x1234, {34, 51, 68, 17}},
        {12, 0xF00F, {0, 0, 255, 255}},
        {13, 0x40C0, {192, 192, 192, 64}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode_one(c.format, c.texel, ncc.data()), c.rgba) << "format " << c.format << " texel 0x" << std::hex
                                                                      << c.texel;
}

TEST(TexelsTest, RowsDecodeInOrderAndRefusedFormatsLeaveNothing) {
    const uint8_t row[] = {0x00, 0x80, 0xFF, 0x7F};  // two ARGB1555 texels: 0x8000, 0x7FFF
    // Old contents must be replaced, not appended to: two texels leave exactly eight bytes.
    std::vector<uint8_t> out = {1, 2, 3};
    ASSERT_TRUE(decode_texels(row, 2, 11, nullptr, out));
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 0}));
    ASSERT_TRUE(decode_texels(row, 4, 3, nullptr, out));
    EXPECT_EQ(out.size(), 16u);
    EXPECT_EQ(out[4], 0x80);
    const auto ncc = test_ncc();
    for (const uint32_t format : {5u, 6u, 7u, 14u, 15u, 16u, 0xFFFFFFFFu}) {
        // Refilled on each pass, so the empty check proves that the refusal itself cleared the
        // output.
        out = {1};
        EXPECT_FALSE(decode_texels(row, 2, format, ncc.data(), out)) << format;
        EXPECT_TRUE(out.empty()) << format;
    }
    // Both palette formats are refused when no NCC table is given, although they decode with one.
    for (const uint32_t format : {1u, 9u}) {
        out = {1};
        EXPECT_FALSE(decode_texels(row, 2, format, nullptr, out)) << format;
        EXPECT_TRUE(out.empty()) << format;
    }
    // Zero texels is a success with empty output, unlike a refused format.
    ASSERT_TRUE(decode_texels(row, 0, 10, nullptr, out));
    EXPECT_TRUE(out.empty());
}

// The device widens a field by repeating its high bits; the scene decoder
// rounds v * 255 / (2^n - 1) down. The two agree for 2-, 4- and 8-bit fields
// and for the NCC palette, which both build with one routine, and differ by
// at most one step on 3-, 5- and 6-bit fields.
TEST(TexelsTest, SceneDecoderAgainstTheRasterizerOnEveryTexel) {
    auto tables = std::make_unique<voodoo::shared_tables>();
    auto palette = std::make_unique<voodoo::rasterizer_palette>();
    const auto ncc = test_ncc();
    // Has to run before palette->texel is used as a lookup below.
    palette->compute_ncc(ncc.data());
    struct Case {
        uint32_t format;
        bool exact;      // every texel equal
        uint32_t differ; // texel values with a one-step difference
    };
    const Case cases[] = {
        {0, false, 0}, {1, true, 0},  {2, true, 0},  {3, true, 0},  {4, true, 0},  {8, false, 0},
        {9, true, 0},  {10, false, 0}, {11, false, 0}, {12, true, 0}, {13, true, 0},
    };
    for (const Case& c : cases) {
        const uint32_t values = c.format > 7 ? 65536 : 256;
        std::vector<uint8_t> stored(values * (c.format > 7 ? 2 : 1));
        for (uint32_t v = 0; v < values; ++v) {
            if (c.format > 7) {
                stored[2 * v] = uint8_t(v);
                stored[2 * v + 1] = uint8_t(v >> 8);
            } else {
                stored[v] = uint8_t(v);
            }
        }
        std::vector<uint8_t> scene;
        ASSERT_TRUE(decode_texels(stored.data(), values, c.format, ncc.data(), scene));
        voodoo::rasterizer_texture tex;
        // The low three bits are 1 for formats 1 and 9 alone, so both share the NCC palette; the
        // others use the fixed tables.
        tex.lookup = (c.format & 7) == 1 ? palette->texel : tables->texel[c.format];
        ASSERT_NE(tex.lookup, nullptr) << c.format;
        tex.ram = stored.data();
        // Covers byte offsets up to 131071, the last byte of 65536 two-byte texels, so no address
        // wraps.
        tex.mask = 0x1FFFF;
        const uint32_t texmode = voodoo::normalise_texmode(c.format << 8);
        uint32_t differ = 0;
        int worst = 0;
        for (uint32_t v = 0; v < values; ++v) {
            const uint32_t argb = voodoo::texture_detail::read_texel(tex, texmode, 0, v);
            // Reorders the packed ARGB word into the RGBA byte order of the scene decoder.
            const uint8_t device[4] = {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
            bool same = true;
            for (int k = 0; k < 4; ++k) {
                const int d = std::abs(int(scene[4 * v + k]) - int(device[k]));
                worst = std::max(worst, d);
                same = same && d == 0;
                // Alpha has to match even in the inexact formats, since its stored fields are 1, 4
                // or 8 bits wide.
                if (k == 3) {
                    EXPECT_EQ(d, 0) << "alpha, format " << c.format << " texel " << v;
                }
            }
            // Counts texels rather than channels.
            differ += !same;
        }
        if (c.exact) {
            EXPECT_EQ(differ, 0u) << "format " << c.format;
        } else {
            // A difference is required here, so the test also fails if the two roundings become
            // equal. For example, the 5-bit value 16 gives 131 by division and 132 by bit
            // repetition.
            EXPECT_GT(differ, 0u) << "format " << c.format;
            EXPECT_EQ(worst, 1) << "format " << c.format;
        }
    }
}

}  // namespace
}  // namespace qel::scene
