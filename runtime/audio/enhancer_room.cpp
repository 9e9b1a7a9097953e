// Enhancer room: pre-delay, diffusers, the feedback delay network and the wet output.
#include "runtime/audio/enhancer_room.h"

#include <cmath>
#include <numbers>

namespace qel::stemdsp {
namespace {

// The lengths avoid simple ratios so that the echoes of different lines seldom coincide and ring
// at one pitch. At 48000 Hz the first line is floor(1425.6) = 1425 samples.
constexpr double kLineMs[8] = {29.7, 34.1, 38.9, 42.8, 48.1, 52.9, 57.8, 62.7};
constexpr double kDiffuseMs[2] = {4.77, 3.59};
constexpr double kMaxPreDelayMs = 50.0;
constexpr float kAllpass = 0.6f;
constexpr float kHadamardScale = 0.35355338f;  // 1 / sqrt(8)
// A step per frame, not per second: the time constant is about 2000 frames, or 42 ms at 48000 Hz.
constexpr float kWetEase = 0.0005f;

struct RoomShape {
    double rt60, damping_hz, wet_db, pre_delay_ms;
};
constexpr RoomShape kRooms[5] = {
    {0.7, 5200.0, -21.0, 12.0},   // none or "subtle"
    {0.35, 3500.0, -26.0, 6.0},   // open air
    {1.3, 4500.0, -19.5, 20.0},   // hall
    {2.0, 3000.0, -18.5, 26.0},   // cavern
    {0.65, 5000.0, -21.0, 10.0},  // chamber
};

// In place: the 8-point Walsh-Hadamard transform in Sylvester order.
void hadamard8(float* v) {
    // Three passes of butterflies with h = 1, 2 and 4. The result is not normalised: its energy is
    // eight times the input's, which run() takes back with kHadamardScale.
    for (int h = 1; h < 8; h <<= 1)
        for (int i = 0; i < 8; i += 2 * h)
            for (int j = i; j < i + h; ++j) {
                const float a = v[j], b = v[j + h];
                v[j] = a + b;
                v[j + h] = a - b;
            }
}

}  // namespace

// Must run before set_room(), which reads rate_ and length_. It leaves the wet target at 0, so the
// room stays silent until a room is set.
void EnhancerRoom::prepare(double rate) {
    rate_ = rate;
    pre_.reset(static_cast<std::uint32_t>(std::ceil(rate * kMaxPreDelayMs / 1000.0)) + 1);
    for (int i = 0; i < 2; ++i) {
        diffuse_length_[i] = static_cast<std::uint32_t>(std::floor(rate * kDiffuseMs[i] / 1000.0));
        diffuse_[i].reset(diffuse_length_[i]);
    }
    for (int k = 0; k < kLines; ++k) {
        length_[k] = static_cast<std::uint32_t>(std::floor(rate * kLineMs[k] / 1000.0));
        lines_[k].reset(length_[k]);
        state_[k] = 0.0f;
    }
    high_pass_c_ = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * 140.0 / rate));
    high_pass_[0] = high_pass_[1] = 0.0f;
    wet_ = 0.0f;
    wet_target_ = 0.0f;
    room_ = 255;
}

// Leaves the rings and filter states alone, so a tail already sounding goes on with the new decay
// while the wet level glides to its target.
void EnhancerRoom::set_room(std::uint8_t room) {
    room_ = room;
    const RoomShape& r = kRooms[room <= 4 ? room : 0];
    const double damping = 1.0 - std::exp(-2.0 * std::numbers::pi * r.damping_hz / rate_);
    for (int k = 0; k < kLines; ++k) {
        // Gives a loss of 60 dB after rt60 seconds whatever the line's length. For the hall (1.3
        // s) at 48000 Hz, the line of 1425 samples gets 10^(-3 * 1425 / 62400), about 0.854 per
        // pass.
        feedback_[k] = static_cast<float>(std::pow(10.0, -3.0 * length_[k] / (r.rt60 * rate_)));
        damping_[k] = static_cast<float>(damping);
    }
    wet_target_ = static_cast<float>(std::pow(10.0, r.wet_db / 20.0));
    pre_delay_ = static_cast<float>(r.pre_delay_ms * rate_ / 1000.0);
}

void EnhancerRoom::run(float left, float right, float& wet_left, float& wet_right) {
    wet_ += (wet_target_ - wet_) * kWetEase;
    pre_.push((left + right) * 0.5f);
    float x = pre_.read(pre_delay_);
    for (int i = 0; i < 2; ++i) {
        const float delayed = diffuse_[i].tap(diffuse_length_[i]);
        const float v = x + kAllpass * delayed;
        diffuse_[i].push(v);
        x = delayed - kAllpass * v;
    }
    // The tiny offset keeps a dying tail out of slow denormal numbers; flipping its sign each
    // frame keeps it from building up as DC.
    guard_ = -guard_;
    float mixed[kLines];
    for (int k = 0; k < kLines; ++k) {
        const float d = lines_[k].tap(length_[k]) - guard_;
        // The low-pass sits inside the loop, so high frequencies lose more on each pass and die
        // away sooner than low ones.
        state_[k] += (d - state_[k]) * damping_[k];
        mixed[k] = state_[k] * feedback_[k];
    }
    hadamard8(mixed);
    // With the 1/sqrt(8) scale the matrix keeps energy unchanged, so only feedback_ and damping_
    // set the decay. Leaving the scale out would make the loop grow.
    for (int k = 0; k < kLines; ++k) lines_[k].push(mixed[k] * kHadamardScale + ((k & 1) ? -x : x));
    const float s[2] = {0.5f * (state_[0] - state_[2] + state_[4] - state_[6]),
                        0.5f * (state_[1] - state_[3] + state_[5] - state_[7])};
    float out[2];
    for (int ch = 0; ch < 2; ++ch) {
        high_pass_[ch] += (s[ch] - high_pass_[ch]) * high_pass_c_;
        out[ch] = (s[ch] - high_pass_[ch]) * wet_;
    }
    wet_left = out[0];
    wet_right = out[1];
}

}  // namespace qel::stemdsp
