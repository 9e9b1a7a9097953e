// The scene source's state for one run: its settings overlay, its run-time
// settings bridge's target, its one start (the maker, the source made and
// the one the presenter may reach), and the facts the rest of the program
// exchanges with it (pacing pressure, ray tracing support, the game disk
// path, the video-memory query, the exit step). The run owns one (the scene
// side's link in the program holds it) and hands it to the parts that start,
// feed, ask or stop the source; nothing here is process-wide.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/scene_source/live_scene_source.h"
#include "runtime/scene_source/settings_bridge.h"
#include "runtime/scene_source/settings_overlay.h"

namespace qel::scene_source {

// Makes the run's source; installed by the renderer installation side. It
// is called at most once, by the first start that finds the overlay's
// record asking for the scene source.
using SourceMaker = std::function<std::unique_ptr<LiveSceneSource>()>;

// The device's video-memory query: true with usage and budget in bytes,
// false when the device cannot tell (then both are reported as 0).
using VideoMemoryQuery = std::function<bool(std::uint64_t* usage, std::uint64_t* budget)>;

class SceneSourceRun {
public:
    SceneSourceRun() = default;
    SceneSourceRun(const SceneSourceRun&) = delete;
    SceneSourceRun& operator=(const SceneSourceRun&) = delete;
    // Destroys a source still held (its exit report and trace); the
    // process's exit no longer reaches the run.
    ~SceneSourceRun();

    SettingsOverlay& overlay() { return overlay_; }
    const SettingsOverlay& overlay() const { return overlay_; }

    // The start. The first start decides for the whole run whether a source
    // exists; later calls change nothing. Returns the running source (null
    // when none).
    void set_source_maker(SourceMaker maker);
    LiveSceneSource* start_source();
    LiveSceneSource* live_source() const { return live_.load(); }
    // Destroys the run's source (its exit report and trace). A later start
    // makes nothing.
    void stop_source();
    // At a close that found the source still building (or inside a
    // presenter's frame that builds): the source stops being the run's
    // without being destroyed, with every thread and object it holds, and
    // the pipeline builds say so (gpu::let_go_of_builds), so that the
    // program ends its process without waiting for the driver's compile.
    void let_go_of_source();

    // The run-time settings bridge: the target it reaches (its overlay is
    // this run's), and the record the settings ask for, whole or as a
    // change in words (a preview job's task file: read once into the record
    // staged last, which is then applied).
    void set_bridge_target(BridgeTarget target);
    BridgeOutcome apply(const RendererRecord& asked);
    BridgeOutcome apply_words(const SettingPairs& words);

    void set_pacing_pressure(bool on) { pacing_pressure_ = on; }
    bool pacing_pressure() const { return pacing_pressure_.load(); }

    // -1 not tested yet, 0 unavailable (with the reason), 1 available.
    int ray_tracing(std::string* reason) const;
    void set_ray_tracing_support(int support, const std::string& reason);

    void set_video_memory_query(VideoMemoryQuery query);
    // False until a renderer was installed and measured GPU time.
    bool frame_stats(double* gpu_ms, std::uint64_t* usage, std::uint64_t* budget) const;

    void set_disk_path(const std::string& path);
    std::string disk_path() const;

    // 0 without a running source or an installed renderer; the view's
    // aspect when the scene is wide, else 4/3.
    float view_aspect() const;
    // The widescreen gameplay the settings ask for now.
    bool wide_activation() const;

    // What the process's exit runs for this run (set by the scene side's
    // link: it stops every presenter of its own, then the source).
    void set_exit_step(std::function<void()> step);
    // Has the process's exit stop this run's scene side, before the
    // statics made so far go (the shared GPU context among them): the
    // first run to ask is the one stopped, with its exit step, else with
    // `fallback`. The handler is registered once per process (std::atexit
    // hands it nothing, so it finds the run through one pointer, cleared
    // when the run goes).
    void stop_at_process_exit(std::function<void()> fallback);
    // True once the process's exit runs the step: its statics go next, so a
    // source must then be destroyed, never let go with its threads running.
    static bool process_exiting();

private:
    SettingsOverlay overlay_;

    std::mutex start_mutex_;
    SourceMaker maker_;
    bool started_ = false;
    std::unique_ptr<LiveSceneSource> source_;
    std::atomic<LiveSceneSource*> live_{nullptr};

    std::mutex bridge_mutex_;
    BridgeTarget bridge_;

    std::atomic<bool> pacing_pressure_{false};
    mutable std::mutex facts_mutex_;  // the reason, the disk path, the query and the exit step
    std::atomic<int> rt_support_{-1};
    std::string rt_reason_;
    std::string disk_path_;
    VideoMemoryQuery vram_query_;
    std::function<void()> exit_step_;
    std::function<void()> exit_fallback_;

    void run_exit_step();
    friend void stop_run_at_exit();
};

// The presenter's picture hold a preview capture asks for, and the host's
// query of it (the settings bridge keeps the hold).
bool scene_preview_pause_requested();
void set_scene_preview_pause(bool on);
// A renderer is being built.
bool scene_source_rebuilding();
// The title screen shows alone: the title camera may move.
void scene_source_set_title_camera(bool shown);

}  // namespace qel::scene_source
