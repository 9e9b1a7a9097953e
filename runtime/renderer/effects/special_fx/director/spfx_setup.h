// The director's configuration files at start-up: the candidate effect-map
// files, the tune folder beside the map that loaded (or named by the
// environment), and the one-line description the renderer prints.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/renderer/effects/special_fx/director/spfx_core.h"

namespace qel::spfx {

// The switches' effect map when not empty, <program>/fx/effect_map.json,
// assets/fx/effect_map.json (relative to the working folder).
[[nodiscard]] std::vector<std::filesystem::path> effect_map_candidates(const SpfxSwitches& switches,
                                                                       const std::filesystem::path& program_dir);
// The switches' tune folder when not empty, the folder "tune" beside the
// loaded map file (when one loaded), <program>/fx/tune, assets/fx/tune.
[[nodiscard]] std::vector<std::filesystem::path> tune_folder_candidates(const SpfxSwitches& switches,
                                                                        const std::string& map_source,
                                                                        const std::filesystem::path& program_dir);
// Loads the effect map from its candidates and the first tune candidate that
// is a folder (none: no recipes); the description of what was used.
std::string load_effect_config(SpfxCore& core, const SpfxSwitches& switches,
                               const std::filesystem::path& program_dir);

}  // namespace qel::spfx
