// The words the run thread reports to the window layer and the window
// layer's parts read: the game's cycles, its status word and the pause
// menu's health offer. Single aligned atomics, any thread.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <limits>

namespace qel {

struct RunThreadWords {
    std::atomic<std::uint64_t> simulation_cycles{0};
    std::atomic<std::uint32_t> game_status{0};
    // The health offer: cost in gold (-1 none, 0 free) and each player's gold.
    std::atomic<std::int64_t> health_cost{-1};
    std::array<std::atomic<std::uint32_t>, 4> health_gold{};

    // The run thread's health offer as the interface takes it.
    int health_offer_cost() const {
        const std::int64_t c = health_cost.load();
        return c < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(c, std::numeric_limits<int>::max()));
    }
    std::array<int, 4> health_offer_gold() const {
        std::array<int, 4> g{};
        for (std::size_t p = 0; p < 4; ++p)
            g[p] = static_cast<int>(std::min<std::uint32_t>(health_gold[p].load(), std::numeric_limits<int>::max()));
        return g;
    }
};

}  // namespace qel
