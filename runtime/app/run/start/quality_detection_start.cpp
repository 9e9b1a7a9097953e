// The rule of the first-start quality detection's start.
#include "runtime/app/run/start/quality_detection_start.h"

namespace qel {

bool quality_detection_starts(const QualityDetectionFacts& f) {
    if (!f.play_mode || !f.window) return false;
    if (f.forced) return true;
    return f.pure_play && !f.headless && !f.input_replay && f.first_start && f.settings_saved &&
           f.quality_source == "default";
}

}  // namespace qel
