// ADSP-2104 sequencer: execute budget, program flow, DO loops, stacks, DAG
// addressing, register groups, interrupts, errors and the saved state.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/sound/dsp/adsp2104.h"
#include "tests/sound/dsp_asm.h"

namespace qel {
namespace {

using namespace dspasm;

// Joins a flat memory bus and a processor core so that a test can load a few instruction words,
// run them and inspect the result. An ordinary instruction uses one unit of the execute budget, so
// a budget equal to the number of steps stops the core exactly where the test wants to look.
// Registers, stacks and status come from the core; memory contents, serial transfers and timer
// calls come from the bus. A new Core starts at address 0 with the interrupt mask clear, so tests
// that want interrupts write IMASK first.
struct Core {
    // Must stay ahead of dsp, which is constructed from it.
    FlatBus bus;
    Adsp2104 dsp{bus};
    // The bus keeps a pointer to this object's own core, so a copied Core would have a bus that
    // points at the old one.
    Core() { bus.core = &dsp; }
    void load(const std::vector<uint32_t>& words, unsigned at = 0) { bus.load(words, at); }
};

TEST(ExecuteTest, BudgetEdges) {
    Core k;
    k.load({nop(), nop(), nop(), nop(), nop(), nop()});
    EXPECT_EQ(k.dsp.execute(0), 0u);
    // A budget with the top bit set is refused before anything runs, so the PC is still 0
    // afterwards.
    EXPECT_THROW(k.dsp.execute(0x80000000u), std::invalid_argument);
    EXPECT_EQ(k.dsp.pc(), 0u);
    EXPECT_EQ(k.dsp.execute(5), 5u);
    EXPECT_EQ(k.dsp.cycle_count(), 5u);
    EXPECT_EQ(k.dsp.pc(), 5u);
}

TEST(ExecuteTest, ZeroBudgetTakesNoInterrupt) {
    Core k;
    k.load({ldr(3, IMASK, 0x20), nop()});
    k.dsp.execute(1);
    k.dsp.set_irq(2, true);
    // The request is raised and enabled, yet an empty budget returns before interrupts are looked
    // at; otherwise the PC would be at the vector.
    EXPECT_EQ(k.dsp.execute(0), 0u);
    EXPECT_EQ(k.dsp.pc(), 1u);
}

TEST(ExecuteTest, IdleEndsTheCallWithOneExtraCycle) {
    Core k;
    std::vector<uint32_t> prog(10, nop());
    prog.push_back(idle());
    prog.push_back(ld(AX0, 0x55));
    k.load(prog);
    // Ten NOPs and the IDLE make 11 counted cycles. IDLE gives up the rest of the budget and the
    // call reports one cycle more than it was given, 100 + 1.
    EXPECT_EQ(k.dsp.execute(100), 101u);
    EXPECT_EQ(k.dsp.cycle_count(), 11u);
    EXPECT_EQ(k.dsp.idle(), 1u);
    // The next call resumes behind the IDLE without any interrupt.
    EXPECT_EQ(k.dsp.execute(1), 1u);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AX0), 0x55);
}

TEST(ExecuteTest, TakenJumpToItselfEndsTheCall) {
    Core k;
    // The jump at address 1 targets itself but fails its condition, so it must not end the call;
    // the one at address 2 does.
    k.load({nop(), jump(1, EQ)});
    k.bus.pm[2] = jump(2, NE);
    // ASTAT is 0 after construction: EQ fails, NE holds.
    EXPECT_EQ(k.dsp.execute(10), 11u);   // 0: nop, 1: not taken, 2: taken to itself
    EXPECT_EQ(k.dsp.cycle_count(), 3u);
    EXPECT_EQ(k.dsp.pc(), 2u);
    Core t;
    // ASTAT bit 0 is the zero flag, so here EQ holds and the jump at 1 is taken at once, after two
    // counted cycles.
    t.load({ldr(3, ASTAT, 1), jump(1, EQ)});
    EXPECT_EQ(t.dsp.execute(10), 11u);
    EXPECT_EQ(t.dsp.cycle_count(), 2u);
}

TEST(ExecuteTest, EatenCyclesEndTheCallAfterTheAccess) {
    Core k;
    // The data read at 0x10 makes the bus take cycles away from the running call.
    k.load({dm_read(0, AX0, 0x10), nop(), nop()});
    k.bus.eat_at = 0x10;
    k.bus.eat = 2000;
    // Eating 2000 of 50 cycles ends the call right after the read. Only the read itself enters
    // cycle_count, and the result is again budget plus one.
    EXPECT_EQ(k.dsp.execute(50), 51u);
    EXPECT_EQ(k.dsp.cycle_count(), 1u);
    k.bus.eat = 3;
    k.dsp.set_pc(0);
    EXPECT_EQ(k.dsp.execute(50), 50u);   // 47 left after the eat, all used
}

TEST(ExecuteTest, PcCountsPastTheTopAndFetchesWrap) {
    Core k;
    k.load({call(0x100)});
    k.bus.pm[0x3FFF] = nop();
    k.dsp.set_pc(0x3FFF);
    k.dsp.execute(2);
    EXPECT_EQ(k.dsp.pc(), 0x100u);
    // The PC went from 0x3FFF to 0x4000 while the fetch wrapped to address 0 and found the call.
    // The pushed return address keeps the unwrapped count, 0x4000 + 1.
    EXPECT_EQ(k.dsp.pc_stack(0), 0x4001u);
}

TEST(FlowTest, CallAndReturn) {
    Core k;
    k.load({call(0x10), ld(AX0, 7)});
    k.load({ld(AX1, 9), rts()}, 0x10);
    EXPECT_EQ(k.dsp.execute(4), 4u);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AX0), 7);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AX1), 9);
    EXPECT_EQ(k.dsp.pc_stack_depth(), 0);
    // Bit 0 of SSTAT reports an empty PC stack.
    EXPECT_EQ(k.dsp.sstat() & 0x01, 0x01u);
}

TEST(FlowTest, IndirectJumpAndCall) {
    Core k;
    // Group 2 numbers the second address generator's registers from 0, so code 1 is I5, while
    // jump_i takes the full number 5.
    k.load({ldr(2, 1 /*I5*/, 0x20), jump_i(5, true)});
    k.load({rts()}, 0x20);
    k.dsp.execute(2);
    EXPECT_EQ(k.dsp.pc(), 0x20u);
    EXPECT_EQ(k.dsp.pc_stack(0), 2u);
    EXPECT_EQ(k.dsp.ireg(5), 0x20u);   // no post-modify
}

TEST(FlowTest, FlagInJumpsFollowTheNeverDrivenPin) {
    Core k;
    // The pin reads as 0: the first jump falls through, and the second, which wants it low, is
    // taken as a call from address 1 and pushes 2.
    k.load({flag_in_jump(0x1234, true), flag_in_jump(0x2345, false, true)});
    k.dsp.execute(2);
    EXPECT_EQ(k.dsp.pc(), 0x2345u);
    EXPECT_EQ(k.dsp.pc_stack(0), 2u);
}

TEST(FlowTest, FlagOutClearsThenToggles) {
    Core k;
    // FLAG_OUT set (11), FL0 toggle (01), FL1 clear (10), FL2 untouched.
    k.load({flag_out(0x30 | 0x40 | 0x200), flag_out(0x40)});
    k.dsp.execute(1);
    EXPECT_EQ(k.dsp.flag(0), 1);
    EXPECT_EQ(k.dsp.flag(2), 1);
    EXPECT_EQ(k.dsp.flag(3), 0);
    // The second word toggles FL0 alone, which the core reports as flag 2, so it goes from 1 back
    // to 0.
    k.dsp.execute(1);
    EXPECT_EQ(k.dsp.flag(2), 0);
}

TEST(LoopTest, CounterLoopRunsTheBodyCntrTimes) {
    Core k;
    // do_until names the last address of the body, here 4, so the body is the single addition and
    // AR gains 1 on each of three passes.
    k.load({ld(AY0, 1), ld(AR, 0), ldr(3, CNTR, 3), do_until(4, NOT_CE), alu(X_PLUS_Y, XAR, YAY0), idle()});
    k.dsp.execute(100);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AR), 3);
    EXPECT_EQ(k.dsp.cntr(), 0u);                 // popped from the counter stack
    // 0xFFFF stands for no active loop.
    EXPECT_EQ(k.dsp.loop_end(), 0xFFFFu);
    EXPECT_EQ(k.dsp.sstat() & 0x45, 0x45u);      // PC, counter and loop stacks empty
}

TEST(LoopTest, NestedLoopsRestoreTheOuterLoop) {
    Core k;
    // The outer loop ends at 7 and the inner one at 6, so the addition runs 2 * 3 times. The inner
    // CNTR write pushes the outer count, which returns when the inner loop ends.
    k.load({ld(AY0, 1), ld(AR, 0), ldr(3, CNTR, 2), do_until(7, NOT_CE), ldr(3, CNTR, 3),
            do_until(6, NOT_CE), alu(X_PLUS_Y, XAR, YAY0), nop(), idle()});
    k.dsp.execute(200);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AR), 6);
    EXPECT_EQ(k.dsp.loop_end(), 0xFFFFu);
}

TEST(LoopTest, ConditionLoopTestsTheFlagsBeforeTheLastInstruction) {
    // The loop-end test runs at the PC advance of the last instruction, on the
    // flags left by the instruction before it; the loop goes on while the
    // condition holds.
    Core k;
    // EQ is already false at the first loop end because loads set no flags, so the body runs once:
    // 3 - 1 = 2.
    k.load({ld(AR, 3), ld(AY0, 1), do_until(3, EQ), alu(X_MINUS_Y, XAR, YAY0), idle()});
    k.dsp.execute(50);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AR), 2);
    Core n;
    // AR goes 2, 1, 0. The test in the third pass still sees the flags of the result 1, so a
    // fourth pass starts; its test sees the zero and leaves, but its subtraction still runs and
    // gives -1.
    n.load({ld(AR, 3), ld(AY0, 1), do_until(3, NE), alu(X_MINUS_Y, XAR, YAY0), idle()});
    n.dsp.execute(50);
    EXPECT_EQ(n.dsp.reg(Adsp2104::AR), 0xFFFF);   // the zero result is seen one pass late
    EXPECT_EQ(n.dsp.loop_end(), 0xFFFFu);
}

TEST(LoopTest, NotCeConditionCountsEvenWhenItFails) {
    Core k;
    // Testing NOT_CE counts CNTR from 1 to 0, so the condition fails and AR does not receive the
    // 5. Reaching 0 also pops the counter stack, which brings back the 9.
    k.load({ldr(3, CNTR, 9), ldr(3, CNTR, 1), ld(AY0, 5), alu(PASS_Y, 0, YAY0, NOT_CE)});
    k.dsp.execute(4);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AR), 0);
    EXPECT_EQ(k.dsp.cntr(), 9u);   // dropped to 0, then popped
}

TEST(StackTest, PcStackOverflowStoresNothing) {
    Core k;
    std::vector<uint32_t> prog;
    // Each write to TOPPC pushes. The stack holds 16 entries, 0x100 to 0x10F, so the seventeenth
    // value, 0x110, is dropped and only the overflow bit records it.
    for (unsigned i = 0; i < 17; ++i) prog.push_back(ldr(3, TOPPC, 0x100 + i));
    prog.push_back(move(0, AX0, 3, TOPPC));
    k.load(prog);
    k.dsp.execute(17);
    EXPECT_EQ(k.dsp.sstat() & 0x02, 0x02u);
    k.dsp.execute(1);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AX0), 0x10F);   // entry 15
    EXPECT_EQ(k.dsp.sstat() & 0x02, 0x02u);       // overflow stays set
}

TEST(StackTest, StatusPushAndPopRestoreModes) {
    Core k;
    // stack(2) saves the status registers and stack(3) restores them, which undoes both the
    // cleared ASTAT and the AR_SAT mode set in between.
    k.load({ldr(3, ASTAT, 0x0F), stack(2), ldr(3, ASTAT, 0), mode({{AR_SAT, true}}), stack(3)});
    k.dsp.execute(5);
    EXPECT_EQ(k.dsp.astat(), 0x0Fu);
    EXPECT_EQ(k.dsp.mstat(), 0u);
    // Bit 4 of SSTAT is the empty flag of the status stack.
    EXPECT_EQ(k.dsp.sstat() & 0x10, 0x10u);
}

TEST(StackTest, CounterWritesPushButOverwriteDoesNot) {
    Core k;
    // Writing 6 pushes the 5, while OWRCNTR replaces the 6 in place, so a single pop goes straight
    // back to 5.
    k.load({ldr(3, CNTR, 5), ldr(3, CNTR, 6), ldr(3, OWRCNTR, 7), stack(4)});
    k.dsp.execute(3);
    EXPECT_EQ(k.dsp.cntr(), 7u);
    k.dsp.execute(1);
    EXPECT_EQ(k.dsp.cntr(), 5u);
}

TEST(StackTest, PopOfEmptyStackReadsEntryZero) {
    Core k;
    // The pop empties the stack but leaves slot 0 as it was; the read that follows returns that
    // slot and does not take the depth below zero.
    k.load({ldr(3, TOPPC, 0x44), stack(0x10), move(0, AX0, 3, TOPPC)});
    k.dsp.execute(3);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AX0), 0x44);
    EXPECT_EQ(k.dsp.pc_stack_depth(), 0);
}

TEST(RegisterTest, WidthsKeptOnWrites) {
    Core k;
    k.load({ld(SE, 0x0180), ld(MR1, 0x8000), ldr(3, SB, 0x1F), ld(MR2, 0x0080), ldr(3, ASTAT, 0x1FF),
            ldr(1, 4 /*M0*/, 0x3FFF), ldr(1, 0 /*I0*/, 0x3FFF), ldr(3, PX, 0x1AB)});
    // Stops before MR2 is loaded on its own, so the 0xFFFF seen here can only be the sign of MR1.
    k.dsp.execute(2);
    EXPECT_EQ(k.dsp.reg(Adsp2104::SE), 0xFF80);
    EXPECT_EQ(k.dsp.reg(Adsp2104::MR2), 0xFFFF);
    k.dsp.execute(6);
    // SB keeps five bits and extends their sign, so 0x1F becomes -1; SE and MR2 do the same with
    // eight bits, turning 0x80 into 0xFF80.
    EXPECT_EQ(k.dsp.reg(Adsp2104::SB), 0xFFFF);
    EXPECT_EQ(k.dsp.reg(Adsp2104::MR2), 0xFF80);
    EXPECT_EQ(k.dsp.astat(), 0xFFu);
    EXPECT_EQ(k.dsp.mreg(0), 0xFFFFFFFFu);
    EXPECT_EQ(k.dsp.ireg(0), 0x3FFFu);
    EXPECT_EQ(k.dsp.px(), 0xAB);
}

TEST(RegisterTest, Mr1WriteKeepsTheHiddenWord) {
    Core k;
    // The negative MR1 load fills MR2, bits 32 to 47, with its sign. The 16 bits above must stay
    // 0, so a sign extension over the whole 64-bit value would be wrong.
    k.load({ld(MR0, 0), ld(MR1, 0), ld(MR2, 0x7F), ld(MX0, 0x7FFF), ld(MY0, 0x7FFF),
            mac(8, 0, 0), mac(8, 0, 0), ld(MR1, 0x8000)});
    k.dsp.execute(8);
    EXPECT_EQ((uint64_t)k.dsp.mr() >> 48, 0u);
    EXPECT_EQ(k.dsp.reg(Adsp2104::MR2), 0xFFFF);
}

TEST(RegisterTest, GroupThreeMovesAndSerialPorts) {
    Core k;
    k.bus.receive_value = 0x1234;
    // RX1 takes its value from the bus and TX0 hands one to port 0. IMASK keeps six bits and ICNTL
    // five, so 0x7F reads back as 0x3F and 0xFF as 0x1F.
    k.load({move(0, AX0, 3, RX1), move(3, TX0, 0, AX0), ldr(3, IMASK, 0x7F), move(0, AX1, 3, IMASK),
            ldr(3, ICNTL, 0xFF), move(0, AY0, 3, ICNTL)});
    k.dsp.execute(6);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AX0), 0x1234);
    ASSERT_EQ(k.bus.transmits.size(), 1u);
    EXPECT_EQ(k.bus.transmits[0].first, 0u);
    EXPECT_EQ(k.bus.transmits[0].second, 0x1234);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AX1), 0x3F);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AY0), 0x1F);
}

TEST(RegisterTest, LengthRegistersReadBackThroughCodes12To15) {
    Core k;
    // Length registers are written through codes 8 to 11 but read through the code four higher: L1
    // is written as 9 and read as 13.
    k.load({ldr(1, 9 /*L1*/, 0x33), ldr(2, 11 /*L7*/, 0x44), move(0, AX0, 1, 13), move(0, AX1, 2, 15)});
    k.dsp.execute(4);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AX0), 0x33);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AX1), 0x44);
}

// One instruction word that touches an invalid register, with the full error text expected from
// it.
struct BadRegCase {
    const char* name;
    uint32_t word;
    const char* message;
};

class BadRegisterTest : public ::testing::TestWithParam<BadRegCase> {};

TEST_P(BadRegisterTest, FailsWithThePpcInTheMessage) {
    Core k;
    k.load({nop(), nop(), GetParam().word});
    // The two NOPs run in a call of their own, so the exception comes from the next call and the
    // bad word sits at address 2, the number in the message.
    k.dsp.execute(2);
    try {
        k.dsp.execute(1);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // Compares the whole text, including the closing line feed.
        EXPECT_STREQ(e.what(), GetParam().message);
    }
    EXPECT_EQ(k.dsp.pc(), 3u);              // the PC has advanced
    EXPECT_EQ(k.dsp.cycle_count(), 2u);     // the cycle is not charged
}

// Cases named write use the register as destination, those named read as source; storing OWRCNTR
// to memory is therefore a read. Code 12 of group 1 is refused only for writing, as reads of codes
// 12 to 15 give the length registers.
INSTANTIATE_TEST_SUITE_P(
    Codes, BadRegisterTest,
    ::testing::Values(
        BadRegCase{"sstat_write", ldr(3, SSTAT, 1), "ADSP 0002: Writing to an invalid register!\n"},
        BadRegCase{"group3_code8_write", ldr(3, RX0, 1), "ADSP 0002: Writing to an invalid register!\n"},
        BadRegCase{"group3_code14_write", ldr(3, R3_14, 1), "ADSP 0002: Writing to an invalid register!\n"},
        BadRegCase{"group1_code12_write", ldr(1, 12, 0x1234),
                   "ADSP 0002: Writing to an invalid register! RGP=01 RegCode=C Val=1234\n"},
        BadRegCase{"group2_code15_write", move(2, 15, 0, AX0), "ADSP 0002: Writing to an invalid register!\n"},
        BadRegCase{"group3_code9_read", move(0, AX0, 3, TX0),
                   "ADSP 0002: Reading from an invalid register! RGP=b11 RegCode=9\n"},
        BadRegCase{"group3_code13_read", dm_write(3, OWRCNTR, 0x10),
                   "ADSP 0002: Reading from an invalid register! RGP=b11 RegCode=D\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DagTest, BitReversedDag1Read) {
    Core k;
    k.bus.dm[0x2000] = 0xBEEF;
    // Reversing the 14 address bits turns 1 into 0x2000. Only the address sent out is reversed: I0
    // itself steps normally from 1 to 2.
    k.load({ldr(1, 0, 1), ldr(1, 4, 1), mode({{BIT_REV, true}}), dm_dag(false, AX0, 0, 0)});
    k.dsp.execute(4);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AX0), 0xBEEF);
    EXPECT_EQ(k.dsp.ireg(0), 2u);
}

TEST(DagTest, BitReverseLeavesDag2Alone) {
    Core k;
    k.bus.dm[0x0001] = 0x1111;
    // I4 also holds 1, but the second address generator ignores the mode and reads address 1.
    k.load({ldr(2, 0, 1), mode({{BIT_REV, true}}), dm_dag(false, AX0, 4, 4)});
    k.dsp.execute(3);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AX0), 0x1111);
}

// Start address, buffer length and step for one post-modify, with the address expected afterwards.
// A length of 0 means linear addressing.
struct DagCase {
    const char* name;
    uint32_t i, l, m;
    bool l_after_i;
    uint32_t i_after;
};

class CircularTest : public ::testing::TestWithParam<DagCase> {};

TEST_P(CircularTest, PostModify) {
    const DagCase& c = GetParam();
    Core k;
    std::vector<uint32_t> prog;
    if (c.l_after_i) {
        prog = {ldr(1, 0, c.i), ldr(1, 8, c.l)};
    } else {
        prog = {ldr(1, 8, c.l), ldr(1, 0, c.i)};
    }
    prog.push_back(ldr(1, 4, c.m));
    // MODIFY steps I0 by M0 without a memory access, which leaves the address arithmetic as the
    // only effect.
    prog.push_back(modify(0, 0));
    k.load(prog);
    k.dsp.execute((unsigned)prog.size());
    EXPECT_EQ(k.dsp.ireg(0), c.i_after);
}

// At most one length is added or subtracted. With base 0x100 and length 4, 0x103 + 1 wraps to
// 0x100, but 0x100 + 0x20 gives only 0x120 - 4 = 0x11C. For length 3 at 0x107, even a zero step
// corrects to 0x104. At the top of memory, 0x3FFF + 1 becomes 0 first, lies below the base and
// gets the length 2 added.
INSTANTIATE_TEST_SUITE_P(
    Buffers, CircularTest,
    ::testing::Values(
        DagCase{"wraps_at_top", 0x103, 4, 1, true, 0x100},
        DagCase{"wraps_at_bottom", 0x100, 4, (uint32_t)-1 & 0x3FFF, true, 0x103},
        DagCase{"base_from_i_write", 0x105, 3, 1, false, 0x106},
        DagCase{"linear_wrap", 0x3FFF, 0, 1, true, 0x0000},
        DagCase{"linear_backwards", 0x0000, 0, (uint32_t)-2 & 0x3FFF, true, 0x3FFE},
        DagCase{"long_step", 0x200, 16, 20, true, 0x204},
        DagCase{"step_of_the_length", 0x101, 4, 4, true, 0x101},
        DagCase{"far_below_stays_outside", 0x100, 4, (uint32_t)-0x10 & 0x3FFF, true, 0x0F4},
        DagCase{"far_above_stays_outside", 0x100, 4, 0x20, true, 0x11C},
        DagCase{"outside_top_zero_step", 0x107, 3, 0, true, 0x104},
        DagCase{"outside_top_steps_in", 0x107, 3, 1, true, 0x105},
        DagCase{"top_of_memory_buffer", 0x3FFE, 2, 1, true, 0x3FFF},
        DagCase{"top_of_memory_wraps_below", 0x3FFF, 2, 1, true, 0x0002}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DagTest, Dag2ModifyUsesUpperRegisters) {
    Core k;
    // The second argument of modify counts within the chosen generator, so 1 with I6 means M5:
    // 0x10 + 3 = 0x13.
    k.load({ldr(2, 2 /*I6*/, 0x10), ldr(2, 5 /*M5*/, 3), modify(6, 1)});
    k.dsp.execute(3);
    EXPECT_EQ(k.dsp.ireg(6), 0x13u);
}

TEST(MemoryTest, ProgramMemoryDataCarriesPx) {
    Core k;
    k.bus.pm[0x40] = 0xABCDEF;
    // A program word has 24 bits: a read puts the upper 16 in the register and the low 8 in PX.
    // The write joins them again, so PX is loaded with 0x56 first, or the 0xEF of the read would
    // end up in memory.
    k.load({ldr(2, 0, 0x40), ldr(2, 4, 1), pm_dag(false, AY0, 4, 4), ld(AX0, 0x1234), ldr(3, PX, 0x56),
            pm_dag(true, AX0, 4, 4)});
    k.dsp.execute(6);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AY0), 0xABCD);
    EXPECT_EQ(k.bus.pm[0x41], 0x123456u);
    EXPECT_EQ(k.dsp.ireg(4), 0x42u);
}

TEST(MemoryTest, DualReadWritesDataThenProgramValue) {
    Core k;
    k.bus.dm[0x10] = 0x1111;
    k.bus.pm[0x20] = 0x222233;
    // Both reads land after the addition, so AR is 5 + 6 although AX0 and AY0 are overwritten by
    // the same instruction. The low byte of the program word goes to PX.
    k.load({ldr(1, 0, 0x10), ldr(2, 0, 0x20), ld(AX0, 5), ld(AY0, 6),
            dual_read(amf_alu(X_PLUS_Y, XAX0, YAY0), 0 /*AX0*/, 0, 0, 0 /*AY0*/, 0, 0)});
    k.dsp.execute(5);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AR), 11);       // the operation used the old values
    EXPECT_EQ(k.dsp.reg(Adsp2104::AX0), 0x1111);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AY0), 0x2222);
    EXPECT_EQ(k.dsp.px(), 0x33);
}

TEST(MemoryTest, ImmediateStoresThroughBothDags) {
    Core k;
    // Group 2 code 3 is I7, so the two stores go through one register of each address generator.
    k.load({ldr(1, 1, 0x30), ldr(2, 3, 0x31), dm_imm(0xCAFE, 1, 1), dm_imm(0xF00D, 7, 7)});
    k.dsp.execute(4);
    EXPECT_EQ(k.bus.dm[0x30], 0xCAFE);
    EXPECT_EQ(k.bus.dm[0x31], 0xF00D);
}

TEST(OrderTest, ShiftWithMoveCopiesTheFreshResult) {
    Core k;
    // The shift completes before the move reads SR0, so AX0 receives 1 shifted left by 4.
    k.load({ld(SI, 0x0001), ld(SE, 4), shift_move(LSH_LO, 0, AX0, SR0)});
    k.dsp.execute(3);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AX0), 0x0010);
}

TEST(OrderTest, AluWithMoveCopiesTheOldResult) {
    Core k;
    // Unlike the shift with a move, the ALU form reads its source first: AX0 gets the old 7 while
    // AR takes the new 0x0100.
    k.load({ld(AR, 0x0007), ld(AY0, 0x0100), alu_move(amf_alu(PASS_Y, 0, YAY0), AX0, AR)});
    k.dsp.execute(3);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AX0), 0x0007);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AR), 0x0100);
}

TEST(OrderTest, LoadIntoTheResultRegisterWins) {
    Core k;
    k.bus.dm[0x10] = 0x4444;
    // The operation and the load both target AR. The memory value is written last, so the 1 passed
    // through from AY0 is lost.
    k.load({ldr(1, 0, 0x10), ld(AY0, 1), dm_dag(false, AR, 0, 0, amf_alu(PASS_Y, 0, YAY0))});
    k.dsp.execute(3);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AR), 0x4444);
}

TEST(OrderTest, StoreTakesTheValueBeforeTheOperation) {
    Core k;
    // Each store sends the register as it was before the operation: 5 rather than 9 from AR, then
    // 0x77 rather than 6 from SR0. The step of 1 in M0 puts the second store at 0x11.
    k.load({ldr(1, 0, 0x10), ldr(1, 4, 1), ld(AR, 5), ld(AY0, 9), dm_dag(true, AR, 0, 0, amf_alu(PASS_Y, 0, YAY0)),
            ld(SI, 0x0003), ld(SR0, 0x77), ld(SE, 1), shift_dm(true, LSH_LO, 0, SR0, 0, 0)});
    k.dsp.execute(9);
    EXPECT_EQ(k.bus.dm[0x10], 5);
    EXPECT_EQ(k.bus.dm[0x11], 0x77);
    EXPECT_EQ(k.dsp.reg(Adsp2104::SR0), 0x0006);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AR), 9);
}

TEST(ModeTest, BankSwitchAndTimerBit) {
    Core k;
    // The two banks hold separate AX0 values, so switching back shows the 1 again. The bus hears
    // about the timer only when its bit changes; the fourth instruction leaves it alone and makes
    // no call.
    k.load({ld(AX0, 1), mode({{SEC_REG, true}, {TIMER, true}}), ld(AX0, 2), mode({{SEC_REG, false}}),
            ldr(3, MSTAT, 0x01)});
    k.dsp.execute(3);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AX0), 2);
    ASSERT_EQ(k.bus.timer_calls.size(), 1u);
    EXPECT_TRUE(k.bus.timer_calls[0]);
    k.dsp.execute(1);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AX0), 1);
    EXPECT_EQ(k.dsp.mstat(), 0x20u);
    k.dsp.execute(1);   // MSTAT = 1: secondary bank on, timer off
    EXPECT_EQ(k.dsp.reg(Adsp2104::AX0), 2);
    ASSERT_EQ(k.bus.timer_calls.size(), 2u);
    EXPECT_FALSE(k.bus.timer_calls[1]);
}

TEST(ModeTest, ResetRestoresPrimaryBankAndStopsTimer) {
    Core k;
    k.load({ld(AX0, 1), ldr(3, MSTAT, 0x21), ld(AX0, 2)});
    k.dsp.execute(3);
    k.dsp.reset();
    // The bank switch is undone as well, so the primary value 1 is visible and not the 2 written
    // last.
    EXPECT_EQ(k.dsp.reg(Adsp2104::AX0), 1);
    EXPECT_EQ(k.bus.timer_calls.back(), false);
    EXPECT_EQ(k.dsp.pc(), 0u);
    // The empty flags of all four stacks: PC, counter, status and loop.
    EXPECT_EQ(k.dsp.sstat(), 0x55u);
}

TEST(InterruptTest, LevelIrq2IsTakenAtTheNextCall) {
    Core k;
    k.load({ldr(3, IMASK, 0x3F), ldr(3, ICNTL, 0x10), nop()});
    k.load({nop()}, 4);
    k.dsp.execute(2);
    k.dsp.set_irq(2, true);
    k.dsp.execute(1);
    // The interrupt arrived before address 2 ran, so 2 is the return address. The NOP at vector 4
    // then used the budget.
    EXPECT_EQ(k.dsp.pc_stack(0), 2u);
    EXPECT_EQ(k.dsp.pc(), 5u);
    EXPECT_EQ(k.dsp.imask(), 0u);
}

TEST(InterruptTest, NestingClearsOnlyLowerPriorities) {
    Core k;
    k.load({ldr(3, IMASK, 0x3F), ldr(3, ICNTL, 0x10)});
    k.dsp.execute(2);
    k.dsp.set_irq(5, true);
    k.dsp.execute(1);
    EXPECT_EQ(k.dsp.ppc(), 0x18u);
    EXPECT_EQ(k.dsp.imask(), 0x3Eu);
}

TEST(InterruptTest, PriorityOrder) {
    Core k;
    k.load({ldr(3, IMASK, 0x3F)});
    k.dsp.execute(1);
    k.dsp.set_irq(3, true);
    k.dsp.set_irq(4, true);
    k.dsp.execute(1);
    EXPECT_EQ(k.dsp.ppc(), 0x08u);
    EXPECT_TRUE(k.dsp.line_latch(3));
    EXPECT_FALSE(k.dsp.line_latch(4));
}

TEST(InterruptTest, MaskedRequestWaitsForImask) {
    Core k;
    k.load({nop(), ldr(3, IMASK, 0x08), nop()});
    // Latched while IMASK is still 0, so the first NOP runs undisturbed and the request is kept.
    k.dsp.set_irq(3, true);
    k.dsp.execute(1);
    EXPECT_EQ(k.dsp.pc(), 1u);
    k.dsp.execute(1);   // the IMASK write takes it at once
    // The PC stands at the vector with nothing run there yet, as the budget went to the IMASK
    // write.
    EXPECT_EQ(k.dsp.pc(), 0x0Cu);
    EXPECT_EQ(k.dsp.pc_stack(0), 2u);
}

TEST(InterruptTest, LevelLineIsTakenAgainAfterRti) {
    Core k;
    k.load({ldr(3, IMASK, 0x20), nop()});
    k.load({rti()}, 4);
    k.dsp.execute(1);
    k.dsp.set_irq(2, true);
    // Taking an interrupt uses no budget. The single unit pays for the RTI, after which the line,
    // still high, pushes return address 1 once more.
    k.dsp.execute(1);   // taken, then the RTI runs and re-takes it
    EXPECT_EQ(k.dsp.pc(), 4u);
    EXPECT_EQ(k.dsp.pc_stack_depth(), 1);
    EXPECT_EQ(k.dsp.pc_stack(0), 1u);
}

TEST(InterruptTest, EdgeLatchNeedsTheLineToFallFirst) {
    Core k;
    k.load({ldr(3, IMASK, 0x08)});
    k.load({rti()}, 0x0C);
    k.dsp.set_irq(3, true);
    // The line is already high, so the repeated call brings no second edge.
    k.dsp.set_irq(3, true);
    k.dsp.execute(1);     // takes it right after the IMASK write
    EXPECT_EQ(k.dsp.pc(), 0x0Cu);
    EXPECT_FALSE(k.dsp.line_latch(3));
    // Still high after the interrupt was taken: without a fall first, the latch stays clear.
    k.dsp.set_irq(3, true);
    EXPECT_FALSE(k.dsp.line_latch(3));
    k.dsp.set_irq(3, false);
    k.dsp.set_irq(3, true);
    EXPECT_TRUE(k.dsp.line_latch(3));
}

TEST(InterruptTest, RtiRestoresStatus) {
    Core k;
    // The handler at 0x18 overwrites ASTAT and turns on AR_SAT, so the checks after the RTI show
    // that ASTAT, MSTAT and IMASK all come back from the status stack.
    k.load({ldr(3, IMASK, 0x01), ldr(3, ASTAT, 0x05), nop(), nop()});
    k.load({ldr(3, ASTAT, 0), mode({{AR_SAT, true}}), rti()}, 0x18);
    k.dsp.execute(2);
    k.dsp.set_irq(5, true);
    k.dsp.execute(3);
    EXPECT_EQ(k.dsp.pc(), 2u);
    EXPECT_EQ(k.dsp.astat(), 0x05u);
    EXPECT_EQ(k.dsp.mstat(), 0u);
    EXPECT_EQ(k.dsp.imask(), 0x01u);
}

// A value written to IFC, the lines pulsed beforehand and the lines that must be latched
// afterwards.
struct IfcCase {
    const char* name;
    uint32_t value;
    std::vector<unsigned> set_before;
    std::vector<unsigned> latched_after;
};

class IfcTest : public ::testing::TestWithParam<IfcCase> {};

TEST_P(IfcTest, Latches) {
    const IfcCase& c = GetParam();
    Core k;
    k.load({ldr(3, IFC, c.value)});
    for (unsigned l : c.set_before) {
        // The rise sets the latch and the fall does not clear it. IMASK is 0, so no request is
        // taken and the latches change only through the IFC write.
        k.dsp.set_irq(l, true);
        k.dsp.set_irq(l, false);
    }
    k.dsp.execute(1);
    for (unsigned l = 0; l < 6; ++l) {
        bool want = std::find(c.latched_after.begin(), c.latched_after.end(), l) != c.latched_after.end();
        EXPECT_EQ(k.dsp.line_latch(l), want) << "line " << l;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bits, IfcTest,
    ::testing::Values(
        IfcCase{"clear_and_set_same_line", 0x0208, {}, {3}},
        IfcCase{"bits_0_and_6_do_nothing", 0x0041, {3}, {3}},
        IfcCase{"clears", 0x003E, {0, 1, 2, 3, 4, 5}, {5}},
        IfcCase{"sets", 0x0F80, {}, {0, 1, 2, 3, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IrqTest, LineRange) {
    Core k;
    EXPECT_NO_THROW(k.dsp.set_irq(9, true));
    EXPECT_THROW(k.dsp.set_irq(10, true), std::out_of_range);
    EXPECT_THROW(k.dsp.ireg(8), std::out_of_range);
    EXPECT_THROW(k.dsp.set_ireg(8, 0), std::out_of_range);
    EXPECT_THROW(k.dsp.lreg(8), std::out_of_range);
}

TEST(SnapshotTest, StoredLayout) {
    Core k;
    k.load({ldr(3, ASTAT, 0x5A), ld(AX0, 0x1234), ldr(1, 2, 0x777), ldr(3, IMASK, 0x15)});
    k.dsp.execute(4);
    Adsp2104::Snapshot s;
    // A fill pattern shows which bytes save leaves alone, as checked at offset 500.
    std::memset(s.bytes, 0xEE, sizeof s.bytes);
    k.dsp.save(s);
    // Copied out with memcpy, since a cast pointer into the byte array could break alignment and
    // aliasing rules.
    auto u32 = [&](size_t off) { uint32_t v; std::memcpy(&v, s.bytes + off, 4); return v; };
    auto u16 = [&](size_t off) { uint16_t v; std::memcpy(&v, s.bytes + off, 2); return v; };
    EXPECT_EQ(u32(0), 2u);
    EXPECT_EQ(u32(4), 4u);          // PC
    EXPECT_EQ(u32(24), 0x5Au);      // ASTAT
    EXPECT_EQ(u16(52), 0x1234);     // AX0
    EXPECT_EQ(u32(108), 0x777u);    // I2
    EXPECT_EQ(u16(420), 0x15);      // IMASK
    EXPECT_EQ(u32(452), 0x7Fu);
    EXPECT_EQ(u16(456), 0x3F);
    EXPECT_EQ(s.bytes[500], 0xEE);  // reserved bytes untouched
    uint64_t cycles;
    std::memcpy(&cycles, s.bytes + 1120, 8);
    EXPECT_EQ(cycles, 4u);
}

TEST(SnapshotTest, RestoreContinuesIdentically) {
    std::vector<uint32_t> prog = {ld(AY0, 3), ld(AR, 0), ldr(3, CNTR, 40), do_until(6, NOT_CE),
                                  alu(X_PLUS_Y, XAR, YAY0), mac(8, XAR, YAY0 /*MY0*/),
                                  shift(ASH_LO_OR, XAR), jump(3)};
    Core a, b;
    a.load(prog);
    // The snapshot does not carry program memory in this setup, so the second core needs the same
    // program loaded.
    b.load(prog);
    // Four setup words and 33 body words: the save falls after 11 of the 40 passes, with the loop
    // and counter stacks in use.
    a.dsp.execute(37);
    Adsp2104::Snapshot s{};
    a.dsp.save(s);
    b.dsp.restore(s);
    a.dsp.execute(55);
    b.dsp.execute(55);
    // Zeroed because save skips reserved bytes; stack garbage there would make the comparison
    // fail.
    Adsp2104::Snapshot sa{}, sb{};
    a.dsp.save(sa);
    b.dsp.save(sb);
    EXPECT_EQ(std::memcmp(sa.bytes, sb.bytes, sizeof sa.bytes), 0);
}

TEST(SnapshotTest, RestoreWithSecondaryBankDoesNotCallTheTimer) {
    Core a;
    a.load({ld(AX0, 1), ldr(3, MSTAT, 0x21), ld(AX0, 2)});
    a.dsp.execute(3);
    Adsp2104::Snapshot s{};
    a.dsp.save(s);
    Core b;
    // Restoring MSTAT = 0x21 selects the secondary bank, so AX0 reads 2, but the set timer bit
    // must not reach the bus as a new start.
    b.dsp.restore(s);
    EXPECT_TRUE(b.bus.timer_calls.empty());
    EXPECT_EQ(b.dsp.reg(Adsp2104::AX0), 2);
    EXPECT_EQ(b.dsp.mstat(), 0x21u);
}

TEST(BootTest, PageLengthByte) {
    std::vector<uint8_t> page(4096, 0);
    for (size_t k = 0; k < 512; ++k) {
        // Each word takes four bytes, the highest first, and the fourth is no part of it; in the
        // first word that byte holds the page length.
        page[4 * k] = (uint8_t)k;
        page[4 * k + 1] = 0xA5;
        page[4 * k + 2] = 0x5A;
        page[4 * k + 3] = 0xFF;
    }
    // The length counts blocks of 8 words, less one: (63 + 1) * 8 = 512, exactly the destination's
    // size.
    page[3] = 63;
    std::vector<uint32_t> words(512, 0);
    Adsp2104::load_boot_data(page.data(), page.size(), words.data(), words.size());
    EXPECT_EQ(words[0], 0x00A55Au);
    EXPECT_EQ(words[511], 0xFFA55Au);
    // 65 * 8 = 520 words still fit in the source but not in the destination, and the load must
    // fail before it writes anything.
    page[3] = 64;
    std::vector<uint32_t> untouched(512, 7);
    EXPECT_THROW(Adsp2104::load_boot_data(page.data(), page.size(), untouched.data(), untouched.size()),
                 std::out_of_range);
    EXPECT_EQ(untouched[0], 7u);
    // The shortest page has 8 words or 32 bytes, so 31 bytes are out of range; 3 bytes do not even
    // reach the length byte and count as a bad argument.
    page[3] = 0;
    EXPECT_THROW(Adsp2104::load_boot_data(page.data(), 31, words.data(), 512), std::out_of_range);
    EXPECT_THROW(Adsp2104::load_boot_data(nullptr, 4096, words.data(), 512), std::invalid_argument);
    EXPECT_THROW(Adsp2104::load_boot_data(page.data(), 3, words.data(), 512), std::invalid_argument);
    EXPECT_THROW(Adsp2104::load_boot_data(page.data(), 4096, nullptr, 512), std::invalid_argument);
}

TEST(TraceTest, CalledBeforeEachInstructionWithPcAndWord) {
    Core k;
    k.load({ld(AX0, 1), ld(AX1, 2)});
    std::vector<std::pair<uint32_t, unsigned>> seen;
    // The hook reads the PC before it advances, so it gets the address of the instruction about to
    // run.
    k.dsp.trace = [&](const Adsp2104& c, unsigned w) { seen.push_back({c.pc(), w}); };
    k.dsp.execute(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].first, 1u);
    EXPECT_EQ(seen[1].second, ld(AX1, 2));
}

// The board's direct-access views: fetches and program-memory reads come from
// the published words, a data cell pointer replaces the bus call, a null one
// goes through the bus, and each direct write is journalled while the switch
// is on. Run with the decode cache and with plain interpretation.
class ViewTest : public ::testing::TestWithParam<bool> {
protected:
    ViewTest() {
        bus.core = &dsp;
        // Chosen before any word is loaded or run, so a whole test stays on one path.
        dsp.set_translation(GetParam());
    }
    FlatBus bus;
    Adsp2104 dsp{bus};
};

TEST_P(ViewTest, ProgramViewInternalExternalAndUnmapped) {
    std::vector<uint32_t> internal = {
        ldr(2, 0, 0x800), ldr(2, 4, 1), pm_dag(false, AX0, 4, 4),   // external memory disabled
        ldr(2, 0, 0x800), pm_dag(false, AX0, 4, 4), pm_dag(false, AX1, 4, 4),
        pm_dag(false, AY0, 4, 4),                                    // past the external cells: bus
        ldr(2, 0, 0x10), pm_dag(false, AY1, 4, 4),                   // neither internal nor external
        jump(0x800)};
    internal.resize(16, nop());
    // An external word takes two cells, low 16 bits first, starting at cell 0x3800. The count
    // stops short of address 0x802, which therefore goes to the bus.
    std::vector<uint16_t> external(0x3800 + 2 * 0x802, 0);           // cells for addresses 0x800, 0x801
    auto put = [&](unsigned a, uint32_t w) {
        external[0x3800 + 2 * a] = (uint16_t)w;
        external[0x3801 + 2 * a] = (uint16_t)(w >> 16);
    };
    put(0x800, ld(MX0, 0x1234));
    put(0x801, ld(MX1, 0x5678));
    bus.pm[0x800] = ld(MX0, 0x1111);     // shadowed by the view
    bus.pm[0x801] = ld(MX1, 0x2222);
    bus.pm[0x802] = idle();
    // The view holds a pointer to this flag, so changing it later takes effect without setting the
    // view again.
    bool enabled = false;
    Adsp2104::ProgramView view;
    view.internal = internal.data();
    view.internal_count = (uint32_t)internal.size();
    view.external = external.data();
    view.external_count = (uint32_t)external.size();
    view.external_enabled = &enabled;
    dsp.set_program_view(&view);

    EXPECT_EQ(dsp.execute(3), 3u);
    // While external memory is disabled, a read returns all ones, PX included, and does not fall
    // back on the bus.
    EXPECT_EQ(dsp.reg(Adsp2104::AX0), 0xFFFF);
    EXPECT_EQ(dsp.px(), 0xFF);
    enabled = true;
    // The second load of I4 goes back to 0x800, since the first read had already moved it on.
    EXPECT_EQ(dsp.execute(100), 101u);   // ends on the IDLE fetched through the bus
    EXPECT_EQ(dsp.reg(Adsp2104::AX0), ld(MX0, 0x1234) >> 8);
    EXPECT_EQ(dsp.reg(Adsp2104::AX1), ld(MX1, 0x5678) >> 8);
    EXPECT_EQ(dsp.reg(Adsp2104::AY0), idle() >> 8);
    // Address 0x10 is one past the 16 internal words and below the external range, so it reads as
    // all ones too.
    EXPECT_EQ(dsp.reg(Adsp2104::AY1), 0xFFFF);
    EXPECT_EQ(dsp.reg(Adsp2104::MX0), 0x1234);
    EXPECT_EQ(dsp.reg(Adsp2104::MX1), 0x5678);
    EXPECT_EQ(dsp.pc(), 0x803u);
}

TEST_P(ViewTest, DataViewCellsBusAndJournal) {
    std::vector<uint16_t> cells(0x4000, 0);
    std::vector<uint16_t*> read(0x4000, nullptr), write(0x4000, nullptr);
    // Only 0x100 to 0x1FF have direct cells; the null pointers elsewhere send the access to the
    // bus.
    for (unsigned a = 0x100; a < 0x200; ++a) {
        cells[a] = (uint16_t)(0xC000 + a);
        read[a] = write[a] = &cells[a];
    }
    uint8_t journal_on = 1;
    std::vector<Adsp2104UndoWord> journal;
    Adsp2104::DataView view;
    view.read = read.data();
    view.write = write.data();
    view.journal_on = &journal_on;
    view.journal = &journal;
    dsp.set_data_view(&view);
    // Different patterns in cells and bus memory, 0xC000 and 0x1000 plus the address, reveal which
    // path served a read.
    for (unsigned a = 0; a < 0x4000; ++a) bus.dm[a] = (uint16_t)(0x1000 + a);
    bus.load({dm_read(0, AX0, 0x100), dm_read(0, AX1, 0x200), ld(AR, 0x5555),
              dm_write(0, AR, 0x101), dm_write(0, AR, 0x201),
              ldr(1, 0, 0x102), ldr(1, 4, 1), dm_dag(true, AR, 0, 0), dm_dag(false, AY0, 0, 0),
              dm_write(0, AR, 0x104)});

    // Leaves the tenth instruction, the store to 0x104, for the run with the journal off.
    EXPECT_EQ(dsp.execute(9), 9u);
    EXPECT_EQ(dsp.reg(Adsp2104::AX0), 0xC100);
    EXPECT_EQ(dsp.reg(Adsp2104::AX1), 0x1200);
    EXPECT_EQ(dsp.reg(Adsp2104::AY0), 0xC103);
    EXPECT_EQ(cells[0x101], 0x5555);
    EXPECT_EQ(cells[0x102], 0x5555);
    EXPECT_EQ(bus.dm[0x201], 0x5555);
    EXPECT_EQ(bus.dm[0x101], 0x1101);    // the bus saw no direct write
    // Three stores ran, but the one to 0x201 went through the bus and is not journalled. Each
    // entry keeps the cell's address and the value it held before the write.
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].cell, &cells[0x101]);
    EXPECT_EQ(journal[0].previous, 0xC101);
    EXPECT_EQ(journal[1].cell, &cells[0x102]);
    EXPECT_EQ(journal[1].previous, 0xC102);

    // The switch is read through its pointer at the time of the write, so the store still lands in
    // the cell but adds no entry.
    journal_on = 0;
    EXPECT_EQ(dsp.execute(1), 1u);
    EXPECT_EQ(cells[0x104], 0x5555);
    EXPECT_EQ(journal.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Paths, ViewTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? std::string("cached") : std::string("interpreted"); });

}  // namespace
}  // namespace qel
