// Render cost model: upscaler scales, the measured terms at and around the
// two measurement points, and the all-maximum estimate that must meet the
// measured totals.
#include <gtest/gtest.h>

#include "runtime/gpu/render_cost.h"
#include "runtime/settings/graphics_options.h"

namespace qel::perf {
namespace {

// Pixel counts, as doubles because the model interpolates between them. 1440p and 4K are the two
// measurement points; 1080p is where the motion blur cost starts its slope.
constexpr double k1440 = 2560.0 * 1440.0;
constexpr double k4k = 3840.0 * 2160.0;
constexpr double k1080 = 1920.0 * 1080.0;

// The scale is per axis, so 0.5 means a quarter of the pixels. A known upscaler with an unknown or
// empty suffix renders at full size.
TEST(RenderCost, UpscalerAxisScales) {
    struct Case {
        const char* mode;
        double scale;
    } cases[] = {
        {"dlss_quality", 1 / 1.5}, {"xess_ultra_quality", 1 / 1.3}, {"dlss_ultra_performance", 1 / 3.0},
        {"fsr_native", 1.0},       {"fsr_balanced", 1 / 1.7},       {"xess_performance", 0.5},
        {"dlaa", 1.0},             {"msaa4", 1.0},                  {"off", 1.0},
        {"fsr_xyz", 1.0},          {"dlss_", 1.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(render_axis_scale(c.mode), c.scale) << c.mode;
}

TEST(RenderCost, MeasuredTerms) {
    PcSettings off;
    EXPECT_DOUBLE_EQ(measured_terms(off, k1440), 0.25);
    EXPECT_DOUBLE_EQ(measured_terms(off, k4k), 0.51);
    // On the line through both points: 720p lies 0.6 of their distance below 1440p, so 0.25 - 0.6
    // * 0.26 = 0.094.
    EXPECT_NEAR(measured_terms(off, 1280.0 * 720.0), 0.094, 1e-9);
    EXPECT_NEAR(measured_terms(off, 0.0), 0.042, 1e-12);

    PcSettings gi;
    gi.ray_traced_gi = "high";
    EXPECT_NEAR(measured_terms(gi, k1440), 0.25 + 1.79 + 1.01, 1e-12);
    gi.path_tracing = "low";
    // Path tracing replaces the 1.01 of ray-traced GI with 1.47; the shared 1.79 is charged once.
    EXPECT_NEAR(measured_terms(gi, k1440), 0.25 + 1.79 + 1.47, 1e-12);

    PcSettings water;
    water.water_quality = "ultra";
    EXPECT_NEAR(measured_terms(water, k1440), 0.25 + 0.08, 1e-12);
    water.ray_traced_lighting = "low";
    // With ray-traced lighting the water term is 0.24 in place of 0.08, not on top of it.
    EXPECT_NEAR(measured_terms(water, k1440), 0.25 + 1.79 + 0.24, 1e-12);

    PcSettings decals;
    decals.decals = "low";
    // Decals add 0.01 at 1440p and nothing at 4K.
    EXPECT_NEAR(measured_terms(decals, k1440), 0.26, 1e-12);
    EXPECT_NEAR(measured_terms(decals, k4k), 0.51, 1e-12);
    // Beyond 4K the decals term would go negative and stays at 0.
    EXPECT_NEAR(measured_terms(decals, 2 * k4k), 0.51 + (0.51 - 0.25) * (k4k / 4608000.0), 1e-9);

    PcSettings shadows;
    shadows.contact_shadows = "high";
    EXPECT_NEAR(measured_terms(shadows, k1440), 0.25 + 0.31, 1e-12);
    shadows.ray_traced_lighting = "low";
    EXPECT_NEAR(measured_terms(shadows, k1440), 0.25 + 1.79 + 0.15, 1e-12);
}

TEST(RenderCost, MotionBlurAtTheOutputResolution) {
    // Without options there is no unmeasured remainder, leaving the measured terms and the blur.
    const RenderCostModel model({}, PcSettings{});
    PcSettings s;
    EXPECT_NEAR(model.scene_gpu_ms(s, k1080), measured_terms(s, k1080), 1e-12);
    s.motion_blur = "high";
    EXPECT_NEAR(model.scene_gpu_ms(s, k1080) - measured_terms(s, k1080), 0.12, 1e-12);
    EXPECT_NEAR(model.scene_gpu_ms(s, k4k) - measured_terms(s, k4k), 0.5, 1e-12);
    s.motion_blur = "low";
    EXPECT_NEAR(model.scene_gpu_ms(s, k4k) - measured_terms(s, k4k), 0.35, 1e-12);
    // An upscaler renders fewer pixels; the blur still counts output pixels.
    s.aa_mode = "dlss_performance";
    // Half the size per axis leaves k4k / 4 pixels to render, while the blur keeps its full 4K
    // cost of 0.35.
    EXPECT_NEAR(model.scene_gpu_ms(s, k4k), measured_terms(s, k4k / 4) + 0.35, 1e-12);
}

TEST(RenderCost, AllMaximumMeetsTheMeasuredTotals) {
    const RenderCostModel model(costed_options(graphics_options()), PcSettings{});
    // With no weight there would be no remainder to share out.
    ASSERT_GT(model.max_weight(), 0);
    PcSettings s;
    // Relies on choices being ordered from lowest to highest.
    for (const GraphicsOption& o : graphics_options()) s.*o.member = o.choices.back().value;
    s.rt_world_geometry = "full";
    s.material_remaster = true;
    s.material_maps = "high";
    s.aa_mode = "off";
    // 6220800 is k4k - k1080, so the blur runs from 0.12 to 0.5; at 1440p it is about 0.2185.
    const double blur1440 = 0.12 + 0.38 * (k1440 - k1080) / 6220800.0;
    EXPECT_NEAR(model.scene_gpu_ms(s, k1440), 6.41 + blur1440, 1e-9);
    EXPECT_NEAR(model.scene_gpu_ms(s, k4k), 11.07 + 0.5, 1e-9);
    // Nothing above its reference: no share of the remainder.
    PcSettings lowest;
    for (const GraphicsOption& o : graphics_options()) lowest.*o.member = o.choices.front().value;
    EXPECT_EQ(model.unmeasured_weight(lowest), 0.0);
    EXPECT_NEAR(model.scene_gpu_ms(lowest, k1440), 0.25, 1e-12);
}

}  // namespace
}  // namespace qel::perf
