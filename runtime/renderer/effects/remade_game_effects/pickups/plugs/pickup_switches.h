// The pickups' effect switches, read from the option words of the renderer
// in force each time a renderer is built.
#pragma once

#include <optional>
#include <string>

#include "runtime/renderer/core/options/render_switches.h"

namespace qel::scene_render {

struct PickupSwitches {
    std::optional<std::string> fx;     // QEL_SCENE_PICKUP_FX: the pickups' effects off when it starts with "0"
    std::optional<std::string> log;    // QEL_SCENE_PICKUP_FX_LOG: the pickups' effects log level
    std::optional<std::string> alias;  // QEL_SCENE_PICKUP_FX_ALIAS: a pickup drawn as another
    std::optional<std::string> only;   // QEL_SCENE_PICKUP_FX_ONLY: the one pickup whose effect is drawn

    static PickupSwitches read(const Environment& environment);
};

}  // namespace qel::scene_render
