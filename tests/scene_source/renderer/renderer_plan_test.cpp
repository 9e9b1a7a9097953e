// A renderer plan from the renderer record and the source's switches: the
// option levels' clamps and defaults, exact 5-6-5 switching the added effects off, the upscaler's
// single sample and render scale, the 2D layer of each HUD style, and the
// shader cache folder.
#include "runtime/scene_source/renderer/renderer_plan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/scene_source/settings_overlay.h"
#include "runtime/scene_source/live_source_switches.h"
#include "tests/board/support/temp_dir.h"

namespace qel::scene_source {
namespace {

// The settings a plan is made from, staged as the settings bridge and the
// diagnostics stage them: the record's options read into the record, the
// switches kept as their words.
struct Settings {
    SettingsOverlay overlay;
    // The default record is staged before any switch is put, so a Settings{} with nothing set
    // yields the plain defaults that several tests below compare against.
    Settings() { overlay.stage(RendererRecord{}); }  // none of the process's own
    // Switches go in as text, so each test runs the parsing as well as the planning. Passing "" is
    // not the same act as leaving a switch out, and the tables below test both. Returning *this
    // lets calls chain.
    Settings& set(const char* name, const char* words) {
        overlay.put(name, words);
        return *this;
    }
    // The switches are read from the overlay again on every call, so a set() made after one plan
    // shows up in the next. Options need the record as well as the switches; layer() below needs
    // the switches alone.
    scene_render::RenderOptions options(const PlanInputs& in) const {
        return plan_render_options(in, overlay.record(), read_plan_switches(overlay));
    }
    LayerPlan layer(const PlanInputs& in) const { return plan_layer(in, read_plan_switches(overlay)); }
};

// Fills in just the render size and aspect. Everything else keeps the PlanInputs defaults until a
// test assigns it.
PlanInputs inputs(std::uint32_t w, std::uint32_t h, float aspect) {
    PlanInputs in;
    in.width = w;
    in.height = h;
    in.aspect = aspect;
    return in;
}

TEST(RendererPlan, TheOptionTableClampsTruncatesAndDefaults) {
    struct Case {
        const char* name;
        const char* value;  // null: unset
        // Exactly one of the two member pointers is set in each row, because the options are a mix
        // of int and std::uint32_t fields. The loop uses this one when it is not null and
        // otherwise the next, so a row with both null would dereference a null member pointer.
        int scene_render::RenderOptions::*field32;
        std::uint32_t scene_render::RenderOptions::*fieldu;
        long expected;
    };
    using O = scene_render::RenderOptions;
    // Values out of range go to the nearest limit: bounce depth "9" gives 4 and "0" gives 1.
    // Fractions are cut, not rounded, so "2.9" gives 2. Infinity and huge numbers clamp too
    // ("-inf" gives 1, "1e20" gives 16), while "nan" has no nearest limit and gives the default, 3
    // for bounce quality. The limit has to apply before the conversion to an integer, since
    // converting a floating value that does not fit is undefined.
    const Case cases[] = {
        {"QEL_SCENE_BOUNCE_DEPTH", "9", &O::bounce_depth, nullptr, 4},
        {"QEL_SCENE_BOUNCE_DEPTH", "0", &O::bounce_depth, nullptr, 1},
        {"QEL_SCENE_BOUNCE_DEPTH", nullptr, &O::bounce_depth, nullptr, 2},
        {"QEL_SCENE_BOUNCE_DEPTH", "", &O::bounce_depth, nullptr, 2},
        {"QEL_SCENE_BOUNCE_DEPTH", "2.9", &O::bounce_depth, nullptr, 2},
        {"QEL_SCENE_BOUNCE_QUALITY", nullptr, &O::bounce_quality, nullptr, 3},
        {"QEL_SCENE_BOUNCE_QUALITY", "-4", &O::bounce_quality, nullptr, 0},
        {"QEL_SCENE_TRANSLUCENT_SHADOWS", "7", &O::translucent_shadows, nullptr, 2},
        {"QEL_SCENE_ANISO", "0", nullptr, &O::anisotropy, 1},
        {"QEL_SCENE_ANISO", "32", nullptr, &O::anisotropy, 16},
        {"QEL_SCENE_ANISO", "8.7", nullptr, &O::anisotropy, 8},
        {"QEL_SCENE_PARTICLES", "5", nullptr, &O::particles, 2},
        {"QEL_SCENE_GPU_FX", "2", nullptr, &O::gpu_fx, 2},
        {"QEL_SCENE_DECALS", "1", nullptr, &O::decals, 1},
        {"QEL_SCENE_MATERIALS", "3", nullptr, &O::materials, 1},
        {"QEL_SCENE_PBR_TEXTURES", "2", nullptr, &O::pbr_textures, 2},
        {"QEL_SCENE_TRANSPARENCY", "1", nullptr, &O::transparency, 1},
        {"QEL_SCENE_ENVIRONMENT", "9", nullptr, &O::environment, 2},
        {"QEL_SCENE_GEOMETRY", "3", nullptr, &O::geometry, 3},
        {"QEL_SCENE_ANISO", "x", nullptr, &O::anisotropy, 1},
        {"QEL_SCENE_ANISO", "1e20", nullptr, &O::anisotropy, 16},
        {"QEL_SCENE_BOUNCE_QUALITY", "nan", &O::bounce_quality, nullptr, 3},
        {"QEL_SCENE_BOUNCE_DEPTH", "-inf", &O::bounce_depth, nullptr, 1},
        {"QEL_SCENE_MATERIALS", "0.5", nullptr, &O::materials, 0},
        {"QEL_SCENE_TRANSPARENCY", "-1", nullptr, &O::transparency, 0},
        {"QEL_SCENE_PARTICLES", nullptr, nullptr, &O::particles, 0},
    };
    for (const Case& c : cases) {
        // A fresh Settings for each row keeps one row's switch from reaching the next.
        Settings s;
        if (c.value) s.set(c.name, c.value);
        const O o = s.options(inputs(640, 480, 4.0f / 3.0f));
        const long got = c.field32 ? long(o.*c.field32) : long(o.*c.fieldu);
        EXPECT_EQ(got, c.expected) << c.name << "=" << (c.value ? c.value : "(unset)");
    }
}

// The enhancement mask reaches the renderer (realm mist and themed light
// read it there), cut to the bits in use.
TEST(RendererPlan, TheEnhancementMaskReachesTheRenderer) {
    struct Case {
        const char* value;  // null: unset
        std::uint16_t expected;
    };
    // "40" is 0x28, bits 3 and 5. "65535" sets all sixteen bits and comes back as 0x7BF, which
    // drops bit 6 and everything above bit 10. Unlike the option levels, a number out of range is
    // not clamped: "1e300" gives 0, and "-1" gives 0 instead of wrapping to a full mask.
    const Case cases[] = {{nullptr, 0},    {"", 0},      {"40", 0x28},       {"8.9", 0x08},
                          {"65535", 0x7BF}, {"-1", 0},    {"1e300", 0},       {"nan", 0}};
    for (const Case& c : cases) {
        Settings s;
        if (c.value) s.set("QEL_SCENE_ENHANCEMENTS", c.value);
        const scene_render::RenderOptions o = s.options(inputs(640, 480, 4.0f / 3.0f));
        EXPECT_EQ(o.enhancements, c.expected) << (c.value ? c.value : "(unset)");
    }
}

TEST(RendererPlan, FlagsAndExact565) {
    Settings s;
    // Both effects are asked for at level 2 so that the zeros expected below can come only from
    // exact 5-6-5 overriding them. Trilinear goes off as well, though no switch here names it.
    s.set("QEL_SCENE_GPU_FX", "2").set("QEL_SCENE_DECALS", "2").set("QEL_SCENE_EXACT565", "1");
    // "0.0" must count as off, so the flag is judged by its number and not by matching the text
    // "0".
    s.set("QEL_SCENE_DOF", "1").set("QEL_SCENE_LAYER_GAMMA", "0").set("QEL_SCENE_BLEND_BIAS", "0.0");
    scene_render::RenderOptions o = s.options(inputs(640, 480, 4.0f / 3.0f));
    EXPECT_EQ(o.gpu_fx, 0u);
    EXPECT_EQ(o.decals, 0u);
    EXPECT_EQ(o.exact565, 1);
    EXPECT_EQ(o.trilinear, 0);
    EXPECT_EQ(o.dof, 1);
    EXPECT_EQ(o.layer_gamma, 0);
    EXPECT_EQ(o.blend_bias, 0);
    EXPECT_EQ(o.adaptive_samples, 0u);

    // With no switches, trilinear, layer gamma and blend bias are on, while exact 5-6-5 and depth
    // of field are off.
    o = Settings{}.options(inputs(640, 480, 4.0f / 3.0f));
    EXPECT_EQ(o.exact565, 0);
    EXPECT_EQ(o.trilinear, 1);
    EXPECT_EQ(o.dof, 0);
    EXPECT_EQ(o.layer_gamma, 1);
    EXPECT_EQ(o.blend_bias, 1);
    EXPECT_EQ(o.width, 640u);
    EXPECT_EQ(o.height, 480u);
}

TEST(RendererPlan, AnUpscalerGivesOneSampleJitterAndTheRenderScale) {
    PlanInputs in = inputs(960, 540, 16.0f / 9.0f);
    in.msaa = 8;
    EXPECT_EQ(Settings{}.options(in).samples, 8u);
    EXPECT_EQ(Settings{}.options(in).upscale_ratio, 1.0f);
    // msaa stays at 8 from here on, so the single sample expected below shows the upscaler
    // overriding it. The ratio is scene width over render width, 1920 / 960 = 2.
    in.upscaled = true;
    in.jitter_phases = 16;
    in.scene_width = 1920;
    const scene_render::RenderOptions o = Settings{}.options(in);
    EXPECT_EQ(o.samples, 1u);
    EXPECT_EQ(o.jitter, 1);
    EXPECT_EQ(o.jitter_phases, 16u);
    EXPECT_FLOAT_EQ(o.upscale_ratio, 2.0f);
    // A zero scene width means none was given; the ratio then falls back to 1, not to 0 / 960.
    in.scene_width = 0;
    EXPECT_FLOAT_EQ(Settings{}.options(in).upscale_ratio, 1.0f);
}

TEST(RendererPlan, TheLayerOfEachHudStyle) {
    struct Case {
        std::uint32_t style;
        std::uint32_t w, h, scene_w, scene_h;
        float aspect;
        std::uint32_t layer_w, layer_h;
        // Zero stands for a layer with no aspect of its own.
        float layer_aspect;
    };
    const float a43 = 4.0f / 3.0f, a219 = 21.0f / 9.0f;
    // Style 0 on a wide scene takes 1080 x 4/3 = 1440 columns. At a scene width of 2519 it takes
    // 1441, which leaves 1078 columns, an even 539 on each side. Style 1 is always 384 lines high.
    // In its 1.34 row the width is 1.34 x 384 = 514.56, rounded to 515, so it follows the aspect
    // passed in and not 1500 / 1080, which would give 533. Styles 2 and 5 get no layer.
    const Case cases[] = {
        {0, 2520, 1080, 2520, 1080, a219, 1440, 1080, a43},  // wide: a 4:3 layer of the scene's height
        {0, 2519, 1080, 2519, 1080, a219, 1441, 1080, a43},  // an odd scene width keeps its parity
        {0, 1260, 540, 2520, 1080, a219, 1440, 1080, a43},   // the scene's lines, not the render's
        {0, 1440, 1080, 1440, 1080, a43, 1440, 1080, 0.0f},  // 4:3: the scene's size, no aspect
        {0, 800, 600, 0, 0, a43, 800, 600, 0.0f},            // no scene size: the render size
        {1, 2520, 1080, 2520, 1080, a219, 512, 384, a43},
        {1, 1440, 1080, 1440, 1080, a43, 512, 384, 0.0f},
        {1, 1500, 1080, 1500, 1080, 1.34f, 515, 384, 0.0f},  // lround(aspect x 384), not wide
        {2, 2520, 1080, 2520, 1080, a219, 0, 0, 0.0f},
        {5, 2520, 1080, 2520, 1080, a219, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        PlanInputs in = inputs(c.w, c.h, c.aspect);
        in.hud_style = c.style;
        in.scene_width = c.scene_w;
        in.scene_height = c.scene_h;
        const LayerPlan layer = Settings{}.layer(in);
        EXPECT_EQ(layer.width, c.layer_w) << "style " << c.style << " " << c.w << "x" << c.h;
        EXPECT_EQ(layer.height, c.layer_h) << "style " << c.style << " " << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(layer.aspect, c.layer_aspect) << "style " << c.style << " " << c.w << "x" << c.h;
        EXPECT_EQ(layer.original_hud, c.style == 1);
        // The same inputs go through the full plan, to check that the layer's size is carried into
        // the render options unchanged.
        const scene_render::RenderOptions o = Settings{}.options(in);
        EXPECT_EQ(o.layer_width, c.layer_w);
        EXPECT_EQ(o.layer_height, c.layer_h);
        EXPECT_EQ(o.arcade_grid, c.style == 1 ? 1 : 0);
    }
}

TEST(RendererPlan, TheFillBandIsOnForWideScenesUnlessSwitchedOff) {
    Settings s;
    EXPECT_TRUE(s.layer(inputs(2520, 1080, 21.0f / 9.0f)).fill_band);
    EXPECT_FALSE(s.layer(inputs(1440, 1080, 4.0f / 3.0f)).fill_band);
    // The same wide inputs gave a fill band above, so the switch alone accounts for the change.
    s.set("QEL_SCENE_FILL_BAND", "0");
    EXPECT_FALSE(s.layer(inputs(2520, 1080, 21.0f / 9.0f)).fill_band);
}

TEST(RendererPlan, TheShaderCacheFolder) {
    test::TempDir dir;
    const std::filesystem::path launcher = dir.path() / "q";
    // An empty data root falls back to the launcher's folder; when both are given, as below, the
    // data root wins.
    EXPECT_EQ(scene_shader_cache({}, launcher), launcher / "cache" / "scene");
    const std::filesystem::path data = dir.path() / "root";
    const std::filesystem::path root = scene_shader_cache(data, launcher);
    EXPECT_EQ(root, data / "cache" / "scene");
    // The test never creates "root" itself, so the call must make the whole chain of folders.
    EXPECT_TRUE(std::filesystem::is_directory(root));
    PlanInputs in = inputs(64, 48, 4.0f / 3.0f);
    in.data_root = data;
    in.launcher_data = launcher;
    EXPECT_EQ(Settings{}.options(in).shader_cache_dir, root.string());

    // Neither root: the user's own cache folder, never the temporary folder
    // every user shares.
    const std::optional<std::filesystem::path> own = gpu::shader_cache_folder(gpu::read_shader_cache_environment());
    EXPECT_EQ(scene_shader_cache({}, {}), own ? *own / "scene" : std::filesystem::path());

    // A folder that cannot be made (a file in its way) leaves the option empty.
    const std::filesystem::path blocked = dir.path() / "file";
    // A plain file now stands where the data root's folder would have to be. Passing c_str() to
    // fopen relies on paths being made of char, as on POSIX systems.
    std::FILE* f = std::fopen(blocked.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The launcher folder is passed too, so an empty result also shows that a data root that fails
    // does not fall back to it.
    EXPECT_TRUE(scene_shader_cache(blocked, launcher).empty());
    in.data_root = blocked;
    EXPECT_EQ(Settings{}.options(in).shader_cache_dir, "");
}

}  // namespace
}  // namespace qel::scene_source
