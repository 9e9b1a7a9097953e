// Stem resampler: unit gain at DC, the 64-sample look-ahead before the first
// output, output positions at 64 + k x step, redesign on a new cut-off,
// the joint pass of aligned streams, and the AVX2 kernels against the
// portable loop (within float rounding).
#include "runtime/audio/stem_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace qel::stemdsp {
namespace {

// The frequency is a fraction of the sample rate: 0.05 means 2400 Hz at 48000 Hz. Amplitudes of
// different size or sign let a test notice exchanged channels.
std::vector<float> stereo_tone(std::size_t frames, double cycles_per_sample, float left_amp, float right_amp) {
    std::vector<float> v(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double s = std::sin(2.0 * std::numbers::pi * cycles_per_sample * static_cast<double>(i));
        v[2 * i] = static_cast<float>(left_amp * s);
        v[2 * i + 1] = static_cast<float>(right_amp * s);
    }
    return v;
}

// Restores the processor's kernel choice when a test forced the portable loop.
struct PortableScope {
    // The kernel switch is global, so the destructor hands the choice back even when a failed
    // assertion leaves the test early.
    explicit PortableScope(bool portable) { set_fir_portable(portable); }
    ~PortableScope() { set_fir_portable(false); }
};

TEST(StemResampler, TablesHaveUnitDcGainInEveryPhaseAndFollowTheCutoff) {
    Resampler r;
    r.design(1.0);
    // There is one more row of coefficients than of deltas, because delta row q is row q + 1 minus
    // row q, and the last one, 511, needs row 512.
    ASSERT_EQ(r.coefficients.size(), 513u * 128u);
    ASSERT_EQ(r.deltas.size(), 512u * 128u);
    for (int p = 0; p <= 512; p += 64) {
        double sum = 0;
        for (int j = 0; j < 128; ++j) sum += r.coefficients[static_cast<std::size_t>(p) * 128 + j];
        EXPECT_NEAR(sum, 1.0, 1e-5) << "phase " << p;
    }
    // Phase 0 peaks at tap 63 (the sample at the position itself).
    const float* phase0 = r.coefficients.data();
    EXPECT_EQ(std::max_element(phase0, phase0 + 128) - phase0, 63);
    EXPECT_NEAR(r.deltas[5 * 128 + 70], r.coefficients[6 * 128 + 70] - r.coefficients[5 * 128 + 70], 1e-9f);

    std::vector<float> l, rr;
    const std::vector<float> in(2 * 100, 0.0f);
    r.process(in.data(), 100, 48000.0, 44100.0, l, rr);
    // When the rate goes down, the cut-off follows the ratio: 44100 / 48000 = 0.91875. When it
    // goes up, 48000 / 31250 would be 1.536, and the cut-off is held at 1.
    EXPECT_DOUBLE_EQ(r.designed_cutoff, 0.91875);
    r.process(in.data(), 100, 31250.0, 48000.0, l, rr);
    EXPECT_DOUBLE_EQ(r.designed_cutoff, 1.0) << "a change of rates redesigns";
}

TEST(StemResampler, FirstOutputsWaitFor64FurtherSamplesAndSitAt64PlusKSteps) {
    struct Case {
        std::uint64_t frames;
        double in, out;
        std::size_t outputs;  // floor(64 + k step) < frames
    };
    // With 65 frames at 31250 -> 48000 the step is 0.651: positions 64 and 64.651 both lie in
    // frame 64, while the third, 65.302, needs a frame that hasn't arrived. At 48000 -> 44100 the
    // step is 1.088, and 136 / 1.088 rounds up to 125 outputs.
    const Case cases[] = {
        {64, 48000, 48000, 0},   {65, 48000, 48000, 1},  {100, 48000, 48000, 36},
        {64, 31250, 48000, 0},   {65, 31250, 48000, 2},  // positions 64, 64.651
        {200, 31250, 48000, 209},                        // (200 - 64) / 0.65104 rounded up
        {200, 48000, 44100, 125},
    };
    for (const Case& c : cases) {
        Resampler r;
        std::vector<float> l, rr;
        const std::vector<float> in(2 * c.frames, 0.5f);
        r.process(in.data(), c.frames, c.in, c.out, l, rr);
        std::size_t expected = 0;
        // Counts the positions by stepping through them, as a second check beside the hand-worked
        // number in the table.
        for (double p = 64; std::floor(p) < static_cast<double>(c.frames); p += c.in / c.out) ++expected;
        EXPECT_EQ(l.size(), expected) << c.frames << " at " << c.in << " -> " << c.out;
        EXPECT_EQ(l.size(), c.outputs) << c.frames << " at " << c.in << " -> " << c.out;
        EXPECT_EQ(rr.size(), l.size());
    }
}

TEST(StemResampler, EqualRatesGiveTheInputLowPassedWithUnitGainAtDc) {
    // DC settles at exactly the input level; a tone well inside the band
    // comes through unchanged in level and phase, sample n for sample n.
    Resampler r;
    std::vector<float> l, rr;
    const std::vector<float> dc(2 * 2000, 0.25f);
    r.process(dc.data(), 2000, 48000, 48000, l, rr);
    ASSERT_EQ(l.size(), 2000u - 64u);
    // The 128 taps with their peak at tap 63 span input samples n - 63 to n + 64 for output n.
    // Early outputs reach back before the first sample, so the comparison starts well after them.
    for (std::size_t i = 200; i < l.size(); ++i) ASSERT_NEAR(l[i], 0.25f, 1e-5f) << i;

    Resampler t;
    const auto tone = stereo_tone(3000, 0.05, 0.5f, -0.25f);
    std::vector<float> tl, tr;
    t.process(tone.data(), 1000, 48000, 48000, tl, tr);
    // The pointer counts floats, so + 2000 is frame 1000 and the tone continues without a gap.
    // Output is appended to tl and tr, which is why the total is 3000 - 64.
    t.process(tone.data() + 2000, 2000, 48000, 48000, tl, tr);  // across blocks
    ASSERT_EQ(tl.size(), 3000u - 64u);
    for (std::size_t n = 200; n < tl.size(); ++n) {
        ASSERT_NEAR(tl[n], tone[2 * n], 2e-4f) << n;
        ASSERT_NEAR(tr[n], tone[2 * n + 1], 2e-4f) << n;
    }
    // A tone above 0.474 of the rate is removed.
    Resampler h;
    const auto high = stereo_tone(3000, 0.49, 0.5f, 0.5f);
    std::vector<float> hl, hr;
    h.process(high.data(), 3000, 48000, 48000, hl, hr);
    float peak = 0;
    for (std::size_t n = 200; n < hl.size(); ++n) peak = std::max(peak, std::fabs(hl[n]));
    // 0.49 of the rate is 23,520 Hz. At most 5% of the tone's amplitude, 0.025, may remain.
    EXPECT_LT(peak, 0.5f * 0.05f);
}

TEST(StemResampler, HistoriesAreCompactedAndLongRunsStayContinuous) {
    // 31,250 Hz to 48,000 Hz in 313-frame blocks: the DC level stays put
    // across the compaction at 4096 consumed samples.
    Resampler r;
    std::vector<float> l, rr;
    const std::vector<float> dc(2 * 313, -0.5f);
    for (int block = 0; block < 40; ++block) r.process(dc.data(), 313, 31250, 48000, l, rr);
    EXPECT_LT(r.consumed, kFirCompactAt);
    // 12,520 frames went in, so a history that was never compacted would be far over this bound of
    // 4609.
    EXPECT_LT(r.left.size(), 4096u + 313u + 200u);
    // The position is rebased as samples are consumed; between calls it stays in this one-sample
    // range instead of growing with the run.
    EXPECT_GE(r.position, 63.0);
    EXPECT_LT(r.position, 64.0);
    for (std::size_t i = 300; i < l.size(); ++i) ASSERT_NEAR(l[i], -0.5f, 1e-5f) << i;
    // 40 blocks of 313 frames give the outputs at 64 + k x 0.651 below 12,520.
    EXPECT_EQ(l.size(), static_cast<std::size_t>(std::floor((40 * 313 - 64 - 1e-9) / (31250.0 / 48000.0))) + 1);
}

TEST(StemResampler, AlignedStreamsFilteredTogetherMatchEachAlone) {
    std::vector<std::vector<float>> sources = {stereo_tone(700, 0.01, 0.3f, 0.2f), stereo_tone(700, 0.07, 0.4f, -0.1f),
                                               stereo_tone(700, 0.13, -0.2f, 0.5f)};
    Resampler a, b, c;
    Resampler* streams[3] = {&a, &b, &c};
    const float* src[3] = {sources[0].data(), sources[1].data(), sources[2].data()};
    std::vector<float> out[6];
    // Each stream has two neighbouring outputs, left then right, so stream s owns entries 2s and
    // 2s + 1.
    std::vector<float>* outs[6] = {&out[0], &out[1], &out[2], &out[3], &out[4], &out[5]};
    // Each pass reads the same first 350 frames, so the tones jump between blocks. The separate
    // runs below repeat the same input, so the comparison still holds.
    for (int block = 0; block < 2; ++block) process_aligned(streams, src, 3, 350, 31250, 48000, outs);
    for (int s = 0; s < 3; ++s) {
        Resampler alone;
        std::vector<float> l, r;
        alone.process(sources[s].data(), 350, 31250, 48000, l, r);
        alone.process(sources[s].data(), 350, 31250, 48000, l, r);
        ASSERT_EQ(out[2 * s].size(), l.size());
        for (std::size_t i = 0; i < l.size(); ++i) {
            ASSERT_NEAR(out[2 * s][i], l[i], 1e-6f);
            ASSERT_NEAR(out[2 * s + 1][i], r[i], 1e-6f);
        }
        // The joint pass must leave the streams at the same position and with the same backlog, or
        // they would no longer be aligned for the next call.
        EXPECT_EQ(streams[s]->position, a.position);
        EXPECT_EQ(streams[s]->unconsumed(), a.unconsumed());
    }
}

TEST(StemResampler, Avx2KernelsAgreeWithThePortableLoopWithinFloatRounding) {
    // The kernels are called directly below, and without AVX2 their instructions would end the
    // process.
    if (!resampler_has_avx2()) GTEST_SKIP() << "this processor has no AVX2";
    Resampler r;
    r.design(1.0);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> x(6 * 128);
    for (float& v : x) v = u(rng);
    for (int trial = 0; trial < 64; ++trial) {
        // 37 shares no factor with 512, so the 64 trials visit 64 different rows; trial 14, for
        // example, gives 518 % 512 = 6. The fraction runs from 0 to 63/64 and never reaches the
        // next row.
        const int q = (trial * 37) % 512;
        const float frac = static_cast<float>(trial) / 64.0f;
        const float* coef = r.coefficients.data() + static_cast<std::size_t>(q) * 128;
        const float* delta = r.deltas.data() + static_cast<std::size_t>(q) * 128;
        const float* p[6];
        for (int s = 0; s < 6; ++s) p[s] = x.data() + 128 * s;
        float portable[6], fast[6];
        // One portable result for three stereo pairs serves all three kernels: the two-stream
        // kernel is compared with its first four values and the stereo kernel with its first two.
        fir128_portable(coef, delta, frac, 3, p, portable);
        fir128_multi3_avx2(coef, delta, frac, p[0], p[1], p[2], p[3], p[4], p[5], fast[0], fast[1], fast[2], fast[3],
                           fast[4], fast[5]);
        // The tolerance is needed because adding the products in a different order rounds
        // differently.
        for (int s = 0; s < 6; ++s) ASSERT_NEAR(fast[s], portable[s], 1e-5f) << trial;
        fir128_multi2_avx2(coef, delta, frac, p[0], p[1], p[2], p[3], fast[0], fast[1], fast[2], fast[3]);
        for (int s = 0; s < 4; ++s) ASSERT_NEAR(fast[s], portable[s], 1e-5f) << trial;
        fir128_stereo_avx2(coef, delta, frac, p[0], p[1], fast[0], fast[1]);
        for (int s = 0; s < 2; ++s) ASSERT_NEAR(fast[s], portable[s], 1e-5f) << trial;
    }

    // Whole runs with either kernel agree too.
    const auto tone = stereo_tone(2000, 0.031, 0.7f, -0.6f);
    std::vector<float> l[2], rr[2];
    for (int k = 0; k < 2; ++k) {
        PortableScope scope(k == 1);
        // Confirms that the switch took effect; otherwise both runs could use the same kernel and
        // agree without showing anything.
        EXPECT_EQ(fir_uses_avx2(), k == 0);
        Resampler run;
        run.process(tone.data(), 2000, 31250, 44100, l[k], rr[k]);
    }
    ASSERT_EQ(l[0].size(), l[1].size());
    for (std::size_t i = 0; i < l[0].size(); ++i) {
        ASSERT_NEAR(l[0][i], l[1][i], 1e-5f);
        ASSERT_NEAR(rr[0][i], rr[1][i], 1e-5f);
    }
}

}  // namespace
}  // namespace qel::stemdsp
