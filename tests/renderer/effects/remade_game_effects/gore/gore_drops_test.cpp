/*
 * Draws single drops, splats and ribbons into a plain vertex array and checks vertex counts,
 * positions, colours and texture coordinates, then runs a whole pass against a recording target.
 * Age decides the shape: a drop is a streak until its flight time is over and a splat from then
 * on, and a ribbon shows while a long enough band of it is in the air. The tests set the time and
 * options first and build the pass afterwards.
 */
#include "runtime/renderer/effects/remade_game_effects/gore/gore_drops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qel::effects {
namespace {

using gore::GoreMaterial;

// Common scene with the view centred on (256, 192) at scale 256. Drops and ribbons are born at
// time 1 at depth 10, so in.time - 1 is their age. The 64 vertices hold the largest single shape,
// a ribbon of 48.
struct DropFixture : ::testing::Test {
    gore::GoreState g;
    GoreFrameInput in;
    GoreOptions opt;
    std::vector<GoreVertex> v = std::vector<GoreVertex>(64);

    DropFixture() {
        in.gore = &g;
        in.near = 1;
        in.dt = 1.0f / 60;
        in.view.xscale = in.view.yscale = 256;
        in.view.xcenter = 256, in.view.ycenter = 192;
        in.previous = in.view;
        opt.gore_level = 2;
    }
    gore::GoreDrop drop(float vx, float flight) const {
        gore::GoreDrop d;
        d.pos[0] = 0, d.pos[1] = 0, d.pos[2] = 10;
        d.vel[0] = vx, d.vel[1] = 2;
        d.ground = -2;
        d.size = 0.3f;
        d.birth = 1;
        d.flight = flight;
        d.colour[0] = 0.6f;
        d.seed = 77;
        d.material = GoreMaterial::stone;
        return d;
    }
    gore::GoreRibbon ribbon(float lag) const {
        gore::GoreRibbon r;
        r.pos[2] = 10;
        r.vel[1] = 3;
        r.vel[0] = 1;
        r.ground = -2;
        r.birth = 1;
        r.spurt = 0.3f;
        r.fall = lag;
        r.width = 0.2f;
        r.colour[0] = 0.8f, r.colour[1] = 0.1f, r.colour[2] = 0.1f;
        return r;
    }
};

TEST_F(DropFixture, ADropStreaksInFlightAndSplatsAfterLanding) {
    const gore::GoreDrop d = drop(3, 0.5f);
    struct Case {
        float a;
        std::uint32_t streak, splat;
    } cases[] = {{-0.01f, 0, 0}, {0.0f, 6, 0}, {0.49f, 6, 0}, {0.5f, 0, 18}, {3.0f, 0, 18}};
    // The ranges meet without overlap: at age 0.5, equal to the flight time, the streak is gone
    // and the splat is there. A streak is two triangles, a splat six around its centre.
    for (const Case& c : cases) {
        in.time = 1 + c.a;
        GorePass pass(in, opt);
        EXPECT_EQ(draw_drop_streak(pass, in, v.data(), d), c.streak) << c.a;
        EXPECT_EQ(draw_drop_splat(pass, in, v.data(), d), c.splat) << c.a;
    }
    gore::GoreDrop none = d;
    // This drop has landed at age 1 and would give a splat, but a transient one leaves none.
    none.transient = 1;
    in.time = 2;
    GorePass pass(in, opt);
    EXPECT_EQ(draw_drop_splat(pass, in, v.data(), none), 0u);
}

TEST_F(DropFixture, ASplatIsStretchedAlongItsTravelAndGrowsInATenthOfASecond) {
    // The world x extent of the splat (screen x offset times depth over the scale).
    auto extent_x = [&](const gore::GoreDrop& d, float t) {
        // pos[2] of a vertex grows with nearness, as one over the depth, so dividing by it turns a
        // screen offset back into world size.
        in.time = t;
        GorePass pass(in, opt);
        const std::uint32_t n = draw_drop_splat(pass, in, v.data(), d);
        float along = 0;
        for (std::uint32_t i = 0; i < n; ++i)
            along = std::max(along, std::fabs(v[i].pos[0] - v[0].pos[0]) / v[i].pos[2] / in.view.xscale);
        return along;
    };
    // Birth 1 plus flight 0.5 puts the landing at 1.5, and full size at 1.62.
    EXPECT_NEAR(extent_x(drop(0, 0.5f), 1.5f), 0.0f, 1e-4f);  // size 0 at the landing instant
    const float grown = extent_x(drop(0, 0.5f), 1.62f);
    EXPECT_GT(grown, 0.0f);
    EXPECT_FLOAT_EQ(extent_x(drop(0, 0.5f), 3.0f), grown);    // full size from 0.12 s on
    EXPECT_LT(extent_x(drop(0, 0.5f), 1.53f), grown);
    // Moving at 5 units/s along x, e = 1.8: the forward rim point (hexagon
    // point 0, the second vertex) lies e + 0.38 (e - 1) times as far out.
    auto forward = [&](const gore::GoreDrop& d) {
        in.time = 3.0f;
        GorePass pass(in, opt);
        EXPECT_EQ(draw_drop_splat(pass, in, v.data(), d), 18u);
        return (v[1].pos[0] - v[0].pos[0]) / v[1].pos[2];
    };
    // Dividing by the drop at rest cancels size, scale and depth and leaves only the stretch, 1.8
    // + 0.304 = 2.104.
    EXPECT_NEAR(forward(drop(5, 0.5f)) / forward(drop(0, 0.5f)), 1.8f + 0.38f * 0.8f, 1e-3f);
}

TEST_F(DropFixture, AStreakWithCoincidingHeadAndTailPointsDown) {
    gore::GoreDrop d = drop(0, 1.0f);
    d.vel[1] = 0;
    d.ground = -100;
    d.gravity = 0.0001f;  // nearly no fall: head and tail coincide on screen
    in.time = 1.5f;
    GorePass pass(in, opt);
    ASSERT_EQ(draw_drop_streak(pass, in, v.data(), d), 6u);
    // Size on screen with a floor of 0.45. At depth 10 it is 0.3 * 256 / 10 = 7.68, so the floor
    // doesn't act here.
    const float s = std::max(d.size * in.view.xscale * v[0].pos[2], 0.45f);
    EXPECT_NEAR(v[0].pos[1] - v[1].pos[1], -0.92f * s, 1e-3f);  // the tip points to -y
    EXPECT_NEAR(v[4].pos[1] - (v[1].pos[1]), 1.15f * s, 1e-3f);  // the tail is 1.15 s behind
    EXPECT_FLOAT_EQ(v[0].alpha, 0.96f);
    EXPECT_FLOAT_EQ(v[4].alpha, 0.24f);
    EXPECT_FLOAT_EQ(v[0].uv[0], (32 * 0 + 16) / 128.0f);  // stone: cell 4, column 0
    EXPECT_FLOAT_EQ(v[0].uv[1], (32 * 1 + 4.4f) / 96.0f);
}

TEST_F(DropFixture, RibbonsNeedTwelveMillisecondsOfBandAndAllTheirPointsInView) {
    const gore::GoreRibbon r = ribbon(0.1f);
    struct Case {
        float a;
        std::uint32_t want;
    } cases[] = {{0.005f, 0}, {0.02f, 48}, {0.35f, 48}, {0.41f, 0}};
    // At age 0.005 the band is shorter than 0.012 s. At 0.41 the ribbon is past spurt plus fall,
    // 0.3 + 0.1. In between it has eight segments of six vertices.
    for (const Case& c : cases) {
        in.time = 1 + c.a;
        GorePass pass(in, opt);
        EXPECT_EQ(draw_ribbon(pass, in, v.data(), r), c.want) << c.a;
    }
    in.time = 1.2f;
    GorePass pass(in, opt);
    // With a lag of 0.01 s the band can't reach 0.012 s at this age either, so the ribbon is
    // dropped although it is in mid-flight.
    EXPECT_EQ(draw_ribbon(pass, in, v.data(), ribbon(0.01f)), 0u);
    ASSERT_EQ(draw_ribbon(pass, in, v.data(), r), 48u);
    EXPECT_FLOAT_EQ(v[0].colour[0], 0.72f * 0.8f);   // tail colour at sample 0
    EXPECT_FLOAT_EQ(v[47].colour[0], 0.96f * 0.8f);  // head colour at sample 8
    // The two edges take texture columns 7.25 to either side of 112, the middle of the atlas's
    // last column of cells.
    EXPECT_FLOAT_EQ(v[0].uv[0], 104.75f / 128);
    EXPECT_FLOAT_EQ(v[1].uv[0], 119.25f / 128);
    // A tail that passes behind the near distance drops the whole ribbon.
    gore::GoreRibbon behind = r;
    // Tail and head are 0.1 s apart: -1.5 + 20 * 0.1 = 0.5 is nearer than the near distance 1,
    // while -1.5 + 20 * 0.2 = 2.5 is not.
    behind.pos[2] = -1.5f;  // tail at z 0.5, head at 2.5
    behind.vel[2] = 20;
    EXPECT_EQ(draw_ribbon(pass, in, v.data(), behind), 0u);
}

TEST_F(DropFixture, WithoutGoreLevelDropsStillStreakButLeaveNoSplats) {
    opt.gore_level = 0;
    opt.enhancements = gore_enh::death_spectacle;
    g.drops = {drop(3, 0.5f), drop(3, 0.5f)};
    // At time 1.2 this one has age 1.2, beyond its flight of 0.5, while the first has age 0.2 and
    // still streaks.
    g.drops[1].birth = 0;  // landed
    in.time = 1.2f;
    struct Target : GoreDrawTarget {
        std::vector<GoreVertex> mem = std::vector<GoreVertex>(256);
        std::uint32_t used = 0;
        std::vector<std::pair<GoreStep, std::uint32_t>> draws;
        int masks = 0;
        // Hands out consecutive blocks of one array that isn't resized, so pointers from earlier
        // calls stay valid through the pass.
        GoreVertex* reserve(std::uint32_t count, std::uint32_t& first) override {
            first = used;
            used += count;
            return mem.data() + first;
        }
        bool draw(GoreStep s, std::uint32_t, std::uint32_t count) override {
            draws.push_back({s, count});
            return true;
        }
        void ensure_atlas() override {}
        void mask(GoreStep, std::uint32_t, std::uint32_t) override { ++masks; }
    } t;
    opt.mask_target = true;
    GorePass pass(in, opt);
    const GorePassStats st = pass.run(t);
    EXPECT_EQ(st.ground_vertices, 0u);
    EXPECT_EQ(st.streak_vertices, 6u);
    EXPECT_EQ(st.drop_streaks, 1u);
    ASSERT_EQ(t.draws.size(), 1u);
    EXPECT_EQ(t.draws[0].first, GoreStep::streak);
    // With a mask target set, the one streak draw is matched by one mask call.
    EXPECT_EQ(t.masks, 1);
}

}  // namespace
}  // namespace qel::effects
