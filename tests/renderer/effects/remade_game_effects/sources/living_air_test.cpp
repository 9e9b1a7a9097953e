/*
 * The realm, wind, option text and weather position helpers are checked as plain functions of
 * their arguments. The air streams are then run through emit_living_air over a series of short
 * frames, because a stream gathers fractions of a particle from step to step before it emits. The
 * spawn book in the effect frame holds those fractions, so it is cleared between cases that must
 * not affect each other.
 */
#include "runtime/renderer/effects/remade_game_effects/sources/living_air.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qel::effects {
namespace {

TEST(SceneRealm, FrameRealmThenTheGameWordInPlay) {
    struct Case {
        int frame_realm;
        std::uint32_t mode, word;
        int realm;
    };
    // A frame realm of 0 or more wins over the word, as 3 does over 9. With -1 the word counts in
    // modes 0x400F and 0x400B, but not in 0x4001, and must fit a byte: 255 passes and 300 gives
    // -1.
    for (const Case c : {Case{3, 0, 9, 3}, Case{-1, 0x400F, 4, 4}, Case{-1, 0x400B, 1, 1}, Case{-1, 0x400B, 255, 255},
                         Case{-1, 0x400B, 300, -1}, Case{-1, 0x4001, 4, -1}}) {
        EXPECT_EQ(scene_realm(c.frame_realm, c.mode, c.word), c.realm) << c.frame_realm << " " << c.word;
    }
    // Realm 1 by the game word: its wind; the word 300 leaves the default.
    const float centre[3] = {};
    const SceneWind w1 = scene_wind_for(scene_realm(-1, 0x400B, 1), centre, 0);
    EXPECT_NEAR(w1.speed, 1.4f, 1e-6f);
    EXPECT_NEAR(w1.dir_x, std::cos(0.75f), 1e-6f);
    // The word 300 resolves to realm -1, which gets the default speed of 0.8 rather than an error.
    EXPECT_NEAR(scene_wind_for(scene_realm(-1, 0x400B, 300), centre, 0).speed, 0.8f, 1e-6f);
}

TEST(LivingAirAmount, OptionTextClampedToThree) {
    struct Case {
        const char* text;
        float amount;
    };
    for (const Case c : {Case{nullptr, 1}, Case{"", 1}, Case{"0", 0}, Case{"5", 3}, Case{"-2", 0}, Case{"1.5", 1.5f}}) {
        // The message needs its own null check, since streaming a null character pointer is
        // undefined.
        EXPECT_FLOAT_EQ(living_air_amount(c.text), c.amount) << (c.text ? c.text : "unset");
    }
}

TEST(WeatherCentre, CameraTargetOrTwentyEightUnitsAhead) {
    // The third column is the view direction and the fourth the eye, so 28 units ahead of (5, 2,
    // 7) is (33, 2, 7). An all-zero target counts as unset and selects this path.
    const float view_to_world[3][4] = {{0, 0, 1, 5}, {0, 1, 0, 2}, {-1, 0, 0, 7}};  // looking along +x
    const float zero[3] = {0, 0, 0}, target[3] = {1, 0, 0};
    float c[3];
    weather_centre(zero, view_to_world, c);
    EXPECT_FLOAT_EQ(c[0], 33);
    EXPECT_FLOAT_EQ(c[1], 2);
    EXPECT_FLOAT_EQ(c[2], 7);
    weather_centre(target, view_to_world, c);
    EXPECT_FLOAT_EQ(c[0], 1);
    // Without a known floor the result is 4 below the centre, here 0 - 4; with the flag set, the
    // given 9 is used as it is.
    EXPECT_FLOAT_EQ(weather_floor(c, false, 9), -4);
    EXPECT_FLOAT_EQ(weather_floor(c, true, 9), 9);
}

class LivingAirTest : public ::testing::Test {
protected:
    EffectFrame fx;
    DecalPool decals{4};
    FootprintTracker steps;

    // Steps frames 0.05 s apart until the streams have emitted, collecting
    // the kinds seen.
    std::vector<FxKind> kinds(const LivingAirInput& in) {
        std::vector<FxKind> seen;
        // Forty frames cover about two seconds, enough for the slow streams in the table to save
        // up a whole particle.
        for (int i = 0; i < 40; ++i) {
            fx.begin({t_, 0}, decals, steps);
            t_ += 0.05f;
            emit_living_air(fx, in);
            for (const FxGroup& g : fx.groups) {
                const auto k = static_cast<FxKind>(g.kcfs[0]);
                if (std::find(seen.begin(), seen.end(), k) == seen.end()) seen.push_back(k);
                // No single group may hold more than 48 particles, whatever the stream's rate.
                EXPECT_LE(g.kcfs[1], 48u);
            }
        }
        // Sorted by enum value, so the expected lists in the table must follow the enum order as
        // well.
        std::sort(seen.begin(), seen.end());
        return seen;
    }
    float t_ = 3;
};

TEST_F(LivingAirTest, StreamsByRealmLevelKindAndWeather) {
    using K = FxKind;
    struct Case {
        int realm, level_kind;
        bool dry;
        std::vector<FxKind> kinds;
    };
    // In realm 1 the precipitation disappears when the air is not dry, and level kind 3 has ash in
    // its place. Realm 9 has precipitation with level kind 0 but not with 2, and an unknown realm
    // keeps just the motes.
    const Case cases[] = {
        {1, 0, true, {K::mote, K::precipitation}},
        {1, 0, false, {K::mote}},
        {1, 3, true, {K::mote, K::ash}},
        {2, 5, true, {K::ember, K::ash}},
        {4, 1, true, {K::mote, K::ash, K::moth}},
        {7, 3, true, {K::mote}},
        {9, 2, true, {K::mote}},
        {9, 0, true, {K::mote, K::precipitation}},
        {-1, 0, true, {K::mote}},
    };
    for (const Case& c : cases) {
        // Fractions saved by the previous realm's streams would otherwise carry over and could
        // bring one of its kinds forward.
        fx.spawn_book.clear();
        LivingAirInput in;
        in.fx_level = 2;
        in.realm = c.realm;
        in.level_kind = c.level_kind;
        in.dry = c.dry;
        EXPECT_EQ(kinds(in), c.kinds) << "realm " << c.realm << " level kind " << c.level_kind << " dry " << c.dry;
    }
}

TEST_F(LivingAirTest, AmountScalesByLevelAndLoadAndStopsWithoutAStep) {
    LivingAirInput in;
    in.fx_level = 1;
    in.load_scale = 0.2f;  // counts as 0.35
    fx.begin({t_, 0}, decals, steps);
    EXPECT_EQ(emit_living_air(fx, in), 0u) << "the first frame has no step";
    fx.begin({t_ + 0.05f, 0}, decals, steps);
    emit_living_air(fx, in);
    // at() throws if the stream made no slot, so a changed key fails here instead of reading an
    // empty carry.
    const auto& slot = fx.spawn_book.slots().at(0x4149520000000001ull);
    // 44 * 0.55 * 0.35 * 0.05 is about 0.42, less than one particle, so the whole amount is still
    // in the carry and can be compared directly.
    EXPECT_NEAR(slot.carry, 44 * 0.55f * 0.35f * 0.05f, 1e-4f);  // the default realm's motes
    in.amount = 0;
    fx.begin({t_ + 0.1f, 0}, decals, steps);
    EXPECT_EQ(emit_living_air(fx, in), 0u);
}

}  // namespace
}  // namespace qel::effects
