// Measuring test signals: the amplitude of one frequency in one channel of
// interleaved frames (a single-bin Fourier projection over whole cycles),
// and the peak and first non-silent frame of a channel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace qel::test {

// Amplitude of the `hz` component of channel `channel` of `frames` frames
// from frame `from` (frames of `stride` samples at `rate` Hz).
inline double amplitude_at(const std::vector<float>& x, std::size_t stride, std::size_t channel, std::size_t from,
                           std::size_t frames, double hz, double rate) {
    double re = 0, im = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(from + i) / rate;
        const double v = x[(from + i) * stride + channel];
        re += v * std::cos(w);
        im += v * std::sin(w);
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(frames);
}

inline float channel_peak(const std::vector<float>& x, std::size_t stride, std::size_t channel, std::size_t from = 0) {
    float peak = 0.0f;
    for (std::size_t i = from; i * stride + channel < x.size(); ++i) peak = std::max(peak, std::fabs(x[i * stride + channel]));
    return peak;
}

// The first frame whose sample in `channel` exceeds `level` in magnitude
// (the frame count when none does).
inline std::size_t onset(const std::vector<float>& x, std::size_t stride, std::size_t channel, float level) {
    const std::size_t frames = x.size() / stride;
    for (std::size_t i = 0; i < frames; ++i)
        if (std::fabs(x[i * stride + channel]) > level) return i;
    return frames;
}

}  // namespace qel::test
