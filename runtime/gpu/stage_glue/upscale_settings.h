// The upscale stage's settings as the presentation variables say them:
// QEL_UPSCALER ("dlaa", or a technique word and a quality word joined by
// the first "_"), QEL_DLSS_PRESET ("j" to "m") and QEL_MOTION_BLUR, each
// looked up in the applied pairs first, then in the environment.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "runtime/gpu/upscale/presenter_stage.h"

namespace qel::gpu {

using SettingPairs = std::vector<std::pair<std::string, std::string>>;

// The first pair named `name` in `list` (when given), else the environment
// (even an empty value), else `fallback`.
std::string setting_value(const SettingPairs* list, const char* name, const char* fallback);

struct UpscaleSettings {
    upscale::StageConfig config;
    bool needed = false;  // an upscaler or motion blur asks for the stage
};

UpscaleSettings upscale_settings(const SettingPairs* list);

}  // namespace qel::gpu
