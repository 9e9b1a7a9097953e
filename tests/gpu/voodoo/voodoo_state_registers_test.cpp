// Register decoding of the replayed Voodoo state: fixed-point conversion of
// the float registers, palette and NCC writes, gated init registers, the
// layout record and the draw state handed to the back end.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "runtime/graphics/glide/register_map.h"
#include "runtime/gpu/voodoo/voodoo_regs.h"
#include "runtime/gpu/voodoo/voodoo_state.h"
#include "tests/gpu/voodoo/fake_backend.h"

namespace qel::gpu {
namespace {

// Looks numbers up in the shared register table, which keeps the tests independent of the vreg
// constants.
uint32_t reg(const char* name) { return uint32_t(glide::register_index(name)); }
uint32_t fbits(float f) { return std::bit_cast<uint32_t>(f); }

TEST(VoodooStateRegisters, NamedRegisterNumbersMatchTheRegisterTable) {
    // The tests below mix vreg constants with looked-up numbers, which is sound only while both
    // agree.
    const std::pair<const char*, uint32_t> names[] = {
        {"vertexAx", vreg::vertexAx}, {"startR", vreg::startR},   {"dZdY", vreg::dZdY},
        {"fbzColorPath", vreg::fbzColorPath}, {"lfbMode", vreg::lfbMode}, {"clipLowYHighY", vreg::clipLowYHighY},
        {"zaColor", vreg::zaColor}, {"color1", vreg::color1},     {"fbiInit3", vreg::fbiInit3},
        {"sSetupMode", vreg::sSetupMode}, {"sARGB", vreg::sARGB}, {"sT_W1", vreg::sT_W1},
        {"tLOD", vreg::tLOD},       {"texBaseAddr_3_8", vreg::texBaseAddr_3_8}, {"trexInit1", vreg::trexInit1},
        {"nccTable0[0]", vreg::nccTable0}, {"nccTable1[0]", vreg::nccTable1}};
    for (const auto& [name, number] : names) EXPECT_EQ(reg(name), number) << name;
}

TEST(VoodooStateRegisters, FloatRegistersBecomeFixedPoint) {
    VoodooState s;
    // Vertex coordinates keep 4 fraction bits, so 100.5 * 16 = 1608. Colour starts keep 12, so 1.5
    // becomes 6144.
    s.write_register(1, reg("fvertexAx"), fbits(100.5f));
    EXPECT_EQ(s.fbi_regs()[vreg::vertexAx], 1608u);
    s.write_register(1, reg("fstartR"), fbits(1.5f));
    EXPECT_EQ(s.fbi_regs()[vreg::startR], 1.5 * 4096);

    struct Case {
        float value;
        uint32_t fixed4;
    };
    // Large values behave in two ways. Far out of range they saturate, symmetrically, so the
    // negative limit is -0x7FFFFFFF; nearer the limit they wrap to the low 32 bits. Clamping
    // everything would break the two middle cases. Small fractions drop to zero: 0.01 * 16 = 0.16
    // gives 0.
    const Case cases[] = {
        {std::ldexp(1.0f, 51), 0x7FFFFFFFu},
        {-std::ldexp(1.0f, 51), uint32_t(-0x7FFFFFFF)},
        {std::ldexp(1.0f, 27), 0x80000000u},         // only the low 32 bits of the shifted mantissa
        {std::ldexp(1.0f, 28) * 1.5f, 0x80000000u},  // 1.5 * 2^32: the top bit is shifted out
        {-2.0f, uint32_t(-32)},
        {0.01f, 0u},
    };
    for (const Case& c : cases) EXPECT_EQ(uint32_t(vreg::float_to_fixed32(fbits(c.value), 4)), c.fixed4) << c.value;
    // The 64-bit form has 32 fraction bits: 0.5 becomes 2^31, and 2^40 becomes 2^72, whose low 64
    // bits are zero.
    EXPECT_EQ(vreg::float_to_fixed64(fbits(0.5f)), int64_t(1) << 31);
    EXPECT_EQ(vreg::float_to_fixed64(fbits(std::ldexp(1.0f, 55))), INT64_C(0x7FFFFFFFFFFFFFFF));
    EXPECT_EQ(vreg::float_to_fixed64(fbits(std::ldexp(1.0f, 40))), 0);  // low 64 bits of the shifted mantissa

    s.write_register(2, reg("fstartS"), fbits(2.0f));
    EXPECT_EQ(s.tmu(0).starts, int64_t(2) << 32);
    EXPECT_EQ(s.tmu(1).starts, 0);
    // Mask 7 addresses the frame-buffer chip and both TMUs at once. The integer W start is stored
    // with two more fraction bits, hence -3 * 4 = -12.
    s.write_register(7, reg("startW"), uint32_t(-3));
    EXPECT_EQ(s.fbi_startw(), -12);
    EXPECT_EQ(s.tmu(1).startw, -12);
}

TEST(VoodooStateRegisters, PaletteWritesAndNccWrites) {
    VoodooState s;
    const uint32_t ncc04 = reg("nccTable0[4]");
    const uint64_t generation = s.tmu(0).table_generation;
    // With bit 31 set this is a palette write. The index is twice the 7-bit field plus the
    // register's low bit: 5 gives entry 10 here and entry 11 through the next register. Alpha is
    // forced to 0xFF, which hides the index bits in the top byte.
    s.write_register(2, ncc04, 0x80000000u | (5u << 24) | 0x123456);
    EXPECT_EQ(s.tmu(0).palette[10], 0xFF000000u | 0x85123456u);
    s.write_register(2, ncc04 + 1, 0x80000000u | (5u << 24) | 0x00FC0);
    EXPECT_EQ(s.tmu(0).palette[11] & 0xFFFFFF, 0x000FC0u);
    EXPECT_EQ(s.tmu(0).palette_argb[11], 0x0000FF00u);  // green field 63 widened to 255
    EXPECT_EQ(s.tmu(0).table_generation, generation + 2);
    EXPECT_EQ(s.tmu(1).palette[10], 0u);
    // Palette writes bypass the register array, so the NCC entry keeps its old value.
    EXPECT_EQ(s.tmu(0).regs[ncc04], 0u);

    s.write_register(2, ncc04, (5u << 24) | 0x123456);  // bit 31 clear: an NCC table write
    EXPECT_EQ(s.tmu(0).regs[ncc04], (5u << 24) | 0x123456u);
    // Only table 0 doubles as the palette port. In table 1 bit 31 is plain data and is stored with
    // the rest.
    s.write_register(4, reg("nccTable1[4]"), 0x80000000u | 7);
    EXPECT_EQ(s.tmu(1).regs[reg("nccTable1[4]")], 0x80000007u);
    EXPECT_EQ(s.tmu(1).palette[0], 0u);
}

TEST(VoodooStateRegisters, InitRegistersNeedInitEnable) {
    VoodooState s;
    s.write_register(1, reg("fbiInit0"), 0x55);
    EXPECT_EQ(s.fbi_regs()[reg("fbiInit0")], 0u);
    s.set_init_enable(1);
    s.write_register(1, reg("fbiInit0"), 0x55);
    EXPECT_EQ(s.fbi_regs()[reg("fbiInit0")], 0x55u);
    // Init enable is still on, so it is the register's category that blocks this write.
    s.write_register(1, reg("status"), 9);  // ignored category
    EXPECT_EQ(s.fbi_regs()[reg("status")], 0u);
}

TEST(VoodooStateRegisters, UnchangedValuesKeepTexturesAndFogCurrent) {
    VoodooState s;
    // Preparing the texture clears the dirty flag; without it the next checks would have no known
    // starting point.
    s.prepare_texture(0);
    ASSERT_EQ(s.tmu(0).regs_dirty, 0);
    s.write_register(2, reg("textureMode"), 0);
    EXPECT_EQ(s.tmu(0).regs_dirty, 0);
    s.write_register(2, reg("textureMode"), 1);
    EXPECT_EQ(s.tmu(0).regs_dirty, 1);

    const uint64_t fog = s.fog_generation();
    // The generation counts changes, not writes: three writes with one new value raise it by one.
    s.write_register(1, reg("fogTable[3]"), 0);
    EXPECT_EQ(s.fog_generation(), fog);
    s.write_register(1, reg("fogTable[3]"), 0x01020304);
    EXPECT_EQ(s.fog_generation(), fog + 1);
    s.write_register(1, reg("fogTable[3]"), 0x01020304);
    EXPECT_EQ(s.fog_generation(), fog + 1);
}

TEST(VoodooStateRegisters, SargbFillsTheSetupColours) {
    VoodooState s;
    // The bytes are alpha 128, red 64, green 32 and blue 16, each stored as the bit pattern of a
    // float. The write arrives with chip mask 0 and still reaches these registers.
    s.write_register(0, vreg::sARGB, 0x80402010u);
    EXPECT_EQ(std::bit_cast<float>(s.fbi_regs()[vreg::sRed]), 64.0f);
    EXPECT_EQ(std::bit_cast<float>(s.fbi_regs()[vreg::sGreen]), 32.0f);
    EXPECT_EQ(std::bit_cast<float>(s.fbi_regs()[vreg::sBlue]), 16.0f);
    EXPECT_EQ(std::bit_cast<float>(s.fbi_regs()[vreg::sAlpha]), 128.0f);
}

TEST(VoodooStateRegisters, DrawStateFollowsBuffersClipAndActiveTmus) {
    VoodooState s;
    DrawState ds;
    // No layout record has arrived yet, so the fill reports false and the caller has no draw state
    // to use.
    s.write_register(1, vreg::fbzMode, 2u << 14);
    EXPECT_FALSE(s.fill_draw_state(ds));

    // Three valid offsets make three buffers, with 2 as the front and 0 as the back.
    const uint32_t layout[13] = {64, 0, 0x2000, 0x4000, 0x6000, 2, 0, 6, 47, 64, 48, 0, 0};
    s.set_layout(layout, 13);
    EXPECT_EQ(s.buffer_count(), 3u);
    EXPECT_EQ(s.front_buffer(), 2u);
    EXPECT_EQ(s.y_origin(), 47u);
    EXPECT_EQ(s.lfb_stride(), 6u);
    // Field value 1 means the back buffer, not buffer 1, which is why draw_buffer is expected to
    // be 0.
    s.write_register(1, vreg::fbzMode, 1u << 14);
    s.write_register(1, vreg::clipLeftRight, (3u << 16) | 60);
    s.write_register(1, vreg::clipLowYHighY, (4u << 16) | 40);
    s.write_register(6, vreg::tLOD, 1u << 5);  // both TMUs at minimum LOD 8: inactive
    s.write_register(1, vreg::fbzColorPath, 1u << 27);
    ASSERT_TRUE(s.fill_draw_state(ds));
    EXPECT_EQ(ds.draw_buffer, 0u);
    EXPECT_EQ(ds.clip_left, 3u);
    EXPECT_EQ(ds.clip_right, 60u);
    EXPECT_EQ(ds.clip_top, 4u);
    EXPECT_EQ(ds.clip_bottom, 40u);
    EXPECT_EQ(ds.tmu_mask, 0u);

    // Only TMU0 gets a usable LOD range again; TMU1 stays at 8, so the mask is 1 and not 3.
    s.write_register(2, vreg::tLOD, 0);
    s.write_register(2, vreg::trexInit1, 1u << 18);
    ASSERT_TRUE(s.fill_draw_state(ds));
    EXPECT_EQ(ds.tmu_mask, 1u);
    EXPECT_EQ(ds.tmu_config, 1u);
    // fbiInit3 is one of the gated registers, so without this the next write would be ignored.
    s.set_init_enable(1);
    s.write_register(1, vreg::fbiInit3, 1u << 6);  // TMUs disabled
    ASSERT_TRUE(s.fill_draw_state(ds));
    EXPECT_EQ(ds.tmu_mask, 0u);

    // The inner catch checks the message and rethrows, so that EXPECT_THROW can check the type and
    // also fail if nothing is thrown.
    EXPECT_THROW(
        {
            try {
                s.set_layout(layout, 12);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "short layout record");
                throw;
            }
        },
        std::runtime_error);
}

TEST(VoodooStateRegisters, ResetKeepsLayoutAndInitEnable) {
    VoodooState s;
    // The front buffer starts as 1 so that its return to 0 on reset can be seen, while row width
    // and Y origin must survive.
    const uint32_t layout[13] = {64, 0, 0x2000, 0xFFFFFFFFu, 0x4000, 1, 0, 6, 47, 64, 48, 0, 0};
    s.set_layout(layout, 13);
    s.set_init_enable(1);
    s.write_register(1, vreg::color1, 5);
    s.reset();
    EXPECT_EQ(s.fbi_regs()[vreg::color1], 0u);
    EXPECT_EQ(s.front_buffer(), 0u);
    EXPECT_EQ(s.y_origin(), 47u);
    EXPECT_EQ(s.row_pixels(), 64u);
    // Takes effect without a second set_init_enable, which shows that the enable outlived the
    // reset.
    s.write_register(1, reg("fbiInit0"), 3);
    EXPECT_EQ(s.fbi_regs()[reg("fbiInit0")], 3u);
}

}  // namespace
}  // namespace qel::gpu
