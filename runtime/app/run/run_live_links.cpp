/*
 * Gives the run two callbacks that hold the live input by reference and ask it afresh each time.
 */
#include "runtime/app/run/run_live_links.h"

#include "runtime/session/input/live_input.h"
#include "runtime/session/run_context.h"

namespace qel {

void link_run_to_live_input(RunContext& run, LiveInput& live) {
    run.input_quit = [&live] { return live.pause().quit_requested(); };
    run.reset_party_clock = [&live] { live.reset_party_clock(); };
}

}  // namespace qel
