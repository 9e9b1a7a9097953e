// The prop packs' switches, read from the option words of the renderer in
// force each time a renderer is built.
#pragma once

#include <optional>
#include <string>

#include "runtime/renderer/core/options/render_switches.h"

namespace qel::scene_render {

struct PropsSwitches {
    std::optional<std::string> log;               // QEL_SCENE_PROPS_LOG: the prop packs' log level
    std::optional<std::string> pickup_pack;       // QEL_SCENE_PROPS_PACK: the pickup prop pack's file
    std::optional<std::string> world_pack;        // QEL_SCENE_WORLD_PROPS_PACK: the world prop pack's file

    static PropsSwitches read(const Environment& environment);
};

}  // namespace qel::scene_render
