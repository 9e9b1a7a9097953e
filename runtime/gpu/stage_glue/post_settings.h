// The post stage's settings from the renderer record handed over (the
// look QEL_CRT, its preset file QEL_CRT_PRESET, the picture it receives
// QEL_CRT_SOURCE, the preset's parameter values QEL_CRT_PARAMS and
// reloading QEL_CRT_WATCH, the three QEL_HDR_ levels) and the native
// grid, and where the looks' preset files are found (QEL_CRT_PRESET_DIR).
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "runtime/gpu/post/presenter_post_stage.h"
#include "runtime/gpu/stage_glue/setting_lookup.h"

namespace qel::gpu {

struct PostGlueSettings {
    post::StageSettings settings;
    bool needed = false;  // a look other than off, or the native grid
};
// `native_grid`: the stock arcade view scales the picture on its pixel grid.
PostGlueSettings post_glue_settings(const RendererRecord& record, bool native_grid);

// Where the looks' preset files are: QEL_CRT_PRESET_DIR as it stands; else
// the `presets` folder beside the program or in the data folder
// (QEL_DATA_ROOT), whichever holds "consumer_tv.slangp" (the program's
// first); else the program's `presets` folder.
std::string post_preset_folder(const std::filesystem::path& program_folder);

}  // namespace qel::gpu
