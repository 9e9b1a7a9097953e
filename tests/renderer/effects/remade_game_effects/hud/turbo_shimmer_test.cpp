/*
 * Checks how HUD texture names are sorted into turbo bars, faces and the rest, and which quads the
 * turbo cues give for such elements. The fixture feeds one hand-made bar of the first player to a
 * TurboShimmer and records what comes out, so the tests tell cues apart by colour, alpha and
 * extent. Level, pulse and learnt bar width stay in the shimmer between frames, so the order of
 * frames within a test matters. Time moves only where a test moves it.
 */
#include "runtime/renderer/effects/remade_game_effects/hud/turbo_shimmer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel::effects {
namespace {

// The turbo prefix counts in either case but only at the very start of a name, so XTRBO_1 is no
// bar.
TEST(HudKinds, NamesClassifyAndTheCacheFollowsTheFolder) {
    struct Case {
        const char* name;
        std::uint8_t want;
    } cases[] = {{"trbo_bar01", 1}, {"TRBO_X", 1}, {"P1_FACE_A", 2}, {"P1_FACE_HS", 0}, {"XTRBO_1", 0}, {"", 0}};
    for (const Case& c : cases) EXPECT_EQ(hud_kind_of_name(c.name), c.want) << c.name;

    struct Source : HudTextures {
        std::string folder = "A";
        int listed = 0;
        std::string model_dir(std::uint32_t) override { return folder; }
        std::vector<std::string> texture_names(std::uint32_t) override {
            ++listed;
            return folder == "A" ? std::vector<std::string>{"TRBO_1", "P2_FACE_X"} : std::vector<std::string>{"X"};
        }
    } src;
    HudKindCache cache;
    // The upper half of a texture number is the set and the lower half an index into its names:
    // 0x00050001 is entry 1, P2_FACE_X. Entry 7 lies past the two names and gives none.
    EXPECT_EQ(cache.kind(0x00050001u, &src), kHudFace);
    EXPECT_EQ(cache.kind(0x00050000u, &src), kHudTurboBar);
    EXPECT_EQ(cache.kind(0x00050007u, &src), kHudNone);
    // Three lookups in one set list its names once. A changed folder has to drop that list, or
    // entry 0 would still count as a turbo bar below.
    EXPECT_EQ(src.listed, 1);
    src.folder = "B";
    EXPECT_EQ(cache.kind(0x00050000u, &src), kHudNone);
    EXPECT_EQ(src.listed, 2);
    EXPECT_EQ(cache.kind(0xFFFFFFFFu, &src), kHudNone);
    EXPECT_EQ(cache.kind(0x00050000u, nullptr), kHudNone);
}

// Panels are 128 units wide and the result is clamped to 0..3: 384 / 128 gives 3, while 900 / 128
// would give 7 and is held at 3.
TEST(HudKinds, PlayerPanels) {
    EXPECT_EQ(hud_player(-20), 0);
    EXPECT_EQ(hud_player(127.9f), 0);
    EXPECT_EQ(hud_player(128), 1);
    EXPECT_EQ(hud_player(384), 3);
    EXPECT_EQ(hud_player(900), 3);
}

// Keeps the accepted quads in order; a small `room` makes it refuse further ones, as a full ring
// would.
struct Sink : HudQuadSink {
    std::vector<HudQuad> quads;
    std::size_t room = 1000;
    bool texture_valid(std::uint32_t t) override { return t != 0; }
    bool quad(const HudQuad& q) override {
        if (quads.size() >= room) return false;
        quads.push_back(q);
        return true;
    }
};

struct ShimmerFixture : ::testing::Test {
    TurboShimmer s;
    Sink sink;
    std::array<TurboHero, 4> heroes{};
    TurboShimmer::Options opt;
    float time = 10;

    std::vector<HudElement> bar(float width = 100) {
        HudElement e;
        e.texture = 0x10001;
        e.x0 = 10, e.x1 = 10 + width, e.y0 = 5, e.y1 = 9;
        e.u0 = 0, e.u1 = 1, e.v0 = 0, e.v1 = 1;
        // Fixed whatever the width, so the bar stays in the first player's panel and belongs to
        // heroes[0].
        e.centre_x = 60;
        e.kind = kHudTurboBar;
        return {e};
    }
    void frame(float rage, float width = 100) {
        heroes[0] = {true, rage};
        std::vector<HudElement> e = bar(width);
        // Only the quads of the latest frame are kept, while the shimmer's own state runs on.
        sink.quads.clear();
        s.run(e, true, heroes, time, opt, sink);
        EXPECT_TRUE(e.empty());
    }
};

TEST_F(ShimmerFixture, LevelsPulseOnlyWhenRisingAfterFirstSight) {
    frame(100);
    EXPECT_EQ(s.states[0].level, 3);
    EXPECT_EQ(s.states[0].pulse_level, 0);  // first sight: no pulse
    // The first level starts a hair below 30: 29.998 is still level 0, 29.999 already level 1.
    frame(29.998f);
    EXPECT_EQ(s.states[0].level, 0);
    frame(29.999f);
    EXPECT_EQ(s.states[0].level, 1);
    EXPECT_FLOAT_EQ(s.states[0].pulse_start, time);
    // 50 -> 65: a level-2 pulse, its gain 0.75.
    frame(50);
    time += 1;
    frame(65);
    EXPECT_EQ(s.states[0].pulse_level, 2);
    ASSERT_FALSE(sink.quads.empty());
    // At dt = 0 with flash: p = 0.4; the whole-bar pulse quad has alpha 0.4 x 0.85 x 0.75.
    bool found = false;
    for (const HudQuad& q : sink.quads)
        if (q.colour[0] == 1.5f && q.x0 == 10 && q.x1 == 110) found = found || std::fabs(q.alpha - 0.4f * 0.85f * 0.75f) < 1e-5f;
    EXPECT_TRUE(found);
}

// The second frame at 65 does not rise, so the pulse keeps its start and is sampled at 0.15 s:
// exp(-0.5) x 0.35 x 0.85 x 0.75 is about 0.135, against 0.255 at the start of a flash.
TEST_F(ShimmerFixture, WithoutFlashThePulsePeaksLower) {
    opt.flash = false;
    frame(50);
    time += 1;
    frame(65);
    time += 0.15f;  // the no-flash envelope peaks at 0.15 s
    frame(65);
    float pulse = 0;
    for (const HudQuad& q : sink.quads)
        if (q.colour[0] == 1.5f) pulse = std::max(pulse, q.alpha);
    EXPECT_NEAR(pulse, std::exp(0.15f / -0.3f) * 0.35f * 0.85f * 0.75f, 1e-4f);
}

TEST_F(ShimmerFixture, TheFullBarWidthIsLearntFromAPartialBar) {
    frame(5);
    EXPECT_FLOAT_EQ(s.states[0].full_width, 0.0f);  // below 8: unknown
    for (const HudQuad& q : sink.quads) EXPECT_NE(q.colour[0], 1.6f);  // no ticks
    // 100 units at half rage make a full bar of 200. The tick at 60 % would sit at x 130, past the
    // drawn end at 110, and is not expected.
    frame(50);
    EXPECT_FLOAT_EQ(s.states[0].full_width, 200.0f);
    // Level 1: one tick at 30 % of 200 from the bar's start, 4.4 wide (and,
    // as the level was just reached, a pulsing halo four times as wide).
    std::vector<HudQuad> ticks;
    // Green is compared too, because the light sweep has the same red of 1.6 but a green of 1.45.
    for (const HudQuad& q : sink.quads)
        if (q.colour[0] == 1.6f && q.colour[1] == 1.32f) ticks.push_back(q);
    ASSERT_EQ(ticks.size(), 2u);
    const HudQuad& tick = ticks[0];
    EXPECT_NEAR((tick.x0 + tick.x1) / 2, 10 + 60, 1e-4f);
    EXPECT_NEAR(tick.x1 - tick.x0, 200 * 0.022f, 1e-4f);
    // The tick's left edge is 70 - 2.2 = 67.8, which is 57.8 % of the way from 10 to 110.
    EXPECT_NEAR(tick.u0, 0.6f - 0.022f, 1e-4f);  // u interpolated over the element
    EXPECT_NEAR(ticks[1].x1 - ticks[1].x0, 4 * 200 * 0.022f, 1e-3f);
}

// A bar and a face of the same full hero, seen for the first time, so no pulse mixes with the
// steady glows. Untextured quads are counted as the face's frame, at full or 0.45 strength.
TEST_F(ShimmerFixture, ReducedMotionGivesSteadyGlowsAndNoSweep) {
    opt.reduced_motion = true;
    std::vector<HudElement> e = bar();
    HudElement face = e[0];
    face.kind = kHudFace;
    face.x0 = 20, face.x1 = 40, face.y0 = 0, face.y1 = 20;
    e.push_back(face);
    heroes[0] = {true, 100};
    s.run(e, true, heroes, time, opt, sink);
    int bar_glows = 0, frames = 0, sweeps = 0;
    for (const HudQuad& q : sink.quads) {
        if (q.textured && q.colour[0] == 1.6f && q.colour[1] == 1.45f) ++sweeps;
        if (q.textured && std::fabs(q.colour[0] - 1.2f) < 1e-6f) {
            ++bar_glows;
            EXPECT_FLOAT_EQ(q.alpha, 0.21f);
        }
        if (!q.textured) {
            ++frames;
            EXPECT_TRUE(std::fabs(q.alpha - 0.525f) < 1e-6f || std::fabs(q.alpha - 0.45f * 0.525f) < 1e-6f);
        }
    }
    EXPECT_EQ(bar_glows, 1);
    EXPECT_EQ(frames, 8);
    EXPECT_EQ(sweeps, 0);
}

TEST_F(ShimmerFixture, MaskedOrAbsentPlayersAndAFullRingDrawNothingMore) {
    opt.mask = 0x2;  // player 2 only
    frame(100);
    EXPECT_TRUE(sink.quads.empty());
    // A masked player's level is -1, distinct from the 0 of a visible bar with little rage.
    EXPECT_EQ(s.states[0].level, -1);
    opt.mask = 0xF;
    sink.room = 1;
    time = 10.2f;  // level-3 glows and sweep would give several quads
    frame(100);
    EXPECT_EQ(sink.quads.size(), 1u);
    // Without hero records nothing is drawn but the list is still emptied.
    std::vector<HudElement> e = bar();
    sink.room = 100;
    sink.quads.clear();
    s.run(e, false, heroes, time, opt, sink);
    EXPECT_TRUE(sink.quads.empty());
    EXPECT_TRUE(e.empty());
}

}  // namespace
}  // namespace qel::effects
