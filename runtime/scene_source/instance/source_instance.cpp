// The scene side's start-up in the program: installs the start the settings
// bridge calls (the live scene source, then the offscreen presenter when
// QEL_SCENE_OFFSCREEN asks for it), the run-time settings bridge and the
// receivers of the run's game disk, pacing pressure and title camera, and
// asks for the start when QEL_SCENE_SOURCE is on in the process
// environment; the application main
// runs that start once its single-threaded start-up steps are done (the
// bridge starts it later when the renderer settings name it).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/scene_source/offscreen/offscreen_diagnostic.h"
#include "runtime/scene_source/process_source.h"
#include "runtime/scene_source/scene_source_switches.h"
#include "runtime/scene_source/settings_bridge.h"
#include "runtime/scene_source/source_startup.h"
#include "runtime/settings/bridge/scene_source_start.h"
#include "runtime/platform/options/published_record.h"

namespace {

void start_scene_side() {
    qel::scene_source::start_process_source();
    qel::scene_source::offscreen::start_offscreen_once();
}

// The offscreen presenter stops asking the source for pictures before the
// source goes. The program's shutdown runs it before main returns; the exit
// step runs it again, which then finds nothing left to stop.
void stop_scene_side() {
    qel::gpu::stop_offscreen_presenter();
    qel::scene_source::stop_process_source();
}

// The exit step. The shutdown should have stopped the scene side already:
// by now the GPU driver's compiler may have destroyed its statics, so a
// presenter of the source still drawing can corrupt the heap. The log says
// so when it finds the source still running.
void stop_scene_side_at_exit() {
    if (qel::scene_source::read_scene_source_switches().present_log && qel::scene_source::live_source())
        std::fprintf(stderr, "SCENE SOURCE: still running at exit; stopped by the exit step\n");
    stop_scene_side();
}

// Settings changed while the game runs reach the running source through
// its bridge.
void apply_scene_side(const qel::RendererRecord& asked) {
    qel::scene_source::scene_source_apply(asked);
}

struct StartAtLaunch {
    StartAtLaunch() {
        qel::scene_source::set_process_exit_step(&stop_scene_side_at_exit);
        qel::gpu::set_scene_source_starter(&start_scene_side);
        qel::gpu::set_scene_source_stopper(&stop_scene_side);
        qel::scene_source::install_process_bridge_target();
        qel::gpu::set_scene_settings_applier(&apply_scene_side);
        qel::gpu::set_scene_disk_receiver(&qel::scene_source::set_scene_disk_path);
        qel::gpu::set_scene_pacing_receiver(&qel::scene_source::set_scene_pacing_pressure);
        qel::gpu::set_scene_title_camera_receiver(&qel::scene_source::scene_source_set_title_camera);
        qel::gpu::set_scene_frame_stats_query(&qel::scene_source::scene_source_frame_stats);
        qel::gpu::set_scene_rebuilding_query(&qel::scene_source::scene_source_rebuilding);
        const std::shared_ptr<const qel::RendererRecord> record = qel::renderer_record();
        if (qel::switch_on(record->scene_source.value, false)) qel::gpu::request_scene_source_start();
    }
};

const StartAtLaunch g_start_at_launch;

}  // namespace
