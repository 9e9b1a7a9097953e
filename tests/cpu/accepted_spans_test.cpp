// Accepted arithmetic and matrix spans: a span run natively and published (or
// rolled back and stepped) leaves exactly the registers, FCR31, counters and
// exception state that stepping every instruction leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"
#include "runtime/cpu/idle/accepted_spans.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/fpu/fpu.h"
#include "runtime/cpu/stop.h"

namespace {

// The top bits select COP1 with the single format, ft sits at bit 16, fs at bit 11 and fd at bit
// 6, and the low six bits choose multiply (2) or add (0). mul_s(0, 12, 12) gives 0x460C6002.
// Nothing masks the register numbers, so one above 31 would spill into the next field.
constexpr uint32_t mul_s(unsigned fd, unsigned fs, unsigned ft) { return 0x46000002u | ft << 16 | fs << 11 | fd << 6; }
constexpr uint32_t add_s(unsigned fd, unsigned fs, unsigned ft) { return 0x46000000u | ft << 16 | fs << 11 | fd << 6; }

// Trap enables of FCR31. With the bit clear, the same condition is only recorded and the result is
// still written.
constexpr uint32_t kOverflowEnable = 1u << 9;
constexpr uint32_t kInexactEnable = 1u << 7;

// The test's own routines at the fixed addresses: a polynomial prefix and
// matrix rows whose first words are the ones the runtime knows.
qel::AcceptedSpanWords test_words() {
    qel::AcceptedSpanWords w{};
    w.arithmetic_prefix[0] = mul_s(0, 12, 12);
    // Odd words multiply $f2 by $f0 and even words add $f4, so words 1 to 31 evaluate a polynomial
    // in $f0, which word 0 has set to $f12 squared.
    for (unsigned i = 1; i < 32; ++i) w.arithmetic_prefix[i] = (i & 1) ? mul_s(2, 2, 0) : add_s(2, 2, 4);
    // $f1 is read by this word alone, so a case can make the last instruction overflow while the
    // 32 before it stay in range.
    w.arithmetic_prefix[32] = mul_s(0, 0, 1);
    // A row leaves $f12 * ($f4 + $f6 + $f8 + $f10) in $f4. It overwrites its own inputs, so it
    // cannot be run a second time unless the registers are put back first.
    const uint32_t row[7] = {mul_s(4, 4, 12), mul_s(6, 6, 12), add_s(4, 4, 6), mul_s(8, 8, 12),
                             add_s(4, 4, 8),  mul_s(10, 10, 12), add_s(4, 4, 10)};
    std::memcpy(w.matrix_row0, row, sizeof row);
    std::memcpy(w.matrix_row1, row, sizeof row);
    // The tail scales by $f2, and only its last word reads $f12: $f4 ends as ($f6 + $f2 * $f8 +
    // $f2 * $f10) * $f12.
    const uint32_t tail[6] = {mul_s(7, 2, 7), mul_s(8, 8, 2), add_s(6, 6, 8), mul_s(10, 10, 2), add_s(6, 6, 10),
                              mul_s(4, 6, 12)};
    std::memcpy(w.matrix_tail, tail, sizeof tail);
    return w;
}

// Spans 1 and 2 share the row 1 words.
const std::vector<uint32_t> span_words(const qel::AcceptedSpanWords& w, unsigned span) {
    if (span == 0) return {w.matrix_row0, w.matrix_row0 + 7};
    if (span == 3) return {w.matrix_tail, w.matrix_tail + 6};
    return {w.matrix_row1, w.matrix_row1 + 7};
}

// stop stays empty when the body ran to its end, so comparing two results also compares whether
// either of them stopped.
struct Result {
    std::string stop;
    uint32_t stop_pc = 0;
    recomp_context ctx{};
};

class SpanBench {
public:
    SpanBench() : m(8 << 20), ctx(&m.ctx), words(test_words()) {
        qel_hardware_advance_checked(0);
        qel::set_accepted_span_words(words);
        m.program_loaded = true;
        m.executing = true;
        m.options.interpreter_costs = true;
        m.lazy_cpu_clock_active = true;
        m.lazy_bus_clock_active = true;
        m.instruction_budget_end = 1'000'000;
        // Status is stored directly, so the derived fields must be refreshed afterwards. Bit 26
        // (FR) stays clear, which makes an odd single such as $f1 or $f7 the high word of the even
        // register below it.
        ctx->cp0[kCp0Status] = 0x20000000;   // CU1
        qel_refresh_status_caches(ctx);
        qel_refresh_fcr31_caches(ctx);
        place(qel::kArithmeticPrefixStart, {words.arithmetic_prefix, words.arithmetic_prefix + 33});
        for (unsigned s = 0; s < 4; ++s) place(qel::kMatrixSpanBases[s], span_words(words, s));
        ctx->pending_cycles = 1;
        ctx->last_pc = 0x80010000;
    }
    // The accepted words and the host's floating-point state are not part of the machine, so they
    // are cleared here for the next bench. Two benches must not overlap: the first one destroyed
    // would clear the words the other still needs.
    ~SpanBench() {
        qel::clear_accepted_span_words();
        qel::fpu::clear_host();
    }

    // The mask turns a kseg0 or kseg1 address into a RAM offset: 0x800C69C4 and 0xA00C69C4 both
    // give 0xC69C4. There is no bounds check, so the words must fit in the 8 MiB.
    void place(uint32_t pc, const std::vector<uint32_t>& w) {
        std::memcpy(m.ram.data() + (pc & 0x1FFFFFFF), w.data(), 4 * w.size());
    }
    void set_s(unsigned n, float v) { *qel_fpr_s(ctx, n) = v; }

    // The arithmetic of one instruction, without the FP protocol around it.
    float value(uint32_t word) {
        // Function code 2 multiplies and anything else adds, so only words built by mul_s and
        // add_s may be passed.
        float a = *qel_fpr_s(ctx, (word >> 11) & 31), b = *qel_fpr_s(ctx, (word >> 16) & 31);
        float r = (word & 0x3F) == 2 ? qel::fpu::opaque(a) * qel::fpu::opaque(b) : qel::fpu::opaque(a) + qel::fpu::opaque(b);
        return qel::fpu::opaque(r);
    }
    // No begin or end surrounds the arithmetic, so the exceptions of several calls collect in the
    // host's flags until the span is finished or flushed.
    void compute(uint32_t word) { *qel_fpr_s(ctx, (word >> 6) & 31) = value(word); }
    // One instruction with its exact Cause; a trapping one writes no register.
    void exact(uint32_t pc, uint32_t word) {
        // The result waits in a local because qel_fp_end throws when an enabled exception
        // occurred. Writing the register earlier would lose the old value, which a trap has to
        // leave in place.
        qel_fp_begin(ctx);
        float r = value(word);
        qel_fp_end(ctx, pc);
        *qel_fpr_s(ctx, (word >> 6) & 31) = r;
    }
    // The accounting comes before the arithmetic, so an instruction that traps has already been
    // counted.
    void step(uint32_t pc, uint32_t word) {
        qel_step_predecoded(ctx, pc, word, qel_step_flags(word));
        exact(pc, word);
    }

    // Every instruction stepped, as the slow form runs the routine without spans.
    Result stepped(uint32_t pc, const std::vector<uint32_t>& w) {
        return guarded([&] {
            for (unsigned k = 0; k < w.size(); ++k) step(pc + 4 * k, w[k]);
        });
    }

    // The slow form with a matrix span.
    Result matrix(uint32_t pc, unsigned span) {
        // The first instruction is stepped before the span begins. On a refusal or a rollback it
        // therefore needs only its arithmetic, through exact, while the others go through step;
        // stepping it again would count it twice.
        std::vector<uint32_t> w = span_words(words, span);
        unsigned l = static_cast<unsigned>(w.size());
        return guarded([&] {
            qel_step_predecoded(ctx, pc, w[0], 1);
            uint32_t state[2];
            if (!qel_begin_accepted_matrix_fp_span(ctx, pc, span, state)) {
                exact(pc, w[0]);
                for (unsigned k = 1; k < l; ++k) step(pc + 4 * k, w[k]);
                return;
            }
            // compute overwrites the registers in place, and finish does not put them back when it
            // refuses, so the caller keeps its own copy for the replay.
            uint64_t kept[32];
            std::memcpy(kept, ctx->fpr, sizeof kept);
            // The last word is left out. A successful finish leaves the machine as if that word
            // had been stepped but not executed, so its arithmetic then runs through exact and may
            // still trap at its own address.
            for (unsigned k = 0; k + 1 < l; ++k) compute(w[k]);
            if (qel_finish_accepted_matrix_fp_span(ctx, pc, span, state)) {
                exact(pc + 4 * (l - 1), w[l - 1]);
                return;
            }
            // The inputs must be back before the replay, which then reaches the trapping
            // instruction one at a time and stops with its exact address and Cause.
            std::memcpy(ctx->fpr, kept, sizeof kept);
            exact(pc, w[0]);
            for (unsigned k = 1; k < l; ++k) step(pc + 4 * k, w[k]);
        });
    }

    // The slow form with the arithmetic prefix.
    Result prefix(uint32_t pc) {
        const uint32_t* w = words.arithmetic_prefix;
        return guarded([&] {
            qel_step_predecoded(ctx, pc, w[0], 1);
            // The batch is begun only if the prefix was admitted. When either call refuses,
            // nothing has been computed yet, so no registers need restoring.
            if (!qel_begin_accepted_arithmetic_prefix(ctx, pc) || !qel_begin_accepted_arithmetic_fp_batch(ctx)) {
                exact(pc, w[0]);
                for (unsigned k = 1; k < 33; ++k) step(pc + 4 * k, w[k]);
                return;
            }
            for (unsigned k = 0; k < 32; ++k) compute(w[k]);
            qel_flush_accepted_arithmetic_fp_batch(ctx);
            // Word 32 gets its own begin after the batch is flushed, so its exceptions are kept
            // apart from those of the 32 words before it. Its address is pc + 128. If the end call
            // throws, both the write of $f0 and the commit are skipped, so that call has to
            // publish the counts itself.
            qel_fp_begin(ctx);
            float r = value(w[32]);
            qel_fp_end_accepted_arithmetic_prefix(ctx, pc + 128);
            *qel_fpr_s(ctx, 0) = r;
            qel_commit_accepted_arithmetic_prefix(ctx, pc);
        });
    }

    // Runs one form of the routine and captures the final state whether it completes or throws a
    // Stop; other exceptions pass through.
    template <class F>
    Result guarded(F f) {
        Result r;
        try {
            f();
        } catch (const qel::Stop& s) {
            r.stop = s.kind;
            r.stop_pc = s.pc;
        }
        qel::fpu::clear_host();
        // The clocks run lazily, so Count and Random are brought up to date before the copy.
        // Without this, two equal runs could differ only in how far their clocks had been
        // synchronised.
        m.materialize_cpu_clock();
        r.ctx = *ctx;
        return r;
    }

    // Declared before ctx, which points into it.
    qel::Machine m;
    recomp_context* ctx;
    qel::AcceptedSpanWords words;
};

void expect_same(const Result& a, const Result& b) {
    EXPECT_EQ(a.stop, b.stop);
    EXPECT_EQ(a.stop_pc, b.stop_pc);
    // The registers are compared as raw 64-bit values, so infinities and the untouched half of a
    // register must match as well.
    for (unsigned r = 0; r < 32; ++r) EXPECT_EQ(a.ctx.fpr[r], b.ctx.fpr[r]) << "fpr " << r;
    for (unsigned r = 0; r < 32; ++r) EXPECT_EQ(a.ctx.cp0[r], b.ctx.cp0[r]) << "cp0 " << r;
    EXPECT_EQ(a.ctx.fcr31, b.ctx.fcr31);
    EXPECT_EQ(a.ctx.pc, b.ctx.pc);
    EXPECT_EQ(a.ctx.last_pc, b.ctx.last_pc);
    EXPECT_EQ(a.ctx.last_word, b.ctx.last_word);
    EXPECT_EQ(a.ctx.instructions, b.ctx.instructions);
    EXPECT_EQ(a.ctx.cycles, b.ctx.cycles);
    EXPECT_EQ(a.ctx.pending_cycles, b.ctx.pending_cycles);
    EXPECT_EQ(a.ctx.count_phase, b.ctx.count_phase);
    EXPECT_EQ(a.ctx.bus_tick_remainder, b.ctx.bus_tick_remainder);
    EXPECT_EQ(a.ctx.gpr[0], b.ctx.gpr[0]);
}

// commits says whether the span is expected to be published whole; the other outcome is a rollback
// followed by a trap in the replay.
struct MatrixCase {
    const char* name;
    unsigned span;
    uint32_t fcr31;
    float f12;            // the scale every row multiplies by
    float big;            // the value in $f4..$f10 (and $f2, $f6, $f7 for the tail)
    uint32_t bias;
    bool commits;
};

// 3e38 squared is far beyond the largest float, about 3.4e38. With no enables the row still
// commits, holding infinities; with the overflow enable set it must roll back. The bias of the
// last case moves the same code to its kseg1 address.
const MatrixCase kMatrixCases[] = {
    {"row0_commits", 0, 0, 1.0f / 3, 0.7f, 0, true},
    {"row1_commits_with_flags_masked", 1, 0, 3e38f, 3e38f, 0, true},
    {"row2_overflow_enabled_rolls_back", 2, kOverflowEnable, 3e38f, 3e38f, 0, false},
    {"tail_commits", 3, kOverflowEnable, 0.5f, 1.25f, 0, true},
    {"tail_overflow_rolls_back", 3, kOverflowEnable, 3e38f, 3e38f, 0, false},
    {"row0_kseg1", 0, kOverflowEnable, 0.25f, 3.0f, 0x20000000, true},
};

class MatrixSpan : public ::testing::TestWithParam<MatrixCase> {
protected:
    static void prepare(SpanBench& b, const MatrixCase& c) {
        b.ctx->fcr31 = c.fcr31;
        b.ctx->pc_bias = c.bias;
        b.set_s(12, c.f12);
        // These are the registers that the rows and the tail read besides $f12.
        for (unsigned r : {2u, 4u, 6u, 7u, 8u, 10u}) b.set_s(r, c.big);
    }
};

TEST_P(MatrixSpan, CommitsOrRollsBackExactlyAsStepping) {
    const MatrixCase& c = GetParam();
    uint32_t pc = qel::kMatrixSpanBases[c.span] + c.bias;
    Result stepped;
    {
        // The inner scope destroys this bench before the next one is built, because its destructor
        // clears the accepted words.
        SpanBench b;
        prepare(b, c);
        stepped = b.stepped(pc, span_words(b.words, c.span));
    }
    SpanBench b;
    prepare(b, c);
    Result spanned = b.matrix(pc, c.span);
    expect_same(stepped, spanned);
    EXPECT_EQ(b.m.matrix_attempts, 1u);
    EXPECT_EQ(b.m.matrix_spans_begun, 1u);
    EXPECT_EQ(b.m.matrix_spans_committed, c.commits ? 1u : 0u);
    EXPECT_EQ(b.m.matrix_rollbacks, c.commits ? 0u : 1u);
    EXPECT_EQ(b.m.matrix_instructions_committed, c.commits ? qel::kMatrixSpanLengths[c.span] : 0u);
    // In both rollback cases the first multiply already overflows, so the replay traps at the
    // start of the span.
    if (!c.commits) {
        EXPECT_EQ(spanned.stop, "guest_exception");
        EXPECT_EQ(static_cast<uint32_t>(spanned.ctx.cp0[kCp0Epc]), spanned.stop_pc);
    }
}

INSTANTIATE_TEST_SUITE_P(Spans, MatrixSpan, ::testing::ValuesIn(kMatrixCases),
                         [](const auto& info) { return std::string(info.param.name); });

// No arithmetic runs here, only the bookkeeping. The row has seven instructions and the first was
// already counted, so finish adds 6 and leaves pc at 0x800C69C4 + 6 * 4 = 0x800C69DC.
TEST(MatrixSpanCommit, LeavesTheLastInstructionStepped) {
    SpanBench b;
    b.set_s(12, 2.0f);
    uint32_t state[2];
    qel_step_predecoded(b.ctx, 0x800C69C4, b.words.matrix_row0[0], 1);
    uint64_t before = b.ctx->instructions;
    ASSERT_EQ(qel_begin_accepted_matrix_fp_span(b.ctx, 0x800C69C4, 0, state), 1);
    ASSERT_EQ(qel_finish_accepted_matrix_fp_span(b.ctx, 0x800C69C4, 0, state), 1);
    EXPECT_EQ(b.ctx->pc, 0x800C69DCu);
    EXPECT_EQ(b.ctx->last_pc, 0x800C69DCu);
    EXPECT_EQ(b.ctx->instructions, before + 6);
    EXPECT_EQ(b.ctx->pending_cycles, 1u);
}

TEST(MatrixSpanRollback, RestoresFcr31AndTheHostControlWordButNotTheConditionCodes) {
    SpanBench b;
    // Round toward zero, with the inexact Cause and Flag of an earlier instruction.
    const uint32_t fcr31 = kOverflowEnable | 1 | (1u << 12) | (1u << 2);
    b.ctx->fcr31 = fcr31;
    // Rebuilding the condition codes from the restored FCR31 would overwrite this 1 with bit 23,
    // which is 0.
    b.ctx->fp_cc[0] = 1;   // set by a compare: FCR31 as last written still shows 0
    uint32_t state[2];
    qel_step_predecoded(b.ctx, 0x800C69C4, b.words.matrix_row0[0], 1);
    ASSERT_EQ(qel_begin_accepted_matrix_fp_span(b.ctx, 0x800C69C4, 0, state), 1);
    uint32_t mxcsr = qel::fpu::read_mxcsr();
    // The product overflows on the host, and with the enable set that is what makes finish refuse.
    float big = qel::fpu::opaque(3e38f);
    (void)qel::fpu::opaque(big * big);
    EXPECT_EQ(qel_finish_accepted_matrix_fp_span(b.ctx, 0x800C69C4, 0, state), 0);
    EXPECT_EQ(b.ctx->fcr31, fcr31);
    EXPECT_EQ(b.ctx->fp_cc[0], 1) << "the condition codes are not FCR31's";
    EXPECT_EQ(qel::fpu::read_mxcsr(), state[1]);
    // The low six bits of MXCSR are its sticky exception flags, so the comparison leaves them out
    // and checks only masks, rounding and modes.
    EXPECT_EQ(mxcsr & ~0x3Fu, state[1] & ~0x3Fu);
    EXPECT_EQ(b.m.matrix_rollbacks, 1u);
}

// Admission: the begin refuses whenever something could fall inside the span.
struct Admission {
    const char* name;
    void (*setup)(SpanBench&);
    bool admitted;
};

// One instruction has been stepped before each setup runs, hence the limits of the form 1 + n. Six
// instructions remain: a budget for six is enough, but a timer only six cycles ahead is refused.
// Offset 0x18 is the row's last word and 0x1C the first word after it.
const Admission kAdmissions[] = {
    {"plain", [](SpanBench&) {}, true},
    {"timer_seven_ahead", [](SpanBench& b) { b.ctx->timer_armed = 1; b.ctx->timer_deadline = 1 + 7; }, true},
    {"timer_six_ahead", [](SpanBench& b) { b.ctx->timer_armed = 1; b.ctx->timer_deadline = 1 + 6; }, false},
    {"inexact_enabled", [](SpanBench& b) { b.ctx->fcr31 = kInexactEnable; }, false},
    {"stop_inside", [](SpanBench& b) { b.m.options.stop_pc = 0x800C69C4 + 0x18; }, false},
    {"stop_after", [](SpanBench& b) { b.m.options.stop_pc = 0x800C69C4 + 0x1C; }, true},
    {"interrupt_pending", [](SpanBench& b) { b.ctx->cp0[kCp0Status] |= 0x8001; b.ctx->timer_pending = 1; }, false},
    {"option_off", [](SpanBench& b) { b.m.options.native_matrix_spans = false; }, false},
    {"trace_open", [](SpanBench& b) { b.m.trace_file = stdout; }, false},
    {"code_changed", [](SpanBench& b) { b.place(0x800C69C4 + 8, {mul_s(4, 4, 6)}); }, false},
    {"budget_short", [](SpanBench& b) { b.m.instruction_budget_end = 1 + 5; }, false},
    {"budget_exact", [](SpanBench& b) { b.m.instruction_budget_end = 1 + 6; }, true},
    {"cycle_limit_near", [](SpanBench& b) { b.m.cycle_budget_end = 1 + 6; }, false},
    {"device_window_closed", [](SpanBench& b) { b.m.lazy_bus_clock_active = false; b.ctx->bus_tick_remainder = 4; }, true},
};

class MatrixAdmission : public ::testing::TestWithParam<Admission> {};

TEST_P(MatrixAdmission, BeginAdmitsOnlyWhenNothingCanIntervene) {
    SpanBench b;
    qel_step_predecoded(b.ctx, 0x800C69C4, b.words.matrix_row0[0], 1);
    // The setup follows the step, so that a pending interrupt, an open trace or a tight limit
    // meets only the begin call under test.
    GetParam().setup(b);
    uint32_t state[2];
    EXPECT_EQ(qel_begin_accepted_matrix_fp_span(b.ctx, 0x800C69C4, 0, state), GetParam().admitted ? 1 : 0);
    // Detaches stdout before the machine is destroyed.
    if (b.m.trace_file == stdout) b.m.trace_file = nullptr;
    // A refused begin still counts as an attempt.
    EXPECT_EQ(b.m.matrix_attempts, 1u);
}

INSTANTIATE_TEST_SUITE_P(Conditions, MatrixAdmission, ::testing::ValuesIn(kAdmissions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MatrixAdmission, RefusesWithoutSuppliedWordsAndForUnknownSpans) {
    SpanBench b;
    qel_step_predecoded(b.ctx, 0x800C69C4, b.words.matrix_row0[0], 1);
    uint32_t state[2];
    EXPECT_EQ(qel_begin_accepted_matrix_fp_span(b.ctx, 0x800C69C4, 4, state), 0);
    // Words supplied for the other spans only.
    qel::AcceptedSpanWords others = b.words;
    // Bit 1 of present stands for the span 0 words. They are still in the structure and in RAM, so
    // the cleared bit alone causes the refusal.
    others.present = 0x1F & ~2u;
    qel::set_accepted_span_words(others);
    EXPECT_EQ(qel_begin_accepted_matrix_fp_span(b.ctx, 0x800C69C4, 0, state), 0);
    qel::clear_accepted_span_words();
    EXPECT_EQ(qel_begin_accepted_matrix_fp_span(b.ctx, 0x800C69C4, 0, state), 0);
    EXPECT_EQ(b.m.matrix_spans_begun, 0u);
}

struct PrefixCase {
    const char* name;
    uint32_t fcr31;
    float f12;
    float f1;
    bool accepted;
};

// With overflow enabled the inputs must pass a range test. $f12 = 3 is refused although 9 to the
// 16th power is only about 1.9e15 and nothing would overflow. $f12 = 1.5 passes, and 2.25 * 3e38
// then overflows in the last word alone.
const PrefixCase kPrefixCases[] = {
    {"no_enables_any_value", 0, 3.0f, 2.0f, true},
    {"overflow_enabled_in_range", kOverflowEnable, 1.5f, 2.0f, true},
    {"overflow_enabled_out_of_range", kOverflowEnable, 3.0f, 2.0f, false},
    {"trap_at_last_instruction", kOverflowEnable, 1.5f, 3e38f, true},
    {"inexact_enabled", kInexactEnable, 1.5f, 2.0f, false},
};

class ArithmeticPrefix : public ::testing::TestWithParam<PrefixCase> {
protected:
    static void prepare(SpanBench& b, const PrefixCase& c) {
        b.ctx->fcr31 = c.fcr31;
        b.set_s(12, c.f12);
        b.set_s(2, 0.1f);
        b.set_s(4, 0.3f);
        b.set_s(1, c.f1);
    }
};

TEST_P(ArithmeticPrefix, PublishesExactlyAsStepping) {
    const PrefixCase& c = GetParam();
    Result stepped;
    {
        SpanBench b;
        prepare(b, c);
        stepped = b.stepped(qel::kArithmeticPrefixStart, {b.words.arithmetic_prefix, b.words.arithmetic_prefix + 33});
    }
    SpanBench b;
    prepare(b, c);
    Result spanned = b.prefix(qel::kArithmeticPrefixStart);
    expect_same(stepped, spanned);
    EXPECT_EQ(b.m.prefix_attempts, 1u);
    EXPECT_EQ(b.m.accepted_fp_batches, c.accepted ? 1u : 0u);
    EXPECT_EQ(b.m.prefix_publishes, c.accepted ? 1u : 0u);
    // All 33 are counted even when the last one traps, because the end call publishes before it
    // throws.
    EXPECT_EQ(b.m.prefix_published_instructions, c.accepted ? 33u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Prefixes, ArithmeticPrefix, ::testing::ValuesIn(kPrefixCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ArithmeticPrefixAdmission, StopAddressAndTimerLimits) {
    struct Case {
        const char* name;
        void (*setup)(SpanBench&);
        int admitted;
    };
    // The prefix is 33 words or 0x84 bytes long, so a stop address at offset 0x84 lies just past
    // it. The timer must be at least 33 cycles ahead.
    for (const Case& c : {
             Case{"stop_inside", [](SpanBench& b) { b.m.options.stop_pc = qel::kArithmeticPrefixStart + 0x40; }, 0},
             Case{"stop_after", [](SpanBench& b) { b.m.options.stop_pc = qel::kArithmeticPrefixStart + 0x84; }, 1},
             Case{"timer_33_ahead", [](SpanBench& b) { b.ctx->timer_armed = 1; b.ctx->timer_deadline = 1 + 33; }, 1},
             Case{"timer_32_ahead", [](SpanBench& b) { b.ctx->timer_armed = 1; b.ctx->timer_deadline = 1 + 32; }, 0},
             Case{"option_off", [](SpanBench& b) { b.m.options.native_arithmetic_prefixes = false; }, 0},
             Case{"wrong_bias", [](SpanBench& b) { b.ctx->pc_bias = 0x20000000; }, 0},
         }) {
        SCOPED_TRACE(c.name);
        SpanBench b;
        qel_step_predecoded(b.ctx, qel::kArithmeticPrefixStart, b.words.arithmetic_prefix[0], 1);
        c.setup(b);
        EXPECT_EQ(qel_begin_accepted_arithmetic_prefix(b.ctx, qel::kArithmeticPrefixStart), c.admitted);
    }
}

// Ending at the first word publishes that word alone. It was already charged when it was stepped,
// so cycles and instructions must not move. The published count is the index plus one: 1 here, 33
// for the last word.
TEST(ArithmeticPrefixPublish, IndexZeroChargesNothing) {
    SpanBench b;
    b.ctx->fcr31 = kOverflowEnable;
    qel_step_predecoded(b.ctx, qel::kArithmeticPrefixStart, b.words.arithmetic_prefix[0], 1);
    uint64_t cycles = b.ctx->cycles, instructions = b.ctx->instructions;
    float big = qel::fpu::opaque(3e38f);
    (void)qel::fpu::opaque(big * big);
    EXPECT_THROW(qel_fp_end_accepted_arithmetic_prefix(b.ctx, qel::kArithmeticPrefixStart), qel::Stop);
    EXPECT_EQ(b.ctx->cycles, cycles);
    EXPECT_EQ(b.ctx->instructions, instructions);
    EXPECT_EQ(b.ctx->pc, qel::kArithmeticPrefixStart);
    EXPECT_EQ(b.ctx->pending_cycles, 1u);
    EXPECT_EQ(b.m.prefix_publishes, 1u);
    EXPECT_EQ(b.m.prefix_published_instructions, 1u);
}

}  // namespace
