// Predecoded stepping: the bookkeeping before every guest instruction that the
// slow form of translated code or the interpreter executes.
#include <cstddef>
#include <cstring>

#include "runtime/cpu/guest_cpu.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/hooks/game_hooks.h"
#include "runtime/cpu/idle/idle_loops.h"
#include "runtime/cpu/step_record.h"
#include "runtime/cpu/stop.h"
#include "runtime/profile/profile_hooks.h"

namespace qel {
namespace {

inline bool kernel_word_pc(uint32_t pc) { return (pc & 0xC0000003u) == 0x80000000u; }

inline bool ram_word(const GuestCpu& m, uint32_t physical, uint32_t& word) {
    if (uint64_t{physical} + 4 > m.ram.size()) return false;
    std::memcpy(&word, m.ram.data() + physical, 4);
    return true;
}

// Which refusal the last refused block entry was, seen from the step after it.
RefusalReason classify_refusal(const GuestCpu& m, const recomp_context* ctx, uint32_t pc, uint32_t word) {
    uint32_t found;
    bool code_failed = kernel_word_pc(pc) && !user_or_supervisor(ctx) && ram_word(m, pc & 0x1FFFFFFCu, found) &&
                       found != word;
    bool armed = m.quiet.armed != 0;
    if (code_failed) return armed ? kRefusalCodeChanged : kRefusalNotArmed;
    if (!armed) return kRefusalNotArmed;
    if (ctx->branch_pending) return kRefusalAfterBranch;
    if (ctx->ll_bit) return kRefusalLlbit;
    if (ctx->cp0[kCp0Status] & 0x18) return kRefusalNotKernel;
    if (ctx->pending_cycles == 0 && interrupt_deliverable(ctx)) return kRefusalIrqPending;
    return kRefusalCredit;
}

[[gnu::always_inline]] inline void charge(GuestCpu& m, recomp_context* ctx, uint64_t c) {
    if (m.options.drc_hotspots && m.pending_hotspot_cycles != 0) {
        ++m.hotspot_charged_hits;
        m.hotspot_extra_cycles += m.pending_hotspot_cycles;
        m.pending_hotspot_cycles = 0;
    }
    if (m.lazy_cpu_clock_active) {
        ctx->cycles += c;
        if (ctx->timer_armed && ctx->cycles >= ctx->timer_deadline) {
            ctx->timer_pending = 1;
            ctx->timer_armed = 0;
            ++m.timer_interrupts;
        }
        if (m.lazy_bus_clock_active && m.quiet.budget >= c) {
            m.quiet.budget -= c;
            m.quiet.counted += c;
            refresh_cause_ip(ctx);
        } else {
            advance_retired_bus_cycles(m, ctx, c);
        }
    } else {
        qel_advance_cycles(ctx, c);
    }
}

struct NoHooks {
    void operator()() const {}
};

// `before` runs the game hooks that act before the instruction. It is called
// once every stop and interrupt check has passed, so a step that ends in a stop
// or takes an interrupt has not run them, and the step that finally retires the
// instruction runs them exactly once.
template <bool Idle, class Before = NoHooks>
[[gnu::always_inline]] inline void step_predecoded(GuestCpu& m, recomp_context* ctx, uint32_t pc, uint32_t word,
                                                   uint32_t flags, const Before& before = {}) {
    m.quiet.armed = 0;
    uint64_t c = ctx->pending_cycles;
    ctx->pending_cycles = 0;
    if (c > 0) charge(m, ctx, c);
    // The budget never ends a run between a branch and its delay slot: the
    // branch's target lives only in the code that runs the pair, so a run
    // resumed at the delay slot would fall through. The delay slot runs and is
    // charged, and the stop comes at the step after it.
    qel_track_delay_slot(ctx, pc);
    if (m.executing && ctx->instructions >= m.instruction_budget_end && !ctx->in_delay_slot)
        execution_stop("instruction_budget", "bounded execution reached its instruction budget", pc, pc);
    ctx->pc = pc;
    if (m.fault.deadline != 0 && ctx->cycles >= m.fault.deadline) guest_crash_stop(m);
    if (!m.coverage.empty()) {
        uint32_t byte = (pc >> 5) & 0xFFFFFF;
        if (byte < m.coverage.size()) m.coverage[byte] |= uint8_t(1u << ((pc >> 2) & 7));
    }
    if (m.cycle_budget_end != 0 && ctx->cycles >= m.cycle_budget_end && !ctx->in_delay_slot)
        execution_stop("cycle_slice", "CPU slice exhausted after completing any branch delay slot", pc, pc);
    if (m.program_loaded) {
        uint32_t found;
        if (kernel_word_pc(pc) && !user_or_supervisor(ctx) && ram_word(m, pc & 0x1FFFFFFCu, found)) {
            if (found != word) modified_instruction_stop(m, pc, found, word);
        } else {
            uint32_t physical = m.translate(pc, 4, false);
            if (!ram_word(m, physical, found)) qel_fail(ctx, "translated PC is outside loaded RAM", pc, physical);
            if (found != word) modified_instruction_stop(m, pc, found, word);
        }
    }
    if (c == 0) refresh_cause_ip(ctx);
    if (!ctx->in_delay_slot && interrupt_deliverable(ctx)) guest_exception(ctx, 0, pc, 0, false);
    if (m.executing && m.options.stop_pc == uint64_t{pc})
        execution_stop("breakpoint", "stopped before the requested instruction", pc, pc);
    bool skip_idle = false;
    if (!ctx->in_delay_slot && m.host_poll && ctx->instructions >= m.next_host_poll) {
        m.materialize_cpu_clock();
        m.next_host_poll = ctx->instructions + 65536;
        if (!m.host_poll()) execution_stop("user_exit", "host window closed", pc, 0);
        if constexpr (Idle) skip_idle = interrupt_deliverable_live(ctx);
    }
    if constexpr (Idle) {
        if (!skip_idle) idle_fast_forward(m, ctx, pc, word);
    }
    before();
    ctx->gpr[0] = 0;
    ++ctx->instructions;
    if (m.options.diagnostic_clock) qel_advance_cycles(ctx, 1);
    if (m.options.interpreter_costs) {
        m.external_cycles_seen = true;
        ctx->pending_cycles = flags & 0xFF;
        if (m.options.drc_hotspots && tolvank_hotspot_cycles(pc, word) == 250) {
            ctx->pending_cycles += 250;
            m.pending_hotspot_cycles = 250;
            ++m.hotspot_matches;
        }
    }
    ctx->last_pc = pc;
    ctx->last_word = word;
    ctx->branch_pending = (flags >> 8) & 1;
    if (m.trace_file) m.trace_step(pc, word);
    if constexpr (!Idle) {
        // Arming needs both; without them it would only clear `armed`.
        if (m.options.quiet_instruction_hooks && m.program_loaded)
            arm_quiet_instruction_hooks(m, ctx);
        else
            m.quiet.armed = 0;
    }
}

[[gnu::noinline]] void count_refusal(GuestCpu& m, const recomp_context* ctx, uint32_t pc, uint32_t word) {
    m.refusals_seen = m.quiet.refusals;
    ++m.refusal_counts[classify_refusal(m, ctx, pc, word)];
}

// The profile and console hooks read the general registers at the front of
// the context.
static_assert(offsetof(recomp_context, gpr) == 0);

// The game hooks that act before the instruction, in this order; the profile
// and console hooks may transfer control, and then nothing after them runs.
[[gnu::noinline]] void before_hooks(GuestCpu& m, recomp_context* ctx, uint32_t pc, uint32_t word) {
    if (qel_code_characters) code_characters_step(m, ctx, pc, word, true);
    if (qel_cheat_unlock_characters) cheat_hooks_step(ctx, pc, word);
    if (qel_code_characters) code_characters_step(m, ctx, pc, word, false);
    if (code_name_word(word)) code_name_step(m, ctx, pc, word);
    if (qel_profile_hooks || qel_console_gold_health || qel_console_save_armed) {
        console::Ram ram{m.ram.data(), m.ram.size()};
        if (qel_profile_hooks)
            if (const uint32_t to = profile_play::step(ctx, ram, pc, word)) qel_transfer(ctx, to);
        if (qel_console_gold_health || qel_console_save_armed)
            if (const uint32_t to = console::step(ctx, ram, pc, word)) qel_transfer(ctx, to);
    }
    if (qel_game_rate_60) game_rate_step(m, ctx, pc, word);
}

// The quiet step when it applies, else the checked step; with Hooks the game
// hooks run before the instruction (without, none of them would act).
template <bool Hooks>
[[gnu::always_inline]] inline void step_entry(GuestCpu& m, recomp_context* ctx, uint32_t pc, uint32_t word,
                                              uint32_t flags) {
    QuietCycles& q = m.quiet;
    uint64_t c = ctx->pending_cycles;
    if (q.armed && (pc & 0xC0000003u) == 0x80000000u && c >= 1 && c <= q.budget && !user_or_supervisor(ctx)) {
        uint32_t physical = pc & 0x1FFFFFFCu;
        uint32_t found;
        if (uint64_t{physical} + 4 <= m.ram.size() && (std::memcpy(&found, m.ram.data() + physical, 4), found == word)) {
            if constexpr (Hooks) before_hooks(m, ctx, pc, word);
            ctx->cycles += c;
            q.budget -= c;
            q.counted += c;
            qel_track_delay_slot(ctx, pc);
            qel_record_step(ctx, pc, word, flags);
            return;
        }
    }
    if constexpr (Hooks)
        step_predecoded<false>(m, ctx, pc, word, flags, [&] { before_hooks(m, ctx, pc, word); });
    else
        step_predecoded<false>(m, ctx, pc, word, flags);
}

}  // namespace

void step_checked(recomp_context* ctx, uint32_t pc, uint32_t word, uint32_t flags) {
    step_predecoded<false>(machine_of(ctx), ctx, pc, word, flags);
}

void charge_retired_cycles(GuestCpu& m, recomp_context* ctx, uint64_t cycles) { charge(m, ctx, cycles); }

}  // namespace qel

extern "C" {

uint32_t qel_step_flags(uint32_t word) {
    uint32_t op = word >> 26;
    uint32_t funct = word & 0x3F;
    uint32_t cost = 1;
    uint32_t delay = 0;
    switch (op) {
        case 0:   // SPECIAL
            switch (funct) {
                case 0x18: case 0x19: cost = 4; break;    // MULT, MULTU
                case 0x1A: case 0x1B: cost = 36; break;   // DIV, DIVU
                case 0x1C: case 0x1D: cost = 8; break;    // DMULT, DMULTU
                case 0x1E: case 0x1F: cost = 68; break;   // DDIV, DDIVU
                case 0x08: case 0x09: delay = 1; break;   // JR, JALR
                default: break;
            }
            break;
        case 1:   // REGIMM branches have bits 18 and 19 clear
            delay = (word & 0x000C0000u) == 0;
            break;
        case 2: case 3:                               // J, JAL
        case 4: case 5: case 6: case 7:               // BEQ, BNE, BLEZ, BGTZ
        case 20: case 21: case 22: case 23:           // likely forms
            delay = 1;
            break;
        case 17:  // COP1: BC1x has rs = 8
            delay = ((word >> 21) & 0x1F) == 8;
            break;
        case 28:  // SPECIAL2 MADD, MADDU, MUL
            if ((word & 0x1F) <= 2) cost = 4;
            break;
        default: break;
    }
    return cost | (delay << 8);
}

void qel_step_predecoded(recomp_context* ctx, uint32_t pc, uint32_t word, uint32_t flags) {
    qel::GuestCpu& m = qel::machine_of(ctx);
    if (m.clock_stats_enabled && m.quiet.refusals != m.refusals_seen) [[unlikely]]
        qel::count_refusal(m, ctx, pc, word);
    const bool word_hooks = qel::hook_word_candidate(word);
    if (qel::step_hook_groups_on() || (word_hooks && qel::code_name_word(word))) [[unlikely]]
        qel::step_entry<true>(m, ctx, pc, word, flags);
    else
        qel::step_entry<false>(m, ctx, pc, word, flags);
    if (word_hooks && qel::analog_hook_word(word)) [[unlikely]]
        qel::analog_hooks_step(m, ctx, pc, word);
}

void qel_step(recomp_context* ctx, uint32_t pc, uint32_t word) { qel_step_predecoded(ctx, pc, word, qel_step_flags(word)); }

void qel_step_idle_loop(recomp_context* ctx, uint32_t pc, uint32_t word, uint32_t flags) {
    qel::step_predecoded<true>(qel::machine_of(ctx), ctx, pc, word, flags);
}

void qel_unsupported_instruction(recomp_context*, uint32_t pc, uint32_t word) {
    throw qel::Stop("unsupported_instruction", "untranslated MIPS instruction " + qel::hex32(word), pc, pc);
}

}  // extern "C"
