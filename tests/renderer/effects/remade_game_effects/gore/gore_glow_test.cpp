/*
 * Checks how many vertices the glow step emits, and where and in which colour, for burst flashes,
 * combat accents and summon streaks. Most tests call one draw function directly: it writes
 * triangles into the fixture's buffer `v` and returns the vertex count, and the test then reads
 * the vertices back. Data beyond the returned count is left over from earlier draws, so a check
 * has to follow the draw it means. One test runs the whole pass against a small in-memory target
 * instead, to compare reserved with drawn vertices.
 */
#include "runtime/renderer/effects/remade_game_effects/gore/gore_glow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace qel::effects {
namespace {

struct GlowFixture : ::testing::Test {
    gore::GoreState g;
    GoreFrameInput in;
    GoreOptions opt;
    std::vector<GoreVertex> v = std::vector<GoreVertex>(256);

    GlowFixture() {
        in.gore = &g;
        in.near = 1;
        in.view.xscale = in.view.yscale = 256;
        in.view.xcenter = 256, in.view.ycenter = 192;
        // Copied only after the view is filled in, so the previous frame equals this one and the
        // camera has no motion.
        in.previous = in.view;
    }
    // The age sits in the record itself, so the accent tests need no `in.time`.
    gore::CombatAccent accent(std::uint32_t kind, float age, float size = 2) const {
        gore::CombatAccent a;
        a.kind = kind;
        a.pos[2] = 10;
        a.dir[0] = 10;
        a.colour[0] = 1;
        a.age = age;
        a.scale = size;
        return a;
    }
    // World radius of a ground ring's outer points (from the ring's own screen points).
    float outer_radius(const gore::CombatAccent& a) {
        GorePass pass(in, opt);
        const std::uint32_t n = draw_accent(pass, in, v.data(), a, false);
        float r = 0;
        // A vertex's pos[2] holds 1 / depth, so dividing by it undoes the projection: x = 2 at
        // depth 10 lies 51.2 pixels from the centre, and 51.2 / 0.1 / 256 = 2. This needs an
        // accent centred on x = 0.
        for (std::uint32_t i = 0; i < n; ++i) r = std::max(r, std::fabs((v[i].pos[0] - 256) / v[i].pos[2] / 256));
        return r;
    }
};

TEST_F(GlowFixture, KindSixBurstsFlashForAQuarterSecond) {
    gore::GoreBurst b;
    b.pos[2] = 10;
    b.radius = 1;
    b.birth = 1;
    b.kind = 6;
    struct Case {
        float t;
        std::uint32_t want;
    } cases[] = {{0.99f, 0}, {1.0f, 36}, {1.23f, 36}, {1.25f, 0}};
    // With birth at 1 the flash covers ages from 0 up to, but not including, 0.25: time 1.25 is
    // exactly that age and draws nothing.
    for (const Case& c : cases) {
        in.time = c.t;
        GorePass pass(in, opt);
        EXPECT_EQ(draw_burst_flash(pass, in, v.data(), b), c.want) << c.t;
    }
    in.time = 1.0f;
    GorePass pass(in, opt);
    draw_burst_flash(pass, in, v.data(), b);
    EXPECT_FLOAT_EQ(v[0].alpha, 1.0f);
    EXPECT_FLOAT_EQ(v[1].alpha, 0.5f);
    EXPECT_FLOAT_EQ(v[2].alpha, 0.0f);
    EXPECT_NEAR(v[1].pos[0] - v[0].pos[0], 0.28f * 256 / 10, 1e-3f);  // R = radius x 0.28 x scale / depth
    b.kind = 8;
    EXPECT_EQ(draw_burst_flash(pass, in, v.data(), b), 0u);
}

TEST_F(GlowFixture, GroundRingsGrowOrShrinkOverTheirLife) {
    // Kind 3 scales with the accent's size, from 0.36 to 2. Kind 4 starts at 1.15 although its
    // size is 5, and has shrunk to 0.725 at age 0.16.
    EXPECT_NEAR(outer_radius(accent(3, 0, 2)), 0.18f * 2, 1e-3f);
    EXPECT_NEAR(outer_radius(accent(3, 0.36f, 2)), 2.0f, 1e-3f);  // grown to its size
    EXPECT_NEAR(outer_radius(accent(4, 0, 5)), 1.15f, 1e-3f);
    EXPECT_NEAR(outer_radius(accent(4, 0.16f, 5)), 1.15f - 0.85f * 0.5f, 1e-3f);
    GorePass pass(in, opt);
    EXPECT_EQ(draw_accent(pass, in, v.data(), accent(3, 0.1f), false), 96u);
    EXPECT_EQ(draw_accent(pass, in, v.data(), accent(3, 0.1f), true), 48u);
}

TEST_F(GlowFixture, SparksKeepTheirTrailButLoseTheSparkleAfterEightyFiveMilliseconds) {
    GorePass pass(in, opt);
    // The 15 vertices are 3 for the trail and 12 for the sparkle; past 85 ms only the 3 remain.
    EXPECT_EQ(draw_accent(pass, in, v.data(), accent(0, 0.02f), false), 15u);
    EXPECT_EQ(draw_accent(pass, in, v.data(), accent(0, 0.1f), false), 3u);
    EXPECT_EQ(draw_accent(pass, in, v.data(), accent(1, 0.05f), false), 9u);
    EXPECT_EQ(draw_accent(pass, in, v.data(), accent(2, 0.05f), false), 24u);
    EXPECT_EQ(draw_accent(pass, in, v.data(), accent(2, 0.05f), true), 12u);
    EXPECT_EQ(draw_accent(pass, in, v.data(), accent(7, 0.05f), false), 0u);
}

TEST_F(GlowFixture, SeventeenAccentsSwitchTheFrameToLowDetail) {
    // Either condition is enough alone: more than 16 accents, or a first argument as low as 0.7.
    EXPECT_FALSE(accents_low_detail(1.0f, 16));
    EXPECT_TRUE(accents_low_detail(1.0f, 17));
    EXPECT_TRUE(accents_low_detail(0.7f, 1));
    EXPECT_EQ(accent_allowance(3, true), 48u);
    EXPECT_EQ(accent_allowance(2, false), 24u);
    EXPECT_EQ(accent_allowance(0, true), 15u);

    struct Target : GoreDrawTarget {
        std::vector<GoreVertex> mem = std::vector<GoreVertex>(8192);
        std::uint32_t used = 0, last_reserve = 0;
        std::vector<std::pair<GoreStep, std::uint32_t>> draws;
        // Ranges follow each other in one vector that is never resized, so pointers handed out
        // earlier stay valid. `last_reserve` keeps the latest request only.
        GoreVertex* reserve(std::uint32_t count, std::uint32_t& first) override {
            first = used;
            used += count;
            last_reserve = count;
            return mem.data() + first;
        }
        bool draw(GoreStep s, std::uint32_t, std::uint32_t count) override {
            draws.push_back({s, count});
            return true;
        }
        void ensure_atlas() override {}
        void mask(GoreStep, std::uint32_t, std::uint32_t) override {}
    } t;
    opt.enhancements = gore_enh::projectile_feedback;
    g.accents.assign(17, accent(2, 0.05f));
    gore::GoreBurst other;
    other.kind = 10;
    g.flashes = {other};
    GorePass pass(in, opt);
    const GorePassStats st = pass.run(t);
    // Low detail gives 12 vertices per accent: 204 + 128 = 332 are reserved, but the kind 10 burst
    // draws nothing and 204 are drawn.
    EXPECT_EQ(t.last_reserve, 17u * 12 + 128);  // a burst of another kind still counts 128
    EXPECT_EQ(st.glow_vertices, 17u * 12);
    ASSERT_EQ(t.draws.size(), 1u);
    EXPECT_EQ(t.draws[0].first, GoreStep::glow);
}

TEST_F(GlowFixture, SummonStreaksEndWithinTheirLivesAndStopAtTheRoomLeft) {
    gore::SummonEvent e;
    e.pos[2] = 12;
    e.monster_size = 3;
    e.size = 1;
    e.birth = 1;
    e.colour[0] = 0.4f;
    e.seed = 99;
    in.dt = 1.0f / 60;
    struct Case {
        float age;
        bool some;
    } cases[] = {{-0.01f, false}, {0.2f, true}, {0.44f, true}, {0.86f, false}, {1.1f, false}};
    for (const Case& c : cases) {
        in.time = 1 + c.age;
        GorePass pass(in, opt);
        const std::uint32_t n = draw_summon(pass, in, v.data(), e, 200);
        EXPECT_EQ(n > 0, c.some) << c.age;
        EXPECT_EQ(n % 3, 0u);
        EXPECT_LE(n, 60u);
    }
    in.time = 1.2f;
    GorePass pass(in, opt);
    const std::uint32_t all = draw_summon(pass, in, v.data(), e, 200);
    ASSERT_EQ(all, 60u);  // every streak still lives at 0.2 s
    EXPECT_FLOAT_EQ(v[0].colour[0], 0.7f);  // head colour
    EXPECT_FLOAT_EQ(v[2].colour[0], 0.4f);  // the tail keeps the event colour
    EXPECT_FLOAT_EQ(v[2].alpha, 0.0f);
    // Room for 8 vertices holds two whole triangles; a third would need 9, and no partial triangle
    // is written.
    EXPECT_EQ(draw_summon(pass, in, v.data(), e, 8), 6u);
    // The same event gives the same streaks on every frame.
    std::vector<GoreVertex> again(64);
    draw_summon(pass, in, again.data(), e, 200);
    // The first six vertices of `v` come from the limited draw and those of `again` from the full
    // one, so this also shows that the limit cuts the end without changing what comes before.
    EXPECT_EQ(std::memcmp(again.data(), v.data(), 6 * sizeof(GoreVertex)), 0);
}

}  // namespace
}  // namespace qel::effects
