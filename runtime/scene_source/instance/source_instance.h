// The scene side's link in the program: what the program's main makes and
// hands to its run (qel_main), so that the run's settings bridge, board
// assembly, window and shutdown reach the program's live scene source, its
// run-time settings bridge and its offscreen presenter.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/scene_source/source_run.h"
#include "runtime/settings/bridge/scene_source_link.h"

namespace qel::scene_source {

namespace offscreen {
class OffscreenDiagnostic;
}  // namespace offscreen

class ProcessSceneSourceLink final : public gpu::SceneSourceLink {
public:
    // Installs the scene side's exit step and points the source's run-time
    // settings bridge at the program's source. Made once, by main, before
    // any thread starts.
    ProcessSceneSourceLink();
    ~ProcessSceneSourceLink() override;

    // The live scene source, then the offscreen presenter when
    // QEL_SCENE_OFFSCREEN asks for it.
    void start() override;
    // Starts once when the environment the process was started with has
    // QEL_SCENE_SOURCE on.
    void start_if_asked_at_launch() override;
    // The offscreen presenter stops asking the source for pictures before
    // the source goes. The exit step runs it again, which then finds
    // nothing left to stop.
    void stop() override;
    // The run's settings overlay starts from the bridged record.
    void start_record(const RendererRecord& bridged, bool report_hand_overs) override;
    void apply(const RendererRecord& asked) override;
    void set_disk(const std::string& path) override;
    void set_pacing_pressure(bool on) override;
    void set_title_camera(bool shown) override;
    bool frame_stats(double* gpu_ms, std::uint64_t* used, std::uint64_t* budget) override;
    bool rebuilding() override;

    // The scene source's state for this run (its overlay, start, bridge).
    SceneSourceRun& run() { return run_; }

private:
    void stop_scene_side();

    SceneSourceRun run_;
    std::atomic<bool> launch_start_checked_{false};
    std::once_flag offscreen_once_;
    std::unique_ptr<offscreen::OffscreenDiagnostic> offscreen_;
};

}  // namespace qel::scene_source
