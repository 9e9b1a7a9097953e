// Draw states: the combine-word encoders and the rules that derive the
// state of objects, blits, polygons and particles from captured data.
#include "runtime/renderer/states/draw_state.h"

#include <gtest/gtest.h>

namespace qel::scene_render {
namespace {

constexpr std::uint32_t bit(unsigned n) { return 1u << n; }

// The arguments after the old word are function, factor, local, other and invert. The encoder
// replaces its own fields and hands the rest of the old word through, so the colour and alpha
// halves can be set one after the other.
TEST(DrawStateCombine, ColourEncoderSetsTheFunctionBitsAndKeepsTheAlphaPath) {
    // Blend, one minus texture alpha, local colour 0, other texture.
    const std::uint32_t w = gr_color_combine(0, 7, 12, 1, 1, 0);
    // Local 1 sets bit 4, other 1 sets bit 0 and function 7 sets bits 9 and 14. Factor 12 is
    // split: its low three bits, 4, go to bit 10 upwards, and its bit 3 is stored inverted in bit
    // 13, which therefore stays clear.
    EXPECT_EQ(w, bit(0) | bit(4) | bit(9) | bit(14) | bit(26) | 4u << 10);
    EXPECT_EQ(w & bit(13), 0u);
    struct Case {
        std::uint32_t function, bits;
    };
    // The function numbers map to bits 8, 9, 14 and 15, with bit 26 set in each row. Factor 0 adds
    // bit 13 to each result, hence the `| bit(13)` in the check.
    for (const Case& c : {Case{0, bit(8) | bit(26)}, Case{1, bit(8) | bit(14) | bit(26)},
                          Case{2, bit(8) | bit(15) | bit(26)}, Case{3, bit(26)}, Case{4, bit(14) | bit(26)},
                          Case{5, bit(15) | bit(26)}, Case{6, bit(9) | bit(26)}, Case{8, bit(9) | bit(15) | bit(26)},
                          Case{9, bit(8) | bit(9) | bit(14) | bit(26)},
                          Case{16, bit(8) | bit(9) | bit(15) | bit(26)}})
        EXPECT_EQ(gr_color_combine(0, c.function, 0, 0, 0, 0), c.bits | bit(13)) << c.function;
    // Alpha bits, bit 7 and the top nibble survive; colour bits are replaced.
    const std::uint32_t alpha_bits = 0xF0000000u | bit(7) | 3u << 2 | 3u << 5 | 0x1FFu << 17;
    // The low 16 bits go in fully set, and what remains of them is bits 2, 3, 5, 6 and 7, plus the
    // new other value 2. An invert value of 0x100 leaves bit 16 clear, while the value 1 below
    // sets it.
    EXPECT_EQ(gr_color_combine(alpha_bits | 0xFFFFu, 3, 8, 0, 2, 0x100), alpha_bits | 2u | bit(26));
    EXPECT_EQ(gr_color_combine(0, 3, 8, 0, 0, 1) & bit(16), bit(16));
}

// The same layout as the colour encoder at other places: the function in bits 17, 18 and 24, the
// factor from bit 19 with its inverted bit 3 in bit 22, and invert in bit 25. Factor 8 in the loop
// leaves the factor field empty, so the function bits stand alone.
TEST(DrawStateCombine, AlphaEncoderSetsTheFunctionBitsAndKeepsTheColourPath) {
    struct Case {
        std::uint32_t function, bits;
    };
    for (const Case& c : {Case{0, bit(17)}, Case{1, bit(17) | bit(24)}, Case{2, bit(17) | bit(24)}, Case{3, 0},
                          Case{4, bit(24)}, Case{5, bit(24)}, Case{6, bit(18)}, Case{7, bit(18) | bit(24)},
                          Case{8, bit(18) | bit(24)}, Case{9, bit(17) | bit(18) | bit(24)},
                          Case{16, bit(17) | bit(18) | bit(24)}})
        EXPECT_EQ(gr_alpha_combine(0, c.function, 8, 0, 0, 0), c.bits) << c.function;
    // Other 2 goes to bits 2 and 3, local 1 to bit 5, and factor 4 to bit 19 upwards. Bit 22 is
    // set because the factor is below 8.
    EXPECT_EQ(gr_alpha_combine(0, 3, 4, 1, 2, 1), 2u << 2 | 1u << 5 | 4u << 19 | bit(22) | bit(25));
    // With all 32 bits set on entry and a request that sets none, the result is exactly what the
    // alpha encoder keeps. Bit 27 is not among it.
    const std::uint32_t colour_bits = 3u | bit(4) | bit(7) | 0x1FFu << 8 | bit(26) | 0xF0000000u;
    EXPECT_EQ(gr_alpha_combine(0xFFFFFFFFu, 3, 8, 0, 0, 0), colour_bits);
}

TEST(DrawStateColour, ArgbSplitsIntoUnitChannels) {
    float c[4];
    // Alpha comes from the top byte but goes into the last channel: 0x80 becomes c[3] = 128 / 255.
    argb_to_rgba(0x80FF4000u, c);
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    EXPECT_FLOAT_EQ(c[1], 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(c[2], 0.0f);
    EXPECT_FLOAT_EQ(c[3], 128.0f / 255.0f);
}

struct ObjectCase {
    const char* what;
    ObjectStateInput in;
    float depth;
    std::uint32_t combine;
    std::uint32_t c0_argb, c1_argb;
    std::uint8_t src, dst, alpha_ref, fog, depth_test, depth_write;
};

// The reverse of argb_to_rgba, so that expected colours can be written as one hex word. The added
// 0.5 rounds to the nearest byte. Channels must lie in 0..1, since a larger value would spill into
// the neighbouring byte.
std::uint32_t argb_of(const float c[4]) {
    auto byte = [](float v) { return static_cast<std::uint32_t>(v * 255.0f + 0.5f); };
    return byte(c[3]) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}

ObjectStateInput textured(std::int8_t kind, std::uint32_t flags = 0) {
    ObjectStateInput o;
    o.mesh_textured = 1;
    o.mesh_kind = kind;
    o.flags = flags;
    // The alpha is 255 minus this value: 255 - 16 = 239 = 0xEF.
    o.node_02 = 0x0010;  // alpha 0xEF
    // The top byte 0xAA must not show up in a result: the object colour rows expect 0xEF123456,
    // with the alpha taken from node_02.
    o.colour = 0xAA123456u;
    return o;
}

ObjectStateInput untextured(std::uint32_t flags) {
    ObjectStateInput o = textured(0, flags);
    o.mesh_textured = 0;
    return o;
}

TEST(DrawStateObject, RulesByMeshKindFlagsAndDepth) {
    // The values differ where it matters, so a grey shows which entry it came from: kind 9 with
    // brightness 5 gives 40 + 5 = 0x2D, kind 7 uses 20 (0x14) and 70 (0x46), and the environment
    // override uses 90 (0x5A).
    const float tuning[8] = {0, 0, 40, 0, 100, 70, 20, 90};
    ObjectStateInput kind9_dark = textured(9);
    // 40 - 300 is below zero, so the grey has to stop at 0 instead of wrapping round.
    kind9_dark.brightness = -300;
    ObjectStateInput kind9 = textured(9);
    kind9.brightness = 5;
    ObjectStateInput env = textured(2);
    env.override_selector = -3;
    ObjectStateInput lod = textured(1);
    lod.lod_flags = 0x1000;
    ObjectStateInput bright = textured(1, 0x1000);
    // Large enough to take the grey past 255, where it has to stop at 0xFF.
    bright.brightness = 200;
    ObjectStateInput no_write = textured(1, 0x10000);
    no_write.lod_flags = 1;
    // The flags build on the default row. 0x400 swaps the alpha 0xEF for one taken from depth:
    // 0x38 at 3.5, and 0x20 at both 0 and -1. Alpha blending is the pair 1, 5; additive changes it
    // to 1, 4 for textured and 4, 1 for untextured objects. The cut-out flag sets alpha_ref 128 in
    // both, but changes the blend pair of textured ones alone.
    const ObjectCase cases[] = {
        {"textured default", textured(1), 10, 0x4602c19, 0xEF000000, 0xEF000000, 1, 5, 0, 1, 1, 1},
        {"kind 9 clamps to black", kind9_dark, 10, 0x4602439, 0xEF000000, 0xEF000000, 1, 5, 0, 1, 1, 1},
        {"kind 9 grey", kind9, 10, 0x4602439, 0xEF2D2D2D, 0xEF2D2D2D, 1, 5, 0, 1, 1, 1},
        {"kind 7 two colours", textured(7), 10, 0x460743a, 0x00141414, 0xEF464646, 1, 5, 0, 1, 1, 1},
        {"kind 3", textured(3), 10, 0x400a11a, 0xEF000000, 0xEF000000, 1, 5, 0, 1, 1, 1},
        {"environment override counts as 15", env, 10, 0x4602439, 0xEF5A5A5A, 0xEF5A5A5A, 1, 5, 0, 1, 1, 1},
        {"white flag", textured(1, 0x8000), 10, 0x542613a, 0xFFFFFFFF, 0xFFFFFFFF, 1, 5, 0, 1, 1, 1},
        {"lod flag", lod, 10, 0x542613a, 0xFF00FFFF, 0xFF00FFFF, 1, 5, 0, 1, 1, 1},
        {"object colour", textured(1, 0x100), 10, 0x460341a, 0xEF123456, 0xEF123456, 1, 5, 0, 1, 1, 1},
        {"flagged grey clamps", bright, 10, 0x4602439, 0xEFFFFFFF, 0xEFFFFFFF, 1, 5, 0, 1, 1, 1},
        {"depth fade near", textured(1, 0x400), 3.5f, 0x4602c19, 0x38000000, 0x38000000, 1, 5, 0, 1, 1, 1},
        {"depth fade behind", textured(1, 0x400), -1, 0x4602c19, 0x20000000, 0x20000000, 1, 5, 0, 1, 1, 1},
        {"depth fade from 5", textured(1, 0x100000), 6, 0x4602c19, 0x10000000, 0x10000000, 1, 5, 0, 1, 1, 1},
        {"additive", textured(1, 0x800000), 10, 0x4602c19, 0xEF000000, 0xEF000000, 1, 4, 0, 0, 1, 1},
        {"multiply wins over additive", textured(1, 0x40800000), 10, 0x4602c19, 0xEF000000, 0xEF000000, 2, 0, 0, 0,
         1, 1},
        {"cut-out", textured(1, 0x20000000), 10, 0x4602c19, 0xEF000000, 0xEF000000, 4, 0, 128, 1, 1, 1},
        {"no depth test or write", textured(1, 0xC0), 10, 0x4602c19, 0xEF000000, 0xEF000000, 1, 5, 0, 1, 0, 0},
        {"no write by lod bit 0", no_write, 10, 0x4602c19, 0xEF000000, 0xEF000000, 1, 5, 0, 1, 1, 0},
        {"untextured at the camera", untextured(0x400), 0, 0x4602c19, 0x20FFFFFF, 0x20FFFFFF, 1, 5, 0, 1, 1, 1},
        {"untextured colour fade", untextured(0x100100), 9, 0x460341a, 0x10123456, 0x10123456, 1, 5, 0, 1, 1, 1},
        {"untextured white", untextured(0x8000), 9, 0x542613a, 0xFFFFFFFF, 0xFFFFFFFF, 1, 5, 0, 1, 1, 1},
        {"untextured additive", untextured(0x800000), 9, 0x4602c19, 0xEFFFFFFF, 0xEFFFFFFF, 4, 1, 0, 0, 1, 1},
        {"untextured cut-out keeps blend", untextured(0x20000000), 9, 0x4602c19, 0xEFFFFFFF, 0xEFFFFFFF, 1, 5, 128,
         1, 1, 1},
    };
    for (const ObjectCase& c : cases) {
        const DrawStateA s = object_state(c.in, c.depth, tuning);
        EXPECT_EQ(s.combine, c.combine) << c.what;
        EXPECT_EQ(argb_of(s.c0), c.c0_argb) << c.what;
        EXPECT_EQ(argb_of(s.c1), c.c1_argb) << c.what;
        EXPECT_EQ(s.blend_src, c.src) << c.what;
        EXPECT_EQ(s.blend_dst, c.dst) << c.what;
        EXPECT_EQ(s.alpha_ref, c.alpha_ref) << c.what;
        EXPECT_EQ(s.fog, c.fog) << c.what;
        EXPECT_EQ(s.depth_test, c.depth_test) << c.what;
        EXPECT_EQ(s.depth_write, c.depth_write) << c.what;
        // Whatever the rule, the three factors have to add up to 3.
        EXPECT_FLOAT_EQ(s.factors[0] + s.factors[1] + s.factors[2], 3.0f) << c.what;
    }
}

TEST(DrawStateOthers, BlitsPolygonsAndParticles) {
    const DrawStateA opaque = blit_state(0, 0x102030, 0);
    EXPECT_EQ(opaque.combine, 0x4482435u);
    EXPECT_EQ(argb_of(opaque.c0), 0xFF102030u);
    EXPECT_EQ(opaque.fog, 0);
    EXPECT_EQ(opaque.blend_src, glide_blend::src_alpha);
    EXPECT_EQ(opaque.blend_dst, glide_blend::one_minus_src_alpha);
    // The last argument is taken from full alpha: 0 gives 0xFF above, and 255 gives a fully
    // transparent blit. Flag 0x20 selects another combine word.
    const DrawStateA clear = blit_state(0x20, 0xFFFFFF, 255);
    EXPECT_EQ(clear.combine, 0x4022439u);
    EXPECT_FLOAT_EQ(clear.c1[3], 0.0f);

    const DrawStateA poly = poly_state(0x0000FF, 0x40);
    EXPECT_EQ(poly.combine, 0x4482435u);
    // Alpha is 0xFF - 0x40 = 0xBF. Polygons take fog, blits do not.
    EXPECT_EQ(argb_of(poly.c1), 0xBF0000FFu);
    EXPECT_EQ(poly.fog, 1);

    struct Case {
        std::uint16_t flags;
        std::uint32_t system;
        std::uint32_t combine;
        std::uint8_t src, dst, fog, depth_test, depth_write;
    };
    // In terms of the encoders above, flag 0x10 empties the colour factor field (0x3400) and flag
    // 0x20 the alpha factor field (0x600000); 0x30 does both. The system bits work as object flags
    // do, with multiply winning over additive, but here these two blends also turn depth writing
    // off.
    for (const Case& c : {Case{0, 0, 0x4603430, 1, 5, 1, 1, 1}, Case{0x20, 0, 0x4003430, 1, 5, 1, 1, 1},
                          Case{0x10, 0, 0x4600030, 1, 5, 1, 1, 1}, Case{0x30, 0, 0x4000030, 1, 5, 1, 1, 1},
                          Case{0, 0x40800000, 0x4603430, 2, 0, 0, 1, 0}, Case{0, 0x800000, 0x4603430, 4, 1, 0, 1, 0},
                          Case{0, 0xC0, 0x4603430, 1, 5, 1, 0, 0}}) {
        const DrawStateA s = particle_state(c.flags, c.system);
        EXPECT_EQ(s.combine, c.combine) << c.flags << " " << c.system;
        EXPECT_EQ(s.blend_src, c.src) << c.system;
        EXPECT_EQ(s.blend_dst, c.dst) << c.system;
        EXPECT_EQ(s.fog, c.fog) << c.system;
        EXPECT_EQ(s.depth_test, c.depth_test) << c.system;
        EXPECT_EQ(s.depth_write, c.depth_write) << c.system;
        EXPECT_EQ(argb_of(s.c0), 0xFFFFFFFFu);
    }
}

TEST(DrawStateShade, ModeByTextureKindAndLightMap) {
    struct Case {
        bool textured;
        std::int8_t kind;
        bool lit;
        std::uint32_t mode;
    };
    // Without a texture the light map alone decides, 1 if lit and 2 if not, and the kind is
    // ignored. With one the kind comes first: 5, 11 and 12 give 4 here, lit or not, and kinds 2
    // and 3 give 3 when lit. Kind 7 stays at 0 although it is lit.
    for (const Case& c : {Case{false, 0, true, 1}, Case{false, 3, false, 2}, Case{true, 2, true, 3},
                          Case{true, 3, true, 3}, Case{true, 3, false, 0}, Case{true, 5, false, 4},
                          Case{true, 11, true, 4}, Case{true, 12, false, 4}, Case{true, 7, true, 0}})
        EXPECT_EQ(shade_mode(c.textured, c.kind, c.lit), c.mode) << c.textured << " " << int(c.kind) << " " << c.lit;
}

}  // namespace
}  // namespace qel::scene_render
