// qel_port: plays Tolvane Ashkeep from the user's own game files.
#include <cstdlib>

#include "runtime/app/app_main.h"
#include "runtime/app/exit_watchdog.h"
#include "runtime/app/import/setup_gallery_hook.h"
#include "runtime/autoplay/bot_instance.h"
#include "runtime/scene/recorder/recorder_instance.h"
#include "runtime/scene_source/instance/source_instance.h"
#include "runtime/select3d/instance/select3d_instance.h"
#include "runtime/widescreen_gameplay/widescreen_instance.h"

int main(int argc, char** argv) {
    // The run owns the settings and the renderer record; the program's parts
    // above its start-up are made here and handed to it. They stay until the
    // process ends: std::exit unwinds no frame of main, and the widescreen
    // hook's exit report and the recording's end run among the exit
    // handlers.
    qel::scene_source::ProcessSceneSourceLink scene_source;
    qel::widescreen::ProgramWidescreen widescreen;
    qel::scene::ProgramSceneRecorder recorder(qel::scene::recorder_options_from_environment());
    qel::select3d::ProgramHeroRenderer heroes;
    qel::ProgramParts parts;
    parts.scene_source = &scene_source;
    parts.widescreen = &widescreen;
    parts.replay_bots = qel::autoplay::program_replay_bots();
    parts.scene_recorder = &recorder;
    parts.hero_renderer = &heroes;
    parts.ui_gallery = qel::setup_gallery_hook();
    const int result = qel::qel_main(argc, argv, parts);
    // The exit-time clean-up (atexit handlers, static destructors, stdio
    // flushing) runs under the watchdog, so a handler that never returns
    // still ends the process with the run's own code.
    qel::arm_exit_deadline(result, 10000, "the final clean-up");
    std::exit(result);
}
