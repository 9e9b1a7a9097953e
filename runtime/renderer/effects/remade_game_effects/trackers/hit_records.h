// The frame's 25 hit records and the hit reactions' view of a captured
// frame. The gore record's wounds are the hit records: one per monster slot,
// the slot's latest hit, in the hit record's own 48-byte layout (victim
// node, hit time, colour, blow direction, hit point, the victim's size that
// the blow's reach is measured in, strength). The hit flash and the hit
// reactions both read them through hit_records.
#pragma once

#include <array>

#include "runtime/renderer/effects/remade_game_effects/trackers/hit_reactor.h"
#include "runtime/scene/scene_frame.h"

namespace qel::gore {
struct GoreState;
}  // namespace qel::gore

namespace qel::effects {

// The 25 hit records of a frame whose gore record is `gore` (null: no gore,
// every slot empty).
std::array<SceneHit, kHitSlots> hit_records(const gore::GoreState* gore);

// What the hit reactions read of `frame`: its time (seconds), its view
// (world to view), its hit records from its gore record, its heroes'
// presence and x, z from the hero table's copy, and its objects, which apply() rewrites. The capture carries no
// hero action codes: every hero's code stays 0, which no attack class has.
HitFrame hit_frame(scene::SceneFrame& frame, float time, const scene::Mat34& view);
// The heroes of `frame` as the attack scale reads them (the part of
// hit_frame that needs no objects).
void hit_heroes(const scene::SceneFrame& frame, HitFrame& out);

}  // namespace qel::effects
