/*
 * Pool records, hero positions and a test view are turned into decals, and the tests inspect the
 * decal pool afterwards. The effect frame remembers which pool records were stamped, separately
 * from the decals themselves, so clearing the pool does not allow a second stamp. Footprints
 * depend on both inputs at once: the wetness of decals already on the ground and the colour of the
 * pool the hero walks through.
 */
#include "runtime/renderer/effects/remade_game_effects/sources/marks.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "runtime/renderer/effects/remade_game_effects/footprints.h"

namespace qel::effects {
namespace {

class MarksTest : public ::testing::Test {
protected:
    EffectFrame fx;
    DecalPool decals{32};
    FootprintTracker steps;

    // The returned context refers to the fixture's effect frame and decal pool, so a context
    // should be used before the next call opens another frame.
    FxSourceContext frame() {
        fx.begin({t_, 0}, decals, steps);
        t_ += 0.05f;
        FxGateInput in;
        in.decals_level = 1;
        in.has_decals = true;
        in.mode = 0x400F;
        return FxSourceContext{fx, decals, fx_gates(in)};
    }
    float t_ = 8;
};

GorePoolRec pool(std::uint8_t material, float x = 0, float z = 0, std::uint32_t seed = 7) {
    GorePoolRec p;
    p.position[0] = x;
    p.position[2] = z;
    p.radius_x = 2;
    p.radius_z = 1;
    p.angle = 0.5f;
    p.colour[0] = 0.5f;
    p.alpha = 0.8f;
    p.seed = seed;
    p.material = material;
    return p;
}

TEST_F(MarksTest, BattleMarkPoolsStampOnceByMaterial) {
    struct Case {
        std::uint8_t material;
        DecalKind kind;
        bool tinted;
    };
    const Case cases[] = {
        {0, DecalKind::blood, true},   {1, DecalKind::acid, true},  {7, DecalKind::acid, true},
        {3, DecalKind::cracks, false}, {5, DecalKind::frost, false}, {9, DecalKind::rune, false},
        {8, DecalKind::scorch, false},
    };
    std::uint32_t seed = 100;
    for (const Case& c : cases) {
        decals.clear();
        // Every material gets a new seed, so its key differs from those stamped before and the
        // mark is not taken for a repeat.
        const GorePoolRec p[] = {pool(c.material, 1, 2, ++seed)};
        FxSourceContext ctx = frame();
        stamp_pool_marks(ctx, p);
        ASSERT_EQ(decals.items().size(), 1u) << int(c.material);
        const DecalDesc& d = decals.items()[0];
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_FLOAT_EQ(d.radius, 3);
        EXPECT_FLOAT_EQ(d.angle, 0.5f);
        EXPECT_FLOAT_EQ(d.opacity, 0.88f);
        // The liquid materials 0, 1 and 7 take the pool's colour; the others keep the look of
        // their decal kind.
        if (c.tinted) {
            EXPECT_FLOAT_EQ(d.tint[0], 0.63f);
        }
        // With the pool emptied, a second mark could be held back only by the remembered key, not
        // by a decal still lying there.
        decals.clear();
        FxSourceContext later = frame();
        stamp_pool_marks(later, p);
        EXPECT_TRUE(decals.items().empty()) << "stamped again: " << int(c.material);
    }
    // Same seed, a place 1/32 unit apart: another key.
    EXPECT_NE(pool_mark_key(pool(0, 0, 0)), pool_mark_key(pool(0, 1 / 32.0f, 0)));
    // The seed fills the upper 32 bits. Places are counted in 1/32 units, so x = 1 gives 32 and z
    // = 2 gives 64, and the lower half is 992 ^ 64 = 928.
    EXPECT_EQ(pool_mark_key(pool(0, 1, 2, 9)), (9ull << 32) | ((32u * 31u) ^ 64u));
}

TEST_F(MarksTest, AHeroInABloodPoolLeavesPoolColouredSteps) {
    // Ground wetness 0.3 from a wet patch, a blood pool of alpha 0.8.
    DecalDesc wet = fx_decal(DecalKind::wet_patch, std::array<float, 3>{0, 0, 0}.data(), 10, 0, 1);
    wet.opacity = 0.3f;
    // Without a fade-in the patch has its full wetness from the first frame.
    wet.fade_in = 0;
    decals.add(wet, 0);
    GorePoolRec blood = pool(0);
    // The hero walks from 0 to 4.4 along x, so a radius of 20 keeps every step inside the blood,
    // and the wet patch of radius 10 covers the walk too.
    blood.radius_x = blood.radius_z = 20;
    blood.colour[0] = 0.6f;
    blood.colour[1] = 0.1f;
    blood.colour[2] = 0.1f;
    const GorePoolRec pools[] = {blood};
    std::vector<DecalDesc> prints;
    for (int i = 0; i < 12; ++i) {
        HeroSighting h{5, true, {0.4f * static_cast<float>(i), 0, 0}};
        FxSourceContext ctx = frame();
        feed_footprints(ctx, steps, std::span<const HeroSighting>(&h, 1), pools);
        for (const DecalDesc& d : decals.items()) {
            // The pool still holds the prints of earlier frames; comparing the birth time collects
            // each print once, in the order laid.
            if (d.kind == DecalKind::footprint && d.birth == fx.now) prints.push_back(d);
        }
    }
    ASSERT_FALSE(prints.empty());
    // For red this is 0.95 * 0.6 + 0.02 = 0.59, and for green 0.115.
    EXPECT_FLOAT_EQ(prints[0].tint[0], 0.95f * 0.6f + 0.02f);
    EXPECT_FLOAT_EQ(prints[0].tint[1], 0.95f * 0.1f + 0.02f);
    EXPECT_FLOAT_EQ(prints[0].radius, 0.36f);
    EXPECT_FLOAT_EQ(prints[0].life, 16);
}

TEST_F(MarksTest, TestPatternLaysOnceOnAnEmptyPool) {
    TestView view;
    view.x_scale = view.y_scale = 300;
    view.y_centre = 100;
    const float v2w[3][4] = {{1, 0, 0, 0}, {0, -1, 0, 5}, {0, 0, 1, 0}};  // eye 5 above the floor, y down
    // The matrix is copied as twelve consecutive floats, row after row.
    std::copy(&v2w[0][0], &v2w[0][0] + 12, &view.view_to_world[0][0]);
    FxSourceContext ctx = frame();
    lay_test_pattern(ctx, view, 0, 2);
    std::size_t prints = 0;
    for (const DecalDesc& d : decals.items()) {
        if (d.kind == DecalKind::footprint) ++prints;
        EXPECT_NEAR(d.pos[1], 0, 1e-4f);
        EXPECT_FLOAT_EQ(d.life, 100000);
    }
    // The pool has room for 32, so 20 is the size of the pattern and not a limit of the pool.
    EXPECT_EQ(decals.items().size(), 20u);
    EXPECT_EQ(prints, 6u);
    // The pool is no longer empty, so the second call must add nothing.
    lay_test_pattern(ctx, view, 0, 2);
    EXPECT_EQ(decals.items().size(), 20u);
}

TEST(TestFloor, LowestSmallObjectNearTheTarget) {
    const float target[3] = {0, 10, 0};
    const FloorProbe objects[] = {{{1, 3, 1}, 1}, {{8, 2, 8}, 1}, {{2, 1, 0}, 12}, {{0, 4, 0}, 0.5f}};
    // That leaves the objects at heights 3 and 4, and the lower one decides: the floor lies 0.2
    // beneath it.
    EXPECT_FLOAT_EQ(test_floor(objects, target, 0), 2.8f);  // (8, 8) is 11 units out; radius 12 too big
    // With no objects to go by, the floor is worked out from the target height and the last
    // argument.
    EXPECT_FLOAT_EQ(test_floor({}, target, 0.5f), 9.0f);
}

}  // namespace
}  // namespace qel::effects
