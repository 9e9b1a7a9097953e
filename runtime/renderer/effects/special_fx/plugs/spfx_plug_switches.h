// The special effects' frame switches, read from the option words of the
// renderer in force each time a renderer is built.
#pragma once

#include "runtime/renderer/core/render_switches.h"

namespace qel::scene_render {

struct SpfxPlugSwitches {
    bool profiling = false;       // QEL_SPFX_PROF set: the special effects' GPU times
    bool node_mask_test = false;  // QEL_SPFX_NODE_MASK_TEST set: the effect nodes' mask drawn as a test picture

    static SpfxPlugSwitches read(const Environment& environment);
};

}  // namespace qel::scene_render
