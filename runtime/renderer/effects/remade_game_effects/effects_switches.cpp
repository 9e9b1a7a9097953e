// The remade game effects' diagnostic switches from the start copy of the
// environment.
#include "runtime/renderer/effects/remade_game_effects/effects_switches.h"

#include <cstdlib>

#include "runtime/platform/process/start_environment.h"

namespace qel::effects {
namespace {

// A mode number: 0 when unset or empty.
int mode_of(const char* v) { return v != nullptr && *v != 0 ? std::atoi(v) : 0; }

}  // namespace

EffectsSwitches read_effects_switches() {
    EffectsSwitches s;
    s.gore_perf = start_value("QEL_GORE_PERF") != nullptr;
    s.pickup_log = start_text("QEL_SCENE_PICKUP_FX_LOG");
    s.pickup_alias = start_text("QEL_SCENE_PICKUP_FX_ALIAS");
    s.death_fx_force = mode_of(start_value("QEL_SCENE_DEATH_FX_FORCE"));
    s.teleport_fx_force = mode_of(start_value("QEL_SCENE_TELEPORT_FX_FORCE"));
    return s;
}

const EffectsSwitches& effects_switches() {
    static const EffectsSwitches s = read_effects_switches();
    return s;
}

}  // namespace qel::effects
