// The scene renderer's frame diagnostics from the start copy of the
// environment.
#include "runtime/renderer/frame/frame_switches.h"

#include "runtime/platform/process/start_environment.h"

namespace qel::scene_render {

FrameSwitches read_frame_switches() {
    FrameSwitches s;
    s.audit_append = start_value("QEL_SCENE_AUDIT_APPEND") != nullptr;
    s.fluid_debug = start_text("QEL_SCENE_FLUID_DEBUG");
    return s;
}

}  // namespace qel::scene_render
