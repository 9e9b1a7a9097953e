/*
 * Holds the frame's shared arithmetic: load factors from pressure, and the steps from world space
 * through view space to pixels.
 */
#include "runtime/renderer/effects/special_fx/frame/frame_model.h"

#include <algorithm>

namespace qel::spfx {

// Effects give way in stages: shadows reach 0 at p = 0.25, particles fall to 0.5 by p = 0.5,
// distortion steps at 0.625, and decals drop to 0.6 at p = 1.
PressureFactors pressure_factors(float p) {
    PressureFactors f;
    f.shadow = 1.0f - std::min(4.0f * p, 1.0f);
    f.particle = p < 0.25f ? 1.0f : 1.0f - 0.5f * std::min(4.0f * (p - 0.25f), 1.0f);
    f.distortion_step = p >= 0.625f ? 1 : 0;
    f.decal = p < 0.75f ? 1.0f : 1.0f - 0.4f * std::min(4.0f * (p - 0.75f), 1.0f);
    return f;
}

// Divides by depth, so v[2] must not be 0. The y axis flips: ny = 1 lands on row 0.
ScreenPoint project_to_screen(const SpfxView& view, const float* v) {
    const float d = v[2];
    const float nx = 2.0f * (v[0] * view.proj_x + view.proj_off_x * d) / (view.ref_w * d) - 1.0f + view.jitter_x;
    const float ny = 2.0f * (v[1] * view.proj_y + view.proj_off_y * d) / (view.ref_h * d) - 1.0f + view.jitter_y;
    const float w = static_cast<float>(std::max<std::uint32_t>(view.width, 1));
    const float h = static_cast<float>(std::max<std::uint32_t>(view.height, 1));
    return {(nx + 1.0f) * 0.5f * w, (1.0f - ny) * 0.5f * h};
}

float pixel_radius(const SpfxView& view, float radius, float depth) {
    const float h = static_cast<float>(std::max<std::uint32_t>(view.height, 1));
    return (view.proj_y * radius / depth) * (h / view.ref_h);
}

// p and out must not overlap, because out[0] is written before later rows read p[0].
void to_view(const SpfxView& view, const float* p, float* out) {
    for (int r = 0; r < 3; ++r) {
        out[r] = view.view[r][0] * p[0] + view.view[r][1] * p[1] + view.view[r][2] * p[2] + view.view[r][3];
    }
}

}  // namespace qel::spfx
