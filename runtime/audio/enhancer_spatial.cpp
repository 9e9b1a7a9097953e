// Enhancer spatial rendering: wide, headphones and the surround upmix.
#include "runtime/audio/enhancer_spatial.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qel::stemdsp {
namespace {

constexpr double kHead = 7840.0;  // spherical-head constant, rad/s
constexpr double kNearAlpha = 1.3435661446562002, kFarAlpha = 0.2814338553438001;
constexpr double kEarDelaySeconds = 0.000261122136632219;
constexpr float kEarGain = 0.62f;

// Coefficient of a one-pole low-pass, used as state += (x - state) * c.
float corner(double f, double rate) { return static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * f / rate)); }

}  // namespace

void EnhancerSpatial::prepare(double rate, SpatialMode mode, int channels) {
    mode_ = mode;
    channels_ = channels;
    wide_c_ = corner(300.0, rate);
    wide_lp_ = 0.0f;

    const double t = 2.0 * rate;  // bilinear transform of (alpha s + beta) / (s + beta)
    // The filter passes DC at gain 1, since b0 + b1 equals 1 + a1, and reaches alpha at half the
    // sample rate.
    auto ear = [&](double alpha) {
        FirstOrder f;
        f.b0 = static_cast<float>((alpha * t + kHead) / (t + kHead));
        f.b1 = static_cast<float>((kHead - alpha * t) / (t + kHead));
        f.a1 = static_cast<float>((kHead - t) / (t + kHead));
        return f;
    };
    // About 12.53 samples at 48000 Hz, so the ring is reset with 14 and the delay is read at a
    // fractional position.
    ear_delay_samples_ = static_cast<float>(kEarDelaySeconds * rate);
    for (int ch = 0; ch < 2; ++ch) {
        near_[ch] = ear(kNearAlpha);
        far_[ch] = ear(kFarAlpha);
        ear_delay_[ch].reset(static_cast<std::uint32_t>(std::ceil(ear_delay_samples_)) + 1);
    }

    corr_c_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.050 * rate)));
    lr_ = ll_ = rr_ = 0.0f;
    lfe_.low_pass(rate, 100.0, 0.7071);
    lfe_.clear();
    side_c_ = corner(7000.0, rate);
    rear_c_ = corner(5000.0, rate);
    side_lp_[0] = side_lp_[1] = rear_lp_[0] = rear_lp_[1] = 0.0f;
    side_delay_samples_ = static_cast<float>((channels == 8 ? 0.006 : 0.010) * rate);
    rear_delay_samples_ = static_cast<float>(0.016 * rate);
    for (int ch = 0; ch < 2; ++ch) {
        side_delay_[ch].reset(static_cast<std::uint32_t>(std::ceil(side_delay_samples_)) + 1);
        rear_delay_[ch].reset(static_cast<std::uint32_t>(std::ceil(rear_delay_samples_)) + 1);
    }
}

void EnhancerSpatial::run(float xl, float xr, float wl, float wr, float* out) {
    // The channel count decides here, not mode_. A surround mode prepared with two channels ends
    // in the default case as plain stereo.
    if (channels_ > 2) {
        surround(xl, xr, wl, wr, out);
        return;
    }
    const float yl = xl + wl, yr = xr + wr;
    switch (mode_) {
    case SpatialMode::wide: {
        const float mid = (yl + yr) * 0.5f, side = (yl - yr) * 0.5f;
        wide_lp_ += (side - wide_lp_) * wide_c_;
        // side - wide_lp_ is the part above 300 Hz, so treble side rises to about 1.6 times while
        // bass side stays near 1.
        const float s = side + 0.6f * (side - wide_lp_);
        out[0] = mid + s;
        out[1] = mid - s;
        return;
    }
    case SpatialMode::headphones: {
        const float near_l = near_[0].run(yl), near_r = near_[1].run(yr);
        ear_delay_[0].push(far_[0].run(yl));
        ear_delay_[1].push(far_[1].run(yr));
        // Bass passes both paths at about 1, so a mono bass note comes out near 2 * 0.62 = 1.24
        // times its input.
        out[0] = kEarGain * (near_l + ear_delay_[1].read(ear_delay_samples_));
        out[1] = kEarGain * (near_r + ear_delay_[0].read(ear_delay_samples_));
        return;
    }
    default:
        out[0] = yl;
        out[1] = yr;
        return;
    }
}

void EnhancerSpatial::surround(float xl, float xr, float wl, float wr, float* out) {
    lr_ += (xl * xr - lr_) * corr_c_;
    ll_ += (xl * xl - ll_) * corr_c_;
    rr_ += (xr * xr - rr_) * corr_c_;
    const float power = (ll_ + rr_) * 0.5f;
    // k measures how much the channels share: 0.85 for equal channels, 0 for unrelated or opposite
    // ones. The power test avoids dividing by zero in silence.
    const float k = power > 1e-12f ? 0.85f * std::clamp(lr_ / power, 0.0f, 1.0f) : 0.0f;

    const float mid = (xl + xr) * 0.5f;
    out[0] = xl - k * mid + 0.3f * wl;
    out[1] = xr - k * mid + 0.3f * wr;
    // Gives the centre the power taken from the fronts. For mono at k = 0.85 the fronts keep 0.15
    // each and the centre gets about 1.398: 2 * 0.15^2 + 1.398^2 is about 2, as before.
    out[2] = std::sqrt(2.0f * (2.0f * k - k * k)) * mid;
    out[3] = 0.35f * lfe_.run(0, mid);

    const float side = (xl - xr) * 0.5f;
    // The two feeds carry the side signal with opposite signs, so a mono mix sends only the room's
    // wet signal to the surrounds.
    side_lp_[0] += (side - side_lp_[0]) * side_c_;
    side_lp_[1] += (-side - side_lp_[1]) * side_c_;
    const float feed[2] = {0.5f * side_lp_[0] + wl, 0.5f * side_lp_[1] + wr};
    side_delay_[0].push(feed[0]);
    side_delay_[1].push(feed[1]);
    if (channels_ == 6) {
        out[4] = side_delay_[0].read(side_delay_samples_);
        out[5] = side_delay_[1].read(side_delay_samples_);
        return;
    }
    out[6] = 0.9f * side_delay_[0].read(side_delay_samples_);
    out[7] = 0.9f * side_delay_[1].read(side_delay_samples_);
    for (int ch = 0; ch < 2; ++ch) {
        rear_lp_[ch] += (feed[ch] - rear_lp_[ch]) * rear_c_;
        rear_delay_[ch].push(rear_lp_[ch]);
    }
    // The back pair takes the opposite side's feed, low-passed and 16 ms late, so it differs from
    // the side pair.
    out[4] = 0.8f * rear_delay_[1].read(rear_delay_samples_);
    out[5] = 0.8f * rear_delay_[0].read(rear_delay_samples_);
}

}  // namespace qel::stemdsp
