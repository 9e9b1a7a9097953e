// Finding and loading the prop packs at start: the pickup pack (its models
// replace the game's pickup items) and the world pack (appended after it),
// each from the first of its candidate paths that loads, with the status
// text the renderer reports. The options are passed in as read from the
// environment, so that the choice can be tested without touching it.
#pragma once

#include <functional>
#include <string>

#include "runtime/renderer/props/prop_library.h"

namespace qel::props {

struct PropLoadSettings {
    bool exact565 = false;                 // the exact-picture mode loads nothing
    bool props = false;                    // QEL_SCENE_PROPS: the pickup models
    bool world_props = false;              // QEL_SCENE_WORLD_PROPS: the world props
    int world_option = -1;                 // the render options' world-props value; -1: the setting decides
    const char* pickup_pack = nullptr;     // QEL_SCENE_PROPS_PACK
    const char* world_pack = nullptr;      // QEL_SCENE_WORLD_PROPS_PACK
    std::string executable_folder;
    // Opens the companion material pack of a pack that loaded (world: the
    // world pack's); answers the text the status takes after that pack's
    // own (", maps <path>"), empty when it was not opened.
    std::function<std::string(const std::string& pack_path, bool world)> open_companion;
};

struct PropLoadResult {
    bool loaded = false;          // the per-frame prop work is on
    std::string status;           // the material status text
    std::string pickup_path;      // the pack that loaded, or empty
    std::string world_path;
};

// World props: a positive option, not 0; -1 leaves it to the setting.
bool world_props_wanted(int option, bool setting);
// The companion material pack of a pack: the path without its last 8
// characters, with ".qelmat" appended.
std::string companion_material_path(const std::string& pack_path);

PropLoadResult load_props(PropLibrary& library, const PropLoadSettings& settings);

}  // namespace qel::props
