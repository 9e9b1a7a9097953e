// The scene recorder's switches, read in one place (the start copy of the
// environment by default) when the program's one recorder is built.
#pragma once

#include <functional>
#include <string>

namespace qel::scene {

struct RecorderOptions {
    std::string path;                    // QEL_SCENE_RECORD: the scene stream's path (empty: no recording)
    int ram_every = 300;                 // QEL_SCENE_RECORD_RAM_EVERY: RAM key frames every N publications (0: only at game-state and model-set changes)
    int gap_fields = 6;                  // QEL_SCENE_RECORD_GAP_FIELDS: the vertical-blank step of gap detection
    bool verify = false;                 // QEL_SCENE_RECORD_VERIFY set: RAM reads compared with the runtime's at each capture
    bool culled = false;                 // QEL_SCENE_RECORD_CULLED set: every object captured, drawn or not
    std::string ram_mode = "periodic";   // QEL_SCENE_RECORD_RAM: periodic, none, every, tables or other (new data)
    std::string ram_window;              // QEL_SCENE_RECORD_RAM_WINDOW: "first:last" publications whose RAM is always kept
};

// Reads the options through `get` (the process environment by default).
RecorderOptions recorder_options(const std::function<const char*(const char*)>& get);
RecorderOptions recorder_options_from_environment();

}  // namespace qel::scene
