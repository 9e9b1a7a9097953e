// The light sources' diagnostic switches, read in one place from the start
// copy of the environment each time the light sources are configured.
#pragma once

#include <optional>
#include <string>

namespace qel::scene_render {

struct LightingSwitches {
    std::optional<std::string> tune;  // QEL_SCENE_LIGHTS_TUNE: "name=value,..." over the light build's tuning
    bool debug = false;               // QEL_SCENE_LIGHTS_DEBUG set: the scan's lines
    std::string dump;                 // QEL_SCENE_LIGHTS_DUMP: file of the lights built (empty: none)
    bool budgeted = false;            // QEL_SCENE_LIGHTS_BUDGET set: the scan keeps to its time budget
    std::optional<float> clock_step;  // QEL_SCENE_LIGHTS_STEP: a fixed flame clock step in seconds
};

LightingSwitches read_lighting_switches();

}  // namespace qel::scene_render
