// The upscale stage's settings as the presentation variables say them:
// QEL_UPSCALER ("dlaa", or a technique word and a quality word joined by
// the first "_"), QEL_DLSS_PRESET ("j" to "m") and QEL_MOTION_BLUR, and the
// frame generation QEL_FRAMEGEN asks for.
#pragma once

#include <string>

#include "runtime/gpu/stage_glue/setting_lookup.h"
#include "runtime/gpu/upscale/presenter_device_provider.h"
#include "runtime/gpu/upscale/presenter_stage.h"

namespace qel::gpu {

struct UpscaleSettings {
    upscale::StageConfig config;
    bool needed = false;  // an upscaler or motion blur asks for the stage
};

UpscaleSettings upscale_settings(const SettingPairs* list);

// QEL_FRAMEGEN: "dlss", "dlssg", "dlss_g", "dlss-g"; "fsr", "fsr3", "fsrfg",
// "fsr_fg" (lowercased first); off for anything else.
upscale::FrameGeneration frame_generation_setting(const std::string& value);
const char* frame_generation_name(upscale::FrameGeneration fg);  // "dlss_g", "fsr_fg", "off"

}  // namespace qel::gpu
