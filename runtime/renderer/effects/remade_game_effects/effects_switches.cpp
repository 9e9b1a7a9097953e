// The remade game effects' diagnostic switches from the start copy of the
// environment and the renderer's option words.
#include "runtime/renderer/effects/remade_game_effects/effects_switches.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/platform/process/start_environment.h"
#include "runtime/renderer/effects/remade_game_effects/sources/living_air.h"

namespace qel::effects {
namespace {

// A mode number: 0 when unset or empty.
int mode_of(const char* v) { return v != nullptr && *v != 0 ? std::atoi(v) : 0; }

}  // namespace

// The mode numbers go through atoi, so text without a leading number reads as 0, the same as
// unset, while "3x" reads as 3.
EffectsSwitches read_effects_switches() {
    EffectsSwitches s;
    s.gore_perf = start_value("QEL_GORE_PERF") != nullptr;
    s.pickup_log = start_text("QEL_SCENE_PICKUP_FX_LOG");
    s.pickup_alias = start_text("QEL_SCENE_PICKUP_FX_ALIAS");
    s.death_fx_force = mode_of(start_value("QEL_SCENE_DEATH_FX_FORCE"));
    s.teleport_fx_force = mode_of(start_value("QEL_SCENE_TELEPORT_FX_FORCE"));
    return s;
}

// The function-local static is initialised once, even when several threads arrive together, so
// later calls return the same record without reading again.
const EffectsSwitches& effects_switches() {
    static const EffectsSwitches s = read_effects_switches();
    return s;
}

FxSwitches FxSwitches::read(const EnvReader& env) {
    FxSwitches s;
    s.debug = env("QEL_SCENE_FX_DEBUG").has_value();
    s.names = env("QEL_SCENE_FX_NAMES").has_value();
    s.no_replace = env("QEL_SCENE_FX_NOREPLACE").has_value();
    // strtof gives 0 for text that holds no number, which makes the boost 0 rather than the
    // default 1; "250" is cut to 100.
    if (const auto b = env("QEL_SCENE_FX_BOOST")) s.boost = std::clamp(std::strtof(b->c_str(), nullptr), 0.0f, 100.0f);
    const auto air = env("QEL_SCENE_LIVING_AIR");
    s.living_air = living_air_amount(air ? air->c_str() : nullptr);
    if (const auto v = env("QEL_SCENE_CHIMNEY_SMOKE")) {
        char* end = nullptr;
        const long n = std::strtol(v->c_str(), &end, 10);
        // The end pointer tells a real 0 from text without digits: "0" turns the smoke off, while
        // "off" or an empty value leaves it on.
        s.chimney_off = end != v->c_str() && n == 0;
    }
    return s;
}

}  // namespace qel::effects
