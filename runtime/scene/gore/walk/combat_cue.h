// Where a combat accent shows: the origin of the struck or flying object's
// scene node carried up its parent chain into the frame of a chosen
// ancestor (the game's two combat frames, or the scene root's parent frame).
#pragma once

#include <cstdint>

#include "runtime/scene/gore/gore_state.h"
#include "runtime/scene/guest_ram.h"

namespace qel::gore {

constexpr int kCueLevels = 64;

// Walks from `node` up at most 64 parents. The position starts as the node's
// own translation; a parent equal to `stop_a` or `stop_b` ends the walk with
// the position in that parent's own frame; any other parent's local
// transform (its axes scaled when its scale flag is set) carries the
// position one level up, and when that parent is `stop_c` the walk ends
// there, in `stop_c`'s parent frame. False when the node or a parent is
// hidden (flag byte bit 0x02), a parent is 0 or not a node inside guest RAM,
// or 64 parents pass without a stop; the position reached so far stays in
// `accent` (a hidden or unreadable start node leaves it untouched).
bool place_combat_cue(const scene::GuestRam& ram, uint32_t node, uint32_t stop_a, uint32_t stop_b, uint32_t stop_c,
                      CombatAccent& accent);

}  // namespace qel::gore
