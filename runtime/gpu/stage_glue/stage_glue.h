// The stage glue: the one place where presentation settings become the
// presenter's device provider (with its frame-generation request), its
// upscale stage and its post stage. The program installs the provider
// before the shared device exists; the platform installs the stages once
// its GPU presenter exists, hands every applied settings change on, and
// removes them at shutdown, when (with QEL_PRESENT_LOG) their report lines
// go to standard error. The entry points are serialised by one mutex.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/gpu/stage_glue/setting_lookup.h"
#include "runtime/platform/options/renderer_record.h"

namespace qel::gpu {

// Before the shared device is built: installs the device provider when the
// run's renderer `record` asks for Streamline (a DLSS upscaler, Reflex, DLSS Frame
// Generation or QEL_STREAMLINE_ALWAYS) or for frame generation. Once one is
// installed later calls do nothing.
void install_device_provider_early(const RendererRecord& record);
// From the run's renderer `record` (and the native grid's QEL_NATIVE_GRID
// words); creates the upscale stage when an upscaler, motion
// blur or frame generation needs it and the post stage when a look or the
// native grid does, and installs them in the presenter's registry.
void install_presenter_stages(const RendererRecord& record);
// The renderer record of an applied settings change, with whether the
// stock arcade view's native grid is on; an option the record leaves unset
// takes its default. An existing upscale stage is reconfigured, never
// removed; a post stage no longer needed is uninstalled and kept.
void apply_presentation_settings(const RendererRecord& record, bool native_grid);
// Uninstalls and destroys both stages (after printing their report lines,
// and the frame-generation wrapper's, when QEL_PRESENT_LOG is set). The
// caller has stopped the presenter's thread.
void remove_presenter_stages();

// For the settings menu: 1 the technique runs here; 0 it does not, with the
// reason in `*reason` (when not null); -1 this cannot tell (the stages are
// not installed yet, the device is unknown, or the name is not one of the
// upscalers, "dlss_g", "reflex" or "ray_tracing").
int presentation_technique_status(const std::string& name, std::string* reason);

// For the settings menu: the post stage's preset load. `loading` from the
// request of a look's preset until its first frame is made; `failures` the
// presets refused so far, `error` why the last was. All empty before the
// post stage exists. `refused`: the look asked for now is one whose preset
// was refused (it is not loading and no other picture replaced it).
struct PostLoadState {
    bool loading = false;
    std::string preset;
    std::uint64_t failures = 0;
    std::string error;
    bool refused = false;
};
PostLoadState post_load_state();

}  // namespace qel::gpu
