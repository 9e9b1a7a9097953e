// The de-lit copies' tuning switches from the renderer's option words.
#include "runtime/renderer/surfaces/delit_switches.h"

namespace qel::scene_render::surfaces {

DelitSwitches DelitSwitches::read(const EnvLookup& env) {
    DelitSwitches s;
    if (!env) return s;
    if (const char* v = env("QEL_SCENE_DELIT_TUNE")) s.tune = v;
    if (const char* v = env("QEL_SCENE_DELIT_CHARS")) s.characters = v;
    if (const char* v = env("QEL_SCENE_DELIT_LM")) s.lightmap = v;
    return s;
}

}  // namespace qel::scene_render::surfaces
