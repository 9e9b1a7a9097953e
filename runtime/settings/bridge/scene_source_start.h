// Start of the live scene source once the renderer options are in place.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/platform/options/renderer_record.h"

namespace qel::gpu {

// Selects the live scene source: runs the installed starter (the scene
// source's own start, which decides once per run whether a source exists).
// Calling it again is harmless. Reports nothing to its caller.
void start_scene_source();

// A start asked for at launch (QEL_SCENE_SOURCE on in the environment),
// before the program's start-up has exported its data folder and made the
// renderer record: the scene side's threads would make the environment
// read-only, and the source reads the record. The application main runs it
// with start_requested_scene_source once those steps are done; without a
// request that does nothing.
void request_scene_source_start();
void start_requested_scene_source();

// The scene source's start, installed by the scene source at program start
// (null: starting does nothing but count).
using SceneSourceStarter = void (*)();
void set_scene_source_starter(SceneSourceStarter starter);

// Stops the scene side (every presenter of its own, then the source with
// its renderer and workers) through the installed stopper; nothing when
// none is installed or it already stopped. The program's shutdown calls it
// before main returns: at exit the libraries the GPU driver compiles with
// may already have destroyed their statics (they register them at first
// use, after the scene side's exit step), so no thread of the scene side
// may still draw or compile then.
void stop_scene_source();
using SceneSourceStopper = void (*)();
void set_scene_source_stopper(SceneSourceStopper stopper);

// Settings changed while the game runs: the record the settings ask for,
// handed typed to the installed applier (the scene source's run-time
// bridge); nothing when none is installed.
void scene_source_apply(const RendererRecord& asked);

// The hold an option-preview child's capture asks of its host: while set,
// the host holds the game (as the menu does), so the picture stands still
// while each shot's settings are applied to it.
void set_scene_preview_hold(bool on);
bool scene_preview_hold();
// The game rests under the pause menu or the PC menu: while set, the scene
// source shows the last picture it drew instead of drawing the same frame
// again, but for the refreshes a change of the picture's settings is owed.
void set_scene_picture_held(bool on);
// Set, and no redraw owed.
bool scene_picture_held();
// Settings that change the picture were applied or previewed: the scene is
// drawn anew for the next kHeldPictureRedraws refreshes it draws (its
// temporal passes settle on the new picture), then held again.
inline constexpr int kHeldPictureRedraws = 60;
void redraw_held_scene_picture();
// The scene source drew a refresh anew: one owed redraw less.
void held_scene_picture_redrawn();
using SceneSettingsApplier = void (*)(const RendererRecord& asked);
void set_scene_settings_applier(SceneSettingsApplier applier);

// The game disk image the run uses, for the scene source to read its
// models and textures from: handed to the installed receiver (kept there
// until the source opens the disk); nothing when none is installed.
void set_scene_source_disk(const std::string& path);
using SceneDiskReceiver = void (*)(const char* path);
void set_scene_disk_receiver(SceneDiskReceiver receiver);

// Small flags for the running source, handed to the installed receivers
// (nothing when none is installed): the game's frame pacing is behind its
// schedule (the source's workers then do no pre-warm work), and the title
// screen shows (the title camera may move).
void set_scene_source_pacing_pressure(bool on);
void scene_source_set_title_camera(bool shown);
using SceneFlagReceiver = void (*)(bool on);
void set_scene_pacing_receiver(SceneFlagReceiver receiver);
void set_scene_title_camera_receiver(SceneFlagReceiver receiver);

// What the running source measures, from the installed queries (the scene
// source's own): the scene renderer's recent GPU time per frame with the
// adapter's video memory in use and its budget (false, with 0 written, when
// none is installed or no renderer has measured a frame yet), and whether a
// renderer is being built.
bool scene_source_frame_stats(double* gpu_ms, std::uint64_t* used, std::uint64_t* budget);
bool scene_source_rebuilding();
using SceneFrameStatsQuery = bool (*)(double* gpu_ms, std::uint64_t* used, std::uint64_t* budget);
using SceneRebuildingQuery = bool (*)();
void set_scene_frame_stats_query(SceneFrameStatsQuery query);
void set_scene_rebuilding_query(SceneRebuildingQuery query);

// How often start_scene_source ran in this process (diagnostics and tests).
unsigned scene_source_start_count();

}  // namespace qel::gpu
