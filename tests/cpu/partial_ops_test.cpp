// Partial-word stores, the linked pair LL/SC and the CACHE/PREF/SYNC operations.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/machine/machine.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/stop.h"
#include "runtime/cpu/memory/unmapped_accesses.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/guest_test_helpers.h"

namespace {

constexpr uint32_t kPc = 0x80001000u;

using qel_test::catch_stop;
const auto read_all = qel_test::read_back;

class PartialOpsTest : public qel_test::GuestMemoryFixture {
protected:
    // Takes an offset into guest RAM, not a guest address, and does no range check. Callers strip
    // the segment bits first, so 0x80000400 and 0xA0000400 both become 0x400.
    std::vector<uint8_t> bytes(uint32_t p, size_t n) const { return {ram + p, ram + p + n}; }
};

// ---- Partial-word stores --------------------------------------------------------------

using PartialStore = void (*)(recomp_context*, uint8_t*, uint64_t, uint64_t);

// One store and the memory it must leave. The test fills and reads back only physical 0x100 to
// 0x107, so vaddr has to name a byte in that doubleword, through kseg0 (0x80000100) or kseg1
// (0xA0000100).
struct PartialCase {
    const char* name;
    PartialStore op;
    uint32_t vaddr;
    uint64_t value;
    std::vector<uint8_t> expected;   // the 8 bytes of the doubleword at 0x100
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it a failure would
// show the struct as raw bytes.
void PrintTo(const PartialCase& c, std::ostream* os) { *os << c.name; }

class PartialStoreTest : public PartialOpsTest, public ::testing::WithParamInterface<PartialCase> {};

TEST_P(PartialStoreTest, StoresTheRegistersBytesLittleEndian) {
    const PartialCase& c = GetParam();
    // No byte of the stored values is 0xEE, so a byte that still reads 0xEE was left alone by the
    // store.
    std::memset(ram + 0x100, 0xEE, 8);
    c.op(ctx, ram, c.vaddr, c.value);
    EXPECT_EQ(bytes(0x100, 8), c.expected);
}

// All bytes differ within each constant, so a byte stored in the wrong place or order shows up in
// the comparison.
constexpr uint64_t kWord = 0x11223344u;
constexpr uint64_t kDouble = 0x1122334455667788ull;
constexpr uint8_t E = 0xEE;

// SWL fills from the aligned base up to the address, with the register's top byte landing on the
// address: offset 1 gives 0x22, 0x11. SWR fills from the address to the end of the word, starting
// with the low byte: 0x106 gets 0x44 and 0x107 gets 0x33. SDL and SDR do the same over eight
// bytes. Each name becomes part of a test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PartialStoreTest,
    ::testing::Values(
        PartialCase{"swl_3_whole_word", qel_swl, 0x80000103u, kWord, {0x44, 0x33, 0x22, 0x11, E, E, E, E}},
        PartialCase{"swl_0_top_byte", qel_swl, 0x80000100u, kWord, {0x11, E, E, E, E, E, E, E}},
        PartialCase{"swl_1", qel_swl, 0x80000101u, kWord, {0x22, 0x11, E, E, E, E, E, E}},
        PartialCase{"swl_2_second_word", qel_swl, 0xA0000106u, kWord, {E, E, E, E, 0x33, 0x22, 0x11, E}},
        PartialCase{"swl_ignores_upper_register", qel_swl, 0x80000103u, 0xFFFFFFFF11223344ull,
                    {0x44, 0x33, 0x22, 0x11, E, E, E, E}},
        PartialCase{"swr_0_whole_word", qel_swr, 0x80000100u, kWord, {0x44, 0x33, 0x22, 0x11, E, E, E, E}},
        PartialCase{"swr_3_low_byte", qel_swr, 0x80000103u, kWord, {E, E, E, 0x44, E, E, E, E}},
        PartialCase{"swr_1", qel_swr, 0x80000101u, kWord, {E, 0x44, 0x33, 0x22, E, E, E, E}},
        PartialCase{"swr_2_second_word", qel_swr, 0xA0000106u, kWord, {E, E, E, E, E, E, 0x44, 0x33}},
        PartialCase{"sdl_7_whole", qel_sdl, 0x80000107u, kDouble, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
        PartialCase{"sdl_0_top_byte", qel_sdl, 0x80000100u, kDouble, {0x11, E, E, E, E, E, E, E}},
        PartialCase{"sdl_4", qel_sdl, 0x80000104u, kDouble, {0x55, 0x44, 0x33, 0x22, 0x11, E, E, E}},
        PartialCase{"sdr_0_whole", qel_sdr, 0x80000100u, kDouble, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
        PartialCase{"sdr_7_low_byte", qel_sdr, 0x80000107u, kDouble, {E, E, E, E, E, E, E, 0x88}},
        PartialCase{"sdr_3", qel_sdr, 0x80000103u, kDouble, {E, E, E, 0x88, 0x77, 0x66, 0x55, 0x44}}),
    [](const ::testing::TestParamInfo<PartialCase>& i) { return std::string(i.param.name); });

TEST_F(PartialOpsTest, PairedPartialStoresWriteAnUnalignedWord) {
    // The usual SWL a+3 / SWR a pair for an unaligned word at 0x102.
    std::memset(ram + 0x100, 0, 8);
    // 0x105 is 0x102 + 3. It lies at offset 1 of the second word, so SWL writes 0xB2 and 0xA1 to
    // 0x104 and 0x105; SWR then writes 0xD4 and 0xC3 to 0x102 and 0x103. Neither touches the
    // other's bytes.
    qel_swl(ctx, ram, 0x80000105u, 0xA1B2C3D4u);
    qel_swr(ctx, ram, 0x80000102u, 0xA1B2C3D4u);
    EXPECT_EQ(bytes(0x100, 8), (std::vector<uint8_t>{0, 0, 0xD4, 0xC3, 0xB2, 0xA1, 0, 0}));
}

TEST_F(PartialOpsTest, FaultOnALaterByteKeepsTheEarlierOnes) {
    // RAM ends two bytes into this word, so the third byte of SWR goes to the bus.
    qel::Machine odd((4 << 20) + 2);
    // Status 0 is kernel mode, which may use kseg0; the store then gets past the address check and
    // fails only where RAM ends.
    odd.ctx.cp0[kCp0Status] = 0;
    odd.ctx.pc = kPc;
    qel::unmapped_accesses.stop = true;
    qel::Stop s = catch_stop([&] { qel_swr(&odd.ctx, odd.ram.data(), 0x80400000u, 0x11223344u); });
    EXPECT_EQ(s.kind, "unsupported_mmio_write");
    // The stop carries the address of the failing byte, 0x80400000 + 2, not the operand of the
    // instruction.
    EXPECT_EQ(s.word, 0x80400002u);
    EXPECT_EQ(odd.ram[0x400000], 0x44);
    EXPECT_EQ(odd.ram[0x400001], 0x33);
}

TEST_F(PartialOpsTest, PartialStoresFaultLikeByteStores) {
    set_status(0x10);   // user mode
    qel::Stop s = catch_stop([&] { qel_swl(ctx, ram, 0x80000103u, kWord); });
    EXPECT_EQ(s.kind, "guest_exception");
    // Code 5 is AdES, the address error on a store: kseg0 is closed to user mode.
    EXPECT_EQ(cause_code(), 5u);
    EXPECT_EQ(ctx->cp0[kCp0BadVAddr], 0x80000100u);   // the first byte stored is at the aligned base
    EXPECT_EQ(bytes(0x100, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(PartialOpsTest, PartialStoresBreakALinkToTheirBlock) {
    ctx->ll_bit = 1;
    // The link covers the aligned 32-byte block around its address, here 0x100 to 0x11F. The store
    // below hits the last byte of that block, well away from the linked word.
    ctx->ll_address = 0x104;
    qel_swr(ctx, ram, 0x8000011Fu, 0x99);
    EXPECT_EQ(ctx->ll_bit, 0);
    EXPECT_EQ(ram[0x11F], 0x99);
}

// ---- LL and SC --------------------------------------------------------------------------

TEST_F(PartialOpsTest, LinkedLoadSignExtendsAndRecordsTheLink) {
    // Bit 31 is set so that the sign extension into the upper half is visible.
    const uint32_t w = 0x80000000u;
    std::memcpy(ram + 0x2340, &w, 4);
    EXPECT_EQ(qel_ll32(ctx, ram, 0xA0002340u), 0xFFFFFFFF80000000ull);
    EXPECT_EQ(ctx->ll_bit, 1);
    EXPECT_EQ(ctx->ll_address, 0x2340u);
    EXPECT_EQ(ctx->ll_size, 4);
    // LLAddr holds the physical address shifted right by four: 0x2340 becomes 0x234.
    EXPECT_EQ(ctx->cp0[kCp0LLAddr], 0x234u);
}

TEST_F(PartialOpsTest, LinkedDoublewordLoad) {
    const uint64_t d = 0x8877665544332211ull;
    std::memcpy(ram + 0x2348, &d, 8);
    EXPECT_EQ(qel_ll64(ctx, ram, 0x80002348u), d);
    EXPECT_EQ(ctx->ll_size, 8);
    EXPECT_EQ(ctx->ll_address, 0x2348u);
    // The shift drops the low four bits, so 0x2348 reads as 0x234 too; ll_address keeps the full
    // address.
    EXPECT_EQ(ctx->cp0[kCp0LLAddr], 0x234u);
}

// A linked load at 0x80000400, an optional step in between, then a conditional store at sc_vaddr.
// expected is the store's result: 1 when it wrote, 0 when it did not.
struct LinkCase {
    const char* name;
    bool ll_double;                    // LLD instead of LL
    std::function<void(recomp_context*, uint8_t*)> between;   // may be null
    bool sc_double;                    // SCD instead of SC
    uint32_t sc_vaddr;
    uint32_t expected;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkTest : public PartialOpsTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkTest, ConditionalStoreSucceedsOnlyOnAnIntactLink) {
    const LinkCase& c = GetParam();
    if (c.ll_double)
        qel_ll64(ctx, ram, 0x80000400u);
    else
        qel_ll32(ctx, ram, 0x80000400u);
    if (c.between) c.between(ctx, ram);
    // Taken after the step in between, so that step's own writes count as the old contents and
    // only the conditional store is judged.
    std::vector<uint8_t> before = bytes(c.sc_vaddr & 0x1FFFFFFF, 8);
    const uint32_t r = c.sc_double ? qel_sc64(ctx, ram, c.sc_vaddr, 0x0102030405060708ull)
                                   : qel_sc32(ctx, ram, c.sc_vaddr, 0x0A0B0C0Du);
    EXPECT_EQ(r, c.expected);
    // The link is used up whether the store succeeded or failed.
    EXPECT_EQ(ctx->ll_bit, 0);
    const uint32_t p = c.sc_vaddr & 0x1FFFFFFF;
    if (c.expected) {
        if (c.sc_double) {
            EXPECT_EQ(bytes(p, 8), (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
        } else
            EXPECT_EQ(bytes(p, 4), (std::vector<uint8_t>{0x0D, 0x0C, 0x0B, 0x0A}));
    } else {
        EXPECT_EQ(bytes(p, 8), before);
    }
}

// Success needs the same physical address and the same width as the load, plus an unbroken link.
// The block of 0x400 ends at 0x41F, so a store to 0x418 breaks the link and one to 0x420 does not.
// 0x404 shares the block but is not the linked address, so SC there fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkTest,
    ::testing::Values(
        LinkCase{"ll_sc", false, nullptr, false, 0x80000400u, 1},
        LinkCase{"ll_sc_through_kseg1_alias", false, nullptr, false, 0xA0000400u, 1},
        LinkCase{"lld_scd", true, nullptr, true, 0x80000400u, 1},
        LinkCase{"store_into_block_breaks_link", false,
                 [](recomp_context* c, uint8_t* r) { qel_store32(c, r, 0x80000418u, 0x55); }, false, 0x80000400u, 0},
        LinkCase{"store_outside_block_keeps_link", false,
                 [](recomp_context* c, uint8_t* r) { qel_store32(c, r, 0x80000420u, 0x55); }, false, 0x80000400u, 1},
        LinkCase{"lld_then_sc_widths_differ", true, nullptr, false, 0x80000400u, 0},
        LinkCase{"ll_then_scd_widths_differ", false, nullptr, true, 0x80000400u, 0},
        LinkCase{"sc_other_word_in_block", false, nullptr, false, 0x80000404u, 0},
        LinkCase{"second_sc_fails", false, [](recomp_context* c, uint8_t* r) { qel_sc32(c, r, 0x80000400u, 1); },
                 false, 0x80000400u, 0}),
    [](const ::testing::TestParamInfo<LinkCase>& i) { return std::string(i.param.name); });

TEST_F(PartialOpsTest, InterveningStoreSurvivesTheFailedSc) {
    qel_ll32(ctx, ram, 0x80000400u);
    qel_store32(ctx, ram, 0x80000400u, 0x12345678);
    EXPECT_EQ(qel_sc32(ctx, ram, 0x80000400u, 0xFFFFFFFF), 0u);
    EXPECT_EQ(qel_load32(ctx, ram, 0x80000400u), 0x12345678u);
}

TEST_F(PartialOpsTest, ScWithoutLinkStoresNothing) {
    EXPECT_EQ(qel_sc32(ctx, ram, 0x80000400u, 0xFFFFFFFF), 0u);
    EXPECT_EQ(qel_sc64(ctx, ram, 0x80000408u, ~uint64_t{0}), 0u);
    EXPECT_EQ(bytes(0x400, 16), std::vector<uint8_t>(16, 0));
}

// The entry sets valid (2) and global (1) but not dirty (4). The store check comes before the link
// check, so code 1, TLB Modified, is raised although SC would have stored nothing.
TEST_F(PartialOpsTest, ScRaisesTheStoreFaultEvenWithoutALink) {
    // A valid, clean page: loads work, a store is TLB Modified.
    ctx->tlb[0] = {0, 0x00400000u, (0x10u << 6) | 2 | 1, 1};
    ctx->ll_bit = 0;
    qel::Stop s = catch_stop([&] { qel_sc32(ctx, ram, 0x00400010u, 1); });
    EXPECT_EQ(s.kind, "guest_exception");
    EXPECT_EQ(cause_code(), 1u);
    EXPECT_EQ(ctx->cp0[kCp0BadVAddr], 0x00400010u);
}

// 0x80000404 is a multiple of four but not of eight, which is enough to fault a doubleword store.
TEST_F(PartialOpsTest, MisalignedScRaisesAdEsAndKeepsLinkState) {
    qel_ll64(ctx, ram, 0x80000400u);
    set_status(0);
    qel::Stop s = catch_stop([&] { qel_sc64(ctx, ram, 0x80000404u, 1); });
    EXPECT_EQ(cause_code(), 5u);
    EXPECT_EQ(s.word, 0x80000404u);
    EXPECT_EQ(ctx->ll_address, 0x400u);
    EXPECT_EQ(ctx->ll_size, 8);
}

TEST_F(PartialOpsTest, FaultingLinkedLoadLeavesTheLinkState) {
    // Values that none of the faulting addresses could produce, so any update by a failed load is
    // noticed.
    ctx->ll_address = 0x7700;
    ctx->ll_size = 8;
    ctx->cp0[kCp0LLAddr] = 0x770;
    struct Fault {
        const char* name;
        std::function<void()> run;
        uint32_t vaddr;
    };
    // Two addresses misaligned for their width, and one in the mapped segment that no TLB entry
    // covers.
    const Fault faults[] = {
        {"ll32_misaligned", [&] { qel_ll32(ctx, ram, 0x80000402u); }, 0x80000402u},
        {"ll64_misaligned", [&] { qel_ll64(ctx, ram, 0x80000404u); }, 0x80000404u},
        {"ll32_tlb_refill", [&] { qel_ll32(ctx, ram, 0x00001000u); }, 0x00001000u},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        // A MIPS exception sets EXL in Status; resetting it lets each fault start from the same
        // state.
        set_status(0);
        qel::Stop s = catch_stop(f.run);
        EXPECT_EQ(s.kind, "guest_exception");
        EXPECT_EQ(ctx->cp0[kCp0BadVAddr], f.vaddr);
        EXPECT_EQ(ctx->ll_bit, 0);
        EXPECT_EQ(ctx->ll_address, 0x7700u);
        EXPECT_EQ(ctx->ll_size, 8);
        EXPECT_EQ(ctx->cp0[kCp0LLAddr], 0x770u);
    }
}

TEST_F(PartialOpsTest, LinkUsesTheTranslatedPhysicalAddress) {
    // Frame 0x10 puts the page at physical 0x10000, so virtual 0x00400020 becomes 0x10020.
    ctx->tlb[0] = {0, 0x00400000u, (0x10u << 6) | 6 | 1, 1};
    EXPECT_EQ(qel_ll32(ctx, ram, 0x00400020u), 0u);
    EXPECT_EQ(ctx->ll_address, 0x10020u);
    EXPECT_EQ(ctx->cp0[kCp0LLAddr], 0x1002u);
    // The same physical word through kseg0 still holds the link.
    EXPECT_EQ(qel_sc32(ctx, ram, 0x80010020u, 0xAB), 1u);
    EXPECT_EQ(ram[0x10020], 0xAB);
}

// ---- CACHE, PREF, SYNC -------------------------------------------------------------------

TEST_F(PartialOpsTest, CacheOutsideATraceRunChangesNothing) {
    // Compares the whole context byte for byte, so a change to any register or counter fails the
    // test.
    std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(ctx), reinterpret_cast<uint8_t*>(ctx) + sizeof *ctx);
    qel_cache(ctx, 0x15, 0x80000400u, 0x80001234u);
    qel_cache(ctx, 0x00, 0x00000003u, 0x80001238u);   // no translation: no fault
    qel_pref();
    qel_sync();
    std::vector<uint8_t> after(reinterpret_cast<uint8_t*>(ctx), reinterpret_cast<uint8_t*>(ctx) + sizeof *ctx);
    EXPECT_EQ(before, after);
}

TEST_F(PartialOpsTest, CacheWritesATraceRow) {
    m.trace_file = std::tmpfile();
    ctx->instructions = 42;
    qel_cache(ctx, 0x19, 0xFFFFFFFF80000440ull, 0x80001234u);
    // The row holds the instruction count, the pc argument, the low 32 bits of the sign-extended
    // address and the operation as 16 hex digits.
    EXPECT_EQ(read_all(m.trace_file), "E,42,cache,80001234,80000440,0000000000000019\n");
}

TEST_F(PartialOpsTest, CacheNeedsABoundContext) {
    recomp_context loose{};
    loose.pc = 0x80005550u;
    qel::Stop s = catch_stop([&] { qel_cache(&loose, 0, 0, 0); });
    EXPECT_EQ(s.kind, "runtime");
    // The arguments are all zero, so this pc can only come from the context itself.
    EXPECT_EQ(s.pc, 0x80005550u);
    qel::Stop n = catch_stop([&] { qel_ll32(nullptr, nullptr, 0x80000000u); });
    EXPECT_EQ(n.kind, "runtime");
}

}  // namespace
