// Guest memory access: translation by segment, mode and TLB, alignment,
// width-specific operations, the LL-bit rule, the unmapped-access policy,
// cold paths with their rewind, trace rows and the host accessors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/stop.h"
#include "runtime/cpu/memory/unmapped_accesses.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/guest_test_helpers.h"

namespace {

// Tests that leave ctx->pc alone compare against this value, and the expected log and trace
// strings spell it out as 80001000, so the constant and those strings have to change together.
constexpr uint32_t kPc = 0x80001000u;
constexpr uint64_t kStatusKernel = 0;
// ERL and EXL are bits 2 and 1 of Status. Either one forces kernel mode whatever the mode field
// says, and ERL also turns kuseg into an untranslated identity mapping.
constexpr uint64_t kStatusErl = 4;
constexpr uint64_t kStatusExl = 2;
// Supervisor and user are values 1 and 2 of the two-bit KSU field at bits 4:3, hence 0x08 and
// 0x10. The remaining value, 0x18, is tested as a second spelling of kernel mode.
constexpr uint64_t kStatusSupervisor = 0x08;
constexpr uint64_t kStatusUser = 0x10;

using qel_test::catch_stop;
const auto read_all = qel_test::read_back;

// Bus accesses seen by the MMIO observer, as "r|w address width".
std::vector<std::string> bus_seen;

// Ignores the context and appends to the shared bus_seen, so a test that installs it has to clear
// that vector first. A four-byte read of physical 0x800000 is recorded as "r 00800000 4", with the
// address padded to eight hex digits.
void observe_bus(qel::GuestCpu&, uint64_t p, uint32_t w, bool write) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %08llx %u", write ? "w" : "r", static_cast<unsigned long long>(p), w);
    bus_seen.push_back(buf);
}

class MemoryTest : public qel_test::GuestMemoryFixture {
protected:
    // Takes raw register images: lo0 maps the even page of the pair and lo1 the odd one, each
    // holding the frame number from bit 6 up and the flags below it.
    void set_tlb(unsigned i, uint32_t page_mask, uint32_t entry_hi, uint32_t lo0, uint32_t lo1) {
        ctx->tlb[i] = {page_mask, entry_hi, lo0, lo1};
    }

    // Works on a physical offset and copies straight into RAM, so it skips translation, the LL-bit
    // rule and the trace check. The bytes go in host order, which matches guest loads on a
    // little-endian host.
    void poke32(uint32_t p, uint32_t v) { std::memcpy(ram + p, &v, 4); }
    uint32_t peek32(uint32_t p) const {
        uint32_t v;
        std::memcpy(&v, ram + p, 4);
        return v;
    }

    // A translated-code row needs the executing and program_loaded flags as well as an open trace
    // file, so all three are set here. The machine keeps the handle; callers read the same stream
    // back through the returned pointer.
    std::FILE* start_trace_run() {
        m.trace_file = std::tmpfile();
        m.executing = true;
        m.program_loaded = true;
        return m.trace_file;
    }

    // Runs f, which must raise a guest exception, and checks the CP0 record.
    void expect_exception(const std::function<void()>& f, unsigned code, uint32_t bad_vaddr,
                          const char* vector = nullptr) {
        qel::Stop s = catch_stop(f);
        EXPECT_EQ(s.kind, "guest_exception") << s.what();
        EXPECT_EQ(cause_code(), code);
        EXPECT_EQ(ctx->cp0[kCp0BadVAddr], bad_vaddr);
        // Holds only outside a delay slot, where MIPS puts the address of the branch into EPC
        // instead. It also needs EXL clear beforehand, because an exception taken with EXL set
        // leaves the old EPC in place.
        EXPECT_EQ(ctx->cp0[kCp0Epc], ctx->pc);
        EXPECT_EQ(s.word, bad_vaddr);
        // The chosen vector is visible only in the text of the stop, so it is matched as a
        // substring such as "vector 0x80000180". A null argument skips the check.
        if (vector) {
            EXPECT_NE(std::string(s.what()).find(std::string("vector ") + vector), std::string::npos) << s.what();
        }
    }
};

// ---- Segments, modes and alignment --------------------------------------------------

struct SegmentCase {
    const char* name;
    uint64_t status;
    uint32_t vaddr;
    uint32_t width;
    bool store;
    // Signed and 64 bits wide so that -1 cannot collide with any 32-bit physical address.
    int64_t physical;   // -1: an exception is expected
    // MIPS exception codes: 2 and 3 are a TLB miss or invalid entry on load and store, 4 and 5 an
    // address error on load and store.
    unsigned code;      // exception code when physical is -1
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// type. Failures then print the case name instead of a dump of the struct's bytes.
void PrintTo(const SegmentCase& c, std::ostream* os) { *os << c.name; }

class SegmentTest : public MemoryTest, public ::testing::WithParamInterface<SegmentCase> {};

TEST_P(SegmentTest, TranslatesOrRaises) {
    const SegmentCase& c = GetParam();
    set_status(c.status);
    if (c.physical >= 0) {
        // Calling translate directly checks the address alone, with no access made. That lets
        // cases such as 0x1FFFFFFC, far beyond the end of RAM, be checked without touching the
        // bus.
        EXPECT_EQ(m.translate(c.vaddr, c.width, c.store), static_cast<uint32_t>(c.physical));
    } else {
        expect_exception([&] { m.translate(c.vaddr, c.width, c.store); }, c.code, c.vaddr);
    }
}

// kseg0 and kseg1 drop the top three address bits, so 0x9FFFFFFC becomes 0x1FFFFFFC. Alignment is
// decided before the TLB walk: a word store to 0x00000006 expects 5, not the 3 of a refill.
// Supervisor mode walks the TLB from 0xC0000000 upwards, including 0xE0000000, and so expects 2
// there, while user mode gets an address error. The refill cases rely on the fixture's TLB holding
// no entry that matches. The names become test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Segments, SegmentTest,
    ::testing::Values(
        SegmentCase{"kseg0", kStatusKernel, 0x80000004u, 4, false, 0x4, 0},
        SegmentCase{"kseg1", kStatusKernel, 0xA0000004u, 4, false, 0x4, 0},
        SegmentCase{"kseg0_top", kStatusKernel, 0x9FFFFFFCu, 4, true, 0x1FFFFFFC, 0},
        SegmentCase{"kseg1_boot_rom", kStatusKernel, 0xBFC00000u, 4, false, 0x1FC00000, 0},
        SegmentCase{"erl_kuseg_identity", kStatusErl, 0x00001000u, 4, false, 0x1000, 0},
        SegmentCase{"erl_kuseg_top", kStatusErl, 0x7FFFFFF8u, 8, true, 0x7FFFFFF8, 0},
        SegmentCase{"kuseg_reset_tlb_refill_load", kStatusKernel, 0x00001000u, 4, false, -1, 2},
        SegmentCase{"kuseg_reset_tlb_refill_store", kStatusKernel, 0x00001000u, 4, true, -1, 3},
        SegmentCase{"kseg2_reset_tlb_refill", kStatusKernel, 0xC0001000u, 4, false, -1, 2},
        SegmentCase{"user_kseg0_load", kStatusUser, 0x80001000u, 4, false, -1, 4},
        SegmentCase{"user_kseg0_store", kStatusUser, 0x80001000u, 4, true, -1, 5},
        SegmentCase{"user_kseg2", kStatusUser, 0xC0001000u, 4, false, -1, 4},
        SegmentCase{"user_kseg3", kStatusUser, 0xFFFFF000u, 1, true, -1, 5},
        SegmentCase{"supervisor_kseg1", kStatusSupervisor, 0xA0001000u, 4, false, -1, 4},
        SegmentCase{"supervisor_kseg0_store", kStatusSupervisor, 0x80001000u, 2, true, -1, 5},
        SegmentCase{"supervisor_kseg2_walks_tlb", kStatusSupervisor, 0xC0001000u, 4, false, -1, 2},
        SegmentCase{"supervisor_kseg3_walks_tlb", kStatusSupervisor, 0xE0000000u, 4, false, -1, 2},
        SegmentCase{"user_with_exl_is_kernel", kStatusUser | kStatusExl, 0x80001000u, 4, false, 0x1000, 0},
        SegmentCase{"user_with_erl_is_kernel", kStatusUser | kStatusErl, 0xA0001000u, 4, false, 0x1000, 0},
        SegmentCase{"ksu3_is_kernel", 0x18, 0x80001000u, 4, false, 0x1000, 0},
        SegmentCase{"misaligned_word_load", kStatusKernel, 0x80000002u, 4, false, -1, 4},
        SegmentCase{"misaligned_word_store", kStatusKernel, 0x80000002u, 4, true, -1, 5},
        SegmentCase{"misaligned_half", kStatusKernel, 0x80000001u, 2, false, -1, 4},
        SegmentCase{"misaligned_double", kStatusKernel, 0x80000004u, 8, true, -1, 5},
        SegmentCase{"byte_never_misaligned", kStatusKernel, 0x80000003u, 1, true, 0x3, 0},
        SegmentCase{"alignment_before_mode", kStatusUser, 0x80000002u, 4, false, -1, 4},
        SegmentCase{"misaligned_in_kuseg_before_tlb", kStatusKernel, 0x00000006u, 4, true, -1, 5}),
    [](const ::testing::TestParamInfo<SegmentCase>& i) { return std::string(i.param.name); });

TEST_F(MemoryTest, TlbRefillUsesRefillVectorAndOthersTheGeneral) {
    expect_exception([&] { qel_load32(ctx, ram, 0x00001000u); }, 2, 0x00001000u, "0x80000000");
    // The first exception leaves EXL set. Clearing it lets the second one record a fresh EPC,
    // which expect_exception compares with the current pc.
    set_status(kStatusKernel);
    expect_exception([&] { qel_load32(ctx, ram, 0x80000002u); }, 4, 0x80000002u, "0x80000180");
}

TEST_F(MemoryTest, MisalignedAccessesTouchNothing) {
    poke32(0x100, 0x11223344);
    expect_exception([&] { qel_store32(ctx, ram, 0x80000102u, 0xFFFFFFFF); }, 5, 0x80000102u);
    set_status(kStatusKernel);
    // 0x104 is a multiple of 4 but not of 8, so only a doubleword access faults here. Had the
    // store been split into two words, the first could have landed before the fault.
    expect_exception([&] { qel_store64(ctx, ram, 0x80000104u, ~uint64_t{0}); }, 5, 0x80000104u);
    set_status(kStatusKernel);
    expect_exception([&] { qel_store16(ctx, ram, 0xA0000101u, 0xFFFF); }, 5, 0xA0000101u);
    EXPECT_EQ(peek32(0x100), 0x11223344u);
    // Relies on RAM starting out zeroed, since nothing in this test writes the word on purpose.
    EXPECT_EQ(peek32(0x104), 0u);
}

// ---- TLB ----------------------------------------------------------------------------

struct TlbCase {
    const char* name;
    // Raw register images in the order set_tlb takes them. The low bits of entry_hi hold the
    // address space the entry belongs to.
    uint32_t page_mask, entry_hi, lo0, lo1;
    // Goes into the EntryHi register as the current address space, in contrast to the one stored
    // in the entry.
    uint32_t asid;
    uint32_t vaddr;
    bool store;
    // The 64-bit type matters here: one case expects physical 0xFFFFF010, which would be negative
    // in 32 bits and be taken for an exception.
    int64_t physical;   // -1: exception
    unsigned code;
    // True when no entry matches, which uses the refill vector. An entry that matches but is
    // invalid or clean raises its exception through the general vector, even where the code is the
    // same 2 or 3.
    bool refill;
};

void PrintTo(const TlbCase& c, std::ostream* os) { *os << c.name; }

// Flag bits of an EntryLo image: dirty (4) plus valid (2). Without the dirty bit a page can be
// read, but a store raises code 1.
constexpr uint32_t kValidDirty = 6;
constexpr uint32_t kValid = 2;
// Counts only when both halves of an entry carry it; the match then ignores the address space.
constexpr uint32_t kGlobal = 1;

class TlbTest : public MemoryTest, public ::testing::WithParamInterface<TlbCase> {};

TEST_P(TlbTest, WalksTheTlb) {
    const TlbCase& c = GetParam();
    // A slot other than 0 shows that the walk goes past the first entry.
    set_tlb(7, c.page_mask, c.entry_hi, c.lo0, c.lo1);
    ctx->cp0[kCp0EntryHi] = c.asid;
    if (c.physical >= 0) {
        EXPECT_EQ(m.translate(c.vaddr, 4, c.store), static_cast<uint32_t>(c.physical));
    } else {
        expect_exception([&] { m.translate(c.vaddr, 4, c.store); }, c.code, c.vaddr,
                         c.refill ? "0x80000000" : "0x80000180");
    }
}

// With 4 KiB pages, bit 12 picks the half: 0x00400234 uses lo0 and gives 0x123 << 12 plus 0x234,
// or 0x123234, while 0x00401234 uses lo1. A page mask of 0x6000 means 16 KiB pages, so bit 14
// picks the half and 14 bits form the offset: 0x00405678 has bit 14 set and offset 0x1678, giving
// 0x240000 + 0x1678 = 0x241678. 0x00402000 lies just past a 4 KiB pair and misses. Shifting the
// frame 0x3FFFFF left by 12 overflows 32 bits, and the upper bits are dropped.
INSTANTIATE_TEST_SUITE_P(
    Entries, TlbTest,
    ::testing::Values(
        TlbCase{"even_page", 0, 0x00400000u | 5, (0x123u << 6) | kValidDirty, (0x456u << 6) | kValidDirty, 5,
                0x00400234u, false, 0x123234, 0, false},
        TlbCase{"odd_page", 0, 0x00400000u | 5, (0x123u << 6) | kValidDirty, (0x456u << 6) | kValidDirty, 5,
                0x00401234u, false, 0x456234, 0, false},
        TlbCase{"other_asid_misses", 0, 0x00400000u | 5, (0x123u << 6) | kValidDirty,
                (0x456u << 6) | kValidDirty, 6, 0x00400234u, false, -1, 2, true},
        TlbCase{"other_asid_store_misses", 0, 0x00400000u | 5, (0x123u << 6) | kValidDirty,
                (0x456u << 6) | kValidDirty, 6, 0x00400234u, true, -1, 3, true},
        TlbCase{"global_matches_any_asid", 0, 0x00400000u | 5, (0x123u << 6) | kValidDirty | kGlobal,
                (0x456u << 6) | kValidDirty | kGlobal, 6, 0x00400234u, false, 0x123234, 0, false},
        TlbCase{"one_global_bit_is_not_global", 0, 0x00400000u | 5, (0x123u << 6) | kValidDirty | kGlobal,
                (0x456u << 6) | kValidDirty, 6, 0x00400234u, false, -1, 2, true},
        TlbCase{"invalid_even_load", 0, 0x00400000u | 5, (0x123u << 6) | 4, (0x456u << 6) | kValidDirty, 5,
                0x00400234u, false, -1, 2, false},
        TlbCase{"invalid_odd_store", 0, 0x00400000u | 5, (0x123u << 6) | kValidDirty, (0x456u << 6) | 4, 5,
                0x00401234u, true, -1, 3, false},
        TlbCase{"clean_page_store_is_modified", 0, 0x00400000u | 5, (0x123u << 6) | kValid,
                (0x456u << 6) | kValidDirty, 5, 0x00400234u, true, -1, 1, false},
        TlbCase{"clean_page_load_succeeds", 0, 0x00400000u | 5, (0x123u << 6) | kValid,
                (0x456u << 6) | kValidDirty, 5, 0x00400234u, false, 0x123234, 0, false},
        TlbCase{"16k_pages_odd_half", 0x6000, 0x00400000u | 5, (0x120u << 6) | kValidDirty,
                (0x240u << 6) | kValidDirty, 5, 0x00405678u, false, 0x241678, 0, false},
        TlbCase{"16k_pages_even_half", 0x6000, 0x00400000u | 5, (0x120u << 6) | kValidDirty,
                (0x240u << 6) | kValidDirty, 5, 0x00403678u, false, 0x123678, 0, false},
        TlbCase{"vpn_outside_page_misses", 0, 0x00400000u | 5, (0x123u << 6) | kValidDirty,
                (0x456u << 6) | kValidDirty, 5, 0x00402000u, false, -1, 2, true},
        TlbCase{"kseg2_mapped", 0, 0xC0000000u, (0x010u << 6) | kValidDirty, (0x011u << 6) | kValidDirty, 0,
                0xC0001ABCu, true, 0x11ABC, 0, false},
        TlbCase{"frame_bits_above_31_dropped", 0, 0x00400000u, (0x3FFFFFu << 6) | kValidDirty, 0, 0,
                0x00400010u, false, 0xFFFFF010, 0, false}),
    [](const ::testing::TestParamInfo<TlbCase>& i) { return std::string(i.param.name); });

TEST_F(MemoryTest, FirstMatchingEntryWins) {
    // The odd half is invalid but still carries the global bit, because an entry is global only
    // when both halves say so.
    set_tlb(3, 0, 0x00400000u, (0x100u << 6) | kValidDirty | kGlobal, kGlobal);
    set_tlb(9, 0, 0x00400000u, (0x200u << 6) | kValidDirty | kGlobal, kGlobal);
    // Entry 9 matches as well and would give 0x200008, so the result shows that the lower index is
    // taken.
    EXPECT_EQ(m.translate(0x00400008u, 4, false), 0x100008u);
}

TEST_F(MemoryTest, MappedLoadsAndStoresReachRam) {
    set_tlb(0, 0, 0x00400000u | 5, (0x123u << 6) | kValidDirty, (0x456u << 6) | kValidDirty);
    ctx->cp0[kCp0EntryHi] = 5;
    poke32(0x123234, 0xCAFEF00D);
    EXPECT_EQ(qel_load32(ctx, ram, 0x00400234u), 0xCAFEF00Du);
    qel_store16(ctx, ram, 0x00401236u, 0xBEEF);
    // The halfword goes to physical 0x456236, the upper half of the little-endian word at
    // 0x456234; the lower half stays zero.
    EXPECT_EQ(peek32(0x456234), 0xBEEF0000u);
    // The host accessor goes through the same TLB entry, so it takes the guest's virtual address
    // rather than the physical one.
    EXPECT_EQ(m.read(0x00401234u, 4), 0xBEEF0000u);
}

// ---- Width-specific operations and RAM ------------------------------------------------

TEST_F(MemoryTest, KsegAliasesReadTheSameRamWord) {
    poke32(4, 0x89ABCDEF);
    // Both segments reduce to physical 4, where the word was placed.
    EXPECT_EQ(qel_load32(ctx, ram, 0x80000004u), 0x89ABCDEFu);
    EXPECT_EQ(qel_load32(ctx, ram, 0xA0000004u), 0x89ABCDEFu);
    // Only the low 32 bits of an address count.
    EXPECT_EQ(qel_load32(ctx, ram, 0xFFFFFFFF80000004ull), 0x89ABCDEFu);
}

TEST_F(MemoryTest, LoadsAreZeroExtendedLittleEndian) {
    qel_store64(ctx, ram, 0x80000100u, 0xFFEEDDCCBBAA9988ull);
    // The lowest byte of the value, 0x88, sits at the lowest address. The narrower loads below
    // pick their parts from this layout, such as 0xFF at offset 7.
    const uint8_t expected[8] = {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(std::memcmp(ram + 0x100, expected, 8), 0);
    EXPECT_EQ(qel_load8(ctx, ram, 0x80000107u), 0xFFu);
    EXPECT_EQ(qel_load16(ctx, ram, 0x80000106u), 0xFFEEu);
    EXPECT_EQ(qel_load32(ctx, ram, 0x80000100u), 0xBBAA9988u);
    EXPECT_EQ(qel_load64(ctx, ram, 0xA0000100u), 0xFFEEDDCCBBAA9988ull);
    poke32(0, 0x80000000u);
    // With bit 31 set, sign extension would give 0xFFFFFFFF80000000. The operation returns the
    // value zero-extended and leaves any sign extension to its caller.
    EXPECT_EQ(qel_load32(ctx, ram, 0x80000000u), 0x0000000080000000ull);
}

TEST_F(MemoryTest, StoresWriteOnlyTheirWidth) {
    // A filler that appears in none of the stored bytes, so a store that spills over its width
    // shows up.
    std::memset(ram + 0x200, 0x5A, 16);
    qel_store8(ctx, ram, 0x80000200u, 0x1122334455667788ull);
    qel_store16(ctx, ram, 0x80000202u, 0x1122334455667788ull);
    qel_store32(ctx, ram, 0xA0000204u, 0x1122334455667788ull);
    // Each store takes the low bytes of the value. Offset 1 is the gap after the byte store, and
    // offsets 8 and 9 guard the end of the word store.
    const uint8_t expected[10] = {0x88, 0x5A, 0x88, 0x77, 0x88, 0x77, 0x66, 0x55, 0x5A, 0x5A};
    EXPECT_EQ(std::memcmp(ram + 0x200, expected, sizeof expected), 0);
}

TEST_F(MemoryTest, FullPathAccessesInUserAndSupervisorModes) {
    // The quick path is for kernel mode only; the full path gives the same result
    // where the mode may use the segment.
    set_tlb(0, 0, 0xC0000000u, (0x010u << 6) | kValidDirty | kGlobal, (0x011u << 6) | kValidDirty | kGlobal);
    set_status(kStatusSupervisor);
    // The entry is global, so the current address space does not matter. Its even half has frame
    // 0x10, which puts 0xC0000010 at physical 0x10010.
    qel_store32(ctx, ram, 0xC0000010u, 0x12345678);
    EXPECT_EQ(peek32(0x10010), 0x12345678u);
    set_status(0x18);   // KSU = 3 counts as kernel
    // Reads the same physical word through kseg0, which supervisor mode could not use.
    EXPECT_EQ(qel_load32(ctx, ram, 0x80010010u), 0x12345678u);
}

TEST_F(MemoryTest, RamEndDecidesBetweenRamAndBus) {
    // 0x80800000 is physical 0x800000, one past the end of 8 MiB.
    std::memcpy(ram + 0x7FFFF8, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    // The last doubleword ends exactly at 0x800000, so a bound check that is off by one would send
    // it to the bus.
    EXPECT_EQ(qel_load64(ctx, ram, 0x807FFFF8u), 0x0807060504030201ull);
    bus_seen.clear();
    m.mmio_observer = &observe_bus;
    ::testing::internal::CaptureStderr();
    // The observer's record is what is tested, so a Stop raised by the bus access is accepted as
    // well.
    try {
        qel_load32(ctx, ram, 0x80800000u);
        qel_load64(ctx, ram, 0x807FFFF8u);
    } catch (const qel::Stop&) {
    }
    ::testing::internal::GetCapturedStderr();
    // One row only: the doubleword at the very end of RAM must not reach the observer.
    EXPECT_EQ(bus_seen, (std::vector<std::string>{"r 00800000 4"}));
}

TEST(MemorySmallRamTest, AccessesPastASmallerRamGoToTheBus) {
    qel::Machine small(4 << 20);
    // There is no fixture here to choose the mode, so the test selects plain kernel mode itself
    // before using kseg0 and kseg1.
    small.ctx.cp0[kCp0Status] = 0;
    bus_seen.clear();
    small.mmio_observer = &observe_bus;
    ::testing::internal::CaptureStderr();
    // The unary plus turns each lambda into a plain function pointer, giving the braced list a
    // single element type. The ram argument is null, so the one access that falls inside RAM has
    // to find it through the context's machine.
    for (auto access : {+[](recomp_context* c) { qel_store32(c, nullptr, 0x80400000u, 0xFFFFFFFF); },
                        +[](recomp_context* c) { qel_load16(c, nullptr, 0xA0400002u); },
                        +[](recomp_context* c) { qel_load8(c, nullptr, 0x803FFFFFu); }}) {
        try {
            access(&small.ctx);
        } catch (const qel::Stop&) {
        }
    }
    ::testing::internal::GetCapturedStderr();
    // The tally is global to the process and this test has no fixture to reset it, so leftovers
    // would show up in later counts.
    qel::unmapped_accesses.clear();
    // 4 MiB ends at 0x400000, so the byte at 0x3FFFFF is still RAM and leaves no row.
    EXPECT_EQ(bus_seen, (std::vector<std::string>{"w 00400000 4", "r 00400002 2"}));
}

TEST_F(MemoryTest, UnboundContextsStop) {
    // Value-initialised, so its machine pointer is null; that is the unbound state under test.
    recomp_context loose{};
    loose.pc = 0x80004444u;
    struct Op {
        const char* name;
        std::function<void(recomp_context*)> run;
    };
    // The cold operations are given a refund of zero, which leaves the synced flag unwritten, so a
    // null pointer will do for it.
    const Op ops[] = {
        {"load8", [](recomp_context* c) { qel_load8(c, nullptr, 0x80000000u); }},
        {"load64", [](recomp_context* c) { qel_load64(c, nullptr, 0x80000000u); }},
        {"store16", [](recomp_context* c) { qel_store16(c, nullptr, 0x80000000u, 1); }},
        {"store32", [](recomp_context* c) { qel_store32(c, nullptr, 0x80000000u, 1); }},
        {"cold_load", [](recomp_context* c) { qel_cold_load(c, nullptr, 0x80000000u, 4, 0, 0, 0, 0, nullptr); }},
        {"cold_store",
         [](recomp_context* c) { qel_cold_store(c, nullptr, 0x80000000u, 4, 0, 0, 0, 0, 0, nullptr); }},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        qel::Stop s = catch_stop([&] { op.run(&loose); });
        EXPECT_EQ(s.kind, "runtime");
        EXPECT_STREQ(s.what(), "unbound guest context");
        EXPECT_EQ(s.pc, 0x80004444u);
        EXPECT_EQ(s.word, 0u);
        // With no context at all there is no pc to report, and the stop carries 0 instead.
        qel::Stop n = catch_stop([&] { op.run(nullptr); });
        EXPECT_EQ(n.kind, "runtime");
        EXPECT_EQ(n.pc, 0u);
    }
}

// ---- LL-bit rule ----------------------------------------------------------------------

struct LlCase {
    const char* name;
    uint64_t status;
    uint32_t vaddr;
    uint32_t width;
    // Whether the store is expected to break the link that the test sets up at physical address 8.
    bool cleared;
};

void PrintTo(const LlCase& c, std::ostream* os) { *os << c.name; }

class LlRuleTest : public MemoryTest, public ::testing::WithParamInterface<LlCase> {};

TEST_P(LlRuleTest, StoresIntoTheLinkedBlockClearTheBit) {
    const LlCase& c = GetParam();
    set_status(c.status);
    ctx->ll_bit = 1;
    // A physical address, so stores through kseg0, kseg1 and the identity-mapped kuseg are all
    // compared with the same link.
    ctx->ll_address = 0x00000008u;
    ctx->ll_size = 4;
    switch (c.width) {
        case 1: qel_store8(ctx, ram, c.vaddr, 0x42); break;
        case 2: qel_store16(ctx, ram, c.vaddr, 0x42); break;
        case 4: qel_store32(ctx, ram, c.vaddr, 0x42); break;
        default: qel_store64(ctx, ram, c.vaddr, 0x42); break;
    }
    EXPECT_EQ(ctx->ll_bit, c.cleared ? 0 : 1);
}

// The linked block is 32 bytes, 0x00 to 0x1F, although the link itself covers only the word at 8:
// a byte store to 0x1F clears the bit and a store to 0x20 does not. The two full_path cases use
// ERL, where low addresses go through translation instead of the quick kernel path, and must
// follow the same rule.
INSTANTIATE_TEST_SUITE_P(
    Stores, LlRuleTest,
    ::testing::Values(LlCase{"byte_in_block", kStatusKernel, 0x80000013u, 1, true},
                      LlCase{"last_byte_of_block", kStatusKernel, 0x80000017u, 1, true},
                      LlCase{"block_start", kStatusKernel, 0x80000000u, 4, true},
                      LlCase{"block_last_double", kStatusKernel, 0xA0000018u, 8, true},
                      LlCase{"next_block", kStatusKernel, 0x80000020u, 4, false},
                      LlCase{"far_away", kStatusKernel, 0x80001008u, 2, false},
                      LlCase{"full_path_identity", kStatusErl, 0x0000001Fu, 1, true},
                      LlCase{"full_path_outside", kStatusErl, 0x00000028u, 1, false}),
    [](const ::testing::TestParamInfo<LlCase>& i) { return std::string(i.param.name); });

TEST_F(MemoryTest, HostWritesAndBusStoresApplyTheLlRule) {
    ctx->ll_bit = 1;
    ctx->ll_address = 0x10;
    m.write(0x80000014u, 4, 1);
    EXPECT_EQ(ctx->ll_bit, 0);
    // A store that the bus drops still breaks a link to its block.
    ctx->ll_bit = 1;
    // This is the physical form of an address just past 8 MiB, in the same block as the store to
    // 0x80800000 below.
    ctx->ll_address = 0x00800004u;
    ::testing::internal::CaptureStderr();
    qel_store32(ctx, ram, 0x80800000u, 1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx->ll_bit, 0);
}

// ---- Unmapped accesses ------------------------------------------------------------------

TEST_F(MemoryTest, UnmappedReadReturnsZeroAndLogsOncePerAddress) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(qel_load32(ctx, ram, 0xBFA00800u), 0u);
    // The repeat is counted but must add no second line to the log.
    EXPECT_EQ(qel_load32(ctx, ram, 0xBFA00800u), 0u);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log,
              "QEL unmapped read from physical 0x1fa00800 width 4 at PC 0x80001000 (address 0xbfa00800): "
              "returns 0\n");
    // Counts accesses, while the summary's last number counts addresses: two reads of one address
    // give 2 and 1.
    EXPECT_EQ(qel::unmapped_accesses.reads, 2u);
    EXPECT_EQ(qel::unmapped_accesses.writes, 0u);
    std::FILE* out = std::tmpfile();
    qel::unmapped_accesses.print_summary(out);
    EXPECT_EQ(read_all(out), "QEL unmapped accesses: 2 reads, 0 writes, 1 distinct addresses\n");
    std::fclose(out);
}

TEST_F(MemoryTest, UnmappedWriteIsDroppedAndLogged) {
    // Differs from the fixture's pc, so the log line proves that the current value is used.
    ctx->pc = 0x80123450u;
    ::testing::internal::CaptureStderr();
    qel_store16(ctx, ram, 0xBFA00802u, 0xABCD);
    qel_store8(ctx, ram, 0xBFA00802u, 0xAB);   // same physical address: counted, not printed
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log,
              "QEL unmapped write to physical 0x1fa00802 width 2 at PC 0x80123450 (address 0xbfa00802): "
              "ignored\n");
    EXPECT_EQ(qel::unmapped_accesses.writes, 2u);
    // Addresses are told apart by physical address alone, so a halfword and a byte store to the
    // same place make one entry.
    EXPECT_EQ(qel::unmapped_accesses.addresses.size(), 1u);
}

TEST_F(MemoryTest, UnmappedLogIsCappedAt256Addresses) {
    ::testing::internal::CaptureStderr();
    // Addresses step by 4 from physical 0x1fa00800. The 256th (i = 255) is 0x1fa00bfc and is the
    // last one printed; the 257th, 0x1fa00c00, is silent.
    for (uint32_t i = 0; i < 300; ++i) qel_load8(ctx, ram, 0xBFA00800u + 4 * i);
    const std::string log = ::testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (char ch : log) lines += ch == '\n';
    EXPECT_EQ(lines, 256u);
    EXPECT_NE(log.find("physical 0x1fa00bfc width 1"), std::string::npos);
    EXPECT_EQ(log.find("physical 0x1fa00c00 width 1"), std::string::npos);
    std::FILE* out = std::tmpfile();
    qel::unmapped_accesses.print_summary(out);
    // The cap limits only the printed lines; reads and distinct addresses are still tallied up to
    // 300.
    EXPECT_EQ(read_all(out), "QEL unmapped accesses: 300 reads, 0 writes, 300 distinct addresses\n");
    std::fclose(out);
}

TEST_F(MemoryTest, SummaryIsSilentWithoutAccesses) {
    std::FILE* out = std::tmpfile();
    qel::unmapped_accesses.print_summary(out);
    // With nothing counted even the line of zeros is left out, so an ordinary run ends without
    // extra output.
    EXPECT_EQ(read_all(out), "");
    std::fclose(out);
}

TEST(UnmappedSummaryTest, PrintedAtProcessExit) {
    // The statement runs in a child process, since the summary under test appears only as the
    // process ends. The child first clears the tally and the stop flag, because it may inherit
    // both from earlier tests. One read plus two writes to a second address make 1, 2 and 2, and
    // the trailing $ requires the summary to be the last output.
    EXPECT_EXIT(
        {
            qel::unmapped_accesses.clear();
            qel::unmapped_accesses.stop = false;
            qel::Machine mm(4 << 20);
            mm.ctx.cp0[kCp0Status] = 0;
            qel_load32(&mm.ctx, nullptr, 0xBFA00800u);
            qel_store8(&mm.ctx, nullptr, 0xBFA00810u, 1);
            qel_store8(&mm.ctx, nullptr, 0xBFA00810u, 2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "QEL unmapped accesses: 1 reads, 2 writes, 2 distinct addresses\n$");
}

TEST(UnmappedStopFlagTest, AnyValueOfTheVariableSetsIt) {
    // Null means the variable is unset. Its content is not interpreted, so "0" and "no" switch the
    // flag on too.
    EXPECT_FALSE(qel::UnmappedAccesses::stop_requested(nullptr));
    for (const char* v : {"", "0", "1", "no"}) EXPECT_TRUE(qel::UnmappedAccesses::stop_requested(v)) << v;
}

TEST_F(MemoryTest, StopFlagTurnsUnmappedAccessesIntoStops) {
    qel::unmapped_accesses.stop = true;
    std::FILE* trace = start_trace_run();
    // Shows up as the second field of the trace rows checked at the end.
    ctx->instructions = 77;
    qel::Stop r = catch_stop([&] { qel_load32(ctx, ram, 0xBFA00800u); });
    EXPECT_EQ(r.kind, "unsupported_mmio_read");
    // The message ends with the hardware's latest error text, so this has to be compared before
    // the next bus access replaces it.
    EXPECT_EQ(std::string(r.what()),
              std::string("unimplemented physical read 0x1fa00800 width 4: ") + qel_hardware_last_error());
    EXPECT_EQ(r.pc, kPc);
    EXPECT_EQ(r.word, 0xBFA00800u);
    qel::Stop w = catch_stop([&] { qel_store64(ctx, ram, 0xBFA00808u, 0x1122334455667788ull); });
    EXPECT_EQ(w.kind, "unsupported_mmio_write");
    EXPECT_EQ(std::string(w.what()),
              std::string("unimplemented physical write 0x1fa00808 width 8: ") + qel_hardware_last_error());
    EXPECT_EQ(w.word, 0xBFA00808u);
    // An access that stops is not added to the tally, which covers tolerated accesses only.
    EXPECT_EQ(qel::unmapped_accesses.reads + qel::unmapped_accesses.writes, 0u);
    // The row holds the instruction count, kind, pc, physical address and a value. The value is
    // the width for a read, here 4, and the stored data for a write.
    EXPECT_EQ(read_all(trace),
              "E,77,unsupported_mmio_read,80001000,1fa00800,0000000000000004\n"
              "E,77,unsupported_mmio_write,80001000,1fa00808,1122334455667788\n");
}

TEST_F(MemoryTest, TolerantUnmappedAccessesWriteTraceRows) {
    std::FILE* trace = start_trace_run();
    ctx->instructions = 5;
    ::testing::internal::CaptureStderr();
    qel_load16(ctx, ram, 0xBFA00800u);
    qel_store32(ctx, ram, 0xBFA00804u, 0xDEADBEEF);
    // A value with high bits set shows that a doubleword is traced in full rather than cut to 32
    // bits.
    qel_store64(ctx, ram, 0xBFA00808u, 0xFFFFFFFF00000001ull);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_all(trace),
              "E,5,unmapped_read,80001000,1fa00800,0000000000000002\n"
              "E,5,unmapped_write,80001000,1fa00804,00000000deadbeef\n"
              "E,5,unmapped_write,80001000,1fa00808,ffffffff00000001\n");
}

TEST_F(MemoryTest, MmioObserverSeesBusAccessesOnly) {
    bus_seen.clear();
    m.mmio_observer = &observe_bus;
    ::testing::internal::CaptureStderr();
    qel_load32(ctx, ram, 0x80000010u);
    qel_store32(ctx, ram, 0x80000010u, 1);
    qel_load8(ctx, ram, 0xBFA00803u);
    qel_store16(ctx, ram, 0xBFA00802u, 1);
    m.read(0xBFA00808u, 8);
    ::testing::internal::GetCapturedStderr();
    // The two RAM accesses leave no row, while the host read at the end does: the observer sits at
    // the bus, not at the guest operations.
    EXPECT_EQ(bus_seen, (std::vector<std::string>{"r 1fa00803 1", "w 1fa00802 2", "r 1fa00808 8"}));
}

// ---- Cold paths --------------------------------------------------------------------------

struct ColdCostCase {
    const char* name;
    // The encoded instruction handed to the cold path, which works out the step cost from it.
    uint32_t word;
    uint64_t cost;
};

void PrintTo(const ColdCostCase& c, std::ostream* os) { *os << c.name; }

class ColdCostTest : public MemoryTest, public ::testing::WithParamInterface<ColdCostCase> {};

TEST_P(ColdCostTest, RewindSetsPendingCyclesToTheStepCost) {
    const ColdCostCase& c = GetParam();
    // Large enough that the refund of 3 cycles and 2 instructions below cannot wrap the unsigned
    // counters.
    ctx->cycles = 100;
    ctx->instructions = 100;
    m.quiet.counted = 100;
    uint32_t synced = 0;
    // After the access itself come the pc and word of the instruction, then the cycles and
    // instructions to give back, and the flag reporting that a rewind took place.
    qel_cold_load(ctx, ram, 0x80000010u, 4, 0x80002000u, c.word, 3, 2, &synced);
    EXPECT_EQ(ctx->pending_cycles, c.cost);
}

// An ordinary load costs 1 cycle. Multiplies cost 4, or 8 for doublewords, and divides cost 36 or
// 68. The last two words use a different major opcode from the others, so the cost lookup must
// cover both groups.
INSTANTIATE_TEST_SUITE_P(Words, ColdCostTest,
                         ::testing::Values(ColdCostCase{"lw", 0x8FA20010u, 1}, ColdCostCase{"mult", 0x00850018u, 4},
                                           ColdCostCase{"divu", 0x0085001Bu, 36},
                                           ColdCostCase{"dmult", 0x0085001Cu, 8},
                                           ColdCostCase{"ddiv", 0x0085001Eu, 68},
                                           ColdCostCase{"madd", 0x70850000u, 4},
                                           ColdCostCase{"mul", 0x70851002u, 4}),
                         [](const ::testing::TestParamInfo<ColdCostCase>& i) { return std::string(i.param.name); });

class ColdPathTest : public MemoryTest {
protected:
    void SetUp() override {
        // The base setup has to run first, as the values below overwrite the state it prepares.
        MemoryTest::SetUp();
        // The numbers differ from each other and from what a rewind writes, so a field that was
        // changed by mistake, or left alone by mistake, can be told apart in the checks.
        ctx->cycles = 1000;
        ctx->instructions = 100;
        ctx->pending_cycles = 9;
        ctx->last_pc = 0x80002020u;
        ctx->last_word = 0x03E00008u;
        ctx->in_delay_slot = 1;
        ctx->branch_pending = 1;
        m.quiet.budget = 50;
        m.quiet.counted = 30;
        m.quiet.fast_instructions = 20;
    }
    static constexpr uint32_t kAt = 0x80002008u;
    static constexpr uint32_t kDiv = 0x0085001Au;
};

TEST_F(ColdPathTest, WithoutRefundLeavesTheAccountingAlone) {
    uint32_t synced = 0;
    poke32(0x40, 0x01020304);
    // A refund of zero cycles and zero instructions means the state is already exact, so the pc
    // and word passed in are ignored.
    EXPECT_EQ(qel_cold_load(ctx, ram, 0x80000040u, 4, kAt, kDiv, 0, 0, &synced), 0x01020304u);
    qel_cold_store(ctx, ram, 0x80000044u, 2, 0xAABB, kAt, kDiv, 0, 0, &synced);
    EXPECT_EQ(peek32(0x44), 0xAABBu);
    EXPECT_EQ(ctx->cycles, 1000u);
    EXPECT_EQ(ctx->instructions, 100u);
    EXPECT_EQ(ctx->pc, kPc);
    EXPECT_EQ(ctx->pending_cycles, 9u);
    EXPECT_EQ(ctx->in_delay_slot, 1);
    EXPECT_EQ(synced, 0u);
    EXPECT_EQ(m.quiet.budget, 50u);
    EXPECT_EQ(m.quiet.counted, 30u);
    // The counter goes up for each cold call, whether or not it rewinds.
    EXPECT_EQ(m.quiet.cold_accesses, 2u);
}

TEST_F(ColdPathTest, WithRefundRewindsToTheAccess) {
    uint32_t synced = 0;
    // Gives back 7 cycles and 3 instructions: cycles go from 1000 to 993, the budget from 50 to
    // 57, counted from 30 to 23, instructions from 100 to 97 and fast_instructions from 20 to 17.
    // Budget and counted move in opposite directions, so their sum stays 80.
    qel_cold_store(ctx, ram, 0x80000048u, 4, 0x12345678, kAt, kDiv, 7, 3, &synced);
    EXPECT_EQ(peek32(0x48), 0x12345678u);
    EXPECT_EQ(ctx->cycles, 993u);
    EXPECT_EQ(m.quiet.budget, 57u);
    EXPECT_EQ(m.quiet.counted, 23u);
    EXPECT_EQ(ctx->instructions, 97u);
    EXPECT_EQ(m.quiet.fast_instructions, 17u);
    // The old value 9 is replaced, not added to: 36 is the cost of the divide word passed in.
    EXPECT_EQ(ctx->pending_cycles, 36u);
    EXPECT_EQ(ctx->pc, kAt);
    EXPECT_EQ(ctx->last_pc, kAt);
    EXPECT_EQ(ctx->last_word, kDiv);
    // The rewind also drops the delay-slot state, which belonged to the later point that the
    // counters had already reached.
    EXPECT_EQ(ctx->in_delay_slot, 0);
    EXPECT_EQ(ctx->branch_pending, 0);
    EXPECT_EQ(synced, 1u);
    EXPECT_EQ(m.quiet.cold_accesses, 1u);
}

TEST_F(ColdPathTest, FaultSeesTheRewoundInstruction) {
    uint32_t synced = 0;
    expect_exception([&] { qel_cold_load(ctx, ram, 0x80000042u, 4, kAt, 0x8C820002u, 4, 2, &synced); }, 4,
                     0x80000042u);
    // expect_exception only compares EPC with the current pc. This pins both to the rewound
    // address, so the rewind must come before the access. Had the delay-slot flag survived, EPC
    // would point one instruction earlier.
    EXPECT_EQ(ctx->cp0[kCp0Epc], kAt);
    EXPECT_EQ(ctx->instructions, 98u);
    EXPECT_EQ(ctx->cycles, 996u);
    EXPECT_EQ(ctx->pending_cycles, 1u);
    EXPECT_EQ(synced, 1u);
}

TEST_F(ColdPathTest, BusStopReportsTheRewoundPc) {
    qel::unmapped_accesses.stop = true;
    uint32_t synced = 0;
    qel::Stop s = catch_stop([&] { qel_cold_store(ctx, ram, 0xBFA00800u, 1, 0x5A, kAt, kDiv, 2, 1, &synced); });
    EXPECT_EQ(s.kind, "unsupported_mmio_write");
    // kAt instead of the fixture's pc shows that the rewind happened before the bus refused the
    // store.
    EXPECT_EQ(s.pc, kAt);
    EXPECT_EQ(s.word, 0xBFA00800u);
}

TEST_F(ColdPathTest, OtherWidthsActAsDoublewords) {
    uint32_t synced = 0;
    // Widths 3, 16 and 0 all select the eight-byte operation here, unlike in the host accessors,
    // which reject them.
    qel_cold_store(ctx, ram, 0x80000050u, 3, 0x1122334455667788ull, kAt, kDiv, 0, 0, &synced);
    EXPECT_EQ(qel_load64(ctx, ram, 0x80000050u), 0x1122334455667788ull);
    EXPECT_EQ(qel_cold_load(ctx, ram, 0x80000050u, 16, kAt, kDiv, 0, 0, &synced), 0x1122334455667788ull);
    // Without a refund the flag from SetUp stays set, and EPC would then name the preceding branch
    // and fail the comparison in expect_exception.
    ctx->in_delay_slot = 0;
    // 0x54 is aligned for a word but not for a doubleword, so the address error confirms that
    // width 0 was handled as 8 bytes.
    expect_exception([&] { qel_cold_load(ctx, ram, 0x80000054u, 0, kAt, kDiv, 0, 0, &synced); }, 4, 0x80000054u);
}

TEST_F(ColdPathTest, UnboundContextIsCountedAndRewoundFirst) {
    // Only the machine pointer is removed. The cold-access count and the rewind must still work,
    // so they cannot depend on that pointer.
    m.ctx.machine = nullptr;
    uint32_t synced = 0;
    qel::Stop s = catch_stop([&] { qel_cold_load(ctx, ram, 0x80000040u, 4, kAt, kDiv, 5, 1, &synced); });
    // Put back before the checks, so that teardown finds a bound context even if one of them
    // fails.
    m.ctx.machine = &m;
    EXPECT_EQ(s.kind, "runtime");
    EXPECT_EQ(s.pc, kAt);
    EXPECT_EQ(m.quiet.cold_accesses, 1u);
    EXPECT_EQ(ctx->instructions, 99u);
    EXPECT_EQ(synced, 1u);
}

// ---- Quiet re-arm --------------------------------------------------------------------------

class QuietRearmTest : public MemoryTest {
protected:
    void SetUp() override {
        MemoryTest::SetUp();
        // Re-arming needs this flag and both lazy clocks below; ConditionsThatLeaveTheBudgetAlone
        // switches them off one at a time.
        m.executing = true;
        m.lazy_cpu_clock_active = true;
        m.lazy_bus_clock_active = true;
        // A marker value: a budget still at 7 after an access means that no re-arm took place.
        m.quiet.budget = 7;
        ::testing::internal::CaptureStderr();
    }
    void TearDown() override {
        ::testing::internal::GetCapturedStderr();
        // Ends the simulated run before the base class cleans up the machine.
        m.executing = false;
        MemoryTest::TearDown();
    }
};

// The budget: the most cycles whose bus ticks stay inside the quiet window
// the bus reports, never more than 65,536.
uint64_t expected_budget(uint64_t divisor, uint64_t remainder) {
    const uint64_t q = qel_hardware_quiet_bus_ticks();
    // This is 131072 / divisor rounded up. A window that long already gives the full 65,536
    // cycles, so the cap changes no result and keeps the product on the last line from overflowing
    // when the bus reports a huge window.
    const uint64_t cap = (131071 + divisor) / divisor;
    const uint64_t window = std::min(q, cap);
    // Each cycle adds 2 to the remainder and a tick falls whenever the divisor is reached, so the
    // budget is the largest n with 2n + remainder below (window + 1) * divisor. With a window of
    // 10, divisor 5 and remainder 0, that is (55 - 1) / 2 = 27: 54 stays below 55, while 28 cycles
    // would reach an eleventh tick.
    return std::min<uint64_t>(((window + 1) * divisor - remainder - 1) / 2, 65536);
}

TEST_F(QuietRearmTest, FullPathAccessSetsTheQuietBudget) {
    struct Clock {
        uint64_t divisor, remainder;
    };
    // Includes remainders of 0 and of divisor - 1, the two ends of the valid range.
    for (Clock c : {Clock{5, 0}, Clock{5, 4}, Clock{10, 3}, Clock{20, 19}}) {
        SCOPED_TRACE(c.divisor * 100 + c.remainder);
        m.cpu_clock_divisor = c.divisor;
        ctx->bus_tick_remainder = c.remainder;
        m.quiet.budget = 7;
        set_status(kStatusKernel);
        qel_load32(ctx, ram, 0xBFA00800u);
        EXPECT_EQ(m.quiet.budget, expected_budget(c.divisor, c.remainder));
        // Back to the marker, so the second access has to set the budget itself.
        m.quiet.budget = 7;
        set_status(kStatusErl);
        qel_store32(ctx, ram, 0x00000100u, 1);   // RAM, but through translation
        EXPECT_EQ(m.quiet.budget, expected_budget(c.divisor, c.remainder));
    }
}

TEST_F(QuietRearmTest, QuickPathAndHostAccessorsDoNotRearm) {
    qel_load32(ctx, ram, 0x80000100u);
    qel_store32(ctx, ram, 0xA0000100u, 1);
    // Host accessors leave the budget alone even when, as here, the address goes to the bus.
    m.read(0xBFA00800u, 4);
    m.write(0xBFA00800u, 4, 0);
    EXPECT_EQ(m.quiet.budget, 7u);
}

struct RearmBlock {
    const char* name;
    // Breaks one precondition on a machine that would otherwise re-arm.
    std::function<void(qel::Machine&)> change;
};

TEST_F(QuietRearmTest, ConditionsThatLeaveTheBudgetAlone) {
    const RearmBlock blocks[] = {
        {"armed", [](qel::Machine& mm) { mm.quiet.armed = 1; }},
        {"counted", [](qel::Machine& mm) { mm.quiet.counted = 3; }},
        {"not_executing", [](qel::Machine& mm) { mm.executing = false; }},
        {"no_lazy_cpu_clock", [](qel::Machine& mm) { mm.lazy_cpu_clock_active = false; }},
        {"no_lazy_bus_clock", [](qel::Machine& mm) { mm.lazy_bus_clock_active = false; }},
        {"remainder_at_divisor", [](qel::Machine& mm) { mm.ctx.bus_tick_remainder = mm.cpu_clock_divisor; }},
    };
    for (const RearmBlock& b : blocks) {
        SCOPED_TRACE(b.name);
        // The blocks change the same machine one after another, so each pass first restores the
        // preconditions; otherwise an earlier block could hide a later one that has no effect. The
        // fresh QuietCycles clears armed and counted.
        m.executing = true;
        m.lazy_cpu_clock_active = m.lazy_bus_clock_active = true;
        m.quiet = QuietCycles{};
        m.quiet.budget = 7;
        ctx->bus_tick_remainder = 0;
        b.change(m);
        // The same load sets the budget in FullPathAccessSetsTheQuietBudget, so an untouched 7
        // here is due to the changed condition. For a remainder equal to the divisor, the formula
        // with a window of 0 would give 0 - 1 and wrap to a huge budget.
        qel_load32(ctx, ram, 0xBFA00800u);
        EXPECT_EQ(m.quiet.budget, 7u);
    }
}

// ---- Translated-code writes in trace runs --------------------------------------------------

// The installed exception vector at 0x80000180..0x80000187 is a translated
// function in every build, so stores there exercise the check.
TEST_F(MemoryTest, StoreChangingTranslatedCodeWritesOneRow) {
    std::FILE* trace = start_trace_run();
    ctx->instructions = 12;
    qel_store32(ctx, ram, 0x80000180u, 0x11223344);
    EXPECT_EQ(peek32(0x180), 0x11223344u);
    qel_store32(ctx, ram, 0x80000180u, 0x11223344);   // bytes already there
    qel_store32(ctx, ram, 0x80000100u, 0x55667788);   // no function there
    // Covers 0x178 to 0x17F, so it ends on the last byte before the function and must leave no
    // row.
    qel_store64(ctx, ram, 0xA0000178u, 0xAABBCCDD00000000ull);   // just below the function
    EXPECT_EQ(peek32(0x17C), 0xAABBCCDDu);
    qel_store64(ctx, ram, 0xA0000180u, 0x0000000511223344ull);   // unchanged bytes first, then a change
    EXPECT_EQ(peek32(0x184), 5u);
    qel_store32(ctx, ram, 0xA0000180u, 0x11223355);   // only the lowest byte changes
    // Six stores give three rows. A row names the physical start of the store and its whole value,
    // even when only later bytes changed: the doubleword row says 180 although the change lies at
    // 184.
    EXPECT_EQ(read_all(trace),
              "E,12,translated_code_write,80001000,00000180,0000000011223344\n"
              "E,12,translated_code_write,80001000,00000180,0000000511223344\n"
              "E,12,translated_code_write,80001000,00000180,0000000011223355\n");
}

TEST_F(MemoryTest, TranslatedCodeCheckUsesThePhysicalAddress) {
    std::FILE* trace = start_trace_run();
    // ERL maps low addresses directly, so these stores reach the function without a kseg address.
    // A check made on virtual addresses in kseg0 would miss them.
    set_status(kStatusErl);
    qel_store8(ctx, ram, 0x00000184u, 0x99);
    // A write through the host accessor is reported in the same way as a guest store.
    m.write(0x00000185u, 1, 0x98);
    EXPECT_EQ(read_all(trace),
              "E,0,translated_code_write,80001000,00000184,0000000000000099\n"
              "E,0,translated_code_write,80001000,00000185,0000000000000098\n");
}

TEST_F(MemoryTest, NoTranslatedCodeRowOutsideTraceRuns) {
    struct Setting {
        bool executing, program_loaded;
    };
    for (Setting s : {Setting{false, true}, Setting{true, false}}) {
        m.trace_file = std::tmpfile();
        m.executing = s.executing;
        m.program_loaded = s.program_loaded;
        // The value differs between the two passes, 0x02020202 and then 0x01010101, so both stores
        // really change the bytes and a missing row cannot be put down to unchanged memory.
        qel_store32(ctx, ram, 0x80000180u, 0x01010101u * (s.executing ? 1 : 2));
        EXPECT_EQ(read_all(m.trace_file), "");
        std::fclose(m.trace_file);
        // The file has just been closed, so the machine must not keep the stale handle.
        m.trace_file = nullptr;
    }
    m.executing = false;
    // The value of the second pass shows that the store itself went through; only the row is
    // suppressed.
    EXPECT_EQ(peek32(0x180), 0x01010101u);
}

// ---- Host accessors -------------------------------------------------------------------------

TEST_F(MemoryTest, HostAccessorsRejectInvalidWidths) {
    // Zero, odd sizes and a size above 8 are refused before any memory is touched, although the
    // addresses are mapped and aligned.
    for (uint32_t w : {0u, 3u, 5u, 16u}) {
        SCOPED_TRACE(w);
        qel::Stop r = catch_stop([&] { m.read(0x80000010u, w); });
        EXPECT_EQ(r.kind, "unsupported");
        EXPECT_STREQ(r.what(), "invalid memory width");
        EXPECT_EQ(r.word, 0x80000010u);
        EXPECT_EQ(r.pc, kPc);
        qel::Stop wr = catch_stop([&] { m.write(0x80000014u, w, 0xFF); });
        EXPECT_STREQ(wr.what(), "invalid memory width");
        EXPECT_EQ(wr.word, 0x80000014u);
        // translate checks the width too, so calling it directly offers no way round the rule.
        qel::Stop t = catch_stop([&] { m.translate(0x80000018u, w, false); });
        EXPECT_STREQ(t.what(), "invalid memory width");
        EXPECT_EQ(t.word, 0x80000018u);
    }
    EXPECT_EQ(peek32(0x14), 0u);
}

TEST_F(MemoryTest, InvalidWidthWritesAnEventRow) {
    std::FILE* trace = std::tmpfile();
    m.trace_file = trace;
    // Only the trace file is set here, so this row, unlike the translated-code one, does not
    // depend on a running program. The message text serves as the kind, and the value field is
    // zero.
    catch_stop([&] { m.read(0x80000010u, 3); });
    EXPECT_EQ(read_all(trace), "E,0,invalid memory width,80001000,80000010,0000000000000000\n");
}

TEST_F(MemoryTest, HostAccessorsBehaveLikeCpuAccesses) {
    m.write(0xA0000020u, 8, 0x0102030405060708ull);
    EXPECT_EQ(m.read(0x80000020u, 8), 0x0102030405060708ull);
    // In memory the bytes run 08 07 06 05 04 03 02 01, so offset 4 holds 04 03, read as 0x0304,
    // and offset 7 holds 01.
    EXPECT_EQ(m.read(0x80000024u, 2), 0x0304u);
    EXPECT_EQ(m.read(0x80000027u, 1), 0x01u);
    // Host accesses obey the guest's current mode, so host code that reads kseg0 while the guest
    // is in user mode raises a guest exception.
    set_status(kStatusUser);
    expect_exception([&] { m.read(0x80000020u, 4); }, 4, 0x80000020u);
    // Leaves user mode and clears the EXL bit set by the exception, so the next failure can only
    // come from alignment and EPC is recorded afresh.
    set_status(kStatusKernel);
    expect_exception([&] { m.write(0x80000022u, 4, 0); }, 5, 0x80000022u);
}

}  // namespace
