// Quality probe: candidate order, the fit against each candidate's target
// rate, skipping hopeless upscaler candidates, the result texts, and whole
// probes driven by the test measurement and environment hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "runtime/gpu/presenter/quality_probe.h"

namespace qel::gpu {
namespace {

// An empty upscaler means that none is available, and an empty native mode makes the High
// candidate use "off".
QualityEnvironment machine(const std::string& upscaler, const std::string& native = "dlaa", double hz = 60) {
    QualityEnvironment env;
    env.refresh_hz = hz;
    env.native_aa = native;
    env.upscaler = upscaler;
    return env;
}

// The candidate under test; null once the search is over.
QualityCandidate* under_test(QualityProbe& probe) {
    // The search is over once current reaches the end of the list. The pointer refers to an
    // element inside the probe, so it must not outlive it.
    return probe.current < probe.candidates.size() ? &probe.candidates[probe.current] : nullptr;
}

// Reduces the candidates to level and mode, so that one comparison covers both their order and
// their number.
std::vector<std::pair<int, std::string>> order(QualityProbe& probe) {
    std::vector<std::pair<int, std::string>> out;
    for (const QualityCandidate& c : probe.candidates) out.emplace_back(c.level, c.aa);
    return out;
}

TEST(QualityProbeOrder, HighestLevelFirstWithTheUpscalerAfterEach) {
    QualityProbe plain(PcSettings{}, machine(""));
    // The native mode belongs to level 3 alone; the lower levels run with "off".
    EXPECT_EQ(order(plain), (std::vector<std::pair<int, std::string>>{{3, "dlaa"}, {2, "off"}, {1, "off"}}));
    QualityProbe up(PcSettings{}, machine("dlss_quality", ""));
    EXPECT_EQ(order(up), (std::vector<std::pair<int, std::string>>{{3, "off"},
                                                                   {3, "dlss_quality"},
                                                                   {2, "off"},
                                                                   {2, "dlss_quality"},
                                                                   {1, "off"},
                                                                   {1, "dlss_quality"}}));
    for (const QualityCandidate& c : up.candidates) {
        // A time of -1 marks a candidate not yet measured. A skipped candidate or a failed
        // measurement gets 0 instead.
        EXPECT_EQ(c.measured_ms, -1);
        EXPECT_EQ(c.settings.aa_mode, c.aa);
    }
}

// Each row reports frame times in turn until the probe finishes.
TEST(QualityProbeRuns, ChoicesSkipsAndSummaries) {
    const double inf = std::numeric_limits<double>::infinity();
    // The times are handed out in order to whichever candidate is under test, so a skipped one
    // uses none. With 40 ms at High the upscaler is considered hopeless and stored as 0, and the
    // 12 goes to Medium. With 24 ms the upscaler still gets its turn and 12 fits. Infinite and NaN
    // times are stored as 0 and never fit.
    struct Case {
        const char* what;
        QualityEnvironment env;
        std::vector<double> times;
        int level;
        std::string aa;
        std::string summary;
        std::vector<double> measured;  // every candidate's stored time afterwards
    } cases[] = {
        {"first fits", machine("dlss_quality"), {10}, 3, "dlaa", "Quality set to High", {10, -1, -1, -1, -1, -1}},
        {"upscaler chosen", machine("dlss_quality"), {20, 10}, 3, "dlss_quality",
         "Quality set to High with DLSS Quality", {20, 10, -1, -1, -1, -1}},
        {"40 ms skips the upscaler", machine("fsr_quality"), {40, 12}, 2, "off", "Quality set to Medium",
         {40, 0, 12, -1, -1, -1}},
        {"24 ms keeps it (12 fits)", machine("fsr_quality"), {24, 12}, 3, "fsr_quality",
         "Quality set to High with FSR Quality", {24, 12, -1, -1, -1, -1}},
        {"nothing fits", machine(""), {100, inf, std::nan("")}, 0, "off", "Quality set to Off", {100, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QualityProbe probe(PcSettings{}, c.env);
        for (double t : c.times) {
            // Stops a row that supplies more times than the search needs; the check after the loop
            // catches a row with too few.
            ASSERT_NE(under_test(probe), nullptr);
            probe.report(t);
        }
        EXPECT_EQ(under_test(probe), nullptr);
        const QualityResult r = probe.result();
        EXPECT_EQ(r.level, c.level);
        EXPECT_EQ(r.aa, c.aa);
        EXPECT_EQ(r.summary, c.summary);
        EXPECT_EQ(r.detail, "for this PC");
        std::vector<double> measured;
        for (const QualityCandidate& k : probe.candidates) measured.push_back(k.measured_ms);
        // Comparing the whole list also shows which candidates were skipped (0) and which were
        // never reached (-1).
        EXPECT_EQ(measured, c.measured);
        // At level 0 nothing was chosen, so the time is 0 and chosen is not used as an index.
        EXPECT_EQ(r.measured_ms, c.level == 0 ? 0 : measured[static_cast<std::size_t>(probe.chosen)]);
    }
}

TEST(QualityProbeRuns, FailedNativeMeasurementKeepsItsUpscaler) {
    QualityProbe probe(PcSettings{}, machine("xess_quality"));
    // The value is stored as 0, but it says nothing about speed, so it must not count as a
    // hopelessly slow native run.
    probe.report(-5);  // no positive measurement: the upscaler is still tried
    ASSERT_NE(under_test(probe), nullptr);
    EXPECT_EQ(under_test(probe)->aa, "xess_quality");
    EXPECT_EQ(probe.candidates[0].measured_ms, 0);
}

TEST(QualityProbeRuns, TargetRateFollowsRefreshInterpolationAndCap) {
    struct Case {
        bool interpolation;
        std::uint32_t cap;
        double hz;
        double fits, misses;
        double target;
    } cases[] = {
        {false, 0, 144, 13.3, 13.4, 60},
        {true, 0, 144, 6.66, 6.67, 120},
        {true, 0, 0, 13.3, 13.4, 60},   // unknown refresh counts as 60
        {true, 30, 144, 26.6, 26.7, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        PcSettings base;
        base.interpolation = c.interpolation;
        base.render_cap = c.cap;
        // Two separate probes are needed because a report moves the search on, or ends it when the
        // time fits.
        QualityProbe missed(base, machine("", "", c.hz));
        // The candidates must carry over the interpolation setting of the base, since the target
        // rate depends on it.
        ASSERT_EQ(under_test(missed)->settings.interpolation, c.interpolation);
        missed.report(c.misses);
        // Without an upscaler the candidate after High is Medium.
        EXPECT_EQ(under_test(missed)->level, 2) << "High missed";
        QualityProbe fitted(base, machine("", "", c.hz));
        fitted.report(c.fits);
        EXPECT_EQ(under_test(fitted), nullptr);
        const QualityResult r = fitted.result();
        EXPECT_EQ(r.target_fps, c.target);
        // The reported budget is the full frame time, without the margin used for fitting: 16.67
        // ms at 60 fps, not 13.33.
        EXPECT_DOUBLE_EQ(r.budget_ms, 1000.0 / c.target);
    }
}

TEST(QualityProbeNames, LevelsChoicesAndFits) {
    // Levels outside the range take the nearest name: -1 reads as Off and 7 as High.
    EXPECT_EQ(quality_level_name(-1), "Off");
    EXPECT_EQ(quality_level_name(1), "Low");
    EXPECT_EQ(quality_level_name(2), "Medium");
    EXPECT_EQ(quality_level_name(7), "High");
    // Modes without a display name, such as "off" and "msaa4", give an empty string.
    for (const auto& [choice, name] : std::vector<std::pair<std::string, std::string>>{
             {"dlaa", "NVIDIA DLAA"}, {"fsr_native", "FSR Native AA"}, {"fsr_quality", "FSR Quality"},
             {"xess_native", "XeSS Native AA"}, {"dlss_quality", "DLSS Quality"}, {"xess_quality", "XeSS Quality"},
             {"xess_ultra_quality", "XeSS Ultra Quality"}, {"off", ""}, {"msaa", ""}, {"msaa4", ""}})
        EXPECT_EQ(aa_display_name(choice), name) << choice;
    // Zero and negative times are below the limit as plain numbers, so they have to be rejected
    // explicitly.
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_FALSE(quality_fits(bad, 60)) << bad;
    // Just inside the limit of 13.333 ms.
    EXPECT_TRUE(quality_fits(13.33, 60));
}

TEST(QualityProbeHooks, MeasurementsAndEnvironmentFromTheTestVariables) {
    // -1 means there is no value for this index: no list, an empty list, or an index past its end.
    EXPECT_EQ(quality_test_measurement(std::nullopt, 0), -1);
    EXPECT_EQ(quality_test_measurement(std::string(), 0), -1);
    const std::string list = "30,12";
    EXPECT_EQ(quality_test_measurement(list, 0), 30);
    EXPECT_EQ(quality_test_measurement(list, 1), 12);
    EXPECT_EQ(quality_test_measurement(list, 2), -1);
    // An entry that does not parse gives 0 and keeps its place, so index 1 still reads 7.5.
    EXPECT_EQ(quality_test_measurement(std::string("x,7.5"), 0), 0);
    EXPECT_EQ(quality_test_measurement(std::string("x,7.5"), 1), 7.5);

    QualityEnvironment env = machine("dlss_quality", "dlaa", 60);
    env.ray_tracing = true;
    // Pairs are separated by semicolons. A piece without "=" and an unknown key are ignored,
    // "none" clears the upscaler, and a field that is not named keeps its value, as native_aa
    // does. The value may contain spaces.
    quality_test_environment(std::string("hz=144;rt=0;up=none;gpu=Test GPU;junk;other=1"), env);
    EXPECT_EQ(env.refresh_hz, 144);
    EXPECT_FALSE(env.ray_tracing);
    EXPECT_EQ(env.upscaler, "");
    EXPECT_EQ(env.native_aa, "dlaa");
    EXPECT_EQ(env.gpu, "Test GPU");

    // A whole probe as the quality run drives it from the hooks: 30 ms for
    // High misses at 144 Hz with interpolation, 12 ms for Medium does not fit
    // the 6.67 ms limit either, and the third measurement is missing.
    QualityProbe probe(PcSettings{}, env);
    std::uint64_t n = 0;
    // Ends because every report moves the probe past at least the current candidate.
    while (QualityCandidate* c = under_test(probe)) {
        (void)c;
        probe.report(quality_test_measurement(list, n++));
    }
    // One report for each level: "up=none" removed the upscaler candidates, leaving three.
    EXPECT_EQ(n, 3u);
    const QualityResult r = probe.result();
    EXPECT_EQ(r.summary, "Quality set to Off");
    // A known GPU name replaces the general "for this PC".
    EXPECT_EQ(r.detail, "for your Test GPU");
}

}  // namespace
}  // namespace qel::gpu
