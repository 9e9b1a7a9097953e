// First-start quality detection over a fake clock: the wait for a 3D scene
// and its 90 s limit, a run fed by a test list of GPU times, the result
// applied and saved, a stop when the options open, the plaque's timing and
// the play performance sample.
#include "runtime/host/settings/quality_autodetect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "runtime/platform/process/test_hooks.h"

namespace qel {
namespace {

// The detection's whole surroundings in one object: two clocks, the facts it asks for and a record
// of what it did. The callbacks of host() hold a pointer to the rig and read the fields when
// called, so a test can change menu_open or covered in the middle of a run. The rig has to outlive
// the detection and stay where it is.
struct Rig {
    // Seconds for the waits and milliseconds for the plaque start at unrelated values, so only
    // differences count; advance() moves both together.
    double now = 1000.0;
    std::uint64_t ticks = 50000;
    bool menu_open = false;
    double scene_ms = 0;         // this build draws no 3D scene
    bool covered = false;        // the start-up's cover hides the picture
    bool building = false;       // the scene source builds a renderer
    std::vector<double> listed;  // the test list; empty: none
    // The apply and save callbacks leave this alone, so a test can still compare the last preview
    // with it after a run.
    PcSettings in_force;
    // Each list grows only when its callback succeeds, in call order: a preview that throws or a
    // save that is refused leaves no entry.
    std::vector<PcSettings> previews, applied, saved;
    bool menu_refuses = false;
    bool has_menu = true;
    // The preview throws from its n-th call on (0: never).
    int preview_fails_from = 0;
    std::ostringstream out;

    QualityHost host() {
        QualityHost h;
        h.menu_or_host_screen_open = [this] { return menu_open; };
        h.scene_gpu_ms = [this] { return scene_ms; };
        h.picture_covered = [this] { return covered; };
        h.scene_building = [this] { return building; };
        // Measurement n takes entry n of the list. Past the end, and for each n when the list is
        // empty, the answer is -1: with eight entries, n = 7 gives the last one and n = 8 gives
        // -1.
        h.test_measurement = [this](std::uint64_t n) { return n < listed.size() ? listed[n] : -1.0; };
        h.environment = [] {
            QualityEnvironment e;
            e.refresh_hz = 60;
            e.ray_tracing = false;
            return e;
        };
        h.settings_in_force = [this] { return in_force; };
        h.preview = [this](const PcSettings& s) {
            // The size plus one is the number of this call. A throwing call is not recorded, so
            // the number stays put and later calls throw too: with 2, the first call is recorded,
            // and the second and the ones after it all see 1 + 1 >= 2.
            if (preview_fails_from > 0 && int(previews.size()) + 1 >= preview_fails_from)
                throw std::runtime_error("the presenter refused the stages");
            previews.push_back(s);
        };
        h.apply = [this](const PcSettings& s) { applied.push_back(s); };
        if (has_menu)
            h.apply_and_save = [this](const PcSettings& s, std::string& error) {
                if (menu_refuses) {
                    error = "disk full";
                    return false;
                }
                saved.push_back(s);
                return true;
            };
        h.steady_seconds = [this] { return now; };
        h.ticks_ms = [this] { return ticks; };
        h.out = &out;
        return h;
    }
    void advance(double seconds) {
        now += seconds;
        // The cast drops fractions of a millisecond. The steps used here (0.05, 0.25 and 1 s) are
        // whole milliseconds, so the two clocks keep in step.
        ticks += static_cast<std::uint64_t>(seconds * 1000);
    }
    // Ticks every 50 ms until the detection ends or `limit` seconds passed.
    void run(QualityAutodetect& d, double limit) {
        // The limit counts from this call, not from the detection's start, so successive runs add
        // up. The clock moves before each tick, and the loop ends right after the tick that ended
        // the detection, which leaves `ticks` at the moment of the result.
        for (double t = 0; t < limit && d.active(); t += 0.05) {
            advance(0.05);
            d.tick();
        }
    }
};

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    // The search goes on one character after each hit, so overlapping hits count as well: "aa" is
    // found twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(QualityAutodetect, WithoutA3DSceneItStopsAfterNinetySecondsAndSaysSoOnce) {
    Rig r;
    QualityAutodetect d(r.host());
    d.start();
    r.run(d, 89.9);
    EXPECT_TRUE(d.active()) << "still waiting at 89.9 s";
    r.run(d, 1.0);
    EXPECT_FALSE(d.active());
    // Twenty more ticks, a second apart, give an ended detection the chance to speak or start
    // again; the comparison of the whole output below would show it.
    for (int i = 0; i < 20; ++i) {
        r.advance(1);
        d.tick();
    }
    EXPECT_EQ(r.out.str(),
              "Quality detection: waiting for the 3D scene of the attract sequence\n"
              "Quality detection: stopped (no 3D scene was drawn); nothing saved, it runs again at the next start\n");
    EXPECT_TRUE(r.previews.empty());
    EXPECT_TRUE(r.saved.empty());
    EXPECT_TRUE(r.applied.empty());
    EXPECT_FALSE(d.plaque_opacity(r.ticks).has_value());
}

// Asked for from the menu, which closes at once, the detection says on
// screen that it waits for the 3D scene until the measuring starts; the
// first start's own detection waits unseen. A wait that runs out takes the
// plaque away with it.
TEST(QualityAutodetect, AskedForItSaysItWaitsForTheSceneUntilTheMeasuringStarts) {
    struct Case {
        bool asked;
        bool scene;
    };
    // The fourth pairing, a first start without a scene, is the test above.
    for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(std::string(c.asked ? "asked" : "first start") + (c.scene ? ", a scene" : ", no scene"));
        Rig r;
        r.scene_ms = c.scene ? 3.0 : 0.0;
        QualityAutodetect d(r.host());
        d.start(c.asked);
        // One second is short of the four a scene must be seen for, so none of the cases measures
        // yet.
        r.run(d, 1.0);
        ASSERT_FALSE(d.measuring());
        // The time is an argument, so the plaque can be looked at a second ahead without moving
        // the rig's clock.
        EXPECT_EQ(d.plaque_opacity(r.ticks + 1000).has_value(), c.asked);
        if (c.asked) {
            EXPECT_EQ(d.plaque().title, "Finding the best settings");
            EXPECT_EQ(d.plaque().body, "Waiting for the game's 3D scene");
            EXPECT_FLOAT_EQ(d.plaque().progress, -1.0f) << "no bar while nothing is measured";
        }
        // With the second already run this makes 4.5 s, past the four-second wait, or up to 96 s,
        // past the 90 s limit.
        r.run(d, c.scene ? 3.5 : 95.0);
        if (c.scene) {
            ASSERT_TRUE(d.measuring());
            EXPECT_EQ(d.plaque().body, "Measuring this PC for a few seconds");
            EXPECT_TRUE(d.plaque_opacity(r.ticks + 1000).has_value());
        } else {
            EXPECT_FALSE(d.active());
            EXPECT_FALSE(d.plaque_opacity(r.ticks).has_value());
        }
    }
}

TEST(QualityAutodetect, ASceneStartsTheRunOnlyAfterFourSeconds) {
    Rig r;
    r.scene_ms = 3.0;
    QualityAutodetect d(r.host());
    d.start();
    r.run(d, 3.9);
    EXPECT_FALSE(d.measuring());
    // 3.9 + 0.2 = 4.1 s, just past the wait and too soon for a second candidate to be shown.
    r.run(d, 0.2);
    EXPECT_TRUE(d.measuring());
    EXPECT_EQ(r.previews.size(), 1u) << "the first candidate is shown";
    // The refresh rate and the ray tracing answer come from the rig's environment; the technique
    // names it leaves unset print as "none". The text before "candidates" is left open, so the
    // length of the list may change.
    EXPECT_NE(r.out.str().find("candidates, display 60 Hz, ray tracing no, native AA none, upscaler none\n"),
              std::string::npos)
        << r.out.str();
}

// What is measured is the picture a player sees: nothing while the start-up's
// cover hides it (a scene drawn behind it included), and the wait for the
// scene does not count a renderer's build; each starts the count afresh.
TEST(QualityAutodetect, TheCoverAndARendererBuildDoNotCountAsWaitingForTheScene) {
    Rig r;
    QualityAutodetect d(r.host());
    d.start();
    r.covered = true;
    r.scene_ms = 3.0;
    // 200 s is well over both waits, so counting under the cover would have started a measurement
    // or run into the limit.
    r.run(d, 200);
    EXPECT_TRUE(d.active());
    EXPECT_FALSE(d.measuring()) << "a scene behind the cover is not measured";
    r.covered = false;
    r.scene_ms = 0;
    r.building = true;
    r.run(d, 200);
    EXPECT_TRUE(d.active()) << "a renderer still being built is no missing scene";
    r.building = false;
    // The limit starts from zero once the build is over: 89.9 s pass quietly and 90.1 s end it.
    // Had any of the 400 s before counted, the detection would have stopped within this run.
    r.run(d, 89.9);
    EXPECT_TRUE(d.active());
    r.run(d, 0.2);
    EXPECT_FALSE(d.active());
    EXPECT_NE(r.out.str().find("stopped (no 3D scene was drawn)"), std::string::npos) << r.out.str();

    // The same for the four-second wait: 30 s of a scene behind the cover earn nothing, and the
    // count starts when the cover goes.
    Rig shown;
    shown.covered = true;
    shown.scene_ms = 3.0;
    QualityAutodetect e(shown.host());
    e.start();
    shown.run(e, 30);
    shown.covered = false;
    shown.run(e, 3.9);
    EXPECT_FALSE(e.measuring()) << "four seconds of the picture first";
    shown.run(e, 0.2);
    EXPECT_TRUE(e.measuring());
    ASSERT_TRUE(e.plaque_opacity(shown.ticks + 1000).has_value()) << "the box shows while it measures";
    EXPECT_EQ(e.plaque().title, "Finding the best settings");
}

TEST(QualityAutodetect, TestListRunAppliesAndSavesTheFirstFittingCandidate) {
    Rig r;
    // At 60 Hz a frame lasts 1000 / 60 = 16.7 ms, so the first time is too slow and the 5 ms ones
    // fit. The scene time stays 0: a run fed by a list does not wait for a scene.
    r.listed = {40.0, 5.0, 5.0, 5.0, 5.0, 5.0, 5.0, 5.0};
    // A source other than "detected" to begin with, so that the saved value below can only come
    // from the detection.
    r.in_force.quality_source = "default";
    QualityAutodetect d(r.host());
    d.start();
    r.advance(0.25);
    d.tick();
    EXPECT_FALSE(d.measuring()) << "a test run starts 0.3 s after the start";
    r.run(d, 10);
    ASSERT_FALSE(d.active());
    const std::string out = r.out.str();
    EXPECT_NE(out.find(" with aa_mode="), std::string::npos) << out;
    EXPECT_NE(out.find(": 40.000000 ms per frame\n"), std::string::npos) << out;
    EXPECT_NE(out.find(": 5.000000 ms per frame\n"), std::string::npos) << out;
    EXPECT_NE(out.find("(5.000000 ms per frame, budget "), std::string::npos) << out;
    EXPECT_NE(out.find(" FPS); saved\n"), std::string::npos) << out;
    ASSERT_EQ(r.saved.size(), 1u);
    EXPECT_EQ(r.saved[0].quality_source, "detected");
    // A save that succeeds also applies, so the plain apply callback must stay unused; it is the
    // way out when the save is refused.
    EXPECT_TRUE(r.applied.empty()) << "the menu's Apply & save applied it";
    // At least the candidate at 40 ms and the one that fitted.
    EXPECT_GE(r.previews.size(), 2u) << "each candidate was shown";
    EXPECT_EQ(d.plaque().note, "Change it any time in Options");
    // A search from the end limited to position 0 tests for a prefix; the name of the level after
    // it is left open.
    EXPECT_EQ(d.plaque().title.rfind("Quality set to ", 0), 0u);
    EXPECT_FLOAT_EQ(d.plaque().progress, -1.0f);

    // Fully visible after its fade-in for 7 s, gone 7.4 s after the result.
    const std::uint64_t shown = r.ticks;
    EXPECT_FLOAT_EQ(*d.plaque_opacity(shown + 250), 1.0f);
    EXPECT_FLOAT_EQ(*d.plaque_opacity(shown + 7000), 1.0f);
    // The fade-out lasts from 7000 to 7400 ms, so at 7200 ms (7400 - 7200) / 400 = 0.5 is left.
    EXPECT_NEAR(*d.plaque_opacity(shown + 7200), 0.5f, 1e-4);
    EXPECT_FALSE(d.plaque_opacity(shown + 7400).has_value());
}

TEST(QualityAutodetect, NothingFittingKeepsTheLowestLevelAndARefusedSaveOnlyApplies) {
    Rig r;
    // Each time is far over a 60 Hz frame's 16.7 ms, so no candidate can fit.
    r.listed = std::vector<double>(16, 500.0);
    r.menu_refuses = true;
    QualityAutodetect d(r.host());
    d.start();
    r.run(d, 20);
    ASSERT_FALSE(d.active());
    const std::string out = r.out.str();
    EXPECT_NE(out.find("(nothing fitted per frame, budget "), std::string::npos) << out;
    EXPECT_NE(out.find("; not saved: disk full\n"), std::string::npos) << out;
    // The refused save is followed by one plain apply: the player gets the result for this session
    // though it was not stored.
    ASSERT_EQ(r.applied.size(), 1u);
    EXPECT_EQ(r.applied[0].aa_mode, "off");
    EXPECT_EQ(r.applied[0].quality_source, "detected");
}

TEST(QualityAutodetect, OpeningTheOptionsDuringTheRunRestoresThePictureAndSavesNothing) {
    Rig r;
    r.listed = {40.0, 40.0, 40.0, 40.0, 40.0, 40.0};
    r.in_force.gamma = 1.3f;
    QualityAutodetect d(r.host());
    d.start();
    // Past the 0.3 s start of a listed run, with candidates still to measure.
    r.run(d, 0.5);
    ASSERT_TRUE(d.measuring());
    EXPECT_TRUE(d.plaque_opacity(r.ticks).has_value());
    r.menu_open = true;
    r.advance(0.05);
    // One tick has to be enough to notice the menu and put the picture back.
    d.tick();
    EXPECT_FALSE(d.active());
    // Must be an ASSERT: back() on an empty list is undefined.
    ASSERT_FALSE(r.previews.empty());
    EXPECT_FLOAT_EQ(r.previews.back().gamma, 1.3f) << "the settings in force are shown again";
    // The whole record is compared, since a candidate may differ from the settings in force in
    // fields other than gamma.
    EXPECT_EQ(r.previews.back(), r.in_force);
    // Same tick as the stop: unlike a result, a stop by the player gets no note and no fade-out.
    EXPECT_FALSE(d.plaque_opacity(r.ticks).has_value()) << "the plaque goes at once";
    EXPECT_TRUE(r.saved.empty());
    EXPECT_EQ(count_of(r.out.str(), "stopped (the options or a host screen were opened); nothing saved"), 1);
}

TEST(QualityAutodetect, AFailingLivePreviewStopsTheRunWithANoteAndSavesNothing) {
    // The first candidate's preview fails, or the second one's; the preview
    // that would show the settings in force again fails as well.
    for (const int fails_from : {1, 2}) {
        SCOPED_TRACE(fails_from);
        Rig r;
        r.listed = {40.0, 40.0, 40.0, 40.0, 40.0, 40.0};
        r.preview_fails_from = fails_from;
        QualityAutodetect d(r.host());
        d.start();
        r.run(d, 10.0);
        EXPECT_FALSE(d.active()) << "the run ended instead of measuring unseen candidates";
        EXPECT_FALSE(d.measuring());
        // Only the previews before the failing one are recorded; the attempt to show the settings
        // in force throws as well and adds none.
        EXPECT_EQ(r.previews.size(), std::size_t(fails_from - 1));
        EXPECT_TRUE(r.saved.empty());
        EXPECT_TRUE(r.applied.empty());
        EXPECT_EQ(d.plaque().body, "Detection stopped: the live preview is not available");
        EXPECT_FLOAT_EQ(d.plaque().progress, -1.0f);
        ASSERT_TRUE(d.plaque_opacity(r.ticks + 1000).has_value()) << "the plaque tells why";
        // The extra second leaves the plaque time to be gone completely.
        EXPECT_FALSE(d.plaque_opacity(r.ticks + QualityAutodetect::kPlaqueShownMs + 1000).has_value());
        const std::string out = r.out.str();
        EXPECT_EQ(count_of(out, "the live preview failed: the presenter refused the stages"), 1) << out;
        EXPECT_EQ(count_of(out, "stopped (the live preview is not available); nothing saved"), 1) << out;
        // The second failure is logged, not thrown out of tick(). It is expected for the first
        // case too, so the restore is tried even when no candidate was ever shown.
        EXPECT_EQ(count_of(out, "the settings in force were not shown again"), 1) << out;
    }
}

// A presenter that shows nothing: display() hands out whatever the test put into `info`, and the
// rest are empty or fixed answers.
class DisplayPresenter final : public gpu::Presenter {
public:
    gpu::DisplayInfo info;
    void resize(std::uint32_t, std::uint32_t) override {}
    void display_changed() override {}
    void set_options(const gpu::PresentOptions&) override {}
    void submit_cpu_image(const std::uint32_t*, std::uint32_t, std::uint32_t, std::uint64_t) override {}
    void set_overlay(std::unique_ptr<gpu::OverlayFrame>) override {}
    bool gpu_source_active() const override { return false; }
    bool healthy() const override { return true; }
    std::string error() const override { return ""; }
    gpu::DisplayInfo display() const override { return info; }
    gpu::PresenterStats statistics() const override { return {}; }
    bool capture_back_buffer(const std::string&, std::uint32_t) override { return false; }
};

TEST(QualityEnvironmentTest, PresenterRefreshWinsAndTheFirstAvailableTechniquesAreChosen) {
    ASSERT_FALSE(test_hooks().quality_env.has_value()) << "no test's display facts";
    DisplayPresenter p;
    p.info.refresh_hz = 144;
    p.info.output = "DP-1";
    // Both native techniques are available, so the choice of fsr_native shows the order of
    // preference; xess_quality is the only upscaler on offer.
    auto available = [](const std::string& t) { return t == "fsr_native" || t == "xess_native" || t == "xess_quality"; };
    QualityEnvironment e = quality_environment(&p, 60, true, available);
    EXPECT_DOUBLE_EQ(e.refresh_hz, 144);
    EXPECT_EQ(e.gpu, "DP-1");
    EXPECT_EQ(e.native_aa, "fsr_native");
    EXPECT_EQ(e.upscaler, "xess_quality");
    EXPECT_TRUE(e.ray_tracing);
    // A refresh of 0 means unknown, so the 75 passed in is used. The empty function stands for no
    // technique being available, which leaves both names empty.
    p.info.refresh_hz = 0;
    e = quality_environment(&p, 75, false, {});
    EXPECT_DOUBLE_EQ(e.refresh_hz, 75) << "SDL's current mode without a usable presenter refresh";
    EXPECT_EQ(e.native_aa, "");
    EXPECT_EQ(e.upscaler, "");
    // A null presenter is allowed and also falls back to the refresh passed in.
    EXPECT_DOUBLE_EQ(quality_environment(nullptr, 50, false, {}).refresh_hz, 50);
}

TEST(PlaySampler, SamplesOneSecondWindowsAndStartsAfreshAfterAMenuVisit) {
    PlaySampler s;
    // The first sample only opens the window, at 0.0 s with 100 frames; the rate stays 0 until a
    // full second has passed.
    s.sample(0.0, 100, 4.0, false);
    s.sample(0.5, 130, 4.0, false);
    EXPECT_EQ(s.present_fps(), 0.0);
    s.sample(1.0, 160, 4.5, false);
    // (160 - 100) frames over 1.0 s. The GPU time is the one of the closing sample, 4.5, not the
    // mean of the three.
    EXPECT_DOUBLE_EQ(s.present_fps(), 60.0);
    EXPECT_DOUBLE_EQ(s.scene_gpu_ms(), 4.5);
    s.sample(1.5, 190, 4.0, true);  // menu open: the window is dropped
    s.sample(5.0, 200, 4.0, false);  // a new window starts here
    s.sample(5.9, 250, 4.0, false);
    // The new window is only 0.9 s old, so the last rate stands. A window reaching back to 1.0 s
    // would have given (250 - 160) / 4.9, about 18.
    EXPECT_DOUBLE_EQ(s.present_fps(), 60.0) << "no sample spans the visit";
    // The second is full, but 190 is below the 200 the window began with; the rate becomes 0
    // instead of a negative or wrapped number.
    s.sample(6.0, 190, 4.0, false);  // the count went back
    EXPECT_DOUBLE_EQ(s.present_fps(), 0.0);
}

}  // namespace
}  // namespace qel
