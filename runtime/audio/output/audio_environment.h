// Host audio environment switches, read once from the process environment
// into a plain record:
//   QEL_AUDIO_GAIN_DB   output boost in dB; overrides the settings' boost
//   QEL_HOST_AUDIO_TAP  raw dump of every converted block (path)
//   QEL_AUDIO_CUSHION   "legacy": fixed 60 ms cushions and no drift trim
//   QEL_AUDIO_TRACE     one line per fed block (path)
//   QEL_MENU_SOUNDS     exactly "0": the interface sounds stay off
#pragma once

#include <string>

namespace qel {

struct AudioEnvironment {
    bool gain_db_set = false;  // QEL_AUDIO_GAIN_DB set and not empty
    std::string gain_db;
    std::string host_audio_tap;  // QEL_HOST_AUDIO_TAP: the raw dump's path
    bool legacy_cushion = false; // QEL_AUDIO_CUSHION is "legacy"
    std::string audio_trace;     // QEL_AUDIO_TRACE: the block trace's path
    bool menu_sounds_off = false;  // QEL_MENU_SOUNDS is exactly "0"

    static AudioEnvironment from_process();
};

// The process's switches, read at the first call and kept.
const AudioEnvironment& audio_environment();

// The boost that QEL_AUDIO_GAIN_DB gives: the whole text must be a finite
// number, clamped to 0..24; anything else (or no text) gives 0.
float parse_gain_db(const std::string& text);

}  // namespace qel
