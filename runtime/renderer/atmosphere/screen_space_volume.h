// The volume parameters of the passes that run without ray tracing (the
// screen-space fog and contact shadows): the 3D window in target pixels,
// the scene scale as the median object radius, the contact level, and the
// record built from the view.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "runtime/renderer/atmosphere/fog_types.h"

namespace qel::atmosphere {

// What the screen-space passes read of the frame's view and the renderer.
struct ScreenSpaceView {
    std::uint32_t width = 0, height = 0;  // render size
    float game_width = 512;               // 512 widened by the aspect ratio
    float ext = 0;                        // widescreen extension per side
    bool widescreen = false;
    float x0 = 0, x1 = 512, y0 = 0, y1 = 384;  // game-area edges, y up
    float fx = 0, fy = 0, cx = 0, cy = 0;      // projection
    float near_value = 0;
    float jitter[2] = {};
    float key_light[3] = {};
    float key_intensity = 0;
    float shade[4] = {};
    float view_rot[9] = {};
    float cam_up[3] = {0, 1, 0};
};

// The 3D window (left, top, right, bottom) in target pixels.
std::array<std::uint32_t, 4> screen_window(const ScreenSpaceView& v);

// The median of the radii strictly between 0 and 100,000 (the element at
// count / 2 after partial selection); 10 when none qualifies. `scratch`
// keeps its storage between frames.
float median_radius(std::span<const float> radii, std::vector<float>& scratch);

// The contact-shadow level of the option (0 off, 1 low, 2 high), run as low
// at a dynamic-resolution scale below 0.5.
int contact_level(int option, bool dynamic_resolution, float resolution_scale);

// The default volume record filled from the view for the screen-space
// passes; `contact` and `scale` as given, tier and level 0.
VolumeParams screen_space_volume(const ScreenSpaceView& v, float scale, int contact);

// The same for the living fog: none when the window is 8 pixels or less
// across or high.
std::optional<VolumeParams> screen_space_fog_volume(const ScreenSpaceView& v, float scale, bool has_previous);

}  // namespace qel::atmosphere
