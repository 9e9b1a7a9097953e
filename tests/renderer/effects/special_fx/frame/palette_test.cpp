// Effect palettes from synthetic pictures, the recipe's colours and hue
// shift, and the weighted brightness sum.
#include "runtime/renderer/effects/special_fx/frame/palette.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel::spfx {
namespace {

struct Pixel {
    std::uint8_t r, g, b, a;
};

// Lays the runs out in order and fills the rest up to count with transparent black. The runs must
// not add up to more than count, or the resize would cut them short.
std::vector<std::uint8_t> picture(std::uint32_t count, const std::vector<std::pair<Pixel, std::uint32_t>>& runs) {
    std::vector<std::uint8_t> out;
    for (const auto& [p, n] : runs) {
        for (std::uint32_t i = 0; i < n; ++i) out.insert(out.end(), {p.r, p.g, p.b, p.a});
    }
    out.resize(count * 4, 0);
    return out;
}

void expect_rgb(const float* c, float r, float g, float b, const char* what) {
    EXPECT_NEAR(c[0], r, 1e-4f) << what;
    EXPECT_NEAR(c[1], g, 1e-4f) << what;
    EXPECT_NEAR(c[2], b, 1e-4f) << what;
}

TEST(SpfxPalette, NothingCountableGivesTheDefault) {
    // Each picture fails on one ground alone: the first is bright but nearly transparent, the
    // second opaque but nearly black.
    const std::vector<std::uint8_t> clear = picture(64, {{{255, 255, 255, 15}, 64}});
    const std::vector<std::uint8_t> dark = picture(64, {{{7, 7, 7, 255}, 64}});
    for (const auto* px : {&clear, &dark}) {
        const SpfxPalette p = extract_palette(px->data(), 8, 8);
        EXPECT_EQ(p.valid, 0);
        expect_rgb(p.core, 1, 1, 1, "core");
        expect_rgb(p.smoke, 0.3f, 0.3f, 0.3f, "smoke");
    }
    EXPECT_EQ(extract_palette(nullptr, 8, 8).valid, 0);
    EXPECT_EQ(extract_palette(clear.data(), 0, 8).valid, 0);
}

TEST(SpfxPalette, OnePureColour) {
    const std::vector<std::uint8_t> px = picture(16, {{{200, 40, 40, 255}, 16}});
    const SpfxPalette p = extract_palette(px.data(), 4, 4);
    EXPECT_EQ(p.valid, 1);
    expect_rgb(p.core, 200 / 255.0f, 40 / 255.0f, 40 / 255.0f, "core");
    expect_rgb(p.rim, 200 / 255.0f, 40 / 255.0f, 40 / 255.0f, "rim = core");
    expect_rgb(p.smoke, 0.25f * 200 / 255.0f, 0.25f * 40 / 255.0f, 0.25f * 40 / 255.0f, "smoke");
    // The band follows the largest channel, not the luma: 200 / 16 is 12.5, so band 12, although
    // this red has a luma of only about 74.
    EXPECT_NEAR(p.histogram[12], 1.0f, 1e-6f);
    // Green and blue are both 40, so their two weights can be added before multiplying.
    EXPECT_NEAR(p.luma, 0.2126f * 200 / 255.0f + (0.7152f + 0.0722f) * 40 / 255.0f, 1e-5f);
}

TEST(SpfxPalette, CoreRimAndSmokeOfAMixedPicture) {
    // 10 white pixels (the top 5 % and more), 100 mid-tone orange, 90 dark blue.
    const std::vector<std::uint8_t> px =
        picture(200, {{{250, 250, 250, 255}, 10}, {{128, 64, 0, 255}, 100}, {{0, 0, 60, 255}, 90}});
    const SpfxPalette p = extract_palette(px.data(), 20, 10);
    EXPECT_EQ(p.valid, 1);
    expect_rgb(p.core, 250 / 255.0f, 250 / 255.0f, 250 / 255.0f, "core");
    // 128, 64, 0 divided by its largest channel, 128, gives 1, 0.5, 0.
    expect_rgb(p.rim, 1.0f, 0.5f, 0.0f, "rim scaled to its largest channel");
    const float d = 60 / 255.0f;
    const float l = 0.0722f * d;
    // Smoke mixes 60 % of the dark colour's grey with 40 % of the colour itself. Here d is about
    // 0.235 and l about 0.017, giving roughly 0.010, 0.010, 0.104.
    expect_rgb(p.smoke, 0.6f * l, 0.6f * l, 0.6f * l + 0.4f * d, "smoke");
    EXPECT_NEAR(p.histogram[15], 10 / 200.0f, 1e-6f);
    EXPECT_NEAR(p.histogram[8], 100 / 200.0f, 1e-6f);
    EXPECT_NEAR(p.histogram[3], 90 / 200.0f, 1e-6f);
}

TEST(SpfxPalette, EqualHueWeightsTakeTheLowerBin) {
    // A full-value white pixel sets vmax to 255; two equal mid-tones: yellow-ish
    // (bin 2) and cyan-blue (bin 7), each the same saturation and count.
    const std::vector<std::uint8_t> px =
        picture(41, {{{255, 255, 255, 255}, 1}, {{128, 128, 0, 255}, 20}, {{0, 64, 128, 255}, 20}});
    const SpfxPalette p = extract_palette(px.data(), 41, 1);
    // If a later bin of equal weight could win, the rim would be 0, 0.5, 1 instead.
    expect_rgb(p.rim, 1.0f, 1.0f, 0.0f, "bin 2");
}

TEST(SpfxPalette, LargePicturesAreSampled) {
    // 1024 x 1024: every 16th pixel. Pixels off the sampling grid are bright red,
    // those on it grey, so only grey may be seen.
    std::vector<std::uint8_t> px(1024 * 1024 * 4);
    // The step runs over the linear pixel index. As the width is a multiple of 16, the samples are
    // columns 0, 16, 32 and so on of each row, 65536 in all.
    for (std::size_t i = 0; i < 1024 * 1024; ++i) {
        const bool sampled = i % 16 == 0;
        px[i * 4 + 0] = sampled ? 100 : 255;
        px[i * 4 + 1] = sampled ? 100 : 0;
        px[i * 4 + 2] = sampled ? 100 : 0;
        px[i * 4 + 3] = 255;
    }
    const SpfxPalette p = extract_palette(px.data(), 1024, 1024);
    expect_rgb(p.core, 100 / 255.0f, 100 / 255.0f, 100 / 255.0f, "core");
    EXPECT_NEAR(p.histogram[6], 1.0f, 1e-6f);
}

TEST(SpfxPalette, RecipeColoursAndHueShift) {
    SpfxPalette p;
    p.core[0] = 1.0f;
    p.core[1] = 0.0f;
    p.core[2] = 0.0f;
    SpfxRecipe r;
    r.hue_shift = 120.0f;
    apply_palette(r, p);
    expect_rgb(p.core, 0.0f, 1.0f, 0.0f, "red turns green");
    EXPECT_EQ(p.valid, 1);
    // The luma is computed again after the shift; pure green leaves just the green weight.
    EXPECT_NEAR(p.luma, 0.7152f, 1e-5f);

    SpfxPalette untouched;
    // A luma that does not match the default white core shows whether an empty recipe recomputes
    // anything: it would become 1.
    untouched.luma = 0.5f;
    apply_palette(SpfxRecipe{}, untouched);
    EXPECT_EQ(untouched.valid, 0);
    EXPECT_FLOAT_EQ(untouched.luma, 0.5f);

    SpfxRecipe colours;
    // Just the flagged colours are copied, so the core keeps its default although the recipe has a
    // core field too.
    colours.palette_set = kPaletteRim | kPaletteSmoke;
    colours.rim[0] = 0.2f;
    colours.smoke[2] = 0.9f;
    SpfxPalette q;
    apply_palette(colours, q);
    EXPECT_FLOAT_EQ(q.rim[0], 0.2f);
    EXPECT_FLOAT_EQ(q.smoke[2], 0.9f);
    EXPECT_FLOAT_EQ(q.core[0], 1.0f);
    EXPECT_EQ(q.valid, 1);
}

TEST(SpfxPalette, EmissiveSumWeighsBandsAboveTheThreshold) {
    SpfxPalette p;
    p.histogram[15] = 1.0f;
    // A band counts at its centre, 15.5 / 16 = 0.969. The smooth step from 0.45 to 1 gives a
    // weight of about 0.991, and the sum comes to about 1.197.
    const float c = 15.5f / 16.0f;
    const float x = (c - 0.45f) / 0.55f;
    const float w = x * x * (3 - 2 * x);
    EXPECT_NEAR(emissive_sum(p, 0.45f), (1 + 0.25f * w) * c * w, 1e-6f);
    SpfxPalette low;
    low.histogram[2] = 1.0f;  // below the threshold: no weight
    EXPECT_FLOAT_EQ(emissive_sum(low, 0.45f), 0.0f);
    // The mean has no threshold: band 2 still counts at its centre, 2.5 / 16.
    EXPECT_NEAR(mean_brightness(low), 2.5f / 16.0f, 1e-6f);
}

}  // namespace
}  // namespace qel::spfx
