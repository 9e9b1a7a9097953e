// The remade game effects' diagnostic switches, read in one place from the
// start copy of the environment, once in a run.
#pragma once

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

}  // namespace qel::effects
