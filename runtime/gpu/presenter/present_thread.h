// The present thread's loop: when it wakes, what it takes from the other
// threads, how it paces presents (vsync, immediate, variable refresh with
// its automatic cap, frame caps), the interval statistics it keeps, the
// trace file it writes when it stops, and its error handling. The loop
// runs over two narrow interfaces, the presenter it drives and the clock
// it sleeps on, so that tests pace it with a fake clock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/gpu/device/presentation/presenter_types.h"

namespace qel::gpu {

// Steady-clock seconds and the waits of the loop.
class PresentClock {
public:
    virtual ~PresentClock() = default;
    virtual double now() = 0;
    virtual void sleep_until(double seconds) = 0;
    // Waits for the display's next vertical blank; false when there is none.
    virtual bool wait_vblank() = 0;
    // Waits for the presenter's wake event, at most `timeout` seconds;
    // true when it was signalled.
    virtual bool wait_wake(double timeout) = 0;
};

// The real clock: steady clock, a sleeper that spends only the last 2 ms
// before a deadline yielding, no vertical-blank wait.
class SteadyPresentClock final : public PresentClock {
public:
    using WakeWait = bool (*)(void* context, double timeout);
    SteadyPresentClock(WakeWait wait = nullptr, void* context = nullptr) : wait_(wait), context_(context) {}
    double now() override;
    void sleep_until(double seconds) override;
    bool wait_vblank() override { return false; }
    bool wait_wake(double timeout) override;

private:
    WakeWait wait_;
    void* context_;
};

// What the loop takes from the presenter in one locked section.
struct PresentWork {
    bool stop = false;
    bool failed = false;  // the presenter failed: end without the shutdown steps
    PresentOptions options;
    bool resize_pending = false, redraw_requested = false, overlay_pending = false, capture_pending = false;
    bool source_pending = false;  // the overlay texture source waits for a frame
};

// The presenter as the loop sees it.
class PresentTarget {
public:
    virtual ~PresentTarget() = default;
    virtual PresentWork take_work() = 0;
    // Applies window and option changes; true when it rebuilt anything
    // (the loop then draws as if a redraw had been asked for).
    virtual bool reconfigure() = 0;
    virtual bool windowed() const = 0;
    virtual double refresh_hz() const = 0;
    virtual std::size_t queued_images() = 0;  // the source exchange's queue
    virtual bool cpu_image_pending() = 0;
    virtual bool scene_source_registered() const = 0;
    // The scene source holds its last picture (the game rests under the
    // pause page): its pictures are no stream then, and a frame is drawn
    // only when something else changes.
    virtual bool scene_picture_held() const { return false; }
    virtual bool post_stage_registered() const = 0;
    // Clears the redraw request and records one frame; true when presented.
    // `smoothed_interval` is the loop's mean wake interval without vsync
    // (0 while unknown), the frame period when nothing else gives one.
    virtual bool present(const PresentOptions& options, bool vsync, double wake_seconds, double smoothed_interval) = 0;
    // The swap chain's frame-latency wait before recording, where the
    // presenter has one: without vsync it waits (or leaves the wait to the
    // recording), with vsync on a continuous picture it waits in place of
    // the vertical blank. True when it took the place of the blank.
    virtual bool latency_wait(bool vsync, bool continuous) {
        (void)vsync, (void)continuous;
        return false;
    }
    // While a frame generator runs that leaves the pacing of its frames to
    // the presenter, the period at which rendered frames are begun (the
    // generator shows a frame of its own between two of them); 0 otherwise.
    virtual double generator_frame_period() { return 0.0; }
    // The loop ended with an exception: record it, complete a pending
    // capture with failure.
    virtual void failed(const std::string& reason) = 0;
    // The loop saw the stop request: finish the GPU work and write files.
    virtual void shutdown() = 0;
};

// The loop's settings, read once with the presenter's environment.
struct PacingSettings {
    bool every_refresh = false;  // QEL_PRESENT_EVERY_REFRESH
    bool vrr_auto_cap = true;    // QEL_VRR_AUTO_CAP
};

// The variable-refresh cap at `refresh_hz`: floor(r - r^2 / 3600).
std::uint32_t vrr_auto_frame_cap(double refresh_hz);

// Interval statistics of the presents.
struct PacingStats {
    std::uint64_t loops = 0, idle_waits = 0, presents = 0, repeats_skipped = 0, late = 0;
    std::uint64_t generator_paced = 0;  // frames paced for a frame generator
    std::array<std::uint64_t, 10> histogram = {};
    double interval_sum_ms = 0.0, max_interval_ms = 0.0;
    std::uint64_t interval_count = 0;
    double mean_interval_ms() const { return interval_count ? interval_sum_ms / double(interval_count) : 0.0; }
};
// The histogram bucket of an interval: below 2, 4, 6, 8.5, 12.5, 17.5, 25,
// 35, 50 ms, or 50 ms and more.
std::size_t interval_bucket(double ms);

class PresentLoop {
public:
    PresentLoop(PresentTarget& target, PresentClock& clock, PacingSettings settings);
    // One pass of the loop; false once the stop request was seen (after
    // the shutdown steps).
    bool step();
    // Steps until stopped; an exception ends the loop through `failed`.
    void run();

    PacingStats stats() const;
    double smoothed_interval() const { return smoothed_interval_; }
    // The options of the last recorded frame (with the automatic cap).
    PresentOptions last_options() const;

private:
    // Sleeps until `deadline`, then moves it one `period` on; a deadline
    // more than a period behind starts again from `now`.
    void pace(double period, double now, double& deadline);
    void pace_cap(std::uint32_t frame_cap, double now);
    void count_interval(double now, bool vsync, std::uint32_t frame_cap);

    PresentTarget& target_;
    PresentClock& clock_;
    PacingSettings settings_;
    mutable std::mutex stats_mutex_;
    PacingStats stats_;
    PresentOptions last_options_;
    double cap_deadline_ = 0.0;
    double generator_deadline_ = 0.0;
    double previous_wake_ = -1.0;
    double last_present_ = -1.0;
    double smoothed_interval_ = 0.0;
    bool presented_once_ = false;
};

// The loop on a thread of its own at raised priority where allowed.
class PresentThread {
public:
    PresentThread(PresentTarget& target, PresentClock& clock, PacingSettings settings);
    // Joins the thread; the target must have been asked to stop.
    ~PresentThread();
    PresentThread(const PresentThread&) = delete;
    PresentThread& operator=(const PresentThread&) = delete;
    void join();
    const PresentLoop& loop() const { return loop_; }

private:
    PresentLoop loop_;
    std::thread thread_;
};

// One presented frame while tracing.
struct TraceRow {
    std::uint64_t frame = 0;
    double wake = 0, submit = 0, done = 0;
    std::uint32_t present_count = 0, fs_present = 0, fs_present_refresh = 0, fs_sync_refresh = 0;
    std::int32_t pixels = -1;
    bool fresh = false, from_b = false, vsync = false;
    std::uint64_t gpu_done = 0;  // the fence value of the frame's GPU work
    double slot_wait_ms = 0, list_gpu_ms = -1, source_gpu_ms = -1, upscale_gpu_ms = -1, post_gpu_ms = -1;
    double cpu_present_ms = -1;
};
// The trace file: the header line and one line per row; `fence_times`
// gives the steady-clock seconds at which each fence value completed.
std::string trace_file_text(const std::vector<TraceRow>& rows, const std::vector<double>& fence_times);

// The presenter's shutdown line (printed when QEL_PRESENT_LOG is set).
std::string presenter_log_line(std::uint64_t frames, std::uint64_t latency_timeouts, bool latency_path_disabled);
// Its line of the frames paced for a frame generator; empty when none were.
std::string generator_pacing_line(std::uint64_t paced);

}  // namespace qel::gpu
