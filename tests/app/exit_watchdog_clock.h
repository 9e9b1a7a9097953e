// A stepped clock for the exit watchdog of a test's process: an armed
// deadline passes only when the test steps the clock past it, however slow
// the machine is.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "runtime/app/exit_watchdog.h"
#include "tests/support/eventually.h"

namespace qel::testing {

class SteppedExitClock final : public PacingClock {
public:
    std::int64_t now_ns() override { return ms.load() * 1000000; }
    void sleep_ns(std::int64_t ns) override { ms += ns / 1000000; }
    std::atomic<std::int64_t> ms{0};
};

inline SteppedExitClock& stepped_exit_clock() {
    static SteppedExitClock clock;  // lives as long as the process
    return clock;
}

// The watchdog measures on the stepped clock, which stands at 0 ms.
inline void use_stepped_exit_clock() {
    stepped_exit_clock().ms.store(0);
    set_exit_deadline_clock(&stepped_exit_clock());
}

// Steps the clock to `ms` and returns once the watchdog has looked at the
// new time and let the process live; a deadline passed ends the process
// during the wait. Call it after the first arm (which starts the watchdog).
inline void step_exit_clock_to(std::int64_t ms) {
    stepped_exit_clock().ms.store(ms);
    // The second look counted after this read began after the step.
    const std::uint64_t seen = g_exit_watchdog_looks.load();
    test::eventually([&] { return g_exit_watchdog_looks.load() >= seen + 2; }, std::chrono::milliseconds(10));
}

}  // namespace qel::testing
