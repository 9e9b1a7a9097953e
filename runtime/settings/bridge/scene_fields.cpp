// The scene renderer's options of the renderer record (the QEL_SCENE_
// fields, QEL_HD_TEXTURES, QEL_HD_HUD and QEL_MOTION_BLUR; QEL_SCENE_ANISO
// among them), typed from a
// settings record; each keeps the words a child process's environment
// block and the start-up report give it.
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/settings/bridge/renderer_record.h"

namespace qel {
namespace {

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
        const std::optional<T> value = record_value_named<T>(words);
        if (!value) throw std::logic_error(std::string(key) + " '" + words + "' names no value of its renderer option");
        add(field, *value, words, left_out);
    }
};

// A setting of "off" and other words as a switch's 0 and 1.
bool not_off(const std::string& v) { return v != "off"; }
const char* digit(bool on) { return on ? "1" : "0"; }

// Level 1 for `one`, 2 for `two`, else 0.
int of3(const std::string& v, const char* one, const char* two) { return v == one ? 1 : v == two ? 2 : 0; }

}  // namespace

RendererRecord renderer_scene_fields(const PcSettings& s, bool complete) {
    const bool ray_tracing = s.ray_traced_lighting != "off" || s.ray_traced_gi != "off" || s.path_tracing != "off";
    const bool traced_lighting = s.ray_traced_lighting != "off" || s.ray_traced_gi != "off";
    const bool pbr = s.material_remaster || s.material_model != "original";
    const bool enhanced_mood = s.lighting_mood != "arcade";

    RendererRecord r;
    Builder b{r, complete};
    b.level(r.rt_lighting, "ray_traced_lighting", s.ray_traced_lighting, s.ray_traced_lighting == "off");
    b.level(r.rt_gi, "ray_traced_gi", s.ray_traced_gi, s.ray_traced_gi == "off");
    b.level(r.path_tracing, "path_tracing", s.path_tracing, s.path_tracing == "off");
    const std::string reflections = ray_tracing ? s.rt_reflections : "off";
    b.level(r.rt_reflections, "rt_reflections", reflections, reflections == "off");
    b.level(r.god_rays, "god_rays", s.god_rays, s.god_rays == "off");
    {
        const std::string& q = s.bounce_quality;
        const int v = q == "low" ? 1 : q == "medium" ? 2 : q == "high" ? 3 : 0;
        b.add(r.bounce_quality, BounceQuality{v}, std::to_string(v), q == "high");
    }
    b.level(r.bounce_depth, "bounce_depth", s.bounce_depth, s.bounce_depth == "2");
    {
        const std::string& t = s.translucent_shadows;
        const int v = t == "low" ? 1 : t == "high" ? 2 : 0;
        b.add(r.translucent_shadows, ThreeLevels{v}, std::to_string(v), t == "off");
    }
    b.level(r.delit, "delit_albedo", s.delit_albedo, s.delit_albedo == "auto");
    b.level(r.rt_world, "rt_world_geometry", s.rt_world_geometry, !ray_tracing && s.rt_world_geometry == "nearby");
    b.level(r.draw_distance, "draw_distance", s.draw_distance, s.draw_distance == "arcade");
    {
        const std::string volumetrics = traced_lighting ? s.volumetric_lighting : "off";
        const bool left_out = volumetrics == "off";
        b.level(r.rt_volumetrics, "volumetric_lighting", volumetrics, left_out);
        std::uint32_t older = 0;
        if (traced_lighting) {
            const std::string& v = s.volumetric_lighting;
            older = (v == "low" || v == "medium") ? 1 : v == "high" ? 2 : 0;
        }
        b.add(r.volumetrics, older, std::to_string(older), left_out);
    }
    b.level(r.contact_shadows, "contact_shadows", s.contact_shadows, s.contact_shadows == "off");
    b.level(r.rt_shadow_lights, "rt_shadow_lights", s.rt_shadow_lights, s.rt_shadow_lights == "4");
    b.add(r.depth_of_field, not_off(s.scene_depth_of_field), digit(not_off(s.scene_depth_of_field)),
          s.scene_depth_of_field == "off");
    b.add(r.title_camera, TitleCamera{not_off(s.title_cinematic_camera)}, digit(not_off(s.title_cinematic_camera)),
          s.title_cinematic_camera != "off");
    {
        const int v = of3(s.particle_quality, "enhanced", "ultra");
        b.add(r.particles, ThreeLevels{v}, std::to_string(v), s.particle_quality == "original");
    }
    {
        const int v = of3(s.gpu_fx, "standard", "high");
        b.add(r.gpu_fx, ThreeLevels{v}, std::to_string(v), s.gpu_fx == "off");
    }
    b.add(r.smooth_arrows, s.floor_arrows != "original", digit(s.floor_arrows != "original"), s.floor_arrows == "smooth");
    b.add(r.living_slimes, SlimeSwitch{not_off(s.living_slimes)}, digit(not_off(s.living_slimes)),
          s.living_slimes != "off");
    b.add(r.slime_generators, SpawnerSwitch{not_off(s.slime_generators)}, digit(not_off(s.slime_generators)),
          s.slime_generators != "off");
    {
        const int v = of3(s.decals, "low", "high");
        b.add(r.decals, ThreeLevels{v}, std::to_string(v), s.decals == "off");
    }
    {
        const int v = of3(s.special_fx, "standard", "high");
        b.add(r.special_fx, SpecialFxLevel{std::uint8_t(v), v != 0}, std::to_string(v),
              s.special_fx == "off");
    }
    b.add(r.special_fx_flash, EffectSwitch{not_off(s.special_fx_flash)}, digit(not_off(s.special_fx_flash)),
          s.special_fx_flash != "off");
    b.add(r.special_fx_distortion, EffectSwitch{not_off(s.special_fx_distortion)},
          digit(not_off(s.special_fx_distortion)), s.special_fx_distortion != "off");
    b.add(r.reduced_motion, EffectSwitch{s.reduced_motion == "on"}, digit(s.reduced_motion == "on"),
          s.reduced_motion != "on");
    b.add(r.materials, SwitchLevel{pbr ? 1 : 0}, digit(pbr), !pbr);
    {
        const int v = s.material_remaster ? 2 : (s.pbr_texture_detail == "original" ? 0 : 1);
        b.add(r.pbr_textures, ThreeLevels{v}, std::to_string(v), !s.material_remaster && s.pbr_texture_detail == "original");
    }
    b.level(r.material_maps, "material_maps", pbr ? s.material_maps : std::string("off"), !pbr || s.material_maps == "standard");
    b.level(r.parallax_relief, "parallax_relief", s.parallax_relief, s.parallax_relief == "off");
    b.level(r.water_quality, "water_quality", s.water_quality, s.water_quality == "off");
    b.add(r.transparency, SwitchLevel{s.transparent_surfaces == "original" ? 0 : 1},
          digit(s.transparent_surfaces != "original"), s.transparent_surfaces == "original");
    {
        const int v = of3(s.environment_lighting, "low", "high");
        b.add(r.environment_lighting, ThreeLevels{v}, std::to_string(v), s.environment_lighting == "off");
    }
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
    {
        const std::string& g = s.geometry_detail;
        const int v = g == "smoothed" ? 1 : g == "enhanced" ? 2 : g == "ultra" ? 3 : 0;
        b.add(r.geometry, GeometryLevel{v}, std::to_string(v), g == "original");
    }
    b.level(r.character_shading, "character_shading", s.character_shading, s.character_shading == "off");
    b.add(r.pickup_models, PickupSwitch{s.pickup_models == "on"}, digit(s.pickup_models == "on"), s.pickup_models == "off");
    b.add(r.world_props, YesSwitch{s.world_props == "on"}, digit(s.world_props == "on"), s.world_props == "off");
    b.add(r.color_grading, enhanced_mood ? ColorGrading::gothic : ColorGrading::off, enhanced_mood ? "gothic" : "off",
          !enhanced_mood);
    // The renderer's own default for the high-definition replacements is on,
    // so the short form leaves them out when they are on.
    b.add(r.hd_textures, NotZeroSwitch{s.hd_world_textures == "enhanced"}, digit(s.hd_world_textures == "enhanced"),
          s.hd_world_textures == "enhanced");
    b.add(r.hd_hud, NotZeroSwitch{s.hd_hud_textures == "enhanced"}, digit(s.hd_hud_textures == "enhanced"),
          s.hd_hud_textures == "enhanced");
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
