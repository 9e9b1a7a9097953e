// The scene source's outer face: its one-time start in the process, and the
// small queries and flags the rest of the program exchanges with it (ray
// tracing support, rebuild in progress, GPU frame time and video memory,
// view aspect, pacing pressure, the title camera, the game disk path).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/scene_source/live_scene_source.h"

namespace qel::scene_source {

// Makes the process's source; installed by the renderer installation side.
// It is called at most once, by the first start that finds QEL_SCENE_SOURCE
// set, non-empty and not "0".
using SourceMaker = std::function<std::unique_ptr<LiveSceneSource>()>;
void set_source_maker(SourceMaker maker);

// The first call decides for the whole run whether a source exists; later
// calls change nothing. Returns the running source (null when none).
LiveSceneSource* start_live_scene_source();
LiveSceneSource* live_source();
// Destroys the process's source (its exit report and trace); for the
// application's shutdown and for tests. A later start makes nothing.
void stop_live_scene_source();
// At a close that found the source still building (or inside a presenter's
// frame that builds): the source stops being the process's without being
// destroyed, with every thread and object it holds, and the pipeline builds
// say so (gpu::let_go_of_builds), so that the program ends its process
// without waiting for the driver's compile.
void let_go_of_live_scene_source();

void set_scene_pacing_pressure(bool on);
bool scene_pacing_pressure();
bool scene_preview_pause_requested();
void set_scene_preview_pause(bool on);

// -1 not tested yet, 0 unavailable (with the reason), 1 available.
int scene_source_ray_tracing(std::string* reason);
void set_scene_ray_tracing_support(int support, const std::string& reason);
bool scene_source_rebuilding();

// The device's video-memory query: true with usage and budget in bytes,
// false when the device cannot tell (then both are reported as 0).
using VideoMemoryQuery = std::function<bool(std::uint64_t* usage, std::uint64_t* budget)>;
void set_video_memory_query(VideoMemoryQuery query);
// False until a renderer was installed and measured GPU time.
bool scene_source_frame_stats(double* gpu_ms, std::uint64_t* usage, std::uint64_t* budget);

void scene_source_set_title_camera(bool shown);
void set_scene_disk_path(const char* path);
std::string scene_disk_path();

}  // namespace qel::scene_source

extern "C" {
// 0 without a running source or an installed renderer; the view's aspect
// when the scene is wide, else 4/3.
float qel_scene_view_aspect();
// The widescreen gameplay the settings ask for now.
bool qel_scene_wide_activation();
}
