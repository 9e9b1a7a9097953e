// Death's presence: a wreath of smoke turning around it, shadow streaks and
// ghost wisps, a trail spread along its path and wakes behind it while it
// moves, and a burst of all three on the frame it appears. Death shares the
// frame budget with the burst allowance and an allowance of its own.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/renderer/effects/remade_game_effects/gore/gore_effects.h"

namespace qel::effects {

// A Death actor as the death tracker reports it.
struct DeathActorRec {
    std::uint64_t key = 0;
    bool state8 = false;     // in its state 8: no trail, no wakes
    bool entered10 = false;  // true on the one frame it appears
    bool other_state = false;
    float ground[3] = {};    // its point on the ground
    float centre[3] = {};
    float previous[3] = {};  // its ground point of the previous frame
    float velocity[3] = {};  // x and z used
    float speed = 0;
    float moved = 0;         // distance moved this frame
    float height = 0;
    float strength = 0;
};

// The seed of the i-th of several like streams of a record (base q).
std::uint32_t stepped_seed(std::uint32_t k, std::uint32_t q, std::uint32_t i, std::uint32_t frame);

// Emits the groups of every actor in order (with effects and particles on).
void emit_deaths(FxSourceContext& ctx, std::span<const DeathActorRec> actors);

}  // namespace qel::effects
