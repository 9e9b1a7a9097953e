// CPU presentation effects: validation, the neutral path that returns the
// caller's picture, FXAA and sharpening held to their neighbourhoods, the
// gamma table, scanlines on odd rows only and the borders of small pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/gpu/post/presentation_effects.h"
#include "runtime/settings/pc_settings.h"

namespace qel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The baseline for the tests below: each switches on the one setting it examines, so a changed
// byte can be traced to a single pass. Gamma has to be exactly 1 here, since any other value
// already counts as an effect.
PcSettings neutral() {
    PcSettings s;
    s.anti_aliasing = "off";
    s.gamma = 1.0f;
    s.sharpness = 0.0f;
    s.scanline_strength = 0.0f;
    return s;
}

// A tightly packed picture whose pixel (x, y) is f(x, y) (0xAABBGGRR).
template <typename F>
Bytes picture(int w, int h, F f) {
    // Widening before the multiplication keeps the size from being computed in int.
    Bytes b(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // f runs once per pixel, row by row from the top left. busy_picture depends on that
            // order, because its callback advances a seed on each call.
            const std::uint32_t p = f(x, y);
            // Shifting writes the bytes in the same order on any host: 0xFF161616 is stored as 16
            // 16 16 FF, so channel 0 is the lowest byte and channel 3 is alpha.
            for (int k = 0; k < 4; ++k) b[(std::size_t(y) * w + x) * 4 + k] = std::uint8_t(p >> (8 * k));
        }
    return b;
}

// A deterministic noisy picture with hard shapes.
Bytes busy_picture(int w, int h) {
    // The seed starts afresh on each call, so equal sizes give equal pictures. A different width
    // spreads the same sequence over other coordinates.
    std::uint32_t seed = 12345;
    return picture(w, h, [&](int x, int y) {
        // Unsigned arithmetic wraps modulo 2^32, which is well defined. The top byte is taken as
        // noise because the low bits of such a generator repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        const std::uint32_t noise = seed >> 24;
        const bool shape = (x * 3 + y * 2) % 23 < 9 || (x - 20) * (x - 20) + (y - 12) * (y - 12) < 60;
        const std::uint32_t base = shape ? 200 : 30;
        // The clamp is needed inside shapes: 200 + 255 / 4 gives 263, which would spill into the
        // green byte when the channels are packed.
        const std::uint32_t r = std::min<std::uint32_t>(255, base + noise / 4), g = (noise * 7) & 255,
                            b = shape ? 40 : 220;
        // Alpha varies from pixel to pixel too, so a pass that blends or overwrites it fails the
        // checks that alpha is kept.
        return r | g << 8 | b << 16 | (noise & 0xF0u) << 24;
    });
}

// Valid for tightly packed pictures only, as the row length is taken as w * 4 bytes. Padded input
// has to be indexed with its own stride.
std::uint8_t at(const std::uint8_t* p, int w, int x, int y, int k) { return p[(std::size_t(y) * w + x) * 4 + k]; }

// ---- Validation and the neutral path ----------------------------------------

TEST(PresentationEffects, RefusesPicturesOutsideItsLimitsBeforeChangingAnything) {
    struct Case {
        const char* name;
        bool null;
        int w, h, stride;
    };
    // Each row breaks one limit and keeps the rest plausible, so a refusal points to that limit.
    // For example, a width of 4 needs 16 bytes per row and "stride_short" gives 15, while
    // "height_16385" is 1 pixel wide with a sufficient stride of 4.
    const Case cases[] = {{"null", true, 4, 4, 16},          {"width_0", false, 0, 4, 16},
                          {"height_0", false, 4, 0, 16},     {"width_16385", false, 16385, 1, 4 * 16385},
                          {"height_16385", false, 1, 16385, 4}, {"stride_short", false, 4, 4, 15},
                          {"negative", false, -1, 4, 16}};
    PcSettings on = neutral();
    on.gamma = 2.0f;
    const Bytes pixels(64, 7);
    PresentationEffects e;
    // A successful run first leaves a known image and a stride of 8 in the object. Without it, the
    // comparisons after each refusal would have only an empty state to check.
    e.process(pixels.data(), 2, 2, 8, on);
    const Bytes before = e.image;
    for (const Case& c : cases) {
        try {
            e.process(c.null ? nullptr : pixels.data(), c.w, c.h, c.stride, on);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "invalid postprocess image") << c.name;
        }
        EXPECT_EQ(e.stride, 8) << c.name;
        EXPECT_EQ(e.image, before) << c.name;
    }
}

TEST(PresentationEffects, TheLargestPictureIsAccepted) {
    const Bytes pixels(16, 0);
    PresentationEffects e;
    // Neutral settings read no pixel, so a small buffer serves.
    EXPECT_EQ(e.process(pixels.data(), 16384, 16384, 4 * 16384, neutral()), pixels.data());
}

TEST(PresentationEffects, NeutralSettingsReturnTheCallersPictureAndStride) {
    const Bytes pixels = busy_picture(10, 6);
    PresentationEffects e;
    // The picture is really 10 pixels wide; passing 8 with a stride of 40 turns the last two
    // columns into padding.
    EXPECT_EQ(e.process(pixels.data(), 8, 6, 40, neutral()), pixels.data());  // 8 wide, 2 pixels of padding
    EXPECT_EQ(e.stride, 40);
    EXPECT_TRUE(e.image.empty());
}

TEST(PresentationEffects, AnyEffectReturnsATightCopyWithoutThePadding) {
    const Bytes pixels = busy_picture(10, 6);
    PcSettings s = neutral();
    // The literal rounds to the next float above 1. One more zero after the point would round to
    // exactly 1 and take the neutral path instead. A gamma this close to 1 maps each byte to
    // itself, so the output can be compared with the input directly.
    s.gamma = 1.0000001f;  // any gamma but exactly 1 runs the table
    PresentationEffects e;
    const auto* out = static_cast<const std::uint8_t*>(e.process(pixels.data(), 8, 6, 40, s));
    ASSERT_NE(out, pixels.data());
    EXPECT_EQ(e.stride, 32);
    // The two sides step differently: 32 bytes per row in the result, 40 in the source. Row 1
    // therefore starts at byte 32 of one and byte 40 of the other.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            for (int k = 0; k < 4; ++k) EXPECT_EQ(at(out, 8, x, y, k), pixels[y * 40 + x * 4 + k]);
}

// ---- FXAA -------------------------------------------------------------------

// Every channel of the result within the range of that channel over the
// pixels the pass may sample (radius span / 2 + 1), and alpha kept.
void expect_within_reach(const Bytes& in, const std::uint8_t* out, int w, int h, int radius, const char* mode) {
    // A weighted average of samples cannot leave their range, so a value outside it means the pass
    // overshot or read too far away. The window is square and cut off at the borders: with radius
    // 5 it is 11 by 11 inside the picture and 6 by 6 at a corner.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            for (int k = 0; k < 3; ++k) {
                int lo = 255, hi = 0;
                for (int j = std::max(0, y - radius); j <= std::min(h - 1, y + radius); ++j)
                    for (int i = std::max(0, x - radius); i <= std::min(w - 1, x + radius); ++i) {
                        lo = std::min<int>(lo, at(in.data(), w, i, j, k));
                        hi = std::max<int>(hi, at(in.data(), w, i, j, k));
                    }
                const int v = at(out, w, x, y, k);
                EXPECT_TRUE(v >= lo && v <= hi) << mode << " at " << x << "," << y << " channel " << k;
            }
            EXPECT_EQ(at(out, w, x, y, 3), at(in.data(), w, x, y, 3));
        }
}

TEST(PresentationEffectsFxaa, StaysWithinTheReachOfItsSamples) {
    const int w = 48, h = 30;
    const Bytes in = busy_picture(w, h);
    for (const char* mode : {"fxaa", "fxaa_high", "msaa4", "dlss_quality"}) {
        PcSettings s = neutral();
        s.anti_aliasing = mode;
        PresentationEffects e;
        const auto* out = static_cast<const std::uint8_t*>(e.process(in.data(), w, h, 4 * w, s));
        // The radius passed on is 12 / 2 + 1 = 7 for the high mode and 8 / 2 + 1 = 5 for the
        // others.
        const int span = std::string(mode) == "fxaa_high" ? 12 : 8;
        expect_within_reach(in, out, w, h, span / 2 + 1, mode);
        // The range check alone would also pass for an untouched copy, so the pass must be shown
        // to have done something.
        EXPECT_NE(Bytes(out, out + in.size()), in) << mode << " changed nothing";
    }
}

TEST(PresentationEffectsFxaa, EveryModeButHighRunsTheNormalPass) {
    const int w = 32, h = 20;
    const Bytes in = busy_picture(w, h);
    auto run = [&](const char* mode) {
        PcSettings s = neutral();
        s.anti_aliasing = mode;
        PresentationEffects e;
        const auto* out = static_cast<const std::uint8_t*>(e.process(in.data(), w, h, 4 * w, s));
        // The bytes are copied out because the effects object is destroyed when the lambda
        // returns.
        return Bytes(out, out + in.size());
    };
    const Bytes normal = run("fxaa");
    EXPECT_EQ(run("msaa"), normal);
    EXPECT_EQ(run("xess_quality"), normal);
    EXPECT_NE(run("fxaa_high"), normal);
}

TEST(PresentationEffectsFxaa, SmoothsAStaircaseAndLeavesFlatAndFaintPicturesAlone) {
    struct Case {
        const char* name;
        const char* mode;
        std::uint32_t (*pixel)(int x, int y);
        bool changes;
    };
    // The condition x * 2 > y * 3 starts the bright side at columns 1, 2, 4 and 5 on rows 0 to 3,
    // giving a slanted edge with uneven steps.
    const Case cases[] = {
        {"flat", "fxaa", [](int, int) { return 0xFF808080u; }, false},
        {"staircase", "fxaa", [](int x, int y) { return x * 2 > y * 3 ? 0xFFFFFFFFu : 0xFF000000u; }, true},
        // A dark step of 6 on the 0..255 scale: below the normal pass's
        // floor of 8, above the high pass's 4 (the relative thresholds of
        // the brighter side, 22, are lower still).
        {"faint_normal", "fxaa", [](int x, int y) { return x * 2 > y * 3 ? 0xFF161616u : 0xFF101010u; }, false},
        {"faint_high", "fxaa_high", [](int x, int y) { return x * 2 > y * 3 ? 0xFF161616u : 0xFF101010u; }, true},
    };
    const int w = 24, h = 16;
    for (const Case& c : cases) {
        const Bytes in = picture(w, h, c.pixel);
        PcSettings s = neutral();
        s.anti_aliasing = c.mode;
        PresentationEffects e;
        const auto* out = static_cast<const std::uint8_t*>(e.process(in.data(), w, h, 4 * w, s));
        EXPECT_EQ(Bytes(out, out + in.size()) != in, c.changes) << c.name;
    }
}

// ---- Sharpening -------------------------------------------------------------

TEST(PresentationEffectsSharpen, NeverLeavesTheRangeOfThePixelAndItsFourNeighbours) {
    const int w = 40, h = 25;
    const Bytes in = busy_picture(w, h);
    for (float k : {0.25f, 1.0f}) {
        PcSettings s = neutral();
        s.sharpness = k;
        PresentationEffects e;
        const auto* out = static_cast<const std::uint8_t*>(e.process(in.data(), w, h, 4 * w, s));
        bool changed = false;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                for (int c = 0; c < 3; ++c) {
                    // Clamped coordinates repeat the pixel itself at the borders, which adds
                    // nothing to the range there.
                    const int vals[5] = {at(in.data(), w, x, y, c), at(in.data(), w, x, std::max(y - 1, 0), c),
                                         at(in.data(), w, x, std::min(y + 1, h - 1), c),
                                         at(in.data(), w, std::max(x - 1, 0), y, c),
                                         at(in.data(), w, std::min(x + 1, w - 1), y, c)};
                    const int v = at(out, w, x, y, c);
                    EXPECT_GE(v, *std::min_element(vals, vals + 5)) << x << "," << y;
                    EXPECT_LE(v, *std::max_element(vals, vals + 5)) << x << "," << y;
                    changed |= v != vals[0];
                }
                EXPECT_EQ(at(out, w, x, y, 3), at(in.data(), w, x, y, 3));
            }
        EXPECT_TRUE(changed) << k;
    }
}

TEST(PresentationEffectsSharpen, PushesAwayFromTheNeighboursMeanAndUsesItsOwnRowAtTheBorder) {
    struct Case {
        const char* name;
        int w, h;
        std::vector<std::uint8_t> red;  // the red channel, row by row
        float k;
        int x, y;
        int expected;
    };
    // Results ending in one half round up. "half" gives 150 + 0.5 * 5 = 152.5, hence 153;
    // "top_edge" has mean 147.5 and gives 150 + 2.5, also 153; "left_edge" has mean 137.5 and
    // gives 130 - 7.5 = 122.5, hence 123.
    const Case cases[] = {
        // Mean 145: 150 + (150 - 145).
        {"pushed", 3, 3, {0, 100, 0, 140, 150, 140, 0, 200, 0}, 1.0f, 1, 1, 155},
        // Mean 125 above c: pushed down to 75, held at the smallest, 100.
        {"held", 3, 3, {100, 100, 100, 100, 100, 200, 100, 100, 100}, 1.0f, 1, 1, 100},
        {"half", 3, 3, {0, 100, 0, 140, 150, 140, 0, 200, 0}, 0.5f, 1, 1, 153},
        // On the top row north is the pixel itself: mean (150 + 120 + 100 + 220) / 4.
        {"top_edge", 3, 2, {100, 150, 220, 150, 120, 150}, 1.0f, 1, 0, 153},
        // On the left column west is the pixel itself: mean (100 + 120 + 130 + 200) / 4.
        {"left_edge", 3, 3, {100, 0, 0, 130, 200, 0, 120, 0, 0}, 1.0f, 0, 1, 123},
    };
    for (const Case& c : cases) {
        const Bytes in = picture(c.w, c.h, [&](int x, int y) { return 0xFF000000u | c.red[y * c.w + x]; });
        PcSettings s = neutral();
        s.sharpness = c.k;
        PresentationEffects e;
        const auto* out = static_cast<const std::uint8_t*>(e.process(in.data(), c.w, c.h, 4 * c.w, s));
        EXPECT_EQ(at(out, c.w, c.x, c.y, 0), c.expected) << c.name;
    }
}

// ---- Gamma and scanlines ----------------------------------------------------

TEST(PresentationEffectsGamma, IsALookupOfTheGammaCurve) {
    // Column x holds the value x in all three colour channels, so one row covers the whole table.
    const Bytes in = picture(256, 1, [](int x, int) { return 0x80000000u | std::uint32_t(x) * 0x010101u; });
    // One object serves all three gammas, so the table has to be rebuilt whenever the value
    // changes; a stale one fails the next round.
    PresentationEffects e;
    for (float gamma : {2.2f, 0.5f, 1.0f}) {
        PcSettings s = neutral();
        s.gamma = gamma;
        // The picture has only row 0, which scanlines leave alone, so they start the processing
        // without disturbing the values compared.
        s.scanline_strength = gamma == 1.0f ? 0.25f : 0.0f;  // gamma 1 runs only with scanlines on
        const auto* out = static_cast<const std::uint8_t*>(e.process(in.data(), 256, 1, 1024, s));
        EXPECT_EQ(e.table_gamma, gamma);
        for (int k = 0; k < 256; ++k) {
            const double want = 255.0 * std::pow(k / 255.0, 1.0 / gamma);
            // Rounding to the nearest byte is off by at most 0.5; the extra 0.01 allows for float
            // against double arithmetic. For gamma 2.2, entry 128 should be about 186.4, so 186
            // passes.
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(at(out, 256, k, 0, c), want, 0.51) << gamma << " " << k;
            EXPECT_EQ(at(out, 256, k, 0, 3), 0x80);
        }
    }
}

TEST(PresentationEffectsScanlines, DarkenOddRowsOnly) {
    const int w = 5, h = 6;
    // The largest factor is 40 * 4 + 7 * 5 + 1 = 196, and 196 * 0x010203 stays below 2^24, so the
    // colour never carries into the alpha of 0xC0.
    const Bytes in = picture(w, h, [](int x, int y) { return 0xC0000000u | std::uint32_t(40 * x + 7 * y + 1) * 0x010203u; });
    for (float strength : {0.5f, 0.8f}) {
        PcSettings s = neutral();
        s.scanline_strength = strength;
        PresentationEffects e;
        const auto* out = static_cast<const std::uint8_t*>(e.process(in.data(), w, h, 4 * w, s));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const int v = at(in.data(), w, x, y, c);
                    // Halves round up here as well: at strength 0.5 an odd-row value of 7 becomes
                    // floor(3.5 + 0.5) = 4.
                    const int want = (y & 1) ? int(std::floor(v * (1.0f - strength) + 0.5f)) : v;
                    EXPECT_EQ(at(out, w, x, y, c), want) << strength << " " << x << "," << y;
                }
                EXPECT_EQ(at(out, w, x, y, 3), 0xC0);
            }
    }
}

}  // namespace
}  // namespace qel
