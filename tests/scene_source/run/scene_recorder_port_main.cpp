// qel_port as a program built with the scene source and the scene recorder
// as its parts above the run's start-up, like the player's: the scene frames
// guest's program, whose runs record their scene.
#include <cstdlib>

#include "runtime/app/app_main.h"
#include "runtime/app/exit_watchdog.h"
#include "runtime/scene/recorder/recorder_instance.h"
#include "runtime/scene_source/instance/source_instance.h"

int main(int argc, char** argv) {
    qel::scene_source::ProcessSceneSourceLink scene_source;
    qel::scene::ProgramSceneRecorder recorder(qel::scene::recorder_options_from_environment());
    qel::ProgramParts parts;
    parts.scene_source = &scene_source;
    parts.scene_recorder = &recorder;
    const int result = qel::qel_main(argc, argv, parts);
    qel::arm_exit_deadline(result, 10000, "the final clean-up");
    std::exit(result);
}
