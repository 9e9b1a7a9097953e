// The sky's per-frame constants and the frame-level sky decisions that need
// no GPU: the sky frame the renderer fills, the realm looks, the constant
// block of the sky shaders, the quality words and the wanted sky level, the
// fog table remapped for the draw distance, the ambient blend towards the
// measured sky and the scene identity that resets the sky's history.
#pragma once

#include <array>
#include <cstdint>

namespace qel::atmosphere {

struct SkyFrame {
    float v2w[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    float viewp[4] = {};
    float game_width = 512;
    float near_z = 1;
    float jitter[2] = {};
    float time = 0;
    float window[4] = {};
    float focus_depth = 30;
    float floor_y = 0;
    bool floor_known = false;
    float light_dir[3] = {};
    std::int32_t realm = -1;
    std::int32_t level = 0;
    bool game_fog = false;
    bool void_known = false;
    float void_y = 0;
    bool max_draw_distance = false;
    float fog_far = 0;
    bool sky_visible = false;
    bool centroid_known = false;
    float centroid[2] = {};
    float panorama = 0;
};

// The sky look of one realm.
struct SkyRealm {
    float outdoor, haze_density, sun_strength;
    bool cloud_slab;
    float mood[3], mood_share, ground_fog, scale_height, max_opacity, sun_min_elevation, sun_max_elevation;
    bool moon;
    float sun_colour[3], disc_size, high_cloud_cover, high_cloud_height;
};

// Realms 1..12; any other number gives the "other" row.
const SkyRealm& sky_realm(std::int32_t realm);

using F4 = std::array<float, 4>;

// The sky shaders' constant block, 29 vectors in the shader's order.
struct SkyConstants {
    F4 v2w[3];
    F4 viewp, screen, rtsize, frame, sun, sun_col, haze, haze_tint, backdrop, cloud, cloud_col, window, flags, fogm,
        fogp, hcl, hcl2, body, body2, dbg, edge, land, ridge, landp, edge2, focusw;
};
static_assert(sizeof(SkyConstants) == 29 * 16);

// The switches of the sky's look, read from the environment once.
struct SkyOptions {
    bool background = false;       // QEL_SCENE_SKY_BACKGROUND set: the sky fills every empty pixel
    bool no_high_clouds = false;   // QEL_SCENE_SKY_NO_HIGH_CLOUDS set
    bool edge_off = false;         // QEL_SCENE_EDGE "0"
    bool world_below_off = false;  // QEL_SCENE_WORLD_BELOW "0"
    bool land_off = false;         // QEL_SCENE_LAND "0"
    float deck_clouds = 1;         // QEL_SCENE_DECK_CLOUDS
    bool bowl_off = false;         // QEL_SCENE_SKY_BOWL gives 0
};
const SkyOptions& sky_options();

// Every value of the sky constants for one frame at quality `level` (1 or 2)
// over a width x height target. `realm_out` and `depth_out` (may be null)
// receive the realm row used and the reference depth.
SkyConstants make_constants(const SkyFrame& frame, int level, std::uint32_t width, std::uint32_t height,
                            const SkyRealm** realm_out = nullptr, float* depth_out = nullptr,
                            const SkyOptions& options = sky_options());

struct SkyLevelInputs {
    int option = -1;                 // the sky level the renderer was built with; negative: off
    int draw_distance = 0;           // the renderer's draw-distance level
    bool no_maxfog = false;          // QEL_SCENE_SKY_NO_MAXFOG set
    bool exact565 = false;
    bool enhancements = true;
};
// The sky level before the cap: the option, raised to 1 at
// the maximum draw distance.
int sky_level_uncapped(const SkyLevelInputs& in);
// 0..2; 0 in the exact 5-6-5 mode or with the enhancements off.
int sky_level_wanted(const SkyLevelInputs& in);

// The 64-entry fog table refitted for draw-distance level `level`: kept in
// shape and stretched 2.5 (level 1) or 3.5 (level 2) times farther, or at
// level 2 without `keep_shape` refitted to a saturating exponential.
std::array<float, 64> remap_fog_table(const std::array<std::uint8_t, 64>& table, int level, bool keep_shape);
// The depth a fractional fog-table index stands for, and back.
double fog_table_depth(double index);
double fog_table_index(double depth);

// Blends `rgb` towards the measured sky colour (entries 8..15 of the sky
// table weighted by their elevation) by the measured open share and the
// realm's open-air share; false (rgb unchanged) when the weight is under 0.02.
bool sky_environment(float rgb[3], std::int32_t realm, const std::array<F4, 19>& table);

// The identity of the scene the sky was measured in; a change resets the
// sky table, its read-backs and its cloud history.
class SkySceneTracker {
public:
    static std::uint32_t scene_id(std::uint32_t level_word, std::uint32_t mode_word, std::int32_t realm);
    // True when an identity was seen before and differs from `id`.
    bool changed(std::uint32_t id);

private:
    bool known_ = false;
    std::uint32_t id_ = 0;
};

}  // namespace qel::atmosphere
