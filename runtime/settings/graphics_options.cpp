// Graphics options of the menu's enhancements page: the settings each row
// edits, its choices from lowest to highest, and whether it needs hardware
// ray tracing. Until the page itself exists this holds just the data that the
// settings code reads.
#include "runtime/settings/graphics_options.h"

namespace qel {

const std::vector<GraphicsOption>& graphics_options() {
    static const std::vector<GraphicsOption> options{
        {"ray_traced_lighting", &PcSettings::ray_traced_lighting, GraphicsOption::needs_ray_tracing, {{"off", 0, "Off"}, {"low", 2, "Low"}, {"medium", 3, "Medium"}, {"high", 3, "High"}, {"ultra", 3, "Ultra"}}, ""},
        {"ray_traced_gi", &PcSettings::ray_traced_gi, GraphicsOption::needs_ray_tracing, {{"off", 0, "Off"}, {"low", 2, "Low"}, {"medium", 3, "Medium"}, {"high", 3, "High"}}, ""},
        {"path_tracing", &PcSettings::path_tracing, GraphicsOption::needs_ray_tracing, {{"off", 0, "Off"}, {"low", 2, "Low"}, {"medium", 3, "Medium"}, {"high", 3, "High"}, {"ultra", 3, "Ultra (Unleashed)"}}, ""},
        {"rt_reflections", &PcSettings::rt_reflections, GraphicsOption::needs_ray_tracing, {{"off", 0, "Off"}, {"standard", 2, "Standard"}, {"high", 3, "High"}}, ""},
        {"bounce_quality", &PcSettings::bounce_quality, GraphicsOption::needs_ray_tracing, {{"off", 0, "Off"}, {"low", 1, "Low"}, {"medium", 2, "Medium"}, {"high", 3, "High"}}, "high"},
        {"bounce_depth", &PcSettings::bounce_depth, GraphicsOption::needs_ray_tracing, {{"1", 0, "1"}, {"2", 1, "2"}, {"3", 2, "3"}, {"4", 3, "4"}}, "2"},
        {"translucent_shadows", &PcSettings::translucent_shadows, GraphicsOption::needs_ray_tracing, {{"off", 0, "Off"}, {"low", 1, "Subtle"}, {"high", 1, "Deep"}}, ""},
        {"volumetric_lighting", &PcSettings::volumetric_lighting, GraphicsOption::needs_ray_tracing, {{"off", 0, "Off"}, {"low", 1, "Low"}, {"medium", 1, "Medium"}, {"high", 1, "High"}}, ""},
        {"rt_specular", &PcSettings::rt_specular, GraphicsOption::needs_ray_tracing, {{"off", 0, "Off"}, {"on", 1, "On"}}, ""},
        {"baked_light_sources", &PcSettings::baked_light_sources, GraphicsOption::needs_ray_tracing, {{"off", 0, "Off"}, {"on", 1, "On"}}, ""},
        {"hero_light", &PcSettings::hero_light, GraphicsOption::needs_ray_tracing, {{"off", 0, "Off"}, {"soft", 1, "Soft"}, {"strong", 1, "Strong"}}, ""},
        {"living_flames", &PcSettings::living_flames, GraphicsOption::needs_ray_tracing, {{"off", 0, "Off"}, {"on", 1, "On"}}, ""},
        {"draw_distance", &PcSettings::draw_distance, GraphicsOption::standard, {{"arcade", 0, "Arcade"}, {"extended", 0, "Extended"}, {"max", 1, "Maximum"}}, ""},
        {"god_rays", &PcSettings::god_rays, GraphicsOption::standard, {{"off", 0, "Off"}, {"standard", 1, "Standard"}, {"high", 1, "High"}}, ""},
        {"contact_shadows", &PcSettings::contact_shadows, GraphicsOption::standard, {{"off", 0, "Off"}, {"low", 1, "Low"}, {"high", 1, "High"}}, ""},
        {"scene_depth_of_field", &PcSettings::scene_depth_of_field, GraphicsOption::standard, {{"off", 0, "Off"}, {"cinematic", 1, "On"}}, ""},
        {"title_cinematic_camera", &PcSettings::title_cinematic_camera, GraphicsOption::standard, {{"off", 0, "Off"}, {"on", 0, "On"}}, ""},
        {"particle_quality", &PcSettings::particle_quality, GraphicsOption::standard, {{"original", 0, "Original"}, {"enhanced", 1, "Enhanced"}, {"ultra", 2, "Ultra"}}, ""},
        {"gpu_fx", &PcSettings::gpu_fx, GraphicsOption::standard, {{"off", 0, "Off"}, {"standard", 1, "Standard"}, {"high", 1, "High"}}, ""},
        {"decals", &PcSettings::decals, GraphicsOption::standard, {{"off", 0, "Off"}, {"low", 1, "Low"}, {"high", 1, "High"}}, ""},
        {"special_fx", &PcSettings::special_fx, GraphicsOption::standard, {{"off", 0, "Off"}, {"standard", 1, "Standard"}, {"high", 1, "High"}}, ""},
        {"special_fx_flash", &PcSettings::special_fx_flash, GraphicsOption::standard, {{"off", 0, "Off"}, {"on", 0, "On"}}, ""},
        {"special_fx_distortion", &PcSettings::special_fx_distortion, GraphicsOption::standard, {{"off", 0, "Off"}, {"on", 0, "On"}}, ""},
        {"reduced_motion", &PcSettings::reduced_motion, GraphicsOption::standard, {{"off", 0, "Off"}, {"on", 0, "On"}}, ""},
        {"damage_reactions", &PcSettings::damage_reactions, GraphicsOption::standard, {{"off", 0, "Off"}, {"on", 1, "On"}}, ""},
        {"keep_hero_weapon", &PcSettings::keep_hero_weapon, GraphicsOption::standard, {{"off", 0, "Off"}, {"on", 1, "On"}}, ""},
        {"summoning_effects", &PcSettings::summoning_effects, GraphicsOption::standard, {{"off", 0, "Off"}, {"on", 1, "On"}}, ""},
        {"death_spectacle", &PcSettings::death_spectacle, GraphicsOption::standard, {{"off", 0, "Off"}, {"on", 1, "On"}}, ""},
        {"dismemberment", &PcSettings::dismemberment, GraphicsOption::standard, {{"off", 0, "Off"}, {"on", 1, "On"}}, ""},
        {"living_slimes", &PcSettings::living_slimes, GraphicsOption::standard, {{"off", 0, "Off"}, {"on", 1, "On"}}, ""},
        {"slime_generators", &PcSettings::slime_generators, GraphicsOption::standard, {{"off", 0, "Off"}, {"on", 1, "On"}}, ""},
        {"gore", &PcSettings::gore, GraphicsOption::standard, {{"off", 0, "Off"}, {"low", 1, "Low"}, {"medium", 1, "Medium"}, {"high", 2, "High"}, {"extreme", 3, "Extreme"}}, ""},
        {"material_model", &PcSettings::material_model, GraphicsOption::standard, {{"original", 0, "Original"}, {"pbr", 2, "Enhanced PBR"}}, ""},
        {"parallax_relief", &PcSettings::parallax_relief, GraphicsOption::standard, {{"off", 0, "Off"}, {"low", 1, "Low"}, {"high", 2, "High"}}, ""},
        {"water_quality", &PcSettings::water_quality, GraphicsOption::standard, {{"off", 0, "Off"}, {"standard", 1, "Standard"}, {"enhanced", 1, "Enhanced"}, {"ultra", 2, "Ultra"}}, ""},
        {"environment_lighting", &PcSettings::environment_lighting, GraphicsOption::standard, {{"off", 0, "Off"}, {"low", 1, "Low"}, {"high", 1, "High"}}, ""},
        {"sky_quality", &PcSettings::sky_quality, GraphicsOption::standard, {{"off", 0, "Off"}, {"enhanced", 1, "Enhanced"}, {"ultra", 1, "Ultra"}}, ""},
        {"lighting_mood", &PcSettings::lighting_mood, GraphicsOption::standard, {{"arcade", 0, "Arcade"}, {"enhanced", 1, "Enhanced"}}, ""},
        {"living_fog", &PcSettings::living_fog, GraphicsOption::standard, {{"off", 0, "Off"}, {"standard", 1, "Standard"}, {"high", 1, "High"}}, ""},
        {"dynamic_weather", &PcSettings::dynamic_weather, GraphicsOption::standard, {{"off", 0, "Off"}, {"standard", 1, "Standard"}, {"high", 1, "High"}}, ""},
        {"interactive_surfaces", &PcSettings::interactive_surfaces, GraphicsOption::standard, {{"off", 0, "Off"}, {"on", 1, "On"}}, ""},
        {"surface_weathering", &PcSettings::surface_weathering, GraphicsOption::standard, {{"off", 0, "Off"}, {"low", 1, "Low"}, {"high", 1, "High"}}, ""},
        {"geometry_detail", &PcSettings::geometry_detail, GraphicsOption::standard, {{"original", 0, "Original"}, {"smoothed", 1, "Smoothed"}, {"enhanced", 2, "Enhanced"}, {"ultra", 2, "Ultra"}}, ""},
        {"character_shading", &PcSettings::character_shading, GraphicsOption::standard, {{"off", 0, "Off"}, {"enhanced", 1, "Enhanced"}, {"ultra", 1, "Ultra"}}, ""},
        {"pickup_models", &PcSettings::pickup_models, GraphicsOption::standard, {{"off", 0, "Off"}, {"on", 1, "On"}}, ""},
        {"world_props", &PcSettings::world_props, GraphicsOption::standard, {{"off", 0, "Off"}, {"on", 1, "On"}}, ""},
        {"hd_world_textures", &PcSettings::hd_world_textures, GraphicsOption::standard, {{"original", 0, "Original"}, {"enhanced", 1, "Enhanced"}}, ""},
        {"hd_hud_textures", &PcSettings::hd_hud_textures, GraphicsOption::standard, {{"original", 0, "Original"}, {"enhanced", 1, "Enhanced"}}, ""},
        {"hd_movies", &PcSettings::hd_movies, GraphicsOption::standard, {{"original", 0, "Original"}, {"enhanced", 0, "Enhanced"}}, ""},
        {"motion_blur", &PcSettings::motion_blur, GraphicsOption::standard, {{"off", 0, "Off"}, {"low", 1, "Low"}, {"high", 1, "High"}}, ""},
    };
    return options;
}

}  // namespace qel
