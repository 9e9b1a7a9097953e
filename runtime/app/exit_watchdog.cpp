// Exit watchdog and process end.
#include "runtime/app/exit_watchdog.h"

#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/process/process_threads.h"
#include "runtime/session/fast_boot/background_children.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace qel {

// process-wide: the exit watchdog ends the process itself, whichever run armed it
std::atomic<std::int32_t> g_exit_deadline_code{0};
std::atomic<const char*> g_exit_deadline_stage{""};
std::atomic<std::int64_t> g_exit_deadline_ms{kExitDeadlineLifted};
std::atomic<std::uint64_t> g_exit_watchdog_looks{0};

namespace {

// process-wide: the clock the process's one exit watchdog compares with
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
        // Straight to the standard error descriptor, past the C stream and
        // the standard streams alike: both go through the session log's tee
        // while a log is open, and a stuck thread may hold its lock.
        char line[256];
        const int n = std::snprintf(line, sizeof line, "Exit: %s did not finish in time; the process is ended now\n",
                                    g_exit_deadline_stage.load());
        if (n > 0) (void)!::write(STDERR_FILENO, line, std::size_t(std::min(n, int(sizeof line) - 1)));
        // The copies of the program this one started end with it.
        background_children_kill_now();
        end_process_now(g_exit_deadline_code.load());
    }
}

}  // namespace

void set_exit_deadline_clock(PacingClock* clock) noexcept { g_clock.store(clock); }

void arm_exit_deadline(int code, int ms, const char* stage) noexcept {
    g_exit_deadline_code.exchange(code);
    g_exit_deadline_stage.exchange(stage);
    g_exit_deadline_ms.exchange(deadline_clock_ms() + ms);
    // process-wide: the process's one exit watchdog thread, started at its first deadline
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
    // The saves already written whole go into place first.
    complete_whole_saves();
    // Standard error is unbuffered (and, while a session log is open, goes
    // through the log's lock): only standard output has text to flush.
    std::fflush(stdout);
    ::_exit(code);
}

}  // namespace qel
