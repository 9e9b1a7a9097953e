// The per-frame scene state around the frame constants: the lighting mood's
// parameters and lights, the weathering rows raised by the weather, the
// remapped fog table and the water pass's record.
#include "runtime/renderer/frame/frame_constants.h"

#include <gtest/gtest.h>

#include <array>

namespace qel::scene_render {
namespace {

// The inputs, the carried state and the output block live together, so one test can fill the same
// block several times. A later fill must therefore overwrite what an earlier one left behind.
struct Fixture {
    FrameSettings settings;
    FrameSceneValues scene;
    ViewState view;
    FrameConstantState state;
    FrameCB cb;

    Fixture() {
        // The centre is half of the game's size: y_centre 192 comes back as a game_size height of
        // 384 in the water test.
        view.x_scale = 300, view.y_scale = 290, view.x_centre = 256, view.y_centre = 192, view.near_value = 2;
        scene.game_mode = kModeLevel;
        // Each colour byte differs, so a swapped channel is noticed: red 0x80 is expected in
        // fogc[0] and blue 0x20 in fogc[2].
        scene.fog_colour = 0xFF804020;
    }
    // The result holds pointers into this fixture, so it must not outlive it. In return, a test
    // can change settings, scene or view after the call and the same input sees the change at the
    // next fill.
    FrameConstantsInput input() {
        FrameConstantsInput in;
        in.settings = &settings;
        in.scene = &scene;
        in.view = &view;
        return in;
    }
};

TEST(FrameSceneState, LightingMoodSetsItsParametersAndUpToEightLights) {
    Fixture f;
    MoodValues mood;
    // Entry i holds (i + 1) tenths, so an expected number points back to its entry: 0.4 is v[3],
    // 0.8 is v[7] and 0.9 is v[8].
    for (int i = 0; i < 17; ++i) mood.v[i] = 0.1f * (i + 1);
    mood.world[0] = 0.3f, mood.world[1] = 0.6f;
    auto in = f.input();
    in.mood = &mood;
    // Mood level 0: the neutral parameters whatever the values.
    fill_frame_constants(in, f.state, f.cb, nullptr);
    EXPECT_EQ(f.cb.relight0, (F4{1, 1, 0, 0}));
    EXPECT_EQ(f.cb.relight1, (F4{1, 1, 1, 0}));
    EXPECT_EQ(f.cb.relight2, (F4{1, 0, 0, 0}));
    f.settings.lighting_mood = 1;
    fill_frame_constants(in, f.state, f.cb, nullptr);
    EXPECT_FLOAT_EQ(f.cb.relight0[0], 0.1f);
    EXPECT_FLOAT_EQ(f.cb.relight0[2], 0.3f);
    EXPECT_FLOAT_EQ(f.cb.relight1[0], 0.4f);
    EXPECT_FLOAT_EQ(f.cb.relight1[1], 0.6f);
    EXPECT_FLOAT_EQ(f.cb.relight1[3], 0.8f);
    EXPECT_FLOAT_EQ(f.cb.relight2[0], 0.5f);
    // The two world values travel in the fourth component of the first two light colour rows, and
    // are filled in even while there are no lights.
    EXPECT_FLOAT_EQ(f.cb.relight_lc[1][3], 0.6f);
    EXPECT_NEAR(f.cb.fogc[0], 0x80 / 255.0f * 0.9f, 1e-6f);  // fog colour times V8
    EXPECT_NEAR(f.cb.fogc[2], 0x20 / 255.0f * 0.9f, 1e-6f);

    mood.dynamic_lights = true;
    mood.light_scale = 2, mood.light_reach = 3;
    // This light gives the expected row: reach 4 x 3 = 12, and with a colour peak of 0.5 and
    // intensity 2, red is 0.5 / 0.5 x 2 = 2 and green 0.25 / 0.5 x 2 = 1.
    MoodLight good;
    good.position[0] = 1, good.radius = 4, good.colour[0] = 0.5f, good.colour[1] = 0.25f, good.intensity = 2;
    MoodLight spot = good;
    spot.kind = 1;
    MoodLight dark = good;
    dark.colour[0] = dark.colour[1] = 0;
    MoodLight flat = good;
    flat.radius = 0;
    mood.lights = {spot, good, dark, flat};
    // The list now holds fourteen lights, eleven of them copies of good, which is more than the
    // eight rows available.
    for (int i = 0; i < 10; ++i) mood.lights.push_back(good);
    fill_frame_constants(in, f.state, f.cb, nullptr);
    // The second component is the light count, capped at 8. The third is v[16] x light_scale, 1.7
    // x 2, and the fourth is v[10].
    EXPECT_EQ(f.cb.relight2, (F4{0.5f, 8, 1.7f * 2, 1.1f}));
    EXPECT_EQ(f.cb.relight_lp[0], (F4{1, 0, 0, 12}));
    EXPECT_FLOAT_EQ(f.cb.relight_lc[0][0], 2.0f);  // colour / its peak x intensity
    EXPECT_FLOAT_EQ(f.cb.relight_lc[0][1], 1.0f);
    EXPECT_FLOAT_EQ(f.cb.relight_lc[0][3], 0.3f);  // the world pair stays
    // Ray-traced lighting takes the lights over.
    in.rt_active = true;
    // The block still holds the previous fill's lights, so the zero row below shows that stale
    // rows are cleared as well as the count.
    fill_frame_constants(in, f.state, f.cb, nullptr);
    EXPECT_FLOAT_EQ(f.cb.relight2[1], 0.0f);
    EXPECT_EQ(f.cb.relight_lp[0], (F4{0, 0, 0, 0}));
    // Outside a level: neutral.
    f.scene.game_mode = 0x4001;
    fill_frame_constants(in, f.state, f.cb, nullptr);
    EXPECT_EQ(f.cb.relight1, (F4{1, 1, 1, 0}));
}

TEST(FrameSceneState, WeatherRaisesTheWeatheringRowsAndTheFogTableCanBeRemapped) {
    Fixture f;
    std::array<F4, 6> rows = {};
    rows[0] = {0.1f, 0.5f, 0.9f, 0};
    rows[1] = {0, 0.9f, 0, 0};
    WeatherProfile p;
    // The boost adds to the second component of a row and the sum is capped at 1: 0.5 + 0.3 = 0.8
    // in row 0, but 0.9 + 0.3 gives 1 in row 1.
    p.wetness_boost = 0.3f, p.snow_drift = 1;
    auto in = f.input();
    in.weathering = &rows;
    in.profile = p;
    fill_frame_constants(in, f.state, f.cb, nullptr);
    EXPECT_EQ(f.cb.weather[0], (F4{0, 0, 0, 0}));  // weathering off
    f.settings.weathering = 1;
    f.view.camera = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    fill_frame_constants(in, f.state, f.cb, nullptr);
    EXPECT_FLOAT_EQ(f.cb.weather[0][0], 0.1f);
    EXPECT_FLOAT_EQ(f.cb.weather[0][1], 0.8f);
    EXPECT_FLOAT_EQ(f.cb.weather[0][2], 1.0f);  // 0.9 + 0.216 capped
    EXPECT_FLOAT_EQ(f.cb.weather[1][1], 1.0f);
    // world_y gathers every third camera value starting from the second, that is entries 1, 4, 7
    // and 10.
    EXPECT_EQ(f.cb.world_y, (F4{2, 5, 8, 11}));
    // The exact565 setting clears the weather rows even though weathering is still at level 1.
    f.settings.exact565 = true;
    fill_frame_constants(in, f.state, f.cb, nullptr);
    EXPECT_EQ(f.cb.weather[0], (F4{0, 0, 0, 0}));

    std::array<float, 64> remapped;
    // Entry 5 becomes 250 here against 40 in the scene's own table, so the value read back tells
    // which table was used.
    for (int i = 0; i < 64; ++i) remapped[i] = 255.0f - i;
    f.scene.fog_table[5] = 40;
    in.fog_remap = &remapped;
    fill_frame_constants(in, f.state, f.cb, nullptr);
    EXPECT_FLOAT_EQ(FrameCB::packed(f.cb.fogt, 5), 40.0f);  // draw distance 0: the frame's table
    f.settings.draw_distance = 1;
    fill_frame_constants(in, f.state, f.cb, nullptr);
    EXPECT_FLOAT_EQ(FrameCB::packed(f.cb.fogt, 5), 250.0f);
}

TEST(FrameSceneState, SkyColourAndFogSwitchFollowTheirSettings) {
    Fixture f;
    f.scene.background = 0xFF336699;
    f.scene.fog_switch = 1;
    const std::array<float, 3> sky = {0.9f, 0.8f, 0.7f};
    auto in = f.input();
    in.sky_colour = &sky;
    fill_frame_constants(in, f.state, f.cb, nullptr);
    // The sky colour sits in components 1 to 3 of performance, so red 0x33 is read at index 1 and
    // the blue of the sky array, 0.7, at index 3.
    EXPECT_FLOAT_EQ(f.cb.performance[1], 0x33 / 255.0f);  // sky level 0: the frame's background
    EXPECT_EQ(f.state.fog_switch, 1);
    f.settings.sky = 1;
    f.settings.fog = false;
    fill_frame_constants(in, f.state, f.cb, nullptr);
    EXPECT_FLOAT_EQ(f.cb.performance[3], 0.7f);
    // The scene still asks for fog with its switch at 1; the user's setting overrides it.
    EXPECT_EQ(f.state.fog_switch, 0);
}

TEST(FrameSceneState, WaterRecordCarriesTheViewTargetJitterAndRectangle) {
    Fixture f;
    f.settings.water_pass = true;
    f.settings.water_quality = 2;
    f.settings.width = 1024, f.settings.height = 768;
    f.settings.jitter = true, f.settings.jitter_phases = 4;
    f.view.clip_bottom = 40;
    f.scene.light[0] = 0.5f, f.scene.shadeg[3] = 7;
    fill_frame_constants(f.input(), f.state, f.cb, nullptr);
    const WaterRecord& w = f.state.water;
    EXPECT_FLOAT_EQ(w.view[2], 256.0f);
    EXPECT_FLOAT_EQ(w.game_size[1], 384.0f);
    EXPECT_FLOAT_EQ(w.near_value, 2.0f);
    EXPECT_FLOAT_EQ(w.quality, 2.0f);
    EXPECT_FLOAT_EQ(w.target[2], 1.0f / 1024);
    EXPECT_FLOAT_EQ(w.jitter[0], 0.0f);   // Halton(1, 2) - 0.5
    EXPECT_NEAR(w.jitter[1], 1.0f / 3 - 0.5f, 1e-6f);
    // The target is twice the game's size (768 / 384), so the 40 clipped rows become 80 and the
    // rectangle ends at 768 - 80 = 688.
    EXPECT_FLOAT_EQ(w.rect[3], 688.0f);
    EXPECT_FLOAT_EQ(w.light[0], 0.5f);
    EXPECT_FLOAT_EQ(w.shading[3], 7.0f);
}

}  // namespace
}  // namespace qel::scene_render
