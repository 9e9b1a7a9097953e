// The view part of the frame report.
#include "runtime/renderer/frame/frame_info.h"

#include <algorithm>
#include <cmath>

namespace qel::scene_render {

namespace {

// A near value of zero or less becomes 1; the projection and the reported near value both come
// through here, so they agree.
float near_of(const ViewState& view) { return view.near_value > 0 ? view.near_value : 1.0f; }

// Rounded to the nearest pixel; a clip window far off the picture gives 0
// rather than a negative count.
uint32_t round_pixel(float x) {
    const float r = std::floor(x + 0.5f);
    // The cap is the largest float below 2^32, since converting a larger one to uint32_t is
    // undefined. NaN fails the comparison and gives 0.
    return r > 0 ? static_cast<uint32_t>(std::min(r, 4294967040.0f)) : 0u;
}

}  // namespace

// Applied to a view-space point, w becomes its depth z and the third row gives n, so the divided
// depth is n / z: 1 at the near plane, falling towards 0 far away. The centre terms sit in the z
// column so that the divide leaves them constant.
std::array<float, 16> view_projection(const ViewState& view, float game_width) {
    const float m = side_margin(game_width);
    return {2 * view.x_scale / game_width, 0, 2 * (view.x_centre + m) / game_width - 1, 0,
            0, 2 * view.y_scale / 384.0f, 2 * view.y_centre / 384.0f - 1, 0,
            0, 0, 0, near_of(view),
            0, 0, 1, 0};
}

std::array<float, 12> transform_rows(const Mat34& m) {
    // Elements 9 to 11, the fourth stored column, end up last in each row.
    return {m[0], m[3], m[6], m[9], m[1], m[4], m[7], m[10], m[2], m[5], m[8], m[11]};
}

std::array<uint32_t, 4> game_rect_in_pixels(float left, float right, float top, float bottom, float game_width,
                                            float margin, uint32_t width, uint32_t height, bool fill_band) {
    const float k = static_cast<float>(width) / game_width;
    const float v = static_cast<float>(height) / 384.0f;
    const float b = fill_band && margin > 0 ? 0.0f : std::max(bottom, 0.0f);
    // Game y runs up and output y runs down, hence 384 minus the edge. For game width 640, margin
    // 64 and a 1280 x 768 output, a full 512 x 384 clip window gives 0, 0, (512 + 128) * 2 = 1280,
    // 768.
    return {round_pixel(std::max(left, 0.0f) * k), round_pixel(v * (384 - std::min(top, 384.0f))),
            round_pixel((std::min(right, 512.0f) + 2 * margin) * k), round_pixel(v * (384 - b))};
}

std::array<uint32_t, 4> view_rect(const ViewState& view, float game_width, uint32_t width, uint32_t height,
                                  bool fill_band) {
    return game_rect_in_pixels(view.clip_left, view.clip_right, view.clip_top, view.clip_bottom, game_width,
                               side_margin(game_width), width, height, fill_band);
}

void fill_view_info(FrameInfo& info, const ViewState& view, const ViewState* prev, float game_width,
                    uint32_t width, uint32_t height, bool fill_band) {
    // Without a previous view the current one stands in, so both pictures report the same camera
    // and no motion.
    const ViewState& before = prev ? *prev : view;
    info.near = near_of(view);
    info.game_width = game_width;
    const auto rows = transform_rows(view.view), prev_rows = transform_rows(before.view);
    std::copy(rows.begin(), rows.end(), info.view);
    std::copy(prev_rows.begin(), prev_rows.end(), info.prev_view);
    // Both projections use the current game width.
    const auto projection = view_projection(view, game_width), prev_projection = view_projection(before, game_width);
    std::copy(projection.begin(), projection.end(), info.projection);
    std::copy(prev_projection.begin(), prev_projection.end(), info.prev_projection);
    for (int i = 0; i < 3; ++i) {
        info.eye[i] = view.eye[i];
        info.prev_eye[i] = before.eye[i];
    }
    // Half the picture's extent at depth 1, or 0 where the scale cannot be divided by.
    info.pixel_scale[0] = view.x_scale > 0 ? 0.5f * game_width / view.x_scale : 0.0f;
    info.pixel_scale[1] = view.y_scale > 0 ? 192.0f / view.y_scale : 0.0f;
    const auto rect = view_rect(view, game_width, width, height, fill_band);
    for (int i = 0; i < 4; ++i) info.view_rect[i] = rect[i];
}

}  // namespace qel::scene_render
