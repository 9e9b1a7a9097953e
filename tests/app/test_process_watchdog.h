// The exit watchdog of a game run inside a test process: the shutdown's
// deadlines end the process as a failure (exit code 86), not with the run's
// own code, since 0 would pass a test that never finished. The caller lifts
// the deadline once the run returned, so that none outlives it.
#pragma once

#include "runtime/app/exit_watchdog.h"
#include "runtime/app/shutdown/shutdown_run.h"

namespace qel::test {

inline ShutdownWatchdog test_process_watchdog() {
    return {[](int, int ms, const char* stage) { arm_exit_deadline(86, ms, stage); }, [] { lift_exit_deadline(); }};
}

}  // namespace qel::test
