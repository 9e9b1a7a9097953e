// The stage glue's post half: the presentation variables that make the
// presenter's post stage (QEL_CRT, QEL_CRT_PRESET, QEL_CRT_SOURCE, the
// three QEL_HDR_ values, QEL_NATIVE_GRID, QEL_CRT_PRESET_DIR), the stage's
// creation and installation in the presenter's registry, its
// reconfiguration on every applied settings change, and its report line.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "runtime/gpu/post/presenter_post_stage.h"

namespace qel::gpu {

using PostPairs = std::vector<std::pair<std::string, std::string>>;

// The first pair named `name` in `list` (when given), else the environment
// (even an empty value), else `fallback`.
std::string post_setting(const PostPairs* list, const char* name, const char* fallback);

struct PostGlueSettings {
    post::StageSettings settings;
    bool needed = false;  // a look other than off, or the native grid
};
PostGlueSettings post_glue_settings(const PostPairs* list);

// Where the looks' preset files are: QEL_CRT_PRESET_DIR as it stands; else
// the `presets` folder beside the program or in the data folder
// (QEL_DATA_ROOT), whichever holds "consumer_tv.slangp" (the program's
// first); else the program's `presets` folder.
std::string post_preset_folder(const std::filesystem::path& program_folder);

// "POST stage: runtime ...; active preset ...; ...\n".
std::string post_report(const post::PresenterPostStage::Status& status);

// From the environment, once the GPU presenter exists: creates the stage
// when a look or the native grid asks for it and installs it.
void install_post_stage();
// An applied settings change: the stage is created, reconfigured, and
// installed or uninstalled (kept alive) as the settings ask.
void apply_post_settings(const PostPairs& list);
// Uninstalls and destroys the stage, after its report line when
// QEL_PRESENT_LOG is set. The presenter's thread no longer runs.
void remove_post_stage();

}  // namespace qel::gpu
