// The surfaces' diagnostic switches, read from the option words of the
// renderer in force each time a renderer is built.
#pragma once

#include <optional>
#include <string>

#include "runtime/renderer/core/options/render_switches.h"

namespace qel::scene_render {

struct SurfacesSwitches {
    std::optional<std::string> character_debug;   // QEL_SCENE_CHARACTER_DEBUG: the character shading's debug view, with character shading on
    bool weathering_log = false;                  // QEL_SCENE_WEATHERING_LOG set: the weathering's lines
    bool weathering_matrix = false;               // QEL_SCENE_WEATHERING_LOG starting with "2": the weathering's matrix lines too
    std::optional<std::string> weathering_realm;  // QEL_SCENE_WEATHERING_REALM: the realm whose weathering is drawn, over the level's
    std::optional<int> weathering_debug;          // QEL_SCENE_WEATHERING_DEBUG: the weathering's debug view, an integer
    std::optional<std::string> weathering_only;   // QEL_SCENE_WEATHERING_ONLY: the one surface class weathered
    bool delit_log = false;                       // QEL_SCENE_DELIT_LOG set: the de-lit copies' configuration line
    std::optional<std::string> material_pack;     // QEL_SCENE_MATERIAL_PACK: the material pack's file, over the options' folder
    bool material_log = false;                    // QEL_SCENE_MATERIAL_LOG set: the material and prop packs' status lines

    static SurfacesSwitches read(const Environment& environment);
};

}  // namespace qel::scene_render
