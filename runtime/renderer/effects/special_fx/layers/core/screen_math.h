// Screen positions and held heroes as the post layers use them: the pixel
// centre of a view point (the frame projection with jitter, in target
// pixels), the pixel scales at a depth, and the hero set that outlives a
// short gap in the captured heroes.
#pragma once

#include "runtime/renderer/effects/special_fx/frame/frame_model.h"

namespace qel::spfx {

struct Pixel {
    float x = 0.0f;
    float y = 0.0f;
};
// The target pixel of a view point (x, y, depth > 0).
[[nodiscard]] Pixel pixel_of(const SpfxView& view, const float* view_pos);
// Target pixels per world unit at depth z; 0 when z is not above 1e-4.
[[nodiscard]] float pixel_scale_x(const SpfxView& view, float z);
[[nodiscard]] float pixel_scale_y(const SpfxView& view, float z);
// A hero's height when it lies strictly between 0.1 and 100, else 2 units.
[[nodiscard]] float hero_height(const SpfxHero& hero, float unit);

// The last hero set in which a hero was active, used for 0.2 s after the
// frame loses its heroes.
class HeldHeroes {
public:
    const SpfxHero* choose(const SpfxFrame& frame);

private:
    SpfxHero held_[kHeroCount];
    float time_ = 0.0f;
    bool valid_ = false;
};

}  // namespace qel::spfx
