// The parts of the whole program, which live above the run's start-up: its
// main makes them, in this order, and hands their links to the run. They
// stay until the process ends (main ends it with std::exit, which unwinds
// no frame of main): the widescreen hook's exit report and the recording's
// end run among the exit handlers.
#pragma once

#include "runtime/app/app_main.h"
#include "runtime/app/import/setup_gallery_hook.h"
#include "runtime/autoplay/bot_instance.h"
#include "runtime/scene/recorder/recorder_instance.h"
#include "runtime/scene_source/instance/source_instance.h"
#include "runtime/select3d/instance/select3d_instance.h"
#include "runtime/widescreen_gameplay/widescreen_instance.h"

namespace qel {

struct WholeProgram {
    scene_source::ProcessSceneSourceLink scene_source;
    widescreen::ProgramWidescreen widescreen{scene_source.run()};
    scene::ProgramSceneRecorder recorder{scene::recorder_options_from_environment()};
    select3d::ProgramHeroRenderer heroes;

    // The links the run is handed.
    ProgramParts parts() {
        ProgramParts p;
        p.scene_source = &scene_source;
        p.widescreen = &widescreen;
        p.replay_bots = autoplay::program_replay_bots();
        p.scene_recorder = &recorder;
        p.hero_renderer = &heroes;
        p.ui_gallery = setup_gallery_hook();
        return p;
    }
};

}  // namespace qel
