// The object pass's per-batch rules without a device: the override's
// texture choice and the own cut-out it gives way to, the two-texture kind,
// the shade mode, the texture scroll, the depth bias, back-face culling, the
// card kind, the cut-out's alpha reference and the opaque-output request.
#include "runtime/renderer/passes/batch_plan.h"

#include <gtest/gtest.h>

namespace qel::scene_render {
namespace {

// The low half of kOwn is 0x0001, so a selector of 1 names it and a selector of 2 does not. The
// two ids differ in both halves, so a mixed-up result shows.
constexpr std::uint32_t kOwn = 0x00030001u, kOverride = 0x00050007u;

TEST(BatchPlan, TheOverrideSelectorChoosesTheTexture) {
    struct Case {
        std::uint32_t batch, override_id;
        std::int16_t selector;
        TextureChoice expected;
    } cases[] = {
        {kOwn, 0, -2, {kOwn, false}},                 // no override
        {kOwn, kOverride, -1, {kOwn, false}},         // -1 takes none
        {kOwn, kOverride, -2, {kOverride, true}},     // below -1 takes every texture
        {kOwn, kOverride, 0x0001, {kOverride, true}},  // the low half it names
        {kOwn, kOverride, 0x0002, {kOwn, false}},     // another
        {texture_id::kNone, kOverride, -2, {texture_id::kNone, false}},  // an untextured batch stays so
    };
    for (const Case& c : cases) {
        const TextureChoice t = texture_choice(c.batch, c.override_id, c.selector);
        // Both halves of the choice are compared: the id to bind, and the flag telling whether it
        // came from the override, which an id alone would not show if the two ids were equal.
        EXPECT_EQ(t.id, c.expected.id) << c.selector;
        EXPECT_EQ(t.overridden, c.expected.overridden) << c.selector;
    }
    // The own cut-out stays against an override without one, and inside the
    // override windows always.
    EXPECT_TRUE(keeps_own_cutout(true, false, false));
    // An override that brings its own cut-out displaces the batch's one outside the windows.
    EXPECT_FALSE(keeps_own_cutout(true, true, false));
    EXPECT_TRUE(keeps_own_cutout(true, true, true));
    // Without an own cut-out there is nothing to keep, so even the windows do not turn the answer
    // to true.
    EXPECT_FALSE(keeps_own_cutout(false, false, true));
}

TEST(BatchPlan, TwoTextureKindsAndShadeModes) {
    const std::pair<std::uint8_t, std::uint32_t> kinds[] = {{9, 0}, {10, 0}, {2, 2}, {5, 2}, {6, 3},
                                                            {7, 3}, {0, 1}, {1, 1}, {3, 1}, {8, 1}};
    // The mode is cast to int because a uint8_t would print as a character in the failure message.
    for (const auto& [mode, kind] : kinds) EXPECT_EQ(two_texture_kind(mode), kind) << int(mode);

    struct Case {
        const char* name;
        std::int16_t selector;
        std::int8_t kind;
        bool textured, draws_override;
        // The two untextured cases turn on these bits: 0x02 gives the environment, while 0x06,
        // which adds 0x04, takes it away again. The textured cases leave them at zero.
        std::uint32_t part_flags;
        ShadePlan expected;
    } cases[] = {
        {"no selector -3", 0, 2, true, true, 0, {5, false}},
        {"environment kind drawing the override", -3, 10, true, true, 0, {5, true}},
        {"kind 2 drawn flat with its environment", -3, 2, true, true, 0, {0, true}},
        {"kind 3 drawn flat without the override", -3, 3, true, false, 0, {0, false}},
        {"untextured with the part's bits", -3, 4, false, true, 0x02, {5, true}},
        {"untextured with other bits", -3, 4, false, true, 0x06, {5, false}},
        {"other textured kind", -3, 4, true, true, 0, {5, false}},
    };
    for (const Case& c : cases) {
        // The batch's own shade mode is 5 in each case, so an expected 5 means it was kept and an
        // expected 0 means the plan replaced it with flat shading.
        const ShadePlan p = shade_plan(5, c.selector, c.kind, c.textured, c.draws_override, c.part_flags);
        EXPECT_EQ(p.shade_mode, c.expected.shade_mode) << c.name;
        EXPECT_EQ(p.env1, c.expected.env1) << c.name;
    }
}

TEST(BatchPlan, TheFlowModeScalesOneOffset) {
    // Scale and offset alternate per axis here, u first, while the result gathers both scales
    // before both offsets. Four different values make a swapped pair visible.
    const FlowEntry e{2.0f, 0.5f, 3.0f, 0.25f};
    struct Case {
        std::uint8_t mode;
        // Modes 0 to 3 leave the offsets alone, 4 halves u, 5 halves v, 6 quarters u and 7
        // quarters v. Mode 5 thus turns v's 0.25 into 0.125, and 12 & 7 is 4, so mode 12 acts as
        // mode 4.
        float u_offset, v_offset;  // before the 256 texels
    } cases[] = {{0, 0.5f, 0.25f},     {1, 0.5f, 0.25f},     {2, 0.5f, 0.25f},     {3, 0.5f, 0.25f},
                 {4, 0.25f, 0.25f},    {5, 0.5f, 0.125f},    {6, 0.125f, 0.25f},   {7, 0.5f, 0.0625f},
                 {12, 0.25f, 0.25f}};  // the low three bits only
    for (const Case& c : cases) {
        const std::array<float, 4> s = texture_scroll(e, c.mode);
        EXPECT_FLOAT_EQ(s[0], 2.0f) << int(c.mode);
        EXPECT_FLOAT_EQ(s[1], 3.0f) << int(c.mode);
        EXPECT_FLOAT_EQ(s[2], 256.0f * c.u_offset) << int(c.mode);
        EXPECT_FLOAT_EQ(s[3], 256.0f * c.v_offset) << int(c.mode);
    }
    // The depth bias: 32 units per step over the view depth, the near plane
    // at least.
    EXPECT_FLOAT_EQ(depth_bias(2, 1.0f, 16.0f), 4.0f);
    // 32 * -1 / 8 is -4: the view depth of 8 lies beyond the near plane of 2 and is used as it is.
    // In the line before, the depth of 1 is raised to 16, giving 32 * 2 / 16.
    EXPECT_FLOAT_EQ(depth_bias(-1, 8.0f, 2.0f), -4.0f);
}

// Shared starting state for the culling and card tests: ordinary alpha blending with depth test
// and write on. Each test then changes the one field it is about.
DrawStateA alpha_blended() {
    DrawStateA s;
    s.blend_src = glide_blend::src_alpha;
    s.blend_dst = glide_blend::one_minus_src_alpha;
    s.depth_test = s.depth_write = 1;
    return s;
}

TEST(BatchPlan, OnlyALitLevelPieceBlendedByItsAlphaMayDrawBothFaces) {
    // The one combination that leaves back faces in. Each case below spoils a single fact of it,
    // so a failure points at that fact.
    const CullFacts lit{7, true, true, true, false};
    DrawStateA opaque_second = alpha_blended();
    opaque_second.c1[3] = 1.0f;
    DrawStateA translucent_second = alpha_blended();
    // With the same facts, a second colour's alpha of 0.5 instead of 1 is enough to bring culling
    // back.
    translucent_second.c1[3] = 0.5f;
    EXPECT_FALSE(culls_back_faces(lit, opaque_second));
    EXPECT_TRUE(culls_back_faces(lit, translucent_second));
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(CullFacts&);
    } cases[] = {
        {"another kind", [](CullFacts& f) { f.mesh_kind = 2; }},
        {"untextured", [](CullFacts& f) { f.textured = false; }},
        {"see-through texture", [](CullFacts& f) { f.opaque_texture = false; }},
        {"no light map", [](CullFacts& f) { f.light_map = false; }},
        {"exact mode", [](CullFacts& f) { f.exact565 = true; }},
    };
    for (const Case& c : cases) {
        CullFacts f = lit;
        c.change(f);
        EXPECT_TRUE(culls_back_faces(f, opaque_second)) << c.name;
    }
}

TEST(BatchPlan, CardsAlphaReferenceAndTheOpaqueRequest) {
    Tex soft;
    soft.valid = 1;
    soft.partial_alpha = 0.8f;
    soft.max_alpha = 120;
    Tex cutout;
    // The cut-out texture is marked opaque too, so where it and `opaque` give different answers
    // below, has_cutout alone makes the difference.
    cutout.valid = cutout.has_cutout = cutout.opaque = 1;
    Tex opaque;
    opaque.valid = opaque.opaque = 1;
    struct Case {
        const char* name;
        // In order: glow, beacon, exact mode, tracing, then the texture, which may be null.
        CardFacts facts;
        bool writes_depth;
        CardPlan expected;
    } cases[] = {
        {"glow", {true, false, false, false, &soft}, true, {true, false, false, false}},
        {"beacon", {true, true, false, false, nullptr}, false, {true, true, false, false}},
        {"soft card", {false, false, false, false, &soft}, true, {false, false, true, false}},
        {"no depth write: no card", {false, false, false, false, &soft}, false, {}},
        {"exact mode: no card", {false, false, true, false, &soft}, true, {}},
        {"traced cut-out", {false, false, false, true, &cutout}, true, {false, false, false, true}},
        {"cut-out without tracing", {false, false, false, false, &cutout}, true, {}},
        {"untextured", {false, false, false, true, nullptr}, true, {}},
    };
    for (const Case& c : cases) {
        DrawStateA s = alpha_blended();
        // Depth write is part of the decision: the same soft texture is a card with it and an
        // ordinary blended draw without it. The beacon keeps its card although it writes no depth.
        s.depth_write = c.writes_depth ? 1 : 0;
        const CardPlan p = card_plan(c.facts, s);
        EXPECT_EQ(p.glow_card, c.expected.glow_card) << c.name;
        EXPECT_EQ(p.beacon, c.expected.beacon) << c.name;
        EXPECT_EQ(p.soft_card, c.expected.soft_card) << c.name;
        EXPECT_EQ(p.cutout_blend, c.expected.cutout_blend) << c.name;
    }

    DrawStateA s = alpha_blended();
    s.alpha_ref = 2;
    // A cut-out texture sets a floor of 8 under the reference: 2 is raised to 8, while the 40
    // tried below is already higher and stays.
    EXPECT_EQ(alpha_reference(s, false, false, &cutout), 8);
    EXPECT_EQ(alpha_reference(s, true, false, &cutout), 2) << "a glow card keeps its reference";
    EXPECT_EQ(alpha_reference(s, false, false, &opaque), 2) << "no cut-out";
    s.alpha_ref = 40;
    EXPECT_EQ(alpha_reference(s, false, false, &cutout), 40);

    // The opaque request: a known alpha of one with nothing that needs the
    // pixel's alpha.
    DrawStateA plain;
    plain.blend_src = glide_blend::one;
    plain.blend_dst = glide_blend::zero;
    plain.depth_test = plain.depth_write = 1;
    plain.combine = 1u << 2;  // the texture's alpha
    // Baseline for the request: early depth on, exact mode off, and an opaque texture. The calls
    // below differ from it in one fact or in the state passed along.
    const OpaqueFacts on{true, false, 1, &opaque};
    EXPECT_TRUE(requests_opaque_output(on, plain, DrawConstants{}));
    EXPECT_FALSE(requests_opaque_output({false, false, 1, &opaque}, plain, DrawConstants{})) << "early depth off";
    EXPECT_FALSE(requests_opaque_output({true, true, 1, &opaque}, plain, DrawConstants{})) << "exact mode";
    EXPECT_FALSE(requests_opaque_output({true, false, 1, &cutout}, plain, DrawConstants{})) << "a cut-out texture";
    EXPECT_TRUE(requests_opaque_output({true, false, 1, nullptr}, plain, DrawConstants{})) << "untextured";
    DrawConstants glow{};
    glow.flags = draw_flag::glow_card;
    EXPECT_FALSE(requests_opaque_output(on, plain, glow)) << "a flag that needs the alpha";
    DrawStateA tested = plain;
    tested.alpha_ref = 128;
    // An alpha test by itself does not refuse the request. It does so in the next line, where the
    // third fact is 4 instead of 1.
    EXPECT_TRUE(requests_opaque_output(on, tested, DrawConstants{}));
    EXPECT_FALSE(requests_opaque_output({true, false, 4, &opaque}, tested, DrawConstants{})) << "coverage alpha";
}

}  // namespace
}  // namespace qel::scene_render
