// The front end's switches, read in one place from the start copy of the
// environment, once in a run.
#pragma once

#include <string>

namespace qel::front_end {

struct FrontEndSwitches {
    double slowmo = 1.0;        // QEL_FRONT_END_SLOWMO: every fade, slide and hold stretched by this factor, 1 to 60
    double idle_seconds = 0.0;  // QEL_FRONT_END_IDLE: seconds without activity before the title hides itself (0: never)
    std::string demo_slots;     // QEL_FRONT_END_DEMO_SLOTS: the join context drawn over the title ("open", "keys", "mixed")
};

FrontEndSwitches read_front_end_switches();

// The record of the run, read on first use (from any thread).
const FrontEndSwitches& front_end_switches();

}  // namespace qel::front_end
