// The slime spawners' switches from the renderer's option words.
#include "runtime/renderer/slime/plugs/spawner_switches.h"

#include <cstdlib>

namespace qel::scene_render {

namespace {

// Text that is not a number parses as 0, not as the fallback. For the ages, 0 forces an animation,
// so only an unset name or a negative value leaves it off.
float env_float(const Environment& environment, const char* name, float fallback) {
    const char* v = environment(name);
    return v != nullptr ? std::strtof(v, nullptr) : fallback;
}

}  // namespace

SpawnerSwitches SpawnerSwitches::read(const Environment& env) {
    SpawnerSwitches s;
    const char* debug = env("QEL_SCENE_SLIME_SPAWNER_DEBUG");
    s.debug = debug != nullptr && std::atoi(debug) != 0;
    // Being set is enough here: "0" turns the log on, whereas it leaves debug off.
    s.log = env("QEL_SCENE_SLIME_SPAWNER_LOG") != nullptr;
    s.clock_offset = env_float(env, "QEL_SCENE_SLIME_SPAWNER_T", 0.0f);
    s.spawn_age = env_float(env, "QEL_SCENE_SLIME_SPAWNER_SPAWN", -1.0f);
    s.damage_age = env_float(env, "QEL_SCENE_SLIME_SPAWNER_HIT", -1.0f);
    s.splash_preview = env_float(env, "QEL_SCENE_SLIME_SPAWNER_SPLASH", -1.0f);
    return s;
}

}  // namespace qel::scene_render
