// The world matrix of one guest scene node, found by walking up its parent
// chain rather than down the whole scene graph: the product of the local
// matrices from the top of the chain down to the node, in the layout and with
// the scaling the capture's graph walk uses.
#pragma once

#include <cstdint>

#include "runtime/scene/guest_ram.h"
#include "runtime/scene/matrix.h"

namespace qel::scene {

constexpr int kNodeWorldLevels = 24;
// The bytes of a node that must lie in RAM before the walk follows it.
constexpr uint32_t kNodeRecordSize = 0x70;

// Node 0 is the world itself: the identity. False (`world` untouched) when a
// node of the chain lies outside guest RAM, the chain is longer than 24
// levels, or the result is not finite.
bool node_world(const GuestRam& ram, uint32_t node, Mat34& world);

}  // namespace qel::scene
