// The present thread's loop, its pacing and statistics, and the trace file.
#include "runtime/gpu/presenter/present_thread.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "runtime/platform/process/steady_clock.h"
#include "runtime/platform/process/thread_priority.h"

namespace qel::gpu {
namespace {

// Drives a presenter from a thread of its own, one step per pass: take the pending work, apply
// changes, decide whether there is anything to draw, wait for the right moment, present, then
// record the interval. All waits go through the clock and all drawing through the target. The
// pacing state belongs to the loop's thread, while the statistics and last options are shared with
// readers under one mutex. The trace and log text at the end is plain formatting without shared
// state.
constexpr double kIdleWait = 0.1;          // wake at least every 100 ms
// In seconds. Gaps this long come from rest rather than from slow frames, and counting them would
// distort the mean, the maximum and the late count.
constexpr double kCountedInterval = 0.25;  // longer intervals are not counted

// Above-normal priority for the calling thread; refused without the
// right, which costs nothing but smoothness.
void raise_priority() {
    // The result is compared with an error number; other failures pass without a message, and the
    // loop runs either way.
    if (set_thread_nice(-2) == EPERM) {
        // process-wide: the refusal is said once per process
        static std::once_flag logged;
        std::call_once(logged, [] { std::fprintf(stderr, "presenter: the present thread keeps normal priority\n"); });
    }
}

}  // namespace

double SteadyPresentClock::now() {
    return steady_seconds();
}

void SteadyPresentClock::sleep_until(double deadline) {
    // The timer covers all but the last 0.1 ms; the last 2 ms are spent
    // in short sleeps and yields.
    for (;;) {
        // Read again on each round, so an early or interrupted wake only leads to another, shorter
        // wait.
        const double remaining = deadline - now();
        if (remaining <= 0) return;
        if (remaining > 200e-6) {
            timespec ts;
            ::clock_gettime(CLOCK_MONOTONIC, &ts);
            // The remaining time is added to a fresh monotonic reading, aiming 0.1 ms early. With
            // 5 ms left the timer ends after about 4.9 ms, and the last 0.1 ms is spent yielding.
            const double wake = double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9 + remaining - 100e-6;
            ts.tv_sec = static_cast<time_t>(wake);
            ts.tv_nsec = static_cast<long>((wake - double(ts.tv_sec)) * 1e9);
            if (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == 0) continue;
        }
        // Reached within the last 0.2 ms, or when the timer sleep returned an error such as an
        // interruption by a signal.
        if (remaining > 2e-3)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        else
            std::this_thread::yield();
    }
}

bool SteadyPresentClock::wait_wake(double timeout) {
    if (wait_) return wait_(context_, timeout);
    // Without a wake callback the whole timeout is slept, so new work is noticed only on the pass
    // after it.
    sleep_until(now() + timeout);
    return false;
}

// The cap sits a little below the refresh rate, further below as the rate rises: 144 Hz gives
// floor(144 - 5.76) = 138, and 240 Hz gives 224.
std::uint32_t vrr_auto_frame_cap(double r) { return static_cast<std::uint32_t>(std::floor(r - r * r / 3600.0)); }

std::size_t interval_bucket(double ms) {
    static constexpr double kEdges[9] = {2, 4, 6, 8.5, 12.5, 17.5, 25, 35, 50};
    // An edge belongs to the bucket above it: 8.5 ms lands in bucket 4, and 16.7 ms in bucket 5.
    // The result is at most 9, which is the last index of the histogram.
    std::size_t b = 0;
    while (b < 9 && ms >= kEdges[b]) ++b;
    return b;
}

PresentLoop::PresentLoop(PresentTarget& target, PresentClock& clock, PacingSettings settings)
    : target_(target), clock_(clock), settings_(settings) {}

PacingStats PresentLoop::stats() const {
    std::lock_guard lock(stats_mutex_);
    return stats_;
}

PresentOptions PresentLoop::last_options() const {
    std::lock_guard lock(stats_mutex_);
    return last_options_;
}

void PresentLoop::pace(double period, double now, double& deadline) {
    // Zero means not started. A delay within one period keeps the old rhythm: with a 10 ms period
    // and a deadline of 1.000, arriving at 1.006 does not sleep and sets 1.010 next. Arriving at
    // 1.015 restarts there, so a long stall is not followed by a burst of frames.
    if (deadline == 0.0 || deadline + period < now) deadline = now;
    clock_.sleep_until(deadline);
    deadline += period;
}

void PresentLoop::pace_cap(std::uint32_t frame_cap, double now) {
    if (frame_cap == 0) return;
    pace(1.0 / double(frame_cap), now, cap_deadline_);
}

void PresentLoop::count_interval(double now, bool vsync, std::uint32_t frame_cap) {
    // Negative until the first present, which has no interval to measure.
    if (last_present_ >= 0) {
        const double ms = (now - last_present_) * 1000.0;
        if (ms < kCountedInterval * 1000.0) {
            // The expected interval never drops below this, so fast displays do not make ordinary
            // frames late. At 144 Hz a frame is late above 24.84 ms; with a cap of 30 it is late
            // above 50 ms.
            double expected = 16.56;
            if (vsync) expected = std::max(expected, 1000.0 / target_.refresh_hz());
            if (frame_cap) expected = std::max(expected, 1000.0 / double(frame_cap));
            std::lock_guard lock(stats_mutex_);
            ++stats_.histogram[interval_bucket(ms)];
            stats_.interval_sum_ms += ms;
            ++stats_.interval_count;
            stats_.max_interval_ms = std::max(stats_.max_interval_ms, ms);
            if (ms > 1.5 * expected) ++stats_.late;
        }
    }
    // Moved on even when the interval was too long to count, so that the next one is measured from
    // this frame.
    last_present_ = now;
}

bool PresentLoop::step() {
    {
        std::lock_guard lock(stats_mutex_);
        ++stats_.loops;
    }
    PresentWork work = target_.take_work();
    // Tested before the stop request, so a failed presenter skips shutdown even when both are set.
    if (work.failed) return false;
    if (work.stop) {
        target_.shutdown();
        return false;
    }
    bool redraw = work.redraw_requested;
    // Done before the refresh rate and the queue are read, so the rest of the pass works with the
    // state after a rebuild.
    if (target_.reconfigure()) redraw = true;

    PresentOptions options = work.options;
    const double refresh = target_.refresh_hz();
    // An explicit frame cap wins over the automatic one. Only this pass's copy of the options is
    // changed.
    if (options.sync == 2 && options.frame_cap == 0 && target_.windowed() && refresh > 30.0 && settings_.vrr_auto_cap)
        options.frame_cap = vrr_auto_frame_cap(refresh);

    const std::size_t queued = target_.queued_images();
    const bool fresh = queued > 0 || target_.cpu_image_pending();
    const bool scene = target_.scene_source_registered() && !target_.scene_picture_held();
    const bool post = target_.post_stage_registered();
    const bool continuous = settings_.every_refresh || scene || post;
    // With nothing new to show and no continuous source, the pass ends in a bounded wait;
    // returning true lets the next pass look again.
    if (!settings_.every_refresh && !scene &&
        !(fresh || redraw || work.overlay_pending || post || work.capture_pending || work.source_pending)) {
        {
            std::lock_guard lock(stats_mutex_);
            ++stats_.idle_waits;
        }
        clock_.wait_wake(kIdleWait);
        return true;
    }

    const bool vsync = options.sync == 0;
    if (!vsync) {
        // The latency wait comes before the cap, so the time it takes counts towards the cap's
        // deadline instead of being added after it.
        target_.latency_wait(false, continuous);
        pace_cap(options.frame_cap, clock_.now());
    } else {
        // Three ways to find the next refresh, in order: the latency wait for a continuous
        // picture, the clock's vertical blank, and a timer one refresh after the previous wake.
        // The first pass has no previous wake and does not sleep.
        if (!(continuous && target_.latency_wait(true, true)) && !clock_.wait_vblank())
            clock_.sleep_until(previous_wake_ < 0 ? clock_.now() : previous_wake_ + 1.0 / refresh);
        // A 60 Hz picture stays up for about n refreshes of a faster display.
        if (presented_once_ && !continuous && !redraw && !work.overlay_pending && !work.capture_pending &&
            !work.source_pending) {
            // At 120 Hz, n = floor(1.987 + 0.5) = 2, so a single queued picture is held back until
            // 1.5 refreshes, or 12.5 ms, after the last present. The half refresh absorbs wake
            // jitter. More than one queued picture is not held back, so the queue can drain.
            const double n = std::floor(refresh * 0.01656 + 0.5);
            if (n >= 2 && queued == 1 && clock_.now() - last_present_ < (n - 0.5) / refresh) {
                std::lock_guard lock(stats_mutex_);
                ++stats_.repeats_skipped;
                return true;
            }
        }
    }
    // A frame generator that does not pace itself shows its frames between
    // the rendered ones: these are begun at its period, not faster.
    const double generator_period = target_.generator_frame_period();
    if (generator_period > 0.0) {
        pace(generator_period, clock_.now(), generator_deadline_);
        std::lock_guard lock(stats_mutex_);
        ++stats_.generator_paced;
    } else {
        // Forgets the old rhythm, so a generator that starts again later is paced from that
        // moment.
        generator_deadline_ = 0.0;
    }
    // Taken after all the waits: this is the moment the frame begins, and the intervals are
    // measured from it.
    const double wake = clock_.now();
    {
        std::lock_guard lock(stats_mutex_);
        last_options_ = options;
    }
    const bool presented = target_.present(options, vsync, wake, smoothed_interval_);
    // Intervals run from wake to wake: the moments the frames were begun.
    if (presented) {
        presented_once_ = true;
        {
            std::lock_guard lock(stats_mutex_);
            ++stats_.presents;
        }
        count_interval(wake, vsync, options.frame_cap);
    }
    if (!vsync && previous_wake_ >= 0) {
        const double dt = wake - previous_wake_;
        // A moving average with a weight of one tenth: 8 ms followed by an 18 ms gap gives 9 ms.
        // The first valid gap is taken whole, and gaps of 0.1 s or more are ignored so idle time
        // does not enter it.
        if (dt > 0 && dt < 0.1) smoothed_interval_ = smoothed_interval_ > 0 ? 0.9 * smoothed_interval_ + 0.1 * dt : dt;
    }
    previous_wake_ = wake;
    return true;
}

void PresentLoop::run() {
    // An exception that left a thread's function would terminate the process, so each one is
    // handed to the target instead.
    try {
        while (step()) {
        }
    } catch (const std::exception& e) {
        target_.failed(e.what());
    } catch (...) {
        target_.failed("unknown error on the present thread");
    }
}

// loop_ is declared before thread_ and so is fully built before the thread can use it. The target
// and the clock are held by reference and must outlive the thread.
PresentThread::PresentThread(PresentTarget& target, PresentClock& clock, PacingSettings settings)
    : loop_(target, clock, settings), thread_([this] {
          raise_priority();
          loop_.run();
      }) {}

PresentThread::~PresentThread() { join(); }

void PresentThread::join() {
    // The test allows an explicit join to be followed by the destructor's. Joining waits until
    // step() returns false or an exception ends the loop.
    if (thread_.joinable()) thread_.join();
}

std::string trace_file_text(const std::vector<TraceRow>& rows, const std::vector<double>& fence_times) {
    std::string out =
        "frame,wake,submit,done,present_count,fs_present,fs_present_refresh,fs_sync_refresh,pixels,fresh,from_b,vsync,"
        "gpu_done,slot_wait_ms,list_gpu_ms,source_gpu_ms,upscale_gpu_ms,post_gpu_ms,cpu_present_ms\n";
    char line[512];
    for (const TraceRow& r : rows) {
        // A row's fence value is used as an index; one beyond the recorded times is written as 0.
        const double gpu_done = r.gpu_done < fence_times.size() ? fence_times[r.gpu_done] : 0.0;
        // The arguments must keep the order of the header's columns, since readers match values to
        // names by position.
        std::snprintf(line, sizeof line,
                      "%llu,%.6f,%.6f,%.6f,%u,%u,%u,%u,%d,%u,%u,%u,%.6f,%.3f,%.4f,%.4f,%.4f,%.4f,%.4f\n",
                      static_cast<unsigned long long>(r.frame), r.wake, r.submit, r.done, r.present_count, r.fs_present,
                      r.fs_present_refresh, r.fs_sync_refresh, r.pixels, unsigned(r.fresh), unsigned(r.from_b),
                      unsigned(r.vsync), gpu_done, r.slot_wait_ms, r.list_gpu_ms, r.source_gpu_ms, r.upscale_gpu_ms,
                      r.post_gpu_ms, r.cpu_present_ms);
        out += line;
    }
    return out;
}

std::string presenter_log_line(std::uint64_t frames, std::uint64_t latency_timeouts, bool latency_path_disabled) {
    char line[160];
    std::snprintf(line, sizeof line, "PRESENTER: frames %llu, latency-object timeouts on the vsync-off path %llu%s\n",
                  static_cast<unsigned long long>(frames), static_cast<unsigned long long>(latency_timeouts),
                  latency_path_disabled ? " (path disabled)" : "");
    return line;
}

}  // namespace qel::gpu

namespace qel::gpu {

std::string generator_pacing_line(std::uint64_t paced) {
    if (paced == 0) return {};
    char line[96];
    std::snprintf(line, sizeof line, "PRESENTER: %llu frames paced for the frame generator\n",
                  static_cast<unsigned long long>(paced));
    return line;
}

}  // namespace qel::gpu
