// Guest exception entry and return: CP0 updates, vectors, delay slots, the
// stop or transfer that ends the entry, ERET, the guest-fault watch, and the
// built-in function for the game's installed general exception vector.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "tests/cpu/cp0_fixture.h"

namespace {

using qel_test::catch_stop;
using qel_test::catch_transfer;
using qel_test::MachineTest;

// The first three masks are bits of Status (EXL bit 1, ERL bit 2, BEV bit 22), while kBd is bit 31
// of Cause. They are 64 bits wide, so comparing them with a CP0 slot also checks that its upper
// half is clear.
constexpr uint64_t kExl = 0x2;
constexpr uint64_t kErl = 0x4;
constexpr uint64_t kBev = 0x00400000;
constexpr uint64_t kBd = 0x80000000;

// Starts each test from the same level: exceptions raised right after construction are first-level
// ones that use the RAM vectors.
class ExceptionTest : public MachineTest {
protected:
    ExceptionTest() {
        // The write goes straight into the register array, so the values derived from Status (the
        // shadow and the floating-point view) have to be refreshed by hand afterwards.
        ctx->cp0[kCp0Status] = 0;  // kernel, BEV clear, exception level clear
        qel_refresh_status_caches(ctx);
    }
    // ExcCode is bits 2 to 6 of Cause; a Cause of 0x24, for example, gives 9.
    unsigned exc_code() const { return (ctx->cp0[kCp0Cause] >> 2) & 31; }
    // The mask strips the segment bits, so 0x80000180 and 0xA0000180 both reach RAM offset 0x180.
    // There is no range check: vaddr must lie inside the machine's RAM.
    void put_word(uint32_t vaddr, uint32_t word) { std::memcpy(m.ram.data() + (vaddr & 0x1FFFFFFF), &word, 4); }
};

// dispatch_exceptions is not switched on here, so the entry finishes its CP0 work and then throws
// a Stop that names the vector instead of going there.
TEST_F(ExceptionTest, SyscallWithoutDispatchEndsTheRunWithTheVector) {
    qel::Stop s = catch_stop([&] { qel_syscall(m.ram_base(), ctx, 0x80001000); });
    EXPECT_EQ(s.kind, "guest_exception");
    EXPECT_STREQ(s.what(), "guest exception 8; vector 0x80000180");
    EXPECT_EQ(s.pc, 0x80001000u);
    EXPECT_EQ(s.word, 0u);
    // The CP0 changes stay in effect.
    EXPECT_EQ(exc_code(), 8u);
    EXPECT_EQ(ctx->cp0[kCp0Epc], 0x80001000u);
    EXPECT_EQ(ctx->cp0[kCp0Status], kExl);
    EXPECT_EQ(ctx->status_shadow, uint32_t{kExl});
}

// The raisers differ only in the code they pass on: each must give the same vector and the same
// stop pc, and raise its own counter by one.
TEST_F(ExceptionTest, EachRaiserUsesItsCode) {
    struct Case {
        const char* what;
        unsigned code;
        std::function<void()> raise;
    };
    const Case cases[] = {
        {"syscall", 8, [&] { qel_syscall(m.ram_base(), ctx, 0x80001100); }},
        {"break", 9, [&] { qel_break(m.ram_base(), ctx, 0x80001100); }},
        {"overflow", 12, [&] { qel_overflow(ctx, 0x80001100); }},
        {"trap", 13, [&] { qel_trap(ctx, 0x80001100); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before left EXL set; clearing it makes each raiser start as a first-level
        // exception.
        ctx->cp0[kCp0Status] = 0;
        // The counter outlives a single case, so only the difference is checked.
        uint64_t before = qel::throw_counts[c.code];
        qel::Stop s = catch_stop(c.raise);
        EXPECT_EQ(std::string(s.what()), "guest exception " + std::to_string(c.code) + "; vector 0x80000180");
        EXPECT_EQ(s.pc, 0x80001100u);
        EXPECT_EQ(exc_code(), c.code);
        EXPECT_EQ(qel::throw_counts[c.code], before + 1);
    }
}

// The vector is a base plus an offset. BEV picks the base, 0x80000000 or 0xBFC00200; the offset is
// 0 for a refill with EXL clear and 0x180 otherwise. A refill with BEV and EXL set thus gives
// 0xBFC00200 + 0x180 = 0xBFC00380. ERL plays no part, as the BEV and ERL refill row shows.
TEST_F(ExceptionTest, VectorDependsOnBevRefillAndExceptionLevel) {
    struct Case {
        uint64_t status;
        bool refill;
        uint32_t vector;
    };
    const Case cases[] = {
        {0, true, 0x80000000},          {0, false, 0x80000180},
        {kExl, true, 0x80000180},       {kExl, false, 0x80000180},
        {kBev, true, 0xBFC00200},       {kBev, false, 0xBFC00380},
        {kBev | kExl, true, 0xBFC00380}, {kBev | kErl, true, 0xBFC00200},
        {kErl, false, 0x80000180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("status " + qel::hex32(static_cast<uint32_t>(c.status)) + (c.refill ? " refill" : ""));
        ctx->cp0[kCp0Status] = c.status;
        qel::Stop s = catch_stop([&] { qel::guest_exception(ctx, 2, 0x80003000, 0x1234, c.refill); });
        EXPECT_EQ(std::string(s.what()), "guest exception 2; vector " + qel::hex32(c.vector));
        EXPECT_EQ(s.word, 0x1234u);
        // EXL is set; IE, ERL, KSU, IM and BEV stay as they were.
        EXPECT_EQ(ctx->cp0[kCp0Status], c.status | kExl);
    }
}

// The starting value is BEV with ERL. Entry adds EXL (0x4 + 0x2 = 0x6) and leaves ERL set.
TEST_F(ExceptionTest, ResetStatusSendsASyscallToTheBootRomVector) {
    ctx->cp0[kCp0Status] = 0x00400004;
    qel::Stop s = catch_stop([&] { qel_syscall(m.ram_base(), ctx, 0x80001000); });
    EXPECT_STREQ(s.what(), "guest exception 8; vector 0xbfc00380");
    EXPECT_EQ(ctx->cp0[kCp0Status], 0x00400006u);
}

TEST_F(ExceptionTest, StatusKeepsItsOtherBits) {
    // The low half holds FR (bit 26), all eight IM bits, KSU 3 and IE. Entry turns 0x19 into 0x1B
    // by setting EXL and stores the result without the upper half.
    ctx->cp0[kCp0Status] = 0xFFFFFFFF0400FF19ull;  // upper half from a foreign state
    catch_stop([&] { qel_trap(ctx, 0x80001000); });
    EXPECT_EQ(ctx->cp0[kCp0Status], 0x0400FF1Bu);
    // Status was written above without a refresh, so these two values come from the entry itself.
    // With FR set, the odd singles live in their own registers, hence the pointer to fpr[1].
    EXPECT_EQ(ctx->fr, 1u);
    EXPECT_EQ(ctx->fpr_odd_single, reinterpret_cast<uint32_t*>(&ctx->fpr[1]));
}

TEST_F(ExceptionTest, CauseKeepsIpReplacesExcCodeAndDropsTheUpperHalf) {
    // Entry must replace ExcCode, not OR into it: 31 is 0x7C, and an OR with break's 0x24 would
    // leave 31 in place. The result is 0xFF00 | 0x24 = 0xFF24.
    ctx->cp0[kCp0Cause] = 0xFFFFFFFF8000FF7Cull;  // BD and ExcCode 31 left over
    catch_stop([&] { qel_break(m.ram_base(), ctx, 0x80001000); });
    EXPECT_EQ(ctx->cp0[kCp0Cause], 0x0000FF00u | (9u << 2));
}

// EPC takes branch_pc, 0x80004000, and not the faulting 0x80004004, and BD tells the handler so.
// Returning to the slot alone would lose the branch.
TEST_F(ExceptionTest, DelaySlotExceptionPointsEpcAtTheBranch) {
    ctx->in_delay_slot = 1;
    ctx->branch_pc = 0x80004000;
    ctx->branch_pending = 1;
    catch_stop([&] { qel_overflow(ctx, 0x80004004); });
    EXPECT_EQ(ctx->cp0[kCp0Epc], 0x80004000u);
    EXPECT_EQ(ctx->cp0[kCp0Cause] & kBd, kBd);
    // The handler's ERET re-executes the branch.
    qel_eret(m.ram_base(), ctx);
    EXPECT_EQ(ctx->pc, 0x80004000u);
    EXPECT_EQ(ctx->cp0[kCp0Status] & kExl, 0u);
}

// With EXL already set, EPC keeps the return address of the first exception, although
// in_delay_slot and branch_pc describe another place. BD is set beforehand so that the check
// proves the entry clears it rather than leaving it alone.
TEST_F(ExceptionTest, ExceptionAtExceptionLevelLeavesEpcAndClearsBd) {
    ctx->cp0[kCp0Status] = kExl;
    ctx->cp0[kCp0Epc] = 0x80009990;
    ctx->cp0[kCp0Cause] = kBd | (8 << 2);
    ctx->in_delay_slot = 1;
    ctx->branch_pc = 0x80004000;
    qel::Stop s = catch_stop([&] { qel::tlb_exception(ctx, 0x00001000, false, true, false); });
    EXPECT_STREQ(s.what(), "guest exception 2; vector 0x80000180");
    EXPECT_EQ(ctx->cp0[kCp0Epc], 0x80009990u);
    EXPECT_EQ(ctx->cp0[kCp0Cause] & kBd, 0u);
}

TEST_F(ExceptionTest, EntryClearsTheLlBit) {
    ctx->ll_bit = 1;
    catch_stop([&] { qel_syscall(m.ram_base(), ctx, 0x80001000); });
    EXPECT_EQ(ctx->ll_bit, 0u);
}

// With the lazy clock active, Count lags behind until something needs it. Entry must settle it,
// since a handler may read Count: 8 cycles give 4, one tick for every two cycles. It also disarms
// quiet batching.
TEST_F(ExceptionTest, EntryBringsTheClockUpToDate) {
    m.lazy_cpu_clock_active = true;
    ctx->cycles = 8;
    m.quiet.armed = 1;
    catch_stop([&] { qel_syscall(m.ram_base(), ctx, 0x80001000); });
    EXPECT_EQ(ctx->cp0[kCp0Count], 4u);
    EXPECT_EQ(m.quiet.armed, 0u);
}

// The row has to be written before the Stop is thrown, or the exception that ends a run would be
// absent from its trace. The fields after the instruction count are the kind, the pc, the word
// passed in and the code.
TEST_F(ExceptionTest, EntryWritesItsTraceRowFirst) {
    std::FILE* f = open_trace();
    ASSERT_NE(f, nullptr);
    ctx->instructions = 9;
    catch_stop([&] { qel::guest_exception(ctx, 4, 0x80001008, 0x00000003, false); });
    EXPECT_EQ(qel_test::read_back(f), "E,9,exception,80001008,00000003,0000000000000004\n");
}

// With dispatch on, the entry ends in a transfer that the catcher turns into a pc. The delay-slot
// state must be used for EPC and BD first and cleared after; if it stayed set, an exception in the
// handler's first instruction would be charged to the old branch.
TEST_F(ExceptionTest, DispatchedExceptionTransfersToTheVector) {
    m.options.dispatch_exceptions = true;
    ctx->in_delay_slot = 1;
    ctx->branch_pending = 1;
    ctx->branch_pc = 0x80001FFC;
    uint32_t pc = catch_transfer([&] { qel_syscall(m.ram_base(), ctx, 0x80002000); });
    EXPECT_EQ(pc, 0x80000180u);
    EXPECT_EQ(ctx->pc, 0x80000180u);
    EXPECT_EQ(ctx->in_delay_slot, 0u);
    EXPECT_EQ(ctx->branch_pending, 0u);
    EXPECT_EQ(ctx->cp0[kCp0Epc], 0x80001FFCu);
    EXPECT_EQ(ctx->cp0[kCp0Cause] & kBd, kBd);
}

// The context belongs to no machine and the RAM pointers are null, so the binding has to be
// checked before either is used. ERET and the TLB call are given no pc, so the one in their Stop
// comes from the context, which is why loose.pc is set.
TEST_F(ExceptionTest, UnboundContextStopsBeforeAnythingChanges) {
    recomp_context loose{};
    loose.pc = 0x80000400;
    const std::function<void()> calls[] = {
        [&] { qel_syscall(nullptr, &loose, 0x80000400); },
        [&] { qel_break(nullptr, &loose, 0x80000400); },
        [&] { qel_trap(&loose, 0x80000400); },
        [&] { qel_overflow(&loose, 0x80000400); },
        [&] { qel_eret(nullptr, &loose); },
        [&] { qel::tlb_exception(&loose, 0x1000, true, true, false); },
    };
    for (const auto& call : calls) {
        qel::Stop s = catch_stop(call);
        EXPECT_EQ(s.kind, "runtime");
        EXPECT_STREQ(s.what(), "unbound guest context");
        EXPECT_EQ(s.pc, 0x80000400u);
    }
    // Still zero after all six calls, which shows that the check precedes the first CP0 write.
    for (unsigned r = 0; r < 32; ++r) EXPECT_EQ(loose.cp0[r], 0u) << "register " << r;
}

// ---- ERET -------------------------------------------------------------------------

TEST_F(ExceptionTest, EretReturnsThroughErrorEpcOrEpc) {
    struct Case {
        const char* what;
        uint64_t status;
        uint32_t pc;
        uint64_t status_after;
    };
    // ERL takes precedence: with both levels set, ERET uses ErrorEPC and clears only ERL, so a
    // second ERET would then return through EPC. With neither set it still goes to EPC and leaves
    // Status alone.
    const Case cases[] = {
        {"ERL set returns to ErrorEPC and keeps EXL", kErl | kExl | 0x8001, 0xBFC00100, kExl | 0x8001},
        {"ERL set without EXL", kErl | kBev, 0xBFC00100, kBev},
        {"ERL clear returns to EPC and clears EXL", kExl | 0xFF01, 0x80001234, 0xFF01},
        {"neither level set", 0x11, 0x80001234, 0x11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctx->cp0[kCp0Status] = c.status;
        // Both registers hold sign-extended addresses; the resulting pc is the low 32 bits.
        ctx->cp0[kCp0Epc] = 0xFFFFFFFF80001234ull;
        ctx->cp0[kCp0ErrorEpc] = 0xFFFFFFFFBFC00100ull;
        qel_eret(m.ram_base(), ctx);
        EXPECT_EQ(ctx->pc, c.pc);
        EXPECT_EQ(ctx->cp0[kCp0Status], c.status_after);
        EXPECT_EQ(ctx->status_shadow, static_cast<uint32_t>(c.status_after));
    }
}

// A stale in_delay_slot would make the next exception report the old branch in EPC, so ERET must
// drop the branch state along with the link bit.
TEST_F(ExceptionTest, EretClearsLlAndBranchStateAndDisarmsQuietBatching) {
    ctx->cp0[kCp0Status] = kExl;
    ctx->cp0[kCp0Epc] = 0x80001000;
    ctx->ll_bit = 1;
    ctx->in_delay_slot = 1;
    ctx->branch_pending = 1;
    m.quiet.armed = 1;
    qel_eret(m.ram_base(), ctx);
    EXPECT_EQ(ctx->ll_bit, 0u);
    EXPECT_EQ(ctx->in_delay_slot, 0u);
    EXPECT_EQ(ctx->branch_pending, 0u);
    EXPECT_EQ(m.quiet.armed, 0u);
}

// ERET clears ll_bit, so the conditional store returns 0 and leaves memory unchanged. This is what
// lets guest code notice that it was interrupted between the load and the store.
TEST_F(ExceptionTest, StoreConditionalFailsAfterAnExceptionReturn) {
    uint8_t* ram = m.ram_base();
    qel_store32(ctx, ram, 0x80000100, 0x11111111);
    qel_ll32(ctx, ram, 0x80000100);
    ASSERT_EQ(ctx->ll_bit, 1u);
    ctx->cp0[kCp0Status] = kExl;
    ctx->cp0[kCp0Epc] = 0x80001000;
    qel_eret(ram, ctx);
    EXPECT_EQ(qel_sc32(ctx, ram, 0x80000100, 0x22222222), 0u);
    EXPECT_EQ(qel_load32(ctx, ram, 0x80000100) & 0xFFFFFFFF, 0x11111111u);
    // Without the return in between the same pair succeeds.
    qel_ll32(ctx, ram, 0x80000100);
    EXPECT_EQ(qel_sc32(ctx, ram, 0x80000100, 0x22222222), 1u);
}

TEST_F(ExceptionTest, EretRefreshesTheFloatingPointView) {
    ctx->cp0[kCp0Status] = kExl | 0x04000000;
    // Deliberately stale: Status has FR set, so only a refresh inside ERET can bring this to 1.
    ctx->fr = 0;
    ctx->cp0[kCp0Epc] = 0x80001000;
    qel_eret(m.ram_base(), ctx);
    EXPECT_EQ(ctx->fr, 1u);
    EXPECT_EQ(ctx->fpr_odd_single, reinterpret_cast<uint32_t*>(&ctx->fpr[1]));
}

// ---- Guest-fault watch ----------------------------------------------------------

class GuestFaultTest : public ExceptionTest {
protected:
    // Dispatch is needed as well as the watch: a fault then transfers to the vector instead of
    // ending the run, and the test can go on to the handler's return.
    GuestFaultTest() {
        m.stop_on_guest_fault = true;
        m.options.dispatch_exceptions = true;
    }
    // Expects a transfer and leaves EXL set, as a real entry does. A further fault without an ERET
    // or a cleared Status is therefore a nested one.
    void fault(unsigned code, uint32_t pc) {
        catch_transfer([&] { qel::guest_exception(ctx, code, pc, 0, false); });
    }
    // Overwrites EPC to play a handler that chose its own return address.
    void eret_to(uint32_t pc) {
        ctx->cp0[kCp0Epc] = pc;
        qel_eret(m.ram_base(), ctx);
    }
};

TEST_F(GuestFaultTest, FirstFaultRecordsTheCrashText) {
    ctx->cycles = 123456789;
    ctx->fcr31 = 0x01000F83;
    // f1 holds the bits of 1.0 and the others n * 0x10, so a swapped register would show in the
    // text. Register values print in hex without leading zeros, the cycle in decimal.
    for (unsigned n = 0; n < 8; ++n) ctx->fpr[n] = n == 1 ? 0x3FF0000000000000ull : n * 0x10;
    ctx->gpr[4] = 0xFFFFFFFF80001234ull;
    ctx->gpr[5] = 0;
    ctx->gpr[2] = 0xABCDEF;
    ctx->gpr[31] = 0x80020008;
    fault(4, 0x80010000);
    EXPECT_EQ(m.fault.crash_text,
              "guest exception code 4 at cycle 123456789; fcsr=1000f83 f0=0 f1=3ff0000000000000 f2=20 f3=30 f4=40 "
              "f5=50 f6=60 f7=70 a0=ffffffff80001234 a1=0 v0=abcdef ra=80020008");
    EXPECT_EQ(m.fault.crash_pc, 0x80010000u);
    EXPECT_EQ(m.fault.fault_pc, 0x80010000u);
    // The watch allows 500000000 cycles from the fault, the 2 s named in the crash message.
    EXPECT_EQ(m.fault.deadline, 123456789u + 500000000u);
    EXPECT_EQ(m.fault.counts[4], 1u);
}

// An open watch is not restarted: text, pc and deadline stay those of the first fault, at cycle
// 1000, while the per-code counts go on. The last fault arrives with EXL set and is counted too.
TEST_F(GuestFaultTest, LaterFaultsOnlyCount) {
    ctx->cycles = 1000;
    fault(8, 0x80010000);
    std::string first = m.fault.crash_text;
    ctx->cycles = 2000;
    ctx->cp0[kCp0Status] = 0;
    fault(9, 0x80010100);
    fault(8, 0x80010200);
    EXPECT_EQ(m.fault.crash_text, first);
    EXPECT_EQ(m.fault.crash_pc, 0x80010000u);
    EXPECT_EQ(m.fault.deadline, 1000u + 500000000u);
    EXPECT_EQ(m.fault.counts[8], 2u);
    EXPECT_EQ(m.fault.counts[9], 1u);
}

// Code 0 is ordinary control flow, so it raises only the global counter. A deadline of 0 means
// that no watch is open.
TEST_F(GuestFaultTest, InterruptsAreCountedButNeverWatched) {
    uint64_t before = qel::throw_counts[0];
    fault(0, 0x80010000);
    EXPECT_EQ(qel::throw_counts[0], before + 1);
    EXPECT_EQ(m.fault.deadline, 0u);
    EXPECT_EQ(m.fault.counts[0], 0u);
    EXPECT_TRUE(m.fault.crash_text.empty());
}

TEST_F(GuestFaultTest, WatchIsOffWithoutTheSwitch) {
    m.stop_on_guest_fault = false;
    fault(8, 0x80010000);
    EXPECT_EQ(m.fault.deadline, 0u);
    EXPECT_EQ(m.fault.counts[8], 0u);
}

// The two addresses part here: crash_pc is the instruction that faulted, fault_pc the branch that
// EPC names. Recovery is measured from the second, so returning to the branch closes the watch.
TEST_F(GuestFaultTest, DelaySlotFaultWatchesTheBranch) {
    ctx->in_delay_slot = 1;
    ctx->branch_pc = 0x80010000;
    fault(12, 0x80010004);
    EXPECT_EQ(m.fault.crash_pc, 0x80010004u);
    EXPECT_EQ(m.fault.fault_pc, 0x80010000u);
    eret_to(0x80010000);
    EXPECT_EQ(m.fault.deadline, 0u);
    EXPECT_EQ(m.fault.recovered, 1u);
}

TEST_F(GuestFaultTest, EretWithinEightBytesRecovers) {
    struct Case {
        uint32_t fault_pc, eret_pc;
        bool recovered;
    };
    // The distance is unsigned, eret_pc - fault_pc, and recovers up to 8. One word back wraps to
    // 0xFFFFFFFC and fails, while 0x00000004 - 0xFFFFFFFC wraps to exactly 8 and passes.
    const Case cases[] = {
        {0x80010000, 0x80010000, true},  {0x80010000, 0x80010004, true},
        {0x80010000, 0x80010008, true},  {0x80010000, 0x8001000C, false},
        {0x80010000, 0x8000FFFC, false}, {0xFFFFFFFC, 0x00000004, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qel::hex32(c.fault_pc) + " -> " + qel::hex32(c.eret_pc));
        // A case that does not recover leaves its watch open, and the next fault would then not
        // record its own address.
        m.fault.deadline = 0;
        m.fault.recovered = 0;
        ctx->cp0[kCp0Status] = 0;
        fault(8, c.fault_pc);
        eret_to(c.eret_pc);
        EXPECT_EQ(m.fault.recovered, c.recovered ? 1u : 0u);
        EXPECT_EQ(m.fault.deadline == 0, c.recovered);
    }
}

TEST_F(GuestFaultTest, UnrecoveredFaultEndsTheRunAfterTwoSeconds) {
    ctx->cycles = 5000;
    fault(8, 0x80010000);
    eret_to(0x8001000C);
    ASSERT_EQ(m.fault.deadline, 5000u + 500000000u);
    std::string text = m.fault.crash_text;

    // Cleared so that the step sees exactly the cycle count set on the next line. The limit is
    // inclusive: one cycle before the deadline runs on, the deadline itself stops.
    ctx->pending_cycles = 0;
    ctx->cycles = m.fault.deadline - 1;
    EXPECT_NO_THROW(qel_step_predecoded(ctx, 0x8001000C, 0, 1));
    ctx->pending_cycles = 0;
    ctx->cycles = m.fault.deadline;
    qel::Stop s = catch_stop([&] { qel_step_predecoded(ctx, 0x80010010, 0, 1); });
    EXPECT_EQ(s.kind, "guest_crash");
    EXPECT_EQ(std::string(s.what()), text + "; the handler did not resume it within 2 s (crash screen)");
    // The Stop points at the original fault, not at the instruction being stepped when time ran
    // out.
    EXPECT_EQ(s.pc, 0x80010000u);
    EXPECT_EQ(s.word, 0u);
}

// ---- Interrupt delivery by the step -------------------------------------------

TEST_F(ExceptionTest, PendingInterruptWaitsForTheDelaySlot) {
    m.options.dispatch_exceptions = true;
    ctx->cp0[kCp0Status] = 0x8001;  // IE and IM7
    ctx->pending_cycles = 0;
    // A branch at 0x80001000 is stepped while nothing is pending.
    qel_step_predecoded(ctx, 0x80001000, 0x10000004, 0x101);
    ctx->timer_pending = 1;
    // Its delay slot runs although the timer is now pending.
    ctx->in_delay_slot = 1;
    EXPECT_NO_THROW(qel_step_predecoded(ctx, 0x80001004, 0, 1));
    ctx->in_delay_slot = 0;
    // The branch target is interrupted before it runs.
    uint32_t pc = catch_transfer([&] { qel_step_predecoded(ctx, 0x80001018, 0, 1); });
    EXPECT_EQ(pc, 0x80000180u);
    EXPECT_EQ(exc_code(), 0u);
    // With in_delay_slot back at 0, EPC is the interrupted instruction itself and BD is clear. Bit
    // 15 of Cause is IP7, the timer's line, which IM7 lets through.
    EXPECT_EQ(ctx->cp0[kCp0Epc], 0x80001018u);
    EXPECT_EQ(ctx->cp0[kCp0Cause] & kBd, 0u);
    EXPECT_EQ(ctx->cp0[kCp0Cause] & 0x8000, 0x8000u);
}

// ---- The installed general exception vector ---------------------------------------

constexpr uint32_t kJump = 0x080044A5;  // J 0x80011294
// Sits in the jump's delay slot, so it runs before the handler is reached.
constexpr uint32_t kOri = 0x341A0003;   // ORI $k0, $zero, 3

// Puts both words in RAM because the built-in function checks memory against them before it stands
// in for them.
class InstalledVectorTest : public ExceptionTest {
protected:
    InstalledVectorTest() {
        put_word(0x80000180, kJump);
        put_word(0x80000184, kOri);
        m.program_loaded = true;
    }
};

TEST_F(InstalledVectorTest, EntryDescribesTheTwoWords) {
    EXPECT_EQ(installed_irq_entry.start, 0x80000180u);
    EXPECT_EQ(installed_irq_entry.size, 8u);
    EXPECT_EQ(installed_irq_entry.fn, &qel::installed_irq_vector);
    EXPECT_STREQ(installed_irq_entry.name, "installed_general_exception_vector");
}

TEST_F(InstalledVectorTest, EnteredAtTheVectorJumpsToTheHandler) {
    struct Case {
        uint32_t bias;
        uint32_t target;
    };
    // J keeps the top four bits of the pc: 0x44A5 << 2 is 0x11294, which becomes 0x80011294 from
    // kseg0 and 0xA0011294 from kseg1. The bias must therefore reach the target, branch_pc and
    // last_pc alike.
    for (const Case& c : {Case{0, 0x80011294}, Case{0x20000000, 0xA0011294}}) {
        SCOPED_TRACE(qel::hex32(c.bias));
        ctx->pc_bias = c.bias;
        ctx->pc = 0x80000180 + c.bias;
        ctx->gpr[26] = 0;
        uint64_t before = ctx->instructions;
        qel::installed_irq_vector(m.ram_base(), ctx);
        EXPECT_EQ(ctx->pc, c.target);
        EXPECT_EQ(ctx->gpr[26], 3u);
        EXPECT_EQ(ctx->in_delay_slot, 0u);
        EXPECT_EQ(ctx->branch_pc, 0x80000180u + c.bias);
        EXPECT_EQ(ctx->instructions, before + 2);
        EXPECT_EQ(ctx->last_pc, 0x80000184u + c.bias);
    }
}

// Entered here the jump has not run, so control falls through to 0x80000188 and one instruction is
// counted.
TEST_F(InstalledVectorTest, EnteredAtTheDelaySlotRunsOnlyTheOri) {
    ctx->pc = 0x80000184;
    uint64_t before = ctx->instructions;
    qel::installed_irq_vector(m.ram_base(), ctx);
    EXPECT_EQ(ctx->pc, 0x80000188u);
    EXPECT_EQ(ctx->gpr[26], 3u);
    EXPECT_EQ(ctx->instructions, before + 1);
}

TEST_F(InstalledVectorTest, OtherEntriesAreInvalid) {
    // In turn: the exclusive end, the word before the start, a misaligned pc inside the range, and
    // the kseg1 alias, which the test above enters only with a matching pc_bias.
    for (uint32_t pc : {0x80000188u, 0x8000017Cu, 0x80000182u, 0xA0000180u}) {
        SCOPED_TRACE(qel::hex32(pc));
        ctx->pc = pc;
        qel::Stop s = catch_stop([&] { qel::installed_irq_vector(m.ram_base(), ctx); });
        EXPECT_EQ(s.kind, "invalid_entry");
        EXPECT_STREQ(s.what(), "PC outside chunk 0x80000180..0x80000188");
    }
}

TEST_F(InstalledVectorTest, OtherWordsAtTheVectorAreAModifiedInstruction) {
    // Only the immediate differs. The Stop names this second word although entry was at the first,
    // and $k0 must not have received the built-in 3.
    put_word(0x80000184, 0x341A0004);  // ORI $k0, $zero, 4
    ctx->pc = 0x80000180;
    qel::Stop s = catch_stop([&] { qel::installed_irq_vector(m.ram_base(), ctx); });
    EXPECT_EQ(s.kind, "modified_instruction");
    EXPECT_EQ(s.pc, 0x80000184u);
    EXPECT_NE(ctx->gpr[26], 3u);
}

}  // namespace
