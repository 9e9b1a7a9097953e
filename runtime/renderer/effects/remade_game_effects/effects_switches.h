// The remade game effects' diagnostic switches, read in one place: the
// run's from the start copy of the environment, once in a run; the effect
// runtime's from the renderer's option words, each time a renderer is built.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qel::effects {

struct EffectsSwitches {
    bool gore_perf = false;          // QEL_GORE_PERF set: a line of the gore pass's time and counts per frame
    std::optional<std::string> pickup_log;    // QEL_SCENE_PICKUP_FX_LOG: the pickup effects' log level
    std::optional<std::string> pickup_alias;  // QEL_SCENE_PICKUP_FX_ALIAS: "from:to", a pickup drawn as another
    int death_fx_force = 0;          // QEL_SCENE_DEATH_FX_FORCE: a death effect mode forced on every death (0: none)
    int teleport_fx_force = 0;       // QEL_SCENE_TELEPORT_FX_FORCE: a teleport effect mode forced (0: none)
};

EffectsSwitches read_effects_switches();

// The record of the run, read on first use (from any thread).
const EffectsSwitches& effects_switches();

// Reads one variable of the renderer's option words; none when it is unset.
using EnvReader = std::function<std::optional<std::string>(const char*)>;

struct FxSwitches {
    bool debug = false;        // QEL_SCENE_FX_DEBUG set: the effect runtime's lines
    bool names = false;        // QEL_SCENE_FX_NAMES set: a line per texture an effect is drawn from, with its class
    bool no_replace = false;   // QEL_SCENE_FX_NOREPLACE set: replaced draws are drawn all the same
    float boost = 1;           // QEL_SCENE_FX_BOOST: a factor over the effects' particle budgets, 0..100
    float living_air = 1;      // QEL_SCENE_LIVING_AIR: the living-air amount, 0..3 (unset or empty: 1)
    bool chimney_off = false;  // QEL_SCENE_CHIMNEY_SMOKE reading as the integer 0: no chimney smoke

    static FxSwitches read(const EnvReader& env);
};

}  // namespace qel::effects
