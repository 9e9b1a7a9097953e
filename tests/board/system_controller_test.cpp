// System controller: register rules, interrupt routing and timers.
#include <gtest/gtest.h>

#include "runtime/board/system_controller.h"

namespace qel {
namespace {

// Checks the controller through its register interface: each test writes registers by offset,
// drives an input or advances the timers, and compares the interrupt lines, pending bits and
// counters. The fixture is constructed anew and reset for each test, so no routing or timer state
// carries over.
class NileTest : public ::testing::Test {
protected:
    NileTest() { nile.reset(); }
    SystemController nile;
};

TEST_F(NileTest, RoutesPciInterruptToItsLine) {
    // Each source has a four-bit route: 8 enables it and the low three bits pick the line. Source
    // 11 uses bits 12 to 15 here, so 0xD is 8 + 5.
    ASSERT_TRUE(nile.write_reg(0x08C, 0x0000D000));   // source 11 enabled on line 5
    nile.set_pci_irq(3, true, false);
    EXPECT_EQ(nile.lines(), 1u << 5);
    EXPECT_EQ(nile.word(0x98), 1u << 27);
    // The input is still asserted; only the route changes, so the line has to drop without another
    // set_pci_irq call.
    ASSERT_TRUE(nile.write_reg(0x08C, 0x0000E000));   // line 6 routes nowhere
    EXPECT_EQ(nile.lines(), 0u);
    EXPECT_EQ(nile.word(0x98), 0u);
}

TEST_F(NileTest, IntclrCannotClearPciLevels) {
    ASSERT_TRUE(nile.write_reg(0x08C, 0x00008000));   // source 11 on line 0
    nile.set_pci_irq(3, true, false);
    // 0x800 is the bit of source 11. The input still holds its level, so the clear has no lasting
    // effect and only lowering the input ends the interrupt.
    ASSERT_TRUE(nile.write_reg(0x0A0, 0x800));
    EXPECT_EQ(nile.pending() & 0x800, 0x800);
    EXPECT_EQ(nile.lines(), 1u);
    nile.set_pci_irq(3, false, false);
    EXPECT_EQ(nile.pending() & 0x800, 0);
    EXPECT_EQ(nile.lines(), 0u);
}

TEST_F(NileTest, UartLevelAndLatchedTimerSources) {
    ASSERT_TRUE(nile.write_reg(0x088, 0x0A9B0000));   // source 4 -> line 3, 5 -> line 1, 6 -> line 2
    nile.update(true);
    EXPECT_EQ(nile.lines(), 1u << 3);
    nile.update(false);
    EXPECT_EQ(nile.lines(), 0u);
    ASSERT_TRUE(nile.write_reg(0x1E0, 0));   // timer 2 reload 0
    ASSERT_TRUE(nile.write_reg(0x1E4, 1));
    // With a reload of 0, a single tick is enough to expire the timer. The UART input is low, so
    // only source 6 can drive a line.
    nile.advance_timers(1);
    nile.update(false);
    EXPECT_EQ(nile.lines(), 1u << 2);
    ASSERT_TRUE(nile.write_reg(0x0A0, 0x40));
    EXPECT_EQ(nile.lines(), 0u) << "INTCLR clears a latched source";
}

TEST_F(NileTest, PeriodicTimerReloads) {
    ASSERT_TRUE(nile.write_reg(0x1E0, 99));
    ASSERT_TRUE(nile.write_reg(0x1E8, 10));
    ASSERT_TRUE(nile.write_reg(0x1E4, 1));
    // From a count of 10, nine ticks pass quietly and the tenth raises the interrupt.
    EXPECT_EQ(nile.timer_quiet_ticks(), 9u);
    nile.advance_timers(10);
    EXPECT_TRUE(nile.pending() & 0x40);
    EXPECT_EQ(nile.live_count(2), 100u);
    ASSERT_TRUE(nile.write_reg(0x0A0, 0x40));
    // A reload of 99 makes a period of 100 ticks. Starting from 100, 250 ticks cover two full
    // periods and leave 50, yet the pending bit is simply set.
    nile.advance_timers(250);
    EXPECT_TRUE(nile.pending() & 0x40) << "raised once however many periods";
    EXPECT_EQ(nile.live_count(2), 50u);
}

TEST_F(NileTest, OneShotTimerAndLiveCounter) {
    ASSERT_TRUE(nile.write_reg(0x1C8, 5));
    ASSERT_TRUE(nile.write_reg(0x1C4, 1));
    // Two ticks more than the count of 5, to show that the counter stops at 0 instead of wrapping.
    nile.advance_timers(7);
    EXPECT_EQ(nile.live_count(0), 0u);
    EXPECT_EQ(nile.pending(), 0u);
    EXPECT_EQ(nile.timer_quiet_ticks(), ~uint64_t{0}) << "an expired one-shot timer no longer bounds time";
    ASSERT_TRUE(nile.write_reg(0x1C4, 0));
    EXPECT_EQ(nile.word(0x1C8), 0u) << "disabling writes the live count back";

    ASSERT_TRUE(nile.write_reg(0x1D8, 1000));
    ASSERT_TRUE(nile.write_reg(0x1D4, 1));
    nile.advance_timers(300);
    uint32_t v = 0;
    ASSERT_TRUE(nile.read_reg(0x1D8, v));
    EXPECT_EQ(v, 700u);
    ASSERT_TRUE(nile.write_reg(0x1D8, 42));
    EXPECT_EQ(nile.live_count(1), 42u) << "writing a running counter changes the live count";
}

TEST_F(NileTest, RefusedWritesChangeNothing) {
    struct Case {
        uint32_t offset, value;
        const char* text;
    } cases[] = {
        {0x050, 1, "undefined VRC5074 register write"},
        {0x0B0, 1, "undefined VRC5074 register write"},
        {0x162, 1, "undefined VRC5074 register write"},
        {0x200, 1, "undefined VRC5074 register write"},
        {0x080, 3, "VRC5074 reset requested"},
        {0x180, 1u << 28, "VRC5074 DMA transfers not implemented"},
        {0x198, 1u << 28, "VRC5074 DMA transfers not implemented"},
        {0x1C4, 2, "VRC5074 cascaded timing not verified"},
        {0x1F4, 3, "VRC5074 cascaded timing not verified"},
    };
    // A nonzero value stored beforehand lets the check after the loop tell an untouched register
    // from one that was cleared or overwritten.
    ASSERT_TRUE(nile.write_reg(0x080, 0x10));
    for (const Case& c : cases) {
        uint64_t gen = nile.decode_generation;
        EXPECT_FALSE(nile.write_reg(c.offset, c.value)) << std::hex << c.offset;
        EXPECT_STREQ(nile.error, c.text);
        EXPECT_EQ(nile.decode_generation, gen);
    }
    EXPECT_EQ(nile.word(0x080), 0x10u);
    EXPECT_EQ(nile.word(0x1C4), 0u);
    uint32_t v;
    EXPECT_FALSE(nile.read_reg(0x050, v));
}

TEST_F(NileTest, WindowWritesMakeTheDecodeStale) {
    for (uint32_t offset : {0x000u, 0x010u, 0x040u, 0x060u, 0x068u, 0x0F0u, 0x0F8u}) {
        uint64_t gen = nile.decode_generation;
        ASSERT_TRUE(nile.write_reg(offset, 0x1F000005));
        EXPECT_EQ(nile.decode_generation, gen + 1) << std::hex << offset;
    }
    uint64_t gen = nile.decode_generation;
    // Neither of these writes may advance the generation, so the counter follows particular
    // registers and not every successful write.
    ASSERT_TRUE(nile.write_reg(0x044, 1));   // high word of CS8
    ASSERT_TRUE(nile.write_reg(0x100, 1));
    EXPECT_EQ(nile.decode_generation, gen);
}

}  // namespace
}  // namespace qel
