// Exit watchdog and process end.
#include "runtime/app/exit_watchdog.h"
#include "runtime/platform/process_threads.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace qel {

std::atomic<std::int32_t> g_exit_deadline_code{0};
std::atomic<const char*> g_exit_deadline_stage{""};
std::atomic<std::int64_t> g_exit_deadline_ms{kExitDeadlineLifted};
std::atomic<std::uint64_t> g_exit_watchdog_looks{0};

namespace {

std::atomic<PacingClock*> g_clock{nullptr};

std::int64_t deadline_clock_ms() {
    PacingClock* const clock = g_clock.load();
    return clock != nullptr ? clock->now_ns() / 1000000 : steady_ms();
}

// The watchdog samples the clock after each 100 ms sleep; it has no stop flag
// and is never joined.
[[noreturn]] void watch() {
    name_this_thread("qel watchdog");
    for (;;) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(100000000));
        if (deadline_clock_ms() < g_exit_deadline_ms.load()) {
            g_exit_watchdog_looks.fetch_add(1);
            continue;
        }
        // Straight to stderr, not through the standard streams, so the
        // session log's tee (which may hold its lock) is not involved.
        std::fprintf(stderr, "Exit: %s did not finish in time; the process is ended now\n",
                     g_exit_deadline_stage.load());
        end_process_now(g_exit_deadline_code.load());
    }
}

}  // namespace

void set_exit_deadline_clock(PacingClock* clock) noexcept { g_clock.store(clock); }

void arm_exit_deadline(int code, int ms, const char* stage) noexcept {
    g_exit_deadline_code.exchange(code);
    g_exit_deadline_stage.exchange(stage);
    g_exit_deadline_ms.exchange(deadline_clock_ms() + ms);
    static std::once_flag started;
    try {
        std::call_once(started, [] {
            try {
                std::thread(watch).detach();
            } catch (...) {
                // No watchdog for this process; arming still counts as done.
            }
        });
    } catch (...) {
    }
}

void lift_exit_deadline() noexcept { g_exit_deadline_ms.exchange(kExitDeadlineLifted); }

void end_process_now(int code) noexcept {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

}  // namespace qel
