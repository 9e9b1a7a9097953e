// The menu's quality level (0..3, the Enhancements tab's Off, Low, Medium
// and High) and the companion settings that follow a leading one.
#pragma once

#include <string>

#include "runtime/settings/pc_settings.h"

namespace qel {

// Quality 0..3 applies enhancement levels 0, 1, 3 and 6 and four traced
// shadow lights; 3 also raises every graphics option but motion blur and
// the three special-effect comfort options to its top choice, with sixteen
// shadow lights, 16x anisotropy, a soft hero light and the materials and
// effects that go with them. Other values change nothing.
void apply_enhancement_level(PcSettings& settings, int level);
// The lowest level 0..3 whose application leaves `settings` unchanged, else -1.
int matching_enhancement_level(const PcSettings& settings);
// Sets the settings that follow `key` from their leading setting's current
// value (decals, widescreen, crt_preset, sky_quality, lighting_mood,
// material_model, damage_reactions); any other key changes nothing.
void sync_companions(PcSettings& settings, const std::string& key);

// The form the quality detection calls.
void pc_menu_apply_enhancement_level(PcSettings& settings, int quality_level);

}  // namespace qel
