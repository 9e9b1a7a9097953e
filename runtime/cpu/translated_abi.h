// Translated guest code support: everything a generated unit includes. Block
// admission (inline test and the unit's private rare helpers), the chain test,
// the inline RAM window, the indirect-exit cache probe, the fault rewind and
// the memory conditions of the slow form. The generator writes calls of these
// only, so the memory model and the admission rules can change here without
// changing the generator.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "runtime/cpu/idle/accepted_spans.h"
#include "runtime/cpu/context.h"
#include "runtime/cpu/fpu/fpu.h"
#include "runtime/cpu/isa/mips_isa.h"
#include "runtime/cpu/pc_events.h"
#include "runtime/cpu/runtime.h"
#include "runtime/cpu/step_record.h"

// A translated function's slow form is built at -O1: it calls the stepping
// engine before each instruction, so the higher levels buy it nothing, while
// their passes (the RTL PRE above all) take time and memory that grow faster
// than the function, where at -O1 its build stays about linear in its length.
#define QEL_SLOW_FORM __attribute__((optimize("O1")))

#define QEL_LIKELY(x) __builtin_expect(!!(x), 1)
#define QEL_UNLIKELY(x) __builtin_expect(!!(x), 0)

// ---- Values ------------------------------------------------------------------

static inline uint64_t qel_sx32(uint64_t v) { return qel::mips::sx32(v); }
static inline uint64_t qel_sx16(uint64_t v) { return qel::mips::sx16(v); }
static inline uint64_t qel_sx8(uint64_t v) { return qel::mips::sx8(v); }

// ---- Inline RAM window -----------------------------------------------------------
// An aligned access of w bytes in the first 8 MiB of kseg0 or kseg1 is a plain
// host access at ram + (a & 0x7FFFFF): guest RAM is little-endian host memory.

#define QEL_IN_WINDOW(a, w) ((((uint32_t)(a)) & (0xDF800000u | ((w) - 1u))) == 0x80000000u)

static inline uint64_t qel_ram_read(const uint8_t* ram, uint32_t a, unsigned w) {
    const uint8_t* p = ram + (a & 0x7FFFFFu & ~(w - 1u));
    switch (w) {
        case 1: return *p;
        case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
        case 4: { uint32_t v; std::memcpy(&v, p, 4); return v; }
        default: { uint64_t v; std::memcpy(&v, p, 8); return v; }
    }
}

static inline void qel_ram_write(uint8_t* ram, uint32_t a, unsigned w, uint64_t v) {
    uint8_t* p = ram + (a & 0x7FFFFFu & ~(w - 1u));
    switch (w) {
        case 1: *p = static_cast<uint8_t>(v); break;
        case 2: { uint16_t x = static_cast<uint16_t>(v); std::memcpy(p, &x, 2); break; }
        case 4: { uint32_t x = static_cast<uint32_t>(v); std::memcpy(p, &x, 4); break; }
        default: std::memcpy(p, &v, 8); break;
    }
}

// ---- Slow-form memory ------------------------------------------------------------
// The slow form uses the window only with fast_ram, outside user/supervisor mode
// (unless at exception level) and, for stores, with the LL bit clear.

static inline bool qel_slow_window_ok(const recomp_context* ctx) {
    uint64_t s = ctx->cp0[kCp0Status];
    return ctx->fast_ram == 1 && !((s & 6) == 0 && (s & 0x18) != 0);
}

static inline uint64_t qel_slow_load(recomp_context* ctx, uint8_t* ram, uint32_t a, unsigned w) {
    if (QEL_IN_WINDOW(a, w) && qel_slow_window_ok(ctx)) return qel_ram_read(ram, a, w);
    switch (w) {
        case 1: return qel_load8(ctx, ram, a);
        case 2: return qel_load16(ctx, ram, a);
        case 4: return qel_load32(ctx, ram, a);
        default: return qel_load64(ctx, ram, a);
    }
}

static inline void qel_slow_store(recomp_context* ctx, uint8_t* ram, uint32_t a, unsigned w, uint64_t v) {
    if (QEL_IN_WINDOW(a, w) && qel_slow_window_ok(ctx) && ctx->ll_bit == 0) {
        qel_ram_write(ram, a, w, v);
        return;
    }
    switch (w) {
        case 1: qel_store8(ctx, ram, a, v); break;
        case 2: qel_store16(ctx, ram, a, v); break;
        case 4: qel_store32(ctx, ram, a, v); break;
        default: qel_store64(ctx, ram, a, v); break;
    }
}

// ---- Floating-point register views -------------------------------------------------

// The 32-bit view of FPR n in the current FR mode (odd singles through fpr_odd_single).
static inline uint32_t* qel_fpr_word(recomp_context* ctx, unsigned n) {
    if (n & 1) return ctx->fpr_odd_single + 4 * (n >> 1);
    return reinterpret_cast<uint32_t*>(&ctx->fpr[n]);
}

// BC1F, BC1T and their likely forms: condition code cc (bits 18-20) against
// the true/false bit (bit 16).
static inline bool qel_fp_branch_taken(const recomp_context* ctx, uint32_t word) {
    return ctx->fp_cc[(word >> 18) & 7] == ((word >> 16) & 1);
}

// ---- Accepted spans ----------------------------------------------------------------
// Single-precision arithmetic run natively inside an accepted span: each
// operation rounded on its own in the host mode, its host flags left standing
// until the span is published.

static inline float qel_span_s(recomp_context* ctx, unsigned n) {
    float f;
    std::memcpy(&f, qel_fpr_word(ctx, n), 4);
    return f;
}
static inline void qel_span_set_s(recomp_context* ctx, unsigned n, float f) { std::memcpy(qel_fpr_word(ctx, n), &f, 4); }
static inline float qel_span_add_s(float a, float b) { return qel::fpu::opaque(qel::fpu::opaque(a) + qel::fpu::opaque(b)); }
static inline float qel_span_sub_s(float a, float b) { return qel::fpu::opaque(qel::fpu::opaque(a) - qel::fpu::opaque(b)); }
static inline float qel_span_mul_s(float a, float b) { return qel::fpu::opaque(qel::fpu::opaque(a) * qel::fpu::opaque(b)); }
static inline float qel_span_div_s(float a, float b) { return qel::fpu::opaque(qel::fpu::opaque(a) / qel::fpu::opaque(b)); }
static inline float qel_span_sqrt_s(float a) { return qel::fpu::opaque(__builtin_sqrtf(qel::fpu::opaque(a))); }

// ---- Block admission -------------------------------------------------------------

static inline bool qel_irq_deliverable(const recomp_context* ctx) {
    uint64_t s = ctx->cp0[kCp0Status];
    return (s & 7) == 1 && (s & ctx->cp0[kCp0Cause] & 0xFF00) != 0;
}

static inline uint32_t qel_ram_word(const uint8_t* ram, uint32_t pc) {
    uint32_t v;
    std::memcpy(&v, ram + (pc & 0x7FFFFFu), 4);
    return v;
}

// The effects of an admitted block (or block rest) of n instructions.
static inline void qel_block_admit_effects(recomp_context* ctx, uint64_t charge, uint32_t n, uint32_t last_cost,
                                           uint32_t last_pc_biased, uint32_t last_word) {
    QuietCycles* q = ctx->quiet;
    ctx->cycles += charge;
    q->budget -= charge;
    q->counted += charge;
    ctx->pending_cycles = last_cost;
    ctx->instructions += n;
    ctx->pc = last_pc_biased;
    ctx->last_pc = last_pc_biased;
    ctx->last_word = last_word;
    ctx->in_delay_slot = 0;
    ctx->branch_pending = 0;
    ctx->gpr[0] = 0;
    q->fast_instructions += n;
    q->fast_blocks += 1;
}

// Classifies a refused admission and counts its reason.
static __attribute__((noinline, cold, unused)) void qel_block_refused(recomp_context* ctx, uint64_t charge,
                                                                     int code_changed, int delay_slot_entry) {
    const QuietCycles* q = ctx->quiet;
    unsigned reason;
    if (q->armed != 1 || ctx->fast_ram != 1) reason = 0;              // not_armed (or no RAM window)
    else if (charge > q->budget) reason = 1;                          // credit
    else if (code_changed) reason = 2;                                // code_changed
    else if (delay_slot_entry) reason = 3;                            // delay_slot_entry
    else if (ctx->ll_bit) reason = 4;                                 // llbit
    else if (ctx->cp0[kCp0Status] & 0x18) reason = 5;                 // not_kernel
    else reason = 6;                                                  // irq_pending
    ++qel_fast_stat_refusals[reason];
}

// The admission test again, with the rare cases: entry with pending_cycles 0
// (refused only while an interrupt is deliverable) and entry with a branch
// pending (refused only at that branch's delay slot).
static __attribute__((noinline, unused)) int qel_block_enter_rare(recomp_context* ctx, uint8_t* ram, uint32_t start,
                                                                  uint32_t first_word, uint32_t n,
                                                                  uint32_t block_cycles, uint32_t last_cost,
                                                                  uint32_t last_pc_biased, uint32_t last_word) {
    QuietCycles* q = ctx->quiet;
    uint64_t charge = ctx->pending_cycles + block_cycles;
    int code_changed = ctx->fast_ram == 1 && qel_ram_word(ram, start) != first_word;
    int delay_slot_entry = ctx->branch_pending && start + ctx->pc_bias == ctx->last_pc + 4;
    bool refuse = q->armed != 1 || ctx->fast_ram != 1 || charge > q->budget || code_changed || delay_slot_entry ||
                  ctx->ll_bit ||
                  (ctx->cp0[kCp0Status] & 0x18) != 0 || (ctx->pending_cycles == 0 && qel_irq_deliverable(ctx));
    if (refuse) {
        ++q->refusals;
        qel_block_refused(ctx, charge, code_changed, delay_slot_entry);
        return 0;
    }
    qel_block_admit_effects(ctx, charge, n, last_cost, last_pc_biased, last_word);
    return 1;
}

// Whether the rest of a block from resume pc r (k instructions, the words
// expected there) would be refused now.
static inline bool qel_block_resume_refused(const recomp_context* ctx, const uint8_t* ram, const uint32_t* words,
                                            uint32_t r, uint32_t k, uint32_t block_cycles) {
    const QuietCycles* q = ctx->quiet;
    uint64_t charge = ctx->pending_cycles + block_cycles;
    if (ctx->branch_pending && r + ctx->pc_bias == ctx->last_pc + 4) return true;
    if (q->armed != 1 || ctx->fast_ram != 1 || charge > q->budget || ctx->ll_bit ||
        (ctx->cp0[kCp0Status] & 0x18) != 0)
        return true;
    if (ctx->pending_cycles == 0 && qel_irq_deliverable(ctx)) return true;
    for (uint32_t i = 0; i < k; ++i)
        if (qel_ram_word(ram, r + 4 * i) != words[i]) return true;
    return false;
}

// Admission of the rest of a block from resume pc r, after a cold path.
static __attribute__((noinline, unused)) int qel_block_resume_admit(recomp_context* ctx, uint8_t* ram,
                                                                    const uint32_t* words, uint32_t r, uint32_t k,
                                                                    uint32_t block_cycles, uint32_t last_cost,
                                                                    uint32_t last_pc_biased, uint32_t last_word) {
    if (qel_block_resume_refused(ctx, ram, words, r, k, block_cycles)) return 0;
    qel_block_admit_effects(ctx, ctx->pending_cycles + block_cycles, k, last_cost, last_pc_biased, last_word);
    return 1;
}

// The index of the instruction at which the rest of a block at `start` is
// entered, from the context's pc: 1 to `last`, or 0 when the pc is not one of
// the block's rest entries.
static inline uint32_t qel_rest_index(const recomp_context* ctx, uint32_t start, uint32_t last) {
    const uint32_t offset = ctx->pc - ctx->pc_bias - start;
    return (offset & 3) == 0 && offset != 0 && (offset >> 2) <= last ? offset >> 2 : 0;
}

// Admission of a block's rest from index r, over the block's tables: its n
// words and, by index, the cycles charged up front from there.
static inline int qel_block_rest_admit(recomp_context* ctx, uint8_t* ram, const uint32_t* words,
                                       const uint32_t* cycles, uint32_t start, uint32_t n, uint32_t r,
                                       uint32_t last_cost, uint32_t last_pc_biased, uint32_t last_word) {
    return qel_block_resume_admit(ctx, ram, words + r, start + 4 * r, n - r, cycles[r], last_cost, last_pc_biased,
                                  last_word);
}

// The charges of blocks admitted while control stays in one translated
// function's blocks, held in its local qel_held instead of the context and
// the quiet counters, and with them the state of the last admitted block
// (pc, last_pc, last_word, pending_cycles), which is known where the code
// stands: qel_held_flush_at writes both before anything outside the blocks
// (a runtime call, an exit, the rare admission) can read them. While
// anything is held, those four fields of the context are stale. The true
// remaining credit is q->budget - cycles.
// The instructions and blocks share one word, the blocks in its low
// kQelHeldBlockBits bits, so that an admission adds one constant: every held
// block charges at least one cycle of a credit of at most 65,536 cycles, far
// below the field's limit, and a block has at most 128 instructions.
constexpr unsigned kQelHeldBlockBits = 23;
#define QEL_HELD_COUNT(n) ((uint64_t{n} << kQelHeldBlockBits) | 1u)

struct qel_held_counts {
    uint64_t cycles;
    uint64_t counts;   // instructions << kQelHeldBlockBits | blocks; 0 when nothing is held
};

// Always inlined: a call left out of line (the compiler leaves those of cold
// paths) takes the held counts' address, and they then live in memory, where
// the blocks' chains update them.
static inline __attribute__((always_inline)) void qel_held_flush_at(recomp_context* ctx, qel_held_counts& h,
                                                                    uint32_t last_cost, uint32_t last_pc_biased,
                                                                    uint32_t last_word) {
    if (h.counts == 0) return;
    QuietCycles* q = ctx->quiet;
    const uint64_t instructions = h.counts >> kQelHeldBlockBits;
    ctx->cycles += h.cycles;
    q->budget -= h.cycles;
    q->counted += h.cycles;
    ctx->instructions += instructions;
    q->fast_instructions += instructions;
    q->fast_blocks += h.counts & ((uint64_t{1} << kQelHeldBlockBits) - 1);
    ctx->pending_cycles = last_cost;
    ctx->pc = last_pc_biased;
    ctx->last_pc = last_pc_biased;
    ctx->last_word = last_word;
    h = qel_held_counts{};
}

// Block entry from outside the blocks, nothing held: six compares and the
// charge inline; anything unusual goes to the block's rare admission, which
// continues in the function's slow form at the block when it refuses.
// Blocks also need fast_ram: the 8 MiB window is only backed by a GuestCpu with
// at least 8 MiB of RAM outside trace runs; without it a block is refused and
// counted as not_armed, so a smaller RAM is never touched out of bounds.
#define QEL_ADMIT(start, w0, n, block_cycles, rare_label)                                                   \
    do {                                                                                                    \
        QuietCycles* qel_q_ = ctx->quiet;                                                                   \
        uint64_t qel_charge_ = ctx->pending_cycles + (block_cycles);                                        \
        if (QEL_UNLIKELY(!(qel_q_->armed == 1 && qel_charge_ <= qel_q_->budget &&                           \
                           (ctx->branch_pending | ctx->ll_bit | (ctx->fast_ram ^ 1)) == 0 &&                \
                           qel_ram_word(ram, (start)) == (w0) && ctx->pending_cycles != 0 &&                \
                           (ctx->cp0[kCp0Status] & 0x18) == 0)))                                            \
            goto rare_label;                                                                                \
        qel_held.cycles = qel_charge_;                                                                      \
        qel_held.counts = QEL_HELD_COUNT(n);                                                                \
        ctx->in_delay_slot = 0;                                                                             \
        ctx->branch_pending = 0;                                                                            \
        ctx->gpr[0] = 0;                                                                                    \
    } while (0)

// Block entry from a block of the same function that kept the admission's
// conditions (batching armed, the RAM window, no LL bit, kernel mode, no
// branch pending) with a cost pending: only the credit and the code word are
// checked, and the charge (`charge`: the pending cost and the block's own)
// is held. A refusal runs `refused` (which writes what is held) first.
#define QEL_CHAIN(start, w0, n, charge, body_label, refused)                                                \
    do {                                                                                                    \
        if (QEL_LIKELY(qel_held.cycles + (charge) <= qel_q->budget && qel_ram_word(ram, (start)) == (w0))) {   \
            qel_held.cycles += (charge);                                                                    \
            qel_held.counts += QEL_HELD_COUNT(n);                                                           \
            goto body_label;                                                                                \
        }                                                                                                   \
        refused                                                                                             \
    } while (0)

// Resume after a cold path: admit the rest from r or continue slowly at r.
#define QEL_RESUME(words, r, k, block_cycles, last_cost, last_pc, last_word, body_label, slow_label)          \
    do {                                                                                                    \
        if (qel_block_resume_admit(ctx, ram, (words), (r), (k), (block_cycles), (last_cost),                \
                                   (last_pc) + ctx->pc_bias, (last_word)))                                 \
            goto body_label;                                                                                \
        goto slow_label;                                                                                    \
    } while (0)

// A branch-likely whose branch is not taken: its delay slot, charged as the
// block's last instruction, did not run. The branch becomes the last retired.
static inline void qel_likely_nullify(recomp_context* ctx, uint32_t branch_cost, uint32_t branch_pc_biased,
                                      uint32_t branch_word) {
    QuietCycles* q = ctx->quiet;
    ctx->instructions -= 1;
    q->fast_instructions -= 1;
    ctx->cycles -= branch_cost;
    q->counted -= branch_cost;
    q->budget += branch_cost;
    ctx->pending_cycles = branch_cost;
    ctx->pc = branch_pc_biased;
    ctx->last_pc = branch_pc_biased;
    ctx->last_word = branch_word;
}

// ---- Exits -----------------------------------------------------------------------

// Whether control may pass to another block without the dispatcher: batching is
// armed, a cost is pending, Cause mirrors the board lines and no interrupt waits.
static inline bool qel_chain_ok(recomp_context* ctx) {
    if (ctx->quiet->armed != 1 || ctx->pending_cycles == 0) return false;
    uint64_t cause = ctx->cp0[kCp0Cause];
    uint32_t want = ((qel_cpu_interrupt_lines() & 0x3Fu) << 10) | (uint32_t{ctx->timer_pending} << 15);
    if ((cause & 0xFC00) != want) return false;
    return !qel_irq_deliverable(ctx);
}

// Indirect exit to a guest pc held in a register: odd targets and a segment
// that does not match pc_bias go to the dispatcher; otherwise the cache slot,
// then the registry lookup.
static inline void* qel_exit_indirect(recomp_context* ctx, uint32_t target) {
    ctx->pc = target;
    if (target & 3) return nullptr;
    bool kseg1 = (target & 0xE0000000u) == 0xA0000000u;
    if (kseg1 != (ctx->pc_bias == 0x20000000u)) return nullptr;
    if (!qel_chain_ok(ctx)) return nullptr;
    qel_block_entry* slot = &qel_block_cache[(target >> 2) & 0xFFF];
    if (slot->pc == target && slot->code) return reinterpret_cast<void*>(slot->code);
    return reinterpret_cast<void*>(qel_block_lookup(slot, target));
}

// Direct exit into another translated function's entry switch.
#define QEL_EXIT_FUNC(target, enter_fn)                                       \
    do {                                                                      \
        ctx->pc = (target) + ctx->pc_bias;                                    \
        if (!qel_chain_ok(ctx)) return nullptr;                               \
        return reinterpret_cast<void*>(&enter_fn);                            \
    } while (0)

// Exit to a pc that no translated function covers: the dispatcher decides.
#define QEL_EXIT_DISPATCH(target)                                             \
    do {                                                                      \
        ctx->pc = (target) + ctx->pc_bias;                                    \
        return nullptr;                                                       \
    } while (0)

// Slow form reaching a block of its own function: through the function's
// entry switch, which goes to the block at pc.
#define QEL_SLOW_CHAIN_ENTER(target, enter_fn)                                \
    do {                                                                      \
        ctx->pc = (target) + ctx->pc_bias;                                    \
        if (!qel_chain_ok(ctx)) return nullptr;                               \
        return reinterpret_cast<void*>(&enter_fn);                            \
    } while (0)

// Whether the slow form, about to step instruction r of the block at start
// (n instructions, its words and rest cycles), may leave for the block's
// rest instead: chaining is allowed and the rest's admission would not be
// refused.
static __attribute__((noinline, unused)) bool qel_slow_rest_ok(recomp_context* ctx, const uint8_t* ram,
                                                               const uint32_t* words, const uint32_t* cycles,
                                                               uint32_t start, uint32_t n, uint32_t r) {
    return qel_chain_ok(ctx) && !qel_block_resume_refused(ctx, ram, words + r, start + 4 * r, n - r, cycles[r]);
}

// The slow form leaving for the rest of a block from instruction r: the
// entry switch's way into the block's copy admits the rest at pc (and goes
// on slowly there if it is refused after all).
#define QEL_SLOW_REST(words, cycles, start, n, r, enter_fn)                   \
    do {                                                                      \
        if (qel_slow_rest_ok(ctx, ram, (words), (cycles), (start), (n), (r))) { \
            ctx->pc = (start) + 4u * (r) + ctx->pc_bias;                      \
            return reinterpret_cast<void*>(&enter_fn);                        \
        }                                                                     \
    } while (0)

// CACHE in a block: the runtime op after the fence it also makes.
static inline void qel_block_cache_op(recomp_context* ctx, uint32_t op, uint64_t address, uint32_t pc_biased) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    qel_cache(ctx, op, address, pc_biased);
}
