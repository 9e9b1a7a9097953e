/*
 * Both tables probe linearly from the masked hash and stop at the first free slot. Single keys are
 * not removed, so a key's probe path has no gaps and a free slot proves the key absent. Both
 * inserts grow before probing, which keeps at least half the slots free and lets the probe loops
 * end. The set marks a free slot with key 0, the map with a generation other than the current one.
 */
#include "runtime/renderer/effects/special_fx/frame/hash_containers.h"

namespace qel::spfx {

bool SpfxFlatSet::contains(std::uint64_t key) const {
    if (slots.empty()) return false;
    if (key == 0) key = kZeroKey;
    const std::uint64_t mask = slots.size() - 1;
    for (std::uint64_t i = spfx_hash(key) & mask;; i = (i + 1) & mask) {
        if (slots[i] == key) return true;
        if (slots[i] == 0) return false;
    }
}

void SpfxFlatSet::insert(std::uint64_t key) {
    // With 1024 slots the 513th key triggers growth: count is 512, and 2 * 512 + 2 exceeds 1024.
    if (slots.size() < 2 * count + 2) grow();
    if (key == 0) key = kZeroKey;
    const std::uint64_t mask = slots.size() - 1;
    for (std::uint64_t i = spfx_hash(key) & mask;; i = (i + 1) & mask) {
        if (slots[i] == key) return;
        if (slots[i] == 0) {
            slots[i] = key;
            ++count;
            return;
        }
    }
}

void SpfxFlatSet::grow() {
    std::vector<std::uint64_t> old;
    old.swap(slots);
    slots.assign(old.empty() ? 1024 : old.size() * 2, 0);
    const std::uint64_t mask = slots.size() - 1;
    for (std::uint64_t key : old) {
        if (key == 0) continue;
        std::uint64_t i = spfx_hash(key) & mask;
        while (slots[i] != 0) i = (i + 1) & mask;
        slots[i] = key;
    }
}

const std::uint16_t* SpfxFrameMap::find(std::uint64_t key) const {
    if (slots.empty()) return nullptr;
    const std::uint64_t mask = slots.size() - 1;
    for (std::uint64_t i = spfx_hash(key) & mask;; i = (i + 1) & mask) {
        const Slot& s = slots[i];
        if (s.generation != generation) return nullptr;
        // The pointer goes into the slot array, so an insert that grows the table invalidates it.
        if (s.key == key) return &s.index;
    }
}

std::uint16_t* SpfxFrameMap::find(std::uint64_t key) {
    return const_cast<std::uint16_t*>(static_cast<const SpfxFrameMap&>(*this).find(key));
}

bool SpfxFrameMap::insert(std::uint64_t key, std::uint16_t index) {
    if (slots.size() < 2 * count + 2) grow();
    const std::uint64_t mask = slots.size() - 1;
    for (std::uint64_t i = spfx_hash(key) & mask;; i = (i + 1) & mask) {
        Slot& s = slots[i];
        if (s.generation != generation) {
            s = {key, generation, index};
            ++count;
            return true;
        }
        if (s.key == key) return false;
    }
}

void SpfxFrameMap::clear() {
    // After a wrap, slots from old generations could match again, so all are reset to 0, and 0
    // itself is skipped because it marks a slot never filled.
    if (++generation == 0) {
        for (Slot& s : slots) s.generation = 0;
        generation = 1;
    }
    count = 0;
}

void SpfxFrameMap::grow() {
    std::vector<Slot> old;
    old.swap(slots);
    const std::uint32_t old_generation = generation;
    slots.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    generation = 1;
    count = 0;
    // These inserts cannot grow again: the live entries fill at most a quarter of the doubled
    // table.
    for (const Slot& s : old) {
        if (s.generation == old_generation) insert(s.key, s.index);
    }
}

}  // namespace qel::spfx
