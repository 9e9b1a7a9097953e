// One sender's sequence numbers: each taken once, late ones within the
// window taken, ones a window behind the newest refused however old,
// across the numbers' wrap.
#include "runtime/net/lan/replay_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel::net {
namespace {

TEST(ReplayWindow, EachNumberOnceWithinTheWindow) {
    struct Step {
        std::uint32_t sequence;
        bool taken;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"in order, then a copy", {{10, true}, {11, true}, {12, true}, {11, false}, {12, false}}},
        {"out of order within the window", {{100, true}, {103, true}, {101, true}, {102, true}, {101, false}}},
        {"a window behind the newest", {{5000, true}, {5000 - 1023, true}, {5000 - 1024, false}, {3000, false}}},
        {"a jump past the window forgets the old", {{1, true}, {5000, true}, {4999, true}, {1, false}}},
        {"across the wrap", {{0xFFFFFFFEu, true}, {0xFFFFFFFFu, true}, {1, true}, {0xFFFFFFFFu, false}, {2, true}}},
    };
    for (const Case& c : cases) {
        ReplayWindow w;
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(w.take(c.steps[i].sequence), c.steps[i].taken) << c.what << ", step " << i;
    }
    // The reliable window: wider, the same rule at its floor.
    ReliableWindow r;
    const std::vector<Step> steps = {{1, true},          {70000, true},         {1, false},
                                     {70000 - 65535, true}, {70000 - 65536, false}, {70000 - 65535, false}};
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(r.take(steps[i].sequence), steps[i].taken) << "step " << i;
}

}  // namespace
}  // namespace qel::net
