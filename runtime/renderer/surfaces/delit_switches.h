// The de-lit copies' tuning switches, read from the option words of the
// renderer in force each time a renderer is built.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qel::scene_render::surfaces {

using EnvLookup = std::function<const char*(const char* name)>;

struct DelitSwitches {
    std::optional<std::string> tune;        // QEL_SCENE_DELIT_TUNE: "broad,mid,shadow,highlight,detail", the de-light's flattening and compression over the level's
    std::optional<std::string> characters;  // QEL_SCENE_DELIT_CHARS: characters de-lit too (a non-zero integer), with the de-light on
    std::optional<std::string> lightmap;    // QEL_SCENE_DELIT_LM: the light-map blend, 0..1 (not a number: 0), with the de-light on

    static DelitSwitches read(const EnvLookup& environment);
};

}  // namespace qel::scene_render::surfaces
