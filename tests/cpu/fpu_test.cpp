// Guest FPU support: register views in both FR modes, FCR0/FCR31 access,
// Cause and Flags from the host IEEE flags, enabled traps, the compares with
// MIPS legacy NaNs, and the batch operations (republish, lazy trap, final store).
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>

#include "runtime/cpu/fpu/fpu.h"
#include "runtime/cpu/pc_events.h"
#include "tests/cpu/cp0_fixture.h"

namespace {

using qel_test::catch_stop;
using qel_test::MachineTest;

constexpr uint32_t kFpuS = 0x46000000u, kFpuD = 0x46200000u;
// Fields are not masked, so each register number must stay below 32. As an example, fp_word(kFpuD,
// 4, 2, 0, 3) is 0x46241003, DIV.D f0, f2, f4.
constexpr uint32_t fp_word(uint32_t fmt, unsigned ft, unsigned fs, unsigned fd, unsigned function) {
    return fmt | (ft << 16) | (fs << 11) | (fd << 6) | function;
}
uint64_t bits(double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    return v;
}
uint64_t bits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}
float f32(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}
double f64(uint64_t b) {
    double d;
    std::memcpy(&d, &b, 8);
    return d;
}
// A host division the compiler can neither fold nor drop.
volatile double g_quotient;
// Runs under the host's current rounding mode and leaves its exception flags set: 1/3 raises
// inexact, 1/0 divide-by-zero. The batch tests rely on it as their source of host flags.
double divide(double a, double b) {
    volatile double x = a, y = b;
    g_quotient = x / y;
    return g_quotient;
}

// Rounding mode and exception flags belong to the host thread, not to the machine, so they outlive
// a test. Constructor and destructor both reset them, which covers a test that leaves upward
// rounding behind.
class FpuTest : public MachineTest {
protected:
    FpuTest() {
        ctx->cp0[kCp0Status] = 0;
        qel_refresh_status_caches(ctx);
        ctx->fcr31 = 0;
        qel_refresh_fcr31_caches(ctx);
        ctx->pc = 0x80001000;
        std::fesetround(FE_TONEAREST);
        std::feclearexcept(FE_ALL_EXCEPT);
    }
    ~FpuTest() override {
        std::fesetround(FE_TONEAREST);
        std::feclearexcept(FE_ALL_EXCEPT);
    }
    unsigned exc_code() const { return (ctx->cp0[kCp0Cause] >> 2) & 31; }
    // The guest exception surfaces on the host as a Stop; ExcCode 15 in Cause is the MIPS
    // floating-point exception.
    void expect_fp_exception(const std::function<void()>& f) {
        qel::Stop s = catch_stop(f);
        EXPECT_EQ(s.kind, "guest_exception");
        EXPECT_EQ(exc_code(), 15u);
    }
    // Bit 26 of Status is FR. The assignment replaces the whole register, so the other Status bits
    // become 0.
    void set_fr(bool fr) {
        ctx->cp0[kCp0Status] = fr ? (1u << 26) : 0;
        qel_refresh_status_caches(ctx);
    }
};

// RM 0 is nearest, 1 toward zero, 2 up, 3 down. The exact 1/3 lies just above 0x3FD5555555555555,
// so only rounding up ends in 56; -1/3 takes that step only when rounding down. Dividing on the
// host shows that the FCR31 write also changed the host's mode.
TEST_F(FpuTest, RoundingModeFollowsFcr31) {
    const struct {
        uint32_t rm;
        double a;
        uint64_t want;
    } cases[] = {
        {0, 1.0, 0x3FD5555555555555ull},  {1, 1.0, 0x3FD5555555555555ull},
        {2, 1.0, 0x3FD5555555555556ull},  {3, 1.0, 0x3FD5555555555555ull},
        {3, -1.0, 0xBFD5555555555556ull}, {1, -1.0, 0xBFD5555555555555ull},
        {2, -1.0, 0xBFD5555555555555ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rm);
        qel_fcr_write(ctx, 31, c.rm);
        EXPECT_EQ(bits(divide(c.a, 3.0)), c.want);
        EXPECT_EQ(qel_fcr_read(ctx, 31), c.rm);
    }
}

TEST_F(FpuTest, Fcr31WritesThatRaiseTheFpExceptionKeepTheValue) {
    // 0x1080 pairs Cause I (bit 12) with Enable I (bit 7); 0x20000 is Cause E, which has no enable
    // bit and traps by itself; 0x10803 pairs Cause V with Enable V and adds RM 3. The value is
    // stored even though the write raises the exception.
    for (uint32_t v : {0x00001080u, 0x00020000u, 0x00010800u | 0x3u}) {
        SCOPED_TRACE(v);
        ctx->cp0[kCp0Status] = 0;
        expect_fp_exception([&] { qel_fcr_write(ctx, 31, v); });
        EXPECT_EQ(qel_fcr_read(ctx, 31), v);
        EXPECT_EQ(ctx->cp0[kCp0Epc], 0x80001000u) << "raised at the context's pc";
    }
}

TEST_F(FpuTest, Fcr31ConditionCodesLiveApartAndReadBack) {
    // Bits 25 to 31 hold condition codes 1 to 7 and bit 23 holds code 0, with FS between them at
    // bit 24. 0xFF800000 therefore sets all eight codes and FS.
    qel_fcr_write(ctx, 31, 0xFF800000u);
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(ctx->fp_cc[i], 1u) << i;
    EXPECT_EQ(qel_fcr_read(ctx, 31), 0xFF800000u);
    qel_fcr_write(ctx, 31, 0x01000000u);   // FS alone: stored, no condition code
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(ctx->fp_cc[i], 0u) << i;
    EXPECT_EQ(qel_fcr_read(ctx, 31), 0x01000000u);
    // Condition codes set by a compare show up in the read.
    ctx->fp_cc[3] = 1;
    EXPECT_EQ(qel_fcr_read(ctx, 31), 0x01000000u | (1u << 27));
}

TEST_F(FpuTest, Fcr0IsReadOnly) {
    qel_fcr_write(ctx, 0, 0xFFFFFFFFu);
    EXPECT_EQ(qel_fcr_read(ctx, 0), 0x00002300u);
}

// The fixture leaves FR at 0, so register 32 gets the message for odd doubles although it is even.
// A find result of 0 means the message begins with the expected text and may carry more detail
// after it.
TEST_F(FpuTest, OtherControlRegistersAndBadRegisterNumbersFail) {
    const struct {
        const char* what;
        std::function<void()> f;
        const char* message;
    } cases[] = {
        {"read 25", [&] { qel_fcr_read(ctx, 25); }, "unsupported FCR register"},
        {"write 1", [&] { qel_fcr_write(ctx, 1, 0); }, "unsupported FCR register"},
        {"single 32", [&] { qel_fpr_s(ctx, 32); }, "invalid FPR"},
        {"word 40", [&] { qel_fpr_u32(ctx, 40); }, "invalid FPR"},
        {"double 32", [&] { qel_fpr_d(ctx, 32); }, "invalid odd double FPR in FR=0"},
        {"double 3 with FR=0", [&] { qel_fpr_u64(ctx, 3); }, "invalid odd double FPR in FR=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qel::Stop s = catch_stop(c.f);
        EXPECT_EQ(s.kind, "unsupported");
        EXPECT_EQ(std::string(s.what()).find(c.message), 0u) << s.what();
    }
}

// With FR=0 an odd single n lives in the upper half of fpr[n - 1], so single 3 reads 0x11111111
// and not fpr[3]. With FR=1 single 3 is the low half of fpr[3], and odd doubles become valid.
TEST_F(FpuTest, RegisterViewsInBothFrModes) {
    ctx->fpr[2] = 0x1111111122222222ull;
    ctx->fpr[3] = 0x3333333344444444ull;
    set_fr(false);
    EXPECT_EQ(*qel_fpr_u32(ctx, 2), 0x22222222u);
    EXPECT_EQ(*qel_fpr_u32(ctx, 3), 0x11111111u) << "odd single is the high half of the even pair";
    EXPECT_EQ(qel_fpr_u64(ctx, 2), &ctx->fpr[2]);
    set_fr(true);
    EXPECT_EQ(*qel_fpr_u32(ctx, 3), 0x44444444u);
    EXPECT_EQ(qel_fpr_d(ctx, 3), reinterpret_cast<double*>(&ctx->fpr[3]));
    *qel_fpr_s(ctx, 31) = 1.5f;
    EXPECT_EQ(ctx->fpr[31] & 0xFFFFFFFFu, bits(1.5f));
}

// The per-instruction protocol: begin, host operation, end.
TEST_F(FpuTest, DivideByZeroSetsCauseAndFlagsOrTrapsWhenEnabled) {
    ctx->fcr31 = 0x00000004;   // an earlier I in Flags
    qel_fp_begin(ctx);
    double r = divide(1.0, 0.0);
    qel_fp_end(ctx, 0x80001000);
    EXPECT_TRUE(std::isinf(r));
    EXPECT_EQ(ctx->fcr31, (qel::fpu::kZ << 12) | (qel::fpu::kZ << 2) | 0x4u);
    EXPECT_EQ(qel::fpu::sample(), 0u) << "host flags cleared";

    ctx->fcr31 = 0x00000004 | (qel::fpu::kZ << 7);
    qel_fp_begin(ctx);
    divide(1.0, 0.0);
    EXPECT_TRUE(qel_fp_end_will_trap(ctx));
    expect_fp_exception([&] { qel_fp_end(ctx, 0x80001004); });
    EXPECT_EQ(ctx->fcr31, (qel::fpu::kZ << 12) | (qel::fpu::kZ << 7) | 0x4u) << "Flags keep their previous value";
    EXPECT_EQ(ctx->cp0[kCp0Epc], 0x80001004u);
    EXPECT_NE(qel::fpu::sample() & qel::fpu::kZ, 0u) << "host flags stay set on a trap";
}

TEST_F(FpuTest, BeginClearsCauseAndE) {
    // 0x3F000 is the five Cause bits plus E, and 0x7C is all five Flags. Begin drops the first
    // group so that an old cause is not taken for a new one; end finds no host flag and adds
    // nothing.
    ctx->fcr31 = 0x0003F07C;
    qel_fp_begin(ctx);
    EXPECT_EQ(ctx->fcr31, 0x7Cu);
    qel_fp_end(ctx, 0);
    EXPECT_EQ(ctx->fcr31, 0x7Cu);
}

TEST_F(FpuTest, HostFlagsMapToMipsOrder) {
    const struct {
        int host;
        unsigned mips;
    } cases[] = {{FE_INVALID, 16}, {FE_DIVBYZERO, 8}, {FE_OVERFLOW, 4}, {FE_UNDERFLOW, 2}, {FE_INEXACT, 1}};
    for (const auto& c : cases) {
        std::feclearexcept(FE_ALL_EXCEPT);
        std::feraiseexcept(c.host);   // raised in both units by glibc or in one: either counts
        EXPECT_EQ(qel::fpu::sample(), c.mips) << c.host;
        qel::fpu::clear_host();
        EXPECT_EQ(qel::fpu::sample(), 0u);
    }
    // The denormal flag plays no part.
    qel::fpu::write_mxcsr(qel::fpu::read_mxcsr() | 2);
    EXPECT_EQ(qel::fpu::sample(), 0u);
}

struct CompareCase {
    const char* what;
    bool dbl;
    uint64_t a, b;
    // Bit 0 makes the condition true for unordered, bit 1 for equal, bit 2 for less; bit 3 makes a
    // quiet NaN raise invalid too. Condition 10 on a quiet NaN is thus false with invalid, and 9
    // is true with invalid.
    unsigned cond;
    unsigned result;
    bool invalid;
};

TEST_F(FpuTest, CompareTable) {
    // MIPS legacy NaNs: fraction MSB clear = quiet, set = signalling.
    const uint32_t sq = 0x7F800001u, ss = 0x7FC00000u;
    const uint64_t dq = 0x7FF0000000000001ull, ds = 0x7FF8000000000000ull;
    const CompareCase cases[] = {
        {"c.un.s quiet NaN", false, sq, bits(1.0f), 1, 1, false},
        {"c.un.s signalling NaN", false, ss, bits(1.0f), 1, 1, true},
        {"c.eq.s signalling NaN second", false, bits(1.0f), ss, 2, 0, true},
        {"c.f.s ordered", false, bits(1.0f), bits(1.0f), 0, 0, false},
        {"c.eq.s equal", false, bits(2.0f), bits(2.0f), 2, 1, false},
        {"c.eq.s +0 -0", false, bits(0.0f), bits(-0.0f), 2, 1, false},
        {"c.olt.s less", false, bits(1.0f), bits(2.0f), 4, 1, false},
        {"c.olt.s greater", false, bits(3.0f), bits(2.0f), 4, 0, false},
        {"c.ole.s equal", false, bits(2.0f), bits(2.0f), 6, 1, false},
        {"c.ult.s quiet NaN", false, sq, bits(2.0f), 5, 1, false},
        {"c.eq.d quiet NaN", true, dq, bits(1.0), 2, 0, false},
        {"c.seq.d quiet NaN", true, dq, bits(1.0), 10, 0, true},
        {"c.ngle.d quiet NaN", true, dq, dq, 9, 1, true},
        {"c.lt.d ordered", true, bits(-1.0), bits(1.0), 12, 1, false},
        {"c.le.d signalling NaN", true, ds, bits(1.0), 14, 0, true},
        {"c.ueq.d equal", true, bits(5.0), bits(5.0), 3, 1, false},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.what);
        ctx->fcr31 = 0x0001F000;   // stale Cause
        const unsigned cc = c.dbl ? 5 : 0;
        // Preset to the opposite of the expected result, so a compare that wrote nothing would
        // fail.
        ctx->fp_cc[cc] = 1 - c.result;
        std::feclearexcept(FE_ALL_EXCEPT);
        unsigned got = c.dbl ? qel_fp_compare_d(ctx, f64(c.a), f64(c.b), c.cond, cc, 0x80001000)
                             : qel_fp_compare_s(ctx, f32(static_cast<uint32_t>(c.a)), f32(static_cast<uint32_t>(c.b)),
                                                c.cond, cc, 0x80001000);
        EXPECT_EQ(got, cc);
        EXPECT_EQ(ctx->fp_cc[cc], c.result);
        const uint32_t v = c.invalid ? qel::fpu::kV : 0;
        EXPECT_EQ(ctx->fcr31, (v << 12) | (v << 2));
        EXPECT_EQ((qel::fpu::sample() & qel::fpu::kV) != 0, c.invalid) << "host invalid flag";
    }
}

TEST_F(FpuTest, CompareTrapsWhenInvalidIsEnabled) {
    ctx->fcr31 = 1u << 11;
    ctx->fp_cc[0] = 0;
    // C.UN.S with a NaN would set the condition to 1, so the 0 left in fp_cc[0] shows that a trap
    // skips the write.
    expect_fp_exception([&] { qel_fp_compare_s(ctx, f32(0x7FC00000u), 1.0f, 1, 0, 0x80001008); });
    EXPECT_EQ(ctx->fcr31, (qel::fpu::kV << 12) | (1u << 11)) << "Flags unchanged";
    EXPECT_EQ(ctx->fp_cc[0], 0u) << "no condition on a trap";
    EXPECT_EQ(ctx->cp0[kCp0Epc], 0x80001008u);
}

TEST_F(FpuTest, CompareEncodingIsChecked) {
    for (auto [cond, cc] : {std::pair{16u, 0u}, std::pair{3u, 8u}}) {
        qel::Stop s = catch_stop([&] { qel_fp_compare_d(ctx, 1.0, 2.0, cond, cc, 0x80001000); });
        EXPECT_EQ(s.kind, "unsupported");
        EXPECT_EQ(std::string(s.what()).find("invalid FP compare encoding"), 0u);
    }
}

// ---- Batches -------------------------------------------------------------

TEST_F(FpuTest, RepublishShowsTheLastInstructionsCauseAndKeepsTheBatchFlags) {
    const uint64_t before = qel_fast_stat[kFastStatFpRepublish];
    std::feclearexcept(FE_ALL_EXCEPT);
    divide(1.0, 3.0);   // the batch so far raised I
    const uint32_t saved = qel::fpu::read_mxcsr();
    ctx->fcr31 = 0x3;   // RM bits survive
    // The last instruction: ADD.D of two exact values, no flags of its own.
    qel_fp_republish(ctx, fp_word(kFpuD, 4, 2, 0, 0), bits(1.0), bits(2.0), 0);
    EXPECT_EQ(ctx->fcr31, 0x3u | (qel::fpu::kI << 2)) << "Cause empty, Flags from the batch";
    EXPECT_EQ(qel::fpu::read_mxcsr(), saved) << "accumulated host flags restored";
    EXPECT_EQ(qel_fast_stat[kFastStatFpRepublish], before + 1);

    // The last instruction overflows: its own Cause, both in Flags.
    std::feclearexcept(FE_ALL_EXCEPT);
    ctx->fcr31 = 0;
    qel_fp_republish(ctx, fp_word(kFpuS, 4, 2, 0, 2), bits(1e38f), bits(1e38f), 0);
    const unsigned of = qel::fpu::kO | qel::fpu::kI;
    EXPECT_EQ(ctx->fcr31, (of << 12) | (of << 2));
}

struct RecomputeCase {
    const char* what;
    uint32_t word;
    uint64_t a, b, c;
    // Expected Cause in MIPS order: 16 V, 8 Z, 4 O, 2 U, 1 I; 5 is overflow with inexact.
    unsigned flags;
};

// The instructions that recomputation covers regenerate their own flags.
TEST_F(FpuTest, RecomputedInstructionsRegenerateTheirFlags) {
    const uint32_t cop1x = 0x4C000000u;
    // Some rows sit just past a limit: 16777217 is 2^24 + 1, which a single cannot hold exactly,
    // 2^53 + 1 does the same for a double, and 3e9 exceeds the signed 32-bit maximum. SQRT.S of -1
    // is an invalid operation yet gives 0 here: an uncovered word reports no flags, so 0 does not
    // prove that an instruction raised none.
    const RecomputeCase cases[] = {
        {"add.s inexact", fp_word(kFpuS, 0, 0, 0, 0), bits(1.0f), bits(1e-10f), 0, 1},
        {"sub.d exact", fp_word(kFpuD, 0, 0, 0, 1), bits(3.0), bits(1.0), 0, 0},
        {"mul.d overflow", fp_word(kFpuD, 0, 0, 0, 2), bits(1e300), bits(1e300), 0, 5},
        {"div.s by zero", fp_word(kFpuS, 0, 0, 0, 3), bits(1.0f), bits(0.0f), 0, 8},
        {"div.d 0/0", fp_word(kFpuD, 0, 0, 0, 3), bits(0.0), bits(0.0), 0, 16},
        {"trunc.w.d out of range", fp_word(kFpuD, 0, 0, 0, 13), bits(3e9), 0, 0, 16},
        {"trunc.w.s inexact", fp_word(kFpuS, 0, 0, 0, 13), bits(1.5f), 0, 0, 1},
        {"recip.d of zero", fp_word(kFpuD, 0, 0, 0, 21), bits(0.0), 0, 0, 8},
        {"cvt.s.d inexact", fp_word(kFpuD, 0, 0, 0, 32), bits(0.1), 0, 0, 1},
        {"cvt.s.w inexact", fp_word(0x46800000u, 0, 0, 0, 32), 16777217, 0, 0, 1},
        {"cvt.d.l inexact", fp_word(0x46A00000u, 0, 0, 0, 33), (1ull << 53) + 1, 0, 0, 1},
        {"cvt.d.s exact", fp_word(kFpuS, 0, 0, 0, 33), bits(0.1f), 0, 0, 0},
        {"madd.s product overflows", cop1x | 0x20, bits(1e38f), bits(1e38f), bits(1.0f), 5},
        {"msub.d exact", cop1x | 0x29, bits(2.0), bits(3.0), bits(6.0), 0},
        {"nmadd.d 0*inf", cop1x | 0x31, bits(0.0), bits(static_cast<double>(INFINITY)), bits(1.0), 16},
        {"sqrt.s is not covered", fp_word(kFpuS, 0, 0, 0, 4), bits(-1.0f), 0, 0, 0},
        {"abs.d is not covered", fp_word(kFpuD, 0, 0, 0, 5), bits(-1.0), 0, 0, 0},
        {"integer word is not covered", 0x00851021u, 1, 2, 3, 0},
    };
    for (const RecomputeCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::feclearexcept(FE_ALL_EXCEPT);
        ctx->fcr31 = 0;
        qel_fp_republish(ctx, c.word, c.a, c.b, c.c);
        EXPECT_EQ((ctx->fcr31 >> 12) & 31, c.flags);
    }
}

TEST_F(FpuTest, LazyTrapAtTheOverflowingInstructionKeepsEarlierFlags) {
    // Instruction 1 of the batch was inexact; instruction 2 overflows with O enabled.
    std::feclearexcept(FE_ALL_EXCEPT);
    divide(1.0, 3.0);
    const uint32_t flags_before = qel::fpu::read_mxcsr();
    volatile float big = 1e38f;
    volatile float product = big * big;
    (void)product;
    ctx->fcr31 = qel::fpu::kO << 7;
    const uint64_t traps = qel_fast_stat[kFastStatFpTraps];
    expect_fp_exception([&] {
        qel_fp_lazy_trap(ctx, 0x80001004, flags_before, fp_word(kFpuS, 4, 2, 0, 2), bits(1e38f), bits(1e38f), 0);
    });
    const unsigned of = qel::fpu::kO | qel::fpu::kI;
    EXPECT_EQ(ctx->fcr31, (of << 12) | (qel::fpu::kO << 7) | (qel::fpu::kI << 2));
    EXPECT_EQ(ctx->cp0[kCp0Epc], 0x80001004u);
    EXPECT_EQ(qel_fast_stat[kFastStatFpTraps], traps + 1);
}

TEST_F(FpuTest, LazyTrapOfAnUncoveredInstructionEndsTheRun) {
    ctx->fcr31 = 0xF80;   // everything enabled
    std::feclearexcept(FE_ALL_EXCEPT);
    qel::Stop s = catch_stop([&] {
        // SQRT.S is not recomputed, so the replay finds no enabled cause to raise. Going on would
        // lose the guest exception, so the run stops instead.
        qel_fp_lazy_trap(ctx, 0x80001000, 0, fp_word(kFpuS, 0, 2, 0, 4), bits(-1.0f), 0, 0);
    });
    EXPECT_EQ(s.kind, "unsupported");
    EXPECT_EQ(std::string(s.what()).find("fast FP trap was not raised"), 0u) << s.what();
}

TEST_F(FpuTest, FinalStoreWritesTheValueWithTheExactCause) {
    const struct {
        unsigned size;
        uint64_t want;
    } cases[] = {{4, 0x55555555AABBCCDDull}, {8, 0x11223344AABBCCDDull}, {2, 0x555555555555CCDDull}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::feclearexcept(FE_ALL_EXCEPT);
        divide(1.0, 3.0);   // earlier batch flag I
        const uint32_t flags_before = qel::fpu::read_mxcsr();
        divide(1.0, 0.0);   // this instruction's own Z (plus the stale I in MXCSR)
        ctx->fcr31 = 0x2;
        uint64_t dst = 0x5555555555555555ull;
        // The low bytes of the value are stored and the rest of dst keeps 0x55: size 2 changes
        // only CCDD. Cause has to hold Z alone although MXCSR also shows I. FCR31 ends as 0x2 +
        // 0x8000 + 0x24 = 0x8026.
        qel_fp_final_store(ctx, 0x80001000, fp_word(kFpuD, 4, 2, 0, 3), 3, 2, flags_before, bits(1.0), bits(0.0), 0,
                           &dst, 0x11223344AABBCCDDull, c.size);
        EXPECT_EQ(dst, c.want);
        EXPECT_EQ(ctx->fcr31, 0x2u | (qel::fpu::kZ << 12) | ((qel::fpu::kZ | qel::fpu::kI) << 2));
        EXPECT_EQ(qel::fpu::read_mxcsr(), flags_before | 4) << "MXCSR as at entry";
    }
}

TEST_F(FpuTest, FinalStoreTrapRollsTheBlockBackToTheInstruction) {
    ctx->instructions = 100;
    ctx->cycles = 500;
    m.quiet.budget = 10;
    m.quiet.counted = 40;
    m.quiet.fast_instructions = 60;
    ctx->pc = 0x80001010;
    std::feclearexcept(FE_ALL_EXCEPT);
    divide(1.0, 0.0);
    ctx->fcr31 = qel::fpu::kZ << 7;
    uint64_t dst = 7;
    expect_fp_exception([&] {
        // The 3 and 2 are the cycles and instructions to take back: 500 - 3 = 497, 100 - 2 = 98,
        // and the fast count 60 - 2 = 58. The context's pc is already at 0x80001010, so EPC has to
        // come from the pc argument.
        qel_fp_final_store(ctx, 0x80001004, fp_word(kFpuD, 4, 2, 0, 3), 3, 2, 0, bits(1.0), bits(0.0), 0, &dst, 99,
                           8);
    });
    EXPECT_EQ(dst, 7u) << "the deferred store does not happen";
    EXPECT_EQ(ctx->instructions, 98u);
    EXPECT_EQ(ctx->cycles, 497u);
    // The quiet budget and count are delivered by the exception entry itself.
    EXPECT_EQ(ctx->pending_cycles, 1u) << "the step cost of an FP word";
    EXPECT_EQ(m.quiet.fast_instructions, 58u);
    EXPECT_EQ(ctx->last_pc, 0x80001004u);
    EXPECT_EQ(ctx->cp0[kCp0Epc], 0x80001004u);
    EXPECT_EQ(ctx->fcr31, (qel::fpu::kZ << 12) | (qel::fpu::kZ << 7));
}

}  // namespace
