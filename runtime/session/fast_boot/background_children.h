// Background copies of the program that this process started: kept so that
// a failing or ending run can end them, and waited for, queried or ended one
// by one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace qel {

// process-wide: the child processes the process started, waited for by the process
extern std::vector<pid_t> g_children;
extern std::mutex g_children_mutex;

// Records a started child for the end of the run.
void background_children_add(pid_t child);

// Ends every recorded child, in list order, reaps it and empties the list.
void background_children_stop();

// Kills every recorded child at once, without reaping it: for a process that
// ends right after (its exit deadline passed). The list is left alone when
// another thread holds it. Never throws.
void background_children_kill_now() noexcept;

// Waits up to `milliseconds` for child `pid` to end. When it ended, reaps it,
// takes it off the list and returns its exit code (128 + the signal number
// for a child ended by a signal; 0 when the code cannot be read). Returns
// nothing when it is still running.
std::optional<std::uint32_t> background_child_wait(pid_t pid, std::uint32_t milliseconds);

// Whether child `pid` has not ended yet (an ended child is not reaped here).
bool background_child_running(pid_t pid);

// Ends child `pid`, reaps it and takes it off the list; quiet when it is gone.
void background_child_terminate(pid_t pid);

}  // namespace qel
