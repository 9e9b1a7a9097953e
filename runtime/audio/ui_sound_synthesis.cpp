// Interface sound synthesis: stone taps, bells of six partials and the
// stereo spread with two early echoes, at 48 kHz.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "runtime/audio/ui_sounds.h"

namespace qel {
namespace {

// Computes each interface sound from formulas. synthesise_ui_sound adds a tap and usually one or
// more bells into one mono buffer, which to_stereo then widens, scales to the sound's peak and
// fades out. Since the scaling comes last, the amplitudes given to taps and bells set only their
// balance within a sound. No state outlives a call, so a sound comes out the same each time.
constexpr double kRate = kUiSoundRate;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr std::size_t kTapSamples = 4320;  // 90 ms
// In frames: about 71 ms on the left and 97 ms on the right. The right one must stay the longer,
// as it sets the length of the output.
constexpr std::size_t kLeftEcho = 3407, kRightEcho = 4656;
constexpr std::size_t kFadeFrames = 240;  // 5 ms

// Never shrinks or clears, so that parts can overlap in the buffer.
void grow(std::vector<float>& buffer, std::size_t size) {
    if (buffer.size() < size) buffer.resize(size, 0.0f);
}

void stone_tap(std::vector<float>& buffer, double amplitude, double pitch) {
    grow(buffer, kTapSamples);
    // A fixed, non-zero start for the xorshift noise: every tap gets the same grain, and a zero
    // state would stay zero.
    std::uint32_t x = 0x9e3779b9u;
    double smooth = 0.0;
    for (std::size_t i = 0; i < kTapSamples; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Maps the 32-bit value to the range -1 to 1.
        const double noise = x * (1.0 / 2147483648.0) - 1.0;
        // A one-pole low-pass dulls the noise by moving 16% of the way to each new value.
        smooth += (noise - smooth) * 0.16;
        const double t = static_cast<double>(i) / kRate;
        const double body = 0.55 * smooth * std::exp(-t / 0.012) + 0.45 * std::sin(kTwoPi * pitch * t) * std::exp(-t / 0.035);
        // The 1.5 ms rise (72 samples) starts the tap from zero, without a click.
        buffer[i] += static_cast<float>(body * std::min(1.0, t / 0.0015) * amplitude);
    }
}

struct Partial {
    double ratio, amplitude, decay;
};

// `damping` weakens the two highest partials and shortens all six decays: 0.6 scales those two by
// 0.4 and the decays by 0.67. `glide` is the share by which the pitch sinks: 0.015 takes 220 Hz
// towards 216.7.
void bell(std::vector<float>& buffer, std::size_t start, double frequency, double amplitude, double seconds,
          double damping = 0.0, double glide = 0.0) {
    const Partial partials[6] = {{0.5, 0.32, 0.95},  {1.0, 1.0, 0.62},
                                 {1.19, 0.42, 0.48}, {1.5, 0.3, 0.34},
                                 {2.0, 0.22 * (1.0 - damping), 0.24}, {2.74, 0.12 * (1.0 - damping), 0.14}};
    const auto count = static_cast<std::size_t>(std::lround(seconds * kRate));
    grow(buffer, start + count);
    double phase[6] = {};
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double pitch = 1.0 - glide * (1.0 - std::exp(-4.0 * t));
        double sum = 0.0;
        for (int p = 0; p < 6; ++p) {
            sum += partials[p].amplitude * std::sin(phase[p]) * std::exp(-t / (partials[p].decay * (1.0 - 0.55 * damping)));
            // Phase is accumulated rather than computed from t, so the gliding pitch causes no
            // jumps in the wave.
            phase[p] += partials[p].ratio * kTwoPi * frequency * pitch / kRate;
        }
        buffer[start + i] += static_cast<float>(std::min(1.0, t / 0.004) * amplitude * sum);
    }
}

std::vector<float> to_stereo(const std::vector<float>& mono, float peak) {
    // The extra frames hold the tail of the later echo, so no write below passes the end.
    const std::size_t frames = mono.size() + kRightEcho;
    std::vector<float> out(2 * frames, 0.0f);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        out[2 * i] += mono[i];
        out[2 * i + 1] += mono[i];
        out[2 * (i + kLeftEcho)] += 0.2f * mono[i];
        out[2 * (i + kRightEcho) + 1] += 0.2f * mono[i];
    }
    float largest = 0.0f;
    for (float v : out) largest = std::max(largest, std::fabs(v));
    // The test avoids dividing by zero for a silent buffer.
    if (largest > 0.0f)
        for (float& v : out) v *= peak / largest;
    // The echo length alone exceeds the 240 fade frames, so the start cannot wrap below zero. The
    // factor runs from 239/240 to 0 on the last frame.
    for (std::size_t i = frames - kFadeFrames; i < frames; ++i) {
        const float fade = static_cast<float>(frames - 1 - i) / static_cast<float>(kFadeFrames);
        out[2 * i] *= fade;
        out[2 * i + 1] *= fade;
    }
    return out;
}

std::size_t at_ms(double ms) { return static_cast<std::size_t>(std::lround(ms * kRate / 1000.0)); }

}  // namespace

std::vector<float> synthesise_ui_sound(UiSound sound) {
    std::vector<float> m;
    switch (sound) {
    case UiSound::move:
        stone_tap(m, 1.0, 165.0);
        return to_stereo(m, 0.06f);
    case UiSound::confirm:
        stone_tap(m, 0.5, 140.0);
        bell(m, 0, 329.63, 0.6, 0.95);
        return to_stereo(m, 0.15f);
    case UiSound::back:
        stone_tap(m, 0.6, 120.0);
        bell(m, 0, 220.0, 0.6, 0.55, 0.6, 0.015);
        return to_stereo(m, 0.11f);
    case UiSound::tier_1:
        stone_tap(m, 0.35, 170.0);
        bell(m, 0, 880.0, 0.55, 0.7);
        return to_stereo(m, 0.13f);
    case UiSound::tier_2:
        stone_tap(m, 0.45, 150.0);
        bell(m, 0, 880.0, 0.45, 0.5);
        // Later bells start inside the earlier ones' ring: 70 ms is frame 3,360.
        bell(m, at_ms(70), 1108.73, 0.6, 0.8);
        return to_stereo(m, 0.15f);
    case UiSound::tier_3:
        stone_tap(m, 1.0, 95.0);
        bell(m, 0, 440.0, 0.5, 1.0, 0.2);
        bell(m, at_ms(60), 659.26, 0.5, 0.95);
        bell(m, at_ms(120), 880.0, 0.55, 0.95);
        bell(m, at_ms(180), 1108.73, 0.6, 1.0);
        return to_stereo(m, 0.19f);
    default: {
        // The seat notes; every value above 9 sounds as note_4.
        const double pitch = sound == UiSound::note_1   ? 293.66
                             : sound == UiSound::note_2 ? 329.63
                             : sound == UiSound::note_3 ? 392.0
                                                        : 440.0;
        stone_tap(m, 0.45, 140.0);
        bell(m, 0, pitch, 0.6, 1.1);
        return to_stereo(m, 0.16f);
    }
    }
}

}  // namespace qel
