// PC settings record: defaults of the bindings, the key tables, equality and
// the enhancement mask.
#include "runtime/settings/pc_settings.h"

#include "runtime/settings/settings_text.h"

namespace qel {

std::array<std::array<std::string, PcSettings::kActionCount>, PcSettings::kPlayers>
PcSettings::default_key_bindings() {
    return {{
        {"W", "S", "A", "D", "J", "K", "L", "Return", "5", "H"},
        {"Up", "Down", "Left", "Right", "Keypad 1", "Keypad 2", "Keypad 3", "Keypad Enter", "6", "Keypad 4"},
        {},
        {},
    }};
}

std::array<std::array<std::string, PcSettings::kActionCount>, PcSettings::kPlayers>
PcSettings::default_pad_bindings() {
    const std::array<std::string, kActionCount> pad{"dpad_up", "dpad_down", "dpad_left", "dpad_right", "south",
                                                     "east",    "west",      "start",     "back",       "north"};
    return {{pad, pad, pad, pad}};
}

const std::vector<StringField>& string_fields() {
    static const std::vector<StringField> table{
        {"renderer", &PcSettings::renderer, {"software", "gpu_exact", "gpu_fast"}},
        {"pixel_stats", &PcSettings::pixel_stats, {"fast", "exact"}},
        {"depth_buffer", &PcSettings::depth_buffer, {"auto", "16bit"}},
        {"aa_mode", &PcSettings::aa_mode, {"off", "msaa2", "msaa4", "msaa8", "dlaa", "dlss_quality", "dlss_balanced", "dlss_performance", "dlss_ultra_performance", "fsr_native", "fsr_quality", "fsr_balanced", "fsr_performance", "fsr_ultra_performance", "xess_native", "xess_ultra_quality", "xess_quality", "xess_balanced", "xess_performance"}},
        {"texture_filter", &PcSettings::texture_filter, {"original", "bilinear", "trilinear", "anisotropic"}},
        {"dither", &PcSettings::dither, {"original", "off"}},
        {"aspect_ratio", &PcSettings::aspect_ratio, {"4:3", "16:10", "16:9", "21:9", "32:9", "auto", "custom"}},
        {"hud_style", &PcSettings::hud_style, {"original_pixels", "high_res", "inline"}},
        {"hud_scale", &PcSettings::hud_scale, {"fit", "integer"}},
        {"hud_filter", &PcSettings::hud_filter, {"sharp", "nearest"}},
        {"interpolation_latency", &PcSettings::interpolation_latency, {"automatic", "smoothest"}},
        {"frame_generation", &PcSettings::frame_generation, {"off", "dlss_g", "fsr_fg"}},
        {"dlss_preset", &PcSettings::dlss_preset, {"auto", "j", "k", "l", "m"}},
        {"crt_preset", &PcSettings::crt_preset, {"off", "royale", "kurozumi", "guest", "guest_hd", "lottes", "zfast", "custom", "arcade_cabinet", "consumer_tv", "clean"}},
        {"crt_preset_path", &PcSettings::crt_preset_path, {}},
        {"crt_source", &PcSettings::crt_source, {"native", "high_res", "as_is"}},
        {"hdr_sdr_decode", &PcSettings::hdr_sdr_decode, {"gamma22", "srgb"}},
        {"glyph_style", &PcSettings::glyph_style, {"auto", "xbox", "playstation", "nintendo"}},
        {"audio_device", &PcSettings::audio_device, {}},
        {"lan_discovery_address", &PcSettings::lan_discovery_address, {}},
        {"audio_resampler", &PcSettings::audio_resampler, {"standard", "high_quality"}},
        {"audio_dynamics", &PcSettings::audio_dynamics, {"full", "tv", "night"}},
        {"audio_spatial", &PcSettings::audio_spatial, {"stereo", "wide", "headphones", "surround_5_1", "surround_7_1"}},
        {"audio_reverb", &PcSettings::audio_reverb, {"off", "subtle", "realm"}},
        {"audio_music", &PcSettings::audio_music, {"original", "enhanced"}},
        {"audio_voice", &PcSettings::audio_voice, {"original", "enhanced"}},
        {"audio_ducking", &PcSettings::audio_ducking, {"off", "on"}},
        {"attract_sound", &PcSettings::attract_sound, {"off", "on"}},
        {"audio_sound_design", &PcSettings::audio_sound_design, {"original", "enhanced"}},
        {"audio_kill_sound", &PcSettings::audio_kill_sound, {"off", "on"}},
        {"ray_traced_lighting", &PcSettings::ray_traced_lighting, {"off", "low", "medium", "high", "ultra"}},
        {"ray_traced_gi", &PcSettings::ray_traced_gi, {"off", "low", "medium", "high"}},
        {"rt_world_geometry", &PcSettings::rt_world_geometry, {"off", "nearby", "full"}},
        {"draw_distance", &PcSettings::draw_distance, {"arcade", "extended", "max"}},
        {"motion_blur", &PcSettings::motion_blur, {"off", "low", "high"}},
        {"volumetric_lighting", &PcSettings::volumetric_lighting, {"off", "low", "medium", "high"}},
        {"god_rays", &PcSettings::god_rays, {"off", "standard", "high"}},
        {"path_tracing", &PcSettings::path_tracing, {"off", "low", "medium", "high", "ultra"}},
        {"rt_reflections", &PcSettings::rt_reflections, {"off", "standard", "high"}},
        {"bounce_quality", &PcSettings::bounce_quality, {"off", "low", "medium", "high"}},
        {"bounce_depth", &PcSettings::bounce_depth, {"1", "2", "3", "4"}},
        {"translucent_shadows", &PcSettings::translucent_shadows, {"off", "low", "high"}},
        {"delit_albedo", &PcSettings::delit_albedo, {"off", "auto", "strong"}},
        {"contact_shadows", &PcSettings::contact_shadows, {"off", "low", "high"}},
        {"rt_shadow_lights", &PcSettings::rt_shadow_lights, {"1", "2", "3", "4", "6", "8", "12", "16"}},
        {"scene_depth_of_field", &PcSettings::scene_depth_of_field, {"off", "cinematic"}},
        {"title_cinematic_camera", &PcSettings::title_cinematic_camera, {"on", "off"}},
        {"particle_quality", &PcSettings::particle_quality, {"original", "enhanced", "ultra"}},
        {"gpu_fx", &PcSettings::gpu_fx, {"off", "standard", "high"}},
        {"decals", &PcSettings::decals, {"off", "low", "high"}},
        {"special_fx", &PcSettings::special_fx, {"off", "standard", "high"}},
        {"special_fx_flash", &PcSettings::special_fx_flash, {"on", "off"}},
        {"special_fx_distortion", &PcSettings::special_fx_distortion, {"on", "off"}},
        {"reduced_motion", &PcSettings::reduced_motion, {"off", "on"}},
        {"material_model", &PcSettings::material_model, {"original", "pbr"}},
        {"pbr_texture_detail", &PcSettings::pbr_texture_detail, {"original", "derived"}},
        {"material_maps", &PcSettings::material_maps, {"off", "standard", "high"}},
        {"parallax_relief", &PcSettings::parallax_relief, {"off", "low", "high"}},
        {"water_quality", &PcSettings::water_quality, {"off", "standard", "enhanced", "ultra"}},
        {"transparent_surfaces", &PcSettings::transparent_surfaces, {"original", "enhanced"}},
        {"environment_lighting", &PcSettings::environment_lighting, {"off", "low", "high"}},
        {"sky_quality", &PcSettings::sky_quality, {"off", "enhanced", "ultra"}},
        {"lighting_mood", &PcSettings::lighting_mood, {"arcade", "enhanced"}},
        {"rt_specular", &PcSettings::rt_specular, {"off", "on"}},
        {"auto_exposure", &PcSettings::auto_exposure, {"off", "on"}},
        {"baked_light_sources", &PcSettings::baked_light_sources, {"off", "on"}},
        {"hero_light", &PcSettings::hero_light, {"off", "soft", "strong"}},
        {"living_flames", &PcSettings::living_flames, {"off", "on"}},
        {"surface_weathering", &PcSettings::surface_weathering, {"off", "low", "high"}},
        {"living_fog", &PcSettings::living_fog, {"off", "standard", "high"}},
        {"dynamic_weather", &PcSettings::dynamic_weather, {"off", "standard", "high"}},
        {"interactive_surfaces", &PcSettings::interactive_surfaces, {"off", "on"}},
        {"geometry_detail", &PcSettings::geometry_detail, {"original", "smoothed", "enhanced", "ultra"}},
        {"character_shading", &PcSettings::character_shading, {"off", "enhanced", "ultra"}},
        {"pickup_models", &PcSettings::pickup_models, {"off", "on"}},
        {"world_props", &PcSettings::world_props, {"off", "on"}},
        {"color_grading", &PcSettings::color_grading, {"off", "subtle", "gothic"}},
        {"select_3d_models", &PcSettings::select_3d_models, {"off", "on"}},
        {"hd_world_textures", &PcSettings::hd_world_textures, {"original", "enhanced"}},
        {"hd_hud_textures", &PcSettings::hd_hud_textures, {"original", "enhanced"}},
        {"hd_movies", &PcSettings::hd_movies, {"enhanced", "original"}},
        {"damage_reactions", &PcSettings::damage_reactions, {"off", "on"}},
        {"projectile_feedback", &PcSettings::projectile_feedback, {"off", "on"}},
        {"keep_hero_weapon", &PcSettings::keep_hero_weapon, {"off", "on"}},
        {"boss_pace", &PcSettings::boss_pace, {"arcade", "balanced", "fast"}},
        {"game_rate", &PcSettings::game_rate, {"arcade", "60", "uncapped"}},
        {"health_hint", &PcSettings::health_hint, {"smart", "always", "off"}},
        {"summoning_effects", &PcSettings::summoning_effects, {"off", "on"}},
        {"dismemberment", &PcSettings::dismemberment, {"off", "on"}},
        {"death_spectacle", &PcSettings::death_spectacle, {"off", "on"}},
        {"realm_atmosphere", &PcSettings::realm_atmosphere, {"off", "on"}},
        {"battle_marks", &PcSettings::battle_marks, {"off", "on"}},
        {"ground_mist", &PcSettings::ground_mist, {"off", "on"}},
        {"floor_arrows", &PcSettings::floor_arrows, {"smooth", "original"}},
        {"living_slimes", &PcSettings::living_slimes, {"off", "on"}},
        {"slime_generators", &PcSettings::slime_generators, {"off", "on"}},
        {"gore", &PcSettings::gore, {"off", "low", "medium", "high", "extreme"}},
        {"colour_assist", &PcSettings::colour_assist, {"off", "protanopia", "deuteranopia", "tritanopia"}},
        {"quality_source", &PcSettings::quality_source, {"default", "detected", "player"}},
    };
    return table;
}

const std::array<BoolField, 29> bool_fields{{
    {"smooth_analog", &PcSettings::smooth_analog},
    {"cheat_unlock_characters", &PcSettings::cheat_unlock_characters},
    {"console_saves", &PcSettings::console_saves},
    {"free_play", &PcSettings::free_play},
    {"continue_countdown", &PcSettings::continue_countdown},
    {"ingame_notifications", &PcSettings::ingame_notifications},
    {"code_characters", &PcSettings::code_characters},
    {"material_remaster", &PcSettings::material_remaster},
    {"hdr", &PcSettings::hdr},
    {"hardware_fog", &PcSettings::hardware_fog},
    {"crt_hot_reload", &PcSettings::crt_hot_reload},
    {"start_opens_pause", &PcSettings::start_opens_pause},
    {"update_check", &PcSettings::update_check},
    {"widescreen", &PcSettings::widescreen},
    {"ambient_light", &PcSettings::ambient_light},
    {"wide_activation", &PcSettings::wide_activation},
    {"wide_gameplay", &PcSettings::wide_gameplay},
    {"low_latency", &PcSettings::low_latency},
    {"vrr", &PcSettings::vrr},
    {"arcade_slowdown", &PcSettings::arcade_slowdown},
    {"scene_source", &PcSettings::scene_source},
    {"interpolation", &PcSettings::interpolation},
    {"crt_bezel", &PcSettings::crt_bezel},
    {"menu_high_contrast", &PcSettings::menu_high_contrast},
    {"special_fx_tiered", &PcSettings::special_fx_tiered},
    {"rumble_hits", &PcSettings::rumble_hits},
    {"rumble_combat", &PcSettings::rumble_combat},
    {"rumble_pickups", &PcSettings::rumble_pickups},
    {"rumble_progress", &PcSettings::rumble_progress},
}};

const std::array<UnsignedField, 5> unsigned_fields{{
    {"internal_scale", &PcSettings::internal_scale, 0, 8},
    {"hdr_paper_white", &PcSettings::hdr_paper_white, 80, 500},
    {"hdr_peak", &PcSettings::hdr_peak, 400, 10000},
    {"hud_opacity", &PcSettings::hud_opacity, 40, 100},
    {"lan_discovery_port", &PcSettings::lan_discovery_port, 1, 65535},
}};

const std::array<FloatField, 12> float_fields{{
    {"crt_corner_radius", &PcSettings::crt_corner_radius, 0.0f, 0.5f},
    {"brightness", &PcSettings::brightness, -1.0f, 1.0f},
    {"custom_aspect", &PcSettings::custom_aspect, 1.0f, 4.0f},
    {"safe_area", &PcSettings::safe_area, 0.5f, 1.0f},
    {"saturation", &PcSettings::saturation, 0.0f, 2.0f},
    {"contrast", &PcSettings::contrast, 0.0f, 2.0f},
    {"audio_boost_db", &PcSettings::audio_boost_db, 0.0f, 24.0f},
    {"audio_music_volume", &PcSettings::audio_music_volume, 0.0f, 100.0f},
    {"audio_ambience_volume", &PcSettings::audio_ambience_volume, 0.0f, 100.0f},
    {"menu_music_volume", &PcSettings::menu_music_volume, 0.0f, 100.0f},
    {"health_gold_cost", &PcSettings::health_gold_cost, 0.0f, 4.0f},
    {"rumble_strength", &PcSettings::rumble_strength, 0.0f, 1.0f},
}};

const std::array<const char*, PcSettings::kActionCount> actions{"up",     "down",  "left",  "right", "attack",
                                                                 "magic",  "turbo", "start", "coin",  "health"};

const std::array<const char*, 3> operator_names{"test", "service", "tilt"};

namespace {

std::string PcSettings::*const kOperatorKeys[3] = {&PcSettings::key_test, &PcSettings::key_service,
                                                   &PcSettings::key_tilt};
std::string PcSettings::*const kOperatorPads[3] = {&PcSettings::pad_test, &PcSettings::pad_service,
                                                   &PcSettings::pad_tilt};

}  // namespace

std::string& operator_key(PcSettings& s, std::size_t index) { return s.*kOperatorKeys[index]; }
const std::string& operator_key(const PcSettings& s, std::size_t index) { return s.*kOperatorKeys[index]; }
std::string& operator_pad(PcSettings& s, std::size_t index) { return s.*kOperatorPads[index]; }
const std::string& operator_pad(const PcSettings& s, std::size_t index) { return s.*kOperatorPads[index]; }

bool PcSettings::operator==(const PcSettings& o) const {
    for (const StringField& f : string_fields())
        if (this->*f.member != o.*f.member) return false;

    if (width != o.width || height != o.height || vsync != o.vsync || render_cap != o.render_cap ||
        integer_scaling != o.integer_scaling || anisotropy != o.anisotropy || render_workers != o.render_workers ||
        fullscreen_refresh != o.fullscreen_refresh || show_performance != o.show_performance ||
        pause_unfocused != o.pause_unfocused || skip_boot != o.skip_boot)
        return false;
    for (const BoolField& f : bool_fields)
        if (this->*f.member != o.*f.member) return false;
    for (const UnsignedField& f : unsigned_fields)
        if (this->*f.member != o.*f.member) return false;
    if (analog_deadzone != o.analog_deadzone || axis_deadzone != o.axis_deadzone ||
        hold_to_attack != o.hold_to_attack || turbo_cues != o.turbo_cues ||
        hold_to_attack_rate != o.hold_to_attack_rate || rumble != o.rumble)
        return false;

    // IEEE comparison: a NaN is unequal to everything, +0 equals -0.
    if (!(gamma == o.gamma) || !(sharpness == o.sharpness) || !(scanline_strength == o.scanline_strength) ||
        !(volume == o.volume) || !(ui_scale == o.ui_scale))
        return false;
    for (const FloatField& f : float_fields)
        if (!(this->*f.member == o.*f.member)) return false;
    for (std::size_t p = 0; p < kPlayers; ++p)
        if (!(stick_sensitivity[p] == o.stick_sensitivity[p])) return false;

    if (window_mode != o.window_mode || aspect_mode != o.aspect_mode || joystick_mode != o.joystick_mode ||
        scaling_filter != o.scaling_filter || anti_aliasing != o.anti_aliasing)
        return false;
    if (key_bindings != o.key_bindings || pad_bindings != o.pad_bindings || gamepad_device != o.gamepad_device)
        return false;
    if (key_test != o.key_test || key_service != o.key_service || key_tilt != o.key_tilt || pad_test != o.pad_test ||
        pad_service != o.pad_service || pad_tilt != o.pad_tilt)
        return false;

    if (unknown_lines.size() != o.unknown_lines.size()) return false;
    for (std::size_t i = 0; i < unknown_lines.size(); ++i)
        if (unknown_lines[i].key != o.unknown_lines[i].key || unknown_lines[i].value != o.unknown_lines[i].value)
            return false;
    if (unread_lines.size() != o.unread_lines.size()) return false;
    for (std::size_t i = 0; i < unread_lines.size(); ++i)
        if (unread_lines[i].text != o.unread_lines[i].text || unread_lines[i].reason != o.unread_lines[i].reason)
            return false;
    if (crt_params.size() != o.crt_params.size()) return false;
    for (std::size_t i = 0; i < crt_params.size(); ++i)
        if (crt_params[i].name != o.crt_params[i].name || !(crt_params[i].value == o.crt_params[i].value))
            return false;
    return true;
}

std::uint32_t PcSettings::enhancement_mask() const {
    struct Bit {
        std::string PcSettings::*member;
        std::uint32_t value;
    };
    static constexpr Bit kBits[] = {
        {&PcSettings::damage_reactions, 1u},     {&PcSettings::death_spectacle, 2u},
        {&PcSettings::realm_atmosphere, 8u},     {&PcSettings::battle_marks, 16u},
        {&PcSettings::ground_mist, 32u},         {&PcSettings::projectile_feedback, 128u},
        {&PcSettings::keep_hero_weapon, 256u},   {&PcSettings::summoning_effects, 512u},
        {&PcSettings::dismemberment, 1024u},
    };
    std::uint32_t mask = 0;
    for (const Bit& b : kBits)
        if (this->*b.member == "on") mask |= b.value;
    return mask;
}

}  // namespace qel

namespace qel {
std::string crt_params_list(const PcSettings& s) {
    std::string text;
    for (const CrtParam& p : s.crt_params) {
        if (!text.empty()) text += ';';
        text += p.name + "=" + settings_float_text(p.value);
    }
    return text;
}
}  // namespace qel
