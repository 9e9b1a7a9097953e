/*
 * Checks how environment variables and test hooks become effect options, how the quality levels
 * size the particle pool, and how a frame's input is packed into the constants for the shaders.
 * Variables come in through a map-backed reader, so a case depends on the text it lists and not on
 * the machine's environment. The test pattern, its time step and its floor offset come from the
 * hooks instead, which must be set before the options are read.
 */
#include "runtime/renderer/effects/remade_game_effects/fx_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "runtime/renderer/effects/remade_game_effects/fx_constants.h"
#include "tests/renderer/effects/remade_game_effects/env_reader.h"
#include "tests/support/hooks_scope.h"

namespace qel::effects {
namespace {

TEST(FxOptions, PresenceSwitchesAndClampedNumbers) {
    const FxOptions none = read_fx_options(env_of({}));
    EXPECT_FALSE(none.debug || none.names || none.test || none.no_replace);
    EXPECT_EQ(none.test_count, 1u);
    EXPECT_FLOAT_EQ(none.boost, 1);

    struct Case {
        int test;
        std::uint32_t count;
        double dt;
        float step;
        const char* boost;
        float boost_value;
    };
    // Pattern 0 still turns the test on and asks for one, since the hook is set at all; 500 is cut
    // to 64. The step is held to 0..0.05, so -1 gives 0 and 1 gives 0.05, while 0.02 passes
    // unchanged.
    for (const Case c : {Case{0, 1, -1, 0, "1000", 100}, Case{500, 64, 1, 0.05f, "-3", 0},
                         Case{2, 2, 0.02, 0.02f, "2.5", 2.5f}}) {
        test::HooksScope hooks;
        hooks->fx_test_pattern = c.test;
        hooks->fx_test_step = c.dt;
        const FxOptions o = read_fx_options(
            env_of({{"QEL_SCENE_FX_DEBUG", ""}, {"QEL_SCENE_FX_NOREPLACE", ""}, {"QEL_SCENE_FX_BOOST", c.boost}}));
        EXPECT_TRUE(o.debug);
        EXPECT_TRUE(o.no_replace) << "present, even empty";
        EXPECT_TRUE(o.test);
        EXPECT_EQ(o.test_count, c.count) << c.test;
        EXPECT_FLOAT_EQ(o.test_step, c.step) << c.dt;
        EXPECT_FLOAT_EQ(o.boost, c.boost_value) << c.boost;
    }
}

TEST(FxOptions, PoolSizeByEffectAndWeatherLevels) {
    struct Case {
        int fx, decals, weather;
        bool chimney, exact;
        bool gpu;
        std::uint32_t pool;
        bool particles;
    };
    // The higher of the effect and weather levels sets the size: 1 gives 12288, 2 gives 24576.
    // Decals or chimney smoke alone get 2048, and decals alone do so without particles. The last
    // row has all levels up, yet the exact flag wins and leaves no pool.
    const Case cases[] = {
        {0, 0, 0, false, false, false, 0, false},  {2, 0, 0, false, false, true, 24576, true},
        {1, 0, 1, false, false, true, 12288, true}, {1, 0, 2, false, false, true, 24576, true},
        {0, 0, 2, false, false, true, 24576, true}, {0, 0, 1, false, false, true, 12288, true},
        {0, 1, 0, false, false, true, 2048, false}, {0, 0, 0, true, false, true, 2048, true},
        {2, 2, 2, true, true, false, 0, false},
    };
    for (const Case& c : cases) {
        const FxPoolPlan p = plan_fx_pool(c.fx, c.decals, c.weather, c.chimney, c.exact);
        EXPECT_EQ(p.gpu, c.gpu) << c.fx << c.decals << c.weather;
        EXPECT_EQ(p.pool, c.pool) << c.fx << c.decals << c.weather;
        EXPECT_EQ(p.particles, c.particles) << c.fx << c.decals << c.weather;
        EXPECT_EQ(p.decals, c.gpu && c.decals != 0);
    }
    EXPECT_EQ(plan_fx_pool(1, 2, 0, false, false).decal_capacity, 192u);
    EXPECT_EQ(plan_fx_pool(1, 1, 0, false, false).decal_capacity, 64u);
}

TEST(FxOptions, ChimneySmokeSwitchedOffOnlyByZero) {
    EXPECT_FALSE(FxSwitches::read(env_of({})).chimney_off);
    EXPECT_TRUE(FxSwitches::read(env_of({{"QEL_SCENE_CHIMNEY_SMOKE", "0"}})).chimney_off);
    EXPECT_FALSE(FxSwitches::read(env_of({{"QEL_SCENE_CHIMNEY_SMOKE", "1"}})).chimney_off);
    // A word is no zero here, unlike in the boost and living air variables, where it reads as the
    // number 0.
    EXPECT_FALSE(FxSwitches::read(env_of({{"QEL_SCENE_CHIMNEY_SMOKE", "off"}})).chimney_off);
}

TEST(FxConstantsFill, ProjectionWindFloorAndLights) {
    FxConstantsInput in;
    in.x_centre = 320;
    in.wide_offset = 64;
    in.near = 0;
    in.target_width = 1280;
    in.target_height = 768;
    in.jitter_x = 0.5f;
    in.jitter_y = 0.25f;
    in.world_to_view[1][1] = -1;
    in.fx_level = 2;
    in.ambient = 255;
    EffectFrame fx;
    fx.effect_lights[3].pos_range[3] = 7;
    const FxConstants c = fx_constants(in, fx);
    EXPECT_FLOAT_EQ(c.vproj[2], 384);
    EXPECT_FLOAT_EQ(c.scr[2], 1);  // near not above 0
    // The jitter is scaled by 2 over the target size: 2 * 0.5 / 1280 = 1 / 1280 across, and -2 *
    // 0.25 / 768 down, with the sign turned for y.
    EXPECT_FLOAT_EQ(c.tm[0], 1 / 1280.0f);
    EXPECT_FLOAT_EQ(c.tm[1], -0.5f / 768);
    EXPECT_FLOAT_EQ(c.simp[3], 1.35f);
    EXPECT_FLOAT_EQ(c.misc[2], 0.22f);
    EXPECT_FLOAT_EQ(c.upv[1], -1);
    EXPECT_FLOAT_EQ(c.upv[3], -1e9f);
    EXPECT_FLOAT_EQ(c.amb[0], 0.55f);
    // Light 3 lands in row 6, which fits two rows to a light with the position and range first.
    EXPECT_FLOAT_EQ(c.lights[6][3], 7);
    // Time 0 at the origin: g = clamp(0.5 + 0.18 sin 1.7); gust (0.95 g + 0.5) * speed.
    const float g = 0.5f + 0.18f * std::sin(1.7f);
    // In numbers: g is about 0.678, inside the clamp, the gust about 1.144, and the result about
    // 0.95.
    EXPECT_NEAR(c.simp[0], 0.83f * (0.95f * g + 0.5f), 1e-5f);
    EXPECT_EQ(c.cnt[0], 0u);
}

// The test floor's offset is a plain number; the living-air amount is 1
// unset or empty, else clamped to 0..3.
TEST(FxOptions, TestFloorOffsetAndLivingAirAmount) {
    const FxOptions none = read_fx_options(env_of({}));
    EXPECT_FLOAT_EQ(none.test_y, 0);
    EXPECT_FLOAT_EQ(none.living_air, 1);
    struct Case {
        const char* air;
        float amount;
    } cases[] = {{"", 1}, {"-2", 0}, {"5", 3}, {"1.5", 1.5f}, {"0", 0}};
    // Empty text counts as unset and gives 1, not the 0 that a plain number parse would give.
    for (const Case& c : cases) {
        test::HooksScope hooks;
        hooks->fx_test_floor = -0.75f;
        const FxOptions o = read_fx_options(env_of({{"QEL_SCENE_LIVING_AIR", c.air}}));
        EXPECT_FLOAT_EQ(o.living_air, c.amount) << "'" << c.air << "'";
        EXPECT_FLOAT_EQ(o.test_y, -0.75f);
    }
}

}  // namespace
}  // namespace qel::effects
