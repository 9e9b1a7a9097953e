// The special effects' frame switches from the renderer's option words.
#include "runtime/renderer/effects/special_fx/plugs/spfx_plug_switches.h"

namespace qel::scene_render {

SpfxPlugSwitches SpfxPlugSwitches::read(const Environment& env) {
    SpfxPlugSwitches s;
    s.profiling = env("QEL_SPFX_PROF") != nullptr;
    return s;
}

}  // namespace qel::scene_render
