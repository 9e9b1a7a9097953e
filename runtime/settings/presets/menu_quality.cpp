// The options menu's Quality control.
#include "runtime/settings/presets/menu_quality.h"

#include "runtime/settings/enhancement_levels.h"
#include "runtime/settings/graphics_options.h"

namespace qel {

void pc_menu_apply_enhancement_level(PcSettings& s, int quality_level) {
    static constexpr int kLevels[] = {0, 1, 3, 6};
    if (quality_level < 0 || quality_level > 3) return;
    apply_enhancement_preset(s, kLevels[quality_level]);
    s.rt_shadow_lights = "4";
    if (quality_level != 3) return;
    for (const GraphicsOption& option : graphics_options()) {
        if (option.choices.empty()) continue;
        if (option.member == &PcSettings::motion_blur || option.member == &PcSettings::special_fx_flash ||
            option.member == &PcSettings::special_fx_distortion || option.member == &PcSettings::reduced_motion)
            continue;
        s.*option.member = option.choices.back().value;
    }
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

}  // namespace qel
