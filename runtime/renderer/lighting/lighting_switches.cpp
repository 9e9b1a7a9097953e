// The light sources' diagnostic switches from the start copy of the
// environment.
#include "runtime/renderer/lighting/lighting_switches.h"

#include <cstdlib>

#include "runtime/platform/process/start_environment.h"

namespace qel::scene_render {

LightingSwitches read_lighting_switches() {
    LightingSwitches s;
    s.tune = start_text("QEL_SCENE_LIGHTS_TUNE");
    s.debug = start_value("QEL_SCENE_LIGHTS_DEBUG") != nullptr;
    if (const char* v = start_value("QEL_SCENE_LIGHTS_DUMP")) s.dump = v;
    s.budgeted = start_value("QEL_SCENE_LIGHTS_BUDGET") != nullptr;
    if (const char* v = start_value("QEL_SCENE_LIGHTS_STEP")) s.clock_step = float(std::atof(v));
    return s;
}

}  // namespace qel::scene_render
