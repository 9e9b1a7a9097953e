/*
 * Reproduces layered smoke in integer 5-6-5 arithmetic. Layers are gathered as summed logarithms
 * and a count; the replay turns them into one mean colour and blends it repeatedly over the
 * quantised destination, with one dither value per pixel throughout.
 */
#include "runtime/renderer/atmosphere/sky/low_res_smoke.h"

#include <algorithm>
#include <cmath>

namespace qel::atmosphere {
namespace {

constexpr int kDither[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

}  // namespace

int smoke_dither(std::uint32_t x, std::uint32_t y) { return kDither[(y & 3) * 4 + (x & 3)]; }

int store565(int c, int d, bool green) {
    // The dither decides the rounding: red 128 stores as 15 with d 0 (249 >> 4) and as 16 with d
    // 15 (264 >> 4).
    if (green) return std::min(((c << 2) - (c >> 4) + (c >> 6) + d) >> 4, 63);
    return std::min(((c << 1) - (c >> 4) + (c >> 7) + d) >> 4, 31);
}

// Repeating the top bits below makes full scale exact: 31 becomes 255.
int expand565(int q, bool green) { return green ? (q << 2) | (q >> 4) : (q << 3) | (q >> 2); }

Rgb8 quantise565(const Rgb8& c, int d) {
    Rgb8 out;
    for (int k = 0; k < 3; ++k) out[k] = expand565(store565(c[k], d, k == 1), k == 1);
    return out;
}

Rgb8 smoke_layer(const Rgb8& source, const Rgb8& q, int d) {
    // Runs from 7 at d 0 to 0 at d 15; green takes half because its steps are half as large.
    const int s = (15 - d) >> 1;
    const int undo[3] = {s, s >> 1, s};
    Rgb8 out;
    for (int k = 0; k < 3; ++k) {
        const int e = q[k] + undo[k];
        const int c = std::clamp((source[k] * (e + 1)) >> 8, 0, 255);
        out[k] = expand565(store565(c, d, k == 1), k == 1);
    }
    return out;
}

void SmokeAccumulation::add(const std::array<float, 3>& factor) {
    for (int k = 0; k < 3; ++k) log_sum[k] += -std::log2(std::max(factor[k], 1.0f / 512));
    layers += 1;
}

std::optional<Rgb8> smoke_replay(const SmokeAccumulation& acc, const Rgb8& destination, std::uint32_t x,
                                 std::uint32_t y) {
    // Returning here also keeps the division by layers below away from zero.
    if (acc.layers < 0.5f) return std::nullopt;
    Rgb8 source;
    for (int k = 0; k < 3; ++k)
        source[k] = int(std::lround(std::clamp(std::exp2(-acc.log_sum[k] / acc.layers), 0.0f, 1.0f) * 255));
    const int layers = std::min(int(std::lround(acc.layers)), 96);
    const int d = smoke_dither(x, y);
    Rgb8 q = quantise565(destination, d);
    for (int i = 0; i < layers; ++i) q = smoke_layer(source, q, d);
    return q;
}

float smoke_ratio(float after, float before) { return std::clamp(after / std::max(before, 1.0f / 255), 0.0f, 1.0f); }

// The 0.01 allowance keeps a ratio of 2.005 at 2 samples instead of 3.
int smoke_down_samples(float per) { return std::clamp(int(std::ceil(per - 0.01f)), 1, 8); }

}  // namespace qel::atmosphere
