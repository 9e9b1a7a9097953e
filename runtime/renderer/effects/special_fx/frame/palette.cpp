/*
 * Turns sampled texture pixels into a core, rim and smoke colour plus a 16-band brightness
 * histogram, then lets a recipe replace or hue-rotate the colours. Extraction takes two passes
 * over the same samples: the first counts brightness values to find the cut-offs, the second
 * accumulates alpha-weighted sums against them. The brightness sums at the end read only the
 * histogram, so recipe overrides do not change their results.
 */
#include "runtime/renderer/effects/special_fx/frame/palette.h"

#include <algorithm>
#include <cmath>

namespace qel::spfx {
namespace {

constexpr double kPi = 3.14159265358979323846;

float luma_of(const float* c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

// Rotates the colour about the grey axis. Each row's weights add up to 3k + cos_t = 1, so greys
// stay as they are. At 120 degrees cos_t is -0.5 and k and sin_t are both 0.5, which turns pure
// red (1, 0, 0) into pure green (0, 1, 0).
void rotate_hue(float* c, float cos_t, float sin_t, float k) {
    const float r = c[0];
    const float g = c[1];
    const float b = c[2];
    const float out[3] = {
        (k + cos_t) * r + (k - sin_t) * g + (k + sin_t) * b,
        (k + sin_t) * r + (k + cos_t) * g + (k - sin_t) * b,
        (k - sin_t) * r + (k + sin_t) * g + (k + cos_t) * b,
    };
    // Rotating a saturated colour can push a channel below 0 or above 1.
    for (int i = 0; i < 3; ++i) c[i] = std::clamp(out[i], 0.0f, 1.0f);
}

}  // namespace

SpfxPalette extract_palette(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
    SpfxPalette p;
    if (rgba == nullptr || width == 0 || height == 0) return p;
    const std::uint64_t n = static_cast<std::uint64_t>(width) * height;
    // A 1024 x 1024 picture has 1048576 pixels and gets step 16, so 65536 samples. The shift
    // rounds down, so the sample count can lie above 65536 but stays below 131072.
    const std::uint64_t step = n <= 65536 ? 1 : n >> 16;

    std::uint64_t bins[256] = {};
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < n; i += step) {
        const std::uint8_t* px = rgba + i * 4;
        const std::uint8_t v = std::max({px[0], px[1], px[2]});
        // The second pass must skip exactly the same pixels: total > 0 then guarantees a positive
        // weight_total, and v >= 8 keeps the later division by mx away from zero.
        if (px[3] < 16 || v < 8) continue;
        ++bins[v];
        ++total;
    }
    if (total == 0) return p;

    // Walks down from the brightest value until at least 5% of the counted samples lie at or above
    // hi. With 1000 samples it stops once 50 are gathered.
    int hi = 255;
    for (std::uint64_t above = 0; hi >= 0; --hi) {
        above += bins[hi];
        if (above * 20 >= total) break;
    }
    int vmax = 255;
    while (vmax > 0 && bins[vmax] == 0) --vmax;

    double band[16] = {};
    double weight_total = 0.0;
    double core[3] = {};
    double core_w = 0.0;
    double hue[12][4] = {};
    double dark[3] = {};
    double dark_w = 0.0;
    // The limits follow the brightest value present, so a dim picture still has middle tones: for
    // vmax 200 they span about 60 to 140.
    const double mid_lo = 0.3 * vmax;
    const double mid_hi = 0.7 * vmax;
    for (std::uint64_t i = 0; i < n; i += step) {
        const std::uint8_t* px = rgba + i * 4;
        const int v = std::max({px[0], px[1], px[2]});
        if (px[3] < 16 || v < 8) continue;
        const double w = px[3] / 255.0;
        band[v >> 4] += w;
        weight_total += w;
        if (v >= hi) {
            for (int c = 0; c < 3; ++c) core[c] += w * px[c];
            core_w += w;
        }
        if (v >= mid_lo && v <= mid_hi) {
            const double r = px[0] / 255.0;
            const double g = px[1] / 255.0;
            const double b = px[2] / 255.0;
            const double mx = std::max({r, g, b});
            const double mn = std::min({r, g, b});
            const double d = mx - mn;
            // Saturated pixels count for more in the hue vote; the 0.15 lets greys take part,
            // which land in bin 0 with h = 0.
            const double y = w * (d / mx + 0.15);
            double h = 0.0;
            if (d > 0.0001) {
                if (mx == r) {
                    // Adding 6 before the modulo keeps hues on the blue side of red positive: r =
                    // 1, g = 0, b = 0.5 gives 5.5, hence bin 11.
                    h = std::fmod((g - b) / d + 6.0, 6.0);
                } else if (mx == g) {
                    h = (b - r) / d + 2.0;
                } else {
                    h = (r - g) / d + 4.0;
                }
            }
            // h runs over six sectors of 60 degrees, so doubling it gives twelve bins of 30
            // degrees.
            const int bin = std::clamp(static_cast<int>(2.0 * h), 0, 11);
            for (int c = 0; c < 3; ++c) hue[bin][c] += y * px[c];
            hue[bin][3] += y;
        }
        if (v < mid_lo) {
            for (int c = 0; c < 3; ++c) dark[c] += w * px[c];
            dark_w += w;
        }
    }

    if (core_w > 0.0) {
        for (int c = 0; c < 3; ++c) p.core[c] = static_cast<float>(core[c] / (core_w * 255.0));
        p.luma = luma_of(p.core);
    }
    int best = -1;
    for (int b = 0; b < 12; ++b) {
        if (hue[b][3] > 0.0 && (best < 0 || hue[b][3] > hue[best][3])) best = b;
    }
    if (best >= 0) {
        double rim[3];
        for (int c = 0; c < 3; ++c) rim[c] = hue[best][c] / (hue[best][3] * 255.0);
        const double top = std::max({rim[0], rim[1], rim[2]});
        // Scales the winning hue's mean until its largest channel is 1, unless it is almost black.
        for (int c = 0; c < 3; ++c) p.rim[c] = static_cast<float>(top > 0.001 ? rim[c] / top : rim[c]);
    } else {
        std::copy(p.core, p.core + 3, p.rim);
    }
    if (dark_w > 0.0) {
        double d[3];
        for (int c = 0; c < 3; ++c) d[c] = dark[c] / (dark_w * 255.0);
        const double l = 0.2126 * d[0] + 0.7152 * d[1] + 0.0722 * d[2];
        // Pulls the mean dark colour 60% of the way to its own grey, so smoke keeps only a tint.
        for (int c = 0; c < 3; ++c) p.smoke[c] = static_cast<float>(0.6 * l + 0.4 * d[c]);
    } else {
        for (int c = 0; c < 3; ++c) p.smoke[c] = 0.25f * p.rim[c];
    }
    for (int k = 0; k < 16; ++k) p.histogram[k] = static_cast<float>(band[k] / weight_total);
    p.valid = 1;
    return p;
}

// Order matters: the hue shift also turns colours the recipe has just set, and luma is taken last,
// from the final core. Any override or shift marks the palette valid, even one that extraction
// left at its defaults.
void apply_palette(const SpfxRecipe& recipe, SpfxPalette& p) {
    if (recipe.palette_set & kPaletteCore) std::copy(recipe.core, recipe.core + 3, p.core);
    if (recipe.palette_set & kPaletteRim) std::copy(recipe.rim, recipe.rim + 3, p.rim);
    if (recipe.palette_set & kPaletteSmoke) std::copy(recipe.smoke, recipe.smoke + 3, p.smoke);
    if (recipe.hue_shift != 0.0f) {
        const double theta = recipe.hue_shift * kPi / 180.0;
        const float c = static_cast<float>(std::cos(theta));
        // The factor is 1 / sqrt(3), which the rotation about the grey axis needs on its sine
        // terms.
        const float s = static_cast<float>(std::sin(theta) * 0.57735026);
        const float k = (1.0f - c) / 3.0f;
        rotate_hue(p.core, c, s, k);
        rotate_hue(p.rim, c, s, k);
        rotate_hue(p.smoke, c, s, k);
    }
    if (recipe.palette_set != 0 || recipe.hue_shift != 0.0f) {
        p.luma = luma_of(p.core);
        p.valid = 1;
    }
}

float emissive_sum(const SpfxPalette& p, float t) {
    float sum = 0.0f;
    // The floor avoids a division by zero at t = 1.
    const float span = std::max(0.001f, 1.0f - t);
    for (int b = 0; b < 16; ++b) {
        const float h = p.histogram[b];
        if (!(h > 0.0f)) continue;
        const float c = (static_cast<float>(b) + 0.5f) / 16.0f;
        // Bands centred at or below t get x = 0 and add nothing. For t = 0.5, band 7 (centre
        // 0.46875) drops out, while band 15 (centre 0.96875) gets x = 0.9375.
        const float x = std::clamp((c - t) / span, 0.0f, 1.0f);
        const float w = x * x * (3.0f - 2.0f * x);
        sum += (1.0f + 0.25f * w) * c * h * w;
    }
    return sum;
}

float mean_brightness(const SpfxPalette& p) {
    float mean = 0.0f;
    for (int b = 0; b < 16; ++b) mean += p.histogram[b] * (static_cast<float>(b) + 0.5f) / 16.0f;
    return mean;
}

}  // namespace qel::spfx
