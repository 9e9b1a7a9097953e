// The colour class of one of the game's particle systems: from the weighted
// mean colour, opacity and speed of its particles and the way it blends, the
// element the native effects answer it with (0 smoke, 1 flame, 2 sparks,
// 3, 4 and 9 magic colours, 5 to 8 looks without native particles) and an
// intensity.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/scene/scene_frame.h"

namespace qel::effects {

struct ParticleProfile {
    std::uint8_t kind = 8;  // the element, 0..9
    float value = 0.5f;     // intensity, 0..1
    float seed = 0;         // 0..1, from the system's identity
    float speed = 0;        // 0..1
};

// `blend` and `state` are the source and destination factors of the
// system's particle draw state.
ParticleProfile particle_profile(const scene::ParticleSystem& system, std::span<const scene::Particle> particles,
                                 std::uint8_t blend, std::uint8_t state);

}  // namespace qel::effects
