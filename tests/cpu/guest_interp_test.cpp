// Guest interpreter: instruction vectors for the integer, 64-bit, load/store
// and floating-point instructions (with the fixed answers for the cases the
// architecture leaves open, Cause and Flags, enabled traps), branches and
// delay slots, refusals, eligibility and the entry statistics. The programs
// run through Machine::run on a machine without translated code, so every
// instruction goes through the dispatcher into the interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/machine/machine.h"
#include "runtime/cpu/interp/guest_interp.h"
#include "runtime/cpu/stop.h"

namespace {

// Checks the interpreter by running short encoded programs and comparing the final guest state
// with fixed bit patterns. The encoders build instruction words, run_words places them in a fresh
// Machine, applies the test's register setup, runs, and returns an Outcome that keeps the machine
// alive for inspection. A program normally ends on an appended SYSCALL, so exception code 8 means
// the words under test completed, and another code means one of them trapped. Table-driven suites
// cover integer, memory and floating-point words; single tests cover control flow, refusals and
// TLB mapping. Interpreter statistics are shared across tests, so those tests compare differences
// or restore what they change.
constexpr uint32_t kBase = 0x80010000u;
constexpr uint32_t kData = 0x80100000u;
// SYSCALL serves as the end marker of a test program: it raises exception code 8, and EPC then
// tells where the program stopped.
constexpr uint32_t kSyscall = 0x0000000Cu;
constexpr uint32_t kNop = 0;

// Encoders.
constexpr uint32_t R(unsigned funct, unsigned rs, unsigned rt, unsigned rd, unsigned sa = 0) {
    // The fields are not masked, so an argument too wide for its field would spill into the next
    // one. R(0x21, 4, 5, 2) gives 0x00851021, which is addu r2,r4,r5.
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
// The immediate is cut to 16 bits, so negative offsets are passed as their low half: 0xFFF8 stands
// for -8. I(9, 0, 2, 1) gives 0x24020001, addiu r2,r0,1.
constexpr uint32_t I(unsigned op, unsigned rs, unsigned rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
// Opcode 1 has no rt operand; that field selects the operation instead. This encodes both the
// compare-with-immediate traps and the bltz/bgez family, for example RI(0x11, 4, 15) = 0x0491000F
// for bgezal.
constexpr uint32_t RI(unsigned code, unsigned rs, uint32_t imm) { return I(1, rs, code, imm); }
// The second operand ft comes before the first operand fs, following the bit order of the word.
// FP(D, 4, 2, 0, 1) is therefore f0 = f2 - f4, not f4 - f2. For conditional moves the ft field
// carries a GPR number or a condition selector, and for compares the fd field carries the
// condition code shifted left by 2.
constexpr uint32_t FP(unsigned fmt, unsigned ft, unsigned fs, unsigned fd, unsigned funct) {
    return 0x44000000u | (fmt << 21) | (ft << 16) | (fs << 11) | (fd << 6) | funct;
}
// Covers the multiply-add group, where fr is the addend: X(6, 4, 2, 0, 0x20) is f0 = f2 * f4 + f6.
// In the indexed loads and stores the fr and ft positions hold the base and index GPRs instead.
constexpr uint32_t X(unsigned fr, unsigned ft, unsigned fs, unsigned fd, unsigned funct) {
    return 0x4C000000u | (fr << 21) | (ft << 16) | (fs << 11) | (fd << 6) | funct;
}
// Values of the fmt field: single, double, 32-bit integer and 64-bit integer operands.
constexpr unsigned S = 16, D = 17, W = 20, L = 21;

// A 32-bit result sits in a 64-bit register with bit 31 copied upward, so expected values must be
// widened the same way: sx(0x80000000) is 0xFFFFFFFF80000000, while sx(0x7FFFFFFF) keeps a zero
// upper half.
uint64_t sx(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }
// Results are compared as bit patterns, because a floating-point comparison would treat -0.0 and
// 0.0 as equal and a NaN as different from itself.
uint64_t dbits(double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    return v;
}
uint32_t sbits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

// Owns the machine, so registers and RAM stay readable after run_words returns. The reference from
// ctx() points into that machine and must not outlive this object.
struct Outcome {
    std::unique_ptr<qel::Machine> m;
    qel::RunResult result;
    recomp_context& ctx() const { return m->ctx; }
    // Bits 2 to 6 of Cause hold the exception code. The codes expected in these tests are 4
    // address error on a load, 8 syscall, 12 overflow, 13 trap and 15 floating point.
    unsigned exc_code() const { return (m->ctx.cp0[kCp0Cause] >> 2) & 31; }
    // Masking with 0x1FFFFFFF turns an unmapped kernel address into a RAM offset: 0x80100004
    // becomes 0x00100004. There is no range check, so the address must lie within the machine's
    // RAM. The copy uses host byte order, and the expected values assume little-endian.
    uint32_t word(uint32_t vaddr) const {
        uint32_t v;
        std::memcpy(&v, m->ram.data() + (vaddr & 0x1FFFFFFF), 4);
        return v;
    }
    uint64_t dword(uint32_t vaddr) const {
        uint64_t v;
        std::memcpy(&v, m->ram.data() + (vaddr & 0x1FFFFFFF), 8);
        return v;
    }
};

using Setup = std::function<void(qel::Machine&)>;

// Writes RAM directly instead of going through guest stores, so no guest exception or TLB lookup
// is involved. The caller must keep the range inside RAM.
void put_words(qel::Machine& m, uint32_t vaddr, const std::vector<uint32_t>& words) {
    std::memcpy(m.ram.data() + (vaddr & 0x1FFFFFFF), words.data(), 4 * words.size());
}

// Runs the words at kBase (a SYSCALL follows them) on a machine without
// translated code; kData holds the bytes 0x80, 0x81, ... 0x9F.
Outcome run_words(std::vector<uint32_t> words, const Setup& setup = nullptr, uint64_t budget = 64,
              bool interpreter_costs = false) {
    // 8 MiB of RAM is enough for both areas, since kBase lies at physical 0x00010000 and kData at
    // 0x00100000. A new machine for each call keeps registers and memory from leaking between
    // cases.
    Outcome r{std::make_unique<qel::Machine>(8u << 20), {}};
    qel::Machine& m = *r.m;
    // The NOP fills the word after the SYSCALL. Because words is a by-value parameter, the
    // caller's vector is not extended.
    words.push_back(kSyscall);
    words.push_back(kNop);
    put_words(m, kBase, words);
    // Each byte is 0x80 plus its offset, so a loaded value shows which bytes it came from, and the
    // set top bit makes a missing or wrong sign extension visible.
    for (unsigned i = 0; i < 32; ++i) m.ram[(kData & 0x1FFFFFFF) + i] = static_cast<uint8_t>(0x80 + i);
    m.ctx.cp0[kCp0Status] = 0;   // kernel mode, FR = 0, nothing masked in
    // Status was written straight into the register array, so whatever is derived from it has to
    // be refreshed before the run. A setup that changes Status in a way the test relies on, such
    // as setting FR, must do this again.
    qel_refresh_status_caches(&m.ctx);
    m.ctx.gpr[8] = sx(kData);
    // Runs after the defaults, so a test may override r8, Status or the data bytes.
    if (setup) setup(m);
    qel::RunOptions o;
    // The budget bounds a program that loops or jumps astray. Tests that study the stop itself
    // pass 1.
    o.instruction_budget = budget;
    o.interpreter_costs = interpreter_costs;
    r.result = m.run(kBase, o);
    return r;
}

// ---- Integer and 64-bit instructions ------------------------------------------

struct IntCase {
    // Becomes part of the gtest test name, so it must be unique in its table and use only letters,
    // digits and underscores.
    const char* name;
    uint32_t word;
    uint64_t rs, rt;        // r4, r5
    unsigned exception;     // 8: reached the SYSCALL; else the code raised by the word
    uint64_t r2, hi, lo;    // results (hi/lo checked when the word is a multiply or divide)
    bool hilo;
};

class IntegerVectors : public ::testing::TestWithParam<IntCase> {};

// Runs one word with r4 and r5 as inputs and r2 as the destination. The nonzero seeds in r2, HI
// and LO make a register that was wrongly left alone, or wrongly written, show up in the
// comparison.
TEST_P(IntegerVectors, Execute) {
    const IntCase& c = GetParam();
    Outcome r = run_words({c.word}, [&](qel::Machine& m) {
        m.ctx.gpr[4] = c.rs;
        m.ctx.gpr[5] = c.rt;
        // This is the same pattern as kKeep, which the table expects when r2 must not change. The
        // two have to be altered together.
        m.ctx.gpr[2] = 0x5A5A5A5A5A5A5A5Aull;
        m.ctx.hi = m.ctx.lo = 0x1111;
    });
    EXPECT_EQ(r.result.kind, "guest_exception");
    EXPECT_EQ(r.exc_code(), c.exception);
    // A word that completes leaves EPC at the SYSCALL after it, kBase + 4. A word that traps
    // leaves EPC at itself.
    EXPECT_EQ(r.ctx().cp0[kCp0Epc], c.exception == 8 ? kBase + 4 : kBase);
    EXPECT_EQ(r.ctx().gpr[2], c.r2);
    if (c.hilo) {
        EXPECT_EQ(r.ctx().hi, c.hi);
        EXPECT_EQ(r.ctx().lo, c.lo);
    }
    // Matters for the row that names r0 as its destination: 1 + 2 is computed, yet r0 must still
    // read as zero.
    EXPECT_EQ(r.ctx().gpr[0], 0u);
}

constexpr uint64_t kKeep = 0x5A5A5A5A5A5A5A5Aull;
constexpr uint64_t kMin64 = 0x8000000000000000ull;

// Inputs are full 64-bit registers. Division leaves the quotient in LO and the remainder in HI: -7
// / 2 gives LO = -3 and HI = -1. Division by zero does not trap; HI receives the dividend and LO
// becomes -1 for a dividend of 7 but 1 for a dividend of -7. The smallest integer divided by -1
// yields itself with remainder 0. Set-less-than and trap immediates are sign-extended even for
// unsigned compares, so 0xFFFF becomes the largest 64-bit value and 5 is below it.
const IntCase kIntCases[] = {
    {"addu_wraps_to_32_bits", R(0x21, 4, 5, 2), 0x7FFFFFFF, 1, 8, 0xFFFFFFFF80000000ull, 0, 0, false},
    {"add_overflow_traps_and_keeps_rd", R(0x20, 4, 5, 2), 0x7FFFFFFF, 1, 12, kKeep, 0, 0, false},
    {"add_ignores_upper_bits", R(0x20, 4, 5, 2), 0x1234567800000001ull, 2, 8, 3, 0, 0, false},
    {"sub_overflow", R(0x22, 4, 5, 2), sx(0x80000000), 1, 12, kKeep, 0, 0, false},
    {"subu", R(0x23, 4, 5, 2), 0, 1, 8, ~0ull, 0, 0, false},
    {"dadd_overflow", R(0x2C, 4, 5, 2), 0x7FFFFFFFFFFFFFFFull, 1, 12, kKeep, 0, 0, false},
    {"daddu", R(0x2D, 4, 5, 2), 0x7FFFFFFFFFFFFFFFull, 1, 8, kMin64, 0, 0, false},
    {"dsub_overflow", R(0x2E, 4, 5, 2), kMin64, 1, 12, kKeep, 0, 0, false},
    {"dsubu", R(0x2F, 4, 5, 2), 0, 1, 8, ~0ull, 0, 0, false},
    {"sll_sign_extends", R(0x00, 0, 5, 2, 1), 0, 0x40000001, 8, 0xFFFFFFFF80000002ull, 0, 0, false},
    {"srl_of_negative", R(0x02, 0, 5, 2, 4), 0, sx(0x80000000), 8, 0x08000000, 0, 0, false},
    {"sra", R(0x03, 0, 5, 2, 4), 0, sx(0x80000000), 8, sx(0xF8000000), 0, 0, false},
    {"sllv_uses_five_bits", R(0x04, 4, 5, 2), 36, 1, 8, 16, 0, 0, false},
    {"srlv", R(0x06, 4, 5, 2), 4, sx(0xFFFFFFF0), 8, 0x0FFFFFFF, 0, 0, false},
    {"srav", R(0x07, 4, 5, 2), 4, sx(0xFFFFFF00), 8, sx(0xFFFFFFF0), 0, 0, false},
    {"dsllv_uses_six_bits", R(0x14, 4, 5, 2), 68, 1, 8, 16, 0, 0, false},
    {"dsrlv", R(0x16, 4, 5, 2), 60, kMin64, 8, 8, 0, 0, false},
    {"dsrav", R(0x17, 4, 5, 2), 60, kMin64, 8, ~0ull - 7, 0, 0, false},
    {"dsll", R(0x38, 0, 5, 2, 4), 0, 0x0123456789ABCDEFull, 8, 0x123456789ABCDEF0ull, 0, 0, false},
    {"dsrl", R(0x3A, 0, 5, 2, 4), 0, kMin64, 8, 0x0800000000000000ull, 0, 0, false},
    {"dsra", R(0x3B, 0, 5, 2, 4), 0, kMin64, 8, 0xF800000000000000ull, 0, 0, false},
    {"dsll32", R(0x3C, 0, 5, 2, 1), 0, 3, 8, 0x0000000600000000ull, 0, 0, false},
    {"dsrl32", R(0x3E, 0, 5, 2, 0), 0, 0xFFFFFFFF00000000ull, 8, 0xFFFFFFFF, 0, 0, false},
    {"dsra32", R(0x3F, 0, 5, 2, 4), 0, kMin64, 8, sx(0xF8000000), 0, 0, false},
    {"movz_moves_on_zero", R(0x0A, 4, 5, 2), 7, 0, 8, 7, 0, 0, false},
    {"movz_keeps", R(0x0A, 4, 5, 2), 7, 1, 8, kKeep, 0, 0, false},
    {"movn_moves", R(0x0B, 4, 5, 2), 7, 1, 8, 7, 0, 0, false},
    {"slt_signed", R(0x2A, 4, 5, 2), ~0ull, 1, 8, 1, 0, 0, false},
    {"sltu_unsigned", R(0x2B, 4, 5, 2), ~0ull, 1, 8, 0, 0, 0, false},
    {"and", R(0x24, 4, 5, 2), 0xFF00FF00FF00FF00ull, 0x0FF00FF00FF00FF0ull, 8, 0x0F000F000F000F00ull, 0, 0, false},
    {"or", R(0x25, 4, 5, 2), 0xF0, 0x0F, 8, 0xFF, 0, 0, false},
    {"xor", R(0x26, 4, 5, 2), 0xFF, 0x0F, 8, 0xF0, 0, 0, false},
    {"nor", R(0x27, 4, 5, 2), 0, 0, 8, ~0ull, 0, 0, false},
    {"mult", R(0x18, 4, 5, 0), sx(0xFFFFFFFE), 3, 8, kKeep, ~0ull, sx(0xFFFFFFFA), true},
    {"multu", R(0x19, 4, 5, 0), sx(0xFFFFFFFF), 2, 8, kKeep, 1, sx(0xFFFFFFFE), true},
    {"div_min_by_minus_one", R(0x1A, 4, 5, 0), sx(0x80000000), ~0ull, 8, kKeep, 0, 0xFFFFFFFF80000000ull, true},
    {"div_negative_by_zero", R(0x1A, 4, 5, 0), sx(0xFFFFFFF9), 0, 8, kKeep, sx(0xFFFFFFF9), 1, true},
    {"div_positive_by_zero", R(0x1A, 4, 5, 0), 7, 0, 8, kKeep, 7, ~0ull, true},
    {"div_truncates_toward_zero", R(0x1A, 4, 5, 0), sx(0xFFFFFFF9), 2, 8, kKeep, ~0ull, sx(0xFFFFFFFD), true},
    {"divu_by_zero", R(0x1B, 4, 5, 0), 0x80000005, 0, 8, kKeep, sx(0x80000005), ~0ull, true},
    {"divu", R(0x1B, 4, 5, 0), sx(0xFFFFFFFF), 16, 8, kKeep, 15, 0x0FFFFFFF, true},
    {"dmult_128_bit_product", R(0x1C, 4, 5, 0), ~0ull, kMin64, 8, kKeep, 0, kMin64, true},
    {"dmultu", R(0x1D, 4, 5, 0), kMin64, 2, 8, kKeep, 1, 0, true},
    {"ddiv_min_by_minus_one", R(0x1E, 4, 5, 0), kMin64, ~0ull, 8, kKeep, 0, kMin64, true},
    {"ddiv_by_zero", R(0x1E, 4, 5, 0), kMin64, 0, 8, kKeep, kMin64, 1, true},
    {"ddivu_by_zero", R(0x1F, 4, 5, 0), 5, 0, 8, kKeep, 5, ~0ull, true},
    {"addi_overflow", I(8, 4, 2, 1), 0x7FFFFFFF, 0, 12, kKeep, 0, 0, false},
    {"addiu_negative", I(9, 4, 2, 0xFFFF), 0, 0, 8, ~0ull, 0, 0, false},
    {"slti", I(10, 4, 2, 0xFFFF), sx(0xFFFFFFFE), 0, 8, 1, 0, 0, false},
    {"sltiu_compares_the_extended_immediate_unsigned", I(11, 4, 2, 0xFFFF), 5, 0, 8, 1, 0, 0, false},
    {"andi_zero_extends", I(12, 4, 2, 0xFFFF), ~0ull, 0, 8, 0xFFFF, 0, 0, false},
    {"ori", I(13, 4, 2, 0x8000), kMin64, 0, 8, kMin64 | 0x8000, 0, 0, false},
    {"xori", I(14, 4, 2, 0xFFFF), 0xF0F0, 0, 8, 0x0F0F, 0, 0, false},
    {"lui_sign_extends", I(15, 0, 2, 0x8000), 0, 0, 8, 0xFFFFFFFF80000000ull, 0, 0, false},
    {"daddi_overflow", I(24, 4, 2, 1), 0x7FFFFFFFFFFFFFFFull, 0, 12, kKeep, 0, 0, false},
    {"daddiu", I(25, 4, 2, 0xFFFF), 0, 0, 8, ~0ull, 0, 0, false},
    {"teq_traps", R(0x34, 4, 5, 0), 3, 3, 13, kKeep, 0, 0, false},
    {"tne_equal_passes", R(0x36, 4, 5, 0), 3, 3, 8, kKeep, 0, 0, false},
    {"tge_signed", R(0x30, 4, 5, 0), 1, ~0ull, 13, kKeep, 0, 0, false},
    {"tgeu_unsigned_passes", R(0x31, 4, 5, 0), 1, ~0ull, 8, kKeep, 0, 0, false},
    {"tlt", R(0x32, 4, 5, 0), ~0ull, 1, 13, kKeep, 0, 0, false},
    {"tltu_passes", R(0x33, 4, 5, 0), ~0ull, 1, 8, kKeep, 0, 0, false},
    {"tgei", RI(0x08, 4, 0xFFFF), 0, 0, 13, kKeep, 0, 0, false},
    {"tgeiu_extended_immediate_is_huge", RI(0x09, 4, 0xFFFF), 5, 0, 8, kKeep, 0, 0, false},
    {"tlti", RI(0x0A, 4, 1), ~0ull, 0, 13, kKeep, 0, 0, false},
    {"tltiu", RI(0x0B, 4, 0xFFFF), 5, 0, 13, kKeep, 0, 0, false},
    {"teqi", RI(0x0C, 4, 0xFFFF), ~0ull, 0, 13, kKeep, 0, 0, false},
    {"tnei", RI(0x0E, 4, 0), 0, 0, 8, kKeep, 0, 0, false},
    {"write_to_r0_is_discarded", R(0x21, 4, 5, 0), 1, 2, 8, kKeep, 0, 0, false},
};

// The lambda labels each case with its row name, so a failure points at the table row instead of a
// bare index.
INSTANTIATE_TEST_SUITE_P(Interp, IntegerVectors, ::testing::ValuesIn(kIntCases),
                         [](const ::testing::TestParamInfo<IntCase>& p) { return std::string(p.param.name); });

// Writes HI and LO and reads them back, then tries conditional moves. In those the rt field holds
// the condition number shifted left by 2, with the low bit giving the wanted state: (2 << 2) | 1
// moves when condition 2 is set. Since only condition 2 is set here, r7 keeps its initial zero and
// r9 receives r4.
TEST(Interp, HiLoMovesAndMovfMovt) {
    Outcome r = run_words({R(0x11, 4, 0, 0), R(0x13, 5, 0, 0), R(0x10, 0, 0, 2), R(0x12, 0, 0, 3),
                       R(0x01, 4, (2 << 2) | 1, 6), R(0x01, 4, (2 << 2) | 0, 7), R(0x01, 4, (3 << 2) | 0, 9)},
                      [](qel::Machine& m) {
                          m.ctx.gpr[4] = 0x44;
                          m.ctx.gpr[5] = 0x55;
                          m.ctx.fp_cc[2] = 1;
                      });
    EXPECT_EQ(r.exc_code(), 8u);
    EXPECT_EQ(r.ctx().gpr[2], 0x44u);
    EXPECT_EQ(r.ctx().gpr[3], 0x55u);
    EXPECT_EQ(r.ctx().gpr[6], 0x44u) << "movt cc2";
    EXPECT_EQ(r.ctx().gpr[7], 0u) << "movf cc2 does not move";
    EXPECT_EQ(r.ctx().gpr[9], 0x44u) << "movf cc3 moves";
}

// ---- Loads and stores ---------------------------------------------------------

struct MemCase {
    const char* name;
    uint32_t word;          // base r8 = kData, rt = r5
    uint64_t rt;
    uint64_t want_rt;       // after a load
    // The whole dword is compared, so a store that also touched neighbouring bytes fails the case.
    uint32_t check;         // kData offset of a dword checked after a store (0xFFFF: none)
    uint64_t want_mem;
};

class MemoryVectors : public ::testing::TestWithParam<MemCase> {};

// Runs one load or store. Store rows expect r5 unchanged, so want_rt repeats the input there.
TEST_P(MemoryVectors, Execute) {
    const MemCase& c = GetParam();
    Outcome r = run_words({c.word}, [&](qel::Machine& m) {
        m.ctx.gpr[5] = c.rt;
        // A second base above the data start gives room for a negative offset: kData + 16 - 8
        // reads the bytes 0x88 to 0x8F.
        m.ctx.gpr[9] = sx(kData + 16);
    });
    EXPECT_EQ(r.exc_code(), 8u);
    EXPECT_EQ(r.ctx().gpr[5], c.want_rt);
    if (c.check != 0xFFFF) {
        EXPECT_EQ(r.dword(kData + c.check), c.want_mem);
    }
}

constexpr uint64_t kRt = 0x1122334455667788ull;
// The unaligned rows merge memory with the old register in little-endian order. lwl at offset 1
// puts bytes 0x81 and 0x80 in the top half of the word and keeps 0x7788, giving 0x81807788,
// sign-extended. lwr at offset 1 takes three bytes and keeps 0x55, giving 0x55838281; the old
// upper 32 bits are replaced by the sign extension. swl at offset 1 stores only 0x66 and 0x55, at
// offsets 0 and 1. sdr at offset 6 stores the two lowest bytes, 0x88 and 0x77, at offsets 6 and 7.
const MemCase kMemCases[] = {
    {"lb", I(0x20, 8, 5, 1), 0, sx(0xFFFFFF81), 0xFFFF, 0},
    {"lbu", I(0x24, 8, 5, 1), 0, 0x81, 0xFFFF, 0},
    {"lh", I(0x21, 8, 5, 2), 0, sx(0xFFFF8382), 0xFFFF, 0},
    {"lhu", I(0x25, 8, 5, 2), 0, 0x8382, 0xFFFF, 0},
    {"lw", I(0x23, 8, 5, 4), 0, sx(0x87868584), 0xFFFF, 0},
    {"lwu", I(0x27, 8, 5, 4), 0, 0x87868584, 0xFFFF, 0},
    {"ld", I(0x37, 8, 5, 8), 0, 0x8F8E8D8C8B8A8988ull, 0xFFFF, 0},
    {"ld_negative_offset", I(0x37, 9, 5, 0xFFF8), 0, 0x8F8E8D8C8B8A8988ull, 0xFFFF, 0},
    {"lwl_k1", I(0x22, 8, 5, 1), kRt, sx(0x81807788), 0xFFFF, 0},
    {"lwl_k3_whole_word", I(0x22, 8, 5, 3), kRt, sx(0x83828180), 0xFFFF, 0},
    {"lwr_k1", I(0x26, 8, 5, 1), kRt, 0x55838281, 0xFFFF, 0},
    {"lwr_k0_whole_word", I(0x26, 8, 5, 0), kRt, sx(0x83828180), 0xFFFF, 0},
    {"ldl_k3", I(0x1A, 8, 5, 3), kRt, 0x8382818055667788ull, 0xFFFF, 0},
    {"ldr_k3", I(0x1B, 8, 5, 3), kRt, 0x1122338786858483ull, 0xFFFF, 0},
    {"sb", I(0x28, 8, 5, 3), kRt, kRt, 0, 0x8786858488828180ull},
    {"sh", I(0x29, 8, 5, 2), kRt, kRt, 0, 0x8786858477888180ull},
    {"sw", I(0x2B, 8, 5, 4), kRt, kRt, 0, 0x5566778883828180ull},
    {"sd", I(0x3F, 8, 5, 0), kRt, kRt, 0, kRt},
    {"swl_k1", I(0x2A, 8, 5, 1), kRt, kRt, 0, 0x8786858483825566ull},
    {"swr_k1", I(0x2E, 8, 5, 1), kRt, kRt, 0, 0x8786858466778880ull},
    {"sdl_k1", I(0x2C, 8, 5, 1), kRt, kRt, 0, 0x8786858483821122ull},
    {"sdr_k6", I(0x2D, 8, 5, 6), kRt, kRt, 0, 0x7788858483828180ull},
    {"r0_load_is_discarded", I(0x23, 8, 0, 4), 5, 5, 0xFFFF, 0},
};

INSTANTIATE_TEST_SUITE_P(Interp, MemoryVectors, ::testing::ValuesIn(kMemCases),
                         [](const ::testing::TestParamInfo<MemCase>& p) { return std::string(p.param.name); });

TEST(Interp, LinkedPairs) {
    // LL; SC succeeds; SC again fails. LLD then SC fails on the width and clears the bit.
    Outcome r = run_words({I(0x30, 8, 2, 0), I(0x38, 8, 3, 0), I(0x38, 8, 6, 0), I(0x34, 8, 7, 8), I(0x38, 8, 9, 8)},
                      [](qel::Machine& m) {
                          m.ctx.gpr[3] = 0x1234;
                          m.ctx.gpr[6] = 0x9999;
                          m.ctx.gpr[9] = 0x7777;
                      });
    EXPECT_EQ(r.exc_code(), 8u);
    EXPECT_EQ(r.ctx().gpr[2], sx(0x83828180));
    // SC replaces its source register with the outcome, 1 for stored and 0 for not stored. That is
    // why each SC uses a register of its own, and why memory must be checked separately.
    EXPECT_EQ(r.ctx().gpr[3], 1u);
    EXPECT_EQ(r.ctx().gpr[6], 0u);
    // Still the first SC's value: the second one, carrying 0x9999, had no link left and must not
    // write.
    EXPECT_EQ(r.word(kData), 0x1234u);
    EXPECT_EQ(r.ctx().gpr[7], 0x8F8E8D8C8B8A8988ull);
    EXPECT_EQ(r.ctx().gpr[9], 0u) << "SC after LLD fails";
    EXPECT_EQ(r.word(kData + 8), 0x8B8A8988u);
    EXPECT_EQ(r.ctx().ll_bit, 0u);
    // The link address register holds the physical address shifted right by 4. Offsets 0 and 8
    // both give 0x00100000 >> 4 = 0x10000, so the later LLD leaves the same value as the LL.
    EXPECT_EQ(r.ctx().cp0[kCp0LLAddr], (kData & 0x1FFFFFFF) >> 4);
}

// A word load at offset 2 must fault before r5 is written back, with the bad address in BadVAddr
// and EPC at the load itself.
TEST(Interp, MisalignedLoadRaisesAddressError) {
    Outcome r = run_words({I(0x23, 8, 5, 2)});
    EXPECT_EQ(r.exc_code(), 4u);
    EXPECT_EQ(r.ctx().cp0[kCp0BadVAddr], kData + 2);
    EXPECT_EQ(r.ctx().cp0[kCp0Epc], kBase);
}

// ---- Branches and delay slots ------------------------------------------------------

TEST(Interp, NotTakenLikelySkipsItsDelaySlotAndCountsOnlyTheBranch) {
    // beql a0,$0 with a0 = 1 ; addiu v0,1
    Outcome r = run_words({I(0x14, 4, 0, 4), I(9, 0, 2, 1)}, [](qel::Machine& m) { m.ctx.gpr[4] = 1; }, 1);
    // With a budget of 1 the run ends right after the branch. The annulled slot is neither
    // executed nor counted, yet pc has moved past it to kBase + 8.
    EXPECT_EQ(r.result.kind, "instruction_budget");
    EXPECT_EQ(r.result.instructions, 1u);
    EXPECT_EQ(r.result.pc, kBase + 8);
    EXPECT_EQ(r.ctx().gpr[2], 0u);
}

TEST(Interp, BranchesJumpsAndLinks) {
    // Displacements count words from the delay slot: 4 + 15 * 4 = 0x40, which is why the relative
    // branches below carry 15. The j and jal rows encode the same address as a word index,
    // 0x00010040 >> 2 = 0x4010, with the top four bits taken from the pc.
    const uint32_t target = kBase + 0x40;
    const struct {
        const char* name;
        uint32_t branch;
        uint64_t r4;
        bool taken;
        int link_reg;   // -1 none
    } cases[] = {
        {"beq taken", I(4, 4, 4, 15), 0, true, -1},
        {"bne not taken", I(5, 4, 4, 15), 0, false, -1},
        {"blez of zero", I(6, 4, 0, 15), 0, true, -1},
        {"bgtz of negative", I(7, 4, 0, 15), ~0ull, false, -1},
        {"bltz", RI(0x00, 4, 15), ~0ull, true, -1},
        {"bgez of negative", RI(0x01, 4, 15), ~0ull, false, -1},
        {"bltzal not taken still links", RI(0x10, 4, 15), 1, false, 31},
        {"bgezal", RI(0x11, 4, 15), 1, true, 31},
        {"j", 0x08000000u | ((target & 0x0FFFFFFF) >> 2), 0, true, -1},
        {"jal", 0x0C000000u | ((target & 0x0FFFFFFF) >> 2), 0, true, 31},
        {"jr", R(0x08, 4, 0, 0), sx(target), true, -1},
        {"jalr rd=rs uses the old rs", R(0x09, 4, 0, 4), sx(target), true, 4},
        {"bc1t cc5", 0x45000000u | (5 << 18) | (1 << 16) | 15, 0, true, -1},
        {"bc1f cc5", 0x45000000u | (5 << 18) | 15, 0, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The two possible ends get separate SYSCALLs, so EPC alone tells which way the branch
        // went.
        std::vector<uint32_t> words(0x50 / 4, kNop);
        words[0] = c.branch;
        words[1] = I(9, 0, 3, 7);        // delay slot: addiu v1,7
        words[2] = kSyscall;              // fall-through stop
        words[0x40 / 4] = kSyscall;       // taken stop
        Outcome r = run_words(words, [&](qel::Machine& m) {
            m.ctx.gpr[4] = c.r4;
            // Set for each row but read only by the bc1 rows, where bits 18 to 20 select the
            // condition and bit 16 the state that takes the branch.
            m.ctx.fp_cc[5] = 1;
        });
        EXPECT_EQ(r.exc_code(), 8u);
        EXPECT_EQ(r.ctx().cp0[kCp0Epc], c.taken ? target : kBase + 8);
        EXPECT_EQ(r.ctx().gpr[3], 7u) << "delay slot ran";
        if (c.link_reg >= 0) {
            // The link address skips the delay slot. In the jalr row the link overwrites r4, the
            // register that also holds the target, so the target must have been read first;
            // otherwise EPC would not be the target.
            EXPECT_EQ(r.ctx().gpr[c.link_reg], sx(kBase + 8));
        }
        // The branch, its slot and the SYSCALL, whether or not the branch is taken.
        EXPECT_EQ(r.result.instructions, 3u);
    }
}

// A budget that ends on a taken branch: the delay slot still runs within the
// run, so the stop is at the target and a run resumed from the stop's pc, or
// from a checkpoint taken there, continues at the target.
TEST(Interp, BudgetEndingOnABranchFinishesItsDelaySlot) {
    const uint32_t target = kBase + 0x40;
    const struct {
        const char* name;
        uint32_t branch;
    } cases[] = {
        {"beq taken", I(4, 0, 0, 15)},
        {"beql taken", I(0x14, 0, 0, 15)},
        {"jr", R(0x08, 4, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> words(0x50 / 4, kNop);
        words[0] = c.branch;
        words[1] = I(9, 0, 3, 7);        // delay slot: addiu v1,7
        words[2] = kSyscall;              // fall-through stop
        words[0x40 / 4] = kSyscall;       // taken stop
        // The budget is 1, but the expected count is 2, because the branch and its slot are not
        // split. Stopping between them would lose the pending target, since a plain pc cannot
        // express it.
        Outcome r = run_words(words, [&](qel::Machine& m) { m.ctx.gpr[4] = sx(target); }, 1);
        EXPECT_EQ(r.result.kind, "instruction_budget");
        EXPECT_EQ(r.result.pc, target);
        EXPECT_EQ(r.ctx().pc, target);
        EXPECT_EQ(r.result.instructions, 2u) << "the delay slot is counted";
        EXPECT_EQ(r.ctx().gpr[3], 7u) << "delay slot ran";
        EXPECT_EQ(r.ctx().in_delay_slot, 0u);

        // The state has to be saved before the loop, because the first pass resumes r.m itself and
        // changes it. The restored machine then starts from the same point as the original did.
        const std::vector<uint8_t> saved = r.m->save_network_state();
        qel::Machine restored(8u << 20);
        restored.load_network_state(saved, true);
        for (qel::Machine* m : {r.m.get(), &restored}) {
            SCOPED_TRACE(m == r.m.get() ? "resumed" : "restored from a checkpoint");
            qel::RunOptions o;
            o.instruction_budget = 64;
            const qel::RunResult resumed = m->run(r.result.pc, o);
            EXPECT_EQ(resumed.kind, "guest_exception");
            EXPECT_EQ((m->ctx.cp0[kCp0Cause] >> 2) & 31, 8u);
            EXPECT_EQ(m->ctx.cp0[kCp0Epc], target);
            // The count carries on across the stop and through the saved state: 2 instructions
            // before, plus the SYSCALL at the target.
            EXPECT_EQ(resumed.instructions, 3u);
        }
    }
}

// The add in the slot overflows with 0x7FFFFFFF + 0x7FFFFFFF. EPC must name the branch, not the
// slot, and bit 31 of Cause must be set, so that a return re-executes the branch together with its
// slot.
TEST(Interp, ExceptionInADelaySlotHasBranchDelaySemantics) {
    Outcome r = run_words({I(4, 0, 0, 3), R(0x20, 4, 4, 2)}, [](qel::Machine& m) { m.ctx.gpr[4] = 0x7FFFFFFF; });
    EXPECT_EQ(r.exc_code(), 12u);
    EXPECT_EQ(r.ctx().cp0[kCp0Epc], kBase);
    EXPECT_EQ(r.ctx().cp0[kCp0Cause] >> 31, 1u);
}

// The first branch is accepted and the second one, in its slot, is refused. Both are counted,
// while pc and the reported word 0x10000003 identify the slot.
TEST(Interp, BranchInADelaySlotStopsAtTheSlotAfterBothSteps) {
    Outcome r = run_words({I(4, 0, 0, 3), I(4, 0, 0, 3)});
    EXPECT_EQ(r.result.kind, "unsupported_instruction");
    EXPECT_EQ(r.result.message, "untranslated MIPS instruction 0x10000003");
    EXPECT_EQ(r.result.pc, kBase + 4);
    EXPECT_EQ(r.result.instructions, 2u);
}

// Words the interpreter does not take must end the run at their own address instead of raising a
// guest exception. The message is compared in full, so the eight lowercase hex digits with leading
// zeros are part of the expected text.
TEST(Interp, RefusedInstructionsStopWithTheirWord) {
    for (uint32_t w : {0x70851002u /* mul */, 0x48000000u /* cop2 */, 0x00000005u, 0x00000028u, 0xC8000000u,
                       0xEC000000u, 0x041F0000u, 0x40400000u, 0x42000020u, 0x44600000u, 0x4C000002u,
                       FP(W, 0, 2, 0, 0) /* add.w */, FP(S, 0, 2, 0, 32) /* cvt.s.s */, FP(D, 0, 2, 0, 33),
                       0x7C000000u /* special3 */, 0x74000000u /* jalx */}) {
        char want[64];
        std::snprintf(want, sizeof want, "untranslated MIPS instruction 0x%08x", w);
        // Each word gets its own machine, so an earlier stop cannot influence the next one.
        Outcome r = run_words({w});
        EXPECT_EQ(r.result.kind, "unsupported_instruction") << want;
        EXPECT_EQ(r.result.message, want);
        EXPECT_EQ(r.result.pc, kBase);
    }
}

// ---- Floating point ---------------------------------------------------------------

struct FpCase {
    const char* name;
    uint32_t word;          // operands f2, f4, f6; result f0 (or a GPR for moves)
    // Raw register contents, not numbers. Singles and 32-bit integers occupy the low half, so 1.0f
    // is written as 0x3F800000.
    uint64_t f2, f4, f6;
    uint32_t fcr31;         // before
    unsigned exception;     // 8 reached the SYSCALL, 15 FP exception
    uint64_t f0;            // want (f0 starts as 0xDEAD...)
    uint32_t fcr31_after;
};

class FpVectors : public ::testing::TestWithParam<FpCase> {};

constexpr uint64_t kDead = 0xDEADBEEFDEADBEEFull;

// Runs one word on even registers, since Status has FR clear and odd doubles are refused in that
// mode. When the exception is 15, f0 must still hold its seed and Flags must be as before; only
// Cause records the event.
TEST_P(FpVectors, Execute) {
    const FpCase& c = GetParam();
    Outcome r = run_words({c.word}, [&](qel::Machine& m) {
        m.ctx.fpr[0] = kDead;
        m.ctx.fpr[2] = c.f2;
        m.ctx.fpr[4] = c.f4;
        m.ctx.fpr[6] = c.f6;
        m.ctx.fcr31 = c.fcr31;
    });
    EXPECT_EQ(r.exc_code(), c.exception);
    EXPECT_EQ(r.ctx().fpr[0], c.f0) << std::hex << r.ctx().fpr[0];
    EXPECT_EQ(r.ctx().fcr31, c.fcr31_after) << std::hex << r.ctx().fcr31;
}

// A 32-bit result written to f0 must leave the upper half of the seed in place. The helpers below
// build that expectation: s_in_dead(1.0f) is 0xDEADBEEF3F800000.
constexpr uint64_t kDeadHi = 0xDEADBEEF00000000ull;
uint64_t s(float f) { return sbits(f); }
uint64_t s_in_dead(float f) { return kDeadHi | sbits(f); }
uint64_t w_in_dead(uint32_t v) { return kDeadHi | v; }
// One bit for each IEEE condition: inexact, underflow, overflow, division by zero and invalid. The
// helpers below shift these bits into the three fields of fcr31, so overflow with inexact gives
// 0x5000 in Cause and 0x14 in Flags. The two lowest bits of the register are the rounding mode;
// the rows use 0 for nearest, 2 for up and 3 for down.
constexpr uint32_t kI = 1, kU = 2, kO = 4, kZ = 8, kV = 16;
constexpr uint32_t cause(uint32_t f) { return f << 12; }
constexpr uint32_t flags(uint32_t f) { return f << 2; }
constexpr uint32_t enable(uint32_t f) { return f << 7; }

// Conversions that cannot be represented give the most negative integer and raise V. The range
// test for trunc.w looks at the unrounded operand, so -2147483648.5 is invalid although truncation
// would fit. cvt.w rounds 2147483647.5 to 2147483648 first and reports both V and I. Multiply-add
// rounds twice: (1 + 2^-30) * (1 - 2^-30) rounds to 1.0, and adding -1.0 gives 0.0, where a fused
// operation would leave -2^-60. The negated forms negate the final result: -(2 * 3 - 1) = -5.
const FpCase kFpCases[] = {
    {"add_s_exact", FP(S, 4, 2, 0, 0), s(1.0f), s(2.0f), 0, 0, 8, s_in_dead(3.0f), 0},
    {"add_s_inexact", FP(S, 4, 2, 0, 0), s(1.0f), s(1e-10f), 0, 0, 8, s_in_dead(1.0f), cause(kI) | flags(kI)},
    {"sub_d", FP(D, 4, 2, 0, 1), dbits(1.0), dbits(3.0), 0, 0, 8, dbits(-2.0), 0},
    {"mul_s_overflow", FP(S, 4, 2, 0, 2), s(1e38f), s(1e38f), 0, 0, 8, s_in_dead(INFINITY),
     cause(kO | kI) | flags(kO | kI)},
    {"mul_d_underflow", FP(D, 4, 2, 0, 2), dbits(1e-200), dbits(1e-200), 0, 0, 8, 0, cause(kU | kI) | flags(kU | kI)},
    {"div_d_by_zero", FP(D, 4, 2, 0, 3), dbits(1.0), dbits(0.0), 0, flags(kI), 8, dbits(INFINITY),
     cause(kZ) | flags(kZ | kI)},
    {"div_d_by_zero_enabled_traps", FP(D, 4, 2, 0, 3), dbits(1.0), dbits(0.0), 0, enable(kZ) | flags(kI), 15, kDead,
     cause(kZ) | enable(kZ) | flags(kI)},
    {"div_d_inexact_enabled_traps", FP(D, 4, 2, 0, 3), dbits(1.0), dbits(3.0), 0, enable(kI), 15, kDead,
     cause(kI) | enable(kI)},
    {"div_d_zero_by_zero", FP(D, 4, 2, 0, 3), dbits(0.0), dbits(0.0), 0, 0, 8, 0xFFF8000000000000ull,
     cause(kV) | flags(kV)},
    {"sqrt_d", FP(D, 0, 2, 0, 4), dbits(2.25), 0, 0, 0, 8, dbits(1.5), 0},
    {"sqrt_s_negative", FP(S, 0, 2, 0, 4), s(-1.0f), 0, 0, 0, 8, kDeadHi | 0xFFC00000u, cause(kV) | flags(kV)},
    {"abs_s_clears_cause", FP(S, 0, 2, 0, 5), s(-2.0f), 0, 0, cause(kI), 8, s_in_dead(2.0f), 0},
    {"neg_d", FP(D, 0, 2, 0, 7), dbits(2.0), 0, 0, 0, 8, dbits(-2.0), 0},
    {"mov_d_keeps_cause", FP(D, 0, 2, 0, 6), dbits(2.0), 0, 0, cause(kI), 8, dbits(2.0), cause(kI)},
    {"round_w_d_ties_to_even", FP(D, 0, 2, 0, 12), dbits(2.5), 0, 0, 2 /* RM up */, 8, w_in_dead(2),
     2 | cause(kI) | flags(kI)},
    {"round_l_d_ties_to_even", FP(D, 0, 2, 0, 8), dbits(3.5), 0, 0, 0, 8, 4, cause(kI) | flags(kI)},
    {"trunc_w_d", FP(D, 0, 2, 0, 13), dbits(-2.7), 0, 0, 0, 8, w_in_dead(0xFFFFFFFE), cause(kI) | flags(kI)},
    {"trunc_w_s_exact", FP(S, 0, 2, 0, 13), s(7.0f), 0, 0, 0, 8, w_in_dead(7), 0},
    {"trunc_w_d_out_of_range", FP(D, 0, 2, 0, 13), dbits(3e9), 0, 0, 0, 8, w_in_dead(0x80000000),
     cause(kV) | flags(kV)},
    {"trunc_w_d_just_below_range_is_invalid", FP(D, 0, 2, 0, 13), dbits(-2147483648.5), 0, 0, 0, 8,
     w_in_dead(0x80000000), cause(kV) | flags(kV)},
    {"trunc_w_d_lowest", FP(D, 0, 2, 0, 13), dbits(-2147483648.0), 0, 0, 0, 8, w_in_dead(0x80000000), 0},
    {"trunc_w_s_nan", FP(S, 0, 2, 0, 13), 0x7F800001u, 0, 0, 0, 8, w_in_dead(0x80000000), cause(kV) | flags(kV)},
    {"trunc_l_d_two_to_63", FP(D, 0, 2, 0, 9), dbits(9223372036854775808.0), 0, 0, 0, 8, 0x8000000000000000ull,
     cause(kV) | flags(kV)},
    {"trunc_l_d_infinity", FP(D, 0, 2, 0, 9), dbits(-INFINITY), 0, 0, 0, 8, 0x8000000000000000ull,
     cause(kV) | flags(kV)},
    {"trunc_w_invalid_enabled_traps", FP(D, 0, 2, 0, 13), dbits(3e9), 0, 0, enable(kV), 15, kDead,
     cause(kV) | enable(kV)},
    {"ceil_w_d", FP(D, 0, 2, 0, 14), dbits(2.1), 0, 0, 0, 8, w_in_dead(3), cause(kI) | flags(kI)},
    {"floor_w_d", FP(D, 0, 2, 0, 15), dbits(-2.1), 0, 0, 0, 8, w_in_dead(0xFFFFFFFD), cause(kI) | flags(kI)},
    {"ceil_l_s_nan", FP(S, 0, 2, 0, 10), 0x7FC00000u, 0, 0, 0, 8, 0x8000000000000000ull, cause(kV) | flags(kV)},
    {"floor_l_d", FP(D, 0, 2, 0, 11), dbits(-0.5), 0, 0, 0, 8, ~0ull, cause(kI) | flags(kI)},
    {"cvt_w_d_current_mode_nearest", FP(D, 0, 2, 0, 36), dbits(2.5), 0, 0, 0, 8, w_in_dead(2), cause(kI) | flags(kI)},
    {"cvt_w_d_current_mode_up", FP(D, 0, 2, 0, 36), dbits(2.5), 0, 0, 2, 8, w_in_dead(3), 2 | cause(kI) | flags(kI)},
    {"cvt_w_d_current_mode_down", FP(D, 0, 2, 0, 36), dbits(-2.5), 0, 0, 3, 8, w_in_dead(0xFFFFFFFD),
     3 | cause(kI) | flags(kI)},
    {"cvt_w_d_rounded_out_of_range", FP(D, 0, 2, 0, 36), dbits(2147483647.5), 0, 0, 0, 8, w_in_dead(0x80000000),
     cause(kV | kI) | flags(kV | kI)},
    {"cvt_l_s", FP(S, 0, 2, 0, 37), s(-3.0f), 0, 0, 0, 8, ~0ull - 2, 0},
    {"cvt_s_d_inexact", FP(D, 0, 2, 0, 32), dbits(0.1), 0, 0, 0, 8, s_in_dead(0.1f), cause(kI) | flags(kI)},
    {"cvt_s_d_overflow", FP(D, 0, 2, 0, 32), dbits(1e300), 0, 0, 0, 8, s_in_dead(INFINITY),
     cause(kO | kI) | flags(kO | kI)},
    {"cvt_d_s", FP(S, 0, 2, 0, 33), s(0.1f), 0, 0, 0, 8, dbits(static_cast<double>(0.1f)), 0},
    {"cvt_s_w_inexact", FP(W, 0, 2, 0, 32), 16777217, 0, 0, 0, 8, s_in_dead(16777216.0f), cause(kI) | flags(kI)},
    {"cvt_d_w_negative", FP(W, 0, 2, 0, 33), 0xFFFFFFFFu, 0, 0, 0, 8, dbits(-1.0), 0},
    {"cvt_s_l", FP(L, 0, 2, 0, 32), 1ull << 40, 0, 0, 0, 8, s_in_dead(1099511627776.0f), 0},
    {"cvt_d_l_inexact_rounds_in_mode", FP(L, 0, 2, 0, 33), (1ull << 53) + 1, 0, 0, 2, 8,
     dbits(9007199254740994.0), 2 | cause(kI) | flags(kI)},
    {"recip_d", FP(D, 0, 2, 0, 21), dbits(4.0), 0, 0, 0, 8, dbits(0.25), 0},
    {"recip_s_zero", FP(S, 0, 2, 0, 21), s(0.0f), 0, 0, 0, 8, s_in_dead(INFINITY), cause(kZ) | flags(kZ)},
    {"rsqrt_d", FP(D, 0, 2, 0, 22), dbits(4.0), 0, 0, 0, 8, dbits(0.5), 0},
    {"madd_s", X(6, 4, 2, 0, 0x20), s(2.0f), s(3.0f), s(1.0f), 0, 8, s_in_dead(7.0f), 0},
    {"msub_d", X(6, 4, 2, 0, 0x29), dbits(2.0), dbits(3.0), dbits(1.0), 0, 8, dbits(5.0), 0},
    {"nmadd_d", X(6, 4, 2, 0, 0x31), dbits(2.0), dbits(3.0), dbits(1.0), 0, 8, dbits(-7.0), 0},
    {"nmsub_s", X(6, 4, 2, 0, 0x38), s(2.0f), s(3.0f), s(1.0f), 0, 8, s_in_dead(-5.0f), 0},
    {"madd_d_is_not_fused", X(6, 4, 2, 0, 0x21), dbits(1.0 + 0x1p-30), dbits(1.0 - 0x1p-30), dbits(-1.0), 0, 8,
     dbits(0.0), cause(kI) | flags(kI)},
    {"movz_d_moves", FP(D, 0, 2, 0, 18), dbits(1.0), 0, 0, 0, 8, dbits(1.0), 0},
    {"movn_s_keeps", FP(S, 0, 2, 0, 19), s(1.0f), 0, 0, 0, 8, kDead, 0},
    {"movt_d_cc0_clear_keeps", FP(D, 1, 2, 0, 17), dbits(1.0), 0, 0, 0, 8, kDead, 0},
    {"movf_d_cc0_clear_moves", FP(D, 0, 2, 0, 17), dbits(1.0), 0, 0, 0, 8, dbits(1.0), 0},
};

INSTANTIATE_TEST_SUITE_P(Interp, FpVectors, ::testing::ValuesIn(kFpCases),
                         [](const ::testing::TestParamInfo<FpCase>& p) { return std::string(p.param.name); });

TEST(Interp, CompareThenBranchOnTheCondition) {
    // c.olt.d cc3, f2, f4 ; bc1t cc3 +2 ; nop ; syscall ; (target) addiu v0,1 ; syscall
    Outcome r = run_words({FP(D, 4, 2, 3 << 2, 0x34), 0x45000000u | (3 << 18) | (1 << 16) | 3, kNop, kSyscall, kNop,
                       I(9, 0, 2, 1)},
                      [](qel::Machine& m) {
                          m.ctx.fpr[2] = dbits(1.0);
                          m.ctx.fpr[4] = dbits(2.0);
                      });
    // Code 8 alone proves little, because the fall-through path also ends on a SYSCALL. The addiu
    // sits at word 5, reached from the branch at word 1 by 1 + 1 + 3, so r2 = 1 shows that the
    // branch was taken.
    EXPECT_EQ(r.exc_code(), 8u);
    EXPECT_EQ(r.ctx().fp_cc[3], 1u);
    EXPECT_EQ(r.ctx().gpr[2], 1u) << "branch taken";
    // c.seq.s with a quiet NaN raises V and traps when V is enabled.
    Outcome t = run_words({FP(S, 4, 2, 0, 0x3A)}, [](qel::Machine& m) {
        m.ctx.fpr[2] = 0x7F800001u;
        // With the V enable set, the signaling compare must trap and leave the V flag clear, which
        // is why the expected value below has no Flags part.
        m.ctx.fcr31 = enable(kV);
    });
    EXPECT_EQ(t.exc_code(), 15u);
    EXPECT_EQ(t.ctx().fcr31, cause(kV) | enable(kV));
}

TEST(Interp, MovesBetweenRegisterFilesAndControlRegisters) {
    Outcome r = run_words({0x44820000u | (1 << 11),   // mtc1 v0,f1 (FR=0: high half of f0)
                       0x44030800u,               // mfc1 v1,f1
                       0x44A22000u,               // dmtc1 v0,f4
                       0x44262000u,               // dmfc1 a2,f4
                       0x44C70000u | (31 << 11),  // ctc1 a3,fcr31
                       0x44490000u | (31 << 11),  // cfc1 t1,fcr31
                       0x444A0000u},              // cfc1 t2,fcr0
                      [](qel::Machine& m) {
                          m.ctx.gpr[2] = 0xFFFFFFFF87654321ull;
                          // Sets the eight condition bits (23 and 25 to 31), bit 24 and rounding
                          // mode 3, while Cause and Enables stay zero so that the write itself
                          // does not trap. The conditions must then appear in fp_cc, and reading
                          // the register back must sign-extend it.
                          m.ctx.gpr[7] = 0xFF800003u;
                      });
    EXPECT_EQ(r.exc_code(), 8u);
    // With FR clear, f1 has no storage of its own here: it is the upper half of the even register
    // f0.
    EXPECT_EQ(r.ctx().fpr[0] >> 32, 0x87654321u);
    EXPECT_EQ(r.ctx().gpr[3], sx(0x87654321));
    EXPECT_EQ(r.ctx().gpr[6], 0xFFFFFFFF87654321ull);
    EXPECT_EQ(r.ctx().gpr[9], sx(0xFF800003));
    EXPECT_EQ(r.ctx().gpr[10], 0x2300u);
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(r.ctx().fp_cc[i], 1u);
}

// In the indexed forms a load names its register in the fd field and a store in the fs field. The
// order matters: swxc1 overwrites offset 8, so the loads from that offset have to come first.
TEST(Interp, FpLoadsAndStoresDirectAndIndexed) {
    Outcome r = run_words({I(0x31, 8, 2, 4),          // lwc1 f2,4(t0)
                       I(0x35, 8, 4, 8),          // ldc1 f4,8(t0)
                       X(8, 9, 0, 6, 0x00),       // lwxc1 f6,t1(t0)
                       X(8, 9, 0, 10, 0x01),      // ldxc1 f10,t1(t0)  (t1 = 8)
                       I(0x39, 8, 2, 16),         // swc1 f2,16(t0)
                       I(0x3D, 8, 4, 24),         // sdc1 f4,24(t0)
                       X(8, 9, 2, 0, 0x08),       // swxc1 f2,t1(t0) -> offset 8
                       X(8, 9, 0, 0, 0x0F)},      // prefx: nothing
                      [](qel::Machine& m) { m.ctx.gpr[9] = 8; });
    EXPECT_EQ(r.exc_code(), 8u);
    // A single load defines just the low half of the register, so the comparison leaves the upper
    // half out.
    EXPECT_EQ(r.ctx().fpr[2] & 0xFFFFFFFF, 0x87868584u);
    EXPECT_EQ(r.ctx().fpr[4], 0x8F8E8D8C8B8A8988ull);
    EXPECT_EQ(r.ctx().fpr[6] & 0xFFFFFFFF, 0x8B8A8988u);
    EXPECT_EQ(r.ctx().fpr[10], 0x8F8E8D8C8B8A8988ull);
    EXPECT_EQ(r.word(kData + 16), 0x87868584u);
    EXPECT_EQ(r.dword(kData + 24), 0x8F8E8D8C8B8A8988ull);
    // The word at offset 8 held 0x8B8A8988 when the loads ran and now holds f2, which shows that
    // the index register was added to the base.
    EXPECT_EQ(r.word(kData + 8), 0x87868584u);
}

TEST(Interp, OddDoubleRegisterWithFrClearAndBadControlRegisterFail) {
    const struct {
        const char* name;
        uint32_t word;
        const char* message;
    } cases[] = {
        {"add.d f1", FP(D, 4, 1, 0, 0), "invalid odd double FPR in FR=0"},
        {"ldc1 f3", I(0x35, 8, 3, 0), "invalid odd double FPR in FR=0"},
        {"cvt.l.d into f5", FP(D, 0, 2, 5, 37), "invalid odd double FPR in FR=0"},
        {"cfc1 fcr25", 0x44420000u | (25 << 11), "unsupported FCR register"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r = run_words({c.word});
        // A different kind from the "unsupported_instruction" of refused words: the instruction is
        // known, but its register operand is not accepted.
        EXPECT_EQ(r.result.kind, "unsupported");
        // Requires the message to begin with the given text; anything that follows it is not
        // compared.
        EXPECT_EQ(r.result.message.find(c.message), 0u) << r.result.message;
    }
    // With FR set, odd doubles are registers of their own.
    Outcome fr = run_words({FP(D, 4, 1, 0, 0)}, [](qel::Machine& m) {
        // Bit 26 is FR. run_words has already refreshed the derived state for Status = 0, so it
        // must be refreshed again here, or the odd register would still be judged by the old mode.
        m.ctx.cp0[kCp0Status] = 1u << 26;
        qel_refresh_status_caches(&m.ctx);
        m.ctx.fpr[1] = dbits(1.0);
        m.ctx.fpr[4] = dbits(2.0);
    });
    EXPECT_EQ(fr.exc_code(), 8u);
    EXPECT_EQ(fr.ctx().fpr[0], dbits(3.0));
}

// ---- CP0 and ERET -----------------------------------------------------------------

TEST(Interp, EretReturnsToEpcWithoutADelaySlot) {
    // Eight words put the appended SYSCALL at kBase + 0x20, and the resume point lies halfway, at
    // 0x10. Anything executed straight after the ERET would therefore show up in r2.
    std::vector<uint32_t> words(0x20 / 4, kNop);
    words[0] = 0x42000018u;           // eret
    words[1] = I(9, 0, 2, 1);         // never runs
    words[0x10 / 4] = 0x40036000u;    // mfc0 v1,Status (resumed here)
    Outcome r = run_words(words, [](qel::Machine& m) {
        m.ctx.cp0[kCp0Epc] = kBase + 0x10;
        m.ctx.cp0[kCp0Status] = 0x2;   // EXL
        m.ctx.ll_bit = 1;
    });
    EXPECT_EQ(r.exc_code(), 8u);
    EXPECT_EQ(r.ctx().gpr[2], 0u);
    // The mask covers EXL and ERL, bits 1 and 2.
    EXPECT_EQ(r.ctx().gpr[3] & 0x6, 0u) << "EXL cleared";
    // The SYSCALL can record a new EPC only because EXL was cleared; with EXL still set, EPC would
    // have stayed at kBase + 0x10.
    EXPECT_EQ(r.ctx().cp0[kCp0Epc], kBase + 0x20) << "the syscall after the resumed code";
}

// ---- Eligibility and statistics ----------------------------------------------------

TEST(Interp, Eligibility) {
    // RAM ends at physical 0x00800000, so 0xA07FFFFC names its last word through the uncached
    // window and 0x80800000 is the first address past it.
    qel::Machine m(8u << 20);
    EXPECT_TRUE(qel::guest_interp_eligible(m, 0x80001000));
    EXPECT_TRUE(qel::guest_interp_eligible(m, 0xA07FFFFC));
    EXPECT_FALSE(qel::guest_interp_eligible(m, 0x80800000)) << "outside RAM";
    EXPECT_FALSE(qel::guest_interp_eligible(m, 0x80001002)) << "unaligned";
    EXPECT_FALSE(qel::guest_interp_eligible(m, 0x00400000)) << "mapped without a program";
    // The checks build on one machine, changed step by step. Loading a program makes mapped
    // addresses eligible, and clearing the option then rejects even a RAM address that was
    // accepted at the start.
    m.program_loaded = true;
    EXPECT_TRUE(qel::guest_interp_eligible(m, 0x00400000));
    m.options.interpret_untranslated = false;
    EXPECT_FALSE(qel::guest_interp_eligible(m, 0x80001000));
}

TEST(Interp, StopOnUntranslatedStopsInsteadOfInterpreting) {
    qel::guest_interp_stop_on_untranslated = true;
    Outcome r = run_words({I(9, 0, 2, 1)});
    // The switch is global, so it is put back right after the run, before any check; left on, it
    // would stop later tests at their first untranslated word.
    qel::guest_interp_stop_on_untranslated = false;
    EXPECT_EQ(r.result.kind, "missing_translation");
    EXPECT_EQ(r.result.message, "no generated code chunk contains 0x80010000");
    // The stop comes before the first word executes, so nothing is counted.
    EXPECT_EQ(r.result.instructions, 0u);
}

TEST(Interp, ARunOfStraightCodeIsOneEntry) {
    qel::GuestInterpStats& s = qel::guest_interp_stats();
    // The counters are shared and other tests may already have raised them, so the checks below
    // use differences from this snapshot.
    const uint64_t entries = s.entries, units = s.units, instructions = s.instructions;
    // 3 straight instructions, a branch with its slot, then the syscall (which retires).
    std::vector<uint32_t> words = {I(9, 0, 2, 1), I(9, 0, 2, 2), I(9, 0, 2, 3), I(4, 0, 0, 1), kNop, kNop};
    Outcome r = run_words(words);
    EXPECT_EQ(r.exc_code(), 8u);
    EXPECT_EQ(s.entries - entries, 1u);
    // A branch and its slot form a single unit but two instructions, so 4 + 1 + 1 units correspond
    // to 4 + 2 + 1 = 7 instructions. The fourth straight unit is the NOP at the branch target.
    EXPECT_EQ(s.units - units, 6u) << "4 straight units, 1 branch unit, the syscall";
    EXPECT_EQ(s.instructions - instructions, 7u);
}

TEST(Interp, DistinctEntryNoticeStopsAfter64) {
    qel::GuestInterpStats& s = qel::guest_interp_stats();
    // The test needs empty address records to count from zero, so the shared statistics are copied
    // here and put back at the end.
    const qel::GuestInterpStats saved = s;
    s.entry_pcs.clear();
    s.distinct = 0;
    s.more_notice_printed = false;
    qel::Machine m(8u << 20);
    m.ctx.cp0[kCp0Status] = 0;
    qel_refresh_status_caches(&m.ctx);
    m.ctx.gpr[31] = 0xFFFFFFFF80001234ull;
    testing::internal::CaptureStderr();
    // The interpreter is called directly, 64 bytes apart and on zeroed RAM, which decodes as NOPs.
    // Clearing continuation before each call makes it count as a new entry rather than as a
    // continuation of the previous one. 80 addresses go well past the limit of 64.
    for (uint32_t i = 0; i < 80; ++i) {
        s.continuation = 0;
        qel::guest_interpret(m.ram.data(), &m.ctx, 0x80200000u + 64 * i);   // a NOP each
    }
    s.continuation = 0;
    qel::guest_interpret(m.ram.data(), &m.ctx, 0x80200000u);   // an old pc: an entry, nothing printed
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string notice = "QEL interpreter: more than 64 distinct addresses, further ones are only counted\n";
    // 64 address lines plus one closing notice; the remaining 16 new addresses and the repeated
    // one print nothing.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 65);
    EXPECT_EQ(err.find("QEL interpreter: running untranslated RAM code at 0x80200000 (ra=0x80001234, word 0x00000000)\n"),
              0u);
    const size_t first = err.find(notice);
    EXPECT_EQ(first, err.size() - notice.size()) << "once, after the 64th line";
    // The repeated address does not count again, so 81 calls leave 80 distinct addresses, and
    // those past the printing limit are still recorded.
    EXPECT_EQ(s.distinct, 80u);
    EXPECT_EQ(s.entry_pcs.size(), 80u);
    const uint64_t entries = s.entries;
    s = saved;
    // The entry counter keeps its running total, while the other statistics return to the saved
    // values.
    s.entries = entries;
}

}  // namespace

namespace {

// The entry that the slow form of translated code calls for an FP word runs
// it as the interpreter does, traps included.
TEST(Interp, FpInstructionEntryForTranslatedCode) {
    qel::Machine m(8u << 20);
    m.ctx.cp0[kCp0Status] = 0;
    qel_refresh_status_caches(&m.ctx);
    m.ctx.fpr[2] = dbits(1.0);
    m.ctx.fpr[4] = dbits(3.0);
    m.ctx.fcr31 = 0;
    qel_fp_instruction(m.ram.data(), &m.ctx, kBase, FP(D, 4, 2, 0, 3));
    EXPECT_EQ(m.ctx.fpr[0], dbits(1.0 / 3.0));
    EXPECT_EQ(m.ctx.fcr31, cause(kI) | flags(kI));
    qel_fp_instruction(m.ram.data(), &m.ctx, kBase, X(4, 4, 2, 6, 0x21));   // madd.d f6 = f2*f4 + f4
    EXPECT_EQ(m.ctx.fpr[6], dbits(6.0));
    m.ctx.fcr31 = enable(kZ);
    m.ctx.fpr[4] = 0;
    try {
        qel_fp_instruction(m.ram.data(), &m.ctx, kBase + 4, FP(D, 4, 2, 0, 3));
        // Reached only if the call returns normally. An enabled trap has to leave through
        // qel::Stop, with EPC equal to the pc that was passed in.
        ADD_FAILURE() << "no FP exception";
    } catch (const qel::Stop& s) {
        EXPECT_EQ(s.kind, "guest_exception");
        EXPECT_EQ((m.ctx.cp0[kCp0Cause] >> 2) & 31, 15u);
        EXPECT_EQ(m.ctx.cp0[kCp0Epc], kBase + 4);
    }
}

}  // namespace

namespace {

// Code at a TLB-mapped pc runs from its physical word; a mapping that leads
// outside RAM stops the run with both addresses.
TEST(Interp, MappedPcRunsFromItsPhysicalWordOrStops) {
    const struct {
        uint32_t physical;
        const char* kind;
        const char* message;
    } cases[] = {
        {0x00020000, "guest_exception", "guest exception 8; vector 0x80000180"},
        {0x10000000, "missing_translation",
         "no generated code chunk contains 0x00400000 (mapped to non-RAM physical 0x10000000)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        qel::Machine m(8u << 20);
        m.ctx.cp0[kCp0Status] = 0;
        qel_refresh_status_caches(&m.ctx);
        // Without a loaded program a mapped pc is not eligible for interpretation, as the
        // eligibility test shows.
        m.program_loaded = true;
        // The page frame number, physical >> 12, starts at bit 6 of the entry, hence the shift by
        // 6: 0x00020000 gives 0x800, and 0x807 with the low bits. The same word is used for both
        // pages of the pair.
        const uint32_t lo = (c.physical >> 6) | 0x7;   // dirty, valid, global
        m.ctx.tlb[0] = {0, 0x00400000u, lo, lo};
        // Written through the kernel address of physical 0x00020000, the page to which the first
        // case maps its pc. In the second case the mapping leads elsewhere and these words do not
        // run.
        put_words(m, 0x80020000u, {I(9, 0, 2, 1), kSyscall, kNop});
        qel::RunOptions o;
        o.instruction_budget = 16;
        qel::RunResult r = m.run(0x00400000u, o);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.message, c.message);
        // 0x00020000 lies inside the 8 MiB of RAM and 0x10000000 lies far beyond it, so this
        // separates the case that executes from the one that stops.
        if (c.physical < m.ram.size()) {
            EXPECT_EQ(m.ctx.gpr[2], 1u);
            // EPC holds the mapped address of the SYSCALL, not its physical location.
            EXPECT_EQ(m.ctx.cp0[kCp0Epc], 0x00400004u);
        } else {
            EXPECT_EQ(r.pc, 0x00400000u);
            // When no instruction could be fetched, the word field of the result carries the pc.
            EXPECT_EQ(r.word, 0x00400000u);
        }
    }
}

}  // namespace
