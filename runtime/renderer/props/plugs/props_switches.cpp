// The prop packs' switches from the renderer's option words.
#include "runtime/renderer/props/plugs/props_switches.h"

namespace qel::scene_render {

PropsSwitches PropsSwitches::read(const Environment& env) {
    PropsSwitches s;
    if (const char* v = env("QEL_SCENE_PROPS_LOG")) s.log = v;
    if (const char* v = env("QEL_SCENE_PROPS_PACK")) s.pickup_pack = v;
    if (const char* v = env("QEL_SCENE_WORLD_PROPS_PACK")) s.world_pack = v;
    return s;
}

}  // namespace qel::scene_render
