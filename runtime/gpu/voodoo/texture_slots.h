// GPU Voodoo renderer: the back end's table of texture slots. A key holds a
// slot until the table is full; then the least recently used key gives its
// slot up (counted), so that a long run never runs out of slots.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qel::gpu {

class TextureSlots {
public:
    // Slots first .. first + capacity - 1 are handed out.
    TextureSlots(uint32_t first, uint32_t capacity);

    // The slot of `key`, marked as just used; none when the key has no slot.
    std::optional<uint32_t> use(uint64_t key);
    bool contains(uint64_t key) const { return entries_.count(key) != 0; }
    // Every slot is held by a key.
    bool full() const;
    // The least recently used key gives its slot up (counted); none when the
    // table is empty.
    std::optional<uint64_t> evict_least_recent();
    // A slot for a new key: a free one, else the least recently used key's
    // (`evicted` receives that key). The new key counts as just used.
    uint32_t insert(uint64_t key, std::optional<uint64_t>* evicted = nullptr);

    uint64_t evictions() const { return evictions_; }
    size_t size() const { return entries_.size(); }

private:
    struct Entry {
        uint32_t slot;
        std::list<uint64_t>::iterator order;
    };
    uint32_t next_;
    uint32_t end_;
    std::vector<uint32_t> free_;  // slots given up, reused before new ones
    std::list<uint64_t> order_;   // most recently used first
    std::unordered_map<uint64_t, Entry> entries_;
    uint64_t evictions_ = 0;
};

}  // namespace qel::gpu
