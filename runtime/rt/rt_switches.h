// The ray-traced passes' diagnostic switches, read in one place from the
// start copy of the environment, once in a run. Their tuning options come
// from the renderer's options (rt_options.h).
#pragma once

namespace qel::rt {

struct RtSwitches {
    bool fog_timing = false;  // QEL_SCENE_FOG_TIMING set: a line of the volume passes' times per frame
};

RtSwitches read_rt_switches();

// The record of the run, read on first use (from any thread).
const RtSwitches& rt_switches();

}  // namespace qel::rt
