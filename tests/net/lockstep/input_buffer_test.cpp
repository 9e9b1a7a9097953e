// The host's input buffer: repeats, capacity, complete and partial takes.
#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/net/lockstep/input_buffer.h"
#include "tests/net/lockstep/pads.h"

namespace qel::net {
namespace {

using test::pad_with;

// Players 0 and 1 are active. Submitting the same pad again succeeds, while a different pad for
// the same tick is refused and the first one kept, so a tick's input cannot change once it is in.
TEST(InputBuffer, RepeatsAndInactivePlayers) {
    InputBuffer buffer(0b0011);
    // Preset so that an empty text afterwards proves submit cleared it, on success here and on the
    // conflicting repeat below.
    std::string error = "stale";
    EXPECT_TRUE(buffer.submit({5, 0, pad_with(1)}, error));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(buffer.submit({5, 0, pad_with(1)}, error)) << "the same frame twice";
    error = "stale";
    EXPECT_FALSE(buffer.submit({5, 0, pad_with(2)}, error)) << "a different pad for the same player and tick";
    EXPECT_EQ(error, "") << "a conflicting repeat has no text";
    EXPECT_EQ(buffer.find(5)->pads[0].buttons, 1u) << "the first pad stays";
    EXPECT_FALSE(buffer.submit({5, 2, pad_with(1)}, error));
    EXPECT_EQ(error, "input arrived for an inactive player");
    // Player 2 is a real seat missing from the mask, player 4 is no seat at all; both get the same
    // refusal.
    EXPECT_FALSE(buffer.submit({5, 4, pad_with(1)}, error));
    EXPECT_EQ(error, "input arrived for an inactive player");
    // The mask has four bits, one per player, so 15 is the highest valid value. The constructor
    // and the setter both throw on 16.
    EXPECT_THROW(InputBuffer(16), std::invalid_argument);
    EXPECT_THROW(buffer.set_active_players(16), std::invalid_argument);
}

TEST(InputBuffer, KeepsTheNewest240TicksInOrder) {
    InputBuffer buffer(1);
    std::string error;
    // Out of order: odd ticks first, then even ones.
    for (std::uint64_t t = 1; t <= 241; t += 2) ASSERT_TRUE(buffer.submit({t, 0, pad_with(1)}, error));
    // The odd pass stored 121 ticks and this one brings 120 more, each belonging between two odd
    // ones. That makes 241, so the last insertion, tick 240, goes over the capacity and pushes out
    // tick 1.
    for (std::uint64_t t = 2; t <= 240; t += 2) ASSERT_TRUE(buffer.submit({t, 0, pad_with(1)}, error));
    ASSERT_EQ(buffer.size(), 240u);
    EXPECT_EQ(buffer.entries().front().tick, 2u) << "tick 1, the oldest, was forgotten";
    EXPECT_EQ(buffer.entries().back().tick, 241u);
    // Strictly less, so a tick held twice would fail as well as one out of order.
    for (std::size_t i = 1; i < buffer.entries().size(); ++i)
        EXPECT_LT(buffer.entries()[i - 1].tick, buffer.entries()[i].tick);
}

TEST(InputBuffer, TakeAndPartialTake) {
    // Players 0 and 2 are active, so a tick is complete at 0b0101. Ticks 3 and 4 first get player
    // 0 alone and tick 6 gets player 2 alone.
    InputBuffer buffer(0b0101);
    std::string error;
    ASSERT_TRUE(buffer.submit({3, 0, pad_with(7)}, error));
    ASSERT_TRUE(buffer.submit({4, 0, pad_with(8)}, error));
    ASSERT_TRUE(buffer.submit({6, 2, pad_with(9)}, error));
    EXPECT_FALSE(buffer.ready(4));
    EXPECT_EQ(buffer.present(4), 0b0001);
    EXPECT_FALSE(buffer.take(4)) << "incomplete";
    EXPECT_EQ(buffer.size(), 3u) << "an incomplete take removes nothing";

    ASSERT_TRUE(buffer.submit({4, 2, pad_with(10)}, error));
    const auto whole = buffer.take(4);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->active, 0) << "a complete take carries a zero mask";
    EXPECT_EQ(whole->pads[0].buttons, 8u);
    EXPECT_EQ(whole->pads[2].buttons, 10u);
    EXPECT_EQ(buffer.size(), 1u) << "tick 4 and the older tick 3 are gone";

    // Nothing is stored for tick 5: the result has a zero mask and neutral pads, and the later
    // tick 6 stays.
    const TickInputs none = buffer.take_partial(5);
    EXPECT_EQ(none.active, 0);
    EXPECT_EQ(none.pads[2].buttons, 0u);
    EXPECT_EQ(buffer.size(), 1u);
    // Here the mask names who was present, player 2 alone, unlike the complete take above.
    const TickInputs some = buffer.take_partial(6);
    EXPECT_EQ(some.active, 0b0100);
    EXPECT_EQ(some.pads[2].buttons, 9u);
    EXPECT_EQ(buffer.size(), 0u);

    for (std::uint64_t t = 10; t < 15; ++t) ASSERT_TRUE(buffer.submit({t, 0, pad_with(1)}, error));
    buffer.take_partial(7);
    EXPECT_EQ(buffer.size(), 5u) << "a partial take of an older tick keeps the later ones";
    buffer.take_partial(11);
    EXPECT_EQ(buffer.entries().front().tick, 12u) << "the tick and the older ones are removed";
    // The bound itself is kept: 12 and 13 go, 14 stays.
    buffer.expire_before(14);
    ASSERT_EQ(buffer.size(), 1u);
    EXPECT_EQ(buffer.entries().front().tick, 14u);
}

}  // namespace
}  // namespace qel::net
