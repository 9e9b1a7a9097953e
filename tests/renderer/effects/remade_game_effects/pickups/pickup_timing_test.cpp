/*
 * Checks how the pickup switch is read and how PickupFxTiming averages GPU times over 60 frames
 * into one log line.
 */
#include "runtime/renderer/effects/remade_game_effects/pickups/pickup_timing.h"

#include <gtest/gtest.h>

namespace qel::effects {
namespace {

TEST(PickupTiming, SwitchReadsOnlyALeadingZero) {
    EXPECT_TRUE(pickup_fx_wanted(nullptr));
    EXPECT_FALSE(pickup_fx_wanted("0"));
    EXPECT_FALSE(pickup_fx_wanted("0ff"));
    EXPECT_TRUE(pickup_fx_wanted("false"));
    EXPECT_TRUE(pickup_fx_wanted(""));
    EXPECT_TRUE(pickup_fx_wanted("1"));
}

TEST(PickupTiming, MeanOfSixtyFramesThenAgain) {
    PickupFxTiming t;
    for (int i = 0; i < 59; ++i) EXPECT_FALSE(t.add(i < 30 ? 0.1 : 0.3, 4, 1));
    const auto line = t.add(0.3, 7, 1);
    ASSERT_TRUE(line);
    // The mean is (30 x 0.1 + 30 x 0.3) / 60 = 0.2, while the effect count is the last frame's 7,
    // not a mean.
    EXPECT_EQ(*line, "pickup fx: 7 effects, GPU 0.2000 ms per frame (mean of 60)\n");
    // Counting starts again; without a log level nothing is printed but the
    // window still closes after 60 frames.
    for (int i = 0; i < 59; ++i) EXPECT_FALSE(t.add(1.0, 1, 0));
    EXPECT_FALSE(t.add(1.0, 1, 0));
    // Had the silent window stayed open, its 1.0 ms frames would lift this mean above 0.5.
    for (int i = 0; i < 59; ++i) t.add(0.5, 2, 2);
    EXPECT_EQ(*t.add(0.5, 2, 2), "pickup fx: 2 effects, GPU 0.5000 ms per frame (mean of 60)\n");
}

}  // namespace
}  // namespace qel::effects
