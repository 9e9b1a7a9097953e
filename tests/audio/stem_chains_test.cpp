// Stem effect chains: the voice's level matching (make-up alone below the
// knee, 2:1 above it), the music exciter's partial 7.8 kHz above a 10 kHz
// tone, the widener leaving mono alone and lifting the side, and the DC blocker.
#include "runtime/audio/stem_chains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace qel::stemdsp {
namespace {

constexpr double kRate = 48000.0;

// Amplitude of the `hz` component of x[from, from + n).
double amplitude_at(const std::vector<float>& x, std::size_t from, std::size_t n, double hz) {
    double re = 0, im = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(from + i) / kRate;
        re += x[from + i] * std::cos(w);
        im += x[from + i] * std::sin(w);
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(n);
}

TEST(VoiceChain, LevelMatchingGivesMakeUpBelowTheKneeAndHalvesTheExcessAboveIt) {
    // A 1 kHz voice (where the equalisers are nearly flat) with the level
    // envelope held at a given level: the output over the input is the
    // gain the level rule gives, within the equalisers' small ripple.
    struct Case {
        float envelope_db;
        double gain_db;
    };
    const Case cases[] = {
        {-40.0f, 2.5},            // d = -8: below the knee
        {-20.0f, 2.5 - 6.0},      // d = 12: half the 12 dB excess
        {-32.0f, 2.5 - 0.375},    // d = 0: inside the knee, -0.5 x 9 / 12
    };
    for (const Case& c : cases) {
        VoiceChain chain;
        chain.setup(kRate);
        std::vector<float> in, out;
        for (int i = 0; i < 9600; ++i) {
            const auto x = static_cast<float>(0.01 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / kRate));
            chain.set_level_envelope_db(c.envelope_db);
            float l = x, r = x;
            chain.run(l, r);
            in.push_back(x);
            out.push_back(l);
        }
        const double measured =
            20.0 * std::log10(amplitude_at(out, 4800, 4800, 1000.0) / amplitude_at(in, 4800, 4800, 1000.0));
        EXPECT_NEAR(measured, c.gain_db, 0.35) << "envelope " << c.envelope_db;
        EXPECT_NEAR(chain.last_peak(), std::max(std::fabs(out.back()), 0.0f), 1e-9f);
    }
}

TEST(VoiceChain, SibilanceAboveTheThresholdIsTurnedDown) {
    // A loud 7 kHz tone sits in the de-esser's band: it leaves clearly lower
    // than a quiet one scaled up would (4:1 above -34 dBFS).
    auto level = [](float amp) {
        VoiceChain chain;
        chain.setup(kRate);
        std::vector<float> out;
        for (int i = 0; i < 9600; ++i) {
            float l = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * 7000.0 * i / kRate)), r = l;
            chain.set_level_envelope_db(-40.0f);  // level matching out of the way
            chain.run(l, r);
            out.push_back(l);
        }
        return amplitude_at(out, 4800, 4800, 7000.0) / amp;
    };
    const double quiet = level(0.005f), loud = level(0.3f);
    EXPECT_LT(20.0 * std::log10(loud / quiet), -10.0);
}

// |H| of a biquad at `hz`.
double response(const Biquad& b, double hz) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / kRate), z2 = z1 * z1;
    return std::abs((b.b0 + b.b1 * z1 + b.b2 * z2) / (1.0 + b.a1 * z1 + b.a2 * z2));
}

TEST(MusicChain, TheExciterAddsThe178kHzImageOfA10kHzToneAt004OfTheBandPassedTone) {
    MusicChain chain;
    chain.setup(kRate, true, false);
    std::vector<float> out;
    for (int i = 0; i < 48000; ++i) {
        float l = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 10000.0 * i / kRate)), r = l;
        chain.run(l, r);
        out.push_back(l);
    }
    const double tone = amplitude_at(out, 24000, 24000, 10000.0);
    const double image = amplitude_at(out, 24000, 24000, 17800.0);
    const double lower = amplitude_at(out, 24000, 24000, 2200.0);
    EXPECT_NEAR(tone, 0.5, 0.02);
    // 0.04 (-28 dB) times the tone as the 8.2..15.6 kHz band-pass leaves
    // it, and the image high-pass at 17.8 kHz.
    Biquad high, low, image_filter;
    high.high_pass(kRate, 8200.0, 0.7071);
    low.low_pass(kRate, 15600.0, 0.6);
    image_filter.high_pass(kRate, 15800.0, 0.7071);
    const double band = response(high, 10000.0) * response(low, 10000.0) * response(image_filter, 17800.0);
    EXPECT_NEAR(image / (tone * band), 0.04, 0.002);
    EXPECT_LT(lower, image / 30.0) << "the lower product is filtered out";

    MusicChain plain;
    plain.setup(kRate, false, false);
    std::vector<float> dry;
    for (int i = 0; i < 48000; ++i) {
        float l = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 10000.0 * i / kRate)), r = l;
        plain.run(l, r);
        dry.push_back(l);
    }
    EXPECT_LT(amplitude_at(dry, 24000, 24000, 17800.0), 1e-5);
}

TEST(MusicChain, TheWidenerLeavesMonoAloneAndLiftsTheSide) {
    MusicChain chain;
    chain.setup(kRate, true, true);
    double worst = 0;
    for (int i = 0; i < 9600; ++i) {
        const auto x = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 440.0 * i / kRate));
        float l = x, r = x;
        chain.run(l, r);
        worst = std::max(worst, static_cast<double>(std::fabs(l - r)));
    }
    EXPECT_EQ(worst, 0.0) << "mono stays mono";

    // A 2 kHz side signal (well above both side corners) gains about 0.4.
    MusicChain wide;
    wide.setup(kRate, false, true);
    std::vector<float> side;
    for (int i = 0; i < 9600; ++i) {
        const auto x = static_cast<float>(0.2 * std::sin(2.0 * std::numbers::pi * 2000.0 * i / kRate));
        float l = x, r = -x;
        wide.run(l, r);
        side.push_back((l - r) * 0.5f);
    }
    EXPECT_NEAR(amplitude_at(side, 4800, 4800, 2000.0) / 0.2, 1.4, 0.06);

    // DC leaves through the 4 Hz blocker.
    MusicChain dc;
    dc.setup(kRate, false, false);
    float l = 0, r = 0;
    for (int i = 0; i < 48000; ++i) {
        l = r = 0.5f;
        dc.run(l, r);
    }
    EXPECT_LT(std::fabs(l), 0.001f);
}

}  // namespace
}  // namespace qel::stemdsp
