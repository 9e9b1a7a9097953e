/*
 * Carries emitter and particle state between frames in three maps. Each query stamps its entry
 * with the caller's frame number and prune drops entries by that stamp, so the calls must share
 * one frame counter. A dropped entry counts as new when it returns.
 */
#include "runtime/renderer/effects/remade_game_effects/spawn_book.h"

#include <algorithm>
#include <cmath>

namespace qel::effects {

std::uint32_t FxSpawnBook::accumulate(std::uint64_t key, float rate, float dt, std::uint32_t frame) {
    Slot& s = slots_[key];
    s.frame = frame;
    // With rate 10 and dt 0.25, c is 2.5: two particles go out and 0.5 is carried, so the next
    // such frame emits three.
    const float c = std::max(rate, 0.0f) * std::max(dt, 0.0f) + s.carry;
    const auto n = static_cast<std::uint32_t>(std::min(c, 64.0f));
    s.carry = c - static_cast<float>(n);
    if (s.carry > 4.0f) s.carry = 0;
    return n;
}

bool FxSpawnBook::newborn(std::uint32_t id, std::uint16_t slot, float age, std::uint32_t frame) {
    const std::uint64_t key = (static_cast<std::uint64_t>(id) << 16) | slot;
    auto [it, fresh] = ages_.try_emplace(key);
    // An age more than 0.4 below the stored one means the slot was reused: 2.0 then 0.1 is a
    // birth. Without a stored age, only particles younger than 1.6 count.
    const bool born = fresh ? age < 1.6f : it->second.age > age + 0.4f;
    it->second.age = age;
    it->second.frame = frame;
    return born;
}

bool FxSpawnBook::first_sight(std::uint64_t key, std::uint32_t frame) {
    auto [it, fresh] = seen_.try_emplace(key, frame);
    it->second = frame;
    return fresh;
}

void FxSpawnBook::prune(std::uint32_t frame, std::uint32_t max_age) {
    if (frame % 64 != 0) return;
    // Unsigned subtraction keeps the difference right when the frame counter wraps past zero.
    const auto stale = [&](std::uint32_t used) { return frame - used > max_age; };
    std::erase_if(slots_, [&](const auto& e) { return stale(e.second.frame); });
    std::erase_if(ages_, [&](const auto& e) { return stale(e.second.frame); });
    std::erase_if(seen_, [&](const auto& e) { return stale(e.second); });
}

void FxSpawnBook::clear() {
    slots_.clear();
    ages_.clear();
    seen_.clear();
}

}  // namespace qel::effects
