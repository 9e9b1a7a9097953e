// Graphics options of the menu's enhancements page: the settings each row
// edits, its choices from lowest to highest, and whether it needs hardware
// ray tracing. Until the page itself exists this holds just the data that the
// settings code reads.
#include "runtime/settings/graphics_options.h"

namespace qel {

const std::vector<GraphicsOption>& graphics_options() {
    static const std::vector<GraphicsOption> options{
        {"ray_traced_lighting", &PcSettings::ray_traced_lighting, GraphicsOption::needs_ray_tracing, {{"off", 0}, {"low", 2}, {"medium", 3}, {"high", 3}, {"ultra", 3}}, ""},
        {"ray_traced_gi", &PcSettings::ray_traced_gi, GraphicsOption::needs_ray_tracing, {{"off", 0}, {"low", 2}, {"medium", 3}, {"high", 3}}, ""},
        {"path_tracing", &PcSettings::path_tracing, GraphicsOption::needs_ray_tracing, {{"off", 0}, {"low", 2}, {"medium", 3}, {"high", 3}, {"ultra", 3}}, ""},
        {"rt_reflections", &PcSettings::rt_reflections, GraphicsOption::needs_ray_tracing, {{"off", 0}, {"standard", 2}, {"high", 3}}, ""},
        {"bounce_quality", &PcSettings::bounce_quality, GraphicsOption::needs_ray_tracing, {{"off", 0}, {"low", 1}, {"medium", 2}, {"high", 3}}, "high"},
        {"bounce_depth", &PcSettings::bounce_depth, GraphicsOption::needs_ray_tracing, {{"1", 0}, {"2", 1}, {"3", 2}, {"4", 3}}, "2"},
        {"translucent_shadows", &PcSettings::translucent_shadows, GraphicsOption::needs_ray_tracing, {{"off", 0}, {"low", 1}, {"high", 1}}, ""},
        {"volumetric_lighting", &PcSettings::volumetric_lighting, GraphicsOption::needs_ray_tracing, {{"off", 0}, {"low", 1}, {"medium", 1}, {"high", 1}}, ""},
        {"rt_specular", &PcSettings::rt_specular, GraphicsOption::needs_ray_tracing, {{"off", 0}, {"on", 1}}, ""},
        {"baked_light_sources", &PcSettings::baked_light_sources, GraphicsOption::needs_ray_tracing, {{"off", 0}, {"on", 1}}, ""},
        {"hero_light", &PcSettings::hero_light, GraphicsOption::needs_ray_tracing, {{"off", 0}, {"soft", 1}, {"strong", 1}}, ""},
        {"living_flames", &PcSettings::living_flames, GraphicsOption::needs_ray_tracing, {{"off", 0}, {"on", 1}}, ""},
        {"draw_distance", &PcSettings::draw_distance, GraphicsOption::standard, {{"arcade", 0}, {"extended", 0}, {"max", 1}}, ""},
        {"god_rays", &PcSettings::god_rays, GraphicsOption::standard, {{"off", 0}, {"standard", 1}, {"high", 1}}, ""},
        {"contact_shadows", &PcSettings::contact_shadows, GraphicsOption::standard, {{"off", 0}, {"low", 1}, {"high", 1}}, ""},
        {"scene_depth_of_field", &PcSettings::scene_depth_of_field, GraphicsOption::standard, {{"off", 0}, {"cinematic", 1}}, ""},
        {"title_cinematic_camera", &PcSettings::title_cinematic_camera, GraphicsOption::standard, {{"off", 0}, {"on", 0}}, ""},
        {"particle_quality", &PcSettings::particle_quality, GraphicsOption::standard, {{"original", 0}, {"enhanced", 1}, {"ultra", 2}}, ""},
        {"gpu_fx", &PcSettings::gpu_fx, GraphicsOption::standard, {{"off", 0}, {"standard", 1}, {"high", 1}}, ""},
        {"decals", &PcSettings::decals, GraphicsOption::standard, {{"off", 0}, {"low", 1}, {"high", 1}}, ""},
        {"special_fx", &PcSettings::special_fx, GraphicsOption::standard, {{"off", 0}, {"standard", 1}, {"high", 1}}, ""},
        {"special_fx_flash", &PcSettings::special_fx_flash, GraphicsOption::standard, {{"off", 0}, {"on", 0}}, ""},
        {"special_fx_distortion", &PcSettings::special_fx_distortion, GraphicsOption::standard, {{"off", 0}, {"on", 0}}, ""},
        {"reduced_motion", &PcSettings::reduced_motion, GraphicsOption::standard, {{"off", 0}, {"on", 0}}, ""},
        {"damage_reactions", &PcSettings::damage_reactions, GraphicsOption::standard, {{"off", 0}, {"on", 1}}, ""},
        {"keep_hero_weapon", &PcSettings::keep_hero_weapon, GraphicsOption::standard, {{"off", 0}, {"on", 1}}, ""},
        {"summoning_effects", &PcSettings::summoning_effects, GraphicsOption::standard, {{"off", 0}, {"on", 1}}, ""},
        {"death_spectacle", &PcSettings::death_spectacle, GraphicsOption::standard, {{"off", 0}, {"on", 1}}, ""},
        {"dismemberment", &PcSettings::dismemberment, GraphicsOption::standard, {{"off", 0}, {"on", 1}}, ""},
        {"living_slimes", &PcSettings::living_slimes, GraphicsOption::standard, {{"off", 0}, {"on", 1}}, ""},
        {"slime_generators", &PcSettings::slime_generators, GraphicsOption::standard, {{"off", 0}, {"on", 1}}, ""},
        {"gore", &PcSettings::gore, GraphicsOption::standard, {{"off", 0}, {"low", 1}, {"medium", 1}, {"high", 2}, {"extreme", 3}}, ""},
        {"material_model", &PcSettings::material_model, GraphicsOption::standard, {{"original", 0}, {"pbr", 2}}, ""},
        {"parallax_relief", &PcSettings::parallax_relief, GraphicsOption::standard, {{"off", 0}, {"low", 1}, {"high", 2}}, ""},
        {"water_quality", &PcSettings::water_quality, GraphicsOption::standard, {{"off", 0}, {"standard", 1}, {"enhanced", 1}, {"ultra", 2}}, ""},
        {"environment_lighting", &PcSettings::environment_lighting, GraphicsOption::standard, {{"off", 0}, {"low", 1}, {"high", 1}}, ""},
        {"sky_quality", &PcSettings::sky_quality, GraphicsOption::standard, {{"off", 0}, {"enhanced", 1}, {"ultra", 1}}, ""},
        {"lighting_mood", &PcSettings::lighting_mood, GraphicsOption::standard, {{"arcade", 0}, {"enhanced", 1}}, ""},
        {"living_fog", &PcSettings::living_fog, GraphicsOption::standard, {{"off", 0}, {"standard", 1}, {"high", 1}}, ""},
        {"dynamic_weather", &PcSettings::dynamic_weather, GraphicsOption::standard, {{"off", 0}, {"standard", 1}, {"high", 1}}, ""},
        {"interactive_surfaces", &PcSettings::interactive_surfaces, GraphicsOption::standard, {{"off", 0}, {"on", 1}}, ""},
        {"surface_weathering", &PcSettings::surface_weathering, GraphicsOption::standard, {{"off", 0}, {"low", 1}, {"high", 1}}, ""},
        {"geometry_detail", &PcSettings::geometry_detail, GraphicsOption::standard, {{"original", 0}, {"smoothed", 1}, {"enhanced", 2}, {"ultra", 2}}, ""},
        {"character_shading", &PcSettings::character_shading, GraphicsOption::standard, {{"off", 0}, {"enhanced", 1}, {"ultra", 1}}, ""},
        {"pickup_models", &PcSettings::pickup_models, GraphicsOption::standard, {{"off", 0}, {"on", 1}}, ""},
        {"world_props", &PcSettings::world_props, GraphicsOption::standard, {{"off", 0}, {"on", 1}}, ""},
        {"hd_world_textures", &PcSettings::hd_world_textures, GraphicsOption::standard, {{"original", 0}, {"enhanced", 1}}, ""},
        {"hd_hud_textures", &PcSettings::hd_hud_textures, GraphicsOption::standard, {{"original", 0}, {"enhanced", 1}}, ""},
        {"hd_movies", &PcSettings::hd_movies, GraphicsOption::standard, {{"original", 0}, {"enhanced", 0}}, ""},
        {"motion_blur", &PcSettings::motion_blur, GraphicsOption::standard, {{"off", 0}, {"low", 1}, {"high", 1}}, ""},
    };
    return options;
}

}  // namespace qel
