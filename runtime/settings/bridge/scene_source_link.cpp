// The run's link to the live scene source: what a run without a source
// answers.
#include "runtime/settings/bridge/scene_source_link.h"

namespace qel::gpu {

bool SceneSourceLink::frame_stats(double* gpu_ms, std::uint64_t* used, std::uint64_t* budget) {
    if (gpu_ms) *gpu_ms = 0.0;
    if (used) *used = 0;
    if (budget) *budget = 0;
    return false;
}

SceneSourceLink& no_scene_source() {
    // process-wide: a link that does nothing, the same for every caller
    static SceneSourceLink none;
    return none;
}

}  // namespace qel::gpu
