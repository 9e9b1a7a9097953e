// The realm hub's diagnostic switches, read from the option words of the
// renderer in force: the build's each time a renderer is built, the log's
// level every frame (so the dumps can be asked for while the game runs).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/renderer/core/options/render_switches.h"

namespace qel::scene_render {

struct HubSwitches {
    std::uint32_t layer_mask = 0xFFFFFFFFu;  // QEL_SCENE_REALM_HUB_LAYERS: the hub layers drawn, a C number (unset or empty: all)
    std::uint32_t skip_mask = 0;             // QEL_HUB_SKIP: the hub primitives skipped, a C number (unset or empty: none)
    bool log = false;                        // QEL_HUB_LOG set: the hub's lines
    std::optional<int> fx_gate;              // QEL_SCENE_REALM_HUB_FX: the hub effects' gate, an integer (unset or empty: the game's)
    std::optional<std::string> hidden;       // QEL_HUB_HIDE: the hub objects hidden
    bool keys = true;                        // QEL_HUB_KEYS unset or not starting with "0": the hub's key models drawn

    static HubSwitches read(const Environment& environment);
};

struct HubFrameSwitches {
    int log_level = 0;  // QEL_HUB_LOG: the hub log's level, an integer read every frame (unset: 0)

    static HubFrameSwitches read(const Environment& environment);
};

}  // namespace qel::scene_render
