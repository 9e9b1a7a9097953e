// Application main of qel_port: turns the command line and the environment
// into one run and walks its start-up stages in their fixed order.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "runtime/host/input/input_replay.h"
#include "runtime/host/ui/pc_menu/ui_gallery_hook.h"
#include "runtime/import/release_facts.h"
#include "runtime/scene/recorder/recorder_link.h"
#include "runtime/select3d/renderer/renderer_link.h"
#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/settings/bridge/scene_source_link.h"
#include "runtime/widescreen_gameplay/widescreen_link.h"

namespace qel {

// Pacing switches read before the application main runs (QEL_UNPACED,
// QEL_UNPACED_UNTIL in seconds, as CPU cycles at 250 MHz).
extern bool g_unpaced;
extern std::uint64_t g_unpaced_until;

inline constexpr const char* kGameTitle = "Tolvane Ashkeep";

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

// The application's main function; returns the process exit code.
int qel_main(int argc, char** argv);
int qel_main(int argc, char** argv, const ProgramParts& parts);
// A program whose only such part is the scene source.
int qel_main(int argc, char** argv, gpu::SceneSourceLink& scene_source);
// The same, with the game files held to `facts` (tests run it on fixtures).
int qel_main(int argc, char** argv, const ReleaseFacts& facts);
int qel_main(int argc, char** argv, const ReleaseFacts& facts, const ProgramParts& parts);
int qel_main(int argc, char** argv, const ReleaseFacts& facts, gpu::SceneSourceLink& scene_source);

using ErrorBox = std::function<void(const std::string& title, const std::string& text)>;

// The outermost failure handler: the "ERROR: " line on standard error, the
// child processes ended, and the message box when allowed and not
// suppressed by QEL_NO_MESSAGE_BOX or QUILLFEN. Returns exit code 1.
int handle_failure(const std::exception& failure, bool boxes_allowed, const ProcessEnvironment& env,
                   const ErrorBox& box);

// True when QEL_BOOT_PROBE is set, not empty and not exactly "0".
bool boot_probe_enabled(const ProcessEnvironment& env);

}  // namespace qel
