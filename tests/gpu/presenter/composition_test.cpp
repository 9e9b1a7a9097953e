// The built-in composition's placement, pass constants and ambient light:
// picture sizing, sharpening after an upscale, HUD opacity, the grid's
// blend over time and the bars beside the picture.
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/gpu/presenter/compose/composition.h"

namespace qel::gpu {
namespace {

// Runs compose_layout on small hand-built pictures and passes the layout to the functions that
// fill the pass constants or find the ambient bars and their source, comparing the results with
// hand-worked numbers. No device is involved, and the Resource ids are plain made-up handles. A
// layout describes the picture as it was when computed, so the tests set the picture's fields
// first and compute the layout afterwards. The sizing, opacity and blend checks walk tables of
// cases.
GpuImage arcade(std::uint32_t w, std::uint32_t h) {
    GpuImage p;
    p.texture = Resource{1};
    p.width = p.texture_width = w;
    p.height = p.texture_height = h;
    return p;
}

// The target measures rw by rh. The filter is the one the layout chose, which can differ from the
// one in the options: a request for 1 comes out as 0 at an exact whole scale.
struct SizingCase {
    const char* what;
    std::uint32_t rw, rh;
    PresentOptions options;
    PictureRect expected;
    std::uint8_t filter;
};

TEST(CompositionLayout, SizesTheArcadePictureForFitIntegerAndStretch) {
    PresentOptions fit, integer, stretch, linear_integer;
    integer.integer_scale = true;
    stretch.stretch = true;
    linear_integer.integer_scale = true;
    linear_integer.filter = 1;
    // Both ratios are 0.78125, so the reduced picture is 400 by 300 and both floored offsets are
    // 0.
    const float s = std::min(400.0f / 512, 300.0f / 384);
    // Fit gives a width of 1080 * 4 / 3 = 1440 and a left edge of (1920 - 1440) / 2 = 240. The
    // whole-number scale is the smaller of 1920 / 512 = 3.75 and 1080 / 384 = 2.81, rounded down
    // to 2.
    const SizingCase cases[] = {
        {"4:3 on 16:9: full height, centred", 1920, 1080, fit, {240, 0, 1440, 1080}, 0},
        {"whole-number scale k = 2", 1920, 1080, integer, {448, 156, 1024, 768}, 0},
        {"exact multiple draws nearest whatever the filter", 1920, 1080, linear_integer, {448, 156, 1024, 768}, 0},
        {"k = 0 scales down", 400, 300, linear_integer,
         {std::floor((400 - s * 512) / 2), std::floor((300 - s * 384) / 2), s * 512, s * 384}, 1},
        {"stretch fills the target", 1920, 1080, stretch, {0, 0, 1920, 1080}, 0},
        {"an aspect within 0.01 snaps to the target", 1024, 769, fit, {0, 0, 1024, 768}, 0},
    };
    for (const SizingCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CompositionLayout l = compose_layout(arcade(512, 384), c.rw, c.rh, 0, 0, c.options, true);
        EXPECT_FLOAT_EQ(l.picture.x, c.expected.x);
        EXPECT_FLOAT_EQ(l.picture.y, c.expected.y);
        EXPECT_NEAR(l.picture.width, c.expected.width, 0.01);
        EXPECT_NEAR(l.picture.height, c.expected.height, 0.01);
        EXPECT_EQ(l.filter, c.filter);
    }
}

TEST(CompositionLayout, ALayerWithItsOwnAspectKeepsTheTargetsParity) {
    GpuImage p = arcade(1366, 768);
    p.aspect = 16.0f / 9.0f;
    p.layer = Resource{2};
    p.layer_width = 512;
    p.layer_height = 384;
    p.layer_aspect = 4.0f / 3.0f;
    const CompositionLayout l = compose_layout(p, 1919, 1081, 0, 0, PresentOptions{}, true);
    // An odd width in an odd target leaves an even remainder, which splits into two whole margins;
    // an even width would put half a pixel on each side.
    EXPECT_EQ(long(l.picture.width) % 2, 1);
    EXPECT_EQ(long(l.picture.height) % 2, 1);
    EXPECT_FLOAT_EQ(l.picture.x, std::floor((1919 - l.picture.width) / 2));
    EXPECT_EQ(long(l.layer.width) % 2, 1) << "the layer centres on whole pixels too";
    EXPECT_FALSE(l.crop) << "only with crop_to_layer";
}

TEST(CompositionConstants, SharpeningSubtractsWhatTheUpscalerAppliedUnlessAskedTwice) {
    GpuImage p = arcade(512, 384);
    p.applied_sharpening = 0.3f;
    PresentOptions o;
    o.sharpness = 0.5f;
    const CompositionOutput out;
    EXPECT_NEAR(picture_constants(p, compose_layout(p, 1024, 768, 0, 0, o, true), out, o).effect[3], 0.2f, 1e-6);
    // The last argument of compose_layout decides the subtraction: with true the shader adds only
    // 0.5 - 0.3 = 0.2, with false it applies the full 0.5 on top.
    EXPECT_FLOAT_EQ(picture_constants(p, compose_layout(p, 1024, 768, 0, 0, o, false), out, o).effect[3], 0.5f);
    // Asking for less than was already applied gives 0.1 - 0.3, which is held at 0 so that the
    // constant never turns negative.
    o.sharpness = 0.1f;
    EXPECT_FLOAT_EQ(picture_constants(p, compose_layout(p, 1024, 768, 0, 0, o, true), out, o).effect[3], 0.0f);
}

TEST(CompositionConstants, SharedValuesCarryHdrControlsAndAssist) {
    PresentOptions o;
    CompositionOutput out;
    Constants neutral;
    shared_constants(out, o, neutral);
    EXPECT_EQ(neutral.hdr[0], 0.0f);
    EXPECT_EQ(neutral.adjust[3], 0.0f);
    EXPECT_EQ(neutral.assist[0][3], 0.0f);

    out.output = OutputFormat::hdr10;
    out.paper_white_nits = 240;
    out.peak_nits = 0.5f;
    out.srgb_decode = true;
    o.brightness = 0.1f;
    o.colour_assist = true;
    o.assist_matrix = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    Constants c;
    shared_constants(out, o, c);
    // Light levels are passed in units of 80 nits, so 240 becomes 3.
    EXPECT_FLOAT_EQ(c.hdr[1], 3.0f);
    EXPECT_FLOAT_EQ(c.hdr[2], 1.0f / 80) << "levels below 1 nit count as 1";
    EXPECT_EQ(c.hdr[3], 1.0f);
    EXPECT_EQ(c.adjust[0], 1.0f);
    EXPECT_FLOAT_EQ(c.adjust[1], 0.1f);
    EXPECT_EQ(c.adjust[3], 1.0f);
    EXPECT_EQ(c.assist[0][1], 1.0f);
    EXPECT_EQ(c.assist[1][0], 1.0f);
    EXPECT_EQ(c.assist[0][3], 1.0f);
}

TEST(CompositionConstants, HudOpacityAppliesOnlyInPlayAndStrictlyBetweenZeroAndOne) {
    GpuImage p = arcade(640, 480);
    p.layer = Resource{2};
    p.layer_width = 640;
    p.layer_height = 480;
    p.logo_rect = {1, 2, 3, 4};
    // The constant is 0 for three different inputs, so its reader cannot tell full opacity from
    // zero opacity or from being out of play.
    struct Case {
        float opacity;
        bool in_play;
        float expected;
    } cases[] = {{0.6f, true, 0.6f}, {0.6f, false, 0.0f}, {1.0f, true, 0.0f}, {0.0f, true, 0.0f}};
    for (const Case& c : cases) {
        PresentOptions o;
        o.hud_opacity = c.opacity;
        p.hud_in_play = c.in_play;
        const Constants k = layer_constants(p, compose_layout(p, 1280, 960, 0, 0, o, true), {}, o);
        EXPECT_FLOAT_EQ(k.assist[1][3], c.expected) << c.opacity << " in play " << c.in_play;
        EXPECT_EQ(k.uv_rect[2], 3.0f) << "the logo bounds";
        EXPECT_FLOAT_EQ(k.extra[1], 1.0f / 640);
    }
}

// The weight is 1 - exp(-dt / 0.15) up to half a second. Above that it is exactly 1, where the
// curve would give only 0.98 at 0.6 s, and a zero or negative step leaves the grid as it was.
TEST(AmbientLight, TheGridSettlesOverAboutATenthAndAHalfSecondAndJumpsAfterAPause) {
    struct Case {
        double dt;
        float weight;
    } cases[] = {{1e9, 1.0f}, {0.6, 1.0f}, {0.5, float(1 - std::exp(-0.5 / 0.15))},
                 {0.15, float(1 - std::exp(-1.0))}, {1.0 / 60, float(1 - std::exp(-1.0 / 9))}, {0.0, 0.0f}, {-0.01, 0.0f}};
    // The exponential makes the speed independent of the frame rate: nine steps of 1/60 s leave
    // exp(-1) of the old grid, the same as one step of 0.15 s.
    for (const Case& c : cases) EXPECT_NEAR(ambient_blend_weight(c.dt), c.weight, 1e-6) << "dt " << c.dt;
}

TEST(AmbientLight, BarsAreTheUncoveredStripsInDrawingOrder) {
    EXPECT_EQ(ambient_bars({240, 0, 1440, 1080}, 1920, 1080),
              (std::vector<ScissorRect>{{0, 0, 240, 1080}, {1680, 0, 1920, 1080}}));
    // Rectangles hold left, top, right and bottom edges. The side bars take the full height and
    // the other two only span 448 to 1472, so no corner is covered twice.
    EXPECT_EQ(ambient_bars({448, 156, 1024, 768}, 1920, 1080),
              (std::vector<ScissorRect>{{0, 0, 448, 1080}, {1472, 0, 1920, 1080}, {448, 0, 1472, 156}, {448, 924, 1472, 1080}}));
    EXPECT_TRUE(ambient_bars({0, 0, 1920, 1080}, 1920, 1080).empty()) << "stretch leaves no bars";
    EXPECT_TRUE(ambient_bars({-10, -10, 2000, 1200}, 1920, 1080).empty());
}

TEST(AmbientLight, AWidePictureLightsBarsOnlyFromItsCroppedLayer) {
    GpuImage wide = arcade(1366, 768);
    wide.aspect = 16.0f / 9.0f;
    // The 16:9 picture is 1920 wide here, so there are bars at both sides and they still stay
    // unlit.
    const CompositionLayout l = compose_layout(wide, 2560, 1080, 0, 0, PresentOptions{}, true);
    EXPECT_FALSE(ambient_source(wide, l).lit) << "wider than 4:3 and not cropped";
    wide.layer = Resource{2};
    wide.layer_width = 512;
    wide.layer_height = 384;
    wide.layer_aspect = 4.0f / 3.0f;
    wide.crop_to_layer = true;
    // The layout is computed again because the first one knows nothing of the layer added since.
    const CompositionLayout lc = compose_layout(wide, 2560, 1080, 0, 0, PresentOptions{}, true);
    const AmbientSource s = ambient_source(wide, lc);
    ASSERT_TRUE(s.lit);
    EXPECT_TRUE(s.from_layer);
    EXPECT_EQ(s.width, 512u);
    EXPECT_FLOAT_EQ(s.rect.x, lc.layer.x);
    EXPECT_FLOAT_EQ(s.inv_width, 1.0f / 512);
    const GpuImage four_three = arcade(512, 384);
    const AmbientSource a = ambient_source(four_three, compose_layout(four_three, 1920, 1080, 0, 0, {}, true));
    ASSERT_TRUE(a.lit);
    EXPECT_FALSE(a.from_layer);
    const Constants grid = ambient_grid_constants(a, 0.25f);
    EXPECT_EQ(grid.uv_rect[2], 512.0f);
    EXPECT_EQ(grid.sizes[0], 16.0f);
    EXPECT_EQ(grid.sizes[1], 32.0f);
    EXPECT_EQ(grid.effect[0], 0.25f);
    const Constants draw = ambient_draw_constants(a, 1920, 1080, {}, {});
    EXPECT_FLOAT_EQ(draw.uv_rect[0], 240);
    // The draw pass takes edges rather than a size: 240 + 1440 = 1680.
    EXPECT_FLOAT_EQ(draw.uv_rect[2], 1680);
    EXPECT_FLOAT_EQ(draw.effect[0], 0.9f);
    EXPECT_EQ(draw.sizes[2], 1920.0f);
}

}  // namespace
}  // namespace qel::gpu
