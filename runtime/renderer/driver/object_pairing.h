// Pairing of a displayed picture's objects with those of the picture shown
// before it, so that the renderer can draw motion. Each displayed object
// carries the captures it came from (a key per capture: ((serial + 1) << 16)
// | index, never 0) and its identity (guest node and tracking serial).
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/scene/interpolation/scene_interpolator.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render {

struct ObjectOrigin {
    uint64_t earlier_key = 0;
    uint64_t key = 0;
    uint32_t node = 0;
    uint32_t serial = 0;
};

inline uint64_t object_key(uint64_t serial, uint32_t index) { return ((serial + 1) << 16) | (index & 0xFFFF); }

// One origin per object of `frame`; `pairing` (may be null) is the
// interpolator's record of which capture each object came from.
void object_origins(const scene::SceneFrame& frame, const std::vector<scene::ObjectInterpInfo>* pairing,
                    uint64_t serial_a, uint64_t serial_b, std::vector<ObjectOrigin>& out);

// For each current object the index of its partner among the previous ones
// (-1 none): by key, then earlier key against keys and earlier keys, then by
// identity; the lowest index wins among equals. Returns the number paired.
int32_t pair_with_previous(const std::vector<ObjectOrigin>& current, const std::vector<ObjectOrigin>& previous,
                           std::vector<int32_t>& partners);

}  // namespace qel::scene_render
