// Named presets: the catalog, the per-preset option table and the
// arcade-original look.
#include "runtime/settings/presets/named_presets.h"

#include <array>
#include <cstdint>
#include <stdexcept>

#include "runtime/settings/enhancement_levels.h"

namespace qel {
namespace {

// Holds the named presets and writes, applies and recognises them. The catalog supplies names and
// descriptions, while the values come from an enhancement level plus, for seven of the nine names,
// one column of an option table. A single internal writer does the work for both applying and
// matching, so the two cannot drift apart. Matching means that applying the preset again to a copy
// changes nothing. The arcade-original look builds on the column of that name, puts back a few
// machine-related choices and then fixes further settings the table does not hold.
constexpr PresetInfo kPresets[] = {
    {"off", "Off", "All visual enhancements off on the fast GPU renderer."},
    {"low", "Low", "Lightweight combat and texture enhancements with minimal GPU cost."},
    {"medium", "Medium", "Balanced PBR materials, 3D pickups, sky, water and low ray-traced lighting."},
    {"high", "High", "Rich ray-traced lighting and global illumination, volumetric fog, surface relief and effects."},
    {"maximum", "Maximum", "Every visual enhancement at maximum quality."},
    {"arcade_original", "Arcade Original",
     "512x384, 4:3, original filtering, dither and frame cadence. The reference experience."},
    {"arcade_clean", "Arcade Clean", "Original cadence and 4:3, rendered at display resolution with anti-aliasing."},
    {"enhanced", "Enhanced",
     "Display resolution, widescreen, interpolated high frame rate, MSAA 4x, 16x anisotropic filtering."},
    {"enhanced_crt", "Enhanced CRT", "Enhanced rendering shown through the arcade-monitor CRT shader chain."},
};

// Columns of the option table, in this order.
constexpr const char* kTablePresets[] = {"low", "medium", "high", "arcade_original", "arcade_clean", "enhanced",
                                         "enhanced_crt"};
// Enhancement level for each column, parallel to the names above, so a new column needs an entry
// at the same index in both arrays. "enhanced" starts from level 2 just as "medium" does and gets
// its differences from the rows: anisotropy 16 instead of 8, for example.
constexpr int kTableLevels[] = {1, 2, 4, 0, 0, 2, 2};

// One setting and its value in each of the seven columns. `kind` says which member pointer and
// which value array are in use; the other pointers are null and the other array is left
// value-initialised. The rows are aggregate-initialised by position, so reordering these fields
// breaks the whole table.
struct PresetRow {
    enum Kind { text_value, bool_value, unsigned_value, float_value } kind;
    std::string PcSettings::*text;
    bool PcSettings::*flag;
    std::uint32_t PcSettings::*number;
    float PcSettings::*real;
    // Needs all seven strings in a text row. A shorter list still compiles but leaves null
    // pointers at the end, and assigning a null pointer to a std::string is undefined.
    std::array<const char*, 7> texts;
    std::array<float, 7> values;  // flags as 0 and 1, unsigned values exactly
};

// The rows are built on the first call and shared afterwards, so the reference stays valid and
// repeated applying or matching costs no rebuild.
const std::vector<PresetRow>& preset_rows() {
    // Read each list by column: low, medium, high, arcade_original, arcade_clean, enhanced,
    // enhanced_crt. The last two columns are alike except for crt_preset and crt_source, so a
    // change meant for both has to be made twice in a row. A setting without a row here keeps
    // whatever the enhancement level or the caller's settings gave it.
    static const std::vector<PresetRow> rows{
    {PresetRow::text_value, &PcSettings::renderer, nullptr, nullptr, nullptr, {"gpu_fast", "gpu_fast", "gpu_fast", "gpu_exact", "gpu_fast", "gpu_fast", "gpu_fast"}, {}},
    {PresetRow::unsigned_value, nullptr, nullptr, &PcSettings::internal_scale, nullptr, {}, {1, 0, 0, 1, 0, 0, 0}},
    {PresetRow::text_value, &PcSettings::pixel_stats, nullptr, nullptr, nullptr, {"fast", "fast", "fast", "fast", "fast", "fast", "fast"}, {}},
    {PresetRow::text_value, &PcSettings::depth_buffer, nullptr, nullptr, nullptr, {"auto", "auto", "auto", "auto", "auto", "auto", "auto"}, {}},
    {PresetRow::bool_value, nullptr, &PcSettings::scene_source, nullptr, nullptr, {}, {0, 1, 1, 0, 1, 1, 1}},
    {PresetRow::bool_value, nullptr, &PcSettings::interpolation, nullptr, nullptr, {}, {0, 1, 1, 0, 0, 1, 1}},
    {PresetRow::text_value, &PcSettings::interpolation_latency, nullptr, nullptr, nullptr, {"automatic", "automatic", "automatic", "automatic", "automatic", "automatic", "automatic"}, {}},
    {PresetRow::text_value, &PcSettings::hud_style, nullptr, nullptr, nullptr, {"original_pixels", "high_res", "high_res", "original_pixels", "original_pixels", "high_res", "high_res"}, {}},
    {PresetRow::text_value, &PcSettings::hud_scale, nullptr, nullptr, nullptr, {"fit", "fit", "fit", "fit", "fit", "fit", "fit"}, {}},
    {PresetRow::text_value, &PcSettings::hud_filter, nullptr, nullptr, nullptr, {"sharp", "sharp", "sharp", "sharp", "sharp", "sharp", "sharp"}, {}},
    {PresetRow::text_value, &PcSettings::aa_mode, nullptr, nullptr, nullptr, {"off", "off", "off", "off", "msaa4", "msaa4", "msaa4"}, {}},
    {PresetRow::text_value, &PcSettings::anti_aliasing, nullptr, nullptr, nullptr, {"off", "off", "off", "off", "off", "off", "off"}, {}},
    {PresetRow::text_value, &PcSettings::texture_filter, nullptr, nullptr, nullptr, {"bilinear", "anisotropic", "anisotropic", "original", "original", "anisotropic", "anisotropic"}, {}},
    {PresetRow::unsigned_value, nullptr, nullptr, &PcSettings::anisotropy, nullptr, {}, {1, 8, 16, 1, 1, 16, 16}},
    {PresetRow::text_value, &PcSettings::dither, nullptr, nullptr, nullptr, {"off", "off", "off", "original", "off", "off", "off"}, {}},
    {PresetRow::text_value, &PcSettings::aspect_mode, nullptr, nullptr, nullptr, {"original", "original", "original", "original", "original", "original", "original"}, {}},
    {PresetRow::text_value, &PcSettings::aspect_ratio, nullptr, nullptr, nullptr, {"4:3", "auto", "auto", "4:3", "4:3", "auto", "auto"}, {}},
    {PresetRow::bool_value, nullptr, &PcSettings::widescreen, nullptr, nullptr, {}, {0, 1, 1, 0, 0, 1, 1}},
    {PresetRow::bool_value, nullptr, &PcSettings::wide_activation, nullptr, nullptr, {}, {0, 0, 0, 0, 0, 0, 0}},
    {PresetRow::bool_value, nullptr, &PcSettings::wide_gameplay, nullptr, nullptr, {}, {1, 1, 1, 1, 1, 1, 1}},
    {PresetRow::text_value, &PcSettings::frame_generation, nullptr, nullptr, nullptr, {"off", "off", "off", "off", "off", "off", "off"}, {}},
    {PresetRow::text_value, &PcSettings::dlss_preset, nullptr, nullptr, nullptr, {"auto", "auto", "auto", "auto", "auto", "auto", "auto"}, {}},
    {PresetRow::bool_value, nullptr, &PcSettings::low_latency, nullptr, nullptr, {}, {0, 0, 1, 0, 0, 0, 0}},
    {PresetRow::text_value, &PcSettings::crt_preset, nullptr, nullptr, nullptr, {"off", "off", "off", "off", "off", "off", "arcade_cabinet"}, {}},
    {PresetRow::text_value, &PcSettings::crt_source, nullptr, nullptr, nullptr, {"native", "native", "native", "native", "native", "native", "high_res"}, {}},
    {PresetRow::bool_value, nullptr, &PcSettings::hardware_fog, nullptr, nullptr, {}, {0, 0, 0, 0, 0, 0, 0}},
    {PresetRow::bool_value, nullptr, &PcSettings::arcade_slowdown, nullptr, nullptr, {}, {1, 1, 1, 1, 1, 1, 1}},
    {PresetRow::text_value, &PcSettings::ray_traced_lighting, nullptr, nullptr, nullptr, {"off", "medium", "ultra", "off", "off", "medium", "medium"}, {}},
    {PresetRow::text_value, &PcSettings::ray_traced_gi, nullptr, nullptr, nullptr, {"off", "medium", "high", "off", "off", "high", "high"}, {}},
    {PresetRow::text_value, &PcSettings::volumetric_lighting, nullptr, nullptr, nullptr, {"off", "low", "high", "off", "off", "high", "high"}, {}},
    {PresetRow::text_value, &PcSettings::god_rays, nullptr, nullptr, nullptr, {"off", "standard", "high", "off", "off", "standard", "standard"}, {}},
    {PresetRow::text_value, &PcSettings::rt_reflections, nullptr, nullptr, nullptr, {"off", "off", "high", "off", "off", "standard", "standard"}, {}},
    {PresetRow::text_value, &PcSettings::scene_depth_of_field, nullptr, nullptr, nullptr, {"off", "off", "cinematic", "off", "off", "cinematic", "cinematic"}, {}},
    {PresetRow::text_value, &PcSettings::particle_quality, nullptr, nullptr, nullptr, {"original", "enhanced", "ultra", "original", "original", "ultra", "ultra"}, {}},
    {PresetRow::text_value, &PcSettings::material_model, nullptr, nullptr, nullptr, {"original", "pbr", "pbr", "original", "original", "pbr", "pbr"}, {}},
    {PresetRow::text_value, &PcSettings::pbr_texture_detail, nullptr, nullptr, nullptr, {"original", "original", "derived", "original", "original", "derived", "derived"}, {}},
    {PresetRow::text_value, &PcSettings::material_maps, nullptr, nullptr, nullptr, {"off", "standard", "high", "off", "off", "standard", "standard"}, {}},
    {PresetRow::text_value, &PcSettings::parallax_relief, nullptr, nullptr, nullptr, {"off", "low", "high", "off", "off", "low", "low"}, {}},
    {PresetRow::text_value, &PcSettings::water_quality, nullptr, nullptr, nullptr, {"off", "standard", "ultra", "off", "off", "off", "off"}, {}},
    {PresetRow::text_value, &PcSettings::rt_world_geometry, nullptr, nullptr, nullptr, {"nearby", "nearby", "nearby", "nearby", "nearby", "nearby", "nearby"}, {}},
    {PresetRow::text_value, &PcSettings::motion_blur, nullptr, nullptr, nullptr, {"off", "off", "off", "off", "off", "off", "off"}, {}},
    {PresetRow::text_value, &PcSettings::draw_distance, nullptr, nullptr, nullptr, {"arcade", "extended", "max", "arcade", "arcade", "extended", "extended"}, {}},
    {PresetRow::text_value, &PcSettings::transparent_surfaces, nullptr, nullptr, nullptr, {"original", "enhanced", "enhanced", "original", "original", "enhanced", "enhanced"}, {}},
    {PresetRow::text_value, &PcSettings::environment_lighting, nullptr, nullptr, nullptr, {"off", "low", "high", "off", "off", "low", "low"}, {}},
    {PresetRow::text_value, &PcSettings::sky_quality, nullptr, nullptr, nullptr, {"off", "enhanced", "ultra", "off", "off", "enhanced", "enhanced"}, {}},
    {PresetRow::text_value, &PcSettings::lighting_mood, nullptr, nullptr, nullptr, {"enhanced", "enhanced", "enhanced", "arcade", "arcade", "enhanced", "enhanced"}, {}},
    {PresetRow::text_value, &PcSettings::auto_exposure, nullptr, nullptr, nullptr, {"on", "on", "on", "off", "off", "on", "on"}, {}},
    {PresetRow::text_value, &PcSettings::rt_specular, nullptr, nullptr, nullptr, {"off", "on", "on", "off", "off", "on", "on"}, {}},
    {PresetRow::text_value, &PcSettings::living_flames, nullptr, nullptr, nullptr, {"off", "on", "on", "off", "off", "on", "on"}, {}},
    {PresetRow::text_value, &PcSettings::baked_light_sources, nullptr, nullptr, nullptr, {"off", "off", "on", "off", "off", "off", "off"}, {}},
    {PresetRow::text_value, &PcSettings::hero_light, nullptr, nullptr, nullptr, {"off", "off", "soft", "off", "off", "off", "off"}, {}},
    {PresetRow::text_value, &PcSettings::surface_weathering, nullptr, nullptr, nullptr, {"low", "low", "high", "off", "off", "low", "low"}, {}},
    {PresetRow::text_value, &PcSettings::living_fog, nullptr, nullptr, nullptr, {"off", "standard", "high", "off", "off", "standard", "standard"}, {}},
    {PresetRow::text_value, &PcSettings::dynamic_weather, nullptr, nullptr, nullptr, {"off", "standard", "high", "off", "off", "standard", "standard"}, {}},
    {PresetRow::text_value, &PcSettings::interactive_surfaces, nullptr, nullptr, nullptr, {"off", "off", "on", "off", "off", "off", "off"}, {}},
    {PresetRow::text_value, &PcSettings::geometry_detail, nullptr, nullptr, nullptr, {"original", "smoothed", "enhanced", "original", "original", "smoothed", "smoothed"}, {}},
    {PresetRow::text_value, &PcSettings::character_shading, nullptr, nullptr, nullptr, {"off", "enhanced", "ultra", "off", "off", "enhanced", "enhanced"}, {}},
    {PresetRow::text_value, &PcSettings::pickup_models, nullptr, nullptr, nullptr, {"off", "on", "on", "off", "off", "on", "on"}, {}},
    {PresetRow::text_value, &PcSettings::world_props, nullptr, nullptr, nullptr, {"off", "off", "on", "off", "off", "off", "off"}, {}},
    {PresetRow::text_value, &PcSettings::color_grading, nullptr, nullptr, nullptr, {"gothic", "gothic", "gothic", "off", "off", "gothic", "gothic"}, {}},
    {PresetRow::text_value, &PcSettings::select_3d_models, nullptr, nullptr, nullptr, {"off", "off", "off", "off", "off", "off", "off"}, {}},
    {PresetRow::text_value, &PcSettings::hd_world_textures, nullptr, nullptr, nullptr, {"enhanced", "enhanced", "enhanced", "original", "enhanced", "enhanced", "enhanced"}, {}},
    {PresetRow::text_value, &PcSettings::hd_hud_textures, nullptr, nullptr, nullptr, {"enhanced", "enhanced", "enhanced", "original", "enhanced", "enhanced", "enhanced"}, {}},
    {PresetRow::text_value, &PcSettings::hd_movies, nullptr, nullptr, nullptr, {"enhanced", "enhanced", "enhanced", "original", "original", "enhanced", "enhanced"}, {}},
    {PresetRow::text_value, &PcSettings::gore, nullptr, nullptr, nullptr, {"off", "medium", "high", "off", "off", "medium", "medium"}, {}},
    {PresetRow::text_value, &PcSettings::keep_hero_weapon, nullptr, nullptr, nullptr, {"off", "on", "on", "off", "off", "on", "on"}, {}},
    {PresetRow::text_value, &PcSettings::summoning_effects, nullptr, nullptr, nullptr, {"off", "on", "on", "off", "off", "on", "on"}, {}},
    {PresetRow::text_value, &PcSettings::dismemberment, nullptr, nullptr, nullptr, {"off", "on", "on", "off", "off", "on", "on"}, {}},
    {PresetRow::text_value, &PcSettings::special_fx, nullptr, nullptr, nullptr, {"off", "standard", "high", "off", "off", "standard", "standard"}, {}},
    {PresetRow::float_value, nullptr, nullptr, nullptr, &PcSettings::gamma, {}, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
    {PresetRow::float_value, nullptr, nullptr, nullptr, &PcSettings::sharpness, {}, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
    {PresetRow::float_value, nullptr, nullptr, nullptr, &PcSettings::saturation, {}, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
    {PresetRow::float_value, nullptr, nullptr, nullptr, &PcSettings::scanline_strength, {}, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
    {PresetRow::float_value, nullptr, nullptr, nullptr, &PcSettings::brightness, {}, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
    {PresetRow::float_value, nullptr, nullptr, nullptr, &PcSettings::contrast, {}, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
    };
    return rows;
}

// Writes the options of a catalog preset; the name is recognised before
// anything changes.
void set_preset_options(PcSettings& s, const std::string& name) {
    // These two names have no column. They share the ten assignments below and differ just in the
    // enhancement level, 0 for "off" and 4 for "maximum".
    if (name == "off" || name == "maximum") {
        s.renderer = "gpu_fast";
        s.internal_scale = 0;
        s.pixel_stats = "fast";
        s.depth_buffer = "auto";
        s.scene_source = true;
        s.interpolation = true;
        s.interpolation_latency = "automatic";
        s.hud_style = "high_res";
        s.hud_scale = "fit";
        s.hud_filter = "sharp";
        // "high" uses level 4 as well, but then has its table column laid over it, which "maximum"
        // does not.
        apply_enhancement_preset(s, name == "off" ? 0 : 4);
        return;
    }
    // Stays -1 when no name matches, which the check after the loop relies on.
    int column = -1;
    // The bound must equal the length of the name and level arrays and of the arrays in each row.
    // The comparison is by content, with std::string on the left side.
    for (int i = 0; i < 7; ++i)
        if (name == kTablePresets[i]) column = i;
    // Thrown before the first write, so `s` is still unchanged. "custom" would end up here as
    // well, which is why the callers handle that name beforehand.
    if (column < 0) throw std::invalid_argument("unknown preset: " + name);
    // The level goes first and the rows second, so that a row wins where both write the same
    // setting. For "arcade_clean" the column is 4: level 0 is applied, then the rows set msaa4,
    // original texture filtering and a 4:3 ratio.
    apply_enhancement_preset(s, kTableLevels[column]);
    for (const PresetRow& row : preset_rows()) {
        // Dispatching on the kind is what keeps the null member pointers and empty text arrays of
        // a row from being used.
        switch (row.kind) {
        case PresetRow::text_value:
            s.*row.text = row.texts[column];
            break;
        case PresetRow::bool_value:
            // Flags are stored as 0 and 1, so comparing with zero restores the bool exactly.
            s.*row.flag = row.values[column] != 0.0f;
            break;
        case PresetRow::unsigned_value:
            // Small whole numbers such as 8 and 16 are exact in a float and survive the cast. A
            // fraction would be cut off, and above 16777216 not every integer can be represented.
            s.*row.number = static_cast<std::uint32_t>(row.values[column]);
            break;
        case PresetRow::float_value:
            s.*row.real = row.values[column];
            break;
        }
    }
}

}  // namespace

// Keeps the order of the array above. The vector is built once and lives until the program ends,
// so callers may hold on to the reference or to pointers into it.
const std::vector<PresetInfo>& preset_catalog() {
    static const std::vector<PresetInfo> catalog(std::begin(kPresets), std::end(kPresets));
    return catalog;
}

// Records the name and, unless it is "custom", writes the options that belong to it. An unknown
// name throws std::invalid_argument and leaves `settings` as it was, its preset name included.
void apply_preset(PcSettings& settings, const std::string& name) {
    // "custom" stands for whatever the settings hold now, so there are no options to write and
    // just the name changes.
    if (name != "custom") {
        // Works on a copy so that an exception thrown halfway, from a string allocation for
        // instance, cannot leave the caller with a mixture of two presets.
        PcSettings updated = settings;
        set_preset_options(updated, name);
        settings = std::move(updated);
    }
    // Comes last because the move above replaces the whole struct, preset name included.
    settings.preset = name;
}

// Applies the preset to a copy and checks that nothing changed. Settings the preset does not write
// are equal by construction and so do not count. With "enhanced" in effect and gamma raised to
// 1.1, the copy goes back to 1.0 and the result is false. An unknown name throws here too, instead
// of returning false.
bool preset_matches(const PcSettings& settings, const std::string& name) {
    // Must be tested first: the option writer does not know this name and would throw.
    if (name == "custom") return true;
    PcSettings copy = settings;
    set_preset_options(copy, name);
    // Takes the stored name out of the comparison, so settings labelled "custom" can still match
    // "enhanced" by their values.
    copy.preset = settings.preset;
    return copy == settings;
}

// Imposes the arcade look on top of the present settings without making it the named preset. This
// differs from applying the preset "arcade_original", which takes the renderer from the table,
// stores the name and leaves settings without a row, such as game_rate, to the enhancement level
// or their old value.
void apply_arcade_original(PcSettings& s) {
    // The snapshot has to be taken before the preset is written, since the values put back below
    // come from it.
    const PcSettings before = s;
    // Selects column 3 with enhancement level 0. It writes straight into `s`; the fixed name is in
    // the table, so the unknown-preset exception cannot occur.
    set_preset_options(s, "arcade_original");
    // The look keeps the renderer choice and the name of the preset in effect.
    s.renderer = before.renderer;
    // The table sets this to "fast" and the depth buffer to "auto", so both have to be restored
    // together with the renderer.
    s.pixel_stats = before.pixel_stats;
    s.depth_buffer = before.depth_buffer;
    // The option table has no row for the worker count, the preset name or the quality source.
    // Restoring them keeps the look independent of what the enhancement step does to them.
    s.render_workers = before.render_workers;
    s.preset = before.preset;
    s.quality_source = before.quality_source;

    // From here on the look is spelled out. Many lines repeat the arcade_original column, such as
    // internal_scale 1 and dither "original". When one of these changes in the table, change it
    // here too, because this later assignment is the one that counts for the look.
    s.scene_source = false;
    s.interpolation = false;
    s.internal_scale = 1;
    s.frame_generation = "off";
    // Not in the table, like render_cap, ambient_light, integer_scaling and hdr below. Without
    // these lines a player's earlier choice could survive into the look.
    s.game_rate = "arcade";
    s.render_cap = 0;
    s.aa_mode = "off";
    s.anti_aliasing = "off";
    s.texture_filter = "original";
    s.anisotropy = 1;
    s.dither = "original";
    s.aspect_mode = "original";
    s.aspect_ratio = "4:3";
    s.widescreen = false;
    s.ambient_light = false;
    s.integer_scaling = false;
    s.hud_style = "original_pixels";
    s.hd_world_textures = "original";
    s.hd_hud_textures = "original";
    s.hd_movies = "original";
    s.crt_preset = "off";
    s.hdr = false;
    s.gamma = 1.0f;
    s.sharpness = 0.0f;
    s.saturation = 1.0f;
    s.scanline_strength = 0.0f;
    s.brightness = 0.0f;
    s.contrast = 1.0f;
    // Colour assist and HUD opacity have no table row either, so the look resets them here, the
    // opacity to 100.
    s.colour_assist = "off";
    s.hud_opacity = 100;
    s.motion_blur = "off";
    s.draw_distance = "arcade";
    s.special_fx = "off";
    s.hardware_fog = false;
    s.title_cinematic_camera = "off";
    s.select_3d_models = "off";
    s.floor_arrows = "original";
    s.living_slimes = "off";
    s.slime_generators = "off";
    s.summoning_effects = "off";
    s.dismemberment = "off";
    s.keep_hero_weapon = "off";
    // Set directly, as sync_companions is not called here. The value agrees with what it would
    // derive from damage_reactions "off" on the next line.
    s.projectile_feedback = "off";
    s.damage_reactions = "off";
    s.gore = "off";
    // Mist, battle marks and realm atmosphere are missing from the table and normally follow a
    // leading setting in the menu, so each needs its own assignment.
    s.ground_mist = "off";
    s.battle_marks = "off";
    s.realm_atmosphere = "off";
    s.death_spectacle = "off";
    s.audio_kill_sound = "off";
}

// True when applying the look would change nothing. Because the look restores the renderer,
// pixel_stats and depth_buffer, their values do not affect the result: settings on "gpu_fast" can
// match here, while preset_matches with "arcade_original" demands "gpu_exact". In turn this check
// is stricter about settings outside the table, such as game_rate, which must be "arcade".
bool matches_arcade_original(const PcSettings& settings) {
    PcSettings copy = settings;
    apply_arcade_original(copy);
    return copy == settings;
}

}  // namespace qel
