// Enhancement levels: the level table and its writer, matcher and the
// ray-tracing switch.
#include "runtime/settings/enhancement_levels.h"

#include <cstring>

#include "runtime/settings/graphics_options.h"

namespace qel {

// Keeps the graded values of the enhancement settings in one table and works on a PcSettings
// record through it. Writing a level and recognising one both go through visit_enhancement_preset,
// which pairs each row's member with the value in the level's column, so a new row takes part in
// both at once. The ray-tracing switch does not read the levels: it takes its values from the
// graphics options table and three fixed words. Nothing here keeps state between calls except the
// constant tables, built on first use.
const std::vector<EnhancementRow>& enhancement_rows() {
    // Each row gives its kind, the number, flag and text member pointers, then seven texts or
    // seven numbers, indexed by level. The kind must agree with the one pointer that is set,
    // because the traversal picks the pointer by kind alone. A text row needs all seven words: a
    // shorter list still compiles but ends in null pointers, which cannot be assigned to a
    // std::string. Levels do not rise in every row: ray_traced_gi is "high" at level 4, "medium"
    // at 5 and "high" again at 6.
    static const std::vector<EnhancementRow> rows{
    {EnhancementRow::unsigned_value, &PcSettings::anisotropy, nullptr, nullptr, {}, {1, 4, 8, 16, 16, 16, 16}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::damage_reactions, {"off", "on", "on", "on", "on", "on", "on"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::projectile_feedback, {"off", "on", "on", "on", "on", "on", "on"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::keep_hero_weapon, {"off", "on", "on", "on", "on", "on", "on"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::summoning_effects, {"off", "on", "on", "on", "on", "on", "on"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::death_spectacle, {"off", "off", "on", "on", "on", "on", "on"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::dismemberment, {"off", "off", "on", "on", "on", "on", "on"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::realm_atmosphere, {"off", "off", "on", "on", "on", "on", "on"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::battle_marks, {"off", "off", "on", "on", "on", "on", "on"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::ground_mist, {"off", "off", "off", "on", "on", "on", "on"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::ray_traced_lighting, {"off", "off", "low", "high", "ultra", "ultra", "ultra"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::ray_traced_gi, {"off", "off", "off", "medium", "high", "medium", "high"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::rt_world_geometry, {"nearby", "nearby", "nearby", "nearby", "nearby", "nearby", "nearby"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::draw_distance, {"arcade", "arcade", "extended", "max", "max", "max", "max"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::volumetric_lighting, {"off", "off", "off", "low", "high", "medium", "high"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::god_rays, {"off", "off", "standard", "standard", "high", "high", "high"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::path_tracing, {"off", "off", "off", "off", "off", "off", "ultra"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::rt_reflections, {"off", "off", "off", "standard", "high", "standard", "high"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::bounce_quality, {"high", "low", "medium", "high", "high", "high", "high"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::bounce_depth, {"2", "1", "2", "2", "3", "3", "4"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::translucent_shadows, {"off", "off", "low", "low", "high", "high", "high"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::contact_shadows, {"off", "off", "low", "high", "high", "high", "high"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::scene_depth_of_field, {"off", "off", "off", "cinematic", "cinematic", "cinematic", "cinematic"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::particle_quality, {"original", "original", "enhanced", "enhanced", "ultra", "ultra", "ultra"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::gpu_fx, {"off", "off", "off", "standard", "high", "standard", "high"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::special_fx, {"off", "off", "standard", "standard", "high", "standard", "high"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::decals, {"off", "off", "low", "high", "high", "high", "high"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::gore, {"off", "off", "low", "high", "extreme", "high", "extreme"}, {}},
    {EnhancementRow::bool_value, nullptr, &PcSettings::material_remaster, nullptr, {}, {0, 0, 1, 1, 1, 1, 1}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::material_model, {"original", "original", "pbr", "pbr", "pbr", "pbr", "pbr"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::pbr_texture_detail, {"original", "original", "derived", "derived", "derived", "derived", "derived"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::material_maps, {"standard", "standard", "standard", "high", "high", "high", "high"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::parallax_relief, {"off", "off", "off", "low", "high", "high", "high"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::water_quality, {"off", "off", "standard", "enhanced", "ultra", "enhanced", "ultra"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::transparent_surfaces, {"original", "original", "enhanced", "enhanced", "enhanced", "enhanced", "enhanced"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::environment_lighting, {"off", "off", "low", "low", "high", "high", "high"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::sky_quality, {"off", "off", "enhanced", "enhanced", "ultra", "ultra", "ultra"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::lighting_mood, {"arcade", "enhanced", "enhanced", "enhanced", "enhanced", "enhanced", "enhanced"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::auto_exposure, {"off", "on", "on", "on", "on", "on", "on"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::rt_specular, {"off", "off", "on", "on", "on", "on", "on"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::living_flames, {"off", "off", "on", "on", "on", "on", "on"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::baked_light_sources, {"off", "off", "off", "on", "on", "on", "on"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::hero_light, {"off", "off", "off", "soft", "soft", "soft", "soft"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::surface_weathering, {"off", "low", "low", "high", "high", "high", "high"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::living_fog, {"off", "off", "standard", "high", "high", "high", "high"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::dynamic_weather, {"off", "off", "standard", "standard", "high", "high", "high"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::interactive_surfaces, {"off", "off", "off", "on", "on", "on", "on"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::geometry_detail, {"original", "original", "smoothed", "smoothed", "ultra", "enhanced", "ultra"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::character_shading, {"off", "off", "enhanced", "enhanced", "ultra", "ultra", "ultra"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::pickup_models, {"off", "off", "on", "on", "on", "on", "on"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::world_props, {"off", "off", "off", "on", "on", "on", "on"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::color_grading, {"off", "gothic", "gothic", "gothic", "gothic", "gothic", "gothic"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::hd_world_textures, {"original", "enhanced", "enhanced", "enhanced", "enhanced", "enhanced", "enhanced"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::hd_hud_textures, {"original", "enhanced", "enhanced", "enhanced", "enhanced", "enhanced", "enhanced"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::living_slimes, {"on", "on", "on", "on", "on", "on", "on"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::slime_generators, {"on", "on", "on", "on", "on", "on", "on"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::hd_movies, {"enhanced", "enhanced", "enhanced", "enhanced", "enhanced", "enhanced", "enhanced"}, {}},
    {EnhancementRow::text_value, nullptr, nullptr, &PcSettings::title_cinematic_camera, {"on", "on", "on", "on", "on", "on", "on"}, {}},
    };
    // Column 0 holds the same values as the member defaults of PcSettings, so a fresh record is
    // recognised as level 0. Changing a default or a value in that column alone ends this match.
    return rows;
}

// The options are named by settings key, as text, so the compiler does not notice when a setting
// is renamed; the key here has to follow by hand. None of these keys has a row in the level table,
// so applying a level keeps them: a record with reduced_motion "on" still has it on after level 6.
const std::vector<LevelsLeftOut>& options_without_levels() {
    // The player's comfort and accessibility choices: a level picks how the
    // game looks, not what the player can bear to see.
    static const std::vector<LevelsLeftOut> left{
        {"motion_blur", "a comfort choice: blur in motion troubles some players, so it is theirs to turn on"},
        {"special_fx_flash", "a comfort choice: the screen flash of heavy special attacks is the player's to allow"},
        {"special_fx_distortion", "a comfort choice: the heat haze and shockwaves of special attacks are the player's to allow"},
        {"reduced_motion", "an accessibility choice, the player's own, which no level may undo"},
    };
    return left;
}

// Overwrites the members named in the table and leaves the rest of the record alone, resolution,
// bindings and sound included. The record's preset name and quality_source are not updated here,
// and validate is not called.
void apply_enhancement_preset(PcSettings& settings, int level) {
    // The -1 that matching_enhancement_preset returns for no match can thus be passed in and
    // changes nothing.
    if (level < 0 || level >= kEnhancementLevels) return;
    // The lambda is generic because a row's member may be a number, a flag or a string. For text
    // rows the value is a const char* whose characters the assignment copies, so the record does
    // not point into the table.
    visit_enhancement_preset(settings, level, [](auto& member, auto value) {
        member = value;
        // Returning true keeps the traversal going; false would leave the record with a mix of two
        // levels.
        return true;
    });
}

namespace {

// Compares one column with the record and stops at the first row that differs. The level must lie
// within 0..6: outside it the visitor never runs and the initial true would be returned.
bool level_matches(const PcSettings& settings, int level) {
    bool matches = true;
    visit_enhancement_preset(settings, level, [&](const auto& member, auto value) {
        // A text member is a std::string, so this compares characters, not addresses, and case
        // counts. The result doubles as the signal to go on, so a later equal row cannot hide an
        // earlier difference.
        matches = member == value;
        return matches;
    });
    return matches;
}

}  // namespace

// Derives the level from the values instead of trusting a stored number. After level 5 is applied
// the result is 5; setting gore to "off" then gives -1, since no column has that mix. Changing
// motion_blur would still give 5, because it has no row.
int matching_enhancement_preset(const PcSettings& settings) {
    // No two columns are equal at present, so at most one level can match. If an edit made two
    // alike, the lower would be reported and the higher never.
    for (int level = 0; level < kEnhancementLevels; ++level)
        if (level_matches(settings, level)) return level;
    return -1;
}

// Puts options back to their defaults rather than to a common "off", since the word for the
// fallback differs from option to option.
bool graphics_disable_ray_tracing(PcSettings& settings) {
    bool changed = false;
    auto assign = [&](std::string& member, const std::string& value) {
        // Comparing before writing makes the result mean a real difference, so a record that
        // already holds the fallbacks returns false.
        if (member != value) {
            member = value;
            changed = true;
        }
    };
    for (const GraphicsOption& option : graphics_options()) {
        // An option without choices is passed over: option_default could give an empty string for
        // it, which would replace the stored word.
        if (option.needs != GraphicsOption::needs_ray_tracing || option.choices.empty()) continue;
        // The default is the option's named default value, or its first choice when it names none.
        // It does not come from the level table.
        assign(settings.*option.member, option_default(option));
    }
    // These three are set by name, whether or not the loop has reached them, and come after it so
    // that their words are the final ones. They equal the member defaults in PcSettings, so a
    // changed default there has to be repeated here.
    assign(settings.delit_albedo, "auto");
    assign(settings.rt_world_geometry, "nearby");
    assign(settings.rt_shadow_lights, "4");
    return changed;
}

}  // namespace qel
