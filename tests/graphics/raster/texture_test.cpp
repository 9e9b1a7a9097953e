// Tests of Voodoo texture sampling: texture state from the registers, NCC
// tables, level of detail, point, bilinear and anisotropic fetches.
#include <gtest/gtest.h>

#include <random>

#include "runtime/graphics/raster/texture.h"
#include "tests/graphics/raster/raster_fixture.h"

namespace {

using namespace raster_test;
using voodoo::rasterizer_texture;
using voodoo::voodoo_regs;

const uint8_t k_no_dither[4] = {0, 0, 0, 0};

rasterizer_texture make_texture(voodoo_regs& regs, const std::vector<uint8_t>& ram, const voodoo::rgb_t* lookup) {
    rasterizer_texture t;
    t.recompute(regs, ram.data(), 0x3FFFFF, lookup, 0x7FFFF, 3);
    return t;
}

TEST(TextureState, LevelLayoutFollowsAspectAndSplit) {
    std::vector<uint8_t> ram(0x400000);
    voodoo_regs regs;
    // 256x32, S wider (aspect 3): level j holds max(4, (256 >> j) * (32 >> j)) texels.
    regs[voodoo_regs::tLOD] = (1u << 20) | (3u << 21) | 0x800;
    rasterizer_texture t = make_texture(regs, ram, tables().int8);
    EXPECT_EQ(t.wmask, 255);
    EXPECT_EQ(t.hmask, 31);
    EXPECT_EQ(t.lodmax, 0x800);
    EXPECT_EQ(t.lodoffset[1], 8192u);
    EXPECT_EQ(t.lodoffset[7] - t.lodoffset[6], 4u);  // level 6: 4x1
    EXPECT_EQ(t.lodoffset[8] - t.lodoffset[7], 4u);  // level 7: 2x1, but at least 4

    // Split texture holding the odd levels: level 1 at the base, level 3 after it.
    regs[voodoo_regs::tLOD] = (1u << 19) | (1u << 18) | 0x800;
    regs[voodoo_regs::texBaseAddr] = 0x100;  // << 3
    t = make_texture(regs, ram, tables().int8);
    EXPECT_EQ(t.lodmask, 0x0AA);
    EXPECT_EQ(t.lodoffset[0], 0x800u);
    EXPECT_EQ(t.lodoffset[1], 0x800u);
    EXPECT_EQ(t.lodoffset[3], 0x800u + 128 * 128);

    // 16-bit texels double every level's size; multi-base takes levels 1-3 from their registers.
    regs[voodoo_regs::textureMode] = 0xA00;
    regs[voodoo_regs::tLOD] = (1u << 24) | 0x800;
    regs[voodoo_regs::texBaseAddr_1] = 0x1000;
    regs[voodoo_regs::texBaseAddr_2] = 0x2000;
    regs[voodoo_regs::texBaseAddr_3_8] = 0x3000;
    t = make_texture(regs, ram, tables().rgb565);
    EXPECT_EQ(t.lodoffset[1], 0x8000u);
    EXPECT_EQ(t.lodoffset[2], 0x10000u);
    EXPECT_EQ(t.lodoffset[3], 0x18000u);
    EXPECT_EQ(t.lodoffset[4], 0x18000u + 2 * 32 * 32);

    // lodbias and detail fields are signed.
    regs[voodoo_regs::tLOD] = (0x3Fu << 12) | (2u << 0);
    regs[voodoo_regs::tDetail] = 0x7F | (0x3Eu << 8) | (5u << 14);
    t = make_texture(regs, ram, tables().rgb565);
    EXPECT_EQ(t.lodmin, 2 << 6);
    EXPECT_EQ(t.lodbias, -64);
    EXPECT_EQ(t.detailmax, 0x7F);
    EXPECT_EQ(t.detailbias, -2 * 256);
    EXPECT_EQ(t.detailscale, 5);
}

TEST(TextureState, TiledTextureIsRefused) {
    std::vector<uint8_t> ram(16);
    voodoo_regs regs;
    regs[voodoo_regs::texBaseAddr] = 1;
    rasterizer_texture t;
    try {
        t.recompute(regs, ram.data(), 15, tables().int8, 0x7FFFF, 0);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported tiled texture in Voodoo device");
    }
}

TEST(TextureState, NccTableClampsChannels) {
    uint32_t table[12] = {};
    table[0] = 0x0000C80A;            // Y[0] = 10, Y[1] = 200
    table[4] = (0x100u << 18) | 100;  // I[0]: red -256, blue +100
    table[8] = (50u << 9);            // Q[0]: green +50
    voodoo::rasterizer_palette pal;
    pal.compute_ncc(table);
    EXPECT_EQ(pal.texel[0x00], voodoo::rgb_t(255, 0, 60, 110));   // Y 10
    EXPECT_EQ(pal.texel[0x10], voodoo::rgb_t(255, 0, 250, 255));  // Y 200: blue 300 clamps
}

TEST(TextureSampling, FastLog2) {
    EXPECT_EQ(voodoo::s_log2_table[0], 0);
    EXPECT_EQ(voodoo::s_log2_table[1], 2);
    EXPECT_EQ(voodoo::s_log2_table[2], 5);
    EXPECT_EQ(voodoo::s_log2_table[126], 253);
    EXPECT_EQ(voodoo::s_log2_table[127], 254);
    EXPECT_EQ(voodoo::fast_log2(1.0), 0);
    EXPECT_EQ(voodoo::fast_log2(2.0), 256);
    EXPECT_EQ(voodoo::fast_log2(3.0), 256 + 149);
    EXPECT_EQ(voodoo::fast_log2(0.5), -256);
}

TEST(TextureSampling, BilinearBlendMatchesPerChannelFormula) {
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        const uint32_t c[4] = {uint32_t(rng()), uint32_t(rng()), uint32_t(rng()), uint32_t(rng())};
        const uint8_t u = uint8_t(rng()), v = uint8_t(rng());
        rgbaint_t out;
        out.bilinear_filter_rgbaint(c[0], c[1], c[2], c[3], u, v);
        int32_t expect[4];
        for (int ch = 0; ch < 4; ++ch) {
            auto at = [&](int k) { return int32_t((c[k] >> (8 * ch)) & 0xFF); };
            const int32_t top = at(0) * (256 - u) + at(1) * u;
            const int32_t bottom = at(2) * (256 - u) + at(3) * u;
            expect[ch] = ((top >> 1) * (256 - v) + (bottom >> 1) * v) >> 15;
        }
        ASSERT_EQ(out, rgbaint_t(expect[3], expect[2], expect[1], expect[0])) << i;
    }
}

// An I8 texture 256x256 with level 0 texel (s, t) = s and level 1 texel (s, t) = 8 s.
struct GradientTexture {
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x400000);
    voodoo_regs regs;
    rasterizer_texture tex;
    GradientTexture() {
        regs[voodoo_regs::tLOD] = 0x800;  // levels 0..8
        for (int t = 0; t < 256; ++t)
            for (int s = 0; s < 256; ++s) ram[size_t(t * 256 + s)] = uint8_t(s);
        for (int t = 0; t < 128; ++t)
            for (int s = 0; s < 128; ++s) ram[size_t(65536 + t * 128 + s)] = uint8_t(8 * s);
        tex = make_texture(regs, ram, tables().int8);
    }
    uint32_t fetch(uint32_t texmode, double s_texels, double t_texels, int32_t& level) {
        return voodoo::fetch_texel(tex, texmode | 0x300, k_no_dither, 0, s_texels * 4294967296.0,
                                   t_texels * 4294967296.0, 0, level, 0xF0);
    }
};

TEST(TextureSampling, FilterChoiceAndPointSampling) {
    GradientTexture g;
    struct Case { uint32_t texmode; double s; int32_t level_in; uint8_t expected; int32_t level_out; };
    const Case cases[] = {
        // Magnified (level clamps to lodmin 0): bit 1 alone keeps point sampling.
        {0x2, 10.75, -300, 10, 0},
        // Bit 2 filters magnification: s' = 10.75*256 - 128 -> texel 10 + fraction 0x40.
        {0x4, 10.75, -300, 10, 0},
        {0x4, 11.0, -300, 10, 0},  // fraction 0x80 between 10 and 11: (10*128 + 11*128) / 256
        // Minified to level 1 with bit 1: s' = 1376 - 128 -> texels 4 and 5 (32, 40)
        // at fraction 0xE0: (32 * 32 + 40 * 224) / 256 = 39.
        {0x2, 10.75, 0x100, 39, 0x100},
        // Without bit 1: point sample of texel 5 there.
        {0x0, 10.75, 0x100, 8 * 5, 0x100},
    };
    for (const Case& c : cases) {
        int32_t level = c.level_in;
        const voodoo::rgb_t texel = g.fetch(c.texmode, c.s, 0.5, level);
        EXPECT_EQ(texel.r(), c.expected) << c.texmode << " " << c.s;
        EXPECT_EQ(level, c.level_out);
    }
}

TEST(TextureSampling, SplitTextureSamplesTheNextHeldLevel) {
    // Odd levels only: a level of 2.5 samples level 3 (32x32 at 128 * 128).
    std::vector<uint8_t> ram(0x400000);
    voodoo_regs regs;
    regs[voodoo_regs::tLOD] = (1u << 19) | (1u << 18) | 0x800;
    const rasterizer_texture tex = make_texture(regs, ram, tables().int8);
    ram[128 * 128 + 1 * 32 + 1] = 0x33;  // level 3 texel (1, 1)
    int32_t level = 0x280;
    const double k = 4294967296.0;
    const voodoo::rgb_t texel = voodoo::fetch_texel(tex, 0x300, k_no_dither, 0, 12 * k, 12 * k, 0, level, 0xF0);
    EXPECT_EQ(texel.r(), 0x33);
    EXPECT_EQ(level, 0x280);
}

TEST(TextureSampling, ClampAndWrap) {
    GradientTexture g;
    int32_t level = 0;
    EXPECT_EQ(voodoo::rgb_t(g.fetch(0x0, -1.5, 0.5, level)).r(), 254);  // wraps
    level = 0;
    EXPECT_EQ(voodoo::rgb_t(g.fetch(0x40, -1.5, 0.5, level)).r(), 0);  // clamps low
    level = 0;
    EXPECT_EQ(voodoo::rgb_t(g.fetch(0x40, 300.5, 0.5, level)).r(), 255);  // clamps high
}

TEST(TextureSampling, AnisotropicTapsAlongMajorAxis) {
    GradientTexture g;
    const double k = 4294967296.0;
    // Footprint 8 texels along s, 1 along t; four taps 2 texels apart around
    // s = 20 land on level-1 texel centres 8..11 (values 64..88).
    int32_t level = voodoo::lod_base(8 * k, 0, 0, 1 * k);
    EXPECT_EQ(level, 3 * 256);
    const rgbaint_t a = voodoo::qel_fetch_anisotropic(g.tex, 0x300, k_no_dither, 0, 20 * k, 1 * k, 0, level, 0xF0,
                                                      8 * k, 0, 0, 1 * k, 0, 0, 4);
    EXPECT_EQ(a, rgbaint_t(255, 76, 76, 76));
    EXPECT_EQ(level, 256);

    // Two taps with filter level 2: minor axis 4 texels, level 2.
    level = 3 * 256;
    const rgbaint_t b = voodoo::qel_fetch_anisotropic(g.tex, 0x300, k_no_dither, 0, 20 * k, 1 * k, 0, level, 0xF0,
                                                      8 * k, 0, 0, 1 * k, 0, 0, 2);
    EXPECT_EQ(level, 512);
    EXPECT_EQ(b.a, 255);

    // A footprint below one texel falls back to the device's own fetch.
    for (uint32_t taps : {2u, 4u, 16u}) {
        int32_t l1 = -200, l2 = -200;
        const rgbaint_t c = voodoo::qel_fetch_anisotropic(g.tex, 0x304, k_no_dither, 0, 20.3 * k, 1 * k, 0, l1, 0xF0,
                                                          0.5 * k, 0, 0, 0.5 * k, 0, 0, taps);
        EXPECT_EQ(c, rgbaint_t(voodoo::rgb_t(g.fetch(0x4, 20.3, 1, l2))));
        EXPECT_EQ(l1, l2);
    }
}

TEST(TextureSampling, PerspectiveDividesByW) {
    GradientTexture g;
    // s/w = 12.5 texels with w = 2.0: point sample texel 12.
    int32_t level = -1000;
    const uint32_t texel = voodoo::fetch_texel(g.tex, 0x301, k_no_dither, 0, 25.0 * 4294967296.0, 1.0 * 4294967296.0,
                                               2.0 * 4294967296.0, level, 0xF0);
    EXPECT_EQ(voodoo::rgb_t(texel).r(), 12);
    // Negative w with bit 3: S = T = 0.
    level = -1000;
    const uint32_t zero = voodoo::fetch_texel(g.tex, 0x309, k_no_dither, 0, 25.0 * 4294967296.0, 0, -4294967296.0,
                                              level, 0xF0);
    EXPECT_EQ(voodoo::rgb_t(zero).r(), 0);
}

}  // namespace
