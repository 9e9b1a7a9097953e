// The 48-entry joint TLB: probe, read, indexed and random writes, index
// errors, and the CP0 state recorded for a TLB fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/cpu/cp0_fixture.h"

namespace {

using qel_test::catch_stop;
using qel_test::MachineTest;

// Calls qel_tlb and qel::tlb_exception directly on a context, without running guest code. Operands
// and results pass through ctx->cp0: a test loads Index, EntryHi and the other registers, issues
// the operation, then checks cp0 or the entry in ctx->tlb. The write_entry and probe helpers wrap
// that order and overwrite EntryHi, so a test that depends on a register must load it just before
// its own call. Refusals and faults leave by a C++ exception, which catch_stop or catch_transfer
// turns into a value to check.
constexpr int kTlbr = 1;
constexpr int kTlbwi = 2;
constexpr int kTlbwr = 6;
constexpr int kTlbp = 8;

class TlbTest : public MachineTest {
protected:
    // TLBWI takes its operands from cp0, so all five registers must be loaded before the call.
    // Index keeps the entry number afterwards, so a probe that misses has to overwrite it.
    void write_entry(unsigned index, uint32_t mask, uint32_t hi, uint32_t lo0, uint32_t lo1) {
        ctx->cp0[kCp0Index] = index;
        ctx->cp0[kCp0PageMask] = mask;
        ctx->cp0[kCp0EntryHi] = hi;
        ctx->cp0[kCp0EntryLo0] = lo0;
        ctx->cp0[kCp0EntryLo1] = lo1;
        qel_tlb(ctx, kTlbwi, 0x80001000);
    }
    // Returns the whole Index register: the entry number on a hit, 0x80000000 (bit 31 set) on a
    // miss. The argument is 64 bits wide so that a case can also fill the upper half of EntryHi.
    uint64_t probe(uint64_t entry_hi) {
        ctx->cp0[kCp0EntryHi] = entry_hi;
        qel_tlb(ctx, kTlbp, 0x80001000);
        return ctx->cp0[kCp0Index];
    }
};

TEST_F(TlbTest, ResetTlbMatchesNoOrdinaryAddress) {
    // The last value has the same VPN2 as a reset entry (0xFFFFFFFF) and misses only by its ASID,
    // 0x00 against 0xFF; the reset EntryLo values have the global bit clear, so the ASID counts.
    for (uint64_t hi : {0x00000000ull, 0x80000000ull, 0x00402001ull, 0xFFFFE000ull}) {
        SCOPED_TRACE(hi);
        EXPECT_EQ(probe(hi), 0x80000000u);
    }
}

struct ProbeCase {
    const char* what;
    uint32_t mask, hi, lo0, lo1;  // entry 5
    uint64_t probe_hi;
    uint64_t index;
};

// VPN2 is bits 13-31 and the ASID bits 0-7. 0x00403F10 differs from 0x00402010 only in bits 8-12
// and hits, while 0x00404010 differs in bits 13 and 14 and misses. Mask 0x01FFE000 takes bits
// 13-24 out of the comparison, so 0x01FFE010 still hits an entry for page 0, but 0x02000010
// differs in bit 25. Bit 0 of EntryLo is the global bit, and it counts only when set in both
// halves.
TEST_F(TlbTest, ProbeComparesVpn2UnderThePageMaskAndAsidUnlessGlobal) {
    const ProbeCase cases[] = {
        {"same VPN2 and ASID", 0, 0x00402010, 0x2, 0x2, 0x00402010, 5},
        {"offset bits 0-12 are ignored", 0, 0x00402010, 0x2, 0x2, 0x00403F10, 5},
        {"other VPN2", 0, 0x00402010, 0x2, 0x2, 0x00404010, 0x80000000},
        {"other ASID", 0, 0x00402010, 0x2, 0x2, 0x00402011, 0x80000000},
        {"global in both halves ignores the ASID", 0, 0x00402010, 0x3, 0x1, 0x004020FF, 5},
        {"global in one half only is not global", 0, 0x00402010, 0x3, 0x2, 0x004020FF, 0x80000000},
        {"page mask widens the match", 0x01FFE000, 0x00000010, 0x2, 0x2, 0x01FFE010, 5},
        {"page mask stops at bit 24", 0x01FFE000, 0x00000010, 0x2, 0x2, 0x02000010, 0x80000000},
        {"only the low 32 bits of EntryHi take part", 0, 0x00402010, 0x2, 0x2, 0xFFFFFFFF00402010ull, 5},
        {"ASID bits 8-12 take no part", 0, 0x00402010, 0x2, 0x2, 0x00402F10, 5},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.what);
        write_entry(5, c.mask, c.hi, c.lo0, c.lo1);
        EXPECT_EQ(probe(c.probe_hi), c.index);
        // Puts back the reset pattern, so no case leaves a matching entry behind.
        write_entry(5, 0, 0xFFFFFFFF, 0xFFFFFFF8, 0xFFFFFFF8);
    }
}

// The entries are written in the order 30, 12, 40, so neither the first nor the last one written
// is the expected answer.
TEST_F(TlbTest, ProbeWithTwoMatchesTakesTheLowerIndex) {
    write_entry(30, 0, 0x00800001, 0x2, 0x2);
    write_entry(12, 0, 0x00800001, 0x2, 0x2);
    write_entry(40, 0, 0x00800001, 0x2, 0x2);
    EXPECT_EQ(probe(0x00800001), 12u);
}

TEST_F(TlbTest, ProbeFindsTheLastEntry) {
    write_entry(47, 0, 0x7FFFE0AA, 0x2, 0x2);
    EXPECT_EQ(probe(0x7FFFE0AA), 47u);
}

TEST_F(TlbTest, IndexedWriteStoresLow32BitsAndReadZeroExtends) {
    ctx->cp0[kCp0Index] = 0x80000007;  // the probe bit takes no part in the index
    ctx->cp0[kCp0PageMask] = 0x00006000;
    ctx->cp0[kCp0EntryHi] = 0xFFFFFFFF80004042ull;
    ctx->cp0[kCp0EntryLo0] = 0x1234567800001F16ull;
    ctx->cp0[kCp0EntryLo1] = 0x0000000100001F57ull;
    qel_tlb(ctx, kTlbwi, 0x80001000);
    // The two EntryLo values differ in bit 0, the global bit; each half must keep its own bit
    // rather than a combined one.
    const recomp_tlb_entry& e = ctx->tlb[7];
    EXPECT_EQ(e.page_mask, 0x00006000u);
    EXPECT_EQ(e.entry_hi, 0x80004042u);
    EXPECT_EQ(e.entry_lo0, 0x00001F16u);
    EXPECT_EQ(e.entry_lo1, 0x00001F57u);

    // All ones in the full 64 bits make a register that TLBR leaves alone, or whose upper half it
    // fails to clear, show up. Index is not touched and still selects entry 7.
    ctx->cp0[kCp0PageMask] = ctx->cp0[kCp0EntryHi] = ctx->cp0[kCp0EntryLo0] = ctx->cp0[kCp0EntryLo1] = ~0ull;
    qel_tlb(ctx, kTlbr, 0x80001000);
    EXPECT_EQ(ctx->cp0[kCp0PageMask], 0x00006000u);
    EXPECT_EQ(ctx->cp0[kCp0EntryHi], 0x80004042u);
    EXPECT_EQ(ctx->cp0[kCp0EntryLo0], 0x00001F16u);
    EXPECT_EQ(ctx->cp0[kCp0EntryLo1], 0x00001F57u);
}

TEST_F(TlbTest, ReadOfAResetEntryGivesTheInvalidPattern) {
    ctx->cp0[kCp0Index] = 3;
    qel_tlb(ctx, kTlbr, 0x80001000);
    EXPECT_EQ(ctx->cp0[kCp0PageMask], 0u);
    EXPECT_EQ(ctx->cp0[kCp0EntryHi], 0xFFFFFFFFu);
    EXPECT_EQ(ctx->cp0[kCp0EntryLo0], 0xFFFFFFF8u);
    EXPECT_EQ(ctx->cp0[kCp0EntryLo1], 0xFFFFFFF8u);
}

TEST_F(TlbTest, RandomWriteUsesRandom) {
    ctx->cp0[kCp0EntryHi] = 0x00010000;
    qel_tlb(ctx, kTlbwr, 0x80001000);  // Random = 47 at reset
    EXPECT_EQ(ctx->tlb[47].entry_hi, 0x00010000u);
    EXPECT_EQ(ctx->tlb[46].entry_hi, 0xFFFFFFFFu);
}

// Random counts down from 47 by one a cycle, so TLBWR must first apply the 10 elapsed cycles: 47 -
// 10 = 37. Using the stale register would write entry 47.
TEST_F(TlbTest, RandomWriteSeesRandomBroughtUpToDate) {
    m.lazy_cpu_clock_active = true;
    ctx->cycles = 10;  // ten cycles since the last update: Random = 37
    ctx->cp0[kCp0EntryHi] = 0x00020000;
    qel_tlb(ctx, kTlbwr, 0x80001000);
    EXPECT_EQ(ctx->cp0[kCp0Random], 37u);
    EXPECT_EQ(ctx->tlb[37].entry_hi, 0x00020000u);
}

// Index 2 lies below Wired = 10, a range that random replacement avoids but TLBWI may still write.
TEST_F(TlbTest, WiredIsNotConsultedByIndexedWrites) {
    ctx->cp0[kCp0Wired] = 10;
    write_entry(2, 0, 0x00030000, 0x2, 0x2);
    EXPECT_EQ(ctx->tlb[2].entry_hi, 0x00030000u);
}

struct IndexErrorCase {
    const char* what;
    int op;
    uint64_t index_reg, random_reg;
    // The index the stop must report in its word, after the register is cut to six bits:
    // 0x80000030 and 0x70 both give 0x30 = 48.
    uint32_t value;
};

TEST_F(TlbTest, IndexOutsideTheArrayFails) {
    const IndexErrorCase cases[] = {
        {"TLBWI index 48", kTlbwi, 0x80000030, 0, 48},
        {"TLBR index 63", kTlbr, 0x3F, 0, 63},
        {"TLBWR with Random 48 from a loaded state", kTlbwr, 0, 48, 48},
        {"TLBWR takes Random's low six bits", kTlbwr, 0, 0x70, 48},
        {"index test comes before the op test", 3, 0x31, 0, 49},
    };
    for (const IndexErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        ctx->cp0[kCp0Index] = c.index_reg;
        ctx->cp0[kCp0Random] = c.random_reg;
        ctx->cp0[kCp0Wired] = 63;  // keep Random where the case put it
        // Differs from the reset EntryHi, so a write that got through before the refusal would
        // show in the scan of the array below.
        ctx->cp0[kCp0EntryHi] = 0x1234;
        qel::Stop s = catch_stop([&] { qel_tlb(ctx, c.op, 0x80007770); });
        EXPECT_EQ(s.kind, "unsupported");
        EXPECT_STREQ(s.what(), "TLB index outside R5000 48-entry array");
        EXPECT_EQ(s.pc, 0x80007770u);
        EXPECT_EQ(s.word, c.value);
        for (const recomp_tlb_entry& e : ctx->tlb) EXPECT_EQ(e.entry_hi, 0xFFFFFFFFu);
    }
}

TEST_F(TlbTest, UnknownOperationFails) {
    // A valid index, so the index test passes and the refusal comes from the operation number.
    ctx->cp0[kCp0Index] = 4;
    for (int op : {0, 3, 5, 7, 24, 0x18}) {
        SCOPED_TRACE(op);
        qel::Stop s = catch_stop([&] { qel_tlb(ctx, op, 0x80007774); });
        EXPECT_EQ(s.kind, "unsupported");
        EXPECT_STREQ(s.what(), "unsupported TLB operation");
        EXPECT_EQ(s.pc, 0x80007774u);
        EXPECT_EQ(s.word, static_cast<uint32_t>(op));
    }
}

// ---- TLB faults --------------------------------------------------------------

struct FaultCase {
    const char* what;
    bool store, refill, modified;
    uint64_t status;
    unsigned code;
    uint32_t vector;
};

TEST_F(TlbTest, FaultRecordsCp0AndRaisesTheMatchingException) {
    const FaultCase cases[] = {
        {"load refill", false, true, false, 0x0, 2, 0x80000000},
        {"store refill", true, true, false, 0x0, 3, 0x80000000},
        {"invalid load", false, false, false, 0x0, 2, 0x80000180},
        {"invalid store", true, false, false, 0x0, 3, 0x80000180},
        {"modified", true, false, true, 0x0, 1, 0x80000180},
        {"refill at exception level", false, true, false, 0x2, 2, 0x80000180},
        {"refill with BEV", false, true, false, 0x00400000, 2, 0xBFC00200},
        {"invalid with BEV", false, false, false, 0x00400000, 2, 0xBFC00380},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again for each case because Status chooses the vector: EXL (0x2) left over from an
        // earlier fault would send a refill to offset 0x180 instead of 0.
        ctx->cp0[kCp0Status] = c.status;
        ctx->cp0[kCp0EntryHi] = 0xFFFFFFFF00000000ull | 0x5A;
        ctx->cp0[kCp0Context] = 0xFFFFFFFFFF800000ull | 0x7FFFF0;
        ctx->pc = 0x80020000;
        qel::Stop s = catch_stop([&] { qel::tlb_exception(ctx, 0x00402345, c.store, c.refill, c.modified); });
        EXPECT_EQ(s.kind, "guest_exception");
        EXPECT_EQ(std::string(s.what()), "guest exception " + std::to_string(c.code) + "; vector " + qel::hex32(c.vector));
        EXPECT_EQ(s.pc, 0x80020000u);
        EXPECT_EQ(s.word, 0x00402345u);
        EXPECT_EQ(ctx->cp0[kCp0BadVAddr], 0x00402345u);
        // The page of 0x00402345 replaces VPN2, giving 0x00402000, and the old ASID 0x5A stays.
        EXPECT_EQ(ctx->cp0[kCp0EntryHi], 0x0040205Au);
        // The upper part from bit 23 is kept. The old BadVPN2 is replaced by 0x00402345 >> 13 =
        // 0x201, placed at bit 4 as 0x2010.
        EXPECT_EQ(ctx->cp0[kCp0Context], 0xFF800000u | 0x2010u);
        EXPECT_EQ((ctx->cp0[kCp0Cause] >> 2) & 31, c.code);
    }
}

// The largest page number must fill its field without spilling into Context bits 23 and up, which
// start at zero here.
TEST_F(TlbTest, FaultAtTheTopOfTheAddressSpace) {
    ctx->cp0[kCp0Status] = 0;
    ctx->cp0[kCp0EntryHi] = 0x01;
    ctx->cp0[kCp0Context] = 0;
    EXPECT_THROW(qel::tlb_exception(ctx, 0xFFFFFFFF, false, true, false), qel::Stop);
    EXPECT_EQ(ctx->cp0[kCp0BadVAddr], 0xFFFFFFFFu);
    EXPECT_EQ(ctx->cp0[kCp0EntryHi], 0xFFFFE001u);
    EXPECT_EQ(ctx->cp0[kCp0Context], 0x007FFFF0u);  // BadVPN2 fills bits 4-22
}

TEST_F(TlbTest, FaultWithDispatchedExceptionsReachesTheVector) {
    // With this option the fault does not end in a Stop: it sets the context's pc to the vector
    // and leaves by a control transfer, which catch_transfer catches.
    m.options.dispatch_exceptions = true;
    ctx->cp0[kCp0Status] = 0;
    ctx->pc = 0x80020004;
    uint32_t pc = qel_test::catch_transfer([&] { qel::tlb_exception(ctx, 0x00001000, false, true, false); });
    EXPECT_EQ(pc, 0x80000000u);
    EXPECT_EQ(ctx->pc, 0x80000000u);
    EXPECT_EQ(ctx->cp0[kCp0Epc], 0x80020004u);
}

}  // namespace
