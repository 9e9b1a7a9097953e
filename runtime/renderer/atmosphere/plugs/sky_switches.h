// The sky's and the auto exposure's switches, read from the option words of
// the renderer in force each time a renderer is built.
#pragma once

#include <optional>
#include <string>

#include "runtime/renderer/core/options/render_switches.h"

namespace qel::scene_render {

struct SkySwitches {
    bool no_maxfog = false;                 // QEL_SCENE_SKY_NO_MAXFOG set: the sky is drawn at the greatest fog too
    bool no_upscale = false;                // QEL_SCENE_SKY_NO_UPSCALE set: no sky backdrop in the scene shader
    std::optional<std::string> panorama;    // QEL_SCENE_SKY_PANORAMA: the sky's panorama turn (atof), and the clouds drawn for it
    bool cloud_full = false;                // QEL_SCENE_SKY_CLOUD_FULL set: the ultra sky's clouds at full resolution
    std::optional<std::string> cloud_steps; // QEL_SCENE_SKY_CLOUD_STEPS: the clouds' march steps
    bool view = false;                      // QEL_SCENE_SKY_VIEW set: the sky's debug view
    bool exposure_no_cut = false;           // QEL_SCENE_EXPOSURE_NO_CUT set: the auto exposure does not reset on a cut
    std::string exposure_log;               // QEL_SCENE_EXPOSURE_LOG: file the auto exposure's lines are appended to (empty: none)

    static SkySwitches read(const Environment& environment);
};

}  // namespace qel::scene_render
