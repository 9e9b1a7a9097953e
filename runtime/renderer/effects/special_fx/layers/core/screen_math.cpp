/*
 * Turns view-space points and depths into target pixels for the layers, and bridges short gaps in
 * the captured heroes with a held copy of the last active set.
 */
#include "runtime/renderer/effects/special_fx/layers/core/screen_math.h"

#include <algorithm>

namespace qel::spfx {

Pixel pixel_of(const SpfxView& v, const float* p) {
    const float z = p[2];
    // The projection works in reference pixels: a point on the axis with proj_off_x at half of
    // ref_w gives nx = 0, the middle of the target. Jitter is added in this -1 to 1 range, before
    // scaling to the real width.
    const float nx = (p[0] * v.proj_x + v.proj_off_x * z) * 2.0f / (v.ref_w * z) - 1.0f + v.jitter_x;
    const float ny = (p[1] * v.proj_y + v.proj_off_y * z) * 2.0f / (v.ref_h * z) - 1.0f + v.jitter_y;
    return {(nx + 1.0f) * 0.5f * float(v.width), (1.0f - ny) * 0.5f * float(v.height)};
}

float pixel_scale_x(const SpfxView& v, float z) {
    return z > 1e-4f ? v.proj_x / z * (float(v.width) / v.ref_w) : 0.0f;
}

float pixel_scale_y(const SpfxView& v, float z) {
    return z > 1e-4f ? v.proj_y / z * (float(v.height) / v.ref_h) : 0.0f;
}

float hero_height(const SpfxHero& h, float unit) { return h.height > 0.1f && h.height < 100.0f ? h.height : 2.0f * unit; }

const SpfxHero* HeldHeroes::choose(const SpfxFrame& f) {
    const bool any = std::any_of(f.heroes, f.heroes + kHeroCount, [](const SpfxHero& h) { return h.active != 0; });
    if (any) {
        std::copy(f.heroes, f.heroes + kHeroCount, held_);
        time_ = f.time;
        valid_ = true;
        return f.heroes;
    }
    // The lower bound drops the held set when the clock runs backwards.
    if (valid_ && f.time >= time_ - 1e-4f && f.time - time_ < 0.2f) return held_;
    return f.heroes;
}

}  // namespace qel::spfx
