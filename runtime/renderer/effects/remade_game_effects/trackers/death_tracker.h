// The Death tracker: finds the game's Death characters in the actor table
// (and, for testing, a forced Death beside hero 0), follows their bodies
// among the drawn objects through the scene graph, and smooths their ground
// velocity between frames so the effects can trail behind them.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/renderer/effects/remade_game_effects/sources/death_effects.h"
#include "runtime/renderer/effects/remade_game_effects/trackers/tracker_frame.h"

namespace qel::effects {

struct DeathActor {
    std::uint64_t key = 0;
    std::uint32_t id = 0;
    std::uint16_t source = 0;  // 0x01FF table actor, 0 forced
    bool state8 = false;
    bool state10 = false;
    bool entered10 = false;
    bool other_state = false;
    bool matched = false;
    float ground[3] = {};
    float centre[3] = {};
    float previous[3] = {};
    float velocity[3] = {};
    float speed = 0;
    float moved = 0;
    float height = 0;
    float spread = 0;
    float strength = 0;

    // Not in state 8 or 10 and with its body drawn.
    bool current() const { return !state8 && !state10 && matched; }
};

class DeathFxTracker {
public:
    struct Track {
        bool valid = false;
        bool was10 = false;
        std::uint32_t frame = 0;
        float pos[3] = {};
        float velocity[3] = {};
    };

    void update(const scene::GuestRam& ram, const TrackerFrame& frame, float time, bool enabled);
    // QEL_SCENE_DEATH_FX_FORCE, read once per process (0 when unset).
    static int force_mode();
    // The forced mode this tracker uses (force_mode() unless set).
    void set_force(int mode) { force_ = mode; }

    std::vector<DeathActor> actors;
    std::unordered_set<std::uint32_t> ids;
    std::unordered_map<std::uint64_t, Track> tracks;
    float last_time = -1e9f;
    std::uint32_t frame = 0;

private:
    int force_ = force_mode();
};

DeathActorRec to_rec(const DeathActor& a);

}  // namespace qel::effects
