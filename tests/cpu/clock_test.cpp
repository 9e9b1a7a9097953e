// CPU side of board time: cycles to bus ticks, the clock multiplier and the
// quiet budget.
#include <gtest/gtest.h>

#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"
#include "runtime/cpu/cpu_internal.h"

namespace qel {
namespace {

// Each cycle adds 2 to the remainder, and every full divisor becomes one tick. With divisor 5,
// single cycles leave 2, 4, 6 - 5 = 1, 3 and 5 - 5 = 0, so the third and fifth give a tick. With
// divisor 10, 2000002 / 10 is 200000 with 2 left over.
TEST(BusTicks, FiveCyclesAreTwoTicks) {
    recomp_context ctx{};
    EXPECT_EQ(cycles_to_bus_ticks(&ctx, 5, 5), 2u);
    EXPECT_EQ(ctx.bus_tick_remainder, 0u);
    uint64_t remainders[5], ticks[5];
    for (int i = 0; i < 5; ++i) {
        ticks[i] = cycles_to_bus_ticks(&ctx, 5, 1);
        remainders[i] = ctx.bus_tick_remainder;
    }
    EXPECT_EQ(std::vector<uint64_t>(remainders, remainders + 5), (std::vector<uint64_t>{2, 4, 1, 3, 0}));
    EXPECT_EQ(std::vector<uint64_t>(ticks, ticks + 5), (std::vector<uint64_t>{0, 0, 1, 0, 1}));
    EXPECT_EQ(cycles_to_bus_ticks(&ctx, 10, 1000001), 200000u);
    EXPECT_EQ(ctx.bus_tick_remainder, 2u);
}

// The multiplier is held between 1 and 4 and the divisor is five times it.
TEST(ClockMultiplier, ClampsAndKeepsBoardTimeContinuous) {
    Machine m(8 << 20);
    m.set_cpu_clock_multiplier(0);
    EXPECT_EQ(m.cpu_clock_divisor, 5u);
    m.set_cpu_clock_multiplier(7);
    EXPECT_EQ(m.cpu_clock_divisor, 20u);
    m.set_cpu_clock_multiplier(1);
    m.ctx.cycles = 1000;
    EXPECT_EQ(m.time_cycles(), 1000u);
    // 4 of 5 becomes 8 of 10, the same fraction of a tick. Board time goes on from 1000, so 200
    // more CPU cycles add 100.
    m.ctx.bus_tick_remainder = 4;
    m.set_cpu_clock_multiplier(2);
    EXPECT_EQ(m.ctx.bus_tick_remainder, 8u) << "rescaled, below the new divisor";
    m.ctx.cycles = 1200;
    EXPECT_EQ(m.time_cycles(), 1100u) << "two CPU cycles per board cycle at multiplier 2";
    // A marker value: recomputing the budget would replace it.
    m.quiet.budget = 9;
    m.set_cpu_clock_multiplier(2);
    EXPECT_EQ(m.quiet.budget, 9u) << "setting the same multiplier changes nothing";
}

TEST(QuietBudget, CoversTheQuietWindowAndIsCapped) {
    Machine m(8 << 20);
    // The budget is computed only after the hardware has been advanced once.
    m.lazy_bus_clock_active = true;
    ASSERT_TRUE(qel_hardware_advance_checked(0)) << "the first advance makes the interrupt routing current";
    advance_retired_bus_cycles(m, &m.ctx, 0);
    EXPECT_EQ(m.quiet.budget, 65536u) << "no device event: the cap";
}

}  // namespace
}  // namespace qel
