// Text form of the settings file.
#include "runtime/settings/settings_text.h"

#include <charconv>
#include <cstring>
#include <iterator>

#include "runtime/settings/settings_catalog.h"

namespace qel {
namespace {

class Writer {
public:
    void comment(const std::string& text) {
        out_ += text;
        out_ += '\n';
    }
    void line(const std::string& key, const std::string& value) {
        out_ += key;
        out_ += '=';
        out_ += value;
        out_ += '\n';
    }
    void line(const std::string& key, bool value) { line(key, std::string(value ? "1" : "0")); }
    void line(const std::string& key, std::int32_t value) { line(key, std::to_string(value)); }
    void line(const std::string& key, std::uint32_t value) { line(key, std::to_string(value)); }
    void line(const std::string& key, float value) { line(key, settings_float_text(value)); }
    void line(const std::string& key, const char* value) { line(key, std::string(value)); }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// The file's line order as every earlier build wrote it: the display lines,
// the enhancement lines, then the CRT parameters, the cabinet switches and
// each player's block.
constexpr const char* kDisplayLines[] = {
    "width", "height", "window_mode", "aspect_mode", "joystick_mode", "vsync", "render_cap", "volume", "ui_scale",
    "integer_scaling", "scaling_filter", "anti_aliasing", "anisotropy", "render_workers", "fullscreen_refresh",
    "gamma", "sharpness", "scanline_strength", "show_performance", "pause_unfocused", "skip_boot",
};

constexpr const char* kEnhancementLines[] = {
    "renderer", "pixel_stats", "depth_buffer", "aa_mode", "texture_filter", "dither", "aspect_ratio", "hud_style",
    "hud_scale", "hud_filter", "interpolation_latency", "frame_generation", "dlss_preset", "crt_preset",
    "crt_preset_path", "crt_source", "hdr_sdr_decode", "glyph_style", "audio_device", "lan_discovery_address",
    "audio_resampler", "audio_dynamics", "audio_spatial", "audio_reverb", "audio_music", "audio_voice",
    "audio_ducking", "attract_sound", "audio_sound_design", "audio_kill_sound", "ray_traced_lighting",
    "ray_traced_gi", "rt_world_geometry", "draw_distance", "motion_blur", "volumetric_lighting", "god_rays",
    "path_tracing", "rt_reflections", "bounce_quality", "bounce_depth", "translucent_shadows", "delit_albedo",
    "contact_shadows", "rt_shadow_lights", "scene_depth_of_field", "title_cinematic_camera", "particle_quality",
    "gpu_fx", "decals", "special_fx", "special_fx_flash", "special_fx_distortion", "reduced_motion",
    "material_model", "pbr_texture_detail", "material_maps", "parallax_relief", "water_quality",
    "transparent_surfaces", "environment_lighting", "sky_quality", "lighting_mood", "rt_specular", "auto_exposure",
    "baked_light_sources", "hero_light", "living_flames", "surface_weathering", "living_fog", "dynamic_weather",
    "interactive_surfaces", "geometry_detail", "character_shading", "pickup_models", "world_props", "color_grading",
    "select_3d_models", "hd_world_textures", "hd_hud_textures", "hd_movies", "damage_reactions",
    "projectile_feedback", "keep_hero_weapon", "boss_pace", "game_rate", "health_hint", "summoning_effects",
    "dismemberment", "death_spectacle", "realm_atmosphere", "battle_marks", "ground_mist", "floor_arrows",
    "living_slimes", "slime_generators", "gore", "colour_assist", "quality_source", "internal_scale",
    "hdr_paper_white", "hdr_peak", "hud_opacity", "lan_discovery_port", "crt_corner_radius", "brightness",
    "custom_aspect", "safe_area", "saturation", "contrast", "audio_boost_db", "audio_music_volume",
    "audio_ambience_volume", "menu_music_volume", "health_gold_cost", "rumble_strength", "smooth_analog",
    "cheat_unlock_characters", "console_saves", "free_play", "continue_countdown", "ingame_notifications",
    "code_characters", "material_remaster", "hdr", "hardware_fog", "crt_hot_reload", "start_opens_pause",
    "update_check", "widescreen", "ambient_light", "wide_activation", "wide_gameplay", "low_latency", "vrr",
    "arcade_slowdown", "scene_source", "interpolation", "crt_bezel", "menu_high_contrast", "special_fx_tiered",
    "rumble_hits", "rumble_combat", "rumble_pickups", "rumble_progress",
};

constexpr const char* kPlayerLines[] = {
    "gamepad_device", "analog_deadzone", "axis_deadzone", "hold_to_attack", "hold_to_attack_rate", "turbo_cues",
    "stick_sensitivity", "rumble",
};

bool listed(const auto& keys, const char* key) {
    for (const char* k : keys)
        if (std::strcmp(k, key) == 0) return true;
    return false;
}

// A setting of the record written after the lines of the fixed order: a
// descriptor with a member that no line above names and that the cabinet
// and player blocks do not write.
bool later_setting(const SettingInfo& setting) {
    if (std::holds_alternative<std::monostate>(setting.member) || setting.per_player()) return false;
    if (std::strncmp(setting.key, "key_", 4) == 0) return false;
    return !listed(kDisplayLines, setting.key) && !listed(kEnhancementLines, setting.key);
}

}  // namespace

std::string settings_float_text(float value) {
    // The shortest text that reads back as the same float: 0.7f is "0.7",
    // not the "0.699999988" of nine significant digits.
    char buf[48];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

const std::vector<const SettingInfo*>& settings_file_order() {
    static const std::vector<const SettingInfo*> order = [] {
        std::vector<const SettingInfo*> out;
        for (const char* key : kDisplayLines) out.push_back(setting_descriptor(key));
        for (const char* key : kEnhancementLines) out.push_back(setting_descriptor(key));
        // A setting added since follows them, in the descriptors' order.
        for (const SettingInfo& setting : setting_descriptors())
            if (later_setting(setting)) out.push_back(&setting);
        return out;
    }();
    return order;
}

std::string settings_text(const PcSettings& s) {
    Writer w;
    const std::vector<const SettingInfo*>& order = settings_file_order();
    w.comment("# PC presentation/input options. These never modify the arcade logic clock.");
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i == std::size(kDisplayLines))
            w.comment("# Enhancement options. docs/pc_settings_menu.md lists which of them the port acts on today.");
        w.line(order[i]->key, setting_file_text(s, *order[i]));
    }
    for (const CrtParam& p : s.crt_params) w.line("crt_param." + p.name, p.value);
    w.comment("# Cabinet switches (keyboard key, and a button on any controller)");
    for (std::size_t i = 0; i < operator_names.size(); ++i) {
        w.line(std::string("key_") + operator_names[i], operator_key(s, i));
        w.line(std::string("pad_") + operator_names[i], operator_pad(s, i));
    }
    for (std::size_t p = 0; p < PcSettings::kPlayers; ++p) {
        const std::string prefix = "p" + std::to_string(p + 1) + "_";
        for (const char* name : kPlayerLines) {
            w.line(prefix + name, setting_file_text(s, *setting_descriptor(prefix + name), p));
        }
        for (const SettingInfo& setting : setting_descriptors())
            if (setting.per_player() && !listed(kPlayerLines, setting.key + 3))
                w.line(prefix + (setting.key + 3), setting_file_text(s, setting, p));
        for (std::size_t a = 0; a < PcSettings::kActionCount; ++a) {
            w.line(prefix + actions[a], s.key_bindings[p][a]);
            w.line(prefix + "pad_" + actions[a], s.pad_bindings[p][a]);
        }
    }
    if (!s.unknown_lines.empty()) {
        w.comment("# Lines this build does not use, kept for the build that wrote them");
        for (const KeptLine& kept : s.unknown_lines) w.line(kept.key, kept.value);
    }
    if (!s.unread_lines.empty()) {
        w.comment(kUnreadHeading);
        for (const UnreadLine& kept : s.unread_lines) {
            if (!kept.reason.empty()) w.comment(kUnreadReasonPrefix + kept.reason);
            w.comment(kUnreadLinePrefix + kept.text);
        }
    }
    return w.take();
}

}  // namespace qel
