// ParticleHistory: finds each particle's position in the previous frame for
// its motion vector. Previous systems are found by id (the first system
// with an id wins); a system's slot table is built on its first use in the
// frame: per slot, the previous particles with a key in strictly falling
// key order. A particle matches the entry of its slot with the largest key
// not above its own; NaN keys never match.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "runtime/scene/scene_frame.h"

namespace qel::scene_render {

struct PreviousParticleMatch {
    float key = 0;
    const scene::Particle* particle = nullptr;
};

struct PreviousParticleSlot {
    PreviousParticleMatch first;
    std::vector<PreviousParticleMatch> more;  // keys falling below first.key
};

struct PreviousParticleSystem {
    const scene::ParticleSystem* system = nullptr;
    std::unordered_map<std::uint16_t, PreviousParticleSlot> slots;
    bool built = false;
};

class ParticleHistory {
public:
    // Rebuilds the system map for the frame; `previous` may be null.
    void begin(const scene::SceneFrame* previous);
    // The previous-frame particle that `particle` of system `system_id`
    // continues, or null.
    const scene::Particle* match(std::uint32_t system_id, const scene::Particle& particle);

private:
    const scene::SceneFrame* previous_ = nullptr;
    std::unordered_map<std::uint32_t, PreviousParticleSystem> systems_;
};

}  // namespace qel::scene_render
