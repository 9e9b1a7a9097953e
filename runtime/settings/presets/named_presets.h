// Named presets: nine looks built on an enhancement level, and the
// arcade-original look used to switch to the untouched arcade presentation.
#pragma once

#include <string>
#include <vector>

#include "runtime/settings/pc_settings.h"

namespace qel {

struct PresetInfo {
    const char* name;
    const char* label;
    const char* description;
};

const std::vector<PresetInfo>& preset_catalog();

// Applies the preset's options and stores the name in `preset`; "custom" only
// stores the name. An unknown name throws std::invalid_argument before
// anything changes.
void apply_preset(PcSettings& settings, const std::string& name);

// True when applying the preset would change nothing that equality compares.
bool preset_matches(const PcSettings& settings, const std::string& name);

void apply_arcade_original(PcSettings& settings);
bool matches_arcade_original(const PcSettings& settings);

}  // namespace qel
