// The settings each tab of the menu owns, and the settings that change the
// picture. A field no tab lists (quality_source, renderer, the stored-only
// keys, the kept lines) is never touched by a tab's revert or defaults.
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/settings/graphics_options.h"

namespace qel::pc_menu {
namespace {

void copy_general(PcSettings& to, const PcSettings& from) {
    to.window_mode = from.window_mode;
    to.width = from.width;
    to.height = from.height;
    to.fullscreen_refresh = from.fullscreen_refresh;
    to.widescreen = from.widescreen;
    to.wide_gameplay = from.wide_gameplay;
    to.aspect_ratio = from.aspect_ratio;
    to.ambient_light = from.ambient_light;
    to.vsync = from.vsync;
    to.render_cap = from.render_cap;
    to.gamma = from.gamma;
    to.hdr = from.hdr;
    to.hdr_paper_white = from.hdr_paper_white;
    to.hdr_peak = from.hdr_peak;
    to.ui_scale = from.ui_scale;
    to.show_performance = from.show_performance;
    to.pause_unfocused = from.pause_unfocused;
    to.skip_boot = from.skip_boot;
    to.update_check = from.update_check;
    to.console_saves = from.console_saves;
    to.free_play = from.free_play;
    to.health_gold_cost = from.health_gold_cost;
    to.continue_countdown = from.continue_countdown;
    to.ingame_notifications = from.ingame_notifications;
    to.boss_pace = from.boss_pace;
    to.game_rate = from.game_rate;
    to.health_hint = from.health_hint;
    to.colour_assist = from.colour_assist;
    to.hud_opacity = from.hud_opacity;
    to.menu_high_contrast = from.menu_high_contrast;
}

// The graphics options come with their bands.
void copy_enhancements(PcSettings& to, const PcSettings& from) {
    // The two accessibility picture fields belong to General; the HUD style
    // stays here, with the page that shows it.
    const std::string colour_assist = to.colour_assist;
    const std::uint32_t hud_opacity = to.hud_opacity;
    copy_preview_fields(to, from);
    to.colour_assist = colour_assist;
    to.hud_opacity = hud_opacity;
    to.aa_mode = from.aa_mode;
    to.interpolation = from.interpolation;
    to.frame_generation = from.frame_generation;
    to.low_latency = from.low_latency;
    to.scanline_strength = from.scanline_strength;
    to.scene_source = from.scene_source;
    to.preset = from.preset;
}

// The levels and mixing rows come with their bands.
void copy_audio(PcSettings& to, const PcSettings& from) {
    to.volume = from.volume;
    to.audio_device = from.audio_device;
}

// All four players, whichever the page shows, and the cabinet switches.
void copy_controls(PcSettings& to, const PcSettings& from) {
    to.gamepad_device = from.gamepad_device;
    to.analog_deadzone = from.analog_deadzone;
    to.smooth_analog = from.smooth_analog;
    to.rumble = from.rumble;
    to.rumble_strength = from.rumble_strength;
    to.rumble_hits = from.rumble_hits;
    to.rumble_combat = from.rumble_combat;
    to.rumble_pickups = from.rumble_pickups;
    to.rumble_progress = from.rumble_progress;
    to.hold_to_attack = from.hold_to_attack;
    to.turbo_cues = from.turbo_cues;
    to.hold_to_attack_rate = from.hold_to_attack_rate;
    to.key_bindings = from.key_bindings;
    to.pad_bindings = from.pad_bindings;
    to.key_test = from.key_test;
    to.key_service = from.key_service;
    to.key_tilt = from.key_tilt;
    to.pad_test = from.pad_test;
    to.pad_service = from.pad_service;
    to.pad_tilt = from.pad_tilt;
    to.axis_deadzone = from.axis_deadzone;
    to.stick_sensitivity = from.stick_sensitivity;
    to.joystick_mode = from.joystick_mode;
    to.glyph_style = from.glyph_style;
    to.start_opens_pause = from.start_opens_pause;
}

void copy_cheats(PcSettings& to, const PcSettings& from) {
    to.cheat_unlock_characters = from.cheat_unlock_characters;
    to.code_characters = from.code_characters;
}

}  // namespace

bool copy_tab_fields(PcSettings& to, const PcSettings& from, int tab) {
    // The settings of the tab's rows drawn from their descriptors: its
    // bands and its catalog rows under the page's own rows.
    for (const SettingInfo& setting : setting_catalog()) {
        const bool drawn = setting.menu == MenuRow::catalog || setting.menu_text.band != MenuBand::none;
        if (drawn && setting.status != SettingStatus::stored_only && tab_of_page(setting.page) == tab)
            setting_copy(to, from, setting);
    }
    switch (tab) {
    case 0: copy_general(to, from); break;
    case 1: copy_enhancements(to, from); break;
    case 2: copy_audio(to, from); break;
    case 3: copy_controls(to, from); break;
    case 4: copy_cheats(to, from); break;
    default: return false;
    }
    forget_values(to);
    return true;
}

void copy_preview_fields(PcSettings& to, const PcSettings& from) {
    for (const GraphicsOption& o : graphics_options())
        if (o.applies == 0) to.*o.member = from.*o.member;
    to.anisotropy = from.anisotropy;
    to.material_remaster = from.material_remaster;
    to.pbr_texture_detail = from.pbr_texture_detail;
    to.material_maps = from.material_maps;
    to.transparent_surfaces = from.transparent_surfaces;
    to.realm_atmosphere = from.realm_atmosphere;
    to.ground_mist = from.ground_mist;
    to.projectile_feedback = from.projectile_feedback;
    to.battle_marks = from.battle_marks;
    to.floor_arrows = from.floor_arrows;
    to.rt_world_geometry = from.rt_world_geometry;
    to.rt_shadow_lights = from.rt_shadow_lights;
    to.delit_albedo = from.delit_albedo;
    to.crt_preset = from.crt_preset;
    to.crt_source = from.crt_source;
    to.hud_style = from.hud_style;
    to.colour_assist = from.colour_assist;
    to.hud_opacity = from.hud_opacity;
    forget_values(to);
}

}  // namespace qel::pc_menu
