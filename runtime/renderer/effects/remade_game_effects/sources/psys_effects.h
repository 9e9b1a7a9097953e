// The answer to the game's own particle systems: every particle the game
// gives birth to this frame gets native particles of its system's element at
// the same place, and each system's births are summed into an effect event
// from which the decal pool may lay a mark.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <utility>

#include "runtime/renderer/effects/remade_game_effects/gore/gore_effects.h"
#include "runtime/scene/scene_frame.h"

namespace qel::effects {

struct PsysFrame {
    std::span<const scene::ParticleSystem> systems;
    std::span<const scene::Particle> particles;  // the frame's flat particle list
    float x_scale = 1;                            // the view's x projection scale
    // The source and destination blend factors of a system's particle draw
    // state (the renderer's particle_state of its draw and node flags).
    std::function<std::pair<std::uint8_t, std::uint8_t>(const scene::ParticleSystem&)> blend;
};

void emit_particle_systems(FxSourceContext& ctx, const PsysFrame& in);

}  // namespace qel::effects
