// The scene source's switches from the start copy of the environment.
#include "runtime/scene_source/scene_source_switches.h"

#include "runtime/platform/process/start_environment.h"

namespace qel::scene_source {

SceneSourceSwitches read_scene_source_switches() {
    SceneSourceSwitches s;
    const char* log = start_value("QEL_PRESENT_LOG");
    s.present_log = log != nullptr && *log != '\0';
    return s;
}

}  // namespace qel::scene_source
