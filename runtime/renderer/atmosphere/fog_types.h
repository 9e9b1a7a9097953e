// The records one frame of the living fog and the volume passes are built
// from: the realm's fog look, the fog source record, the frame's fog
// parameters and volume parameters. They are the hand-over to the fog and
// volume passes, which take them as they are (the traced passes, built
// elsewhere, take the same records).
#pragma once

#include <cstdint>

#include "runtime/rt/params.h"

namespace qel::atmosphere {

// The fog look of a realm and level: 66 four-byte values in this order.
struct FogLook {
    float ground = 0.62f, height = 1.85f, cap = 0.40f, cover = 0.58f, wisp = 0.94f;
    float air = 1.75f, air_height = 15.0f, air_contrast = 3.0f, ambient = 1.5f;
    float mist_color[3] = {0.84f, 0.91f, 1.04f};
    float wind = 1.0f, wind_angle = 0.6f, air_w = 1.0f, pale_dark = 1.35f, graze = 0.35f;
    float noise_amp[2] = {0.28f, 0.42f};
    float art = 0.85f;
    float mist2_color[3] = {1.0f, 1.0f, 1.0f};
    float mist2_w = 0.0f;
    float gothic_color[3] = {0.68f, 0.82f, 1.26f};
    float dark_floor = 0.01f, tint_x = 1.25f, air_pale = 1.08f, tint_z = 0.55f;
    float glow[4] = {0.16f, 1.75f, 0.12f, 1.35f};
    float card_a = 0.58f, card_b = 0.72f;
    float pool_raise = 1.24f, air_max = 0.16f, day_pale = 1.12f, day_near = 1.0f, haze = 0.25f, air_floor = 0.1f;
    float air_cap = 0.065f, cloud = 0.0f, cloud_level = 1.4f, cloud_below = 6.0f, cloud_above = 3.5f;
    float cloud_upper = 0.3f, cloud_cover = 0.5f, cloud_size = 40.0f, cloud_far = 1.4f, glow_nort = 0.85f;
    float plume = 1.0f, swamp = 1.0f;
    float swamp_color[3] = {0.54f, 1.18f, 0.44f};
    float source_gain = 1.15f;
    std::int32_t realm = 0;
    float look_f0 = 1.0f;
    std::int32_t look_f4 = 0;
    float rise = 0.62f, even = 0.26f, shelter = 0.35f, stir = 1.0f;
};
static_assert(sizeof(FogLook) == 66 * 4);

// The look of realm 1..12 and its sub-level `kind` (-1: none); any other
// realm gives the default look. `realm` of the result is the argument.
FogLook fog_look(int realm, int kind);

// The fields that a look key (QEL_SCENE_FOG_SET) may set, by name; null for
// an unknown name.
float* fog_look_field(FogLook& look, const char* name, std::size_t length);

// One fog source of a frame (56 bytes).
struct FogSourceRecord {
    float pos[3] = {};
    float radius = 0;
    float ground = 0;
    float air = 0;
    float plume = 0;  // 0: no smoke bound; negative: a low bound; positive: a plume
    float height = 0;
    std::uint32_t style = 0;
    std::uint32_t tint = 0;
    float rgb[3] = {};
    bool own_rgb = false;
};
static_assert(sizeof(FogSourceRecord) == 56);

struct FogActor {
    float pos[3] = {};
    float radius = 0;
    float vel[3] = {};
    float strength = 0;
};

struct FogBlast {
    float pos[3] = {};
    float radius = 0;
    float strength = 0;
    float phase = 0;
};

// One frame of the living fog.
struct FogParams {
    std::int32_t level = 0;
    float strength = 1.0f;
    float ref_depth = 0;
    std::int32_t debug = 0;
    std::int32_t ablate = 0;
    float dt = 0;
    double time = 0;
    float wind_x = 0, wind_z = 0;
    double wind_phase = 0;
    FogLook look;
    FogActor actors[16] = {};
    std::uint32_t actor_count = 0;
    FogBlast blasts[8] = {};
    std::uint32_t blast_count = 0;
    FogSourceRecord sources[16] = {};
    std::uint32_t source_count = 0;
    float fx_scale = 1.0f;
    float flash[2][4] = {};  // position and reach; colour and intensity
    std::uint32_t samples = 1;
    float wbox[8][4] = {};
    float wtop[2][4] = {};
    std::uint32_t wbox_count = 0;
};

// A view-space point light of the volume: the light record of the
// ray-traced lighting (position, range, four reserved values handed to the
// shaders unchanged, colour, intensity).
using VolumeLight = qel::rt::Params::Light;
static_assert(sizeof(VolumeLight) == 48);

// One frame's input of the volume and contact passes.
struct VolumeParams {
    std::int32_t tier = 0;
    std::int32_t contact = 0;
    std::int32_t level = 0;
    std::int32_t realm = -1;
    std::uint32_t width = 0, height = 0;
    std::uint32_t window[4] = {};  // left, top, right, bottom
    float viewp[4] = {};
    float viewp_prev[4] = {};
    float screen[4] = {};
    float jitter[4] = {};
    float light[4] = {};
    float shade[4] = {};
    float view_rot[9] = {};
    float cam_up[3] = {};
    float scale = 0;
    float ref_depth = 0;
    VolumeLight lights[24] = {};
    std::uint32_t light_count = 0;
    float fog_color[3] = {};
    bool fog_on = false;
    std::uint8_t fog_table[64] = {};
    float floor_y = 0;
    bool floor_known = false;
    std::uint32_t frame_word = 0;
    float c2p[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    float v2w[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    bool history = false;
    std::uint32_t srv[4] = {};
    std::uint32_t srv_extra = 0;
    std::int32_t rays_mode = 0;
    float ray_dir[3] = {0, 1, 0};
    float ray_color[3] = {1, 1, 1};
    float ray_intensity = 0;
};

// v2w applied to a point (rows of the view-to-world transform).
inline void view_to_world(const VolumeParams& vp, const float p[3], float out[3]) {
    for (int r = 0; r < 3; ++r) out[r] = vp.v2w[r][0] * p[0] + vp.v2w[r][1] * p[1] + vp.v2w[r][2] * p[2] + vp.v2w[r][3];
}

}  // namespace qel::atmosphere
