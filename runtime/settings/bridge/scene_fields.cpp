// The scene renderer's options of the renderer record (the QEL_SCENE_
// fields, QEL_HD_TEXTURES, QEL_HD_HUD and QEL_MOTION_BLUR; QEL_SCENE_ANISO
// among them), typed from a
// settings record; each keeps the words a child process's environment
// block and the start-up report give it.
#include <algorithm>
#include <optional>
#include <string>

#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/settings/bridge/renderer_record.h"
#include "runtime/settings/bridge/setting_word_reader.h"

namespace qel {
namespace {

// The value a level's own word names (see Builder::level).
template <class T>
T named(const char* key, const std::string& words) {
    const std::optional<T> value = record_value_named<T>(words);
    if (!value) refuse_setting_word(key, words);
    return *value;
}

struct Builder {
    RendererRecord& r;
    bool complete;
    // Gives `field` the value in `words`, unless the short form is asked
    // for and `left_out` holds.
    template <class T>
    void add(RecordField<T>& field, T value, std::string words, bool left_out) {
        if (complete || !left_out) field.set(std::move(value), std::move(words));
    }
    // A level the settings name in the level's own words: the value the
    // word names (a word of the setting's row that names none is the
    // catalog and the record disagreeing, and is refused).
    template <class T>
    void level(RecordField<T>& field, const char* key, const std::string& words, bool left_out) {
        add(field, named<T>(key, words), words, left_out);
    }
    // A level of a row whose i-th word names level i, in the level's number.
    template <class T>
    void levels(RecordField<T>& field, const char* key, const std::string& words, std::initializer_list<const char*> row,
                bool left_out) {
        const int v = setting_level_named(key, words, row);
        add(field, T{v}, std::to_string(v), left_out);
    }
    // A switch of a row of an `on` and an `off` word, as 1 or 0.
    template <class T>
    void on_off(RecordField<T>& field, const char* key, const std::string& words, const char* on, const char* off,
                bool left_out) {
        const bool v = setting_switch_named(key, words, on, off);
        add(field, T{v}, v ? "1" : "0", left_out);
    }
};

}  // namespace

RendererRecord renderer_scene_fields(const PcSettings& s, bool complete) {
    const bool ray_tracing = s.ray_traced_lighting != "off" || s.ray_traced_gi != "off" || s.path_tracing != "off";
    const bool traced_lighting = s.ray_traced_lighting != "off" || s.ray_traced_gi != "off";
    const bool pbr = s.material_remaster || setting_switch_named("material_model", s.material_model, "pbr", "original");
    const bool enhanced_mood = named<LightingMood>("lighting_mood", s.lighting_mood) == LightingMood::enhanced;

    RendererRecord r;
    Builder b{r, complete};
    b.level(r.rt_lighting, "ray_traced_lighting", s.ray_traced_lighting, s.ray_traced_lighting == "off");
    b.level(r.rt_gi, "ray_traced_gi", s.ray_traced_gi, s.ray_traced_gi == "off");
    b.level(r.path_tracing, "path_tracing", s.path_tracing, s.path_tracing == "off");
    // A gated row's word is read whether or not its gate is open.
    named<StandardLevel>("rt_reflections", s.rt_reflections);
    const std::string reflections = ray_tracing ? s.rt_reflections : "off";
    b.level(r.rt_reflections, "rt_reflections", reflections, reflections == "off");
    b.level(r.god_rays, "god_rays", s.god_rays, s.god_rays == "off");
    b.levels(r.bounce_quality, "bounce_quality", s.bounce_quality, {"off", "low", "medium", "high"},
             s.bounce_quality == "high");
    b.level(r.bounce_depth, "bounce_depth", s.bounce_depth, s.bounce_depth == "2");
    b.levels(r.translucent_shadows, "translucent_shadows", s.translucent_shadows, {"off", "low", "high"},
             s.translucent_shadows == "off");
    b.level(r.delit, "delit_albedo", s.delit_albedo, s.delit_albedo == "auto");
    b.level(r.rt_world, "rt_world_geometry", s.rt_world_geometry, !ray_tracing && s.rt_world_geometry == "nearby");
    b.level(r.draw_distance, "draw_distance", s.draw_distance, s.draw_distance == "arcade");
    {
        // The older field takes low and medium as one level.
        const std::uint32_t older = setting_value_named<std::uint32_t>(
            "volumetric_lighting", s.volumetric_lighting, {{"off", 0}, {"low", 1}, {"medium", 1}, {"high", 2}});
        const std::string volumetrics = traced_lighting ? s.volumetric_lighting : "off";
        const bool left_out = volumetrics == "off";
        b.level(r.rt_volumetrics, "volumetric_lighting", volumetrics, left_out);
        const std::uint32_t given = traced_lighting ? older : 0;
        b.add(r.volumetrics, given, std::to_string(given), left_out);
    }
    b.level(r.contact_shadows, "contact_shadows", s.contact_shadows, s.contact_shadows == "off");
    b.level(r.rt_shadow_lights, "rt_shadow_lights", s.rt_shadow_lights, s.rt_shadow_lights == "4");
    b.on_off(r.depth_of_field, "scene_depth_of_field", s.scene_depth_of_field, "cinematic", "off",
             s.scene_depth_of_field == "off");
    b.on_off(r.title_camera, "title_cinematic_camera", s.title_cinematic_camera, "on", "off",
             s.title_cinematic_camera != "off");
    b.levels(r.particles, "particle_quality", s.particle_quality, {"original", "enhanced", "ultra"},
             s.particle_quality == "original");
    b.levels(r.gpu_fx, "gpu_fx", s.gpu_fx, {"off", "standard", "high"}, s.gpu_fx == "off");
    b.on_off(r.smooth_arrows, "floor_arrows", s.floor_arrows, "smooth", "original", s.floor_arrows == "smooth");
    b.on_off(r.living_slimes, "living_slimes", s.living_slimes, "on", "off", s.living_slimes != "off");
    b.on_off(r.slime_generators, "slime_generators", s.slime_generators, "on", "off", s.slime_generators != "off");
    b.levels(r.decals, "decals", s.decals, {"off", "low", "high"}, s.decals == "off");
    {
        const int v = setting_level_named("special_fx", s.special_fx, {"off", "standard", "high"});
        b.add(r.special_fx, SpecialFxLevel{std::uint8_t(v), v != 0}, std::to_string(v),
              s.special_fx == "off");
    }
    b.on_off(r.special_fx_flash, "special_fx_flash", s.special_fx_flash, "on", "off", s.special_fx_flash != "off");
    b.on_off(r.special_fx_distortion, "special_fx_distortion", s.special_fx_distortion, "on", "off",
             s.special_fx_distortion != "off");
    b.on_off(r.reduced_motion, "reduced_motion", s.reduced_motion, "on", "off", s.reduced_motion != "on");
    b.add(r.materials, SwitchLevel{pbr ? 1 : 0}, pbr ? "1" : "0", !pbr);
    {
        const int derived = setting_level_named("pbr_texture_detail", s.pbr_texture_detail, {"original", "derived"});
        const int v = s.material_remaster ? 2 : derived;
        b.add(r.pbr_textures, ThreeLevels{v}, std::to_string(v), v == 0);
    }
    named<MaterialMaps>("material_maps", s.material_maps);
    b.level(r.material_maps, "material_maps", pbr ? s.material_maps : std::string("off"), !pbr || s.material_maps == "standard");
    b.level(r.parallax_relief, "parallax_relief", s.parallax_relief, s.parallax_relief == "off");
    b.level(r.water_quality, "water_quality", s.water_quality, s.water_quality == "off");
    b.levels(r.transparency, "transparent_surfaces", s.transparent_surfaces, {"original", "enhanced"},
             s.transparent_surfaces == "original");
    b.levels(r.environment_lighting, "environment_lighting", s.environment_lighting, {"off", "low", "high"},
             s.environment_lighting == "off");
    b.level(r.sky, "sky_quality", s.sky_quality, s.sky_quality == "off");
    b.level(r.lighting_mood, "lighting_mood", s.lighting_mood, s.lighting_mood == "arcade");
    b.level(r.rt_specular, "rt_specular", s.rt_specular, s.rt_specular == "off");
    // Exposure and grading follow the lighting mood; their own settings are not read.
    b.add(r.auto_exposure, enhanced_mood ? OnOff::on : OnOff::off, enhanced_mood ? "on" : "off", !enhanced_mood);
    b.level(r.baked_lights, "baked_light_sources", s.baked_light_sources, s.baked_light_sources == "off");
    b.level(r.hero_light, "hero_light", s.hero_light, s.hero_light == "off");
    b.level(r.living_flames, "living_flames", s.living_flames, s.living_flames == "off");
    b.level(r.weathering, "surface_weathering", s.surface_weathering, s.surface_weathering == "off");
    b.level(r.living_fog, "living_fog", s.living_fog, s.living_fog == "off");
    b.level(r.weather, "dynamic_weather", s.dynamic_weather, s.dynamic_weather == "off");
    b.level(r.interactive_surfaces, "interactive_surfaces", s.interactive_surfaces, s.interactive_surfaces == "off");
    {
        unsigned mask = 0;
        for (std::size_t p = 0; p < PcSettings::kPlayers; ++p)
            if (s.turbo_cues[p]) mask |= 1u << p;
        b.add(r.turbo_cues, TurboCues{std::uint8_t(mask)}, std::string(1, "0123456789ABCDEF"[mask]), mask == 15);
    }
    b.levels(r.geometry, "geometry_detail", s.geometry_detail, {"original", "smoothed", "enhanced", "ultra"},
             s.geometry_detail == "original");
    b.level(r.character_shading, "character_shading", s.character_shading, s.character_shading == "off");
    b.on_off(r.pickup_models, "pickup_models", s.pickup_models, "on", "off", s.pickup_models == "off");
    b.on_off(r.world_props, "world_props", s.world_props, "on", "off", s.world_props == "off");
    b.add(r.color_grading, enhanced_mood ? ColorGrading::gothic : ColorGrading::off, enhanced_mood ? "gothic" : "off",
          !enhanced_mood);
    // The renderer's own default for the high-definition replacements is on,
    // so the short form leaves them out when they are on.
    b.on_off(r.hd_textures, "hd_world_textures", s.hd_world_textures, "enhanced", "original",
             s.hd_world_textures == "enhanced");
    b.on_off(r.hd_hud, "hd_hud_textures", s.hd_hud_textures, "enhanced", "original", s.hd_hud_textures == "enhanced");
    {
        const std::uint32_t mask = s.enhancement_mask();
        b.add(r.enhancements, EnhancementMask{std::uint16_t(mask & EnhancementMask::kInUse)}, std::to_string(mask), false);
    }
    // The scene renderer's texture filtering (the rasterizer's stays at 1
    // meanwhile: raster_options).
    b.add(r.anisotropy, AnisotropyLevel{std::int32_t(std::clamp<std::uint32_t>(s.anisotropy, 1, 16))},
          std::to_string(s.anisotropy), false);
    b.level(r.gore, "gore", s.gore, s.gore == "off");
    b.level(r.motion_blur, "motion_blur", s.motion_blur, s.motion_blur == "off");
    return r;
}

EnvironmentList scene_option_environment(const PcSettings& s, bool complete) {
    return renderer_record_pairs(renderer_scene_fields(s, complete));
}

}  // namespace qel
