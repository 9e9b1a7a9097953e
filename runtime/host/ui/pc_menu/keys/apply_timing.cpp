// When a change to a settings or menu key takes effect.
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/settings/graphics_options.h"
#include "runtime/settings/settings_catalog.h"

namespace qel::pc_menu {
namespace {

// Sorts a key into one of the timing words by the first rule that matches: the fixed display,
// instant and preview lists, then the option table's apply class, then the catalog's next-start
// flag. The order decides the answer, since a key caught by an early list is not looked up in the
// table.
bool one_of(const std::string& key, std::initializer_list<const char*> keys) {
    for (const char* k : keys)
        if (key == k) return true;
    return false;
}

}  // namespace

const char* apply_timing_of(const std::string& key) { return apply_timing_of(key, graphics_options()); }

const char* apply_timing_of(const std::string& key, const std::vector<GraphicsOption>& options) {
    if (one_of(key, {"width", "height", "resolution", "window_mode", "fullscreen_refresh"})) return kConfirm;
    if (one_of(key, {"ui_scale", "menu_high_contrast"})) return kInstant;
    if (one_of(key, {"colour_assist", "hud_opacity"})) return kPreview;
    const GraphicsOption* o = nullptr;
    for (const GraphicsOption& option : options)
        if (key == option.key) {
            o = &option;
            break;
        }
    if (o != nullptr) {
        // Class 1 waits for the next start and any other nonzero class is seen in play. Class 0
        // alone reaches the list below, which parts play-only effects from those the preview can
        // carry.
        if (o->applies == 1) return kRestart;
        if (o->applies != 0) return kPlay;
        // Effects seen only while playing.
        if (one_of(key, {"motion_blur", "scene_depth_of_field", "title_cinematic_camera", "damage_reactions",
                         "death_spectacle", "dismemberment", "summoning_effects", "keep_hero_weapon", "gpu_fx",
                         "decals", "gore", "special_fx", "special_fx_flash", "special_fx_distortion",
                         "reduced_motion"}))
            return kPlay;
        return kPreview;
    }
    if (one_of(key, {"hud_style", "anisotropy", "crt_preset"})) return kPreview;
    // A key outside the catalog too gives null here and ends at kApply.
    const SettingInfo* info = setting_info(key);
    if (info != nullptr && setting_applies_at_next_start(*info)) return kRestart;
    return kApply;
}

}  // namespace qel::pc_menu
