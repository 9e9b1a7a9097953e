// The tuning of the light sources rebuilt from the level's light maps: 35
// named values, overridable by the tuning switch ("name=value,...").
#pragma once

#include <cstddef>
#include <string_view>

namespace qel::scene_render::light_sources_detail {

struct LightTune {
    float cell = 3.0f;          // grid cell edge; ring width; scan density
    float hot_abs = 0.6f;       // lowest hot threshold
    float hot_rel = 1.45f;      // hot threshold as a multiple of the median
    float hot_max = 0.94f;      // above this threshold the build makes no lights
    float min_contrast = 0.2f;  // least contrast of a pool over its surroundings
    float max_core = 24.0f;     // largest core radius of a pool
    float max_half = 12.0f;     // largest half radius of an unattached light
    float daylit = 0.16f;       // bright share above which unattached lights drop
    float min_area = 5.0f;      // least pool area
    float scan = 54.0f;         // reach of the surroundings walk; largest half radius
    float lift = 1.3f;          // lift as a multiple of the half radius
    float lift_min = 2.5f;
    float lift_max = 9.0f;
    float range_k = 1.05f;      // range as a multiple of the radius
    float range_min = 4.0f;
    float range_max = 16.0f;
    float energy = 1.8f;        // intensity scale of pool lights
    float sat = 1.0f;           // saturation factor of pool colours
    float min_sat = 0.22f;      // nearly white unattached lights drop
    float merge = 0.5f;         // merge distance factor
    float attached = 0.6f;      // intensity factor of attached lights
    float lamp_wide = 0.75f;    // intensity factor of lamp lights, 0: none
    float lamp_range = 9.0f;
    float attach = 8.0f;        // least attach distance
    float view_far = 330.0f;    // view distance at which baked lights are gone
    float share = 0.5f;         // share of the list baked lights may fill
    float hero_range = 11.0f;
    float hero_lift = 1.0f;
    float hero_energy = 0.25f;
    float hero_tint = 0.38f;
    float hero_follow = 0.09f;  // seconds
    float flame_amp = 0.22f;
    float flame_move = 0.052f;
    float flame_temp = 0.24f;
    float budget_ms = 1.0f;     // scan time budget per frame
};

struct TuneField {
    std::string_view name;
    float LightTune::*field;
};
extern const TuneField fields[35];

// Applies "name=value" items (comma-separated) to `tune`: exact names only,
// values by atof, unknown names and items without '=' ignored.
void apply_tune(LightTune& tune, std::string_view text);

}  // namespace qel::scene_render::light_sources_detail
