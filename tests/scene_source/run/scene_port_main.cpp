// qel_port as a program built with the scene source as its only part above
// the run's start-up: the scene guests' programs, whose guests are no game a
// widescreen patch could recognise.
#include <cstdlib>

#include "runtime/app/app_main.h"
#include "runtime/app/exit_watchdog.h"
#include "runtime/scene_source/instance/source_instance.h"

int main(int argc, char** argv) {
    qel::scene_source::ProcessSceneSourceLink scene_source;
    const int result = qel::qel_main(argc, argv, scene_source);
    qel::arm_exit_deadline(result, 10000, "the final clean-up");
    std::exit(result);
}
