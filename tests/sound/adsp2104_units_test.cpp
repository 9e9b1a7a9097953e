// ADSP-2104 computation units: ALU flags and saturation, MAC products and
// rounding, the barrel shifter and exponent logic, division steps, SAT MR.
#include <gtest/gtest.h>

#include <utility>

#include "runtime/sound/dsp/adsp2104.h"
#include "runtime/sound/dsp/adsp2104_semantics.h"
#include "tests/sound/dsp_asm.h"

namespace qel {
namespace {

using namespace dspasm;

// Holds a core together with the memory it runs from. bus must stay declared before dsp, because
// members are built in declaration order and dsp is constructed from a reference to bus.
struct Core {
    FlatBus bus;
    Adsp2104 dsp{bus};
    // Runs the words from address 0, one cycle per word.
    void run(const std::vector<uint32_t>& words) {
        bus.load(words);
        dsp.set_pc(0);
        // The budget equals the number of words, so execution stops right after the last one and
        // the registers show its effect. ASSERT_EQ leaves only this helper when it fails; the
        // calling test still goes on to its own checks.
        ASSERT_EQ(dsp.execute((unsigned)words.size()), words.size());
    }
};

// One ALU operation with its starting flags and mode. astat is the whole register expected
// afterwards, so a case also fixes the flags that must stay as they were. With af set, the result
// is looked for in AF instead of AR.
struct AluCase {
    const char* name;
    uint32_t fn;
    uint16_t x, y;
    uint32_t astat_in, mstat;
    uint16_t result;
    uint32_t astat;
    bool af = false;
};

class AluTest : public ::testing::TestWithParam<AluCase> {};

TEST_P(AluTest, ResultAndFlags) {
    const AluCase& c = GetParam();
    Core k;
    // ASTAT is loaded last, directly before the ALU word, so the operation starts from exactly the
    // carry, AV and upper flags of the case.
    k.run({ld(AX0, c.x), ld(AY0, c.y), ldr(3, MSTAT, c.mstat), ldr(3, ASTAT, c.astat_in),
           alu(c.fn, XAX0, YAY0, TRUE, c.af)});
    EXPECT_EQ(k.dsp.reg(c.af ? Adsp2104::AF : Adsp2104::AR), c.result);
    EXPECT_EQ(k.dsp.astat(), c.astat);
}

// The low five ASTAT bits as the ALU leaves them. For X_MINUS_Y, AC means that no borrow was
// needed: 5 - 3 sets it, 3 - 5 does not.
constexpr uint32_t kAZ = 1, kAN = 2, kAV = 4, kAC = 8, kAS = 0x10;

// AZ and AN describe the sum before saturation, so they can disagree with the register. 0x8000 +
// 0x8000 wraps to 0, and with MSTAT 0x08 AR becomes 0x8000 while AZ stays set. In the last case
// PASS_Y clears the old AC while the latch holds AV, so 0x8000 is replaced by 0x7FFF and AN
// remains.
INSTANTIATE_TEST_SUITE_P(
    Functions, AluTest,
    ::testing::Values(
        AluCase{"add_overflow", X_PLUS_Y, 0x7FFF, 0x0001, 0, 0, 0x8000, kAN | kAV},
        AluCase{"add_overflow_saturated", X_PLUS_Y, 0x7FFF, 0x0001, 0, 0x08, 0x7FFF, kAN | kAV},
        AluCase{"add_negative_overflow", X_PLUS_Y, 0x8000, 0x8000, 0, 0, 0x0000, kAZ | kAV | kAC},
        AluCase{"add_negative_overflow_saturated", X_PLUS_Y, 0x8000, 0x8000, 0, 0x08, 0x8000, kAZ | kAV | kAC},
        AluCase{"add_overflow_into_af_never_saturates", X_PLUS_Y, 0x7FFF, 0x0001, 0, 0x08, 0x8000, kAN | kAV, true},
        AluCase{"add_with_carry", X_PLUS_Y_C, 1, 2, kAC, 0, 4, 0},
        // The carry-in counts in the overflow: 0 + 0x7FFF + 1 overflows,
        // x + 0xFFFF + 1 and 0x8000 + 0x7FFF + 1 do not.
        AluCase{"add_with_carry_overflows", X_PLUS_Y_C, 0, 0x7FFF, kAC, 0, 0x8000, kAN | kAV},
        AluCase{"add_with_carry_of_minus_one", X_PLUS_Y_C, 5, 0xFFFF, kAC, 0, 5, kAC},
        AluCase{"add_with_carry_min_plus_max", X_PLUS_Y_C, 0x8000, 0x7FFF, kAC, 0, 0, kAZ | kAC},
        AluCase{"add_carry_clears_old_flags", X_PLUS_Y, 1, 2, kAZ | kAN | kAV | kAC, 0, 3, 0},
        AluCase{"y_plus_1_wraps", Y_PLUS_1, 0, 0xFFFF, 0, 0, 0x0000, kAZ | kAC},
        AluCase{"y_plus_1_overflows", Y_PLUS_1, 0, 0x7FFF, 0, 0, 0x8000, kAN | kAV},
        AluCase{"sub_no_borrow", X_MINUS_Y, 5, 3, 0, 0, 2, kAC},
        AluCase{"sub_borrow", X_MINUS_Y, 3, 5, 0, 0, 0xFFFE, kAN},
        AluCase{"sub_overflow", X_MINUS_Y, 0x8000, 1, 0, 0, 0x7FFF, kAV | kAC},
        AluCase{"sub_with_carry_clear", X_MINUS_Y_C, 5, 3, 0, 0, 1, kAC},
        AluCase{"sub_with_carry_set", X_MINUS_Y_C, 5, 3, kAC, 0, 2, kAC},
        AluCase{"reverse_sub", Y_MINUS_X, 5, 3, 0, 0, 0xFFFE, kAN},
        AluCase{"reverse_sub_with_carry", Y_MINUS_X_C, 3, 5, 0, 0, 1, kAC},
        AluCase{"negate_zero", NEG_Y, 0, 0, 0, 0, 0, kAZ | kAC},
        AluCase{"negate_min", NEG_Y, 0, 0x8000, 0, 0, 0x8000, kAN | kAV},
        AluCase{"decrement_zero", Y_MINUS_1, 0, 0, 0, 0, 0xFFFF, kAN | kAC},
        AluCase{"decrement_min", Y_MINUS_1, 0, 0x8000, 0, 0, 0x7FFF, kAV},
        AluCase{"not_y", NOT_Y, 0, 0x0000, 0, 0, 0xFFFF, kAN},
        AluCase{"not_x", NOT_X, 0xFFFF, 0, 0, 0, 0x0000, kAZ},
        AluCase{"and", AND, 0xF0F0, 0x0FF0, 0, 0, 0x00F0, 0},
        AluCase{"or", OR, 0x8000, 0x0001, 0, 0, 0x8001, kAN},
        AluCase{"xor_equal", XOR, 0x1234, 0x1234, 0, 0, 0, kAZ},
        AluCase{"abs_min", ABS, 0x8000, 0, 0, 0, 0x8000, kAS | kAN | kAV},
        AluCase{"abs_min_saturated", ABS, 0x8000, 0, 0, 0x08, 0x7FFF, kAS | kAN | kAV},
        AluCase{"abs_negative", ABS, 0xFFFF, 0, 0, 0, 0x0001, kAS},
        AluCase{"abs_zero_clears_as", ABS, 0, 0, kAS, 0, 0, kAZ},
        AluCase{"pass_keeps_upper_flags", PASS_Y, 0, 0, 0xF0, 0, 0, 0xF0 | kAZ},
        AluCase{"av_latch_keeps_av", PASS_Y, 0, 1, kAV, 0x04, 1, kAV},
        AluCase{"av_latch_saturates_later_results", PASS_Y, 0, 5, kAV, 0x0C, 0x7FFF, kAV},
        AluCase{"av_latch_saturates_by_current_carry", PASS_Y, 0, 0x8000, kAV | kAC, 0x0C, 0x7FFF, kAV | kAN}),
    [](const auto& info) { return std::string(info.param.name); });

// Operand values for the dense checks: every edge of the 16-bit ranges and
// a spread of words between them.
std::vector<uint16_t> dense_values() {
    std::vector<uint16_t> v = {0x0000, 0x0001, 0x0002, 0x3FFF, 0x4000, 0x7FFE, 0x7FFF,
                               0x8000, 0x8001, 0xBFFF, 0xC000, 0xFFFE, 0xFFFF};
    // The step is odd, so the 160 words are all different modulo 0x10000, and they run about
    // sixteen times around the 16-bit range. With the 13 edges this makes 173 values, or 29929
    // operand pairs for each flag and mode setting.
    for (uint32_t k = 0; k < 160; ++k) v.push_back((uint16_t)(k * 0x199B + 0x55));
    return v;
}

// The ALU written out with plain integer arithmetic: the result, and AV / AC
// from the true signed and unsigned values.
struct AluRef {
    uint16_t r;
    uint32_t astat;
};

// Works in int, which holds every 16-bit sum and difference exactly. Each arithmetic function is
// computed twice: u from the unsigned operands gives the result bits and mostly the carry, s from
// the signed ones gives the overflow. For 0x7FFF + 1, u is 0x8000 without carry, while s is 32768
// and sets AV.
AluRef alu_reference(uint32_t fn, uint16_t x, uint16_t y, uint32_t astat, uint32_t mstat, bool af) {
    const int sx = (int16_t)x, sy = (int16_t)y;
    const int c = (astat & kAC) ? 1 : 0;
    int u = 0, s = 0;            // unsigned and signed value of an arithmetic function
    bool arith = true, carry = false;
    switch (fn) {
    case Y_PLUS_1: u = y + 1; s = sy + 1; carry = u > 0xFFFF; break;
    case X_PLUS_Y_C: u = x + y + c; s = sx + sy + c; carry = u > 0xFFFF; break;
    case X_PLUS_Y: u = x + y; s = sx + sy; carry = u > 0xFFFF; break;
    // 0 - y needs a borrow for every y but zero, hence the test for AC. For y = 0x8000 s is
    // +32768, which is out of range and sets AV.
    case NEG_Y: u = -y; s = -sy; carry = y == 0; break;
    // The carry-in acts as an inverted borrow: with c = 0 one more is taken off, so 5 - 3 gives 1,
    // and with c = 1 it gives 2. u is a signed int, so u >= 0 means that the whole subtraction
    // went through without a borrow.
    case X_MINUS_Y_C: u = x - y + c - 1; s = sx - sy + c - 1; carry = u >= 0; break;
    case X_MINUS_Y: u = x - y; s = sx - sy; carry = u >= 0; break;
    case Y_MINUS_1: u = y - 1; s = sy - 1; carry = y == 0; break;
    case Y_MINUS_X: u = y - x; s = sy - sx; carry = u >= 0; break;
    case Y_MINUS_X_C: u = y - x + c - 1; s = sy - sx + c - 1; carry = u >= 0; break;
    // -32768 becomes +32768, which the range check below reports as AV while the 16-bit result
    // stays 0x8000. AC is clear for ABS, so saturation then picks 0x7FFF.
    case ABS: u = sx < 0 ? -sx : sx; s = u; carry = false; break;
    default:
        // The logical functions have no signed value to check, so AV and AC are not set from the
        // result. AC always ends up clear, and AV survives only through the latch.
        arith = false;
        switch (fn) {
        case PASS_Y: u = y; break;
        case NOT_Y: u = ~y; break;
        case NOT_X: u = ~x; break;
        case AND: u = x & y; break;
        case OR: u = x | y; break;
        default: u = x ^ y; break;
        }
    }
    const uint16_t r = (uint16_t)u;
    // The upper flags stay, AV too while the AV latch is on; ABS sets AS.
    uint32_t out = astat & ~0x0Fu;
    // This must come before saturation, which looks at the latched AV as well as a new one. That
    // is how PASS_Y of 5 can return 0x7FFF when AV was already set and MSTAT is 0x0C.
    if ((mstat & 0x04) && (astat & kAV)) out |= kAV;
    if (fn == ABS) out = (out & ~kAS) | (sx < 0 ? kAS : 0);
    if (arith && (s < -32768 || s > 32767)) out |= kAV;
    if (arith && carry) out |= kAC;
    // Both tests use the unsaturated r; using result instead would change the flags of overflowing
    // sums.
    if (r == 0) out |= kAZ;
    if (r & 0x8000) out |= kAN;
    uint16_t result = r;
    // AC tells the direction of the overflow: two negative operands carry out and clamp to 0x8000,
    // two positive ones do not and clamp to 0x7FFF. AF is never clamped.
    if (!af && (mstat & 0x08) && (out & kAV)) result = (out & kAC) ? 0x8000 : 0x7FFF;
    return {result, out};
}

// Runs one ALU function over every pair of dense values, each carry, AV
// latch and saturation setting, with `run` doing the operation on the core.
template <typename Run>
void check_alu_dense(uint32_t fn, bool af, Run run) {
    // No program is loaded here: run calls the operation on the core directly, so one core can
    // serve every combination.
    FlatBus bus;
    Adsp2104 dsp{bus};
    const std::vector<uint16_t> values = dense_values();
    // The last entry starts with the upper flags set and stale AZ and AN, to show that the low
    // flags are worked out anew while the upper ones are kept, apart from AS under ABS.
    static constexpr uint32_t kAstat[] = {0, kAC, kAV, kAV | kAC, 0xF0 | kAZ | kAN};
    unsigned failures = 0;
    for (uint32_t mstat : {0x00u, 0x04u, 0x08u, 0x0Cu}) {
        dsp.write_reg3(MSTAT, mstat);
        for (uint32_t astat : kAstat) {
            for (uint16_t x : values) {
                for (uint16_t y : values) {
                    dsp.set_reg(Adsp2104::AX0, x);
                    dsp.set_reg(Adsp2104::AY0, y);
                    // ASTAT is both input and output of the operation, so it has to be restored
                    // for each pair. MSTAT is written once for each outer pass.
                    dsp.write_reg3(ASTAT, astat);
                    run(dsp);
                    const AluRef want = alu_reference(fn, x, y, astat, mstat, af);
                    const uint16_t got = dsp.reg(af ? Adsp2104::AF : Adsp2104::AR);
                    // The counter goes up only on a mismatch, because && stops earlier otherwise.
                    // At most five mismatches are printed, and the first is enough to fail the
                    // test.
                    if ((got != want.r || dsp.astat() != want.astat) && ++failures <= 5)
                        ADD_FAILURE() << "fn " << fn << std::hex << " x " << x << " y " << y << " astat "
                                      << astat << " mstat " << mstat << ": result " << got << " astat "
                                      << dsp.astat() << ", want " << want.r << " " << want.astat;
                }
            }
        }
    }
}

// The interpreter's form: the word known only at run time.
TEST(AluDenseTest, RunTimeWordMatchesPlainArithmetic) {
    for (uint32_t fn = 0; fn < 16; ++fn) {
        for (bool af : {false, true}) {
            // volatile makes each call read the word afresh, so the compiler cannot fold its
            // fields into the operation and turn this into the fixed-word test.
            volatile uint32_t word_cell = alu(fn, XAX0, YAY0, TRUE, af);
            check_alu_dense(fn, af, [&](Adsp2104& dsp) {
                const uint32_t word = word_cell;
                if (af) dsp.alu_op_af(word); else dsp.alu_op_ar(word);
            });
        }
    }
}

// A handler's form: the word folded in by the compiler.
template <uint32_t Fn>
void check_alu_fixed() {
    // The word depends only on the template argument, so it is a constant inside the lambda. AR
    // and AF need separate words as well as separate calls, since the destination is also encoded
    // in the word.
    check_alu_dense(Fn, false, [](Adsp2104& dsp) { dsp.alu_op_ar(alu(Fn, XAX0, YAY0)); });
    check_alu_dense(Fn, true, [](Adsp2104& dsp) { dsp.alu_op_af(alu(Fn, XAX0, YAY0, TRUE, true)); });
}

TEST(AluDenseTest, FixedWordMatchesPlainArithmetic) {
    // Unpacks the sequence 0 to 15 into template arguments and runs the sixteen checks in order
    // through a fold over the comma operator. A plain loop could not supply a template argument.
    [&]<uint32_t... Fn>(std::integer_sequence<uint32_t, Fn...>) {
        (check_alu_fixed<Fn>(), ...);
    }(std::make_integer_sequence<uint32_t, 16>{});
}

// mr_in is loaded through MR0 to MR2, so only its low 48 bits reach the core, while mr is compared
// as a full sign-extended 64-bit value.
struct MacCase {
    const char* name;
    uint32_t fn;
    uint16_t x, y;
    uint32_t mstat;
    int64_t mr_in;
    int64_t mr;
    bool mv;
};

class MacTest : public ::testing::TestWithParam<MacCase> {};

TEST_P(MacTest, AccumulatorAndOverflow) {
    const MacCase& c = GetParam();
    Core k;
    // The unsigned copy lets the value be cut into 16-bit words by plain shifts and masks.
    uint64_t in = (uint64_t)c.mr_in;
    k.run({ld(MR0, in & 0xFFFF), ld(MR1, (in >> 16) & 0xFFFF), ld(MR2, (in >> 32) & 0xFFFF),
           ld(MX0, c.x), ld(MY0, c.y), ldr(3, MSTAT, c.mstat), mac(c.fn, XAX0 /*MX0*/, YAY0 /*MY0*/)});
    EXPECT_EQ(k.dsp.mr(), c.mr) << std::hex << k.dsp.mr();
    EXPECT_EQ((k.dsp.astat() & 0x40) != 0, c.mv);
}

// In fractional mode the product is doubled within 32 bits and then sign-extended, so 0xFFFF *
// 0xFFFF = 0xFFFE0001 becomes 0xFFFC0002 and counts as negative. A rounding tie goes to an even
// upper part: 0x4000 * 1 doubled is 0x8000 and rounds to 0, while 0x4000 * 3 doubled is 0x18000
// and rounds to 0x20000.
INSTANTIATE_TEST_SUITE_P(
    Functions, MacTest,
    ::testing::Values(
        MacCase{"uu_fractional_wraps_negative", 7, 0xFFFF, 0xFFFF, 0, 0, (int64_t)0xFFFFFFFFFFFC0002ull, false},
        MacCase{"ss_fractional", 4, 0x4000, 0x4000, 0, 0, 0x20000000, false},
        MacCase{"ss_min_times_min", 4, 0x8000, 0x8000, 0, 0, (int64_t)0xFFFFFFFF80000000ull, false},
        MacCase{"su_integer", 5, 0xFFFF, 0xFFFF, 0x10, 0, -65535, false},
        MacCase{"us_integer", 6, 0xFFFF, 0xFFFF, 0x10, 0, -65535, false},
        MacCase{"accumulate_sets_mv", 8, 1, 1, 0x10, 0x7FFFFFFF, 0x80000000, true},
        MacCase{"subtract", 12, 2, 3, 0x10, 10, 4, false},
        MacCase{"round_tie_down_to_even", 1, 0x4000, 0x0001, 0, 0, 0, false},
        MacCase{"round_tie_up_to_even", 1, 0x4000, 0x0003, 0, 0, 0x20000, false},
        MacCase{"round_not_tie", 1, 0x4000, 0x4000, 0, 0, 0x20008000, false},
        MacCase{"accumulate_round_tie_clears_bit16", 2, 0x4000, 0x0001, 0, 0, 0, false},
        MacCase{"accumulate_round_tie_keeps_even", 2, 0x4000, 0x0001, 0, 0x10000, 0x20000, false},
        MacCase{"subtract_round_tie", 3, 0x4000, 0x0001, 0, 0x30000, 0x20000, false},
        MacCase{"none_keeps_mr", 0, 0x1234, 0x1234, 0, 0x123456789, 0x123456789, false},
        MacCase{"mv_from_large_accumulator", 8, 0, 0, 0, 0x100000000, 0x100000000, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The MAC written out plainly: the product by its operand forms and mode,
// rounding, and MV from bits 31 to 39 of the 64-bit result.
struct MacRef {
    int64_t mr;
    bool mv;
};

// Valid for fn 1 to 15. Function 0 leaves MR alone, but here it would fall into the branch that
// returns the bare product.
MacRef mac_reference(uint32_t fn, uint16_t x, uint16_t y, int64_t acc, uint32_t mstat) {
    // Functions 1 to 3 take both operands as signed. From 4 on, bit 1 of fn makes x unsigned and
    // bit 0 makes y unsigned, so 5 is signed by unsigned.
    const unsigned form = fn < 4 ? 0 : (fn & 3);   // SS, SU, US, UU
    const int64_t xs = (form & 2) ? (int64_t)x : (int64_t)(int16_t)x;
    const int64_t ys = (form & 1) ? (int64_t)y : (int64_t)(int16_t)y;
    // The product is formed in 64 bits because 0xFFFF * 0xFFFF does not fit a signed int. It is
    // then cut to 32 bits, and the doubling below drops its top bit.
    uint32_t p32 = (uint32_t)(xs * ys);
    if (!(mstat & 0x10)) p32 <<= 1;
    const uint64_t p = (uint64_t)(int64_t)(int32_t)p32;
    // The tie is judged by the product alone, before the accumulator is added, so the low word of
    // the accumulator has no part in it.
    const bool tie = (p32 & 0xFFFF) == 0x8000;
    uint64_t sum;
    if (fn == 1) sum = tie ? (p + 0x8000) & ~(uint64_t)0x1FFFF : p + 0x8000;
    else if (fn == 2 || fn == 3) {
        // Unsigned arithmetic wraps where a signed sum could overflow. On a tie only bit 16 is
        // cleared, so the low bits that came from the accumulator stay: 0x30000 - 0x8000 + 0x8000
        // gives 0x30000, then 0x20000.
        sum = (fn == 2 ? (uint64_t)acc + p : (uint64_t)acc - p) + 0x8000;
        if (tie) sum &= ~(uint64_t)0x10000;
    } else if (fn < 8) sum = p;
    else if (fn < 12) sum = (uint64_t)acc + p;
    else sum = (uint64_t)acc - p;
    // MV is clear only when these nine bits are all equal, that is, when the low 40 bits hold a
    // signed 32-bit value. 0x7FFFFFFF gives 0, 0x80000000 gives 1 and sets MV. Bits above 39 are
    // ignored, so 0x123400007FFFFFFF leaves it clear.
    const uint32_t top = (uint32_t)(sum >> 31) & 0x1FF;
    return {(int64_t)sum, top != 0 && top != 0x1FF};
}

// Runs one MAC function over dense operands and accumulators on both sides
// of the 32-bit and 40-bit limits (one with a stray hidden word), in both
// product modes, with `run` doing the operation on the core.
template <typename Run>
void check_mac_dense(uint32_t fn, Run run) {
    FlatBus bus;
    Adsp2104 dsp{bus};
    std::vector<uint16_t> values = {0x0000, 0x0001, 0x7FFF, 0x8000, 0x8001, 0xFFFF, 0x4000, 0xC000};
    for (uint32_t k = 0; k < 24; ++k) values.push_back((uint16_t)(k * 0x2AD3 + 0x91));
    static constexpr int64_t kAcc[] = {0, 1, 0x7FFF8000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, -0x80000000ll,
                                       -0x80000001ll, 0x7FFFFFFFFFll, -0x8000000000ll, 0x100000000ll,
                                       (int64_t)0x123400007FFFFFFFull};
    unsigned failures = 0;
    auto check = [&](uint32_t mstat, int64_t acc, uint32_t astat_in, uint16_t x, uint16_t y) {
        const uint64_t a = (uint64_t)acc;
        dsp.set_reg(Adsp2104::MR0, (uint16_t)a);
        dsp.set_reg(Adsp2104::MR1, (uint16_t)(a >> 16));
        dsp.set_reg(Adsp2104::MR2, (uint16_t)(a >> 32));
        // mr() is compared over all 64 bits, so the top word must be set too; otherwise a negative
        // accumulator would start with the wrong upper bits.
        dsp.set_reg(Adsp2104::MR3, (uint16_t)(a >> 48));
        dsp.set_reg(Adsp2104::MX0, x);
        dsp.set_reg(Adsp2104::MY0, y);
        dsp.write_reg3(ASTAT, astat_in);
        run(dsp);
        const MacRef want = mac_reference(fn, x, y, acc, mstat);
        const uint32_t astat = dsp.astat();
        // MV must match the reference, and every other ASTAT bit must come through unchanged.
        const bool flags_ok = (astat & ~0x40u) == (astat_in & ~0x40u) && ((astat & 0x40) != 0) == want.mv;
        if ((dsp.mr() != want.mr || !flags_ok) && ++failures <= 5)
            ADD_FAILURE() << "fn " << fn << std::hex << " x " << x << " y " << y << " mr " << acc << " mstat "
                          << mstat << ": mr " << dsp.mr() << " astat " << astat << ", want " << want.mr << " mv "
                          << want.mv;
    };
    for (uint32_t mstat : {0x00u, 0x10u}) {
        dsp.write_reg3(MSTAT, mstat);
        for (int64_t acc : kAcc)
            for (uint32_t astat_in : {0xBFu, 0x40u})   // MV clear or set before; the rest stays
                for (uint16_t x : values)
                    for (uint16_t y : values) check(mstat, acc, astat_in, x, y);
    }
}

TEST(MacDenseTest, RunTimeWordMatchesPlainArithmetic) {
    // Starts at 1 because mac_reference does not model function 0, which the none_keeps_mr case
    // covers.
    for (uint32_t fn = 1; fn < 16; ++fn) {
        volatile uint32_t word_cell = mac(fn, XAX0 /*MX0*/, YAY0 /*MY0*/);
        check_mac_dense(fn, [&](Adsp2104& dsp) { dsp.mac_op_mr(word_cell); });
    }
}

TEST(MacDenseTest, FixedWordMatchesPlainArithmetic) {
    // The sequence runs from 0 to 14, and Fn + 1 shifts it to functions 1 to 15.
    [&]<uint32_t... Fn>(std::integer_sequence<uint32_t, Fn...>) {
        (check_mac_dense(Fn + 1, [](Adsp2104& dsp) { dsp.mac_op_mr(mac(Fn + 1, XAX0, YAY0)); }), ...);
    }(std::make_integer_sequence<uint32_t, 15>{});
}

TEST(MacTest, FFormWritesOnlyMfFromLow32Bits) {
    Core k;
    // MR2 holds 0x0055 so that the test can show that the bits above 32 neither reach MF nor get
    // changed. MSTAT is not loaded, and the expected value relies on the doubled, fractional
    // product.
    k.run({ld(MR0, 0), ld(MR1, 0x0001), ld(MR2, 0x0055), ld(MX0, 0x4000), ld(MY0, 0x4000),
           mac(2, 0, 0, TRUE, true)});
    EXPECT_EQ(k.dsp.reg(Adsp2104::MF), 0x2001);   // (0x10000 + 0x20000000 + 0x8000) >> 16
    EXPECT_EQ(k.dsp.reg(Adsp2104::MR1), 0x0001);
    EXPECT_EQ(k.dsp.reg(Adsp2104::MR2), 0x0055);
}

TEST(MacTest, SatMrClampsByTheSignOfMr2) {
    Core k;
    // MV is set by hand, since SAT MR acts only when it is on. MR2 = 0x0001 counts as positive, so
    // MR clamps to 0x7FFFFFFF.
    k.run({ld(MR2, 0x0001), ld(MR1, 0x2345), ldr(3, ASTAT, 0x40), sat_mr()});
    EXPECT_EQ(k.dsp.reg(Adsp2104::MR2), 0x0000);
    EXPECT_EQ(k.dsp.reg(Adsp2104::MR1), 0x7FFF);
    EXPECT_EQ(k.dsp.reg(Adsp2104::MR0), 0xFFFF);
    Core n;
    // Bit 7 is the sign of MR2, so 0x0080 is negative and MR clamps to 0x80000000, with MR2 filled
    // with ones.
    n.run({ld(MR2, 0x0080), ldr(3, ASTAT, 0x40), sat_mr()});
    EXPECT_EQ(n.dsp.reg(Adsp2104::MR2), 0xFFFF);
    EXPECT_EQ(n.dsp.reg(Adsp2104::MR1), 0x8000);
    EXPECT_EQ(n.dsp.reg(Adsp2104::MR0), 0x0000);
    Core q;   // without MV nothing changes
    q.run({ld(MR2, 0x0001), ld(MR1, 0x2345), sat_mr()});
    EXPECT_EQ(q.dsp.reg(Adsp2104::MR1), 0x2345);
}

struct ShiftCase {
    const char* name;
    uint32_t fn;
    uint16_t x;
    int n;               // SE for the register-count form
    uint32_t sr_in;
    uint32_t astat_in;
    uint32_t sr;
};

class ShiftTest : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftTest, ResultRegister) {
    const ShiftCase& c = GetParam();
    Core k;
    // The count goes into SE as an 8-bit two's complement number, so -4 is loaded as 0xFC. SR is
    // preset to show whether the function replaces it or ORs into it.
    k.run({ld(SI, c.x), ld(SE, (uint32_t)c.n & 0xFF), ld(SR0, c.sr_in & 0xFFFF), ld(SR1, c.sr_in >> 16),
           ldr(3, ASTAT, c.astat_in), shift(c.fn, 0)});
    uint32_t sr = (uint32_t)k.dsp.reg(Adsp2104::SR1) << 16 | k.dsp.reg(Adsp2104::SR0);
    EXPECT_EQ(sr, c.sr) << std::hex << sr;
    // The immediate form with the same count gives the same result.
    Core i;
    // SE is left unloaded here, so the count can come only from the instruction word.
    i.run({ld(SI, c.x), ld(SR0, c.sr_in & 0xFFFF), ld(SR1, c.sr_in >> 16), ldr(3, ASTAT, c.astat_in),
           shift_imm(c.fn, 0, c.n)});
    EXPECT_EQ((uint32_t)i.dsp.reg(Adsp2104::SR1) << 16 | i.dsp.reg(Adsp2104::SR0), c.sr);
}

// The NORM functions shift the opposite way to the others: -2 moves 0x1000 left to 0x40000000, and
// 1 moves 0x8000 right. A NORM_HI count of 33 acts as 1, and a right shift by one brings AC in at
// the top, giving 0xC0000000 instead of 0x40000000. LSH and ASH do not wrap their counts: 32 gives
// zero, and ASH by -100 fills with the sign.
INSTANTIATE_TEST_SUITE_P(
    Functions, ShiftTest,
    ::testing::Values(
        ShiftCase{"lshift_hi_zero", LSH_HI, 0x1234, 0, 0xFFFFFFFF, 0, 0x12340000},
        ShiftCase{"lshift_hi_right", LSH_HI, 0x1234, -4, 0, 0, 0x01234000},
        ShiftCase{"lshift_hi_left", LSH_HI, 0x1234, 4, 0, 0, 0x23400000},
        ShiftCase{"lshift_hi_minus_32", LSH_HI, 0xFFFF, -32, 0, 0, 0},
        ShiftCase{"lshift_hi_32", LSH_HI, 0xFFFF, 32, 0, 0, 0},
        ShiftCase{"lshift_lo_left", LSH_LO, 0x8001, 1, 0, 0, 0x00010002},
        ShiftCase{"lshift_lo_right", LSH_LO, 0x8000, -1, 0, 0, 0x4000},
        ShiftCase{"lshift_lo_or", LSH_LO_OR, 0x00FF, 0, 0xFFFF0000, 0, 0xFFFF00FF},
        ShiftCase{"ashift_hi_minus_40_negative", ASH_HI, 0x8000, -40, 0, 0, 0xFFFFFFFF},
        ShiftCase{"ashift_hi_right", ASH_HI, 0x8000, -4, 0, 0, 0xF8000000},
        ShiftCase{"ashift_hi_or", ASH_HI_OR, 0x0001, 0, 0x0000FFFF, 0, 0x0001FFFF},
        ShiftCase{"ashift_lo_right", ASH_LO, 0xFFF0, -2, 0, 0, 0xFFFFFFFC},
        ShiftCase{"ashift_lo_far_right", ASH_LO, 0x8000, -100, 0, 0, 0xFFFFFFFF},
        ShiftCase{"ashift_lo_left", ASH_LO, 0xFFF0, 2, 0, 0, 0xFFFFFFC0},
        ShiftCase{"ashift_lo_left_32", ASH_LO, 0xFFF0, 32, 0, 0, 0},
        ShiftCase{"norm_hi_left", NORM_HI, 0x1000, -2, 0, 0, 0x40000000},
        ShiftCase{"norm_hi_one", NORM_HI, 0x8000, 1, 0, 0, 0x40000000},
        ShiftCase{"norm_hi_33_is_1", NORM_HI, 0x8000, 33, 0, 0, 0x40000000},
        ShiftCase{"norm_hi_two", NORM_HI, 0x8000, 2, 0, 0, 0x20000000},
        ShiftCase{"norm_hi_carry_in", NORM_HI, 0x8000, 1, 0, 0x08, 0xC0000000},
        ShiftCase{"norm_lo_left", NORM_LO, 0x4000, -1, 0, 0, 0x8000},
        ShiftCase{"norm_lo_right", NORM_LO, 0x0010, 2, 0, 0, 0x0004}),
    [](const auto& info) { return std::string(info.param.name); });

struct ExpCase {
    const char* name;
    uint32_t fn;
    uint16_t x;
    int se_in, sb_in;
    uint32_t astat_in;
    int se, sb;
    bool ss;
};

class ExpTest : public ::testing::TestWithParam<ExpCase> {};

TEST_P(ExpTest, ExponentRegisters) {
    const ExpCase& c = GetParam();
    Core k;
    // SE is cut to 8 bits and SB to 5, so that negative starting values fit their registers.
    k.run({ld(SI, c.x), ld(SE, (uint32_t)c.se_in & 0xFF), ldr(3, SB, (uint32_t)c.sb_in & 0x1F),
           ldr(3, ASTAT, c.astat_in), shift(c.fn, 0)});
    EXPECT_EQ((int16_t)k.dsp.reg(Adsp2104::SE), c.se);
    EXPECT_EQ((int16_t)k.dsp.reg(Adsp2104::SB), c.sb);
    EXPECT_EQ((k.dsp.astat() & 0x80) != 0, c.ss);
}

// The exponent is minus the number of redundant sign bits: 0x0001 has 14, giving -14. EXP_LO
// carries on only from SE = -15, taking off the further sign bits, so 0x0001 gives -15 - 15 = -30.
// With AV set, EXP_HIX gives 1 and inverts SS. EXPADJ keeps the larger of SB and the new exponent,
// but a positive SB such as 5 is replaced outright.
INSTANTIATE_TEST_SUITE_P(
    Functions, ExpTest,
    ::testing::Values(
        ExpCase{"exp_hi_zero", EXP_HI, 0x0000, 0, 0, 0, -15, 0, false},
        ExpCase{"exp_hi_minus_one", EXP_HI, 0xFFFF, 0, 0, 0, -15, 0, true},
        ExpCase{"exp_hi_one", EXP_HI, 0x0001, 0, 0, 0, -14, 0, false},
        ExpCase{"exp_hi_normalised", EXP_HI, 0x4000, 3, 0, 0, 0, 0, false},
        ExpCase{"exp_hi_negative", EXP_HI, 0x8000, 3, 0, 0, 0, 0, true},
        ExpCase{"exp_hi_negative_small", EXP_HI, 0xFFFE, 3, 0, 0, -14, 0, true},
        ExpCase{"exp_hix_overflow", EXP_HIX, 0x4000, 3, 0, 0x04, 1, 0, true},
        ExpCase{"exp_hix_overflow_negative", EXP_HIX, 0x8000, 3, 0, 0x04, 1, 0, false},
        ExpCase{"exp_hix_no_overflow", EXP_HIX, 0x0001, 3, 0, 0, -14, 0, false},
        ExpCase{"exp_lo_zero", EXP_LO, 0x0000, -15, 0, 0, -31, 0, false},
        ExpCase{"exp_lo_one", EXP_LO, 0x0001, -15, 0, 0, -30, 0, false},
        ExpCase{"exp_lo_top_bits", EXP_LO, 0x4000, -15, 0, 0, -16, 0, false},
        ExpCase{"exp_lo_negative_all_ones", EXP_LO, 0xFFFF, -15, 0, 0x80, -31, 0, true},
        ExpCase{"exp_lo_needs_minus_15", EXP_LO, 0x0001, -3, 0, 0, -3, 0, false},
        ExpCase{"expadj_positive_block", EXPADJ, 0x0001, 0, 5, 0, 0, -14, false},
        ExpCase{"expadj_keeps_larger", EXPADJ, 0x0100, 0, -3, 0, 0, -3, false},
        ExpCase{"expadj_takes_larger", EXPADJ, 0x0100, 0, -10, 0, 0, -6, false},
        ExpCase{"expadj_negative_input", EXPADJ, 0xFF00, 0, -16, 0, 0, -7, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShiftTest, ImmediateFormSkipsExponentFunctions) {
    Core k;
    // If EXP_HI ran in this form, SI = 0x0001 would put -14 in SE; the preset 7 shows that it did
    // not.
    k.run({ld(SI, 0x0001), ld(SE, 7), shift_imm(EXP_HI, 0, 0), shift_imm(EXPADJ, 0, 0)});
    EXPECT_EQ(k.dsp.reg(Adsp2104::SE), 7);
    EXPECT_EQ(k.dsp.reg(Adsp2104::SB), 0);
}

TEST(DivideTest, DivsTakesSignAndShifts) {
    Core k;
    // AQ is the exclusive or of the two sign bits, here 1 from 0x8000 and 0 from 0x0001. The top
    // bit of AY0 moves into the bottom of AF.
    k.run({ld(AY1, 0x8000), ld(AX0, 0x0001), ld(AY0, 0x8001), divs(YAY1, XAX0)});
    EXPECT_NE(k.dsp.astat() & 0x20, 0u);                 // AQ
    EXPECT_EQ(k.dsp.reg(Adsp2104::AF), 0x0001);          // (0x8000 << 1) | 1
    EXPECT_EQ(k.dsp.reg(Adsp2104::AY0), 0x0003);         // (0x8001 << 1) | AQ
}

TEST(DivideTest, DivqAddsOrSubtractsByAq) {
    // AQ clear: AF - x; AQ set: AF + x.
    Core k;
    // AF is filled by passing AY0 through the ALU, and AY0 is then reloaded with the low half of
    // the dividend. PASS_Y leaves AQ alone, so the cleared ASTAT still holds at divq.
    k.run({ld(AX0, 0x0003), ld(AY0, 0x8000), ldr(3, ASTAT, 0), alu(PASS_Y, 0, YAY0, TRUE, true),
           ld(AY0, 0x0000), divq(XAX0)});
    // r = 0x8000 - 3 = 0x7FFD; AQ = bit15(3 ^ 0x7FFD) = 0; AF = 0xFFFA; AY0 = 1.
    EXPECT_EQ(k.dsp.astat() & 0x20, 0u);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AF), 0xFFFA);
    EXPECT_EQ(k.dsp.reg(Adsp2104::AY0), 0x0001);
    Core s;
    // With AQ set x is added, and the top bit of AY0 = 0x8000 shifts into AF. The bit shifted into
    // AY0 is the inverse of the new AQ, unlike divs, which shifts in AQ itself.
    s.run({ld(AX0, 0x0003), ld(AY0, 0x0001), alu(PASS_Y, 0, YAY0, TRUE, true), ldr(3, ASTAT, 0x20),
           ld(AY0, 0x8000), divq(XAX0)});
    // r = 1 + 3 = 4; AQ = 0; AF = 8 | 1; AY0 = 0 | 1.
    EXPECT_EQ(s.dsp.reg(Adsp2104::AF), 0x0009);
    EXPECT_EQ(s.dsp.reg(Adsp2104::AY0), 0x0001);
}

}  // namespace
}  // namespace qel
