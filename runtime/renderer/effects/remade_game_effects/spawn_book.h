// The emitter bookkeeping of the effect frame: continuous emitters turned
// into whole particles per frame, newborn particles of the game's particle
// systems recognised by their age, and the emitters seen before.
#pragma once

#include <cstdint>
#include <unordered_map>

namespace qel::effects {

class FxSpawnBook {
public:
    struct Slot {
        float carry = 0;  // the fraction of a particle not yet emitted
        std::uint32_t frame = 0;
    };
    struct Age {
        float age = 0;  // the age the particle had when last seen
        std::uint32_t frame = 0;
    };

    // Whole particles to emit this frame for an emitter of `rate` particles
    // per second: at most 64; a backlog of more than four is dropped.
    std::uint32_t accumulate(std::uint64_t key, float rate, float dt, std::uint32_t frame);
    // Whether particle `slot` of system `id`, now `age` seconds old, was born
    // since it was last seen.
    bool newborn(std::uint32_t id, std::uint16_t slot, float age, std::uint32_t frame);
    // Whether the emitter `key` is new (not seen before); marks it seen now.
    bool first_sight(std::uint64_t key, std::uint32_t frame);
    // On every 64th frame: forgets the entries unused for more than max_age
    // frames.
    void prune(std::uint32_t frame, std::uint32_t max_age);
    void clear();

    const std::unordered_map<std::uint64_t, Slot>& slots() const { return slots_; }
    const std::unordered_map<std::uint64_t, Age>& ages() const { return ages_; }
    const std::unordered_map<std::uint64_t, std::uint32_t>& seen() const { return seen_; }
    std::unordered_map<std::uint64_t, std::uint32_t>& seen() { return seen_; }

private:
    std::unordered_map<std::uint64_t, Slot> slots_;
    std::unordered_map<std::uint64_t, Age> ages_;
    std::unordered_map<std::uint64_t, std::uint32_t> seen_;
};

}  // namespace qel::effects
