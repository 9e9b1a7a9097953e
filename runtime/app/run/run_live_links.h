// The run thread's links to the live input: the party's checkpoint wait
// ends when the window closes, and a party checkpoint taken or loaded
// restarts the party's clock.
#pragma once

namespace qel {

class LiveInput;
struct RunContext;

// Fills `run`'s input_quit and reset_party_clock from `live`, which must
// outlive the run thread.
void link_run_to_live_input(RunContext& run, LiveInput& live);

}  // namespace qel
