// The run's link to the live scene source. The scene source lives above the
// settings, the window layer and the run's start-up, so they reach it only
// through this interface: the program's main makes the scene source's own
// link and hands it to the run, which passes it to the parts that start,
// feed, ask or stop the source. A run made without one uses
// no_scene_source(), whose every call does nothing.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/platform/options/renderer_record.h"

namespace qel::gpu {

class SceneSourceLink {
public:
    virtual ~SceneSourceLink() = default;

    // Selects the live scene source: the source's own start decides once
    // per run whether a source exists. Calling it again is harmless.
    virtual void start() {}
    // A start asked for at launch (QEL_SCENE_SOURCE on in the environment
    // the process was started with), run once the start-up has exported its
    // data folder and made the renderer record: the scene side's threads
    // would make the environment read-only, and the source reads the
    // record. Without such a request, and after the first call, nothing.
    virtual void start_if_asked_at_launch() {}
    // Stops the scene side (every presenter of its own, then the source
    // with its renderer and workers); nothing when it already stopped. The
    // run's shutdown calls it before main returns: at exit the libraries
    // the GPU driver compiles with may already have destroyed their statics
    // (they register them at first use, after the scene side's exit step),
    // so no thread of the scene side may still draw or compile then.
    virtual void stop() {}

    // The record the start-up bridge made from the settings and the
    // environment, handed to the source's settings overlay, which starts
    // from it; with `report_hand_overs` (QEL_PRINT_RENDERER_ENV) the
    // overlay reports each later hand-over on standard error.
    virtual void start_record(const RendererRecord& bridged, bool report_hand_overs) {
        (void)bridged;
        (void)report_hand_overs;
    }
    // Settings changed while the game runs: the record the settings ask
    // for, typed, for the source's run-time settings bridge.
    virtual void apply(const RendererRecord& asked) { (void)asked; }
    // The game disk image the run uses, for the source to read its models
    // and textures from (kept until the source opens the disk).
    virtual void set_disk(const std::string& path) { (void)path; }
    // The game's frame pacing is behind its schedule: the source's workers
    // then do no pre-warm work.
    virtual void set_pacing_pressure(bool on) { (void)on; }
    // The title screen shows alone: the title camera may move.
    virtual void set_title_camera(bool shown) { (void)shown; }

    // The scene renderer's recent GPU time per frame, with the adapter's
    // video memory in use and its budget; false, with 0 written, when no
    // renderer has measured a frame yet.
    virtual bool frame_stats(double* gpu_ms, std::uint64_t* used, std::uint64_t* budget);
    // A renderer is being built.
    virtual bool rebuilding() { return false; }
};

// The link of a run without a scene source.
SceneSourceLink& no_scene_source();

}  // namespace qel::gpu
