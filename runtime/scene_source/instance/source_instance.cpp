// The scene source's start-up in the program: installs its start for the
// settings bridge and starts at once when QEL_SCENE_SOURCE is on in the
// process environment (the bridge starts it later when the renderer
// settings name it).
#include <cstdlib>
#include <cstring>

#include "runtime/scene_source/process_source.h"

namespace {

struct StartAtLaunch {
    StartAtLaunch() {
        qel::scene_source::install_process_source_start();
        const char* on = std::getenv("QEL_SCENE_SOURCE");
        if (on && *on && std::strcmp(on, "0") != 0) qel::scene_source::start_process_source();
    }
};

const StartAtLaunch g_start_at_launch;

}  // namespace
