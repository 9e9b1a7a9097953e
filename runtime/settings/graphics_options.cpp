// Graphics options of the menu's enhancements page: the settings each row
// edits, its choices from lowest to highest, and whether it needs hardware
// ray tracing. Until the page itself exists this holds just the data that the
// settings code reads.
#include "runtime/settings/graphics_options.h"

namespace qel {

const std::vector<GraphicsOption>& graphics_options() {
    static const std::vector<GraphicsOption> options{
        {"ray_traced_lighting", &PcSettings::ray_traced_lighting, GraphicsOption::needs_ray_tracing, {{"off"}, {"low"}, {"medium"}, {"high"}, {"ultra"}}, ""},
        {"ray_traced_gi", &PcSettings::ray_traced_gi, GraphicsOption::needs_ray_tracing, {{"off"}, {"low"}, {"medium"}, {"high"}}, ""},
        {"path_tracing", &PcSettings::path_tracing, GraphicsOption::needs_ray_tracing, {{"off"}, {"low"}, {"medium"}, {"high"}, {"ultra"}}, ""},
        {"rt_reflections", &PcSettings::rt_reflections, GraphicsOption::needs_ray_tracing, {{"off"}, {"standard"}, {"high"}}, ""},
        {"bounce_quality", &PcSettings::bounce_quality, GraphicsOption::needs_ray_tracing, {{"off"}, {"low"}, {"medium"}, {"high"}}, "high"},
        {"bounce_depth", &PcSettings::bounce_depth, GraphicsOption::needs_ray_tracing, {{"1"}, {"2"}, {"3"}, {"4"}}, "2"},
        {"translucent_shadows", &PcSettings::translucent_shadows, GraphicsOption::needs_ray_tracing, {{"off"}, {"low"}, {"high"}}, ""},
        {"volumetric_lighting", &PcSettings::volumetric_lighting, GraphicsOption::needs_ray_tracing, {{"off"}, {"low"}, {"medium"}, {"high"}}, ""},
        {"rt_specular", &PcSettings::rt_specular, GraphicsOption::needs_ray_tracing, {{"off"}, {"on"}}, ""},
        {"baked_light_sources", &PcSettings::baked_light_sources, GraphicsOption::needs_ray_tracing, {{"off"}, {"on"}}, ""},
        {"hero_light", &PcSettings::hero_light, GraphicsOption::needs_ray_tracing, {{"off"}, {"soft"}, {"strong"}}, ""},
        {"living_flames", &PcSettings::living_flames, GraphicsOption::needs_ray_tracing, {{"off"}, {"on"}}, ""},
        {"draw_distance", &PcSettings::draw_distance, GraphicsOption::standard, {{"arcade"}, {"extended"}, {"max"}}, ""},
        {"god_rays", &PcSettings::god_rays, GraphicsOption::standard, {{"off"}, {"standard"}, {"high"}}, ""},
        {"contact_shadows", &PcSettings::contact_shadows, GraphicsOption::standard, {{"off"}, {"low"}, {"high"}}, ""},
        {"scene_depth_of_field", &PcSettings::scene_depth_of_field, GraphicsOption::standard, {{"off"}, {"cinematic"}}, ""},
        {"title_cinematic_camera", &PcSettings::title_cinematic_camera, GraphicsOption::standard, {{"off"}, {"on"}}, ""},
        {"particle_quality", &PcSettings::particle_quality, GraphicsOption::standard, {{"original"}, {"enhanced"}, {"ultra"}}, ""},
        {"gpu_fx", &PcSettings::gpu_fx, GraphicsOption::standard, {{"off"}, {"standard"}, {"high"}}, ""},
        {"decals", &PcSettings::decals, GraphicsOption::standard, {{"off"}, {"low"}, {"high"}}, ""},
        {"special_fx", &PcSettings::special_fx, GraphicsOption::standard, {{"off"}, {"standard"}, {"high"}}, ""},
        {"special_fx_flash", &PcSettings::special_fx_flash, GraphicsOption::standard, {{"off"}, {"on"}}, ""},
        {"special_fx_distortion", &PcSettings::special_fx_distortion, GraphicsOption::standard, {{"off"}, {"on"}}, ""},
        {"reduced_motion", &PcSettings::reduced_motion, GraphicsOption::standard, {{"off"}, {"on"}}, ""},
        {"damage_reactions", &PcSettings::damage_reactions, GraphicsOption::standard, {{"off"}, {"on"}}, ""},
        {"keep_hero_weapon", &PcSettings::keep_hero_weapon, GraphicsOption::standard, {{"off"}, {"on"}}, ""},
        {"summoning_effects", &PcSettings::summoning_effects, GraphicsOption::standard, {{"off"}, {"on"}}, ""},
        {"death_spectacle", &PcSettings::death_spectacle, GraphicsOption::standard, {{"off"}, {"on"}}, ""},
        {"dismemberment", &PcSettings::dismemberment, GraphicsOption::standard, {{"off"}, {"on"}}, ""},
        {"living_slimes", &PcSettings::living_slimes, GraphicsOption::standard, {{"off"}, {"on"}}, ""},
        {"slime_generators", &PcSettings::slime_generators, GraphicsOption::standard, {{"off"}, {"on"}}, ""},
        {"gore", &PcSettings::gore, GraphicsOption::standard, {{"off"}, {"low"}, {"medium"}, {"high"}, {"extreme"}}, ""},
        {"material_model", &PcSettings::material_model, GraphicsOption::standard, {{"original"}, {"pbr"}}, ""},
        {"parallax_relief", &PcSettings::parallax_relief, GraphicsOption::standard, {{"off"}, {"low"}, {"high"}}, ""},
        {"water_quality", &PcSettings::water_quality, GraphicsOption::standard, {{"off"}, {"standard"}, {"enhanced"}, {"ultra"}}, ""},
        {"environment_lighting", &PcSettings::environment_lighting, GraphicsOption::standard, {{"off"}, {"low"}, {"high"}}, ""},
        {"sky_quality", &PcSettings::sky_quality, GraphicsOption::standard, {{"off"}, {"enhanced"}, {"ultra"}}, ""},
        {"lighting_mood", &PcSettings::lighting_mood, GraphicsOption::standard, {{"arcade"}, {"enhanced"}}, ""},
        {"living_fog", &PcSettings::living_fog, GraphicsOption::standard, {{"off"}, {"standard"}, {"high"}}, ""},
        {"dynamic_weather", &PcSettings::dynamic_weather, GraphicsOption::standard, {{"off"}, {"standard"}, {"high"}}, ""},
        {"interactive_surfaces", &PcSettings::interactive_surfaces, GraphicsOption::standard, {{"off"}, {"on"}}, ""},
        {"surface_weathering", &PcSettings::surface_weathering, GraphicsOption::standard, {{"off"}, {"low"}, {"high"}}, ""},
        {"geometry_detail", &PcSettings::geometry_detail, GraphicsOption::standard, {{"original"}, {"smoothed"}, {"enhanced"}, {"ultra"}}, ""},
        {"character_shading", &PcSettings::character_shading, GraphicsOption::standard, {{"off"}, {"enhanced"}, {"ultra"}}, ""},
        {"pickup_models", &PcSettings::pickup_models, GraphicsOption::standard, {{"off"}, {"on"}}, ""},
        {"world_props", &PcSettings::world_props, GraphicsOption::standard, {{"off"}, {"on"}}, ""},
        {"hd_world_textures", &PcSettings::hd_world_textures, GraphicsOption::standard, {{"original"}, {"enhanced"}}, ""},
        {"hd_hud_textures", &PcSettings::hd_hud_textures, GraphicsOption::standard, {{"original"}, {"enhanced"}}, ""},
        {"hd_movies", &PcSettings::hd_movies, GraphicsOption::standard, {{"original"}, {"enhanced"}}, ""},
        {"motion_blur", &PcSettings::motion_blur, GraphicsOption::standard, {{"off"}, {"low"}, {"high"}}, ""},
    };
    return options;
}

}  // namespace qel
