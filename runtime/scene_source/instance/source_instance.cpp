// The scene side's link in the program: the live scene source, then the
// offscreen presenter when QEL_SCENE_OFFSCREEN asks for it, the run-time
// settings bridge and the receivers of the run's game disk, pacing pressure
// and title camera. The run starts the source when its renderer settings
// name it, or at board assembly when QEL_SCENE_SOURCE was on in the
// environment the process was started with.
#include "runtime/scene_source/instance/source_instance.h"

#include <cstdio>

#include "runtime/scene_source/offscreen/offscreen_diagnostic.h"
#include "runtime/scene_source/process_source.h"
#include "runtime/scene_source/scene_source_switches.h"
#include "runtime/scene_source/settings_bridge.h"
#include "runtime/scene_source/source_run.h"
#include "runtime/settings/bridge/renderer_environment.h"

namespace qel::scene_source {

// The offscreen presenter stops asking the source for pictures before the
// source goes.
void ProcessSceneSourceLink::stop_scene_side() {
    gpu::stop_offscreen_presenter();
    stop_process_source(run_);
}

ProcessSceneSourceLink::ProcessSceneSourceLink() {
    // The exit step. The shutdown should have stopped the scene side
    // already: by now the GPU driver's compiler may have destroyed its
    // statics, so a presenter of the source still drawing can corrupt the
    // heap. The log says so when it finds the source still running.
    run_.set_exit_step([this] {
        if (read_scene_source_switches().present_log && run_.live_source())
            std::fprintf(stderr, "SCENE SOURCE: still running at exit; stopped by the exit step\n");
        stop_scene_side();
    });
    install_process_bridge_target(run_);
}

ProcessSceneSourceLink::~ProcessSceneSourceLink() { stop_scene_side(); }

void ProcessSceneSourceLink::start() {
    start_process_source(run_);
    std::call_once(offscreen_once_, [this] { offscreen_ = offscreen::start_offscreen(run_); });
}

void ProcessSceneSourceLink::start_if_asked_at_launch() {
    if (launch_start_checked_.exchange(true)) return;
    if (switch_on(start_given_record().scene_source.value, false)) start();
}

void ProcessSceneSourceLink::stop() { stop_scene_side(); }

void ProcessSceneSourceLink::start_record(const RendererRecord& bridged, bool report_hand_overs) {
    run_.overlay().start_from(bridged, report_hand_overs);
}

void ProcessSceneSourceLink::apply(const RendererRecord& asked) { run_.apply(asked); }

void ProcessSceneSourceLink::set_disk(const std::string& path) { run_.set_disk_path(path); }

void ProcessSceneSourceLink::set_pacing_pressure(bool on) { run_.set_pacing_pressure(on); }

void ProcessSceneSourceLink::set_title_camera(bool shown) { scene_source_set_title_camera(shown); }

bool ProcessSceneSourceLink::frame_stats(double* gpu_ms, std::uint64_t* used, std::uint64_t* budget) {
    return run_.frame_stats(gpu_ms, used, budget);
}

bool ProcessSceneSourceLink::rebuilding() { return scene_source_rebuilding(); }

}  // namespace qel::scene_source
