// The link of a run without the scene recorder.
#include "runtime/scene/recorder/recorder_link.h"

namespace qel::scene {

SceneRecorderLink& no_scene_recorder() {
    // process-wide: a link that records nothing, the same for every caller
    static SceneRecorderLink none;
    return none;
}

}  // namespace qel::scene
