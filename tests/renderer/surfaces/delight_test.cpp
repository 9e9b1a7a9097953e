/*
 * Tests the removal of painted light from albedo textures, from the whole operation down to its
 * blur passes and its settings. Synthetic RGBA textures with a known light ramp or a periodic
 * pattern go through delit_texture, and the result is judged by linear luminance, by comparison
 * with a shifted copy or by the reported reason. The box passes, the radius formula and the
 * weighted blur are checked on small arrays whose sums can be done by hand. The last test feeds
 * made-up variables to the configuration code, so the process environment plays no part.
 */
#include "runtime/renderer/surfaces/delight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace qel::scene_render::surfaces {
namespace {

using Texels = std::vector<std::uint8_t>;

// A textured stone-like pattern under a painted light ramp from dark (left)
// to bright (right); alpha 255 unless `alpha` says otherwise.
Texels lit_pattern(unsigned w, unsigned h, const std::function<std::uint8_t(unsigned, unsigned)>& alpha = nullptr) {
    Texels t(std::size_t{w} * h * 4);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            // The ramp runs from 0.35 to 1.0 and divides by w - 1, so w must be at least 2.
            const float light = 0.35f + 0.65f * static_cast<float>(x) / static_cast<float>(w - 1);
            // The detail factor steps through 0.70 to 0.90, so red stays between about 62 and 229
            // and the ramp is never cut off at 255.
            const float detail = ((x * 7 + y * 13) % 5) * 0.05f + 0.7f;
            const auto v = static_cast<std::uint8_t>(std::min(255.0f, 255.0f * light * detail));
            std::uint8_t* p = &t[(std::size_t{y} * w + x) * 4];
            p[0] = v, p[1] = static_cast<std::uint8_t>(v * 0.9f), p[2] = static_cast<std::uint8_t>(v * 0.8f);
            p[3] = alpha ? alpha(x, y) : 255;
        }
    return t;
}

// Decodes an sRGB byte to linear light. The means must be compared in linear light, since averages
// of the encoded bytes would weigh dark and bright texels differently.
double linear(std::uint8_t c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double luminance(const Texels& t, std::size_t i) {
    return 0.2126 * linear(t[4 * i]) + 0.7152 * linear(t[4 * i + 1]) + 0.0722 * linear(t[4 * i + 2]);
}

TEST(Delight, RejectsUnsuitableTextures) {
    struct Case {
        const char* what;
        unsigned w, h;
        std::function<void(Texels&)> change;
        DelitReason reason;
    };
    // The sides are tested one at a time: 4 and 7 are too small even when the other side is 64.
    // The remaining cases use 16 x 16, which passes the size check, so the content decides.
    const Case cases[] = {
        {"4 x 64", 4, 64, nullptr, DelitReason::too_small},
        {"64 x 7", 64, 7, nullptr, DelitReason::too_small},
        // Fewer than a quarter of the texels opaque (here 20 %).
        {"80 % transparent", 16, 16,
         [](Texels& t) {
             for (std::size_t i = 0; i < t.size() / 4; ++i)
                 if (i % 10 < 8) t[4 * i + 3] = 127;
         },
         DelitReason::too_transparent},
        {"one flat colour", 16, 16,
         [](Texels& t) {
             for (std::size_t i = 0; i < t.size(); i += 4) t[i] = 90, t[i + 1] = 80, t[i + 2] = 70, t[i + 3] = 255;
         },
         DelitReason::too_flat},
        {"40 % pure red", 16, 16,
         [](Texels& t) {
             // This marks 104 of the 256 texels, about 41 %.
             for (std::size_t i = 0; i < t.size() / 4; ++i)
                 if (i % 10 < 4) t[4 * i] = 255, t[4 * i + 1] = 0, t[4 * i + 2] = 0;
         },
         DelitReason::too_saturated},
    };
    for (const Case& c : cases) {
        Texels t = lit_pattern(c.w, c.h);
        if (c.change) c.change(t);
        // The three marker bytes show that a rejected texture leaves the output alone, and success
        // starts as true so that the function has to clear it itself.
        Texels out{1, 2, 3};
        DelitStats stats;
        stats.success = true;
        EXPECT_FALSE(delit_texture(t.data(), c.w, c.h, false, false, delit_defaults(1), out, &stats)) << c.what;
        EXPECT_FALSE(stats.success) << c.what;
        EXPECT_EQ(stats.reason, c.reason) << c.what;
        EXPECT_EQ(out, (Texels{1, 2, 3})) << c.what;  // untouched
    }
}

TEST(Delight, AQuarterOpaqueIsEnough) {
    Texels t = lit_pattern(16, 16);
    // Keeps 64 of 256 texels, which shows that the lower limit itself is accepted.
    for (std::size_t i = 0; i < t.size() / 4; ++i)
        if (i % 4 != 0) t[4 * i + 3] = 0;  // exactly a quarter stays opaque
    Texels out;
    EXPECT_TRUE(delit_texture(t.data(), 16, 16, false, false, delit_defaults(1), out));
}

TEST(Delight, FlattensPaintedLightAndKeepsMeanAndAlpha) {
    const unsigned w = 64, h = 32;
    // A checker of cut-out texels (alpha 0 and 100) over the lit pattern.
    const Texels in = lit_pattern(w, h, [](unsigned x, unsigned y) -> std::uint8_t {
        return (x / 8 + y / 8) % 5 == 0 ? ((x + y) % 2 ? 100 : 0) : 255;
    });
    for (int level : {1, 2}) {
        Texels out;
        DelitStats stats;
        // Both axes are clamped because the ramp does not repeat: a wrapping blur would mix the
        // bright right edge into the dark left one.
        ASSERT_TRUE(delit_texture(in.data(), w, h, true, true, delit_defaults(level), out, &stats));
        ASSERT_EQ(out.size(), in.size());
        EXPECT_TRUE(stats.success);
        EXPECT_EQ(stats.reason, DelitReason::done);
        EXPECT_GT(stats.mean_correction, 0.01f);
        double left_in = 0, right_in = 0, left_out = 0, right_out = 0, mean_in = 0, mean_out = 0;
        int opaque = 0;
        for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
            EXPECT_EQ(out[4 * i + 3], in[4 * i + 3]) << i;
            // Cut-out texels must come back byte for byte, colour included, and they stay out of
            // the means below.
            if (in[4 * i + 3] < 128) {
                for (int k = 0; k < 4; ++k) EXPECT_EQ(out[4 * i + k], in[4 * i + k]) << i;
                continue;
            }
            ++opaque;
            // Compares the outer 16 columns on each side. Each side loses one cut-out block and
            // keeps 7 * 64 = 448 opaque texels, so the plain sums can be divided without counting.
            const bool left = (i % w) < w / 4, right = (i % w) >= w - w / 4;
            const double yi = luminance(in, i), yo = luminance(out, i);
            mean_in += yi, mean_out += yo;
            if (left) left_in += yi, left_out += yo;
            if (right) right_in += yi, right_out += yo;
        }
        // The painted ramp is weaker, the mean linear luminance about the same.
        EXPECT_LT(right_out / left_out, 0.9 * (right_in / left_in)) << level;
        EXPECT_NEAR(mean_out / opaque, mean_in / opaque, 0.03 * mean_in / opaque) << level;
    }
    // The strong level flattens more than the standard one.
    Texels one, two;
    DelitStats s1, s2;
    ASSERT_TRUE(delit_texture(in.data(), w, h, true, true, delit_defaults(1), one, &s1));
    ASSERT_TRUE(delit_texture(in.data(), w, h, true, true, delit_defaults(2), two, &s2));
    EXPECT_GT(s2.mean_correction, s1.mean_correction);
}

TEST(Delight, RepeatingTextureStaysTileable) {
    // A periodic texture: de-lighting it and shifting the result cyclically
    // equals de-lighting the shifted texture (within one code) only when the
    // blur wraps around.
    const unsigned w = 32, h = 16, shift = 11;
    Texels in(std::size_t{w} * h * 4);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            // The value stays between 120 - 80 - 20 = 20 and 120 + 80 + 20 + 18 = 238, so the
            // conversion to a byte cannot overflow.
            const float v = 120.0f + 80.0f * std::sin(6.2831853f * static_cast<float>(x) / w) +
                            20.0f * std::cos(6.2831853f * static_cast<float>(y) / h) + ((x * 3 + y * 5) % 7) * 3.0f;
            std::uint8_t* p = &in[(std::size_t{y} * w + x) * 4];
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(v), p[3] = 255;
        }
    Texels shifted(in.size());
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k)
                shifted[(std::size_t{y} * w + (x + shift) % w) * 4 + k] = in[(std::size_t{y} * w + x) * 4 + k];
    // Returns the largest colour difference between the shifted result and the result of the
    // shifted input. Column 25, for example, is compared with column (25 + 11) % 32 = 4.
    const auto worst = [&](bool clamp) {
        Texels a, b;
        EXPECT_TRUE(delit_texture(in.data(), w, h, clamp, clamp, delit_defaults(2), a));
        EXPECT_TRUE(delit_texture(shifted.data(), w, h, clamp, clamp, delit_defaults(2), b));
        int diff = 0;
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k)
                    diff = std::max(diff, std::abs(int{b[(std::size_t{y} * w + (x + shift) % w) * 4 + k]} -
                                                   int{a[(std::size_t{y} * w + x) * 4 + k]}));
        return diff;
    };
    EXPECT_LE(worst(false), 1);
    // With clamping, the repeated edge columns are different ones after the shift, so the results
    // must differ. This shows that the check above can tell the two modes apart.
    EXPECT_GT(worst(true), 1);
}

TEST(Delight, BoxPassEdges) {
    delit_detail::BlurScratch s;
    // One row of 8 samples, radius 1.
    std::vector<float> a = {1, 0, 0, 0, 0, 0, 0, 5}, b(8, 1.0f);
    // The pass replaces each sample by the plain sum of its window, not the mean, and handles both
    // arrays in place. With wrapping, the first sample becomes 5 + 1 + 0 = 6 and the last 0 + 5 +
    // 1 = 6.
    delit_detail::box_pass_x(a.data(), b.data(), 8, 1, 1, true, s);
    EXPECT_EQ(a, (std::vector<float>{6, 1, 0, 0, 0, 0, 5, 6}));
    EXPECT_EQ(b, std::vector<float>(8, 3.0f));
    a = {1, 0, 0, 0, 0, 0, 0, 5};
    delit_detail::box_pass_x(a.data(), b.data(), 8, 1, 1, false, s);
    // Without wrapping the edge sample counts again for the missing neighbour: 1 + 1 + 0 = 2 on
    // the left and 0 + 5 + 5 = 10 on the right.
    EXPECT_EQ(a, (std::vector<float>{2, 1, 0, 0, 0, 0, 5, 10}));
    // Columns of a 2 x 4 image, radius 1, edge replication.
    std::vector<float> c = {1, 10, 2, 20, 3, 30, 4, 40}, d(8, 0.0f);
    // The two columns are interleaved and must not mix: the first, 1 2 3 4, gives 1 + 1 + 2 = 4 at
    // the top and 3 + 4 + 4 = 11 at the bottom.
    delit_detail::box_pass_y(c.data(), d.data(), 2, 4, 1, false, s);
    EXPECT_EQ(c, (std::vector<float>{4, 40, 6, 60, 9, 90, 11, 110}));
    // Radius below 1 does nothing.
    std::vector<float> e = {1, 2, 3, 4, 5, 6, 7, 8};
    delit_detail::box_pass_x(e.data(), d.data(), 8, 1, 0, true, s);
    EXPECT_EQ(e, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(delit_detail::box_radius(0.0f, 64), 0);
    EXPECT_EQ(delit_detail::box_radius(6.0f, 64), 6);   // (sqrt(145) - 1) / 2 = 5.52
    // The formula alone gives (sqrt(656.36) - 1) / 2 = 12.31 here. The clamp keeps the window of 2
    // * 7 + 1 = 15 samples narrower than the 16 of the image.
    EXPECT_EQ(delit_detail::box_radius(12.8f, 16), 7);  // clamped to 16/2 - 1
}

TEST(Delight, WeightedBlurIgnoresTransparentTexels) {
    delit_detail::BlurScratch s;
    const unsigned w = 8, h = 8;
    std::vector<float> value(w * h, 2.0f), weight(w * h, 1.0f), out, wsum;
    // Every third texel gets a wrong value with weight 0. If the weights were ignored, the result
    // would lie near 18 and not at 2. As 3 does not divide the width of 8, the gaps move from row
    // to row and no column is left without weight.
    for (unsigned i = 0; i < w * h; i += 3) value[i] = 50.0f, weight[i] = 0.0f;
    delit_detail::blur(value, weight, w, h, 2.0f, true, false, out, wsum, s);
    for (unsigned i = 0; i < w * h; ++i) EXPECT_NEAR(out[i], 2.0f, 1e-4f) << i;
}

TEST(Delight, LevelWordsAndConfiguration) {
    // The lookup returns nullptr for a name that is not in the map, as getenv does for an unset
    // variable. An option of -1 stands for no choice and gives level 1.
    const auto config = [](std::map<std::string, std::string> vars, int option = -1, bool exact = false) {
        return delit_configure(option, exact, DelitSwitches::read([vars](const char* name) -> const char* {
            const auto found = vars.find(name);
            return found == vars.end() ? nullptr : found->second.c_str();
        }));
    };
    const DelitConfig strong = config({}, 2);
    EXPECT_EQ(strong.level, 2);
    EXPECT_FLOAT_EQ(strong.params.broad_flatten, 0.4f);
    EXPECT_FLOAT_EQ(strong.params.max_lift, 1.6f);
    EXPECT_FLOAT_EQ(strong.lightmap_blend, 1.0f);
    const DelitConfig standard = config({});
    EXPECT_EQ(standard.level, 1);
    EXPECT_FLOAT_EQ(standard.params.broad_flatten, 0.3f);
    EXPECT_FLOAT_EQ(standard.params.max_cut, 1.0f);
    EXPECT_EQ(config({}, 0).level, 0);
    // Levels above 2 are limited to 2, and the exact flag turns the feature off whatever the
    // option says.
    EXPECT_EQ(config({}, 5).level, 2);
    EXPECT_EQ(config({}, 2, true).level, 0);

    EXPECT_FLOAT_EQ(config({{"QEL_SCENE_DELIT_LM", "3"}}).lightmap_blend, 1.0f);
    EXPECT_FLOAT_EQ(config({{"QEL_SCENE_DELIT_LM", "0.25"}}).lightmap_blend, 0.25f);
    // Level 0 wins over the variables: the blend is 0 even when one is asked for, and the
    // character switch below is ignored in the same way.
    EXPECT_FLOAT_EQ(config({{"QEL_SCENE_DELIT_LM", "3"}}, 0).lightmap_blend, 0.0f);
    EXPECT_FLOAT_EQ(config({}, 0).lightmap_blend, 0.0f);
    EXPECT_TRUE(config({{"QEL_SCENE_DELIT_CHARS", "1"}}).characters);
    EXPECT_FALSE(config({{"QEL_SCENE_DELIT_CHARS", "0"}}).characters);
    EXPECT_FALSE(config({{"QEL_SCENE_DELIT_CHARS", "1"}}, 0).characters);

    // The tune option replaces the first five values that parse.
    const DelitConfig tuned = config({{"QEL_SCENE_DELIT_TUNE", "0.5,0.2,x"}});
    EXPECT_FLOAT_EQ(tuned.params.broad_flatten, 0.5f);
    EXPECT_FLOAT_EQ(tuned.params.mid_flatten, 0.2f);
    // The third entry, x, does not parse, so this value and the ones after it keep the defaults of
    // level 1.
    EXPECT_FLOAT_EQ(tuned.params.shadow_compress, 0.25f);
    EXPECT_FLOAT_EQ(tuned.params.detail_threshold, 0.7f);
    EXPECT_EQ(delit_config_line(strong), "scene renderer: de-lit albedo level 2 (characters 0, light-map blend 1.00)\n");
}

}  // namespace
}  // namespace qel::scene_render::surfaces
