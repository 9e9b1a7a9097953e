// Stem effect chains: the cookbook biquads, the music chain and the voice chain.
#include "runtime/audio/stem_chains.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qel::stemdsp {
namespace {

// Shapes stereo stems one frame at a time. The biquad designers turn a frequency and a Q or gain
// into coefficients already divided by a0. MusicChain removes DC, then optionally adds shifted-up
// treble and widens the stereo side; VoiceChain equalises, softens sibilance and evens out the
// level. Both need setup() with the sample rate before run(), which changes the frame in place and
// carries filter and envelope state to the next one.
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Keeps a corner below half the sample rate, where the designs stop being valid: at 32000 Hz,
// 15800 Hz is lowered to 15680 Hz.
double held(double rate, double f) { return std::min(f, 0.49 * rate); }

// Smoothing step that covers about 63% of a jump in the given time: 10 ms at 48000 Hz gives 1 -
// exp(-1/480), about 0.0021 per frame.
float one_pole_time(double seconds, double rate) { return static_cast<float>(1.0 - std::exp(-1.0 / (seconds * rate))); }
float one_pole_corner(double f, double rate) { return static_cast<float>(1.0 - std::exp(-kTwoPi * f / rate)); }

// The music chain's exciter and widener constants.
constexpr double kExciterHigh = 8200.0, kExciterLow = 15600.0, kShift = 7800.0, kImage = 15800.0;
constexpr float kExciterLevel = 0.04f;
constexpr float kSideBoost = 0.4f;
constexpr std::uint32_t kRenormaliseEvery = 4096;

// The voice chain's de-esser and level constants.
constexpr float kEssThreshold = 0.019952623f;  // -34 dBFS
constexpr float kLevelTarget = -32.0f, kLevelKnee = 6.0f, kMakeUp = 2.5f;

}  // namespace

// Empties the two delay states of both channels and keeps the coefficients.
void Biquad::clear() { z1[0] = z1[1] = z2[0] = z2[1] = 0.0; }

void Biquad::low_pass(double rate, double f, double q) {
    const double w = kTwoPi * held(rate, f) / rate, c = std::cos(w), alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    b0 = (1.0 - c) / 2.0 / a0;
    b1 = (1.0 - c) / a0;
    b2 = b0;
    a1 = -2.0 * c / a0;
    a2 = (1.0 - alpha) / a0;
}

void Biquad::high_pass(double rate, double f, double q) {
    const double w = kTwoPi * held(rate, f) / rate, c = std::cos(w), alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    b0 = (1.0 + c) / 2.0 / a0;
    b1 = -(1.0 + c) / a0;
    b2 = b0;
    a1 = -2.0 * c / a0;
    a2 = (1.0 - alpha) / a0;
}

void Biquad::band_pass(double rate, double f, double q) {
    const double w = kTwoPi * held(rate, f) / rate, c = std::cos(w), alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    b0 = alpha / a0;
    b1 = 0.0;
    b2 = -alpha / a0;
    a1 = -2.0 * c / a0;
    a2 = (1.0 - alpha) / a0;
}

// `a` is the square root of the linear gain at f, so the peak gain is a * a: 1.122 gives about
// 1.259, or +2 dB. Values below 1 cut.
void Biquad::peaking(double rate, double f, double q, double a) {
    const double w = kTwoPi * held(rate, f) / rate, c = std::cos(w), alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha / a;
    b0 = (1.0 + alpha * a) / a0;
    b1 = -2.0 * c / a0;
    b2 = (1.0 - alpha * a) / a0;
    a1 = -2.0 * c / a0;
    a2 = (1.0 - alpha / a) / a0;
}

// `a` is again the square root of the gain, reached well above f; low frequencies pass unchanged.
void Biquad::high_shelf(double rate, double f, double a) {
    const double w = kTwoPi * held(rate, f) / rate, c = std::cos(w);
    const double alpha = std::sin(w) / 2.0 * std::sqrt(2.0);  // slope 1
    const double s = 2.0 * std::sqrt(a) * alpha;
    const double a0 = (a + 1.0) - (a - 1.0) * c + s;
    b0 = a * ((a + 1.0) + (a - 1.0) * c + s) / a0;
    b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * c) / a0;
    b2 = a * ((a + 1.0) + (a - 1.0) * c - s) / a0;
    a1 = 2.0 * ((a - 1.0) - (a + 1.0) * c) / a0;
    a2 = ((a + 1.0) - (a - 1.0) * c - s) / a0;
}

// Computes the coefficients and restarts the carrier at phase 0. The filter histories are not
// cleared here.
void MusicChain::setup(double rate, bool exciter, bool widener) {
    exciter_ = exciter;
    widener_ = widener;
    // Pole of the DC blocker for a corner near 4 Hz: about 0.99948 at 48000 Hz.
    dc_k_ = static_cast<float>(1.0 - kTwoPi * 4.0 / rate);
    band_high_.high_pass(rate, kExciterHigh, 0.7071);
    band_low_.low_pass(rate, kExciterLow, 0.6);
    image_.high_pass(rate, kImage, 0.7071);
    // Carrier rotation per frame: 7800 Hz at 48000 Hz is 58.5 degrees.
    const double turn = kTwoPi * kShift / rate;
    turn_c_ = std::cos(turn);
    turn_s_ = std::sin(turn);
    carrier_c_ = 1.0;
    carrier_s_ = 0.0;
    since_normalised_ = 0;
    side_lp_c_ = one_pole_corner(280.0, rate);
    side_hp_c_ = one_pole_corner(140.0, rate);
}

void MusicChain::run(float& left, float& right) {
    float e[2] = {left, right};
    for (int ch = 0; ch < 2; ++ch) {
        // DC blocker: the difference from the previous input plus most of the previous output, so
        // a constant offset decays to zero.
        const float y = e[ch] - dc_x_[ch] + dc_k_ * dc_y_[ch];
        dc_x_[ch] = e[ch];
        dc_y_[ch] = y;
        e[ch] = y;
    }
    if (exciter_) {
        // Both channels use the same carrier value, so it is advanced only after the channel loop.
        const auto carrier = static_cast<float>(carrier_c_);
        for (int ch = 0; ch < 2; ++ch) {
            const float h = band_low_.run(ch, band_high_.run(ch, e[ch]));
            // Multiplying by twice the carrier yields sum and difference tones: 10000 Hz becomes
            // 17800 and 2200 Hz. The image_ high-pass at 15800 Hz keeps the upper one.
            const float u = image_.run(ch, 2.0f * carrier * h);
            e[ch] += kExciterLevel * u;
        }
        // Rotates the carrier by one step. Both new values need both old ones, hence the
        // temporaries.
        const double c = carrier_c_ * turn_c_ - carrier_s_ * turn_s_;
        const double s = carrier_s_ * turn_c_ + carrier_c_ * turn_s_;
        carrier_c_ = c;
        carrier_s_ = s;
        // Rounding slowly moves the carrier's length away from 1, so it is scaled back every 4096
        // frames.
        if (++since_normalised_ >= kRenormaliseEvery) {
            const double n = std::sqrt(c * c + s * s);
            carrier_c_ /= n;
            carrier_s_ /= n;
            since_normalised_ = 0;
        }
    }
    if (widener_) {
        // Only the side signal is changed, so left + right stays the same and a mono signal passes
        // unaltered.
        const float mid = (e[0] + e[1]) * 0.5f;
        const float side = (e[0] - e[1]) * 0.5f;
        side_lp_ += (side - side_lp_) * side_lp_c_;
        // Side content well above 280 Hz is raised by 1.4 in total, about +2.9 dB.
        const float boosted = side + kSideBoost * (side - side_lp_);
        side_hp_ += (boosted - side_hp_) * side_hp_c_;
        // Takes out the side signal below about 140 Hz, which leaves the bass in the middle.
        const float out = boosted - side_hp_;
        e[0] = mid + out;
        e[1] = mid - out;
    }
    left = e[0];
    right = e[1];
}

void VoiceChain::setup(double rate) {
    rumble_.high_pass(rate, 80.0, 0.7071);
    // The last arguments are square roots of gains: about -1.5 dB at 320 Hz, +2 dB at 3200 Hz and
    // a +1.5 dB shelf from 9000 Hz.
    mud_.peaking(rate, 320.0, 1.2, 0.9172759353897796);
    presence_.peaking(rate, 3200.0, 1.0, 1.1220184543019633);
    air_.high_shelf(rate, 9000.0, 1.0901844923851276);
    sibilance_.band_pass(rate, 7000.0, 1.4);
    ess_attack_ = one_pole_time(0.001, rate);
    ess_release_ = one_pole_time(0.060, rate);
    level_attack_ = one_pole_time(0.010, rate);
    level_release_ = one_pole_time(0.250, rate);
    ess_env_ = 0.0f;
    // Starts as near silence, so the first frames get only the make-up gain until the envelope
    // rises.
    level_env_ = -120.0f;
}

void VoiceChain::run(float& left, float& right) {
    float s[2] = {left, right}, u[2];
    for (int ch = 0; ch < 2; ++ch) {
        s[ch] = air_.run(ch, presence_.run(ch, mud_.run(ch, rumble_.run(ch, s[ch]))));
        u[ch] = sibilance_.run(ch, s[ch]);
    }
    // The louder channel drives both, so the reduction is equal and the stereo image does not
    // shift.
    const float p = std::max(std::fabs(u[0]), std::fabs(u[1]));
    ess_env_ += (p - ess_env_) * (p > ess_env_ ? ess_attack_ : ess_release_);
    if (ess_env_ > kEssThreshold) {
        // `over` is the level in dB above -34 dBFS, and three quarters of it are removed: an
        // envelope at -26 dBFS gives over = 8, a cut of 6 dB and g of about 0.5.
        const float over = 20.0f * std::log10(ess_env_ + 1e-12f) + 34.0f;
        const float g = std::pow(10.0f, over * -0.75f / 20.0f);
        // Subtracts part of the sibilance band only; at g = 1 nothing would be taken away.
        for (int ch = 0; ch < 2; ++ch) s[ch] -= (1.0f - g) * u[ch];
    }
    // The small constant keeps log10 away from zero: silence reads as -240 dB.
    const float l = 20.0f * std::log10(std::max(std::fabs(s[0]), std::fabs(s[1])) + 1e-12f);
    level_env_ += (l - level_env_) * (l > level_env_ ? level_attack_ : level_release_);
    const float d = level_env_ - kLevelTarget;
    float reduction = 0.0f;
    // Above the knee the level is compressed 2:1: at -20 dB, d is 12, the reduction -6 dB and the
    // final gain -3.5 dB. Within 3 dB of the target a parabola joins the two slopes, giving -1.5
    // dB at d = 3 on both sides.
    if (2.0f * d >= kLevelKnee)
        reduction = -0.5f * d;
    else if (2.0f * d > -kLevelKnee)
        reduction = -0.5f * (d + kLevelKnee / 2.0f) * (d + kLevelKnee / 2.0f) / (2.0f * kLevelKnee);
    const float g = std::pow(10.0f, (reduction + kMakeUp) / 20.0f);
    left = s[0] * g;
    right = s[1] * g;
    // Peak of this frame alone; the next frame overwrites it.
    peak_ = std::max(std::fabs(left), std::fabs(right));
}

}  // namespace qel::stemdsp
