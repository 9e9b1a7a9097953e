// The view and frame values of a captured frame.
#include "runtime/renderer/frame/captured_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/scene/gore/gore_state.h"

namespace qel::scene_render {

namespace {

constexpr std::uint32_t kLevelVariant = 0x21CBE8;

bool empty_axes(const scene::Mat34& m) {
    for (int i = 0; i < 9; ++i)
        if (m[i] != 0.0f) return false;
    return true;
}

void set_slope(float record_slope, float scale, float half_screen, float& slope, float& cosine, float& angle) {
    slope = record_slope;
    if (!(slope > 0.0f) && scale > 0.0f) slope = half_screen / scale;
    if (!(slope > 0.0f)) slope = 0.0f;
    cosine = 1.0f / std::sqrt(slope * slope + 1.0f);
    angle = std::atan(slope);
}

}  // namespace

ViewState view_of_camera(const scene::CameraState& c) {
    ViewState v;
    v.camera_record = c.address;
    v.x_scale = c.params_a[0];
    v.y_scale = c.params_a[1];
    v.x_centre = c.params_a[2];
    v.y_centre = c.params_a[3];
    v.near_value = c.param_5c;
    set_slope(c.params_a[9], v.x_scale, 256.0f, v.slope_x, v.slope_x_cos, v.angle_x);
    set_slope(c.params_a[10], v.y_scale, 192.0f, v.slope_y, v.slope_y_cos, v.angle_y);
    const float left = c.params_b[2], right = c.params_b[3], top = c.params_b[4], bottom = c.params_b[5];
    if (right > left && top > bottom) {
        v.clip_left = left;
        v.clip_right = right;
        v.clip_top = top;
        v.clip_bottom = bottom;
    }
    // Screen-space vertices carry 1 / depth: the projection's own w.
    v.screen_depth = 1.0f;
    v.view = empty_axes(c.view) ? scene::kMatIdentity : c.view;
    v.camera = scene::mat_rigid_inverse(v.view);
    std::copy(v.camera.begin() + 9, v.camera.end(), v.eye);
    return v;
}

FrameSceneValues scene_values_of(const scene::SceneFrame& frame, const scene::GuestRam* ram) {
    const scene::FrameState& s = frame.state;
    FrameSceneValues f;
    f.game_mode = s.game_state;
    f.time = std::isfinite(s.ram_21cf58) ? s.ram_21cf58 : 0.0f;
    f.fog_colour = s.light_word;
    f.background = s.indirect_27c;
    std::memcpy(f.fog_table, s.ram_2042f0, sizeof f.fog_table);
    f.fog_switch = s.ram_2042f0_any;
    const std::array<float, 8> globals = brightness_of(frame);
    std::copy(globals.begin(), globals.begin() + 4, f.shadeg);
    std::copy(std::begin(s.key_light), std::end(s.key_light), f.light);
    std::copy(std::begin(s.gamma), std::end(s.gamma), f.gamma);
    const bool have_ram = ram != nullptr && ram->base != nullptr;
    f.level_number = level_number(static_cast<std::int32_t>(frame.level.level), f.game_mode, have_ram ? ram : nullptr);
    f.level_variant = have_ram ? ram->u32(kLevelVariant) : 0;
    // The floor under the heroes and whether one is known: the ground height
    // the gore tracker keeps, the floor the effects read too. The tracker
    // runs whenever an enhancement is on, so with the realm mist; the mist
    // lies only where a floor is known.
    if (const gore::GoreState* g = frame.gore.full.get(); g != nullptr && g->ground_valid) {
        f.floor_height = g->ground_y;
        f.mist_allowed = 1;
    }
    return f;
}

std::array<float, 8> brightness_of(const scene::SceneFrame& frame) {
    std::array<float, 8> out;
    static_assert(sizeof out == sizeof frame.state.light_globals);
    std::memcpy(out.data(), frame.state.light_globals, sizeof out);
    return out;
}

FlowTable flows_of(const scene::SceneFrame& frame) {
    FlowTable out;
    static_assert(sizeof out == sizeof frame.state.ram_23fe60);
    std::memcpy(out.data(), frame.state.ram_23fe60, sizeof out);
    return out;
}

}  // namespace qel::scene_render
