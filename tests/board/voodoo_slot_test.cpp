// The board's graphics slot: the stall flag and event generation the bus's
// guard reads without a call, and the store its short path calls directly,
// are those of the device's current state, which every board reset
// replaces.
#include <gtest/gtest.h>

#include "runtime/board/board.h"
#include "runtime/board/hardware.h"

namespace qel {
namespace {

TEST(BoardVoodooSlot, TheFlagsTheBusReadsFollowTheDeviceStateOfEachReset) {
    for (int reset = 0; reset < 3; ++reset) {
        SCOPED_TRACE(testing::Message() << "reset " << reset);
        qel_hardware_reset();
        VoodooPort* voodoo = board::the_board().voodoo;
        ASSERT_NE(voodoo, nullptr) << "the board has no graphics device";
        EXPECT_EQ(voodoo->generation_now(), voodoo->event_generation());
        EXPECT_EQ(voodoo->stalled_now(), voodoo->stalled());
        // A swap that waits for a vertical blank sets a deadline, which
        // moves the generation (the state the next reset replaces). It is
        // stored the way the bus's short path stores.
        ASSERT_NE(voodoo->write_entry, nullptr);
        const uint32_t before = voodoo->event_generation();
        voodoo->write_now(0x4A * 4, 1, 0xFFFFFFFFu);   // swapbufferCMD
        EXPECT_NE(voodoo->event_generation(), before);
        EXPECT_EQ(voodoo->generation_now(), voodoo->event_generation());
        EXPECT_EQ(voodoo->stalled_now(), voodoo->stalled());
    }
}

}  // namespace
}  // namespace qel
