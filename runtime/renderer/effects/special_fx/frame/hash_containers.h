// The engine's two open-addressed hash containers: a set of 64-bit keys and
// the per-frame map from a draw key to an emitter index, which is emptied in
// constant time by bumping its generation.
#pragma once

#include <cstdint>
#include <vector>

namespace qel::spfx {

// The mixing hash both containers probe from (linear, wrapping).
[[nodiscard]] inline std::uint64_t spfx_hash(std::uint64_t k) {
    std::uint64_t h = (k ^ (k >> 33)) * 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 33);
}

struct SpfxFlatSet {
    static constexpr std::uint64_t kZeroKey = 0x9E3779B97F4A7C15ull;  // the key 0 is stored as this

    std::vector<std::uint64_t> slots;  // power-of-two length, 0 = empty
    std::uint64_t count = 0;

    [[nodiscard]] bool contains(std::uint64_t key) const;
    void insert(std::uint64_t key);
    // Doubles the slots (1024 when empty) and re-inserts every key.
    void grow();
};

struct SpfxFrameMap {
    struct Slot {
        std::uint64_t key = 0;
        std::uint32_t generation = 0;
        std::uint16_t index = 0;
    };

    std::vector<Slot> slots;  // power-of-two length
    std::uint32_t generation = 1;
    std::uint64_t count = 0;

    // The index stored for the key in this generation, or null.
    [[nodiscard]] const std::uint16_t* find(std::uint64_t key) const;
    [[nodiscard]] std::uint16_t* find(std::uint64_t key);
    // Stores the key with the index unless it is already present; false when present.
    bool insert(std::uint64_t key, std::uint16_t index);
    // Forgets every entry without touching the slots (except when the
    // generation wraps).
    void clear();
    // Doubles the slots (1024 when empty) keeping the live entries, which
    // restart at generation 1.
    void grow();
};

}  // namespace qel::spfx
