// The frame's light list is the `lights` and `light_count` of the
// ray-traced lighting's parameter block; its levels decide how many lights
// a list holds.
#pragma once

#include <cstdint>

#include "runtime/rt/params.h"

namespace qel::scene_render {

// The most lights a list of these levels holds: 40, 72, 128, 128 for path
// tracing levels 1, 2, 3, 4+, else 0, 4, 8, 16, 24 for the larger of the
// ray-tracing and indirect levels clamped to 0..4.
uint32_t light_capacity(int32_t level, int32_t gi_level, int32_t pt_level);
inline uint32_t light_capacity(const rt::Params& params) {
    return light_capacity(params.level, params.gi_level, params.pt_level);
}

}  // namespace qel::scene_render
