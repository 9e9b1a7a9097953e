// Replay resume: a run driven by an input replay starts from a checkpoint
// that an earlier run of the same replay wrote (QEL_REPLAY_CHECKPOINT)
// instead of from the game's boot. The file holds the replay's origin (the
// CPU cycle count at which the replay began, unsigned 64-bit little-endian)
// followed by the compressed machine checkpoint; the resumed run samples
// the replay on the same clock, so it reads the same inputs at the same
// game times as the run that wrote the file.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "runtime/cpu/run_options.h"

namespace qel {

class Machine;
class ProcessEnvironment;
class ReplayInput;

// The QEL_REPLAY_RESUME path; "" when unset or empty.
std::string replay_resume_path(const ProcessEnvironment& env);

// What a resume changed.
struct ReplayResumed {
    std::uint64_t origin = 0;    // the replay's origin, now the route's
    std::uint32_t start_pc = 0;  // the restored machine's pc
};

// Restores the checkpoint of `path` into `machine` (whose run options become
// `run_options` first, as the checkpoint's execution profile is checked
// against them), moves the route's origin
// to the file's and prints "Replay resume: checkpoint at game time <s> s".
// A file that cannot be opened or holds fewer than 16 bytes throws
// std::runtime_error "QEL_REPLAY_RESUME: unreadable checkpoint"; a damaged
// checkpoint throws the expansion's or the restore's own error.
ReplayResumed resume_replay(const std::string& path, Machine& machine, ReplayInput& replay,
                            const RunOptions& run_options, std::ostream& out);

// The run's cycle limit after a resume: the cycle budget counted from the
// replay's origin, as in the run that wrote the checkpoint; 0 (no limit)
// without a budget.
std::uint64_t resumed_cycle_limit(std::uint64_t cycle_budget, std::uint64_t origin);

}  // namespace qel
