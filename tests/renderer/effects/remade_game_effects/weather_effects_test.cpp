/*
 * Pins down the numbers of the scene wind and of the weather groups. Each weather case calls
 * begin, which sets the time step and the restart flag, and then emit_weather, which adds groups
 * to the same frame, so the order matters. The first begin, or a long jump in time, gives a
 * restart frame with one pre-warmed batch; other frames emit rate times intensity times time step.
 * In a group, kcfs holds the kind, count and seed at 0, 1 and 3.
 */
#include "runtime/renderer/effects/remade_game_effects/weather_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qel::effects {
namespace {

TEST(SceneWind, RealmTableAndGusts) {
    const float c[3] = {0, 0, 0};
    // Realms 1, 3 and 11 have winds of their own; -1, 0, 12 and 300 lie outside the table and
    // share the fallback of angle 0.6 and speed 0.8.
    const struct {
        int realm;
        float angle, speed;
    } cases[] = {{1, 0.75f, 1.4f}, {3, 1.1f, 2.6f}, {11, 0.15f, 3.4f}, {-1, 0.6f, 0.8f}, {0, 0.6f, 0.8f},
                 {12, 0.6f, 0.8f}, {300, 0.6f, 0.8f}};
    for (const auto& k : cases) {
        const SceneWind w = scene_wind_for(k.realm, c, 0);
        EXPECT_NEAR(w.dir_x, std::cos(k.angle), 1e-6) << k.realm;
        EXPECT_NEAR(w.dir_z, std::sin(k.angle), 1e-6) << k.realm;
        EXPECT_FLOAT_EQ(w.speed, k.speed) << k.realm;
        // At t = 0, r = 0: g = 0.5 + 0.18 sin 1.7.
        EXPECT_NEAR(w.gust, 0.5f + 0.18f * std::sin(1.7f), 1e-6);
        // For realm 1 the gust is 0.6785, so wx = 1.4 * (0.95 * 0.6785 + 0.55) * cos 0.75, about
        // 1.224.
        EXPECT_NEAR(w.wx, k.speed * (0.95f * w.gust + 0.55f) * w.dir_x, 1e-5);
    }
    for (float t = 0; t < 60; t += 0.7f) {
        const float p[3] = {t * 3, 0, -t};
        const SceneWind w = scene_wind_for(2, p, t);
        EXPECT_GE(w.gust, 0);
        EXPECT_LE(w.gust, 1);
    }
}

class WeatherTest : public ::testing::Test {
protected:
    EffectFrame fx;
    DecalPool decals{8};
    FootprintTracker steps;
    WeatherInput rain() {
        WeatherInput w;
        w.level = 1;
        w.kind = 1;
        w.intensity = 0.72f;
        w.centre[0] = 100;
        w.centre[2] = 50;
        w.floor = 2;
        return w;  // no wind
    }
};

TEST_F(WeatherTest, RestartFrameLaysPrewarmedGroupsLow) {
    fx.begin({5, 0}, decals, steps);  // the first frame is a restart
    ASSERT_TRUE(fx.clear_request);
    emit_weather(fx, rain());
    ASSERT_EQ(fx.groups.size(), 3u);  // streams 1, 2 and 8 at level 1
    // trunc(0.45 * 560 * 0.72) = 181; 0.45 * 150 * 0.72 = 48.6; 0.45 * 60 * 0.72 = 19.4 -> 24.
    EXPECT_EQ(fx.groups[0].kcfs[1], 181u);
    EXPECT_EQ(fx.groups[1].kcfs[1], 48u);
    EXPECT_EQ(fx.groups[2].kcfs[1], 24u);
    for (const FxGroup& g : fx.groups) EXPECT_EQ(g.extra[1], 1);
    EXPECT_FLOAT_EQ(fx.groups[0].pos_radius[1], 12);  // 10 above the floor
    EXPECT_FLOAT_EQ(fx.groups[1].pos_radius[1], 9.5f);
    EXPECT_FLOAT_EQ(fx.groups[0].pos_radius[0], 100);
    EXPECT_FLOAT_EQ(fx.groups[0].extra[0], 0.4f * 0.72f);

    // The next normal frame emits by rate, high above the floor, not pre-warmed.
    fx.begin({5.05f, 0}, decals, steps);
    emit_weather(fx, rain());
    ASSERT_FALSE(fx.groups.empty());
    EXPECT_EQ(fx.groups[0].kcfs[1], 20u);  // 560 * 0.72 * 0.05 = 20.16
    // 23 is 21 above the floor at 2, against 10 above it on the restart frame.
    EXPECT_FLOAT_EQ(fx.groups[0].pos_radius[1], 23);
    for (const FxGroup& g : fx.groups) EXPECT_EQ(g.extra[1], 0);
}

TEST_F(WeatherTest, StreamsPerKindAndLevel) {
    const struct {
        int kind, level;
        std::vector<FxKind> want;
    } cases[] = {
        {1, 1, {FxKind::precipitation, FxKind::precipitation, FxKind::mote}},
        {1, 2, {FxKind::precipitation, FxKind::precipitation, FxKind::mote, FxKind::smoke}},
        {2, 1, {FxKind::precipitation, FxKind::precipitation}},
        {3, 1, {FxKind::ember, FxKind::ash}},
        {3, 2, {FxKind::ember, FxKind::ember, FxKind::ash}},
        {4, 2, {FxKind::smoke, FxKind::precipitation}},
        {0, 2, {}},
        {1, 0, {}},
    };
    for (const auto& c : cases) {
        // A fresh frame makes the next begin a restart. Without it the time would stay at 1, the
        // step would be 0 and every case after the first would emit nothing.
        fx = EffectFrame{};
        fx.begin({1, 0}, decals, steps);
        WeatherInput w = rain();
        w.kind = c.kind;
        w.level = c.level;
        emit_weather(fx, w);
        std::vector<FxKind> got;
        for (const FxGroup& g : fx.groups) got.push_back(static_cast<FxKind>(g.kcfs[0]));
        EXPECT_EQ(got, c.want) << c.kind << " " << c.level;
    }
}

TEST_F(WeatherTest, FaintOrStillWeatherEmitsNothingAndCountsAreCapped) {
    fx.begin({1, 0}, decals, steps);
    WeatherInput w = rain();
    w.intensity = 0.05f;
    EXPECT_EQ(emit_weather(fx, w), 0u);
    // The same time again, so rate times step is 0 and even full rain adds no group.
    fx.begin({1, 0}, decals, steps);  // dt 0, no restart
    EXPECT_EQ(emit_weather(fx, rain()), 0u);
    fx.begin({1.05f, 0}, decals, steps);
    w = rain();
    w.intensity = 20;  // 560 * 20 * 0.05 = 560 a frame: capped at 64 by the book, 96 by the weather
    emit_weather(fx, w);
    EXPECT_EQ(fx.groups[0].kcfs[1], 64u);
    // Restart counts clamp at 220.
    fx.begin({9, 0}, decals, steps);
    emit_weather(fx, w);
    EXPECT_EQ(fx.groups[0].kcfs[1], 220u);
}

TEST_F(WeatherTest, WindCarriesThePositionsAndVelocities) {
    fx.begin({1, 0}, decals, steps);
    WeatherInput w = rain();
    w.wind.wx = 2;
    w.wind.wz = -1;
    emit_weather(fx, w);
    // The centre is shifted upwind by 0.65 times the wind: 100 - 0.65 * 2 in x and 50 + 0.65 in z.
    // The velocity gains 1.25 times the wind on top of a fixed drift of 0.85 and 0.45.
    EXPECT_FLOAT_EQ(fx.groups[0].pos_radius[0], 100 - 1.3f);
    EXPECT_FLOAT_EQ(fx.groups[0].pos_radius[2], 50 + 0.65f);
    EXPECT_FLOAT_EQ(fx.groups[0].vel_spread[0], 2.5f + 0.85f);
    EXPECT_FLOAT_EQ(fx.groups[0].vel_spread[2], -1.25f + 0.45f);
    // The seed follows the frame counter, so the same group gets another seed on the next frame.
    EXPECT_EQ(fx.groups[0].kcfs[3], fx_mix(fx.frame_counter * 0x9E3779B1u ^ 0x8E3BF8B0u));
}

}  // namespace
}  // namespace qel::effects
