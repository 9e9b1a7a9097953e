// The ray-traced passes' diagnostic switches from the start copy of the
// environment.
#include "runtime/rt/rt_switches.h"

#include "runtime/platform/process/start_environment.h"

namespace qel::rt {

RtSwitches read_rt_switches() {
    RtSwitches s;
    s.fog_timing = start_value("QEL_SCENE_FOG_TIMING") != nullptr;
    return s;
}

const RtSwitches& rt_switches() {
    static const RtSwitches s = read_rt_switches();
    return s;
}

}  // namespace qel::rt
