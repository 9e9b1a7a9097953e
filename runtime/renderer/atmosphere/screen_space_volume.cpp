/*
 * Turns the frame's view into the parameter record of the screen-space passes. The window is
 * worked out from the game-area edges and copied into the record with the projection, light and
 * camera; the fog variant starts from that same record and adds a size test and the history flag.
 */
#include "runtime/renderer/atmosphere/screen_space_volume.h"

#include <algorithm>
#include <cmath>

#include "runtime/renderer/frame/heap_slots.h"

namespace qel::atmosphere {

std::array<std::uint32_t, 4> screen_window(const ScreenSpaceView& v) {
    const float W = float(v.width), H = float(v.height), G = std::max(v.game_width, 1.0f);
    const float b = v.widescreen && v.ext > 0 ? 0.0f : std::max(v.y0, 0.0f);
    auto px = [](float f) { return static_cast<std::uint32_t>(std::max(0.0f, std::floor(f + 0.5f))); };
    std::array<std::uint32_t, 4> w;
    w[0] = px(std::max(v.x0, 0.0f) * W / G);
    // Game y runs up from 0 to 384 and target rows run down, so the upper edge y1 gives the top
    // row.
    w[1] = px((384 - std::min(v.y1, 384.0f)) * H / 384);
    // With ext 85.33, x1 512 and G 682.67, the sum equals G and the right edge lands on the full
    // width.
    w[2] = std::min(v.width, px((2 * v.ext + std::min(v.x1, 512.0f)) * W / G));
    w[3] = std::min(v.height, px((384 - b) * H / 384));
    return w;
}

float median_radius(std::span<const float> radii, std::vector<float>& scratch) {
    scratch.clear();
    for (float r : radii)
        if (r > 0 && r < 100000) scratch.push_back(r);
    if (scratch.empty()) return 10;
    // An even count takes the upper middle: of 1, 2, 3, 4 index 2 gives 3. The partial sort
    // reorders scratch, not the caller's radii.
    const auto mid = scratch.begin() + static_cast<std::ptrdiff_t>(scratch.size() / 2);
    std::nth_element(scratch.begin(), mid, scratch.end());
    return *mid;
}

int contact_level(int option, bool dynamic_resolution, float resolution_scale) {
    int level = std::clamp(option, 0, 2);
    // At scale 0.4 option 2 drops to 1, while exactly 0.5 keeps it.
    if (dynamic_resolution && resolution_scale < 0.5f) level = option > 0 ? 1 : 0;
    return level;
}

VolumeParams screen_space_volume(const ScreenSpaceView& v, float scale, int contact) {
    VolumeParams p;
    p.tier = 0;
    p.contact = contact;
    p.level = 0;
    p.width = v.width, p.height = v.height;
    const auto w = screen_window(v);
    std::copy(w.begin(), w.end(), p.window);
    p.viewp[0] = v.fx, p.viewp[1] = v.fy, p.viewp[2] = v.cx + v.ext, p.viewp[3] = v.cy;
    p.screen[0] = v.game_width, p.screen[1] = 384, p.screen[2] = v.near_value > 0 ? v.near_value : 1;
    p.jitter[0] = v.jitter[0], p.jitter[1] = v.jitter[1];
    std::copy(v.key_light, v.key_light + 3, p.light);
    p.light[3] = v.key_intensity;
    std::copy(v.shade, v.shade + 4, p.shade);
    std::copy(v.view_rot, v.view_rot + 9, p.view_rot);
    std::copy(v.cam_up, v.cam_up + 3, p.cam_up);
    p.scale = scale;
    p.srv[0] = scene_render::slot(scene_render::Srv::depth);
    return p;
}

std::optional<VolumeParams> screen_space_fog_volume(const ScreenSpaceView& v, float scale, bool has_previous) {
    VolumeParams p = screen_space_volume(v, scale, 0);
    // The 8 is added on the left side because the edges are unsigned: right minus left would wrap
    // to a huge size for an inverted window.
    if (p.window[2] <= p.window[0] + 8 || p.window[3] <= p.window[1] + 8) return std::nullopt;
    p.history = has_previous;
    return p;
}

}  // namespace qel::atmosphere
