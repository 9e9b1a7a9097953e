// The slime spawners' switches, read from the option words of the renderer
// in force each time a renderer is built.
#pragma once

#include "runtime/renderer/core/options/render_switches.h"

namespace qel::scene_render {

struct SpawnerSwitches {
    bool debug = false;           // QEL_SCENE_SLIME_SPAWNER_DEBUG: the spawners' debug view, a non-zero integer
    bool log = false;             // QEL_SCENE_SLIME_SPAWNER_LOG set: the spawners' lines
    float clock_offset = 0.0f;    // QEL_SCENE_SLIME_SPAWNER_T: seconds added to the spawners' clock
    float spawn_age = -1.0f;      // QEL_SCENE_SLIME_SPAWNER_SPAWN: a forced spawn animation's age (below 0: none)
    float damage_age = -1.0f;     // QEL_SCENE_SLIME_SPAWNER_HIT: a forced damage animation's age (below 0: none)
    float splash_preview = -1.0f; // QEL_SCENE_SLIME_SPAWNER_SPLASH: a forced splash's age (below 0: none)

    static SpawnerSwitches read(const Environment& environment);
};

}  // namespace qel::scene_render
