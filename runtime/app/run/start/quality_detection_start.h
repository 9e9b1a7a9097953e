// Whether a game run starts the first-start quality detection once its
// window is open: always with --autodetect-quality in a play run with a
// window; otherwise only at a plain first start that shows a window and
// can save what the detection finds.
#pragma once

#include <string>

namespace qel {

struct QualityDetectionFacts {
    bool play_mode = false;
    bool window = false;              // the run has a platform and plays the game
    bool forced = false;              // --autodetect-quality
    bool pure_play = false;           // no diagnostic option
    bool headless = false;
    bool input_replay = false;
    bool first_start = false;         // the settings file was missing or held "quality_source=default"
    bool settings_saved = false;      // the menu's Apply & save writes a settings file
    std::string quality_source;       // the setting as the run starts
};

bool quality_detection_starts(const QualityDetectionFacts& facts);

}  // namespace qel
