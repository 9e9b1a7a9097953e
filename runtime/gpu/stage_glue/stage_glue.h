// The stage glue: the one place where presentation settings become the
// presenter's upscale stage. The platform installs the stages once its GPU
// presenter exists, hands every applied settings change on, and removes
// them at shutdown, when (with QEL_PRESENT_LOG) the stage's report lines go
// to standard error. The entry points are serialised by one mutex.
#pragma once

#include "runtime/gpu/stage_glue/upscale_settings.h"
#include "runtime/gpu/upscale/presenter_device_provider.h"

namespace qel::gpu {

// Before the shared device is built: installs the upscaling device
// provider when the environment asks for Streamline (a DLSS upscaler,
// Reflex, DLSS Frame Generation or QEL_STREAMLINE_ALWAYS) or for frame
// generation. Once one is installed later calls do nothing.
void install_device_provider_early();
// From the environment; creates the upscale stage when an upscaler or
// motion blur is wanted and installs it in the presenter's registry.
void install_presenter_stages();
// The presentation pairs of an applied settings change; names missing
// from `list` come from the environment, then the defaults. An existing
// stage is reconfigured, never removed.
void apply_presentation_settings(const SettingPairs& list);
// Uninstalls and destroys the stage (after printing its report lines when
// QEL_PRESENT_LOG is set). The caller has stopped the presenter's thread.
void remove_presenter_stages();

// QEL_FRAMEGEN: "dlss", "dlssg", "dlss_g", "dlss-g"; "fsr", "fsr3", "fsrfg",
// "fsr_fg" (lowercased first); off for anything else.
upscale::FrameGeneration frame_generation_setting(const std::string& value);
const char* frame_generation_name(upscale::FrameGeneration fg);  // "dlss_g", "fsr_fg", "off"
// A setting read as a switch: off for "", "0", "off" and "false" (exactly).
bool setting_flag(const SettingPairs* list, const char* name);

// The two report lines of a stage status.
std::string upscale_report(const upscale::StageStatus& status);

}  // namespace qel::gpu
