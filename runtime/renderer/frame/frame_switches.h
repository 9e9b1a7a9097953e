// The scene renderer's frame diagnostics, read in one place from the start
// copy of the environment. Read where the renderer sets a frame's passes
// up, so a library test that sets a variable sees it at the next frame.
#pragma once

#include <optional>
#include <string>

namespace qel::scene_render {

struct FrameSwitches {
    bool audit_append = false;              // QEL_SCENE_AUDIT_APPEND set (even empty): audit frames are appended
    std::optional<std::string> fluid_debug; // QEL_SCENE_FLUID_DEBUG: the water pass's debug view
};

FrameSwitches read_frame_switches();

}  // namespace qel::scene_render
