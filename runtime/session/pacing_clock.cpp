// The steady clock and the precise sleep of the run hook's pacing.
#include "runtime/session/pacing_clock.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace qel {

namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;

std::int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

}  // namespace

std::int64_t SteadyPacingClock::now_ns() { return monotonic_ns(); }

void SteadyPacingClock::sleep_ns(std::int64_t ns) {
    // The timer counts in 100 ns units, at least one unit.
    std::int64_t units = ns / 100;
    if (units < 1) units = 1;
    const std::int64_t deadline = monotonic_ns() + units * 100;
    timespec due{};
    due.tv_sec = static_cast<time_t>(deadline / kNsPerSecond);
    due.tv_nsec = static_cast<long>(deadline % kNsPerSecond);
    for (;;) {
        const int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        if (rc == 0) return;
        if (rc != EINTR) break;   // an interrupted absolute sleep resumes to the same deadline
    }
    const std::int64_t left = deadline - monotonic_ns();
    if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(left));
}

PacingClock& steady_pacing_clock() {
    // process-wide: the steady clock is the same for every caller
    static SteadyPacingClock clock;
    return clock;
}

bool set_minimal_timer_slack() { return prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0; }

}  // namespace qel
