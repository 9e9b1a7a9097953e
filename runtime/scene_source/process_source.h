// The program's own live scene source: the source over the real renderer on
// the shared device, the process's presenter signals, its own live capture
// fed by the game's pc events, the game disk and the content preparer, made
// by the first start that finds QEL_SCENE_SOURCE on and installed as the
// presenter's scene picture source.
#pragma once

#include <memory>

#include "runtime/scene_source/content/scene_preparer.h"
#include "runtime/scene_source/live_scene_source.h"
#include "runtime/scene_source/live_source_switches.h"
#include "runtime/scene_source/source_run.h"

namespace qel::gore {
class CaptureGore;
}  // namespace qel::gore

namespace qel::scene_source {

// Makes `gore` the gore tracker of the live capture: from the next capture on
// every frame carries the tracker's gore (the program's source does this with
// a tracker that outlives its capture).
void install_capture_gore(scene::SceneLive& live, gore::CaptureGore& gore);

// The worker's world-object selections of the program's source: the wide
// view and the draw distance, each against the view derived from the
// capture's camera record.
WorldSelectors world_selectors();

// The content preparer's options of the program's source: its switches, and
// batch threads by prepare_thread_count of the machine's hardware threads.
ScenePreparer::Options preparer_options(const ProcessSwitches& switches, unsigned hardware_threads);

// Makes the run's source with everything it draws on (over the run's
// overlay, disk path, pacing pressure and device facts); registers nothing.
std::unique_ptr<LiveSceneSource> make_process_source(SceneSourceRun& run);

// The start the program uses: installs make_process_source as the run's
// maker, starts through it and, when a source came into being (the first
// time), hooks it to the live capture, the pc events and the presenter.
LiveSceneSource* start_process_source(SceneSourceRun& run);

// Takes the source off the presenter and destroys it (its exit report and
// trace). The run's exit step (SceneSourceRun::set_exit_step) runs by
// itself at exit once a renderer was built, before the shared GPU context
// goes. At the program's close (the pipeline builds stopped), before the
// exit, a source still building or inside a presenter's frame is let go
// instead (SceneSourceRun::let_go_of_source): the program then ends its
// process without waiting for the driver.
void stop_process_source(SceneSourceRun& run);

// Makes the run's settings bridge (SceneSourceRun::apply) reach the
// program's source: its start, its control record, its picture hand-over
// and its live capture's enhancement mask and gore level.
void install_process_bridge_target(SceneSourceRun& run);

}  // namespace qel::scene_source
