/*
 * Turns an object's blend counters into the previous part and the weight it is still drawn with,
 * on captured and interpolated frames alike.
 */
#include "runtime/scene/interpolation/key_shapes.h"

#include <algorithm>

namespace qel::scene {

float key_shape_weight(const SceneObject& o) {
    if (o.prev_part == 0 || o.blend_frames == 0) return 1.0f;
    // With blend_frames 4, age 0 gives 0.25 and age 3 gives 1, so the first frame already shows
    // some of the new part.
    return std::min(1.0f, (float(o.blend_age) + 1.0f) / float(o.blend_frames));
}

void apply_key_shape(SceneObject& o) {
    const float remaining = 1.0f - key_shape_weight(o);
    if (o.prev_part != 0 && o.prev_part != o.part && remaining > 0.001f) {
        o.blend_part = o.prev_part;
        o.blend_weight = std::min(1.0f, remaining);
    } else {
        o.blend_part = 0;
        o.blend_weight = 0;
    }
}

void apply_key_shapes(SceneFrame& frame) {
    for (SceneObject& o : frame.objects) apply_key_shape(o);
}

}  // namespace qel::scene
