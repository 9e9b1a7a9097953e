// A clock for time limits that should count the work a process could do,
// not the machine's load: it advances by the smaller of the steady clock's
// and a CPU clock's steps between readings, so it keeps the steady clock's
// pace while the process gets the processor time it asks for and slows
// down while the machine starves it. Test runs that share a loaded machine
// ask for it (the test hook `runnable_clock`, --test-runnable-clock); a
// user's run keeps the steady clock.
#pragma once

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <optional>

namespace qel {

// Whether this run's time limits follow the runnable clock.
bool runnable_clock_asked();

// CPU seconds of every thread of this process.
double process_cpu_seconds();

// CPU seconds of every thread of the process `pid`, or nothing when there is
// no such process (a pid of 0 or less, or one already waited for).
std::optional<double> process_cpu_seconds_of(pid_t pid);

class RunnableClock;

// The clock of a job's time limits: the steady clock, or, where this run
// asked for it, a runnable clock paced by `cpu_seconds`.
std::function<double()> limit_clock(std::function<std::optional<double>()> cpu_seconds);

class RunnableClock {
public:
    // `cpu_seconds` reads the CPU clock that paces this one; a reading of
    // nothing (the process is gone) lets the steady clock alone pace it.
    explicit RunnableClock(std::function<std::optional<double>()> cpu_seconds);

    // Seconds since the clock was made. Safe from any thread.
    double now();

private:
    std::function<std::optional<double>()> cpu_seconds_;
    std::mutex mutex_;
    double last_steady_ = 0.0, last_cpu_ = 0.0, elapsed_ = 0.0;
};

}  // namespace qel
