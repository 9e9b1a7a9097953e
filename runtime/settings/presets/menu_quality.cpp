// The menu's quality level and the companion settings.
#include "runtime/settings/presets/menu_quality.h"

#include "runtime/settings/enhancement_levels.h"
#include "runtime/settings/graphics_options.h"

namespace qel {

// Turns a menu quality level into concrete settings, recognises which level a set of settings
// already has, and carries a changed leading setting over to its companions. Applying a level runs
// the shared enhancement preset first and then overwrites parts of it, so later assignments win.
// Recognition has no table of its own: it applies each level to a copy and compares, and so
// follows changes made to the levels.
void apply_enhancement_level(PcSettings& s, int level) {
    static constexpr int kPresets[] = {0, 1, 3, 6};
    // Must precede the array access; levels 0 to 3 index the four entries, so level 2 picks 3.
    if (level < 0 || level > 3) return;
    apply_enhancement_preset(s, kPresets[level]);
    s.rt_shadow_lights = "4";
    if (level != 3) return;
    for (const GraphicsOption& option : graphics_options()) {
        // Calling back() on an empty list is undefined. Elsewhere the last choice counts as the
        // top one, so the order of choices matters.
        if (option.choices.empty()) continue;
        if (option.member == &PcSettings::motion_blur || option.member == &PcSettings::special_fx_flash ||
            option.member == &PcSettings::special_fx_distortion || option.member == &PcSettings::reduced_motion)
            continue;
        s.*option.member = option.choices.back().value;
    }
    // These come after the loop so that they win over a choice it made for the same field; the
    // light count replaces the "4" set above.
    s.rt_world_geometry = "full";
    s.rt_shadow_lights = "16";
    s.anisotropy = 16;
    s.hero_light = "soft";
    s.material_remaster = true;
    s.pbr_texture_detail = "derived";
    s.material_maps = "high";
    s.transparent_surfaces = "enhanced";
    s.projectile_feedback = "on";
    s.battle_marks = "on";
    s.ground_mist = "on";
    s.realm_atmosphere = "on";
}

int matching_enhancement_level(const PcSettings& settings) {
    for (int level = 0; level <= 3; ++level) {
        PcSettings copy = settings;
        apply_enhancement_level(copy, level);
        if (copy == settings) return level;
    }
    return -1;
}

// Call after the leading setting has its new value, since the companions are derived from it.
void sync_companions(PcSettings& s, const std::string& key) {
    if (key == "decals") {
        s.battle_marks = s.decals == "off" ? "off" : "on";
    } else if (key == "widescreen") {
        // Switching widescreen off leaves the ratio as it is.
        if (s.widescreen && s.aspect_ratio == "4:3") s.aspect_ratio = "auto";
    } else if (key == "crt_preset") {
        if (s.crt_preset != "off" && s.scene_source) s.crt_source = "high_res";
    } else if (key == "sky_quality") {
        s.realm_atmosphere = s.sky_quality == "off" ? "off" : "on";
        // Ultra alone brings mist: "enhanced" gives atmosphere on and mist off.
        s.ground_mist = s.sky_quality == "ultra" ? "on" : "off";
    } else if (key == "lighting_mood") {
        const bool arcade = s.lighting_mood == "arcade";
        s.auto_exposure = arcade ? "off" : "on";
        s.color_grading = arcade ? "off" : "gothic";
    } else if (key == "material_model") {
        const bool pbr = s.material_model == "pbr";
        s.material_remaster = pbr;
        s.pbr_texture_detail = pbr ? "derived" : "original";
        s.material_maps = pbr ? "high" : "standard";
        s.transparent_surfaces = pbr ? "enhanced" : "original";
    } else if (key == "damage_reactions") {
        s.projectile_feedback = s.damage_reactions;
    }
}

void pc_menu_apply_enhancement_level(PcSettings& settings, int quality_level) {
    apply_enhancement_level(settings, quality_level);
}

}  // namespace qel
