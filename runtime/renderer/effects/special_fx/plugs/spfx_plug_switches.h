// The special effects' frame switches, read from the option words of the
// renderer in force each time a renderer is built.
#pragma once

#include "runtime/renderer/core/options/render_switches.h"

namespace qel::scene_render {

struct SpfxPlugSwitches {
    bool profiling = false;  // QEL_SPFX_PROF set: the special effects' GPU times

    static SpfxPlugSwitches read(const Environment& environment);
};

}  // namespace qel::scene_render
