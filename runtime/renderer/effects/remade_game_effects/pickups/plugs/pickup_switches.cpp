// The pickups' effect switches from the renderer's option words.
#include "runtime/renderer/effects/remade_game_effects/pickups/plugs/pickup_switches.h"

namespace qel::scene_render {

PickupSwitches PickupSwitches::read(const Environment& env) {
    PickupSwitches s;
    if (const char* v = env("QEL_SCENE_PICKUP_FX")) s.fx = v;
    if (const char* v = env("QEL_SCENE_PICKUP_FX_LOG")) s.log = v;
    if (const char* v = env("QEL_SCENE_PICKUP_FX_ALIAS")) s.alias = v;
    if (const char* v = env("QEL_SCENE_PICKUP_FX_ONLY")) s.only = v;
    return s;
}

}  // namespace qel::scene_render
