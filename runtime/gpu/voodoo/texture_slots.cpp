// GPU Voodoo renderer: least-recently-used texture slot table.
#include "runtime/gpu/voodoo/texture_slots.h"

#include <stdexcept>

namespace qel::gpu {

// Keys are mapped to slot numbers from a fixed range, and the least recently used key gives way
// when the range is used up. order_ lists the keys with the latest at the front, and each entry
// holds its slot and its position in that list. insert() takes a freed slot before a fresh one.
TextureSlots::TextureSlots(uint32_t first, uint32_t capacity) : next_(first), end_(first + capacity) {
    if (capacity == 0) throw std::invalid_argument("texture slot table without slots");
}

std::optional<uint32_t> TextureSlots::use(uint64_t key) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    // Splicing relinks the node in place, so the stored iterator stays valid.
    order_.splice(order_.begin(), order_, it->second.order);
    return it->second.slot;
}

bool TextureSlots::full() const { return next_ == end_ && free_.empty(); }

std::optional<uint64_t> TextureSlots::evict_least_recent() {
    if (order_.empty()) return std::nullopt;
    const uint64_t victim = order_.back();
    order_.pop_back();
    free_.push_back(entries_.at(victim).slot);
    entries_.erase(victim);
    ++evictions_;
    return victim;
}

uint32_t TextureSlots::insert(uint64_t key, std::optional<uint64_t>* evicted) {
    if (evicted) evicted->reset();
    if (const auto slot = use(key)) return *slot;
    if (full()) {
        // With slots 2 and 3 held by A and then B, inserting C evicts A and takes slot 2.
        const std::optional<uint64_t> victim = evict_least_recent();
        if (evicted) *evicted = victim;
    }
    uint32_t slot;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
    } else {
        slot = next_++;
    }
    order_.push_front(key);
    entries_.emplace(key, Entry{slot, order_.begin()});
    return slot;
}

}  // namespace qel::gpu
