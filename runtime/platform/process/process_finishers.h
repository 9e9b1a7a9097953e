// What must be finished before the process ends, however it ends: a file
// still being written (a recording, the achievement totals) is completed by
// its finisher. The normal end runs the finishers at exit; the shutdown's
// early end (a driver still compiling, which the static destructors would
// wait for) runs them before it ends the process at once.
#pragma once

namespace qel {

// Adds `finish` (a function with static lifetime); finishers run in the
// reverse order of their adding, once.
void at_process_end(void (*finish)()) noexcept;

// Runs the finishers added so far, once: a second call, or one that comes
// while the first runs, returns at once.
void finish_process() noexcept;

}  // namespace qel
