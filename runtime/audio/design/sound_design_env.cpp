// The sound-design engine's environment switches.
#include "runtime/audio/design/sound_design_env.h"

#include <cstdlib>
#include "runtime/platform/process/start_environment.h"

namespace qel {
namespace {

// Collects a fixed set of environment variables into a struct of strings, passing each name
// through one helper that turns a null result into an empty string, since a std::string must not
// be built from a null pointer.
std::string variable(char const* name) {
    char const* v = qel::start_value(name);
    return v ? std::string(v) : std::string();
}

}  // namespace

SoundDesignEnv read_sound_design_env() {
    SoundDesignEnv env;
    env.sound_map = variable("QEL_SOUND_MAP");
    env.engine_stats = variable("QEL_SOUND_ENGINE_STATS");
    env.boss_cue_log = variable("QEL_BOSS_CUE_LOG");
    env.world_sound_dump = variable("QEL_WORLD_SOUND_DUMP");
    env.world_sound_names = variable("QEL_WORLD_SOUND_NAMES");
    env.sound_event_log = variable("QEL_SOUND_EVENT_LOG");
    return env;
}

}  // namespace qel
