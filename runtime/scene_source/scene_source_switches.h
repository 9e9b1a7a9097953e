// The scene source's switches, read in one place from the start copy of the
// environment when the program's exit step runs.
#pragma once

namespace qel::scene_source {

struct SceneSourceSwitches {
    bool present_log = false;  // QEL_PRESENT_LOG set and not empty: a source still running at exit is reported
};

SceneSourceSwitches read_scene_source_switches();

}  // namespace qel::scene_source
