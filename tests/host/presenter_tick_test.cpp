// The GPU presenter's per-pass housekeeping over a fake presenter and clock:
// the fallback when unhealthy, timed captures in list order, the one
// interim report, the overlay's rebuild interval and its drop, the frame
// handed over as the interface built it, the fade's picture hold carried to
// the presenter and back, and the report's lines.
#include "runtime/host/present/presenter_tick.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "runtime/gpu/presenter/compose/frame_composer.h"

namespace qel {
namespace {

// Stands in for the GPU presenter: it records what the tick hands over and answers from plain
// fields that a test sets beforehand.
class FakePresenter final : public gpu::Presenter {
public:
    // It answers hold requests (the tests answer them), as the GPU presenter does.
    FakePresenter() { gpu::picture::hold_supported.store(true); }
    // The flag is global to the process, so it has to be taken back for later tests. Two fakes
    // must not overlap in life, or the end of one would switch the flag off under the other.
    ~FakePresenter() override { gpu::picture::hold_supported.store(false); }

    bool ok = true;
    bool capture_ok = true;
    std::vector<std::string> captures;
    // Overlays handed over, and null overlays, which tell the presenter to drop its layer.
    int overlays = 0, cleared = 0;
    gpu::PresenterStats stats;
    gpu::DisplayInfo info;

    void resize(std::uint32_t, std::uint32_t) override {}
    void display_changed() override {}
    void set_options(const gpu::PresentOptions&) override {}
    void submit_cpu_image(const std::uint32_t*, std::uint32_t, std::uint32_t, std::uint64_t) override {}
    // The fake takes ownership, so a test can look into the last frame after the tick has
    // returned. A null overlay empties it.
    std::unique_ptr<gpu::OverlayFrame> last_overlay;
    void set_overlay(std::unique_ptr<gpu::OverlayFrame> overlay) override {
        // The count comes before the move, because a moved-from unique_ptr is null and would be
        // counted as a drop.
        overlay ? ++overlays : ++cleared;
        last_overlay = std::move(overlay);
    }
    bool gpu_source_active() const override { return false; }
    bool healthy() const override { return ok; }
    std::string error() const override { return "lost"; }
    gpu::DisplayInfo display() const override { return info; }
    gpu::PresenterStats statistics() const override { return stats; }
    bool capture_back_buffer(const std::string& path, std::uint32_t timeout_ms) override {
        EXPECT_EQ(timeout_ms, 2000u);
        // The path is noted even when the capture is set to fail, so order can be checked together
        // with failure.
        captures.push_back(path);
        return capture_ok;
    }
};

constexpr std::int64_t kSecond = 1'000'000'000;

// The tick under test with a clock, a state and counters that the test controls. The hooks capture
// this and the tick works on the transition and hold declared here, so a Rig must stay where it
// was made. The tick is the last member and is therefore destroyed first, while everything it uses
// still exists.
struct Rig {
    FakePresenter fake;
    // Kept apart from the fake so that the fallback can take the presenter away while the fake's
    // counters stay readable.
    gpu::Presenter* presenter = &fake;
    std::int64_t now = 10 * kSecond;
    PresenterTickState state;
    int fallbacks = 0, draws = 0;
    bool draw_result = true;
    std::ostringstream err;
    ui::ScreenTransition transition;
    ui::PictureHold hold;
    std::unique_ptr<PresenterTick> tick;

    explicit Rig(PlatformEnvironment env = {}) {
        PresenterTick::Hooks h;
        h.presenter = [this] { return presenter; };
        // Clearing the pointer mirrors the hand-over: on the next tick the presenter hook returns
        // null, which is what keeps the fallback from running twice.
        h.fall_back_to_sdl = [this] {
            ++fallbacks;
            presenter = nullptr;
        };
        h.state = [this] { return state; };
        // No snapshot hook is set in the rig. A successful draw still reaches the fake as a
        // non-null overlay, which is enough for tests that only count.
        h.draw_ui = [this] {
            ++draws;
            return draw_result;
        };
        h.now_ns = [this] { return now; };
        h.err = &err;
        // The start time equals the first value of the clock, so the times in the environment
        // count from zero at the rig's creation.
        tick = std::make_unique<PresenterTick>(std::move(h), env, 10 * kSecond, transition, hold);
    }
};

TEST(PresenterTick, AnUnhealthyPresenterHandsOverToTheSdlRendererOnce) {
    Rig r;
    r.fake.ok = false;
    r.tick->tick(false);
    r.tick->tick(false);
    EXPECT_EQ(r.fallbacks, 1) << "after the fallback there is no presenter and the tick does nothing";
    EXPECT_EQ(r.draws, 0);
}

TEST(PresenterTick, DueCapturesAreTakenInListOrderAndTheReportPrintsOnce) {
    PlatformEnvironment env;
    // The capture that is due last stands in the middle, so the test shows that a waiting entry
    // does not hold back the one behind it.
    env.captures = {{"a.ppm", 1.0}, {"late.ppm", 3.0}, {"b.ppm", 1.5}};
    env.present_report_at = 2.0;
    Rig r(env);
    r.fake.capture_ok = false;
    r.now += kSecond / 2;
    r.tick->tick(false);
    EXPECT_TRUE(r.fake.captures.empty());
    r.now += 3 * kSecond / 2;  // 2.0 s
    r.tick->tick(false);
    EXPECT_EQ(r.fake.captures, (std::vector<std::string>{"a.ppm", "b.ppm"}));
    // Only late.ppm is left: a failed capture is used up and not kept for another try.
    ASSERT_EQ(r.tick->pending_captures().size(), 1u);
    r.tick->tick(false);
    const std::string err = r.err.str();
    // A find result of 0 means that the text starts this way, so the captures of a tick are
    // written before its report.
    EXPECT_EQ(err.find("PRESENTER capture a.ppm: failed\nPRESENTER capture b.ppm: failed\n"
                       "PRESENTER interim report\nPRESENTER display: "),
              0u)
        << err;
    // The two capture lines take 64 characters, so a search from 30 still meets the first report.
    // The first and the last match being the same place proves that the third tick printed none.
    EXPECT_EQ(err.find("PRESENTER interim report", 30), err.rfind("PRESENTER interim report")) << "once";
}

TEST(PresenterTick, NoReportTimeMeansNoInterimReport) {
    Rig r;
    r.now += 100 * kSecond;
    r.tick->tick(false);
    EXPECT_EQ(r.err.str(), "");
}

// Rebuild at 0 ms, nothing at 10 ms, a forced rebuild at 10 ms, and the next at 27 ms, which is 17
// ms after the forced one and so past the interval.
TEST(PresenterTick, OverlayIsRebuiltAtMostEvery16msUnlessForcedAndDroppedOnceWhenUnneeded) {
    Rig r;
    r.state.menu_open = true;
    r.fake.stats.presents = 42;
    r.tick->tick(false);
    EXPECT_EQ(r.fake.overlays, 1) << "the first tick that needs it rebuilds at once";
    EXPECT_EQ(r.tick->present_count(), 42u);
    r.now += 10'000'000;
    r.tick->tick(false);
    EXPECT_EQ(r.fake.overlays, 1) << "10 ms later nothing changes";
    r.tick->tick(true);
    EXPECT_EQ(r.fake.overlays, 2) << "forced";
    r.now += 17'000'000;
    r.tick->tick(false);
    EXPECT_EQ(r.fake.overlays, 3);

    // With no reason left, the first tick hands over a null overlay and the second must stay
    // silent.
    r.state.menu_open = false;
    r.tick->tick(false);
    r.tick->tick(false);
    EXPECT_EQ(r.fake.cleared, 1) << "told once to drop it";
    EXPECT_FALSE(r.tick->overlay_presented());
}

// Over a resting game a page costs what it costs alone: its layer is rebuilt
// when the interface wants a frame (or a present forces one), not at every
// refresh; overlays that move on their own keep every frame.
TEST(PresenterTick, APageOverARestingGameIsRebuiltOnlyWhenTheInterfaceWantsAFrame) {
    Rig r;
    r.state.front_end_screen = true;
    r.tick->tick(false);
    EXPECT_EQ(r.fake.overlays, 1);
    r.state.interface_due = false;
    for (int i = 0; i < 10; ++i) {
        // Each step is longer than the 16 ms interval, so only interface_due being false can hold
        // the rebuild back.
        r.now += 17'000'000;
        r.tick->tick(false);
    }
    r.state.unfocused_notice = true;  // stands still
    r.now += 17'000'000;
    r.tick->tick(false);
    EXPECT_EQ(r.fake.overlays, 1) << "nothing wanted a frame";
    r.tick->tick(true);
    EXPECT_EQ(r.fake.overlays, 2) << "the loop's own present";
    r.state.interface_due = true;
    r.now += 17'000'000;
    r.tick->tick(false);
    EXPECT_EQ(r.fake.overlays, 3);
    r.state.interface_due = false;
    r.state.loading_text = true;  // fades on its own
    r.now += 17'000'000;
    r.tick->tick(false);
    EXPECT_EQ(r.fake.overlays, 4);
}

TEST(PresenterTick, AUiFrameThatDrawsNothingKeepsThePreviousOverlay) {
    Rig r;
    r.state.performance_overlay = true;
    r.draw_result = false;
    // Forced, so the interval cannot be why nothing was handed over. The zero sum below rules out
    // both a new overlay and a drop.
    r.tick->tick(true);
    EXPECT_EQ(r.draws, 1);
    EXPECT_EQ(r.fake.overlays + r.fake.cleared, 0);
}

// Each entry sets a single reason in an otherwise default state. A reason missing from the tick's
// condition would leave its part of the interface undrawn.
TEST(PresenterTick, EachReasonForAnInterfaceKeepsItAlive) {
    using Edit = void (*)(PresenterTickState&);
    const Edit reasons[] = {
        [](PresenterTickState& s) { s.loading_text = true; },
        [](PresenterTickState& s) { s.unfocused_notice = true; },
        [](PresenterTickState& s) { s.lobby_open = true; },
        [](PresenterTickState& s) { s.party_toasts = true; },
        [](PresenterTickState& s) { s.achievement_toasts = true; },
        [](PresenterTickState& s) { s.health_hint = true; },
        [](PresenterTickState& s) { s.hero_select = true; },
        [](PresenterTickState& s) { s.movie_active = true; },  // the movie is drawn into the layer
        [](PresenterTickState& s) { s.front_end_transition = true; },
        [](PresenterTickState& s) { s.host_screen = true; },  // a setup or import screen
        [](PresenterTickState& s) {
            // The plaque is still drawn for 400 ms after its end time: 5000 + 400 = 5400, so 5399
            // is the last millisecond that needs the interface. The rig after the loop checks 5400
            // itself.
            s.quality_plaque_end_ms = 5000;
            s.ticks_ms = 5399;
        },
        // The box while the detection measures: no end time yet (its sum
        // with the fade once wrapped round, and the box was not drawn).
        [](PresenterTickState& s) {
            // Adding 400 to the largest value would wrap round to 399, which is below 5399 and
            // would look like a plaque that has long faded.
            s.quality_plaque_end_ms = std::numeric_limits<std::uint64_t>::max();
            s.ticks_ms = 5399;
        },
    };
    for (Edit e : reasons) {
        // A new rig for each reason, so that neither an earlier flag nor the rebuild interval
        // affects the result.
        Rig r;
        e(r.state);
        r.tick->tick(false);
        EXPECT_EQ(r.fake.overlays, 1);
    }
    Rig r;
    r.state.quality_plaque_end_ms = 5000;
    r.state.ticks_ms = 5400;
    r.tick->tick(false);
    EXPECT_EQ(r.fake.overlays, 0) << "the plaque has faded";
    EXPECT_TRUE(r.hold.supported);
}

TEST(PresenterTick, TheInterfaceFrameIsHandedToThePresenterAsItWasBuilt) {
    Rig r;
    r.state.menu_open = true;
    int snapshots = 0;
    // The rig's hooks with a snapshot: the frame draw_ui built, marked by
    // its command's texture key.
    PresenterTick::Hooks h;
    // Only the hooks this test needs are set: the presenter stays healthy, and no captures or
    // report are asked for.
    h.presenter = [&r] { return r.presenter; };
    h.state = [&r] { return r.state; };
    h.draw_ui = [&r] {
        ++r.draws;
        return r.draw_result;
    };
    h.snapshot_overlay = [&snapshots] {
        auto f = std::make_unique<gpu::OverlayFrame>();
        f->commands.resize(1);
        // The first snapshot carries key 101 and a second would carry 102, so the key tells which
        // build the presenter holds.
        f->commands[0].texture_key = 100 + std::uint64_t(++snapshots);
        f->textures.push_back({7, 1, 1, {0xFFFFFFFFu}});
        return f;
    };
    h.now_ns = [&r] { return r.now; };
    PresenterTick tick(std::move(h), {}, r.now, r.transition, r.hold);
    tick.tick(false);
    ASSERT_TRUE(r.fake.last_overlay);
    EXPECT_EQ(r.fake.last_overlay->commands.at(0).texture_key, 101u);
    EXPECT_EQ(r.fake.last_overlay->textures.at(0).id, 7u);
    // Even a forced tick must not take a snapshot when the draw reports nothing; the presenter
    // keeps the frame with key 101.
    r.draw_result = false;
    tick.tick(true);
    EXPECT_EQ(snapshots, 1) << "no snapshot of a frame that drew nothing";
    EXPECT_EQ(r.fake.last_overlay->commands.at(0).texture_key, 101u);
}

TEST(PresenterTick, TheFadesPictureHoldIsAskedOfThePresenterAndSeenWhenItIsHeld) {
    Rig r;
    // The first tick only makes this state the known one, so that the next value counts as a
    // change.
    r.state.game_state = 0x400C;
    r.tick->tick(false);
    // The request counter is global and may have been raised by earlier tests, so the checks
    // compare with its value here and not with a fixed number.
    const std::uint64_t before = gpu::picture::hold_request.load();
    r.now += 20'000'000;
    r.state.game_state = 0x400D;  // a screen change: the fade asks for a hold
    r.tick->tick(false);
    ASSERT_NE(r.transition.hold_id(), 0u);
    EXPECT_EQ(gpu::picture::hold_request.load(), before + 1) << "one presenter request for the fade's hold";
    EXPECT_EQ(r.hold.ready, 0u) << "not held yet";
    EXPECT_EQ(r.transition.phase(), 1);

    // The presenter answers with its own request number. The tick has to translate it into the
    // fade's hold id, since the two are counted separately.
    gpu::picture::hold_ready.store(before + 1);  // the presenter holds it
    r.now += 20'000'000;
    r.tick->tick(false);
    EXPECT_EQ(r.hold.ready, r.transition.hold_id()) << "the fade sees its own id";
    EXPECT_EQ(r.transition.phase(), 2) << "straight to black over the held picture";
    EXPECT_EQ(gpu::picture::hold_request.load(), before + 1) << "asked once";
    EXPECT_EQ(r.fake.overlays, 1) << "the held picture is drawn by the interface layer";

    gpu::picture::hold_ready.store(0);  // the presenter dropped it (new target size)
    r.now += 20'000'000;
    r.tick->tick(false);
    EXPECT_EQ(r.hold.ready, 0u);
}

TEST(PresenterTick, TheFadeWaitsForTheLiveRenderersResumeItReadsFromThePictureWords) {
    Rig r;
    r.state.game_state = 0x400C;
    r.tick->tick(false);
    r.now += 20'000'000;
    r.state.game_state = 0x400D;
    r.tick->tick(false);
    const std::int64_t changed = r.now;
    // Answering the latest request at once takes the fade straight to black, the phase in which it
    // waits for the new picture.
    gpu::picture::hold_ready.store(gpu::picture::hold_request.load());  // held: black at once
    r.now += 20'000'000;
    r.tick->tick(false);
    ASSERT_EQ(r.transition.phase(), 2);

    // The live renderer has content but has not resumed since the change:
    // past the 0.3 s that would do without any picture news, still black.
    gpu::picture::a_content_ns.store(changed);
    // The resume time lies half a second before the change, so it belongs to the old screen and
    // must not end the wait.
    gpu::picture::a_resume_ns.store(changed - kSecond / 2);
    r.now += kSecond / 2;
    r.tick->tick(false);
    EXPECT_EQ(r.transition.phase(), 2);
    // Now the resume is later than the change, which is the news the fade waits for.
    gpu::picture::a_resume_ns.store(r.now);
    r.now += 20'000'000;
    r.tick->tick(false);
    EXPECT_EQ(r.transition.phase(), 3) << "the resumed picture source lets the fade back in";
    // These words are global, so they are set back to zero before another test reads them.
    gpu::picture::a_content_ns.store(0);
    gpu::picture::a_resume_ns.store(0);
    gpu::picture::hold_ready.store(0);
}

// The whole text is compared, so a new counter or a changed order in the report has to be carried
// over here. Fields the test leaves alone print their defaults, such as bits=8.
TEST(PresenterReport, LinesCarryTheDisplayAndCounters) {
    EXPECT_EQ(presenter_report(nullptr), "");
    FakePresenter p;
    p.info.adapter = "lavapipe";
    p.info.output = "X11";
    p.info.width = 1920;
    p.info.height = 1080;
    p.info.refresh_hz = 59.94;
    p.info.hdr_capable = true;
    p.info.max_nits = 400.5f;
    p.stats.presents = 7;
    p.stats.errors = 1;
    p.stats.mean_interval_ms = 16.6667;
    p.stats.swap_chain = "plain";
    p.stats.back_buffer_width = 1920;
    p.stats.back_buffer_height = 1080;
    p.stats.image_width = 512;
    p.stats.image_height = 384;
    // Index 5 is the bucket from 12.5 up to 17.5 ms, where a 16.67 ms interval falls. Index 6
    // below is the last refresh bucket, 7 or more.
    p.stats.interval_histogram[5] = 7;
    p.stats.refresh_histogram[6] = 2;
    EXPECT_EQ(presenter_report(&p),
              "PRESENTER display: adapter=\"lavapipe\" output=X11 1920x1080 refresh=59.94Hz hdr_active=0 "
              "hdr_capable=1 peak_nits=400.5 bits=8 tearing_supported=0\n"
              "PRESENTER swap chain: plain; back buffer 1920x1080; image 512x384\n"
              "PRESENTER frames: presents=7 new_images=0 repeats=0 source_images=0 dropped_images=0 "
              "burst_images=0 deepest_queue=0 late=0 cpu_uploads=0 largest_overlay_upload=0 staged_overlay_frames=0 "
              "resizes=0 errors=1 mean_interval_ms=16.6667 "
              "max_interval_ms=0\n"
              "PRESENTER interval histogram ms [<2,<4,<6,<8.5,<12.5,<17.5,<25,<35,<50,>=50]: 0 0 0 0 0 7 0 0 0 0\n"
              "PRESENTER display refreshes between consecutive new images (presenter frame statistics) "
              "[1,2,3,4,5,6,7+]: 0 0 0 0 0 0 2\n");
}

}  // namespace
}  // namespace qel
