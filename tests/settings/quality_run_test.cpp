// First-start quality run and its probe: candidates, target frame rates,
// sampling, medians, skipping and the final choice, on a fake clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/settings/enhancement_levels.h"
#include "runtime/settings/bridge/quality_run.h"

namespace qel {
namespace {

// The target follows the display up to 120 with interpolation and is 60 without it; a render cap
// can lower it but not raise it, so a cap of 500 still gives 120.
TEST(QualityTarget, FrameRates) {
    PcSettings interp, plain, capped;
    interp.interpolation = true;
    plain.interpolation = false;
    capped.render_cap = 30;
    EXPECT_EQ(quality_target_fps(interp, 144), 120);
    EXPECT_EQ(quality_target_fps(plain, 144), 60);
    EXPECT_EQ(quality_target_fps(capped, 144), 30);
    // A refresh rate of 0 or 1 is taken as unknown, and the target becomes 60.
    EXPECT_EQ(quality_target_fps(interp, 0), 60);
    EXPECT_EQ(quality_target_fps(interp, 1), 60);
    EXPECT_EQ(quality_target_fps(interp, 75), 75);
    PcSettings high_cap;
    high_cap.render_cap = 500;
    EXPECT_EQ(quality_target_fps(high_cap, 144), 120);
}

TEST(QualityCandidates, Settings) {
    QualityEnvironment env;
    const PcSettings base;
    // Multisampling and an empty word are not taken over as anti-aliasing for a candidate; both
    // become "off".
    EXPECT_EQ(quality_candidate_settings(base, 3, "msaa4", env).aa_mode, "off");
    EXPECT_EQ(quality_candidate_settings(base, 3, "", env).aa_mode, "off");
    EXPECT_EQ(quality_candidate_settings(base, 3, "dlaa", env).aa_mode, "dlaa");
    const PcSettings top = quality_candidate_settings(base, 3, "off", env);
    EXPECT_EQ(top.quality_source, "detected");
    EXPECT_EQ(top.path_tracing, "ultra");
    PcSettings off_scene = base;
    off_scene.scene_source = false;
    // Levels above 0 need the scene source, so level 1 switches it on; level 0 leaves the player's
    // choice alone.
    EXPECT_TRUE(quality_candidate_settings(off_scene, 1, "off", env).scene_source);
    EXPECT_FALSE(quality_candidate_settings(off_scene, 0, "off", env).scene_source);
    env.ray_tracing = false;
    const PcSettings no_rt = quality_candidate_settings(base, 3, "off", env);
    EXPECT_EQ(no_rt.path_tracing, "off");
    EXPECT_EQ(no_rt.ray_traced_lighting, "off");
    // Just the ray tracing switches are turned off; the shadow light count stays, and the mixture
    // must still pass validation.
    EXPECT_EQ(no_rt.rt_shadow_lights, "4");
    EXPECT_NO_THROW(no_rt.validate());
}

// Candidates run from the richest level down, and at each level the native form comes before its
// upscaled sibling. The native anti-aliasing is used at level 3 alone; levels 2 and 1 go natively
// with "off".
TEST(QualityProbe, CandidateOrder) {
    QualityEnvironment env;
    env.native_aa = "dlaa";
    env.upscaler = "dlss_quality";
    QualityProbe probe(PcSettings(), env);
    ASSERT_EQ(probe.candidates.size(), 6u);
    const std::pair<int, const char*> expected[] = {{3, "dlaa"}, {3, "dlss_quality"}, {2, "off"},
                                                    {2, "dlss_quality"}, {1, "off"}, {1, "dlss_quality"}};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(probe.candidates[i].level, expected[i].first);
        EXPECT_EQ(probe.candidates[i].aa, expected[i].second);
        // A time of -1 means not measured yet, which keeps it apart from 0, the mark for a skipped
        // or failed candidate.
        EXPECT_EQ(probe.candidates[i].measured_ms, -1.0);
    }
    QualityProbe plain(PcSettings(), QualityEnvironment{});
    // Without an upscaler one candidate remains for each of levels 3, 2 and 1. Level 0 is not
    // measured; it is what is left when none fits.
    ASSERT_EQ(plain.candidates.size(), 3u);
    EXPECT_EQ(plain.candidates[0].aa, "off");
}

// The candidates are level 3 native, level 3 upscaled, level 2 native, level 2 upscaled, and so
// on. A native time whose half is still over budget rules out its upscaled sibling.
TEST(QualityProbe, SkipsUpscalerThatCannotFit) {
    QualityEnvironment env;
    env.upscaler = "fsr_quality";
    env.refresh_hz = 60;
    QualityProbe probe(PcSettings(), env);
    probe.candidates[0].settings.interpolation = false;  // 60 Hz target: 13.33 ms
    probe.candidates[1].settings.interpolation = false;
    probe.report(40.0);  // half of it (20 ms) cannot fit: skip the upscaler sibling
    EXPECT_EQ(probe.candidates[1].measured_ms, 0.0);
    EXPECT_EQ(probe.current, 2u);
    // A time that is not a number is stored as 0 and says nothing about speed, so it must not rule
    // out the sibling.
    probe.report(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(probe.candidates[2].measured_ms, 0.0);
    EXPECT_EQ(probe.current, 3u);  // a failed measurement gives the sibling its chance
}

TEST(QualityProbe, ResultTexts) {
    QualityEnvironment env;
    env.gpu = "Radeon 780M";
    env.upscaler = "fsr_quality";
    QualityProbe probe(PcSettings(), env);
    // Half of 20 ms is 10 ms, which can still fit, so the upscaled sibling is measured next.
    probe.report(20.0);  // too slow natively, but an upscaler might halve it
    probe.report(1.0);   // the upscaled level 3 fits
    const QualityResult r = probe.result();
    EXPECT_EQ(r.level, 3);
    EXPECT_EQ(r.summary, "Quality set to High with FSR Quality");
    EXPECT_EQ(r.detail, "for your Radeon 780M");
    QualityProbe none(PcSettings(), QualityEnvironment{});
    // Three reports use up levels 3, 2 and 1, and the result falls back to level 0.
    for (int i = 0; i < 3; ++i) none.report(500.0);
    const QualityResult fallback = none.result();
    EXPECT_EQ(fallback.level, 0);
    EXPECT_EQ(fallback.aa, "off");
    EXPECT_EQ(fallback.summary, "Quality set to Off");
    EXPECT_EQ(fallback.detail, "for this PC");
    EXPECT_EQ(fallback.settings.quality_source, "detected");
    QualityEnvironment native;
    native.native_aa = "dlaa";
    QualityProbe dlaa(PcSettings(), native);
    dlaa.report(1.0);
    // The summary names an upscaler but not the native anti-aliasing.
    EXPECT_EQ(dlaa.result().summary, "Quality set to High");
}

class Run : public ::testing::Test {
protected:
    // At 60 Hz the target is 60 frames a second with or without interpolation, so the budget is
    // 0.8 * 1000 / 60 = 13.33 ms.
    QualityEnvironment env() const {
        QualityEnvironment e;
        e.refresh_hz = 60;
        return e;
    }
    // Each tick may write the settings to use here and returns true when it did.
    PcSettings out;
};

TEST_F(Run, FirstTickPutsTheRichestCandidateInPlace) {
    QualityRun run(PcSettings(), env(), 2.5, 2.0);
    // The first tick starts the clock at whatever time it is given, here 123, and writes the first
    // candidate.
    EXPECT_TRUE(run.tick(123.0, 0.0, out));
    EXPECT_TRUE(out == run.candidates[0].settings);
    EXPECT_EQ(run.steps, 1u);
}

TEST_F(Run, SettleMeasureAndJudge) {
    // The two numbers are the seconds to settle and the seconds to measure: no samples before 2.5,
    // a verdict at 4.5.
    QualityRun run(PcSettings(), env(), 2.5, 2.0);
    run.tick(0.0, 0.0, out);
    EXPECT_FALSE(run.tick(1.0, 5.0, out));
    EXPECT_FALSE(run.tick(2.4, 5.0, out));
    EXPECT_TRUE(run.samples.empty());
    // Frames every 16 ms while measuring: at most one sample per 0.1 s.
    double t = 2.5;
    // Seven frames of 16 ms are the first to pass 0.1 s, so samples fall 0.112 s apart and 18 fit
    // into the 2 s. The upper bound of 20 is one per full 0.1 s.
    for (; t < 4.5; t += 0.016) EXPECT_FALSE(run.tick(t, 20.0, out));
    EXPECT_GE(run.samples.size(), 18u);
    EXPECT_LE(run.samples.size(), 20u);
    PcSettings before = out;
    EXPECT_TRUE(run.tick(4.5, 20.0, out));  // 20 ms does not fit 60 Hz: next candidate
    EXPECT_EQ(run.current, 1u);
    EXPECT_EQ(run.candidates[0].measured_ms, 20.0);
    EXPECT_EQ(run.measured, 1u);
    EXPECT_TRUE(out == run.candidates[1].settings);
    // The two candidates must differ, or the comparison above would also hold if nothing had been
    // written.
    EXPECT_FALSE(out == before);
    // The clock restarts with the new candidate, which gets its own settling time, and -1 marks
    // that it has no sample yet.
    EXPECT_EQ(run.started_at, 4.5);
    EXPECT_EQ(run.last_sample_at, -1.0);
}

TEST_F(Run, MedianIsTheUpperMiddleSample) {
    QualityRun run(PcSettings(), env(), 0.0, 1.0);
    run.tick(0.0, 0.0, out);
    double t = 0.0;
    // The steps of 0.2 s are wider than the sampling gap, so each of the four times is kept.
    for (double ms : {10.0, 12.0, 30.0, 11.0}) {
        t += 0.2;
        run.tick(t, ms, out);
    }
    // 4 samples at 0.2..0.8; judged at 1.0 with no new frame time.
    EXPECT_TRUE(run.tick(1.0, 0.0, out));
    // Sorted, the samples are 10, 11, 12 and 30; with an even count the upper of the two middle
    // ones is taken, so the outlier 30 does not decide.
    EXPECT_EQ(run.candidates[0].measured_ms, 12.0);
    EXPECT_EQ(run.chosen, 0);  // 12 ms fits the 13.33 ms budget of 60 Hz
    EXPECT_TRUE(run.done);
    EXPECT_TRUE(out == run.candidates[0].settings);
}

TEST_F(Run, BudgetEdgeFitsAndZeroFrameTimesFail) {
    PcSettings base;
    base.interpolation = false;
    QualityEnvironment e = env();
    QualityRun run(base, e, 0.0, 0.5);
    // A fifth of the frame time is held back as reserve. The same formula is used here so that the
    // time below lands exactly on the limit.
    const double budget = 0.8 * 1000.0 / quality_target_fps(run.candidates[0].settings, 60);
    run.tick(0.0, 0.0, out);
    // The sample arrives in the very tick that ends the measurement and still counts; a time equal
    // to the budget fits.
    EXPECT_TRUE(run.tick(0.5, budget, out));
    EXPECT_EQ(run.chosen, 0);

    QualityRun silent(base, e, 0.0, 0.5);
    silent.tick(0.0, 0.0, out);
    // A frame time of 0 is no sample. With none collected the candidate is recorded as 0 and
    // fails, and the run moves on.
    EXPECT_TRUE(silent.tick(0.5, 0.0, out));
    EXPECT_EQ(silent.candidates[0].measured_ms, 0.0);
    EXPECT_EQ(silent.current, 1u);
}

TEST_F(Run, NothingFitsEndsAtLevelZero) {
    QualityRun run(PcSettings(), env(), 0.0, 0.5);
    double t = 0.0;
    int writes = 0;
    // The time limit ends the loop if the run never finishes.
    while (!run.done && t < 100.0) {
        writes += run.tick(t, 500.0, out);
        t += 0.25;
    }
    EXPECT_TRUE(run.done);
    EXPECT_EQ(run.steps, 3u);
    // Three writes put the candidates in place and a fourth puts level 0 in place; that last one
    // does not count as a step.
    EXPECT_EQ(writes, 4);
    EXPECT_EQ(matching_enhancement_preset(out), 0);
    EXPECT_EQ(out.quality_source, "detected");
    // The changed volume serves as a marker: a finished run must leave the settings alone, however
    // late it is ticked.
    out.volume = 0.1f;
    EXPECT_FALSE(run.tick(t + 10, 1.0, out));
    EXPECT_EQ(out.volume, 0.1f);
}

// The upscaler adds a sibling at each level, so the check covers native and upscaled candidates
// alike.
TEST_F(Run, WithoutRayTracingEveryCandidateHasItOff) {
    QualityEnvironment e = env();
    e.ray_tracing = false;
    e.upscaler = "xess_quality";
    QualityRun run(PcSettings(), e, 2.5, 2.0);
    for (const QualityCandidate& c : run.candidates) {
        EXPECT_EQ(c.settings.ray_traced_lighting, "off");
        EXPECT_EQ(c.settings.path_tracing, "off");
        EXPECT_EQ(c.settings.hero_light, "off");
    }
}

}  // namespace
}  // namespace qel
