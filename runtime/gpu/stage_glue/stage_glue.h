// The stage glue: the one place where presentation settings become the
// presenter's upscale stage. The platform installs the stages once its GPU
// presenter exists, hands every applied settings change on, and removes
// them at shutdown, when (with QEL_PRESENT_LOG) the stage's report lines go
// to standard error. The entry points are serialised by one mutex.
#pragma once

#include "runtime/gpu/stage_glue/upscale_settings.h"

namespace qel::gpu {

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

// The two report lines of a stage status.
std::string upscale_report(const upscale::StageStatus& status);

}  // namespace qel::gpu
