// Exit watchdog and process end: one detached thread watches a single
// deadline and ends the process with the armed code when it passes.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/platform/process/steady_clock.h"
#include "runtime/session/pacing_clock.h"

namespace qel {

inline constexpr std::int64_t kExitDeadlineLifted = INT64_MAX;

// process-wide: the exit watchdog ends the process itself, whichever run armed it
extern std::atomic<std::int32_t> g_exit_deadline_code;
extern std::atomic<const char*> g_exit_deadline_stage;
extern std::atomic<std::int64_t> g_exit_deadline_ms;

// The clock the deadlines are measured on: the steady clock unless a test
// steps a clock of its own (set it before the first arm; it must live as
// long as the process). Null gives the steady clock back. Never throws.
void set_exit_deadline_clock(PacingClock* clock) noexcept;
// Times the watchdog compared the clock with a deadline that had not passed;
// a test waits for it to grow to know its stepped clock was looked at.
// process-wide: the exit watchdog ends the process itself, whichever run armed it
extern std::atomic<std::uint64_t> g_exit_watchdog_looks;

// Watches `stage` for `ms` milliseconds from now; the first call starts the
// watchdog thread. `stage` must be a string with static lifetime. Never throws.
void arm_exit_deadline(int code, int ms, const char* stage) noexcept;
// Stops watching until the next arm; code and stage stay as they are.
void lift_exit_deadline() noexcept;

// Flushes stdout and stderr and ends the process with `code` at once.
[[noreturn]] void end_process_now(int code) noexcept;

}  // namespace qel
