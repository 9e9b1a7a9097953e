// The present loop paced by a fake clock: vsync at 60 Hz, variable refresh
// at 144 Hz with and without its automatic cap, immediate mode, the idle
// wake, the repeat test on fast displays, the pacing of a frame generator
// that does not pace itself, the interval statistics, a
// failing frame, and the trace file's lines.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "runtime/gpu/presenter/present_thread.h"

namespace qel::gpu {
namespace {

// Runs the present loop against a clock and a target made of plain fields, so waits cost no real
// time and the intervals can be worked out beforehand. The fake time moves when the loop waits on
// it, when the target's present adds its render time, or when a test adds to it. The target builds
// the loop's work from its fields at each pass and records what it was asked to do; a test sets
// the fields, takes steps, then reads the records and the loop's statistics. The target keeps a
// reference to the clock, so the clock is declared first. Tests with a real thread join it before
// they read anything.
class FakeClock final : public PresentClock {
public:
    explicit FakeClock(double refresh) : refresh_(refresh) {}
    double now() override { return t; }
    // The maximum keeps time from running backwards: a deadline already past returns at once and
    // leaves the clock where it is.
    void sleep_until(double s) override { t = std::max(t, s); }
    bool wait_vblank() override {
        ++vblank_waits;
        // Without a refresh rate there is no blank to wait for: time stands still, though the call
        // is still counted.
        if (refresh_ <= 0) return false;
        // Moves to the first refresh boundary strictly after now. At 60 Hz, 1000.001 s is refresh
        // 60000.06, so the clock goes to 60001 / 60 = 1000.01667 s. The 1e-9 covers a time that
        // sits on a boundary but was rounded just below it; without it the wait would end where it
        // began.
        t = (std::floor(t * refresh_ + 1e-9) + 1) / refresh_;
        return true;
    }
    // No wake ever arrives early: the full timeout passes and the answer is false, so idle passes
    // add up to an exact time.
    bool wait_wake(double timeout) override {
        t += timeout;
        ++wake_waits;
        return false;
    }
    // At 60 and at 144 Hz, 1000 s is a whole number of refreshes, so a run starts exactly on a
    // blank.
    double t = 1000.0;
    int wake_waits = 0, vblank_waits = 0;

private:
    double refresh_;
};

class FakeTarget final : public PresentTarget {
public:
    FakeTarget(FakeClock& clock, double refresh) : clock_(clock), refresh_(refresh) {}
    // Stop and failure depend on the presents already made: with stop_after = 5 the pass after the
    // fifth present is the first to see the stop. A negative limit turns the check off. Nothing is
    // consumed here, so a redraw or a pending source stays asked for until the test clears it.
    PresentWork take_work() override {
        PresentWork w;
        w.stop = stop_after >= 0 && presents >= stop_after;
        w.failed = fail_after >= 0 && presents >= fail_after;
        w.options = options;
        w.redraw_requested = redraw;
        w.source_pending = source_pending;
        return w;
    }
    bool reconfigure() override { return false; }
    bool windowed() const override { return true; }
    double refresh_hz() const override { return refresh_; }
    // Presenting does not lower this number, so the default of 1 acts as one picture that stays
    // queued and is shown again and again.
    std::size_t queued_images() override { return queued; }
    bool cpu_image_pending() override { return false; }
    bool scene_source_registered() const override { return scene; }
    bool scene_picture_held() const override { return held; }
    bool post_stage_registered() const override { return false; }
    bool present(const PresentOptions& o, bool vsync, double wake, double) override {
        // Throws before anything is recorded or counted, so throw_at = 3 leaves exactly three
        // presents behind.
        if (throw_at >= 0 && presents == throw_at) throw std::runtime_error("presenter: Present failed (VK_ERROR_DEVICE_LOST: the graphics driver lost the GPU; it was reset, hung or removed)");
        last_vsync = vsync;
        last_cap = o.frame_cap;
        // The wake time is noted before the render time is added, so differences between entries
        // are wake-to-wake intervals.
        wakes.push_back(wake);
        clock_.t += render_seconds;
        ++presents;
        return true;
    }
    // Takes no fake time. The result tells the loop whether this wait stands in for the vertical
    // blank.
    bool latency_wait(bool vsync, bool continuous) override {
        latency_calls.emplace_back(vsync, continuous);
        return latency_replaces_blank;
    }
    double generator_frame_period() override { return generator_period; }
    void failed(const std::string& reason) override { failure = reason; }
    void shutdown() override { shut_down = true; }

    PresentOptions options;
    bool redraw = false, scene = true, source_pending = false, held = false;
    std::size_t queued = 1;
    int presents = 0, stop_after = -1, throw_at = -1, fail_after = -1;
    // With no cap, blank or generator period in the way, this 1 ms is the whole interval, which is
    // where the expected 1.0 ms of the uncapped cases comes from.
    double render_seconds = 0.001;
    bool last_vsync = false, shut_down = false;
    std::uint32_t last_cap = 0;
    std::vector<double> wakes;
    std::string failure;
    std::vector<std::pair<bool, bool>> latency_calls;  // (vsync, continuous)
    bool latency_replaces_blank = false;
    double generator_period = 0.0;

private:
    FakeClock& clock_;
    double refresh_;
};

// One row of the pacing table. The sync values follow the row names: 0 is vsync, 1 immediate mode
// and 2 variable refresh; a frame_cap of 0 sets no cap by hand.
struct PacingCase {
    const char* what;
    double refresh;
    std::uint8_t sync;
    std::uint32_t frame_cap;
    bool auto_cap;
    double interval_ms;  // expected steady interval
    // Index of the histogram bucket that must hold all the intervals of the run.
    std::size_t bucket;
};

TEST(PresentLoop, PacesVsyncVariableRefreshCapsAndImmediateMode) {
    const PacingCase cases[] = {
        {"vsync at 60 Hz", 60, 0, 0, true, 1000.0 / 60, 5},
        {"vsync at 144 Hz with a scene source", 144, 0, 0, true, 1000.0 / 144, 3},
        {"variable refresh at 144 Hz: auto cap 138", 144, 2, 0, true, 1000.0 / 138, 3},
        {"variable refresh, auto cap off", 144, 2, 0, false, 1.0, 0},
        {"variable refresh at 30 Hz is not capped", 30, 2, 0, true, 1.0, 0},
        {"immediate mode with a cap of 100", 144, 1, 100, true, 10.0, 4},
        {"immediate mode uncapped", 144, 1, 0, true, 1.0, 0},
    };
    for (const PacingCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClock clock(c.refresh);
        FakeTarget target(clock, c.refresh);
        target.options.sync = c.sync;
        target.options.frame_cap = c.frame_cap;
        PresentLoop loop(target, clock, {false, c.auto_cap});
        for (int i = 0; i < 50; ++i) ASSERT_TRUE(loop.step());
        const PacingStats s = loop.stats();
        EXPECT_EQ(s.presents, 50u);
        EXPECT_EQ(target.last_vsync, c.sync == 0);
        // Fifty presents have 49 gaps between them; the first present has no earlier one to be
        // measured from.
        ASSERT_EQ(s.interval_count, 49u);
        EXPECT_NEAR(s.mean_interval_ms(), c.interval_ms, 0.01);
        EXPECT_EQ(s.histogram[c.bucket], 49u);
        EXPECT_EQ(s.late, 0u);
        // The automatic cap reaches the target inside the options given to present. The 30 Hz row
        // is left out because no cap applies there.
        if (c.sync == 2 && c.auto_cap && c.refresh > 30) {
            EXPECT_EQ(target.last_cap, 138u);
        }
        if (c.sync == 1) {
            // The smoothed interval gets a wider tolerance than the mean, 0.05 ms against 0.01 ms.
            EXPECT_GT(loop.smoothed_interval(), 0.0);
            EXPECT_NEAR(loop.smoothed_interval() * 1000, c.interval_ms, 0.05);
        }
    }
}

// The longer of the cap's interval and the generator's period wins. At 144 Hz the period is 2 /
// 144 s = 13.89 ms: a cap of 100 (10 ms) gives way to it, while a cap of 50 (20 ms) stands.
TEST(PresentLoop, AFrameGeneratorThatDoesNotPaceItselfIsPacedAtItsPeriod) {
    const struct {
        const char* what;
        std::uint8_t sync;
        std::uint32_t frame_cap;
        double period;       // the generator's, 0: none runs
        double interval_ms;  // expected steady interval
    } cases[] = {
        {"immediate mode at 144 Hz: half the display rate", 1, 0, 2.0 / 144, 2000.0 / 144},
        {"a faster cap leaves the generator's period", 1, 100, 2.0 / 144, 2000.0 / 144},
        {"a slower cap stands", 1, 50, 2.0 / 144, 20.0},
        {"variable refresh: the generator's period over the automatic cap", 2, 0, 2.0 / 144, 2000.0 / 144},
        {"no generator: the render time alone", 1, 0, 0.0, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClock clock(144);
        FakeTarget target(clock, 144);
        target.options.sync = c.sync;
        target.options.frame_cap = c.frame_cap;
        target.generator_period = c.period;
        PresentLoop loop(target, clock, {false, true});
        for (int i = 0; i < 40; ++i) ASSERT_TRUE(loop.step());
        const PacingStats s = loop.stats();
        EXPECT_EQ(s.presents, 40u);
        EXPECT_NEAR(s.mean_interval_ms(), c.interval_ms, 0.01);
        // Frames count as generator-paced whenever a period is given, even in the row where the
        // slower cap decides the interval.
        EXPECT_EQ(s.generator_paced, c.period > 0 ? 40u : 0u);
    }

    // The generator stops: frames go at once again; it starts: its period
    // counts from then, not from the frames before.
    FakeClock clock(144);
    FakeTarget target(clock, 144);
    target.options.sync = 1;
    target.generator_period = 0.010;
    PresentLoop loop(target, clock, {false, true});
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(loop.step());
    target.generator_period = 0.0;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(loop.step());
    // Wakes 5 to 9 belong to the steps without a generator: four gaps of 1 ms render time make
    // 0.004 s.
    EXPECT_NEAR(target.wakes[9] - target.wakes[5], 0.004, 1e-9);
    // A second goes by with no generator running. The next wake must come after that second plus
    // the last 1 ms render, 1.001 s in all, and the 10 ms period applies from that wake onwards.
    clock.t += 1.0;
    target.generator_period = 0.010;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(loop.step());
    EXPECT_NEAR(target.wakes[11] - target.wakes[10], 0.010, 1e-9);
    EXPECT_NEAR(target.wakes[10] - target.wakes[9], 1.001, 1e-9) << "no wait for a deadline of long ago";
}

TEST(PresentLoop, TheFrameLatencyWaitComesBeforeTheCapAndCanReplaceTheBlank) {
    FakeClock clock(60);
    FakeTarget target(clock, 60);
    target.options.sync = 1;
    PresentLoop loop(target, clock, {false, true});
    ASSERT_TRUE(loop.step());
    // In immediate mode the latency wait is asked for too; the picture counts as continuous
    // because a scene source is registered.
    EXPECT_EQ(target.latency_calls, (std::vector<std::pair<bool, bool>>{{false, true}}));

    // With vsync a continuous picture asks first; where the latency wait
    // stands in for the blank, the blank is not waited for.
    target.options.sync = 0;
    target.latency_calls.clear();
    target.latency_replaces_blank = true;
    ASSERT_TRUE(loop.step());
    EXPECT_EQ(target.latency_calls, (std::vector<std::pair<bool, bool>>{{true, true}}));
    // Covers both steps so far: the immediate one needs no blank, and in the vsync one the latency
    // wait replaced it.
    EXPECT_EQ(clock.vblank_waits, 0);
    target.latency_replaces_blank = false;
    ASSERT_TRUE(loop.step());
    EXPECT_EQ(clock.vblank_waits, 1);
    // A still picture with vsync never asks.
    target.scene = false;
    target.latency_calls.clear();
    ASSERT_TRUE(loop.step());
    EXPECT_TRUE(target.latency_calls.empty());
}

// The gap below the refresh rate widens with it: 1 at 60, 6 at 144 and 16 at 240, so neither a
// fixed offset nor a fixed percentage fits. Refresh minus its square over 3600, rounded down,
// gives all three; for 144 that is 144 - 5.76 = 138.24, hence 138.
TEST(PresentLoop, TheAutomaticCapFollowsTheRefreshRate) {
    EXPECT_EQ(vrr_auto_frame_cap(144), 138u);
    EXPECT_EQ(vrr_auto_frame_cap(60), 59u);
    EXPECT_EQ(vrr_auto_frame_cap(240), 224u);
}

TEST(PresentLoop, WithNothingToDrawItPresentsNothingAndWakesEvery100Ms) {
    FakeClock clock(60);
    FakeTarget target(clock, 60);
    target.scene = false;
    // Both the scene and the queue must be off, as either one alone is a reason to present.
    target.queued = 0;
    PresentLoop loop(target, clock, {});
    const double start = clock.t;
    for (int i = 0; i < 10; ++i) loop.step();
    EXPECT_EQ(target.presents, 0);
    EXPECT_EQ(clock.wake_waits, 10);
    EXPECT_NEAR(clock.t - start, 1.0, 1e-9);
    // A second loop on the same idle target, differing in its first option; one step of it is
    // enough to present.
    PresentLoop every(target, clock, {true, true});
    every.step();
    EXPECT_EQ(target.presents, 1) << "every refresh presents without new pictures";
}

// Under the pause page the scene holds its last picture: the loop no longer
// presents it at every refresh (on a CPU device each frame is a core's
// work), only when something changes, and the stream resumes with the game.
TEST(PresentLoop, AHeldScenePictureIsPresentedOnlyWhenSomethingChanges) {
    FakeClock clock(60);
    FakeTarget target(clock, 60);
    // With an empty queue the scene source is the one reason left to present, so holding it must
    // bring the loop to rest.
    target.queued = 0;
    PresentLoop loop(target, clock, {});
    for (int i = 0; i < 5; ++i) loop.step();
    EXPECT_EQ(target.presents, 5) << "a scene source is a stream";
    target.held = true;
    for (int i = 0; i < 10; ++i) loop.step();
    EXPECT_EQ(target.presents, 5);
    // All ten held passes ended in the idle wait and none of the five streaming ones did.
    EXPECT_EQ(clock.wake_waits, 10);
    target.redraw = true;  // the interface drew a frame over it
    loop.step();
    EXPECT_EQ(target.presents, 6);
    target.redraw = false;
    target.held = false;
    for (int i = 0; i < 5; ++i) loop.step();
    EXPECT_EQ(target.presents, 11);
}

// Once caught: the select screen's heroes, drawn by the overlay texture
// source, stopped when no menu was up, since nothing else asked for a frame.
TEST(PresentLoop, AnOverlaySourceWaitingForAFrameIsDrawnWithNothingElseNew) {
    FakeClock clock(60);
    FakeTarget target(clock, 60);
    target.scene = false;
    target.queued = 0;
    target.source_pending = true;
    PresentLoop loop(target, clock, {});
    for (int i = 0; i < 5; ++i) loop.step();
    EXPECT_EQ(target.presents, 5);
    EXPECT_EQ(clock.wake_waits, 0);
    target.source_pending = false;
    loop.step();
    EXPECT_EQ(target.presents, 5) << "idle again once the source is served";
}

TEST(PresentLoop, At144HzOneQueuedPictureIsShownForAboutTwoRefreshes) {
    FakeClock clock(144);
    FakeTarget target(clock, 144);
    target.scene = false;
    PresentLoop loop(target, clock, {});
    for (int i = 0; i < 40; ++i) loop.step();
    const PacingStats s = loop.stats();
    // A step may end without a present when the picture has not been up long enough, so 40 steps
    // give fewer than 40 wakes.
    EXPECT_GT(s.repeats_skipped, 0u);
    // With fewer than two wakes the loop below would compare nothing and the test would pass
    // without checking the spacing.
    ASSERT_GE(target.wakes.size(), 2u);
    for (std::size_t i = 1; i < target.wakes.size(); ++i)
        EXPECT_NEAR(target.wakes[i] - target.wakes[i - 1], 2.0 / 144, 1e-6) << "present " << i;

    FakeClock slow(60);
    FakeTarget at60(slow, 60);
    at60.scene = false;
    PresentLoop loop60(at60, slow, {});
    for (int i = 0; i < 20; ++i) loop60.step();
    EXPECT_EQ(at60.presents, 20) << "n = 1 always presents";
}

TEST(PresentLoop, LongIntervalsAreNotCountedAndLateOnesAre) {
    FakeClock clock(60);
    FakeTarget target(clock, 60);
    target.options.sync = 1;
    PresentLoop loop(target, clock, {});
    loop.step();
    // A render time shows up in the interval that follows it, since intervals run from wake to
    // wake: this step closes the 1 ms interval and the next one closes the 30 ms interval.
    target.render_seconds = 0.030;  // 30 ms: late against 16.56 ms
    loop.step();
    target.render_seconds = 0.3;  // longer than 250 ms
    loop.step();
    // Closes the 300 ms interval. Without this step there would be no long interval to leave out,
    // and the count of 2 would prove nothing.
    loop.step();
    const PacingStats s = loop.stats();
    EXPECT_EQ(s.presents, 4u);
    EXPECT_EQ(s.interval_count, 2u) << "1 ms and 30 ms; 300 ms is left out";
    EXPECT_NEAR(s.max_interval_ms, 30.0, 1e-6);
    EXPECT_EQ(s.late, 1u);
    EXPECT_EQ(s.histogram[interval_bucket(30.0)], 1u);
    // Buckets differ in width: 8.5 ms shares bucket 4 with the 10 ms case of the pacing table,
    // while 7.25 ms there falls in bucket 3.
    EXPECT_EQ(interval_bucket(1.99), 0u);
    EXPECT_EQ(interval_bucket(8.5), 4u);
    EXPECT_EQ(interval_bucket(50.0), 9u);
}

TEST(PresentLoop, AFailingFrameEndsTheLoopAndAStopRunsTheShutdown) {
    FakeClock clock(60);
    FakeTarget target(clock, 60);
    target.throw_at = 3;
    PresentLoop loop(target, clock, {});
    loop.run();
    EXPECT_EQ(target.presents, 3);
    EXPECT_EQ(target.failure, "presenter: Present failed (VK_ERROR_DEVICE_LOST: the graphics driver lost the GPU; it was reset, hung or removed)");
    EXPECT_FALSE(target.shut_down) << "a failed thread skips the shutdown steps";

    // The same clock can be used again because run() has returned, so just the new thread touches
    // it until the join.
    FakeTarget stopping(clock, 60);
    stopping.stop_after = 5;
    PresentThread thread(stopping, clock, {});
    thread.join();
    EXPECT_EQ(stopping.presents, 5);
    EXPECT_TRUE(stopping.shut_down);
    EXPECT_TRUE(stopping.failure.empty());
}

TEST(PresentLoop, APresenterMarkedFailedElsewhereStopsPresentingWithoutTheShutdown) {
    // A failure seen outside the loop (a lost device found by a read-back)
    // ends the thread at its next pass, even with a stop also asked for.
    FakeClock clock(60);
    FakeTarget target(clock, 60);
    target.fail_after = 2;
    // Both limits are 2, so the third pass sees the stop and the failure together. The failure has
    // to win, since a plain stop would run the shutdown.
    target.stop_after = 2;
    PresentThread thread(target, clock, {});
    thread.join();
    EXPECT_EQ(target.presents, 2);
    EXPECT_FALSE(target.shut_down);
    EXPECT_TRUE(target.failure.empty()) << "the reason was recorded where the failure was found";
}

TEST(PresenterLogLine, NamesFramesTimeoutsAndADisabledPath) {
    EXPECT_EQ(presenter_log_line(0, 0, false), "PRESENTER: frames 0, latency-object timeouts on the vsync-off path 0\n");
    // With no paced frames the line is empty, not a line with a zero, unlike the frames line
    // above.
    EXPECT_EQ(generator_pacing_line(0), "");
    EXPECT_EQ(generator_pacing_line(42), "PRESENTER: 42 frames paced for the frame generator\n");
    // The largest 64-bit value must print in full and without a sign.
    EXPECT_EQ(presenter_log_line(18446744073709551615ull, 3, true),
              "PRESENTER: frames 18446744073709551615, latency-object timeouts on the vsync-off path 3 (path disabled)\n");
}

TEST(TraceFile, HoldsTheHeaderAndOneLinePerRowWithFenceTimes) {
    TraceRow a;
    a.frame = 7;
    a.wake = 1.5;
    a.submit = 1.5015;
    a.done = 1.502;
    a.fresh = true;
    a.vsync = true;
    // An index into the fence times passed below: entry 2 is 1.75, printed as 1.750000. Row b's 9
    // lies past the three entries and prints as 0.000000.
    a.gpu_done = 2;
    a.slot_wait_ms = 0.25;
    // Printed with four decimals and rounded, so 1.23456 becomes 1.2346. Fields left unset keep
    // their defaults, which print as -1 for the pixel count and the GPU times.
    a.cpu_present_ms = 1.23456;
    TraceRow b = a;
    b.frame = 8;
    b.gpu_done = 9;  // not seen complete
    b.from_b = true;
    const std::string text = trace_file_text({a, b}, {0.0, 1.25, 1.75});
    EXPECT_EQ(text,
              "frame,wake,submit,done,present_count,fs_present,fs_present_refresh,fs_sync_refresh,pixels,fresh,from_b,"
              "vsync,gpu_done,slot_wait_ms,list_gpu_ms,source_gpu_ms,upscale_gpu_ms,post_gpu_ms,cpu_present_ms\n"
              "7,1.500000,1.501500,1.502000,0,0,0,0,-1,1,0,1,1.750000,0.250,-1.0000,-1.0000,-1.0000,-1.0000,1.2346\n"
              "8,1.500000,1.501500,1.502000,0,0,0,0,-1,1,1,1,0.000000,0.250,-1.0000,-1.0000,-1.0000,-1.0000,1.2346\n");
}

}  // namespace
}  // namespace qel::gpu
