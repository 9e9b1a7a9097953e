// The option-preview plan: sample scenes, recipes and the shot list.
#include "runtime/scene_source/previews/preview_plan.h"

#include <filesystem>
#include <set>

#include "runtime/scene_source/previews/preview_manifest.h"
#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/settings/presets/menu_quality.h"

namespace qel::previews {

namespace {

// Turns the scene and recipe tables into the list of pictures to render. make_plan walks the
// scenes, looks up each option's recipe, asks skip_reason whether this PC can show it, and builds
// an after and a before shot whose environment comes from capture_settings. pending then reduces
// the plan to the pictures absent from the disk, and pending_scenes to the scenes those need. The
// tables are constant and each call builds its result afresh, so the plan depends only on its
// arguments, the option table and these recipes.
constexpr const char* kNoSampleLevel = "No sample level";

// A zoom left at 0 means the scene's own crop.
Recipe shown(const char* key, const char* scene_key, double zoom = 0.0) {
    return {key, scene_key, sample, "", zoom};
}
// The scene stays empty, so such a recipe matches no entry of the scene table.
Recipe hidden(const char* key, const char* reason) { return {key, "", not_shown, reason, 0.0}; }

}  // namespace

const std::vector<Scene>& scenes() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The table's order is also the order in which make_plan groups the shots.
    static const std::vector<Scene> table{
        {"ice", "Ice realm, ship deck (four heroes in combat)", R"({"players":4,"realm":9})", 1500, 900, 0.1, 0.02,
         0.8},
        {"castle", "Castle realm, first level", R"({"players":1,"realm":1})", 900, 900, 0.1, 0.02, 0.8},
        {"forest", "Forest realm, river", R"({"players":1,"realm":4})", 900, 900, 0.1, 0.02, 0.8},
    };
    return table;
}

std::optional<Scene> scene(const std::string& key) {
    for (const Scene& s : scenes())
        if (s.key == key) return s;
    return std::nullopt;
}

const std::vector<Recipe>& recipes() {
    // Keys must match those of the graphics options, and a scene must be a key in scenes(): with
    // an unknown scene, make_plan would give the option neither shots nor a reason. The gore entry
    // is the one kept on: every other ice capture also has it at its last choice.
    static const std::vector<Recipe> table{
        hidden("motion_blur", "Seen only in motion"),
        hidden("title_cinematic_camera", "Seen only behind the title screen, in motion"),
        shown("ray_traced_lighting", "castle"),
        shown("ray_traced_gi", "castle"),
        shown("path_tracing", "castle"),
        shown("volumetric_lighting", "castle"),
        shown("contact_shadows", "ice", 0.55),
        shown("environment_lighting", "castle"),
        hidden("scene_depth_of_field", "Seen only in menus and cut-scenes"),
        shown("material_model", "castle"),
        shown("parallax_relief", "castle"),
        shown("geometry_detail", "ice", 0.4),
        shown("character_shading", "ice", 0.4),
        shown("pickup_models", "castle"),
        shown("hd_world_textures", "castle"),
        shown("hd_hud_textures", "ice"),
        hidden("hd_movies", "Seen only in the cinematics"),
        shown("water_quality", "forest"),
        shown("sky_quality", "ice"),
        shown("draw_distance", "forest"),
        shown("particle_quality", "castle"),
        hidden("gpu_fx", "Seen only in motion"),
        hidden("damage_reactions", "Seen in combat, at the moment of a hit"),
        hidden("death_spectacle", "Seen in combat, at the moment an enemy dies"),
        hidden("dismemberment", "Seen in combat, at the moment an enemy dies"),
        hidden("special_fx", "Seen in motion, during special attacks"),
        hidden("special_fx_flash", "Seen in motion, on the heaviest special attacks"),
        hidden("special_fx_distortion", "Seen in motion, around special attacks"),
        hidden("reduced_motion", "Seen in motion, during special attacks"),
        hidden("summoning_effects", "Seen while enemy generators spawn"),
        hidden("keep_hero_weapon", "Seen only with a weapon power-up"),
        hidden("decals", "Builds up during play"),
        {"gore", "ice", sample_kept_on, "", 0.55},
        shown("bounce_quality", "castle"),
        shown("bounce_depth", "castle"),
        shown("translucent_shadows", "castle"),
        shown("lighting_mood", "castle"),
        shown("rt_specular", "castle"),
        shown("baked_light_sources", "castle"),
        shown("hero_light", "castle", 0.55),
        hidden("living_flames", "Seen only in motion: the flames flicker and their shadows move"),
        shown("surface_weathering", "castle"),
        shown("living_fog", "forest"),
        hidden("living_slimes", "Seen in levels with floor slimes and acid pools"),
        hidden("slime_generators", "Seen in levels with slime generators"),
        // No sample scene shows these yet.
        hidden("rt_reflections", kNoSampleLevel),
        hidden("god_rays", kNoSampleLevel),
        hidden("world_props", kNoSampleLevel),
        hidden("dynamic_weather", kNoSampleLevel),
        hidden("interactive_surfaces", "Seen in motion: the water ripples and trails follow the heroes"),
    };
    return table;
}

std::optional<Recipe> recipe(const std::string& key) {
    for (const Recipe& r : recipes())
        if (r.key == key) return r;
    return std::nullopt;
}


// The recipe's own reason comes before the hardware one. Only a ray_tracing of exactly 0 refuses,
// so the default of -1 lets the option through. With the status "no device" the text is "Needs ray
// tracing hardware (no device)".
std::string skip_reason(const GraphicsOption& option, const Hardware& hardware) {
    const std::optional<Recipe> r = recipe(option.key);
    if (!r) return kNoSampleLevel;
    if (r->kind == not_shown) return r->reason;
    if (option.needs == GraphicsOption::needs_ray_tracing && hardware.ray_tracing == 0)
        return "Needs ray tracing hardware" + (hardware.status.empty() ? std::string() : " (" + hardware.status + ")");
    return {};
}

std::string off_value(const GraphicsOption& option) {
    return option.choices.empty() ? std::string() : option.choices.front().value;
}
std::string on_value(const GraphicsOption& option) {
    return option.choices.empty() ? std::string() : option.choices.back().value;
}

// The member is written before sync_companions runs, so that the companions are brought in line
// with the new value and not the old one.
void set_with_companions(PcSettings& s, const std::string& key, const std::string& value) {
    const GraphicsOption* option = find_graphics_option(key);
    if (option == nullptr) return;
    s.*option->member = value;
    sync_companions(s, key);
}

PcSettings capture_settings(const std::string& scene_key, const std::string& option_key, const std::string& value) {
    PcSettings s;
    // The steps from here on build on each other, and a later one overrides an earlier one.
    // Starting from a default record keeps the player's own settings out of the pictures.
    for (const GraphicsOption& o : graphics_options()) set_with_companions(s, o.key, off_value(o));
    for (const Recipe& r : recipes()) {
        // Only the options kept on in this very scene are raised; a castle capture leaves gore at
        // its first choice.
        if (r.kind != sample_kept_on || r.scene != scene_key) continue;
        if (const GraphicsOption* o = find_graphics_option(r.key)) set_with_companions(s, r.key, on_value(*o));
    }
    // Set after the options, so these values hold even where an option or its companions touched
    // the same member.
    s.scene_source = true;
    s.renderer = "gpu_fast";
    s.widescreen = true;
    s.aspect_ratio = "auto";
    s.aa_mode = "off";
    s.frame_generation = "off";
    s.interpolation = false;
    s.crt_preset = "off";
    s.show_performance = false;
    s.volume = 0.0f;
    // Prerequisites depend on the option and not on the value, so both pictures of a pair get the
    // same ones: hero_light has ray_traced_lighting at "high" in its before picture too, and the
    // pair shows the hero light alone.
    if (!option_key.empty()) {
        const std::string& k = option_key;
        if (k == "parallax_relief" || k == "water_quality" || k == "surface_weathering")
            set_with_companions(s, "material_model", "pbr");
        else if (k == "volumetric_lighting")
            s.ray_traced_lighting = "low";
        else if (k == "hero_light" || k == "baked_light_sources" || k == "translucent_shadows" ||
                 k == "rt_specular" || k == "lighting_mood")
            s.ray_traced_lighting = "high";
        else if (k == "bounce_quality")
            s.ray_traced_gi = "high";
        else if (k == "bounce_depth")
            s.path_tracing = "high";
    }
    // Comes last so that the shown value wins: the before picture of gore must undo the last
    // choice that the kept-on step gave it.
    if (!value.empty()) set_with_companions(s, option_key, value);
    return s;
}

Plan make_plan(const std::string& cache_folder, const std::string& version, const Hardware& hardware) {
    Plan plan;
    const std::filesystem::path folder = std::filesystem::u8path(cache_folder);
    auto shot = [&](const GraphicsOption& o, const Recipe& r, const std::string& value) {
        Shot s;
        s.option = o.key;
        s.value = value;
        s.scene = r.scene;
        // u8string yields char8_t text, which does not convert to std::string by itself; the bytes
        // are copied over, and pending reads them back as UTF-8.
        const std::u8string file = (folder / thumb_name(o.key, value, version)).u8string();
        s.file.assign(file.begin(), file.end());
        s.environment = scene_option_environment(capture_settings(r.scene, o.key, value), true);
        s.ray_tracing = o.needs == GraphicsOption::needs_ray_tracing;
        s.zoom = r.zoom;
        return s;
    };
    // Scenes form the outer loop so that all shots of one scene stand together in the plan.
    for (const Scene& sc : scenes()) {
        std::vector<Shot> first, later;
        for (const GraphicsOption& o : graphics_options()) {
            const std::optional<Recipe> r = recipe(o.key);
            // Options without a picture are passed over here and get their reason in the last
            // loop, which runs once and not per scene.
            if (!r || r->kind == not_shown || r->scene != sc.key) continue;
            // With the other cases filtered out above, only the ray tracing reason can still come
            // back.
            if (std::string why = skip_reason(o, hardware); !why.empty()) {
                plan.skipped[o.key] = why;
                continue;
            }
            // For the ice scene this puts the two gore shots ahead of the rest, wherever gore
            // stands in the option table.
            std::vector<Shot>& list = r->kind == sample_kept_on ? first : later;
            list.push_back(shot(o, *r, on_value(o)));
            list.push_back(shot(o, *r, off_value(o)));
        }
        plan.shots.insert(plan.shots.end(), first.begin(), first.end());
        plan.shots.insert(plan.shots.end(), later.begin(), later.end());
    }
    for (const GraphicsOption& o : graphics_options()) {
        const std::optional<Recipe> r = recipe(o.key);
        if (!r) plan.skipped[o.key] = kNoSampleLevel;
        else if (r->kind == not_shown) plan.skipped[o.key] = r->reason;
    }
    return plan;
}

std::vector<Shot> pending(const Plan& plan) {
    std::vector<Shot> out;
    for (const Shot& s : plan.shots) {
        std::error_code ec;
        // The error code form does not throw on a file system error but returns false, so a
        // picture that cannot be examined counts as pending. The file's contents are not looked
        // at.
        if (!std::filesystem::is_regular_file(std::filesystem::u8path(s.file), ec)) out.push_back(s);
    }
    return out;
}

std::vector<std::string> pending_scenes(const Plan& plan) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const Shot& s : pending(plan))
        if (seen.insert(s.scene).second) out.push_back(s.scene);
    return out;
}

}  // namespace qel::previews
