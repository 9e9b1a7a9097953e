/*
 * Splits a texture's log2 luminance into broad, middle and fine bands with two weighted blurs,
 * shrinks each band and scales the opaque texels by the gain that results. delit_configure settles
 * the level first and then the parameters that delit_texture is given. delit_texture screens the
 * texture before it blurs, so an unsuitable one costs little and leaves the output alone. Both
 * blurs run through box_lines, which sums without averaging, because values and weights carry the
 * same factor and it divides out. The sRGB tables are shared and only read once built, while the
 * work buffers belong to one thread.
 */
#include "runtime/renderer/surfaces/delight.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qel::scene_render::surfaces {
namespace {

double srgb_to_linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// The decode table and the encoder: the code of a linear value is the number
// of code midpoints (in linear light) at or below it.
struct SrgbTables {
    std::array<float, 256> decode{};
    // Entry l is the linear value halfway between codes l and l + 1, so 255 thresholds separate
    // the 256 codes.
    std::array<float, 255> threshold{};
    // Entry i is the exact code of i/4096. A lookup rounded down to an entry can therefore start
    // too low but not too high, and encode only has to step upwards.
    std::array<std::uint8_t, 4097> guess{};

    SrgbTables() {
        for (int c = 0; c < 256; ++c) decode[static_cast<std::size_t>(c)] = static_cast<float>(srgb_to_linear(c / 255.0));
        for (int l = 0; l < 255; ++l)
            threshold[static_cast<std::size_t>(l)] = static_cast<float>(srgb_to_linear((l + 0.5) / 255.0));
        for (int i = 0; i <= 4096; ++i) {
            const float x = static_cast<float>(i) / 4096.0f;
            guess[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(std::upper_bound(threshold.begin(), threshold.end(), x) - threshold.begin());
        }
    }

    std::uint8_t encode(float x) const {
        // The negated test also catches NaN, which must not reach the index conversion below.
        if (!(x > 0.0f)) return 0;  // every threshold is above 0
        // For x = 0.0002 the index is 0 and the guess 0; threshold[0] is about 0.00015, so the
        // loop steps to 1 and stops before threshold[1], about 0.00046. Values of 1 and above take
        // the last entry, 255.
        unsigned code = guess[static_cast<std::size_t>(std::min(4096.0f, x * 4096.0f))];
        while (code < 255 && threshold[code] <= x) ++code;
        return static_cast<std::uint8_t>(code);
    }
};

const SrgbTables& srgb() {
    static const SrgbTables tables;
    return tables;
}

// Work buffers of one thread, kept between calls to spare allocation only.
struct DelitWork {
    std::vector<float> lum, weight, rgb, broad, fine, gain, wsum;
    // A small cache of log2 results by packed colour, one colour to a slot; a collision overwrites
    // the slot and costs only a recomputation.
    std::array<std::uint32_t, 2048> keys{};
    std::array<float, 2048> values{};
    delit_detail::BlurScratch scratch;
};

// Sums of 2r+1 samples of `count` lines of `length` samples; `stride` steps
// along a line, `next` from one line to the next.
void box_lines(float* a, float* b, unsigned length, unsigned count, std::size_t stride, std::size_t next, int r,
               bool wrap, delit_detail::BlurScratch& s) {
    // A radius of 0 would sum each sample with nothing else, so leaving the data as it is gives
    // the same result.
    if (r < 1 || length == 0) return;
    const int n = static_cast<int>(length);
    // The table covers positions -r to n + r, one past the last window, because the final slide
    // still reads an entering sample.
    s.index.resize(static_cast<std::size_t>(n + 2 * r + 1));
    for (int i = 0; i < n + 2 * r + 1; ++i) {
        const int p = i - r;
        // With n = 4 and r = 1, wrapping gives 3 0 1 2 3 0 1 and clamping gives 0 0 1 2 3 3 3. The
        // second modulo turns negative remainders into valid indices.
        s.index[static_cast<std::size_t>(i)] = wrap ? ((p % n) + n) % n : std::clamp(p, 0, n - 1);
    }
    s.a.resize(length);
    s.b.resize(length);
    for (unsigned line = 0; line < count; ++line) {
        float* la = a + line * next;
        float* lb = b + line * next;
        // The line is copied out first because the results overwrite it in place while later
        // windows still need the old samples.
        for (unsigned i = 0; i < length; ++i) s.a[i] = la[i * stride], s.b[i] = lb[i * stride];
        // Running sums in double keep rounding errors from building up along a long line.
        double sa = 0, sb = 0;
        for (int i = 0; i < 2 * r + 1; ++i) {
            sa += s.a[static_cast<std::size_t>(s.index[static_cast<std::size_t>(i)])];
            sb += s.b[static_cast<std::size_t>(s.index[static_cast<std::size_t>(i)])];
        }
        for (int i = 0; i < n; ++i) {
            la[static_cast<std::size_t>(i) * stride] = static_cast<float>(sa);
            lb[static_cast<std::size_t>(i) * stride] = static_cast<float>(sb);
            const auto leave = static_cast<std::size_t>(s.index[static_cast<std::size_t>(i)]);
            const auto enter = static_cast<std::size_t>(s.index[static_cast<std::size_t>(i + 2 * r + 1)]);
            // Sliding the window by one sample makes the cost per texel independent of the radius.
            sa += static_cast<double>(s.a[enter]) - s.a[leave];
            sb += static_cast<double>(s.b[enter]) - s.b[leave];
        }
    }
}

}  // namespace

DelitParams delit_defaults(int level) {
    if (level >= 2) return DelitParams{0.4f, 0.12f, 0.4f, 0.55f, 0.6f, 1.6f, 1.3f};
    return DelitParams{};
}

DelitConfig delit_configure(int option, bool exact565, const DelitSwitches& switches) {
    DelitConfig c;
    c.level = option >= 0 ? std::min(option, 2) : 1;
    // This comes before the parameters and the switches below, so they all see level 0.
    if (exact565) c.level = 0;
    c.params = delit_defaults(c.level);
    if (const char* tune = switches.tune ? switches.tune->c_str() : nullptr) {
        float v[5] = {c.params.broad_flatten, c.params.mid_flatten, c.params.shadow_compress,
                      c.params.highlight_compress, c.params.detail_threshold};
        // Parsing stops at the first field that is not a number and the rest keep the level's
        // values: "0.5,0.1" changes only the two flattening shares. The lift and cut limits cannot
        // be tuned here.
        std::sscanf(tune, "%f,%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3], &v[4]);
        c.params.broad_flatten = v[0], c.params.mid_flatten = v[1], c.params.shadow_compress = v[2];
        c.params.highlight_compress = v[3], c.params.detail_threshold = v[4];
    }
    if (switches.characters) c.characters = c.level != 0 && std::atoi(switches.characters->c_str()) != 0;
    c.lightmap_blend = c.level != 0 ? 1.0f : 0.0f;
    if (switches.lightmap) {
        const float v = std::strtof(switches.lightmap->c_str(), nullptr);
        // The finite test comes before the clamp because clamping would let NaN through; infinity
        // gives 0 as well, while 1.5 gives 1.
        c.lightmap_blend = c.level != 0 ? (std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f) : 0.0f;
    }
    return c;
}

std::string delit_config_line(const DelitConfig& c) {
    char line[128];
    std::snprintf(line, sizeof line, "scene renderer: de-lit albedo level %u (characters %d, light-map blend %.2f)\n",
                  static_cast<unsigned>(c.level), c.characters ? 1 : 0, static_cast<double>(c.lightmap_blend));
    return line;
}

namespace delit_detail {

int box_radius(float sigma, unsigned size) {
    // Three boxes of 2r+1 samples have a combined variance of 3((2r+1)^2 - 1)/12; this solves that
    // for r. A sigma of 6 gives about 5.52, rounded to 6.
    const double r = (std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0) - 1.0) / 2.0;
    // The limit keeps the window shorter than the line: size 8 allows radius 3, a window of 7.
    const int limit = std::max(0, static_cast<int>(size / 2) - 1);
    return std::clamp(static_cast<int>(std::lround(r)), 0, limit);
}

void box_pass_x(float* a, float* b, unsigned width, unsigned height, int radius, bool wrap, BlurScratch& s) {
    box_lines(a, b, width, height, 1, width, radius, wrap, s);
}

void box_pass_y(float* a, float* b, unsigned width, unsigned height, int radius, bool wrap, BlurScratch& s) {
    // Columns are lines whose samples lie `width` apart and whose starts lie 1 apart.
    box_lines(a, b, height, width, width, 1, radius, wrap, s);
}

void blur(const std::vector<float>& value, const std::vector<float>& weight, unsigned width, unsigned height,
          float sigma, bool wrap_x, bool wrap_y, std::vector<float>& out, std::vector<float>& weight_sum,
          BlurScratch& scratch) {
    const std::size_t n = std::size_t{width} * height;
    out.resize(n);
    weight_sum.assign(weight.begin(), weight.begin() + static_cast<std::ptrdiff_t>(n));
    // Values are multiplied by their weights before summing, so the division at the end yields a
    // weighted mean.
    for (std::size_t i = 0; i < n; ++i) out[i] = value[i] * weight[i];
    const int rx = box_radius(sigma, width), ry = box_radius(sigma, height);
    for (int round = 0; round < 3; ++round) {
        box_pass_x(out.data(), weight_sum.data(), width, height, rx, wrap_x, scratch);
        box_pass_y(out.data(), weight_sum.data(), width, height, ry, wrap_y, scratch);
    }
    // Where no weighted texel lies within reach there is nothing to divide by, and the texel keeps
    // its own value.
    for (std::size_t i = 0; i < n; ++i) out[i] = weight_sum[i] > 1e-6f ? out[i] / weight_sum[i] : value[i];
}

}  // namespace delit_detail

bool delit_texture(const std::uint8_t* rgba, unsigned width, unsigned height, bool clamp_s, bool clamp_t,
                   const DelitParams& p, std::vector<std::uint8_t>& out, DelitStats* stats) {
    const auto reject = [&](DelitReason why) {
        if (stats) *stats = DelitStats{false, 0.0f, why};
        return false;
    };
    if (width < 8 || height < 8) return reject(DelitReason::too_small);
    // process-wide: a scratch buffer of the thread that draws, kept to spare its allocations
    thread_local DelitWork w;
    const SrgbTables& t = srgb();
    const std::size_t n = std::size_t{width} * height;
    // Resizing keeps old contents, so the gain of a transparent texel may be left from an earlier
    // call; the later loops skip such texels.
    w.lum.resize(n), w.weight.resize(n), w.rgb.resize(3 * n), w.gain.resize(n);
    w.keys.fill(0xFFFFFFFFu);  // no 24-bit colour has this key

    double sum_w = 0, sum_wy = 0, sum_wl = 0;
    std::size_t saturated = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* px = rgba + 4 * i;
        const float r = t.decode[px[0]], g = t.decode[px[1]], b = t.decode[px[2]];
        w.rgb[3 * i] = r, w.rgb[3 * i + 1] = g, w.rgb[3 * i + 2] = b;
        const float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
        const std::uint32_t colour = px[0] | px[1] << 8 | px[2] << 16;
        // The top 11 bits of the 32-bit product select one of the 2048 slots.
        const std::uint32_t slot = (colour * 0x9E3779B1u) >> 21;
        if (w.keys[slot] != colour) {
            w.keys[slot] = colour;
            // The small offset keeps the logarithm finite for black, at about -9.
            w.values[slot] = std::log2(y + 0.002f);
        }
        w.lum[i] = w.values[slot];
        w.weight[i] = px[3] >= 128 ? 1.0f : 0.0f;
        if (px[3] >= 128) {
            sum_w += 1, sum_wy += y, sum_wl += w.lum[i];
            const int hi = std::max({px[0], px[1], px[2]}), lo = std::min({px[0], px[1], px[2]});
            // Counts strong, bright colours: (230, 100, 90) qualifies with a spread of 140, while
            // (200, 0, 0) is too dark.
            if (hi - lo >= 111 && hi >= 201) ++saturated;
        }
    }
    // Passing this test also means sum_w is above 0, which the divisions below rely on.
    if (sum_w < static_cast<double>(n) / 4.0) return reject(DelitReason::too_transparent);
    if (static_cast<double>(saturated) > 0.3 * sum_w) return reject(DelitReason::too_saturated);
    const double mean = sum_wl / sum_w;
    double var = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (w.weight[i] > 0) var += (w.lum[i] - mean) * (w.lum[i] - mean);
    // A variance of 0.004 is a deviation of about 0.06 in log2 units.
    if (var / sum_w < 0.004) return reject(DelitReason::too_flat);

    const float side = static_cast<float>(std::max(width, height));
    const float sigma_broad = std::max(2.0f, side / 5.0f);
    // A side of 256 gives a broad sigma of 51.2 and a fine one capped at 6; a side of 64 gives
    // 12.8 and about 2.7.
    const float sigma_fine = std::clamp(side / 24.0f, 1.5f, 6.0f);
    delit_detail::blur(w.lum, w.weight, width, height, sigma_broad, !clamp_s, !clamp_t, w.broad, w.wsum, w.scratch);
    delit_detail::blur(w.lum, w.weight, width, height, sigma_fine, !clamp_s, !clamp_t, w.fine, w.wsum, w.scratch);

    const float m = static_cast<float>(mean);
    double sum_abs = 0, sum_yg = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (w.weight[i] <= 0) continue;
        float d = w.lum[i] - w.fine[i];
        if (std::fabs(d) > p.detail_threshold) {
            const float k = d >= 0 ? p.highlight_compress : p.shadow_compress;
            // Only the part beyond the threshold shrinks, so the curve has no jump there. With
            // threshold 0.7 and shadow_compress 0.25, a detail of -1.1 becomes -(0.7 + 0.75 * 0.4)
            // = -1.0.
            const float size = p.detail_threshold + (1.0f - k) * (std::fabs(d) - p.detail_threshold);
            d = d >= 0 ? size : -size;
        }
        // The mean, the two band differences and the detail add up to the original luminance, so
        // zero shares and no compression would give a gain of 1.
        const float target = m + (1.0f - p.broad_flatten) * (w.broad[i] - m) +
                             (1.0f - p.mid_flatten) * (w.fine[i] - w.broad[i]) + d;
        const float e = std::clamp(target - w.lum[i], -p.max_cut, p.max_lift);
        w.gain[i] = std::exp2(e);
        sum_abs += std::fabs(e);
        const float y = 0.2126f * w.rgb[3 * i] + 0.7152f * w.rgb[3 * i + 1] + 0.0722f * w.rgb[3 * i + 2];
        sum_yg += static_cast<double>(y) * w.gain[i];
    }
    // Restores the opaque texels' mean linear luminance. It is applied after the clamp, so a
    // texel's total change can go beyond max_lift or max_cut.
    const float norm = sum_yg > 1e-9 ? static_cast<float>(sum_wy / sum_yg) : 1.0f;

    // Copying everything first lets alpha and the skipped texels pass through unchanged.
    out.assign(rgba, rgba + 4 * n);
    for (std::size_t i = 0; i < n; ++i) {
        if (w.weight[i] <= 0) continue;
        float c[3];
        for (int k = 0; k < 3; ++k) c[k] = w.rgb[3 * i + static_cast<std::size_t>(k)] * w.gain[i] * norm;
        const float hi = std::max({c[0], c[1], c[2]});
        // Dividing all three channels by the largest keeps their ratios: (1.25, 0.5, 0.25) becomes
        // (1, 0.4, 0.2).
        if (hi > 1.0f)
            for (float& v : c) v /= hi;  // the hue stays
        for (int k = 0; k < 3; ++k) out[4 * i + static_cast<std::size_t>(k)] = t.encode(c[k]);
    }
    // The mean correction is taken from the clamped gains, without the normalising factor.
    if (stats) *stats = DelitStats{true, static_cast<float>(sum_abs / sum_w), DelitReason::done};
    return true;
}

}  // namespace qel::scene_render::surfaces
