// The flight of a gore fragment as a closed-form path decided at launch: a
// ballistic arc to its floor, up to four shrinking bounce hops, a short
// slide, then rest, with a spin that slows with every hop and a tilt that
// settles flat. Path and pose are pure functions of the fragment, so every
// frame and every caller sees the same flight.
#pragma once

#include <cstdint>

#include "runtime/scene/gore/gore_services.h"
#include "runtime/scene/gore/gore_state.h"

namespace qel::gore {

// Twenty floats.
struct GoreFragmentPath {
    float land = 0;          // launch to the first ground contact
    float hop[4] = {};       // duration of each bounce hop (0: none)
    float settle = 0;        // the slide after the last hop
    float rest = 0;          // launch to rest
    float hop_speed[4] = {};  // upward speed at the start of each hop
    float hop_drift[4] = {1, 1, 1, 1};  // share of the launch horizontal velocity kept in each hop
    float rest_drift = 0;    // share kept in the slide
    float hop_spin[4] = {};  // share of the spin rate kept in each hop
};
static_assert(sizeof(GoreFragmentPath) == 20 * sizeof(float));

struct GoreFragmentPose {
    float pos[3] = {};
    float angles[3] = {};  // about x, y and z
    bool rested = false;   // the time has reached the rest time
    float squash = 0;      // 0..0.6, the impact flattening
    float slump = 0;       // 0..1, the fragment fading away (1 is gone)
    float sink = 0;        // 0..0.6, how far it has sunk into the floor
};

// The height of the fragment's centre at rest: floor + size x the shape
// factor x 0.82.
float fragment_rest_height(const GoreFragment& fragment);

GoreFragmentPath gore_fragment_path(const GoreFragment& fragment);
// The pose `t` seconds after launch (below 0: at launch).
GoreFragmentPose gore_fragment_pose(const GoreFragment& fragment, const GoreFragmentPath& path, float t);

// Fits a freshly launched fragment to the ground it lands on: its floor
// (hit height + 0.012) and carrier, its bounce (0 when it would slide off a
// ledge) and its `settle` (the rest time of its path). Without ground at
// the landing point it falls: `transient` set, carrier 0, floor 120 below
// its launch. A transient fragment, or a probe that is not valid, leaves
// the fragment as it was.
void ground_fragment(GroundProbe& probe, GoreFragment& fragment);

}  // namespace qel::gore
