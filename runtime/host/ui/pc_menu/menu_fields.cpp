// The menu's table of tracked settings.
#include "runtime/host/ui/pc_menu/menu_fields.h"

#include <algorithm>
#include <unordered_map>

#include "runtime/settings/graphics_options.h"

namespace qel::pc_menu {
namespace {

// Builds one process-wide table that pairs a settings key with a pointer to its PcSettings field,
// so that code holding just the key can compare, copy or look up that field. The field overloads
// turn a member pointer into an entry, and the pointer's type decides the entry's kind.
// menu_fields joins the hand-ordered list with graphics options the list leaves out, once, on its
// first call. find_menu_field then builds a hash index that points into that table, so the table
// must not change or move afterwards.
MenuField field(const char* key, bool PcSettings::*m) { return {key, MenuField::flag, m, nullptr, nullptr, nullptr}; }
// The initialisers are positional, in the order key, kind, flag, real, count, text. The pointer
// has to sit in the slot that matches the kind, since differs and copy read that slot alone.
MenuField field(const char* key, float PcSettings::*m) { return {key, MenuField::real, nullptr, m, nullptr, nullptr}; }
// Member pointers do not convert between value types, so a setting declared as a plain int would
// match none of these overloads and stop the build rather than be read as the wrong type.
MenuField field(const char* key, std::uint32_t PcSettings::*m) {
    return {key, MenuField::count, nullptr, nullptr, m, nullptr};
}
// The entry keeps the key pointer without copying the characters, so the key must outlive the
// table; the string literals passed below do.
MenuField field(const char* key, std::string PcSettings::*m) {
    return {key, MenuField::text, nullptr, nullptr, nullptr, m};
}

// The tracked settings named here, in the menu's order.
std::vector<MenuField> listed_fields();

}  // namespace

// The kind selects the one member pointer that is set. The other three are null, and reading a
// record through a null member pointer is undefined behaviour, so a new kind needs its own case
// here and in copy.
bool MenuField::differs(const PcSettings& a, const PcSettings& b) const {
    switch (kind) {
    case flag: return a.*flag_member != b.*flag_member;
    // An exact comparison with no tolerance, so the smallest change of a slider counts, while 0.0
    // and -0.0 are equal. Two NaN values compare unequal, so a field holding NaN still differs
    // right after copy.
    case real: return !(a.*real_member == b.*real_member);
    case count: return a.*count_member != b.*count_member;
    case text: return a.*text_member != b.*text_member;
    }
    // Reached only when kind holds a value outside the four enumerators; such an entry reports no
    // difference.
    return false;
}

// Writes this one field of the target and leaves the rest of the record alone. With a kind outside
// the enumerators it does nothing. Passing the same record twice is harmless, as the field is then
// assigned to itself.
void MenuField::copy(PcSettings& to, const PcSettings& from) const {
    switch (kind) {
    case flag: to.*flag_member = from.*flag_member; break;
    case real: to.*real_member = from.*real_member; break;
    case count: to.*count_member = from.*count_member; break;
    case text: to.*text_member = from.*text_member; break;
    }
}

const std::vector<MenuField>& menu_fields() {
    // A function-local static: the lambda runs on the first call, and a concurrent first caller
    // waits for it. Being const, the vector never reallocates later, which keeps addresses of its
    // entries valid for find_menu_field.
    static const std::vector<MenuField> fields = [] {
        // Starting from the list keeps its order at the front; options are only ever appended.
        std::vector<MenuField> out = listed_fields();
        // Every graphics option is tracked, from the option table: one the
        // list does not name comes after it.
        for (const GraphicsOption& o : graphics_options()) {
            // Wrapping one side in std::string compares the characters; two bare char pointers
            // would compare addresses. The search covers out as it grows, so a key that occurs
            // twice in the option table is still appended once.
            const bool listed =
                std::any_of(out.begin(), out.end(), [&](const MenuField& f) { return std::string(f.key) == o.key; });
            // The type of o.member picks the overload, so the kind follows from the option table
            // without being stated.
            if (!listed) out.push_back(field(o.key, o.member));
        }
        return out;
    }();
    return fields;
}

namespace {

// The order here is the order of the finished table, so moving a line changes what callers list
// first. The key is spelled apart from the member, and a mismatch between them compiles. Repeats
// within this list are not filtered: the duplicate check in menu_fields covers just the options it
// appends.
std::vector<MenuField> listed_fields() {
    return {
        field("smooth_analog", &PcSettings::smooth_analog),
        field("cheat_unlock_characters", &PcSettings::cheat_unlock_characters),
        field("console_saves", &PcSettings::console_saves),
        field("free_play", &PcSettings::free_play),
        field("health_gold_cost", &PcSettings::health_gold_cost),
        field("continue_countdown", &PcSettings::continue_countdown),
        field("ingame_notifications", &PcSettings::ingame_notifications),
        field("code_characters", &PcSettings::code_characters),
        field("boss_pace", &PcSettings::boss_pace),
        field("game_rate", &PcSettings::game_rate),
        field("health_hint", &PcSettings::health_hint),
        field("window_mode", &PcSettings::window_mode),
        field("fullscreen_refresh", &PcSettings::fullscreen_refresh),
        field("ui_scale", &PcSettings::ui_scale),
        field("show_performance", &PcSettings::show_performance),
        field("pause_unfocused", &PcSettings::pause_unfocused),
        field("skip_boot", &PcSettings::skip_boot),
        field("update_check", &PcSettings::update_check),
        field("volume", &PcSettings::volume),
        field("audio_boost_db", &PcSettings::audio_boost_db),
        field("audio_music_volume", &PcSettings::audio_music_volume),
        field("menu_music_volume", &PcSettings::menu_music_volume),
        field("audio_ambience_volume", &PcSettings::audio_ambience_volume),
        field("widescreen", &PcSettings::widescreen),
        field("wide_gameplay", &PcSettings::wide_gameplay),
        field("ambient_light", &PcSettings::ambient_light),
        field("hud_style", &PcSettings::hud_style),
        field("renderer", &PcSettings::renderer),
        field("internal_scale", &PcSettings::internal_scale),
        field("scene_source", &PcSettings::scene_source),
        field("anisotropy", &PcSettings::anisotropy),
        field("gamma", &PcSettings::gamma),
        field("aa_mode", &PcSettings::aa_mode),
        field("interpolation", &PcSettings::interpolation),
        field("frame_generation", &PcSettings::frame_generation),
        field("low_latency", &PcSettings::low_latency),
        field("vsync", &PcSettings::vsync),
        field("vrr", &PcSettings::vrr),
        field("render_cap", &PcSettings::render_cap),
        field("crt_preset", &PcSettings::crt_preset),
        field("scanline_strength", &PcSettings::scanline_strength),
        field("hdr", &PcSettings::hdr),
        field("hdr_paper_white", &PcSettings::hdr_paper_white),
        field("hdr_peak", &PcSettings::hdr_peak),
        field("start_opens_pause", &PcSettings::start_opens_pause),
        field("glyph_style", &PcSettings::glyph_style),
        field("rumble_strength", &PcSettings::rumble_strength),
        field("rumble_hits", &PcSettings::rumble_hits),
        field("rumble_combat", &PcSettings::rumble_combat),
        field("rumble_pickups", &PcSettings::rumble_pickups),
        field("rumble_progress", &PcSettings::rumble_progress),
        field("audio_device", &PcSettings::audio_device),
        field("audio_dynamics", &PcSettings::audio_dynamics),
        field("audio_spatial", &PcSettings::audio_spatial),
        field("audio_reverb", &PcSettings::audio_reverb),
        field("audio_sound_design", &PcSettings::audio_sound_design),
        field("audio_kill_sound", &PcSettings::audio_kill_sound),
        field("audio_music", &PcSettings::audio_music),
        field("audio_voice", &PcSettings::audio_voice),
        field("audio_ducking", &PcSettings::audio_ducking),
        field("attract_sound", &PcSettings::attract_sound),
        field("ray_traced_lighting", &PcSettings::ray_traced_lighting),
        field("ray_traced_gi", &PcSettings::ray_traced_gi),
        field("draw_distance", &PcSettings::draw_distance),
        field("motion_blur", &PcSettings::motion_blur),
        field("gpu_fx", &PcSettings::gpu_fx),
        field("decals", &PcSettings::decals),
        field("path_tracing", &PcSettings::path_tracing),
        field("rt_reflections", &PcSettings::rt_reflections),
        field("bounce_quality", &PcSettings::bounce_quality),
        field("bounce_depth", &PcSettings::bounce_depth),
        field("translucent_shadows", &PcSettings::translucent_shadows),
        field("god_rays", &PcSettings::god_rays),
        field("special_fx", &PcSettings::special_fx),
        field("special_fx_flash", &PcSettings::special_fx_flash),
        field("special_fx_distortion", &PcSettings::special_fx_distortion),
        field("reduced_motion", &PcSettings::reduced_motion),
        field("contact_shadows", &PcSettings::contact_shadows),
        field("parallax_relief", &PcSettings::parallax_relief),
        field("water_quality", &PcSettings::water_quality),
        field("volumetric_lighting", &PcSettings::volumetric_lighting),
        field("scene_depth_of_field", &PcSettings::scene_depth_of_field),
        field("title_cinematic_camera", &PcSettings::title_cinematic_camera),
        field("keep_hero_weapon", &PcSettings::keep_hero_weapon),
        field("summoning_effects", &PcSettings::summoning_effects),
        field("living_slimes", &PcSettings::living_slimes),
        field("slime_generators", &PcSettings::slime_generators),
        field("dismemberment", &PcSettings::dismemberment),
        field("damage_reactions", &PcSettings::damage_reactions),
        field("death_spectacle", &PcSettings::death_spectacle),
        field("particle_quality", &PcSettings::particle_quality),
        field("material_model", &PcSettings::material_model),
        field("environment_lighting", &PcSettings::environment_lighting),
        field("sky_quality", &PcSettings::sky_quality),
        field("lighting_mood", &PcSettings::lighting_mood),
        field("auto_exposure", &PcSettings::auto_exposure),
        field("rt_specular", &PcSettings::rt_specular),
        field("baked_light_sources", &PcSettings::baked_light_sources),
        field("hero_light", &PcSettings::hero_light),
        field("living_flames", &PcSettings::living_flames),
        field("surface_weathering", &PcSettings::surface_weathering),
        field("living_fog", &PcSettings::living_fog),
        field("dynamic_weather", &PcSettings::dynamic_weather),
        field("interactive_surfaces", &PcSettings::interactive_surfaces),
        field("geometry_detail", &PcSettings::geometry_detail),
        field("character_shading", &PcSettings::character_shading),
        field("pickup_models", &PcSettings::pickup_models),
        field("world_props", &PcSettings::world_props),
        field("color_grading", &PcSettings::color_grading),
        field("select_3d_models", &PcSettings::select_3d_models),
        field("hd_world_textures", &PcSettings::hd_world_textures),
        field("hd_hud_textures", &PcSettings::hd_hud_textures),
        field("hd_movies", &PcSettings::hd_movies),
        field("gore", &PcSettings::gore),
        field("colour_assist", &PcSettings::colour_assist),
        field("hud_opacity", &PcSettings::hud_opacity),
        field("menu_high_contrast", &PcSettings::menu_high_contrast),
    };
}

}  // namespace

const MenuField* find_menu_field(const std::string& key) {
    // Calling menu_fields inside the initialiser completes the table before the index. Statics are
    // destroyed in reverse order, so the index also goes first and never outlives the entries it
    // points to.
    static const std::unordered_map<std::string, const MenuField*> index = [] {
        std::unordered_map<std::string, const MenuField*> m;
        // The loop variable must stay a reference: with a copy, &f would point to a temporary that
        // is gone after the iteration. For a repeated key, emplace keeps the entry that comes
        // first in the table.
        for (const MenuField& f : menu_fields()) m.emplace(f.key, &f);
        return m;
    }();
    const auto it = index.find(key);
    return it == index.end() ? nullptr : it->second;
}

// Clamps while the value is still signed, then converts: -1 becomes 0, 2 stays 2 and 7 becomes 3.
// Converted first, -1 would turn into a huge index and clamp to the last player instead.
std::size_t menu_player(int player) { return std::size_t(std::clamp(player, 0, int(PcSettings::kPlayers) - 1)); }

}  // namespace qel::pc_menu
