// The jets of the game's traps: fire, toxic gas, cold mist and electric
// arcs along each trap's firing direction, with a one-time flash or ring and
// burst on the frame a trap starts, a steady stream while it winds up or
// fires, and a faint idle mist otherwise. Traps have a particle limit of
// their own, so a busy trap room cannot starve the other effects.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/renderer/effects/remade_game_effects/gore/gore_effects.h"

namespace qel::effects {

// A trap emitter as the trap tracker reports it.
struct TrapEmitterRec {
    std::uint64_t key = 0;
    std::uint8_t trap_class = 0;  // 1 fire, 2 toxic, 3 cold, 4 electric
    std::uint8_t phase = 0;       // 1 wind-up, 2 firing, else idle
    bool started = false;         // true on the one frame the trap starts
    bool directional = false;
    float pos[3] = {};
    float dir[3] = {};
    float size = 0;
};

// Emits the groups of every trap in order; returns the trap particles of
// the frame (limit 320 at the high detail level, else 160).
std::uint32_t emit_traps(FxSourceContext& ctx, std::span<const TrapEmitterRec> traps);

}  // namespace qel::effects
