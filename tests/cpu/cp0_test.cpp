// CP0 register file: access checks, write rules, derived Status/FCR31 fields,
// Count/Random/Compare time rules under each clock profile, and the
// interrupt predicate.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/board/board.h"
#include "tests/cpu/cp0_fixture.h"

namespace {

using qel_test::catch_stop;
using qel_test::MachineTest;

class Cp0Test : public MachineTest {};

// ---- Register and select checks -------------------------------------------

struct AccessCase {
    unsigned reg;
    int select;
    const char* read_message;
    const char* write_message;
};

TEST_F(Cp0Test, RefusedRegistersAndSelectsFailWithTheirMessages) {
    // Numbers above 31 and nonzero selects share this message, and the check comes before the one
    // for reserved registers.
    const char* kSelect = "unsupported CP0 select/register";
    const AccessCase cases[] = {
        {32, 0, kSelect, kSelect},
        {200, 0, kSelect, kSelect},
        {12, 1, kSelect, kSelect},
        {0, -1, kSelect, kSelect},
        {7, 2, kSelect, kSelect},  // the select test comes first
        {7, 0, "reserved R5000 CP0 register read", "reserved R5000 CP0 register write"},
        {21, 0, "reserved R5000 CP0 register read", "reserved R5000 CP0 register write"},
        {22, 0, "reserved R5000 CP0 register read", "reserved R5000 CP0 register write"},
        {23, 0, "reserved R5000 CP0 register read", "reserved R5000 CP0 register write"},
        {24, 0, "reserved R5000 CP0 register read", "reserved R5000 CP0 register write"},
        {25, 0, "reserved R5000 CP0 register read", "reserved R5000 CP0 register write"},
        {31, 0, "reserved R5000 CP0 register read", "reserved R5000 CP0 register write"},
    };
    // The Stop must carry this address, and the register number as its word.
    ctx->pc = 0x80012340;
    for (const AccessCase& c : cases) {
        SCOPED_TRACE("register " + std::to_string(c.reg) + " select " + std::to_string(c.select));
        qel::Stop r = catch_stop([&] { qel_cp0_read(ctx, c.reg, c.select); });
        EXPECT_EQ(r.kind, "unsupported");
        EXPECT_STREQ(r.what(), c.read_message);
        EXPECT_EQ(r.pc, 0x80012340u);
        EXPECT_EQ(r.word, c.reg);
        qel::Stop w = catch_stop([&] { qel_cp0_write(ctx, c.reg, c.select, 0x1234); });
        EXPECT_EQ(w.kind, "unsupported");
        EXPECT_STREQ(w.what(), c.write_message);
        EXPECT_EQ(w.word, c.reg);
    }
}

TEST_F(Cp0Test, ExactlyRegisters7And21To25And31AreReserved) {
    // Reading Count stops without a cycle source, which would make register 9 look reserved.
    m.external_cycles_seen = true;
    for (unsigned reg = 0; reg < 32; ++reg) {
        bool reserved = reg == 7 || (reg >= 21 && reg <= 25) || reg == 31;
        SCOPED_TRACE("register " + std::to_string(reg));
        if (reserved) {
            EXPECT_THROW(qel_cp0_read(ctx, reg, 0), qel::Stop);
        } else {
            EXPECT_NO_THROW(qel_cp0_read(ctx, reg, 0));
        }
    }
}

// A write synchronises the clock before it checks the register: 10 cycles since the last sync give
// 5 Count ticks even though the write is refused.
TEST_F(Cp0Test, RefusedWriteHasStillBroughtTheClockUpToDate) {
    m.lazy_cpu_clock_active = true;
    ctx->cycles = 10;
    m.count_sync_cycles = 0;
    EXPECT_THROW(qel_cp0_write(ctx, 7, 0, 1), qel::Stop);
    EXPECT_EQ(ctx->cp0[kCp0Count], 5u);
    EXPECT_EQ(m.count_sync_cycles, 10u);
}

// A read checks the register first, so a refused one leaves Count and the sync point as they were.
TEST_F(Cp0Test, RefusedReadChangesNothing) {
    m.lazy_cpu_clock_active = true;
    ctx->cycles = 10;
    EXPECT_THROW(qel_cp0_read(ctx, 21, 0), qel::Stop);
    EXPECT_EQ(ctx->cp0[kCp0Count], 0u);
    EXPECT_EQ(m.count_sync_cycles, 0u);
}

TEST_F(Cp0Test, UnboundContextStopsBeforeAnything) {
    // This context does not belong to a Machine, so each entry point has to stop before it reaches
    // for machine state. The Stop still takes its address from the context.
    recomp_context loose{};
    loose.pc = 0x80001230;
    const std::function<void()> calls[] = {
        [&] { qel_cp0_read(&loose, 12, 0); },
        [&] { qel_cp0_write(&loose, 12, 0, 0); },
        [&] { qel_tlb(&loose, 2, 0); },
    };
    for (const auto& call : calls) {
        qel::Stop s = catch_stop(call);
        EXPECT_EQ(s.kind, "runtime");
        EXPECT_STREQ(s.what(), "unbound guest context");
        EXPECT_EQ(s.pc, 0x80001230u);
        EXPECT_EQ(s.word, 0u);
    }
    EXPECT_EQ(loose.cp0[kCp0Status], 0u);
}

// ---- Write rules --------------------------------------------------------------

struct WriteCase {
    // before is placed in the register directly and after is what must be there once value has
    // been written through qel_cp0_write.
    const char* what;
    unsigned reg;
    uint64_t before;
    uint64_t value;
    uint64_t after;
};

TEST_F(Cp0Test, WritesFollowEachRegistersRule) {
    // The wanted values show each register's write mask. Index keeps 0x8000003F, so 0x12345678
    // becomes 0x38. Cause takes 0x300 from the value and keeps the rest: 0x7C becomes 0x37C.
    // Config takes the low three bits, turning 0xB00264B0 into 0xB00264B7.
    const WriteCase cases[] = {
        {"Index keeps bits 31 and 0-5", kCp0Index, 0, 0x12345678, 0x00000038},
        {"Index probe bit", kCp0Index, 0, 0xFFFFFFFF80000001ull, 0x80000001},
        {"Random is read-only", kCp0Random, 47, 3, 47},
        {"EntryLo0 whole", kCp0EntryLo0, 0, 0x123456789ABCDEF0ull, 0x123456789ABCDEF0ull},
        {"EntryLo1 whole", kCp0EntryLo1, 0, 0xFEDCBA9876543210ull, 0xFEDCBA9876543210ull},
        {"Context whole", kCp0Context, 0, 0xFFFFFFFFFF800010ull, 0xFFFFFFFFFF800010ull},
        {"PageMask mask bits", kCp0PageMask, 0, 0xFFFFFFFFFFFFFFFFull, 0x01FFE000},
        {"Wired six bits", kCp0Wired, 0, 0xFFFF, 0x3F},
        {"BadVAddr ignored", kCp0BadVAddr, 0x1234, 0x5678, 0x1234},
        {"Count low 32 bits", kCp0Count, 0, 0x123456789ull, 0x23456789},
        {"EntryHi whole", kCp0EntryHi, 0, 0xFFFFFFFF80002010ull, 0xFFFFFFFF80002010ull},
        {"Compare low 32 bits", kCp0Compare, 0xFFFFFFFF, 0xAB00000010ull, 0x10},
        {"Status low 32 bits", kCp0Status, 0x00400004, 0xFFFFFFFF00000001ull, 0x00000001},
        {"Cause takes only bits 8 and 9", kCp0Cause, 0x0000007C, 0xFFFFFFFFFFFFFFFFull, 0x0000037C},
        {"Cause clears software bits", kCp0Cause, 0x80000300, 0, 0x80000000},
        {"EPC whole", kCp0Epc, 0, 0xFFFFFFFF80001000ull, 0xFFFFFFFF80001000ull},
        {"PRId ignored", kCp0PrId, 0x2300, 0, 0x2300},
        {"Config takes the kseg0 mode", kCp0Config, 0xB00264B0, 0xFFFFFFFF, 0xB00264B7},
        {"Config clears the kseg0 mode", kCp0Config, 0xB00264B3, 0, 0xB00264B0},
        {"LLAddr whole", kCp0LLAddr, 0, 0x1122334455667788ull, 0x1122334455667788ull},
        {"WatchLo without enables", kCp0WatchLo, 0, 0xFFFFFFF8, 0xFFFFFFF8},
        {"WatchHi whole", kCp0WatchHi, 0, 0xFF, 0xFF},
        {"XContext whole", kCp0XContext, 0, 0x8000000000000000ull, 0x8000000000000000ull},
        {"ECC whole", kCp0Ecc, 0, 0xAA, 0xAA},
        {"CacheErr ignored", kCp0CacheErr, 5, 7, 5},
        {"TagLo whole", kCp0TagLo, 0, 0xDEADBEEF, 0xDEADBEEF},
        {"TagHi whole", kCp0TagHi, 0, 0xCAFE, 0xCAFE},
        {"ErrorEPC whole", kCp0ErrorEpc, 0, 0xFFFFFFFFBFC00000ull, 0xFFFFFFFFBFC00000ull},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Stored past the write rules, so read-only registers can be given a starting value too.
        ctx->cp0[c.reg] = c.before;
        qel_cp0_write(ctx, c.reg, 0, c.value);
        EXPECT_EQ(ctx->cp0[c.reg], c.after);
    }
}

// 47 is the top of Random's range; a new lower bound restarts the countdown from there.
TEST_F(Cp0Test, WiredWriteResetsRandom) {
    ctx->cp0[kCp0Random] = 12;
    qel_cp0_write(ctx, kCp0Wired, 0, 5);
    EXPECT_EQ(ctx->cp0[kCp0Random], 47u);
    EXPECT_EQ(ctx->cp0[kCp0Wired], 5u);
}

// count_phase holds the odd CPU cycle that has not yet made a Count tick. Leaving it set would
// make the first tick after the write come one cycle early.
TEST_F(Cp0Test, CountWriteClearsTheHalfCycle) {
    ctx->count_phase = 1;
    qel_cp0_write(ctx, kCp0Count, 0, 100);
    EXPECT_EQ(ctx->count_phase, 0u);
}

TEST_F(Cp0Test, EnabledWatchpointFailsAndLeavesWatchLo) {
    ctx->pc = 0x80004000;
    // The low three bits of WatchLo are the enables, and one of them is enough for a refusal. The
    // last value also has an address bit set.
    for (uint64_t v : {1ull, 2ull, 4ull, 0x1007ull}) {
        ctx->cp0[kCp0WatchLo] = 0x40;
        qel::Stop s = catch_stop([&] { qel_cp0_write(ctx, kCp0WatchLo, 0, v); });
        EXPECT_EQ(s.kind, "unsupported");
        EXPECT_STREQ(s.what(), "enabled CPU watchpoints are not yet implemented");
        EXPECT_EQ(s.pc, 0x80004000u);
        EXPECT_EQ(s.word, static_cast<uint32_t>(v));
        // The refusal comes before the store, so the old value survives.
        EXPECT_EQ(ctx->cp0[kCp0WatchLo], 0x40u);
    }
}

TEST_F(Cp0Test, StatusWriteRecomputesTheDerivedFields) {
    uint32_t* low_f0 = reinterpret_cast<uint32_t*>(&ctx->fpr[0]);
    uint32_t* low_f1 = reinterpret_cast<uint32_t*>(&ctx->fpr[1]);
    // Bit 26 is FR. When it is set, an odd single is the low word of its own register; when it is
    // clear, it is the high word of the even register below. Code that changes Status without
    // refreshing this pointer would read the wrong half.
    qel_cp0_write(ctx, kCp0Status, 0, 0xFFFFFFFF04000001ull);
    EXPECT_EQ(ctx->status_shadow, 0x04000001u);
    EXPECT_EQ(ctx->fr, 1u);
    EXPECT_EQ(ctx->fpr_odd_single, low_f1);

    qel_cp0_write(ctx, kCp0Status, 0, 0x00000001);
    EXPECT_EQ(ctx->status_shadow, 0x00000001u);
    EXPECT_EQ(ctx->fr, 0u);
    EXPECT_EQ(ctx->fpr_odd_single, low_f0 + 1);
    // FR = 0: the single view of f1 is the high word of f0.
    ctx->fpr[0] = 0x3F80000000000000ull;
    EXPECT_EQ(*ctx->fpr_odd_single, 0x3F800000u);
}

// Code 0 comes from bit 23 and codes 1 to 7 from bits 25 to 31, skipping bit 24. 0x0A800003 has
// bits 23, 25 and 27 set, which gives codes 0, 1 and 3.
TEST(Fcr31Caches, ConditionCodesComeFromBits23And25To31) {
    struct Case {
        uint32_t fcr31;
        uint8_t cc[8];
    };
    const Case cases[] = {
        {0x00000000, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0x00800000, {1, 0, 0, 0, 0, 0, 0, 0}},
        {0x01000000, {0, 0, 0, 0, 0, 0, 0, 0}},  // bit 24 is FS, not a condition code
        {0x02000000, {0, 1, 0, 0, 0, 0, 0, 0}},
        {0x80000000, {0, 0, 0, 0, 0, 0, 0, 1}},
        {0xFF800000, {1, 1, 1, 1, 1, 1, 1, 1}},
        {0x0A800003, {1, 1, 0, 1, 0, 0, 0, 0}},  // bits 23, 25 and 27; RM is no condition code
    };
    recomp_context c{};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fcr31);
        c.fcr31 = k.fcr31;
        // 7 is neither 0 nor 1, so a code that the refresh fails to write shows up.
        std::fill(std::begin(c.fp_cc), std::end(c.fp_cc), uint8_t{7});
        qel_refresh_fcr31_caches(&c);
        for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(c.fp_cc[i], k.cc[i]) << "cc" << i;
    }
}

// ---- Reads ----------------------------------------------------------------------

TEST_F(Cp0Test, CountReadNeedsACycleSource) {
    ctx->pc = 0x80005000;
    qel::Stop s = catch_stop([&] { qel_cp0_read(ctx, kCp0Count, 0); });
    EXPECT_EQ(s.kind, "unsupported");
    EXPECT_STREQ(s.what(), "CP0 Count requires an external cycle source; diagnostic clock is opt-in");
    EXPECT_EQ(s.pc, 0x80005000u);
    // The word is the register number of Count.
    EXPECT_EQ(s.word, 9u);
    // Other registers need no cycle source.
    EXPECT_EQ(qel_cp0_read(ctx, kCp0Status, 0), 0x00400004u);
}

TEST_F(Cp0Test, CountReadIsAllowedByAnyCycleSource) {
    struct Case {
        const char* what;
        bool external, diagnostic, costs;
    };
    const Case cases[] = {
        {"external cycles seen", true, false, false},
        {"diagnostic clock", false, true, false},
        {"instruction costs", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All three sources are assigned each time, so each case has exactly one and nothing
        // carries over from the case before.
        m.external_cycles_seen = c.external;
        m.options.diagnostic_clock = c.diagnostic;
        m.options.interpreter_costs = c.costs;
        ctx->cp0[kCp0Count] = 0x1234;
        EXPECT_NO_THROW(qel_cp0_read(ctx, kCp0Count, 0));
    }
}

TEST_F(Cp0Test, CountReadsBackItsLow32Bits) {
    m.external_cycles_seen = true;
    // Count is a 32-bit register in a 64-bit slot, so the read has to drop the upper half.
    ctx->cp0[kCp0Count] = 0x100000005ull;  // as a foreign state file might hold it
    EXPECT_EQ(qel_cp0_read(ctx, kCp0Count, 0), 5u);
}

// A guest loop that polls Count or Cause would otherwise see time stand still, so under
// instruction costs each such read charges one cycle.
TEST_F(Cp0Test, CountAndCausePollsChargeACycleUnderInstructionCosts) {
    m.options.interpreter_costs = true;
    ctx->cycles = 100;
    for (unsigned reg : {unsigned{kCp0Count}, unsigned{kCp0Cause}}) {
        uint64_t before = ctx->cycles;
        qel_cp0_read(ctx, reg, 0);
        qel_cp0_read(ctx, reg, 0);
        EXPECT_EQ(ctx->cycles, before + 2) << "register " << reg;
    }
    // Other registers cost nothing.
    uint64_t before = ctx->cycles;
    qel_cp0_read(ctx, kCp0Status, 0);
    EXPECT_EQ(ctx->cycles, before);
    // Charging cycles also marks a cycle source as seen.
    EXPECT_TRUE(m.external_cycles_seen);
}

// The first two reads bring cycles from 98 to the limit of 100; the next two charge nothing and
// still return.
TEST_F(Cp0Test, PollsStopChargingAtTheCycleLimit) {
    m.options.interpreter_costs = true;
    ctx->cycles = 98;
    m.cycle_budget_end = 100;
    qel_cp0_read(ctx, kCp0Cause, 0);
    qel_cp0_read(ctx, kCp0Cause, 0);
    qel_cp0_read(ctx, kCp0Cause, 0);
    qel_cp0_read(ctx, kCp0Count, 0);
    EXPECT_EQ(ctx->cycles, 100u);
}

TEST_F(Cp0Test, PollsChargeNothingOutsideInstructionCosts) {
    m.options.diagnostic_clock = true;
    ctx->cycles = 100;
    qel_cp0_read(ctx, kCp0Cause, 0);
    qel_cp0_read(ctx, kCp0Count, 0);
    EXPECT_EQ(ctx->cycles, 100u);
}

TEST_F(Cp0Test, PolledCountAdvancesHalfAsFastAsCycles) {
    m.options.interpreter_costs = true;
    std::vector<uint64_t> seen;
    // The cycles run 1, 2, 3, 4 and Count is half of that, rounded down.
    for (int i = 0; i < 4; ++i) seen.push_back(qel_cp0_read(ctx, kCp0Count, 0));
    // Each read charges its cycle before the value is taken.
    EXPECT_EQ(seen, (std::vector<uint64_t>{0, 1, 1, 2}));
}

// IP7 (0x8000) is rebuilt from timer_pending on the read itself, in both directions; the other
// bits, 0x30C, pass through unchanged.
TEST_F(Cp0Test, CauseReadRefreshesTheTimerBit) {
    ctx->cp0[kCp0Cause] = 0x0000030C;
    ctx->timer_pending = 1;
    EXPECT_EQ(qel_cp0_read(ctx, kCp0Cause, 0), 0x0000830Cu);
    ctx->timer_pending = 0;
    EXPECT_EQ(qel_cp0_read(ctx, kCp0Cause, 0), 0x0000030Cu);
}

// While batching is armed, a read takes one cycle from the budget and computes Count without
// storing it. The sync point must then stay put as well: moving it alone would lose the elapsed
// cycles.
TEST_F(Cp0Test, QuietCountReadCountsOneCycleWithoutTouchingCount) {
    m.lazy_cpu_clock_active = true;
    m.lazy_bus_clock_active = true;
    m.quiet.armed = 1;
    m.quiet.budget = 5;
    ctx->cp0[kCp0Count] = 0xFFFFFFFF;
    ctx->count_phase = 1;
    m.count_sync_cycles = 1000;
    ctx->cycles = 1002;
    // (1003 + 1 - 1000) >> 1 = 2 on top of the stored Count, wrapped to 32 bits.
    EXPECT_EQ(qel_cp0_read(ctx, kCp0Count, 0), 1u);
    EXPECT_EQ(ctx->cycles, 1003u);
    EXPECT_EQ(m.quiet.budget, 4u);
    EXPECT_EQ(m.quiet.counted, 1u);
    EXPECT_EQ(m.quiet.armed, 1u);
    EXPECT_EQ(ctx->cp0[kCp0Count], 0xFFFFFFFFu);
    EXPECT_EQ(m.count_sync_cycles, 1000u);
}

// 21 cycles make 10 Count ticks with one cycle left in count_phase, while Random falls by one per
// cycle, from 47 to 26.
TEST_F(Cp0Test, CountReadOutsideQuietBatchingBringsTheClockUpToDate) {
    m.lazy_cpu_clock_active = true;
    m.external_cycles_seen = true;
    ctx->cycles = 21;
    EXPECT_EQ(qel_cp0_read(ctx, kCp0Count, 0), 10u);
    EXPECT_EQ(ctx->count_phase, 1u);
    EXPECT_EQ(ctx->cp0[kCp0Random], 47u - 21u);
    EXPECT_EQ(m.count_sync_cycles, 21u);
}

// A Status write can make an interrupt deliverable, so batching that assumes a quiet stretch has
// to end.
TEST_F(Cp0Test, WriteDisarmsQuietBatching) {
    m.quiet.armed = 1;
    m.quiet.budget = 50;
    qel_cp0_write(ctx, kCp0Status, 0, 0x00000001);
    EXPECT_EQ(m.quiet.armed, 0u);
}

// ---- Trace rows of writes ---------------------------------------------------------

TEST_F(Cp0Test, EveryAcceptedWriteLeavesATraceRowBeforeItTakesEffect) {
    std::FILE* f = open_trace();
    ASSERT_NE(f, nullptr);
    ctx->instructions = 42;
    ctx->pc = 0x80010000;
    // The row shows the full 64-bit value as passed, although Status keeps only the low 32 bits.
    qel_cp0_write(ctx, kCp0Status, 0, 0xFFFFFFFF00000001ull);
    qel_cp0_write(ctx, kCp0PrId, 0, 7);  // ignored registers are traced too
    EXPECT_THROW(qel_cp0_write(ctx, kCp0WatchLo, 0, 1), qel::Stop);
    EXPECT_THROW(qel_cp0_write(ctx, 7, 0, 1), qel::Stop);
    // The refusals leave only the failure rows, not a cp0_write row.
    EXPECT_EQ(qel_test::read_back(f),
              "E,42,cp0_write,80010000,0000000c,ffffffff00000001\n"
              "E,42,cp0_write,80010000,0000000f,0000000000000007\n"
              "E,42,enabled CPU watchpoints are not yet implemented,80010000,00000001,0000000000000000\n"
              "E,42,reserved R5000 CP0 register write,80010000,00000007,0000000000000000\n");
}

// ---- Time rules -------------------------------------------------------------------

struct TimeCase {
    // phase is the leftover half tick, 0 or 1. The want fields hold the state after the given
    // number of cycles.
    const char* what;
    bool lazy;  // cp0_lazy_update instead of cp0_charge
    uint64_t wired, random, count, phase, cycles;
    uint64_t want_random, want_count, want_phase;
};

// Count gains (phase + cycles) / 2 and the remainder is the new phase. Random follows 47 - ((47 -
// Random + cycles) mod (48 - Wired)). For Random 5 and Wired 10 after one cycle, 43 mod 38 is 5,
// giving 42. A Wired above 47 leaves no range, so Random stands still.
TEST_F(Cp0Test, CountAndRandomFollowTheCycles) {
    const TimeCase cases[] = {
        {"3 cycles from Count 0", false, 0, 47, 0, 0, 3, 44, 1, 1},
        {"one more cycle completes the pair", false, 0, 44, 1, 1, 1, 43, 2, 0},
        {"10 cycles count Random down to 37", false, 0, 47, 0, 0, 10, 37, 5, 0},
        {"48 cycles wrap Random to 47", false, 0, 47, 0, 0, 48, 47, 24, 0},
        {"Random wraps from Wired to 47", false, 10, 10, 0, 0, 1, 47, 0, 1},
        {"Wired 47 keeps Random at 47", false, 47, 47, 0, 0, 1001, 47, 500, 1},
        {"Wired above 47 stops Random", false, 50, 30, 0, 0, 7, 30, 3, 1},
        {"Random below Wired is taken modulo the range", false, 10, 5, 0, 0, 1, 42, 0, 1},
        {"Random above 47 is taken modulo the range", false, 0, 60, 0, 0, 1, 43, 0, 1},
        {"Count wraps at 32 bits", false, 0, 47, 0xFFFFFFFF, 1, 3, 44, 1, 0},
        {"lazy: 3 cycles", true, 0, 47, 0, 0, 3, 44, 1, 1},
        {"lazy: 10 cycles", true, 0, 47, 0, 0, 10, 37, 5, 0},
        {"lazy: odd half carries", true, 0, 20, 7, 1, 1, 19, 8, 0},
        {"lazy: Wired above 47", true, 63, 2, 0, 0, 4, 2, 2, 0},
        {"lazy: Count wraps", true, 0, 47, 0xFFFFFFFE, 0, 6, 41, 1, 0},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.what);
        ctx->cp0[kCp0Wired] = c.wired;
        ctx->cp0[kCp0Random] = c.random;
        ctx->cp0[kCp0Count] = c.count;
        ctx->count_phase = c.phase;
        ctx->cycles = 500;
        // The lazy form accounts for cycles its caller has already added, while cp0_charge adds
        // them itself. Both must end with the sync point at the current cycle, or the next update
        // would count the same cycles again.
        if (c.lazy) {
            ctx->cycles += c.cycles;
            qel::cp0_lazy_update(ctx, c.cycles);
        } else {
            qel::cp0_charge(ctx, c.cycles);
        }
        EXPECT_EQ(ctx->cp0[kCp0Random], c.want_random);
        EXPECT_EQ(ctx->cp0[kCp0Count], c.want_count);
        EXPECT_EQ(ctx->count_phase, c.want_phase);
        EXPECT_EQ(ctx->cycles, 500 + c.cycles);
        EXPECT_EQ(m.count_sync_cycles, ctx->cycles);
    }
}

// An update of zero cycles returns without even moving the sync point, which stays at 5 although
// cycles is 77.
TEST_F(Cp0Test, LazyUpdateOfNoCyclesChangesNothing) {
    ctx->cp0[kCp0Random] = 30;
    ctx->count_phase = 1;
    ctx->cycles = 77;
    m.count_sync_cycles = 5;
    qel::cp0_lazy_update(ctx, 0);
    EXPECT_EQ(ctx->cp0[kCp0Random], 30u);
    EXPECT_EQ(ctx->count_phase, 1u);
    EXPECT_EQ(m.count_sync_cycles, 5u);
}

// The deadline of 2 is long past at cycle 100, yet the lazy update only moves Count and Random.
// Firing is left to the paths that charge cycles.
TEST_F(Cp0Test, LazyUpdateNeverFiresTheTimer) {
    m.lazy_cpu_clock_active = true;
    ctx->cp0[kCp0Compare] = 1;
    ctx->timer_armed = 1;
    ctx->timer_deadline = 2;
    ctx->cycles = 100;
    qel::cp0_lazy_update(ctx, 100);
    EXPECT_EQ(ctx->timer_pending, 0u);
    EXPECT_EQ(ctx->timer_armed, 1u);
}

// A sequence of charges after a Compare write, and when the timer fires.
enum class Profile { External, Diagnostic, Costs, CostsAndHotspots };

// raised stays 0 in the cases that use the distance test, because only the deadline test adds to
// timer_interrupts.
struct TimerCase {
    const char* what;
    Profile profile;
    uint64_t count, phase;        // Count at the Compare write
    uint64_t compare;
    std::vector<uint64_t> charges;
    int fires_at;                 // index of the charge that fires, -1 = none
    uint64_t raised;              // timer interrupts counted
};

// Under instruction costs the timer fires once cycles reach the deadline, the write's cycle plus 2
// * (Compare - Count), whatever the half cycle. Otherwise it fires when Count arrives at Compare:
// from phase 1, 9 cycles make (9 + 1) / 2 = 5 ticks and reach 5 already. If Compare equals Count,
// that takes a full wrap of 2^33 cycles, which 2 + 0x1FFFFFFFD + 1 adds up to exactly.
TEST_F(Cp0Test, CompareTimerFiresByClockProfile) {
    const TimerCase cases[] = {
        {"costs: Compare = Count fires at the next charge", Profile::Costs, 100, 0, 100, {1}, 0, 1},
        {"costs: five Count ticks away is ten cycles", Profile::Costs, 0, 0, 5, {9, 1, 1}, 1, 1},
        {"costs: the deadline ignores the half cycle", Profile::Costs, 0, 1, 5, {9, 1}, 1, 1},
        {"costs: a large charge jumps past the deadline", Profile::Costs, 7, 0, 8, {100}, 0, 1},
        {"external: Compare = Count needs a full wrap", Profile::External, 100, 0, 100, {2, 0x1FFFFFFFDull, 1}, 2, 0},
        {"external: five Count ticks", Profile::External, 0, 0, 5, {9, 1}, 1, 0},
        {"external: the half cycle counts", Profile::External, 0, 1, 5, {9}, 0, 0},
        {"external: Compare behind Count waits for the wrap", Profile::External, 10, 0, 9, {100}, -1, 0},
        {"hotspots: the deadline test of instruction costs", Profile::CostsAndHotspots, 100, 0, 100, {1}, 0, 1},
        {"diagnostic: the distance test", Profile::Diagnostic, 100, 0, 100, {2}, -1, 0},
        {"diagnostic: the half cycle counts", Profile::Diagnostic, 0, 1, 5, {9}, 0, 0},
    };
    for (const TimerCase& c : cases) {
        SCOPED_TRACE(c.what);
        m.options.diagnostic_clock = c.profile == Profile::Diagnostic;
        m.options.interpreter_costs = c.profile == Profile::Costs || c.profile == Profile::CostsAndHotspots;
        m.options.drc_hotspots = c.profile == Profile::CostsAndHotspots;
        m.timer_interrupts = 0;
        ctx->cycles = 1000;
        ctx->cp0[kCp0Count] = c.count;
        ctx->count_phase = c.phase;
        // The Compare write also clears timer_pending and arms the timer, so each case starts
        // fresh on the shared machine.
        qel_cp0_write(ctx, kCp0Compare, 0, c.compare);
        EXPECT_EQ(ctx->timer_armed, 1u);
        EXPECT_EQ(ctx->timer_pending, 0u);
        for (size_t i = 0; i < c.charges.size(); ++i) {
            qel::cp0_charge(ctx, c.charges[i]);
            // Once fired, the timer stays pending and disarmed through the remaining charges.
            bool fired = c.fires_at >= 0 && static_cast<int>(i) >= c.fires_at;
            EXPECT_EQ(ctx->timer_pending, fired ? 1u : 0u) << "after charge " << i;
            EXPECT_EQ(ctx->timer_armed, fired ? 0u : 1u) << "after charge " << i;
        }
        EXPECT_EQ(m.timer_interrupts, c.raised);
    }
}

TEST_F(Cp0Test, CompareWriteSetsTheDeadlineFromTheCurrentCount) {
    m.lazy_cpu_clock_active = true;
    ctx->cycles = 40;  // Count catches up to 20 before the deadline is taken
    // Count is 20 at this point, so the distance is 5 ticks, or 10 cycles.
    qel_cp0_write(ctx, kCp0Compare, 0, 25);
    EXPECT_EQ(ctx->timer_deadline, 40u + 10u);
    // Compare behind Count: the distance wraps.
    qel_cp0_write(ctx, kCp0Compare, 0, 19);
    EXPECT_EQ(ctx->timer_deadline, 40u + 2 * 0xFFFFFFFFull);
}

// Without a clock profile the distance test applies. Six cycles bring Count to 3, and the timer
// becomes pending although it was never armed.
TEST_F(Cp0Test, DistanceTestFiresFromIdleButDoesNotCount) {
    ctx->cp0[kCp0Compare] = 3;
    ctx->timer_armed = 0;
    qel::cp0_charge(ctx, 6);
    EXPECT_EQ(ctx->timer_pending, 1u);
    EXPECT_EQ(m.timer_interrupts, 0u);
}

TEST_F(Cp0Test, DeadlineTestNeedsTheArmedTimer) {
    m.options.interpreter_costs = true;
    ctx->timer_armed = 0;
    // A deadline of 0 has already passed, so only the cleared armed flag holds the timer back.
    ctx->timer_deadline = 0;
    qel::cp0_charge(ctx, 10);
    EXPECT_EQ(ctx->timer_pending, 0u);
    // Once fired, further charges count nothing more.
    ctx->timer_armed = 1;
    qel::cp0_charge(ctx, 1);
    qel::cp0_charge(ctx, 1);
    EXPECT_EQ(m.timer_interrupts, 1u);
}

TEST_F(Cp0Test, CompareWriteClearsThePendingTimerAndIp7) {
    ctx->timer_pending = 1;
    // IP7, a software interrupt bit and an exception code; the write may remove only IP7.
    ctx->cp0[kCp0Cause] = 0x8000 | 0x100 | (2 << 2);
    qel_cp0_write(ctx, kCp0Compare, 0, 0x1000);
    EXPECT_EQ(ctx->timer_pending, 0u);
    EXPECT_EQ(ctx->timer_armed, 1u);
    EXPECT_EQ(ctx->cp0[kCp0Cause], uint64_t{0x100 | (2 << 2)});
}

TEST_F(Cp0Test, CauseRefreshMirrorsTheTimerOnIp7Only) {
    ctx->cp0[kCp0Cause] = 0xFFFFFFFF0000FFFFull;
    ctx->timer_pending = 0;
    qel::refresh_cause_ip(ctx);
    // No board line is raised: IP2-IP7 clear, everything else kept.
    EXPECT_EQ(ctx->cp0[kCp0Cause], 0xFFFFFFFF000003FFull);
    ctx->timer_pending = 1;
    qel::refresh_cause_ip(ctx);
    EXPECT_EQ(ctx->cp0[kCp0Cause], 0xFFFFFFFF000083FFull);
}

// Raises the system controller's CPU lines for one test (raw controller state).
class BoardLinesTest : public Cp0Test {
protected:
    // The board is shared by the whole process and outlives the machine, so a line left raised
    // would show up in the Cause of later tests.
    ~BoardLinesTest() override { qel::board::the_board().nile.lines_ = 0; }
    void raise_lines(uint8_t lines) { qel::board::the_board().nile.lines_ = lines; }
};

TEST_F(BoardLinesTest, CauseRefreshMirrorsTheSixLines) {
    struct Case {
        uint8_t lines;
        uint8_t timer;
        uint64_t cause;
    };
    const Case cases[] = {
        {0x01, 0, 0x0400}, {0x20, 0, 0x8000}, {0x20, 1, 0x8000},
        {0x3F, 0, 0xFC00}, {0x00, 1, 0x8000}, {0x0A, 1, 0xA800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.lines));
        raise_lines(c.lines);
        ctx->timer_pending = c.timer;
        // All the pending bits start set, so a line that is not raised must be actively cleared.
        ctx->cp0[kCp0Cause] = 0x0000FF00 | 0x300 | (4 << 2);
        qel::refresh_cause_ip(ctx);
        EXPECT_EQ(ctx->cp0[kCp0Cause], c.cause | 0x300 | (4 << 2));
    }
}

TEST_F(BoardLinesTest, CompareWriteKeepsIp7WhileLineFiveHoldsIt) {
    raise_lines(0x20);
    ctx->timer_pending = 1;
    qel_cp0_write(ctx, kCp0Compare, 0, 0x100);
    EXPECT_EQ(ctx->cp0[kCp0Cause] & 0x8000, 0x8000u);
    raise_lines(0x00);
    qel_cp0_write(ctx, kCp0Compare, 0, 0x100);
    EXPECT_EQ(ctx->cp0[kCp0Cause] & 0x8000, 0u);
}

TEST_F(BoardLinesTest, LivePredicateSeesLinesNotYetInCause) {
    ctx->cp0[kCp0Status] = 0x0801;  // IE and IM3 (line 1)
    ctx->cp0[kCp0Cause] = 0;
    raise_lines(0x02);
    EXPECT_FALSE(qel::interrupt_deliverable(ctx));
    EXPECT_TRUE(qel::interrupt_deliverable_live(ctx));
    raise_lines(0x01);  // line 0 is masked
    EXPECT_FALSE(qel::interrupt_deliverable_live(ctx));
}

// ---- Interrupt predicate ---------------------------------------------------------

TEST(InterruptPredicate, NeedsIeWithoutExlOrErlAndAnEnabledPendingBit) {
    struct Case {
        const char* what;
        uint32_t status, cause;
        uint8_t timer;
        bool stored, live;
    };
    // Delivery needs IE (bit 0) set, EXL (bit 1) and ERL (bit 2) clear, and a bit common to Cause
    // and Status within 8 to 15. The two predicates part only where the timer is pending but Cause
    // does not show it yet.
    const Case cases[] = {
        {"software bit enabled", 0x0101, 0x0100, 0, true, true},
        {"IP7 enabled", 0x8001, 0x8000, 0, true, true},
        {"pending but masked", 0x0201, 0x0100, 0, false, false},
        {"IE clear", 0x0100, 0x0100, 0, false, false},
        {"EXL set", 0x0103, 0x0100, 0, false, false},
        {"ERL set", 0x0105, 0x0100, 0, false, false},
        {"nothing pending", 0xFF01, 0x007C, 0, false, false},
        {"timer not yet in Cause", 0x8001, 0x0000, 1, false, true},
        {"timer masked", 0x4001, 0x0000, 1, false, false},
        {"user mode does not matter", 0x0111, 0x0200 | 0x0100, 0, true, true},
    };
    // A bare context is enough, since neither predicate needs a bound machine. The live results
    // also rely on no board line being raised.
    recomp_context c{};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c.cp0[kCp0Status] = k.status;
        c.cp0[kCp0Cause] = k.cause;
        c.timer_pending = k.timer;
        EXPECT_EQ(qel::interrupt_deliverable(&c), k.stored);
        EXPECT_EQ(qel::interrupt_deliverable_live(&c), k.live);
    }
}

}  // namespace
