/*
 * Pairs a particle of the current frame with the one it continues from the previous frame. begin
 * indexes the previous frame's systems and keeps pointers into that frame, so the frame must stay
 * alive and unchanged until the last match. match builds a system's slot table the first time one
 * of its particles asks, then searches it by age.
 */
#include "runtime/renderer/passes/particle_history.h"

#include <cmath>

namespace qel::scene_render {

void ParticleHistory::begin(const scene::SceneFrame* previous) {
    previous_ = previous;
    systems_.clear();
    if (previous == nullptr) return;
    systems_.reserve(previous->particle_systems.size());
    for (const scene::ParticleSystem& system : previous->particle_systems) {
        auto [it, fresh] = systems_.try_emplace(system.node);
        if (fresh) it->second.system = &system;
    }
}

const scene::Particle* ParticleHistory::match(std::uint32_t system_id, const scene::Particle& particle) {
    const float key = particle.age;
    if (std::isnan(key)) return nullptr;
    const auto found = systems_.find(system_id);
    if (found == systems_.end()) return nullptr;
    PreviousParticleSystem& previous = found->second;
    if (!previous.built) {
        previous.built = true;
        const scene::ParticleSystem& system = *previous.system;
        const auto& list = previous_->particles;
        const std::size_t first = system.first_particle;
        const std::size_t end = first + system.particle_count;
        // The second bound stops a system whose range runs past the end of the frame's particle
        // list.
        for (std::size_t i = first; i < end && i < list.size(); ++i) {
            const scene::Particle& p = list[i];
            if (std::isnan(p.age)) continue;
            const auto slot = static_cast<std::uint16_t>(p.slot);
            auto [it, fresh] = previous.slots.try_emplace(slot);
            PreviousParticleSlot& entries = it->second;
            if (fresh) {
                entries.first = {p.age, &p};
                continue;
            }
            const float last = entries.more.empty() ? entries.first.key : entries.more.back().key;
            // Ages 5, 7, 3, 3, 1 leave 5, 3, 1: dropping an age that is not below the last one
            // kept holds the list in order for the binary search below.
            if (p.age < last) entries.more.push_back({p.age, &p});
        }
    }
    const auto slot = previous.slots.find(static_cast<std::uint16_t>(particle.slot));
    if (slot == previous.slots.end()) return nullptr;
    const PreviousParticleSlot& entries = slot->second;
    if (key >= entries.first.key) return entries.first.particle;
    // The falling list: the first entry whose key is not above ours.
    std::size_t lo = 0, hi = entries.more.size();
    // With 3 and 1 in the list, key 2 ends at lo = 1, the entry of age 1; key 0.5 ends at lo = 2,
    // past the list, and gives null.
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (entries.more[mid].key > key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < entries.more.size() ? entries.more[lo].particle : nullptr;
}

}  // namespace qel::scene_render
