// ViewState: the game's view of one frame as the renderer uses it: the
// projection scales and centres, the near value, the default slopes, the clip
// window and the camera and view transforms. The renderer derives it from the
// frame's camera block; the view selection, the title camera and the frame
// constants read (and the title camera rewrites) these values.
#pragma once

#include <cstdint>

#include "runtime/scene/matrix.h"

namespace qel::scene_render {

using scene::Mat34;

struct ViewState {
    uint32_t camera_record = 0;   // guest address of the camera record
    float x_scale = 0;
    float y_scale = 0;
    float x_centre = 0;
    float y_centre = 0;
    float near_value = 0;
    float slope_x = 0;            // default x slope: tangent of the half view angle
    float slope_y = 0;
    float slope_x_cos = 1;
    float slope_y_cos = 1;
    float angle_x = 0;
    float angle_y = 0;
    float clip_left = 0;          // clip window in game units, y up from the bottom
    float clip_right = 512;
    float clip_top = 384;
    float clip_bottom = 0;
    float screen_depth = 0;       // divided by a vertex's view depth: its 1/w
    float eye[3] = {};            // the position triple before the camera rows
    Mat34 camera = scene::kMatIdentity;  // view to world
    Mat34 view = scene::kMatIdentity;    // world to view
};

// The game's horizontal view width at a display aspect, and the side margin
// that a view wider than 4:3 adds on each side of the 512-unit screen.
inline float game_width_for(float aspect) { return aspect * 512.0f / 1.3333334f; }
inline float side_margin(float game_width) { return (game_width - 512.0f) * 0.5f; }

}  // namespace qel::scene_render
