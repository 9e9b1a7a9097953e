// The scene recorder's switches from the start copy of the environment.
#include "runtime/scene/recorder/recorder_switches.h"

#include <cstdlib>

#include "runtime/platform/process/start_environment.h"

namespace qel::scene {

RecorderOptions recorder_options(const std::function<const char*(const char*)>& get) {
    RecorderOptions o;
    if (const char* v = get("QEL_SCENE_RECORD")) o.path = v;
    // atoi gives 0, not the default, for text that is no number; 0 ends the periodic key frames
    // here and turns off the vblank gap check below.
    if (const char* v = get("QEL_SCENE_RECORD_RAM_EVERY")) o.ram_every = std::atoi(v);
    if (const char* v = get("QEL_SCENE_RECORD_GAP_FIELDS")) o.gap_fields = std::atoi(v);
    // Only presence counts, so a value of 0 also switches this on.
    o.verify = get("QEL_SCENE_RECORD_VERIFY") != nullptr;
    o.culled = get("QEL_SCENE_RECORD_CULLED") != nullptr;
    if (const char* v = get("QEL_SCENE_RECORD_RAM")) o.ram_mode = v;
    if (const char* v = get("QEL_SCENE_RECORD_RAM_WINDOW")) o.ram_window = v;
    return o;
}

RecorderOptions recorder_options_from_environment() {
    return recorder_options([](const char* name) { return start_value(name); });
}

}  // namespace qel::scene
