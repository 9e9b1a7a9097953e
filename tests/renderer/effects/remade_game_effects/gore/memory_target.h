// A gore draw target over plain memory with the arena's arithmetic, which
// records the draws and mask records it is asked for.
#pragma once

#include <vector>

#include "runtime/renderer/effects/remade_game_effects/gore/gore_pass.h"

namespace qel::effects::testing {

struct MemoryTarget : GoreDrawTarget {
    VertexArena arena;
    std::vector<GoreVertex> memory = std::vector<GoreVertex>(4096);
    struct Draw {
        GoreStep step;
        std::uint32_t first, count;
    };
    std::vector<Draw> draws, masks;
    int atlas_calls = 0;
    bool refuse = false;

    GoreVertex* reserve(std::uint32_t count, std::uint32_t& first) override {
        std::uint32_t offset = 0;
        if (!arena.reserve(count, first, offset)) return nullptr;
        if (memory.size() < first + count) memory.resize(first + count);
        return memory.data() + first;
    }
    bool draw(GoreStep step, std::uint32_t first, std::uint32_t count) override {
        if (refuse) return false;
        draws.push_back({step, first, count});
        return true;
    }
    void ensure_atlas() override { ++atlas_calls; }
    void mask(GoreStep step, std::uint32_t first, std::uint32_t count) override { masks.push_back({step, first, count}); }
};

}  // namespace qel::effects::testing
