// Accepted arithmetic and matrix spans: admission of a natively run stretch of
// single-precision code, and its publication as if every instruction had been
// stepped (or, for a matrix span whose arithmetic raised an enabled flag, the
// rollback that lets stepping raise the exception at its exact instruction).
#include "runtime/cpu/idle/accepted_spans.h"

#include <cstring>

#include "runtime/cpu/guest_cpu.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/fpu/fpu.h"
#include "runtime/cpu/idle/idle_loops.h"

namespace qel {
namespace {

constexpr uint64_t kAllOnes = ~uint64_t{0};
constexpr uint32_t kInexactEnable = 1u << 7;

// process-wide: the idle spans of the one guest program, which the guest CPU's idle skip reads without a run
AcceptedSpanWords g_words;
bool g_words_supplied = false;

const uint32_t* matrix_words(unsigned span) {
    if (span == 0) return g_words.matrix_row0;
    if (span == 3) return g_words.matrix_tail;
    return g_words.matrix_row1;
}

inline uint16_t read_x87_control() {
    uint16_t v;
    asm volatile("fnstcw %0" : "=m"(v));
    return v;
}

inline uint32_t enables(const recomp_context* ctx) { return (ctx->fcr31 >> 7) & 31; }

// The admission tests shared by both kinds of span, for a span of `length`
// words starting (bit 29 cleared) at `start` whose native part retires n
// instructions. Only the last test, the device window, has a side effect.
bool span_admitted(GuestCpu& m, recomp_context* ctx, uint32_t pc, unsigned present_bit, uint32_t start,
                   const uint32_t* words, unsigned length, uint32_t physical, uint64_t n, bool quiet_budget_suffices) {
    const RunOptions& o = m.options;
    if (!g_words_supplied || !(g_words.present & present_bit)) return false;
    if (!m.executing || !m.program_loaded || m.trace_file) return false;
    if (!o.interpreter_costs || o.diagnostic_clock || o.drc_hotspots || m.pending_hotspot_cycles != 0) return false;
    if (ctx->pending_cycles != 1 || ctx->in_delay_slot || ctx->branch_pending) return false;
    if (ctx->pc != pc || ctx->last_pc != pc || ctx->last_word != words[0]) return false;
    if ((pc & 0xDFFFFFFFu) != start || ctx->pc_bias != pc - start) return false;
    if (ctx->bus_tick_remainder >= m.cpu_clock_divisor || ctx->count_phase > 1) return false;
    if (user_or_supervisor(ctx)) return false;
    if (uint64_t{physical} + 4ull * length > m.ram.size()) return false;
    if (std::memcmp(m.ram.data() + physical, words, 4ull * length) != 0) return false;
    uint64_t stop = o.stop_pc;
    if ((stop & 3) == 0 && stop - pc < 4ull * length) return false;
    if (interrupt_deliverable_live(ctx)) return false;
    if ((fpu::read_mxcsr() & 0x1F80) != 0x1F80 || (read_x87_control() & 0x3F) != 0x3F ||
        (fpu::read_x87_status() & 0x80FF) != 0)
        return false;
    if (m.instruction_budget_end < ctx->instructions + n || ctx->cycles > kAllOnes - n) return false;
    if (m.host_poll && m.next_host_poll < ctx->instructions + n) return false;
    if (m.cycle_budget_end != 0 && m.cycle_budget_end <= ctx->cycles + n) return false;
    if (ctx->timer_armed && ctx->timer_deadline <= ctx->cycles + n) return false;
    if (quiet_budget_suffices && m.lazy_bus_clock_active && m.quiet.budget >= n) return true;
    uint64_t q = synchronized_quiet_bus_ticks(m, ctx);
    return (2 * n + ctx->bus_tick_remainder) / m.cpu_clock_divisor <= q;
}

// Shows instructions 0 to index - 1 of the prefix retired and instruction
// index just stepped.
void publish_arithmetic_prefix(GuestCpu& m, recomp_context* ctx, unsigned start, unsigned index) {
    ctx->gpr[0] = 0;
    ctx->instructions += index;
    ctx->pc = ctx->last_pc = start + 4 * index;
    ctx->last_word = g_words.arithmetic_prefix[index];
    ctx->in_delay_slot = 0;
    ctx->branch_pending = 0;
    ctx->pending_cycles = 1;
    m.external_cycles_seen = true;
    ++m.prefix_publishes;
    m.prefix_published_instructions += index + 1;
    if (index != 0) charge_retired_cycles(m, ctx, index);
}

}  // namespace

void set_accepted_span_words(const AcceptedSpanWords& words) {
    g_words = words;
    g_words_supplied = true;
}

void clear_accepted_span_words() { g_words_supplied = false; }

}  // namespace qel

using qel::g_words;

extern "C" {

int qel_begin_accepted_arithmetic_prefix(recomp_context* ctx, unsigned pc) {
    qel::GuestCpu& m = qel::machine_of(ctx);
    ++m.prefix_attempts;
    if (!m.options.native_arithmetic_prefixes) return 0;
    return qel::span_admitted(m, ctx, pc, 1u, qel::kArithmeticPrefixStart, g_words.arithmetic_prefix,
                              qel::kArithmeticPrefixLength, qel::kArithmeticPrefixStart & 0x1FFFFFFFu, 32, false);
}

int qel_begin_accepted_arithmetic_fp_batch(recomp_context* ctx) {
    qel::GuestCpu& m = qel::machine_of(ctx);
    if (!m.options.native_fp_batches) return 0;
    if (qel::enables(ctx) != 0) {
        if (ctx->fcr31 & qel::kInexactEnable) return 0;
        // On 2^-30 <= |$f12| <= 2 the polynomial raises nothing but inexact.
        uint32_t x = static_cast<uint32_t>(ctx->fpr[12]) & 0x7FFFFFFFu;
        if (x != 0 && (x < 0x30800000u || x > 0x40000000u)) return 0;
    }
    ctx->fcr31 &= ~qel::fpu::kCauseMask;
    qel::fpu::clear_host();
    ++m.accepted_fp_batches;
    return 1;
}

void qel_flush_accepted_arithmetic_fp_batch(recomp_context* ctx) {
    qel::machine_of(ctx);
    ctx->fcr31 |= qel::fpu::sample() << 2;
    qel::fpu::clear_host();
}

void qel_fp_end_accepted_arithmetic_prefix(recomp_context* ctx, unsigned pc) {
    qel::GuestCpu& m = qel::machine_of(ctx);
    uint32_t f = qel::fpu::sample();
    bool trap = (f & qel::enables(ctx)) != 0;
    if (trap) {
        uint32_t start = ctx->pc_bias + qel::kArithmeticPrefixStart;
        qel::publish_arithmetic_prefix(m, ctx, start, (pc - start) / 4);
    }
    ctx->fcr31 = (ctx->fcr31 & ~qel::fpu::kCauseMask) | (f << 12);
    if (trap) qel::guest_exception(ctx, 15, pc, 0, false);
    ctx->fcr31 |= f << 2;
    qel::fpu::clear_host();
}

void qel_commit_accepted_arithmetic_prefix(recomp_context* ctx, unsigned start) {
    qel::publish_arithmetic_prefix(qel::machine_of(ctx), ctx, start, 32);
}

int qel_begin_accepted_matrix_fp_span(recomp_context* ctx, unsigned pc, unsigned span, uint32_t state[2]) {
    qel::GuestCpu& m = qel::machine_of(ctx);
    ++m.matrix_attempts;
    if (span > 3 || !m.options.native_matrix_spans) return 0;
    if ((ctx->fcr31 & qel::kInexactEnable) || (pc & 0xC0000003u) != 0x80000000u) return 0;
    unsigned length = qel::kMatrixSpanLengths[span];
    if (!qel::span_admitted(m, ctx, pc, 2u << span, qel::kMatrixSpanBases[span], qel::matrix_words(span), length,
                            pc & 0x1FFFFFFCu, length - 1, true))
        return 0;
    state[0] = ctx->fcr31;
    state[1] = qel::fpu::read_mxcsr();
    ctx->fcr31 &= ~qel::fpu::kCauseMask;
    qel::fpu::clear_host();
    ++m.matrix_spans_begun;
    return 1;
}

int qel_finish_accepted_matrix_fp_span(recomp_context* ctx, unsigned pc, unsigned span, const uint32_t state[2]) {
    qel::GuestCpu& m = qel::machine_of(ctx);
    unsigned length = qel::kMatrixSpanLengths[span & 3];
    uint32_t f = qel::fpu::sample();
    if (f & qel::enables(ctx)) {
        // The condition codes live apart from fcr31 and the span wrote none.
        ctx->fcr31 = state[0];
        qel::fpu::write_mxcsr(state[1]);
        ++m.matrix_rollbacks;
        return 0;
    }
    ctx->fcr31 |= f << 2;
    qel::fpu::clear_host();
    ctx->gpr[0] = 0;
    ctx->pc = ctx->last_pc = pc + 4 * (length - 1);
    ctx->instructions += length - 1;
    ctx->last_word = qel::matrix_words(span & 3)[length - 1];
    ctx->in_delay_slot = 0;
    ctx->branch_pending = 0;
    ctx->pending_cycles = 1;
    m.external_cycles_seen = true;
    ++m.matrix_spans_committed;
    m.matrix_instructions_committed += length;
    qel::charge_retired_cycles(m, ctx, length - 1);
    return 1;
}

}  // extern "C"
