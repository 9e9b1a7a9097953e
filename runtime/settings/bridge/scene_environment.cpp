// Scene option environment: the scene renderer's QEL_SCENE_ variables (and
// QEL_HD_TEXTURES, QEL_HD_HUD, QEL_MOTION_BLUR) built from a settings record.
#include <string>

#include "runtime/settings/bridge/renderer_environment.h"

namespace qel {
namespace {

// Turns the settings into an ordered list of names and values for the scene renderer. Each option
// passes through one builder with its value and a test for leaving it out; the complete form
// ignores that test, the short form obeys it. Options that depend on others are resolved first, so
// a setting whose prerequisite is off is listed as off whatever its own word says. The order of
// the add calls is the order of the list.
struct Builder {
    EnvironmentList list;
    bool complete;
    // Adds the pair unless the short form is asked for and `left_out` holds.
    void add(const char* name, std::string value, bool left_out) {
        if (complete || !left_out) list.emplace_back(name, std::move(value));
    }
};

// Only the exact word "off" gives "0"; any other word, even an unknown one, counts as on.
std::string off_zero(const std::string& v) { return v == "off" ? "0" : "1"; }

// An unknown word falls back to "0", the same value as the first word. The callers compare the
// setting itself when deciding to leave it out, so an unknown word is still listed, as "0".
std::string map3(const std::string& v, const char* a, const char* b, const char* c) {
    if (v == a) return "0";
    if (v == b) return "1";
    if (v == c) return "2";
    return "0";
}

}  // namespace

EnvironmentList scene_option_environment(const PcSettings& s, bool complete) {
    // Path tracing alone is enough for reflections and the world geometry option, but not for the
    // volumetrics, which test traced_lighting instead.
    const bool ray_tracing = s.ray_traced_lighting != "off" || s.ray_traced_gi != "off" || s.path_tracing != "off";
    const bool traced_lighting = s.ray_traced_lighting != "off" || s.ray_traced_gi != "off";
    // Either setting turns the material path on: the remaster does so even while the model is
    // "original".
    const bool pbr = s.material_remaster || s.material_model != "original";
    const bool enhanced_mood = s.lighting_mood != "arcade";

    Builder b{{}, complete};
    b.list.reserve(56);
    b.add("QEL_SCENE_RT", s.ray_traced_lighting, s.ray_traced_lighting == "off");
    b.add("QEL_SCENE_RT_GI", s.ray_traced_gi, s.ray_traced_gi == "off");
    b.add("QEL_SCENE_PT", s.path_tracing, s.path_tracing == "off");
    // Without ray tracing the stored reflection choice is overridden, so the complete form says
    // "off" and the short form omits it.
    const std::string reflections = ray_tracing ? s.rt_reflections : "off";
    b.add("QEL_SCENE_RT_REFLECTIONS", reflections, reflections == "off");
    b.add("QEL_SCENE_GOD_RAYS", s.god_rays, s.god_rays == "off");
    {
        const std::string& q = s.bounce_quality;
        // The value left out here is the highest one, not zero: "high" gives "3" and is omitted,
        // while "off" gives "0" and must be listed.
        std::string v = q == "low" ? "1" : q == "medium" ? "2" : q == "high" ? "3" : "0";
        b.add("QEL_SCENE_BOUNCE_QUALITY", v, q == "high");
    }
    b.add("QEL_SCENE_BOUNCE_DEPTH", s.bounce_depth, s.bounce_depth == "2");
    {
        const std::string& t = s.translucent_shadows;
        b.add("QEL_SCENE_TRANSLUCENT_SHADOWS", t == "low" ? "1" : t == "high" ? "2" : "0", t == "off");
    }
    b.add("QEL_SCENE_DELIT", s.delit_albedo, s.delit_albedo == "auto");
    // While any ray tracing is on this is listed even at "nearby"; the short form drops it only
    // when ray tracing is off as well.
    b.add("QEL_SCENE_RT_WORLD", s.rt_world_geometry, !ray_tracing && s.rt_world_geometry == "nearby");
    b.add("QEL_SCENE_DRAW_DISTANCE", s.draw_distance, s.draw_distance == "arcade");
    {
        // Two variables carry the same choice, one as a word and one as a number, and share a
        // single test so that they appear or vanish together. With traced lighting on, "medium"
        // gives "medium" and "1", and "high" gives "high" and "2". With only path tracing on, both
        // are off.
        const std::string volumetrics = traced_lighting ? s.volumetric_lighting : "off";
        const bool left_out = volumetrics == "off";
        b.add("QEL_SCENE_RT_VOLUMETRICS", volumetrics, left_out);
        std::string older = "0";
        if (traced_lighting) {
            const std::string& v = s.volumetric_lighting;
            older = (v == "low" || v == "medium") ? "1" : v == "high" ? "2" : "0";
        }
        b.add("QEL_SCENE_VOLUMETRICS", older, left_out);
    }
    b.add("QEL_SCENE_CONTACT_SHADOWS", s.contact_shadows, s.contact_shadows == "off");
    b.add("QEL_SCENE_RT_SHADOW_LIGHTS", s.rt_shadow_lights, s.rt_shadow_lights == "4");
    b.add("QEL_SCENE_DOF", off_zero(s.scene_depth_of_field), s.scene_depth_of_field == "off");
    // Here on is the value left out, so the short form names the option only to switch it off. The
    // slime, flash and distortion options work the same way.
    b.add("QEL_SCENE_TITLE_CAMERA", off_zero(s.title_cinematic_camera), s.title_cinematic_camera != "off");
    b.add("QEL_SCENE_PARTICLES", map3(s.particle_quality, "original", "enhanced", "ultra"),
          s.particle_quality == "original");
    b.add("QEL_SCENE_GPU_FX", map3(s.gpu_fx, "off", "standard", "high"), s.gpu_fx == "off");
    // Any word but "original" gives "1", yet only "smooth" is omitted; a third word would be
    // listed as "1".
    b.add("QEL_SCENE_ARROWS", s.floor_arrows == "original" ? "0" : "1", s.floor_arrows == "smooth");
    b.add("QEL_SCENE_SLIME", off_zero(s.living_slimes), s.living_slimes != "off");
    b.add("QEL_SCENE_SLIME_SPAWNERS", off_zero(s.slime_generators), s.slime_generators != "off");
    b.add("QEL_SCENE_DECALS", map3(s.decals, "off", "low", "high"), s.decals == "off");
    b.add("QEL_SCENE_SPECIAL_FX", map3(s.special_fx, "off", "standard", "high"), s.special_fx == "off");
    b.add("QEL_SCENE_SPFX_FLASH", off_zero(s.special_fx_flash), s.special_fx_flash != "off");
    b.add("QEL_SCENE_SPFX_DISTORTION", off_zero(s.special_fx_distortion), s.special_fx_distortion != "off");
    b.add("QEL_SCENE_REDUCED_MOTION", s.reduced_motion == "on" ? "1" : "0", s.reduced_motion != "on");
    b.add("QEL_SCENE_MATERIALS", pbr ? "1" : "0", !pbr);
    // The remaster wins over the texture detail: with it on the value is "2" even when the detail
    // is "original". Without it, "original" gives "0" and any other word "1".
    b.add("QEL_SCENE_PBR_TEXTURES",
          s.material_remaster ? "2" : (s.pbr_texture_detail == "original" ? "0" : "1"),
          !s.material_remaster && s.pbr_texture_detail == "original");
    // The short form omits this both when materials are off and when the maps are "standard"; the
    // two cases still differ in the list, because QEL_SCENE_MATERIALS is present only in the
    // second.
    b.add("QEL_SCENE_MATERIAL_MAPS", pbr ? s.material_maps : "off", !pbr || s.material_maps == "standard");
    b.add("QEL_SCENE_PARALLAX_RELIEF", s.parallax_relief, s.parallax_relief == "off");
    b.add("QEL_SCENE_WATER_QUALITY", s.water_quality, s.water_quality == "off");
    b.add("QEL_SCENE_TRANSPARENCY", s.transparent_surfaces == "original" ? "0" : "1",
          s.transparent_surfaces == "original");
    b.add("QEL_SCENE_ENVIRONMENT", map3(s.environment_lighting, "off", "low", "high"),
          s.environment_lighting == "off");
    b.add("QEL_SCENE_SKY", s.sky_quality, s.sky_quality == "off");
    b.add("QEL_SCENE_LIGHTING_MOOD", s.lighting_mood, s.lighting_mood == "arcade");
    b.add("QEL_SCENE_RT_SPECULAR", s.rt_specular, s.rt_specular == "off");
    // Exposure and grading follow the lighting mood; their own settings are not read.
    b.add("QEL_SCENE_AUTO_EXPOSURE", enhanced_mood ? "on" : "off", !enhanced_mood);
    b.add("QEL_SCENE_BAKED_LIGHTS", s.baked_light_sources, s.baked_light_sources == "off");
    b.add("QEL_SCENE_HERO_LIGHT", s.hero_light, s.hero_light == "off");
    b.add("QEL_SCENE_LIVING_FLAMES", s.living_flames, s.living_flames == "off");
    b.add("QEL_SCENE_WEATHERING", s.surface_weathering, s.surface_weathering == "off");
    b.add("QEL_SCENE_LIVING_FOG", s.living_fog, s.living_fog == "off");
    b.add("QEL_SCENE_WEATHER", s.dynamic_weather, s.dynamic_weather == "off");
    b.add("QEL_SCENE_INTERACTIVE_SURFACES", s.interactive_surfaces, s.interactive_surfaces == "off");
    {
        // One bit per player, lowest bit first, written as a single hexadecimal digit. Cues for
        // the first and third player give 1 + 4 = 5, so "5"; all four give 15, "F", which is left
        // out. The digit table has sixteen entries, so the mask must stay within four bits.
        unsigned mask = 0;
        for (std::size_t p = 0; p < PcSettings::kPlayers; ++p)
            if (s.turbo_cues[p]) mask |= 1u << p;
        b.add("QEL_SCENE_TURBO_CUES", std::string(1, "0123456789ABCDEF"[mask]), mask == 15);
    }
    {
        const std::string& g = s.geometry_detail;
        std::string v = g == "smoothed" ? "1" : g == "enhanced" ? "2" : g == "ultra" ? "3" : "0";
        b.add("QEL_SCENE_GEOMETRY", v, g == "original");
    }
    b.add("QEL_SCENE_CHARACTER_SHADING", s.character_shading, s.character_shading == "off");
    b.add("QEL_SCENE_PROPS", s.pickup_models == "on" ? "1" : "0", s.pickup_models == "off");
    b.add("QEL_SCENE_WORLD_PROPS", s.world_props == "on" ? "1" : "0", s.world_props == "off");
    b.add("QEL_SCENE_COLOR_GRADING", enhanced_mood ? "gothic" : "off", !enhanced_mood);
    // The renderer's own default for the high-definition replacements is on,
    // so the short form leaves them out when they say "1".
    b.add("QEL_HD_TEXTURES", s.hd_world_textures == "enhanced" ? "1" : "0", s.hd_world_textures == "enhanced");
    b.add("QEL_HD_HUD", s.hd_hud_textures == "enhanced" ? "1" : "0", s.hd_hud_textures == "enhanced");
    // Never left out, so even the short form has at least this entry.
    b.add("QEL_SCENE_ENHANCEMENTS", std::to_string(s.enhancement_mask()), false);
    b.add("QEL_SCENE_GORE", s.gore, s.gore == "off");
    b.add("QEL_MOTION_BLUR", s.motion_blur, s.motion_blur == "off");
    // The list is a member of a local object, so a plain return would copy it; the move hands its
    // storage to the caller.
    return std::move(b.list);
}

}  // namespace qel
