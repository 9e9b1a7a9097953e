// qel_port: plays Tolvane Ashkeep from the user's own game files.
#include <cstdlib>

#include "runtime/app/app_main.h"
#include "runtime/app/exit_watchdog.h"
#include "runtime/scene_source/instance/source_instance.h"

int main(int argc, char** argv) {
    // The run owns the settings; the scene source is handed to it here.
    qel::scene_source::ProcessSceneSourceLink scene_source;
    const int result = qel::qel_main(argc, argv, scene_source);
    // The exit-time clean-up (atexit handlers, static destructors, stdio
    // flushing) runs under the watchdog, so a handler that never returns
    // still ends the process with the run's own code.
    qel::arm_exit_deadline(result, 10000, "the final clean-up");
    std::exit(result);
}
