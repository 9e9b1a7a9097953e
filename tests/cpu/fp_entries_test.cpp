// The floating-point unit's direct entries for decoded S and D words: for
// every word they cover, over operands that raise each flag and with traps
// off and on, they leave the registers, FCR31 and the condition codes as the
// interpreter's CP1 path does, and raise where it raises.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runtime/machine/machine.h"
#include "runtime/cpu/interp/guest_interp.h"
#include "runtime/cpu/stop.h"

namespace {

// Builds a COP1 word from its fields; fp_word(17, 4, 2, 6, 0) is 0x46241180, add.d f6, f2, f4.
// Arguments are not masked, so each must fit its field.
constexpr uint32_t fp_word(unsigned fmt, unsigned ft, unsigned fs, unsigned fd, unsigned function) {
    return 0x44000000u | (fmt << 21) | (ft << 16) | (fs << 11) | (fd << 6) | function;
}
uint64_t dbits(double d) { return std::bit_cast<uint64_t>(d); }
// The single is widened with zeros, so the register's upper half starts at 0.
uint64_t sbits(float f) { return std::bit_cast<uint32_t>(f); }

// A copy is needed because both ways run on the same machine and the second overwrites the
// context.
struct State {
    uint64_t fpr[32];
    uint32_t fcr31;
    uint8_t fp_cc[8];
    bool raised;
};

// Loads the same start state for either way, executes one word and takes the snapshot after the
// catch, so registers and flags are compared for raising words too. fpr may hold at most 32
// values.
State run(qel::Machine& m, const std::vector<uint64_t>& fpr, uint32_t fcr31, uint32_t word, bool direct) {
    recomp_context* ctx = &m.ctx;
    ctx->cp0[kCp0Status] = 1u << 26;   // FR
    qel_refresh_status_caches(ctx);
    std::memcpy(ctx->fpr, fpr.data(), 8 * fpr.size());
    ctx->fcr31 = fcr31;
    qel_refresh_fcr31_caches(ctx);
    // Host flags left by earlier arithmetic could otherwise turn up as guest flags; they are
    // cleared again after the run.
    std::feclearexcept(FE_ALL_EXCEPT);
    State s{};
    try {
        if (direct) {
            const qel::interp::StepEntry entry = qel::interp::format_entry(word);
            EXPECT_NE(entry, nullptr);
            // A null entry is reported as a failure above and must not be called.
            if (entry) {
                EXPECT_TRUE(entry(m, m.ram.data(), ctx, 0x80001000u, word));
            }
        } else {
            qel::interp::exec_cop1(m.ram.data(), ctx, 0x80001000u, word);
        }
    } catch (const qel::Stop&) {
        // Exceptions are not dispatched here, so an enabled trap arrives as a Stop.
        s.raised = true;
    }
    std::feclearexcept(FE_ALL_EXCEPT);
    std::memcpy(s.fpr, ctx->fpr, sizeof s.fpr);
    s.fcr31 = ctx->fcr31;
    std::memcpy(s.fp_cc, ctx->fp_cc, sizeof s.fp_cc);
    return s;
}

TEST(FpDirectEntries, MatchTheInterpreterOverFlagsAndTraps) {
    const double dmax = std::numeric_limits<double>::max(), dmin = std::numeric_limits<double>::denorm_min();
    const float fmax = std::numeric_limits<float>::max(), fmin = std::numeric_limits<float>::denorm_min();
    // Operand pairs in f2/f4: exact, inexact, overflow, underflow, zero by zero,
    // division by zero, infinities, a quiet and a signalling NaN.
    const std::vector<std::pair<uint64_t, uint64_t>> doubles = {
        {dbits(1.5), dbits(-2.25)}, {dbits(1.0), dbits(3.0)},        {dbits(dmax), dbits(dmax)},
        {dbits(dmin), dbits(0.5)},  {dbits(0.0), dbits(0.0)},        {dbits(1.0), dbits(0.0)},
        {dbits(-1.0 / 0.0), dbits(1.0 / 0.0)}, {0x7FF7FFFFFFFFFFFFull, dbits(1.0)}, {0x7FFFFFFFFFFFFFFFull, dbits(2.0)},
    };
    // Same cases as the doubles. The NaNs use the older MIPS encoding, in which a clear top
    // fraction bit means quiet, the reverse of common hosts: 0x7FBFFFFF is the quiet one.
    const std::vector<std::pair<uint64_t, uint64_t>> singles = {
        {sbits(1.5f), sbits(-2.25f)}, {sbits(1.0f), sbits(3.0f)},  {sbits(fmax), sbits(fmax)},
        {sbits(fmin), sbits(0.5f)},   {sbits(0.0f), sbits(0.0f)},  {sbits(1.0f), sbits(0.0f)},
        {sbits(-1.0f / 0.0f), sbits(1.0f / 0.0f)}, {0x7FBFFFFFu, sbits(1.0f)}, {0x7FFFFFFFu, sbits(2.0f)},
    };
    // Functions 0 to 3 are add, sub, mul and div; 48 to 63 are the sixteen compares.
    std::vector<unsigned> functions = {0, 1, 2, 3};
    for (unsigned f = 48; f < 64; ++f) functions.push_back(f);
    qel::Machine m(4u << 20);
    int covered = 0;
    for (const unsigned fmt : {16u, 17u}) {
        for (const auto& [a, b] : fmt == 16 ? singles : doubles) {
            for (const unsigned function : functions) {
                // Compares set condition code 3; the others write f6.
                const uint32_t word = fp_word(fmt, 4, 2, function >= 48 ? 3u << 2 : 6, function);
                // No traps; all five traps enabled; and rounding toward minus infinity with every
                // sticky flag already set, which must survive.
                for (const uint32_t fcr31 : {0u, 0x1Fu << 7, 0x3u | (0x1Fu << 2)}) {
                    // The fill pattern exposes a write to a wrong register.
                    std::vector<uint64_t> fpr(32, 0x5555555555555555ull);
                    fpr[2] = a;
                    fpr[4] = b;
                    SCOPED_TRACE(testing::Message() << std::hex << "word " << word << " fcr31 " << fcr31 << " a "
                                                    << a << " b " << b);
                    const State direct = run(m, fpr, fcr31, word, true);
                    const State path = run(m, fpr, fcr31, word, false);
                    EXPECT_EQ(direct.raised, path.raised);
                    EXPECT_EQ(direct.fcr31, path.fcr31);
                    EXPECT_EQ(0, std::memcmp(direct.fpr, path.fpr, sizeof direct.fpr));
                    EXPECT_EQ(0, std::memcmp(direct.fp_cc, path.fp_cc, sizeof direct.fp_cc));
                    ++covered;
                }
            }
        }
    }
    // Two formats, nine operand pairs, twenty functions and three FCR31 values make 1080; a
    // shortened table would fail here.
    EXPECT_EQ(covered, 2 * 9 * 20 * 3);
}

// Function bits alone do not decide: the mtc1 and cop1x words both have function 0, the same as
// add, so opcode and format must be checked too.
TEST(FpDirectEntries, CoverOnlySAndDArithmeticAndCompares) {
    EXPECT_EQ(qel::interp::format_entry(fp_word(16, 4, 2, 6, 4)), nullptr) << "sqrt.s";
    EXPECT_EQ(qel::interp::format_entry(fp_word(17, 0, 2, 6, 6)), nullptr) << "mov.d";
    EXPECT_EQ(qel::interp::format_entry(fp_word(20, 0, 2, 6, 32)), nullptr) << "cvt.s.w";
    EXPECT_EQ(qel::interp::format_entry(0x44822000u), nullptr) << "mtc1";
    EXPECT_EQ(qel::interp::format_entry(0x4C000000u), nullptr) << "cop1x";
}

}  // namespace
