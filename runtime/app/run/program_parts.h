// The parts of the program that live above the run's start-up, as links:
// the program's main makes them and the run is handed them.
#pragma once

#include "runtime/host/input/input_replay.h"
#include "runtime/host/ui/pc_menu/ui_gallery_hook.h"
#include "runtime/scene/recorder/recorder_link.h"
#include "runtime/select3d/renderer/renderer_link.h"
#include "runtime/settings/bridge/scene_source_link.h"
#include "runtime/widescreen_gameplay/widescreen_link.h"

namespace qel {

// The parts of the program that live above the run's start-up: the
// program's main makes their links and hands them over. A program built
// without a part runs with its empty link, whose every call does nothing.
struct ProgramParts {
    // The run passes it to every part that starts, feeds or stops the source.
    gpu::SceneSourceLink* scene_source = &gpu::no_scene_source();
    // The run starts it and hands it the run's renderer record.
    widescreen::WidescreenLink* widescreen = &widescreen::no_widescreen();
    // The auto-player's bot maker, handed to the run's input replays.
    ReplayBotFactory replay_bots = nullptr;
    // The run starts it before the guest runs.
    scene::SceneRecorderLink* scene_recorder = &scene::no_scene_recorder();
    // The run starts it before its window opens.
    select3d::HeroRendererLink* hero_renderer = &select3d::no_hero_renderer();
    // The PC menu's gallery of other screens, which the run's window gives
    // the menu (empty: none).
    UiGalleryHook ui_gallery{};
};

}  // namespace qel
