// FrameInfo: what one rendered frame reports back to its caller (the scene
// driver hands it on in its displayed-frame record): the jitter, the gamma,
// the game's 3D view rectangle in output pixels, and the view and projection
// of this and the previous picture for motion and upscaling.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/renderer/frame/view_state.h"

namespace qel::scene_render {

struct FrameInfo {
    float layer_rect[4] = {};
    float jitter[2] = {};
    std::uint32_t jitter_phase = 0;
    float near = 1.0f;
    float game_width = 512.0f;
    float gamma[3] = {1.0f, 1.0f, 1.0f};
    std::uint32_t jitter_phases = 0;
    std::uint32_t view_rect[4] = {};
    float view[12] = {};
    float prev_view[12] = {};
    float projection[16] = {};
    float prev_projection[16] = {};
    float eye[3] = {};
    float prev_eye[3] = {};
    float pixel_scale[2] = {};
};

// The projection rows of a view for a game width: (2 sx / gw, 0, 2 (cx + m)
// / gw - 1, 0), (0, 2 sy / 384, 2 cy / 384 - 1, 0), (0, 0, 0, n), (0, 0, 1, 0).
std::array<float, 16> view_projection(const ViewState& view, float game_width);
// A 3x4 transform stored by columns, as three rows of four floats.
std::array<float, 12> transform_rows(const Mat34& m);

// A rectangle of the game's picture in game units (x across, y up from the
// bottom of its 384 lines) in output pixels (left, top, right, bottom): x
// clamped to the arcade's 512 units with the right edge widened by twice
// `margin`, y to its 384 lines; with `fill_band` and a margin above 0 the
// rectangle reaches the bottom of the picture.
std::array<uint32_t, 4> game_rect_in_pixels(float left, float right, float top, float bottom, float game_width,
                                            float margin, uint32_t width, uint32_t height, bool fill_band);

// The game's 3D view in output pixels (left, top, right, bottom) for an
// output of width x height; fill_band lets a widened view reach the bottom.
std::array<uint32_t, 4> view_rect(const ViewState& view, float game_width, uint32_t width, uint32_t height,
                                  bool fill_band);

// Fills the view part of a frame report: near value, game width, view and
// projection of this and the previous view (prev may be null), eye, pixel
// scale and view rectangle.
void fill_view_info(FrameInfo& info, const ViewState& view, const ViewState* prev, float game_width,
                    uint32_t width, uint32_t height, bool fill_band);

}  // namespace qel::scene_render
