// The upscale stage's settings from the renderer record handed over: the
// upscaler's technique and quality (QEL_UPSCALER), the DLSS preset
// (QEL_DLSS_PRESET, "j" to "m" numbered 10 to 13) and the motion blur
// level (QEL_MOTION_BLUR), and the frame generation QEL_FRAMEGEN asks for.
#pragma once

#include <string>

#include "runtime/gpu/stage_glue/setting_lookup.h"
#include "runtime/gpu/upscale/presenter_device_provider.h"
#include "runtime/gpu/upscale/presenter_stage.h"

namespace qel::gpu {

struct UpscaleSettings {
    upscale::StageConfig config;
    bool needed = false;  // an upscaler with a quality, or motion blur, asks for the stage
};

UpscaleSettings upscale_settings(const RendererRecord& record);

upscale::FrameGeneration frame_generation_of(const RendererRecord& record);
const char* frame_generation_name(upscale::FrameGeneration fg);  // "dlss_g", "fsr_fg", "off"

}  // namespace qel::gpu
