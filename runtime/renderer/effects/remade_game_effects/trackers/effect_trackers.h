// The renderer's three event trackers run together once per frame: the
// captured frame read into the trackers' frame (its mode word, the camera
// target, the heroes and the drawn objects), then the Death, teleport and
// trap trackers in that order, and their outputs kept as the records the
// effect gatherer, the living fog and the special-effects director read.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "runtime/renderer/effects/remade_game_effects/trackers/death_tracker.h"
#include "runtime/renderer/effects/remade_game_effects/trackers/teleport_tracker.h"
#include "runtime/renderer/effects/remade_game_effects/trackers/trap_tracker.h"
#include "runtime/scene/scene_frame.h"
#include "runtime/renderer/effects/special_fx/frame/frame_model.h"

namespace qel::effects {

// The trackers' view of a captured frame in game mode `mode` (the frame
// state's mode word as the renderer reads it). The heroes take what the capture
// copied of the guest hero records: the id (+0x0C), the place (+0x34,
// +0x38, +0x3C) and the head's height (+0x48). Their body height, action
// codes and teleport timers and destination have no guest source in the
// capture and stay 0. An object's draw order is its place in the frame's
// draw order (0xFFFF when it is not drawn). `objects` is the storage the
// frame's span points into.
TrackerFrame tracker_frame(const scene::SceneFrame& frame, std::uint32_t mode,
                           const std::array<float, 3>& camera_target, std::vector<TrackerObject>& objects);

class EffectTrackers {
public:
    // Runs the Death, teleport and trap trackers over `frame` and refreshes
    // the output records (switched off when `ram` has no memory).
    void update(const scene::GuestRam& ram, const scene::SceneFrame& frame, std::uint32_t mode,
                const std::array<float, 3>& camera_target, float time, bool enabled);

    DeathFxTracker death;
    TeleportFxTracker teleport;
    TrapFxTracker trap;

    // This frame's outputs as the effect gatherer's records.
    std::vector<DeathActorRec> deaths;
    std::vector<TeleportSiteRec> sites;
    std::vector<TrapEmitterRec> traps;

private:
    std::vector<TrackerObject> objects_;
};

// The special-effects director's death list: the first four current Deaths
// (not in state 8 or 10, their body drawn) in tracker order, each as a
// ghost with the tracker's key, the actor id as its node, the low byte of
// its source as its owner seat (the table's 0xFF is none), its centre, the
// radii max(0.44 h, 1.8), max(0.62 h, 2.6) and max(0.36 h, 1.6) of its body
// height h and its strength as the opacity. The other records are emptied.
void death_ghosts(const DeathFxTracker& tracker, spfx::SpfxFrame& frame);

}  // namespace qel::effects
