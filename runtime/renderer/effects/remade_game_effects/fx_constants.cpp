/*
 * Packs the frame's view, target, wind, quality and light values into the block the effect shaders
 * read. It keeps no state: everything comes from the input record and from the lights already
 * stored in the effect frame, so those must be in place before the call.
 */
#include "runtime/renderer/effects/remade_game_effects/fx_constants.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qel::effects {

FxConstants fx_constants(const FxConstantsInput& in, const EffectFrame& fx) {
    FxConstants c;
    // Clearing the raw bytes zeroes padding too, and slots not assigned below, such as simp[1],
    // stay 0.
    std::memset(&c, 0, sizeof c);
    for (int r = 0; r < 3; ++r) std::copy(in.world_to_view[r], in.world_to_view[r] + 4, c.vrow[r]);
    c.vproj[0] = in.x_scale;
    c.vproj[1] = in.y_scale;
    c.vproj[2] = in.x_centre + in.wide_offset;
    c.vproj[3] = in.y_centre;
    c.scr[0] = in.game_width;
    c.scr[1] = 384;
    c.scr[2] = in.near > 0 ? in.near : 1;
    c.scr[3] = static_cast<float>(in.samples);
    c.tgt[0] = in.target_width;
    c.tgt[1] = in.target_height;
    c.tgt[2] = 1 / in.target_width;
    c.tgt[3] = 1 / in.target_height;
    // Converts pixels to clip space, which spans 2 across the target, with y reversed: 0.5 pixel
    // at width 640 becomes 0.0015625.
    c.tm[0] = 2 * in.jitter_x / in.target_width;
    c.tm[1] = -2 * in.jitter_y / in.target_height;
    c.tm[2] = in.time;
    c.tm[3] = in.dt;
    const float wx = in.wind[0], wz = in.wind[1], speed = in.wind[2];
    // Distance of the camera target along the wind; subtracting it in the phase makes gusts travel
    // downwind as time passes.
    const float r = in.camera_target[0] * wx + in.camera_target[2] * wz;
    const float g = std::clamp(0.5f + 0.32f * std::sin(0.37f * in.time - 0.045f * r) +
                                   0.18f * std::sin(0.83f * in.time - 0.11f * r + 1.7f),
                               0.0f, 1.0f);
    // With g in 0..1 the wind runs from 0.5 to 1.45 times its speed.
    const float gust = (0.95f * g + 0.5f) * speed;
    const bool high = in.fx_level >= 2;
    c.simp[0] = wx * gust;
    c.simp[2] = wz * gust;
    c.simp[3] = high ? 1.35f : 1.1f;
    c.misc[0] = in.gbuffer ? 1.0f : 0.0f;
    c.misc[2] = high ? 0.22f : 0.16f;
    c.misc[3] = static_cast<float>(std::max(in.fx_level, 1));
    // Column 1 of the rotation is the world's y axis seen in view space.
    for (int i = 0; i < 3; ++i) c.upv[i] = in.world_to_view[i][1];
    c.upv[3] = in.floor_valid ? in.floor : -1e9f;
    // An ambient of 100 gives 0.392; 0 is raised to 0.14 and 255 lowered to 0.55.
    const float a = std::clamp(in.ambient / 255.0f, 0.14f, 0.55f);
    c.amb[0] = c.amb[1] = c.amb[2] = a;
    c.amb[3] = 1;
    for (std::size_t i = 0; i < EffectFrame::kMaxLights; ++i) {
        std::copy(fx.effect_lights[i].pos_range, fx.effect_lights[i].pos_range + 4, c.lights[2 * i]);
        std::copy(fx.effect_lights[i].colour_intensity, fx.effect_lights[i].colour_intensity + 4, c.lights[2 * i + 1]);
    }
    return c;
}

}  // namespace qel::effects
