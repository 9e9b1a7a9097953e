// Textures of the replayed Voodoo state: downloads into texture memory, the
// LOD layout, decoding under content keys, and the decode cache that page
// stamps and table generations keep current.
#include <gtest/gtest.h>

#include "runtime/gpu/voodoo/voodoo_regs.h"
#include "runtime/gpu/voodoo/voodoo_state.h"
#include "tests/gpu/voodoo/fake_backend.h"

namespace qel::gpu {
namespace {

using testing::FakeBackend;

constexpr uint32_t kLevel5 = (5u << 2) | (5u << 8);  // first and last level 5: 8 x 8 texels

struct Fixture {
    FakeBackend backend;
    VoodooState state{&backend};

    void tmu(unsigned unit, uint32_t r, uint32_t v) { state.write_register(2u << unit, r, v); }
    // One word of two 16-bit texels at (2 * word, row) of level `lod`.
    void texels16(unsigned unit, uint32_t lod, uint32_t row, uint32_t word, uint32_t value) {
        state.write_texture((unit << 21) | (lod << 17) | (row << 9) | (word << 2), value);
    }
    size_t defines() const { return backend.count("define_texture"); }
};

TEST(VoodooStateTextures, Rgb565TextureDecodesOnceUnderAContentKey) {
    Fixture f;
    f.tmu(0, vreg::textureMode, 10u << 8);
    f.tmu(0, vreg::tLOD, kLevel5);
    f.texels16(0, 5, 0, 0, 0x07E0F800);  // red, then green
    f.texels16(0, 5, 7, 3, 0x001F0000);  // black, then blue: the last two texels
    const TextureBinding b = f.state.prepare_texture(0);
    ASSERT_EQ(f.defines(), 1u);
    EXPECT_NE(b.key, 0u);
    EXPECT_EQ(b.first_level, 5u);
    EXPECT_EQ(b.last_level, 5u);
    EXPECT_EQ(b.width_mask, 255u);
    const DecodedTexture& t = f.backend.textures.at(b.key);
    EXPECT_EQ(t.width, 256u);
    EXPECT_EQ(t.levels[5].size(), 64u);
    EXPECT_TRUE(t.levels[4].size() == 16u * 16u && t.levels[4][0] == 0u);
    EXPECT_EQ(t.levels[5][0], 0xFF0000FFu);  // bytes R, G, B, A from the low end
    EXPECT_EQ(t.levels[5][1], 0xFF00FF00u);
    EXPECT_EQ(t.levels[5][63], 0xFFFF0000u);

    // Unchanged memory, and a write of the value already there, keep the entry.
    EXPECT_EQ(f.state.prepare_texture(0), b);
    const uint64_t counter = f.state.tmu(0).write_counter;
    f.texels16(0, 5, 0, 0, 0x07E0F800);
    EXPECT_EQ(f.state.tmu(0).write_counter, counter);
    EXPECT_EQ(f.state.prepare_texture(0), b);
    // A write elsewhere in memory confirms the entry by its pages.
    f.texels16(0, 0, 200, 0, 1);
    EXPECT_EQ(f.state.prepare_texture(0), b);
    EXPECT_EQ(f.defines(), 1u);

    f.texels16(0, 5, 1, 0, 0x12345678);
    const TextureBinding changed = f.state.prepare_texture(0);
    EXPECT_NE(changed.key, b.key);
    EXPECT_EQ(f.defines(), 2u);
}

TEST(VoodooStateTextures, ATextureTheBackendGaveUpIsDefinedAgain) {
    Fixture f;
    f.tmu(0, vreg::textureMode, 10u << 8);
    f.tmu(0, vreg::tLOD, kLevel5);
    const TextureBinding b = f.state.prepare_texture(0);
    f.backend.textures.erase(b.key);  // evicted
    EXPECT_EQ(f.state.prepare_texture(0), b);
    EXPECT_EQ(f.defines(), 2u);
    EXPECT_TRUE(f.backend.has_texture(b.key));
}

TEST(VoodooStateTextures, EqualContentsElsewhereShareTheKey) {
    Fixture f;
    f.tmu(0, vreg::textureMode, 10u << 8);
    f.tmu(0, vreg::tLOD, kLevel5);
    f.texels16(0, 5, 2, 1, 0xABCD1234);
    const TextureBinding a = f.state.prepare_texture(0);
    f.tmu(1, vreg::textureMode, 10u << 8);
    f.tmu(1, vreg::tLOD, kLevel5);
    f.tmu(1, vreg::texBaseAddr, 0x1000);
    f.texels16(1, 5, 2, 1, 0xABCD1234);
    const TextureBinding b = f.state.prepare_texture(1);
    EXPECT_EQ(a.key, b.key);
    EXPECT_EQ(f.defines(), 1u);
}

TEST(VoodooStateTextures, PaletteChangesRekeyOnlyPaletteTextures) {
    Fixture f;
    f.tmu(0, vreg::textureMode, 5u << 8);  // 8-bit palette
    f.tmu(0, vreg::tLOD, kLevel5);
    f.state.write_texture((5u << 17), 0x03020100);
    const TextureBinding before = f.state.prepare_texture(0);
    f.state.write_register(2, vreg::nccTable0 + 4, 0x80000000u | 0x00FF00);  // entry 0 green
    const TextureBinding after = f.state.prepare_texture(0);
    EXPECT_NE(before.key, after.key);
    EXPECT_EQ(f.backend.textures.at(after.key).levels[5][0], 0xFF00FF00u);

    // A 16-bit RGB texture in the same memory is not touched by the palette.
    f.tmu(0, vreg::textureMode, 10u << 8);
    const TextureBinding rgb = f.state.prepare_texture(0);
    const size_t defines = f.defines();
    f.state.write_register(2, vreg::nccTable0 + 4, 0x80000000u | 0xFF0000);
    EXPECT_EQ(f.state.prepare_texture(0), rgb);
    EXPECT_EQ(f.defines(), defines);
}

TEST(VoodooStateTextures, NccTablesDecodeYiq) {
    Fixture f;
    f.tmu(0, vreg::textureMode, 1u << 8);  // YIQ 4-2-2, table 0
    f.tmu(0, vreg::tLOD, kLevel5);
    f.tmu(0, vreg::nccTable0 + 0, 0x00000064);                          // Y[0] = 100
    f.tmu(0, vreg::nccTable0 + 4, (10u << 18) | (0x1F6u << 9) | 300u);  // I[0]: +10, -10, +300
    f.state.write_texture(5u << 17, 0);
    const TextureBinding b = f.state.prepare_texture(0);
    // Blue field 300 as a signed 9-bit value is -212: 100 - 212 clamps to 0.
    EXPECT_EQ(f.backend.textures.at(b.key).levels[5][0], 0xFF005A6Eu);
}

TEST(VoodooStateTextures, SplitLevelsMoveTheFirstLevelToTheRightParity) {
    Fixture f;
    f.tmu(0, vreg::textureMode, 10u << 8);
    f.tmu(0, vreg::tLOD, (1u << 19) | (1u << 18) | (2u << 2) | (7u << 8));
    const TextureBinding b = f.state.prepare_texture(0);
    EXPECT_EQ(f.state.tmu(0).lod_mask, 0xAAu);
    EXPECT_EQ(b.first_level, 3u);
    EXPECT_EQ(b.last_level, 7u);
}

TEST(VoodooStateTextures, LevelsPastTheEndOfMemoryWrap) {
    Fixture f;
    f.tmu(0, vreg::textureMode, 10u << 8);
    f.tmu(0, vreg::tLOD, 0);                  // level 0: 256 x 256, 128 KiB
    f.tmu(0, vreg::texBaseAddr, 0x3F0000 >> 3);  // the last 64 KiB of memory
    f.texels16(0, 0, 128, 0, 0x0000001F);     // row 128 lands at byte 0
    EXPECT_EQ(f.state.tmu(0).memory[0], 0x1F);
    const TextureBinding b = f.state.prepare_texture(0);
    EXPECT_EQ(f.backend.textures.at(b.key).levels[0][128 * 256], 0xFFFF0000u);
}

TEST(VoodooStateTextures, WideEightBitDownloadsStepFourTexels) {
    Fixture f;
    f.tmu(0, vreg::textureMode, 0x80000000u);
    f.tmu(1, vreg::textureMode, 3u << 8);  // intensity 8
    f.tmu(1, vreg::tLOD, 0);
    f.state.write_texture((1u << 21) | (1u << 2), 0x44332211);
    EXPECT_EQ(f.state.tmu(1).memory[4], 0x11);
    f.tmu(0, vreg::textureMode, 0);
    // Otherwise a word steps two texels and lands on its word boundary, as
    // the software rasterizer stores it.
    f.state.write_texture((1u << 21) | (1u << 2), 0x88776655);
    EXPECT_EQ(f.state.tmu(1).memory[0], 0x55);
}

TEST(VoodooStateTextures, OutOfRangeDownloadsAreDropped) {
    Fixture f;
    f.state.write_texture((2u << 21), 5);  // no third TMU
    f.state.write_texture((9u << 17), 5);  // no level 9
    EXPECT_EQ(f.state.tmu(0).write_counter, 1u);
    EXPECT_EQ(f.state.tmu(1).write_counter, 1u);
}

}  // namespace
}  // namespace qel::gpu
