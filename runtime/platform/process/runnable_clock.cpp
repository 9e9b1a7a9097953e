// The runnable clock.
#include "runtime/platform/process/runnable_clock.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "runtime/platform/process/steady_clock.h"
#include "runtime/platform/process/test_hooks.h"

namespace qel {

bool runnable_clock_asked() { return test_hooks().runnable_clock; }

double process_cpu_seconds() { return process_cpu_seconds_of(getpid()).value_or(0.0); }

std::optional<double> process_cpu_seconds_of(pid_t pid) {
    // The kernel's CPU clock of the process: nothing to read or parse, and
    // gone with the process once it has been waited for.
    clockid_t clock{};
    timespec ts{};
    // The pid test comes first because clock_getcpuclockid() takes 0 as the calling process.
    if (pid <= 0 || clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0) return std::nullopt;
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::function<double()> limit_clock(std::function<std::optional<double>()> cpu_seconds) {
    if (!runnable_clock_asked()) return steady_seconds;
    // The clock holds a mutex and cannot be copied, while std::function needs a copyable target;
    // copies of the returned function therefore share one elapsed time.
    auto clock = std::make_shared<RunnableClock>(std::move(cpu_seconds));
    return [clock] { return clock->now(); };
}

RunnableClock::RunnableClock(std::function<std::optional<double>()> cpu_seconds)
    : cpu_seconds_(std::move(cpu_seconds)), last_steady_(steady_seconds()), last_cpu_(cpu_seconds_().value_or(0.0)) {}

double RunnableClock::now() {
    std::lock_guard lock(mutex_);
    const double steady = steady_seconds();
    const double wall_step = std::max(0.0, steady - last_steady_);
    last_steady_ = steady;
    double step = wall_step;
    if (const std::optional<double> cpu = cpu_seconds_()) {
        // With a wall step of 2 s, 0.5 s of CPU advances the clock by 0.5 s, while 6 s of CPU from
        // several threads advances it by 2 s.
        step = std::min(wall_step, std::max(0.0, *cpu - last_cpu_));
        // The baseline never moves back, so a lower reading adds nothing and the regained seconds
        // are not counted twice.
        last_cpu_ = std::max(last_cpu_, *cpu);
    }
    elapsed_ += step;
    return elapsed_;
}

}  // namespace qel
