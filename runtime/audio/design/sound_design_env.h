// The sound-design engine's environment switches, read in one place.
#pragma once

#include <string>

namespace qel {

struct SoundDesignEnv {
    std::string sound_map;          // QEL_SOUND_MAP: overrides the configured sound map path
    std::string engine_stats;       // QEL_SOUND_ENGINE_STATS: statistics file
    std::string boss_cue_log;       // QEL_BOSS_CUE_LOG: boss cue attempts
    std::string world_sound_dump;   // QEL_WORLD_SOUND_DUMP: published world-sound sources
    std::string world_sound_names;  // QEL_WORLD_SOUND_NAMES: texture names with their kinds
    std::string sound_event_log;    // QEL_SOUND_EVENT_LOG: file the sound events are appended to
};

// Reads the variables now; unset and empty both read as empty.
SoundDesignEnv read_sound_design_env();

}  // namespace qel
