// The source's switches a renderer plan takes, read with the source's other
// switches (live_source_switches.cpp) at each plan.
#pragma once

namespace qel::scene_source {

struct PlanSwitches {
    bool layer_gamma = true;  // QEL_SCENE_LAYER_GAMMA
    bool exact565 = false;    // QEL_SCENE_EXACT565: the arcade's exact 5-6-5 picture, no added effects
    bool blend_bias = true;   // QEL_SCENE_BLEND_BIAS
    bool fill_band = true;    // QEL_SCENE_FILL_BAND: the band beside a wide scene's 4:3 layer is filled
};

}  // namespace qel::scene_source
