// The run thread: the only thread that executes the guest. run_game runs
// slices of Machine::run, serves the orderly stops between them (checkpoints,
// attract demos, party synchronisation, board resets, breakpoint arming) and
// returns the result of the first stop it does not serve.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <string_view>
#include <vector>

#include "runtime/cpu/run_options.h"
#include "runtime/session/run_context.h"

namespace qel {

// One slice's options and marks, from the context's rules.
struct SlicePlan {
    RunOptions options;
    bool reset_pending = false;    // the slice ends at the forced reset cycle
    bool arming_pending = false;   // the slice ends at the breakpoint arming cycle
    bool watch_pending = false;    // the slice ends at the watch's next check
};
SlicePlan plan_slice(const RunContext& run);

// Loops slices until a stop it does not serve and returns that slice's
// result. Exceptions of Machine::run and of the unguarded steps pass through.
RunResult run_game(RunContext& run);

// Serves one slice's stop (the dispatch of run_game) and tells the loop what
// to do next.
StopAction dispatch_stop(RunContext& run, RunResult& result, const SlicePlan& plan);

// The stop kinds the run thread dispatches to a handler (any other ends the run).
const std::vector<std::string_view>& dispatched_stop_kinds();

// Starts `body` (normally run_game over the context) on a dedicated thread at
// above-normal priority with minimal timer slack; the future holds its
// result or the exception that escaped.
std::future<RunResult> run_thread_start(std::function<RunResult()> body);

// Raises the calling thread to above-normal priority. A refusal for lack of
// privilege is ignored (logged once per process); returns whether it worked.
bool raise_run_thread_priority();

// The party checkpoint exchange of a joining player, handed to the platform.
// The host's save is kept by the run (`RunContext::saves`): the bytes stay
// valid until the run's next save.
std::vector<std::uint8_t>& party_checkpoint_produce(RunContext& run);
void party_checkpoint_consume(RunContext& run, const std::vector<std::uint8_t>& checkpoint);

}  // namespace qel
