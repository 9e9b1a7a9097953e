// Combat voices: the per-frame formulas of the twelve accents.
#include "runtime/audio/combat_voices.h"

#include <algorithm>
#include <cmath>

namespace qel {

namespace {

// Turns trigger bits into decaying sounds added to a stereo block, one frame at a time. mix
// refills the remaining seconds of the triggered voices, then for each frame draws one noise
// value, adds up what voice_value gives for the live voices and takes one frame's time off each.
// Countdowns, filter states and the chime pitch outlive the call, so a sound longer than the block
// goes on in the next one.
constexpr float kTwoPi = 6.28318530717958647692f;

// sin(2 pi f t)
inline float tone(float f, float t) { return std::sin(kTwoPi * f * t); }
inline float sq(float x) { return x * x; }
// Holds a falling ramp at zero before it is squared; otherwise sq(1 - t / 0.018) would rise again
// after 18 ms.
inline float pos(float x) { return std::max(0.0f, x); }

struct Frame {
    float left = 0.0f;
    float right = 0.0f;
};

// One voice's value at t seconds with envelope e, noise n and its filtered
// noise state s (updated here for the voices that use it).
Frame voice_value(int voice, float e, float t, float n, float& s, float p) {
    // One-pole low-pass that moves s towards the noise by the fraction k, so a larger k sounds
    // brighter. It steps once per call, so a voice must call it just once per frame.
    auto filtered = [&](float k) {
        s = s + k * (n - s);
        return s;
    };
    float v = 0.0f;
    switch (voice) {
    case 0: v = sq(e) * (0.007f * tone(740.0f, t) + 0.004f * n); break;
    case 1: v = sq(e) * (0.007f * tone(2450.0f, t) + 0.004f * n); break;
    case 2: v = sq(e) * (0.007f * tone(105.0f, t) + 0.001f * n); break;
    case 3: v = e * e * e * (0.006f * tone(1900.0f, t) + 0.004f * tone(3150.0f, t) + 0.003f * n); break;
    case 4: v = sq(e) * (0.007f * tone(420.0f, t) + 0.003f * tone(930.0f, t) + 0.0012f * n); break;
    case 5: {
        const float f = filtered(0.08f);
        v = sq(e) * (0.009f * tone(92.0f, t) + 0.01f * f);
        break;
    }
    case 6: {
        const float f = filtered(0.24f);
        // With t also inside the bracket the pitch glides: 175 - 650t in the phase gives a
        // momentary 175 - 1300t Hz.
        v = sq(e) * (0.016f * f + 0.0075f * e * std::sin(kTwoPi * t * (175.0f - 650.0f * t)) + 0.003f * sq(e) * n);
        break;
    }
    case 7: {
        const float f = filtered(0.32f);
        v = sq(e) * (0.007f * std::sin(kTwoPi * t * std::max(115.0f, 460.0f - 2800.0f * t)) + 0.009f * f);
        break;
    }
    case 8:
        // The higher partials carry extra factors of e and so die away sooner than the 3400 Hz
        // one.
        v = e * std::sqrt(e) *
            (0.0032f * tone(3400.0f, t) + 0.0025f * e * tone(4730.0f, t) + 0.0018f * sq(e) * tone(6120.0f, t) +
             0.0018f * sq(e) * n);
        break;
    case 9: {
        const float f = filtered(0.2f);
        v = sq(e) * (0.014f * f + 0.011f * e * std::sin(kTwoPi * t * std::max(55.0f, 190.0f - 950.0f * t)));
        if (t < 0.035f) v += (1.0f - t / 0.035f) * (0.008f * n + 0.006f * tone(1350.0f, t));
        break;
    }
    case 10: {
        // p shifts the strike and the bell but not the thump in b, which stays the same for all
        // four chimes.
        const float a = sq(pos(1.0f - t / 0.018f)) *
                        (0.052f * tone(2680.0f * p, t) + 0.034f * tone(4120.0f * p, t) + 0.018f * n);
        const float b =
            0.044f * std::exp(-58.0f * t) * std::sin(kTwoPi * t * (128.0f - 62.0f * std::min(1.0f, t / 0.045f)));
        // The 5 ms rise starts the bell from zero, so it does not click in.
        const float r = std::min(1.0f, t / 0.005f);
        const float bell = r * std::exp(-17.5f * t);
        const float high = 0.016f * r * std::exp(-26.0f * t);
        Frame out;
        out.left = a + b + bell * (0.046f * tone(587.33f * p, t) + 0.03f * tone(880.0f * 1.003f * p, t)) +
                   high * tone(1396.9f * p, t);
        out.right = a + b + bell * (0.046f * tone(587.33f * 0.998f * p, t) + 0.03f * tone(880.0f * p, t)) +
                    high * tone(1396.9f * 1.004f * p, t);
        return out;
    }
    case 11: {
        const float f = filtered(0.16f);
        // Both channels share this thump, whose phase factor falls from 148 to 44 over 110 ms;
        // only the slightly detuned chords below differ between left and right.
        const float c =
            std::exp(-24.0f * t) *
                (0.095f * std::sin(kTwoPi * t * (148.0f - 104.0f * std::min(1.0f, t / 0.11f))) + 0.038f * f) +
            sq(pos(1.0f - t / 0.042f)) * (0.026f * n + 0.055f * tone(1820.0f, t) + 0.036f * tone(3240.0f, t));
        const float r = std::min(1.0f, t / 0.012f);
        const float chord = r * std::exp(-5.6f * t);
        const float ring = r * std::exp(-9.5f * t);
        Frame out;
        out.left = c +
                   chord * (0.068f * tone(293.66f, t) + 0.05f * tone(441.2f, t) + 0.034f * tone(698.46f, t)) +
                   ring * (0.022f * tone(1174.66f, t) + 0.014f * tone(1318.51f, t));
        out.right = c + chord * (0.068f * tone(294.4f, t) + 0.05f * tone(440.0f, t) + 0.034f * tone(700.2f, t)) +
                    ring * (0.022f * tone(1178.0f, t) + 0.014f * tone(1315.2f, t));
        return out;
    }
    default: break;
    }
    return Frame{v, v};
}

}  // namespace

bool CombatVoices::sounding() const {
    return std::any_of(remaining_.begin(), remaining_.end(), [](float r) { return r > 0.0f; });
}

void CombatVoices::mix(std::vector<float>& block, double rate, unsigned bits) {
    bits &= (1u << kVoices) - 1;
    // The pitch is chosen once per trigger and kept in pitch_, because the chime may ring on into
    // later blocks. The fifth chime takes the first pitch again.
    if (bits & (1u << 10)) {
        pitch_ = kChimePitch[chimes_ % 4];
        ++chimes_;
    }
    for (int v = 0; v < kVoices; ++v) {
        if (bits & (1u << v)) {
            // A voice that is still sounding starts over instead of overlapping itself.
            remaining_[v] = kDurations[v];
            state_[v] = 0.0f;
        }
    }
    if (!sounding()) return;
    const float step = static_cast<float>(1.0 / rate);
    const std::size_t frames = block.size() / 2;
    for (std::size_t i = 0; i < frames; ++i) {
        if (!sounding()) return;
        rng_ = rng_ * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly and map to -1 up to just below 1.
        const float n = static_cast<float>(rng_ >> 8) * (1.0f / 8388608.0f) - 1.0f;
        Frame sum;
        for (int v = 0; v < kVoices; ++v) {
            if (!(remaining_[v] > 0.0f)) continue;
            const float d = kDurations[v];
            // e falls from 1 to 0 while t rises from 0; at 48000 Hz the 0.022 s voice lasts about
            // 1056 frames.
            const float e = remaining_[v] / d;
            const float t = d - remaining_[v];
            const Frame f = voice_value(v, e, t, n, state_[v], pitch_);
            sum.left += f.left;
            sum.right += f.right;
            remaining_[v] -= step;
        }
        float& l = block[2 * i];
        float& r = block[2 * i + 1];
        l = std::clamp(l + sum.left, -1.0f, 1.0f);
        r = std::clamp(r + sum.right, -1.0f, 1.0f);
    }
}

}  // namespace qel
