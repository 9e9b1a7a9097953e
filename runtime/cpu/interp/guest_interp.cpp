// Guest interpreter: executes guest instructions that no translation covers
// (code built in RAM, or words the game patched), one unit per call, through
// the same step as translated slow code so budgets, interrupts, traces and the
// game hooks behave alike. Decoding goes through the one instruction table;
// the instructions themselves are in interp_exec.h, and runs of admitted plain
// units go through the stretches of interp_stretch.cpp.
#include "runtime/cpu/interp/guest_interp.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/cpu/guest_cpu.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/hooks/game_hooks.h"
#include "runtime/cpu/idle/idle_loops.h"
#include "runtime/cpu/interp/interp_exec.h"
#include "runtime/cpu/interp/interp_plain.h"
#include "runtime/cpu/isa/mips_isa.h"
#include "runtime/cpu/pc_events.h"
#include "runtime/cpu/quiet_arming.h"
#include "runtime/cpu/step_record.h"
#include "runtime/cpu/stop.h"
#include "runtime/profile/profile_hooks.h"
#include "runtime/cpu/cpu_switches.h"

namespace qel {

// process-wide: the interpreter's switches, read by the guest CPU's loops, which take no run
bool guest_interp_stop_on_untranslated = read_cpu_switches().stop_on_untranslated;
bool guest_interp_unit_runs = true;
bool guest_interp_stretches = true;
bool guest_interp_stretch_blocks = true;

namespace {

struct StatsHolder {
    GuestInterpStats stats;
    ~StatsHolder() {
        if (stats.entries == 0) return;
        std::fprintf(stderr,
                     "QEL interpreter: %llu untranslated instructions in %llu units, %llu entries at %zu distinct "
                     "addresses\n",
                     static_cast<unsigned long long>(stats.instructions), static_cast<unsigned long long>(stats.units),
                     static_cast<unsigned long long>(stats.entries), static_cast<size_t>(stats.distinct));
    }
};
// process-wide: the interpreter's statistics, printed at exit
StatsHolder holder;

using mips::Op;
using interp::Branch;
using interp::DecodeSlot;
using interp::PlainRun;
using interp::StretchEnd;
using interp::decode_at;
using interp::evaluate;

inline bool kseg01(uint32_t pc) { return pc >= 0x80000000u && pc < 0xC0000000u; }

inline bool ram_word(const GuestCpu& m, uint32_t physical, uint32_t& word) {
    if (uint64_t{physical} + 4 > m.ram.size()) return false;
    std::memcpy(&word, m.ram.data() + physical, 4);
    return true;
}

// The word at pc; false when its physical word is outside RAM.
inline bool fetch(GuestCpu& m, uint32_t pc, uint32_t& physical, uint32_t& word) {
    physical = kseg01(pc) ? (pc & 0x1FFFFFFCu) : m.translate(pc, 4, false);
    return ram_word(m, physical, word);
}

[[noreturn]] void missing_mapped(uint32_t pc, uint32_t physical) {
    char text[128];
    std::snprintf(text, sizeof text, "no generated code chunk contains 0x%08x (mapped to non-RAM physical 0x%08x)", pc,
                  physical);
    text[95] = '\0';
    throw Stop("missing_translation", text, pc, pc);
}

// Host-flag tracking of the FP instructions for the life of a plain run.
struct FpTracking {
    explicit FpTracking(bool on) { interp::fp_flags_tracking(on); }
    ~FpTracking() { interp::fp_flags_tracking(false); }
};

// Adds the instructions retired inside a call, however the call ends.
struct RetiredCount {
    recomp_context* ctx;
    uint64_t start;
    ~RetiredCount() { holder.stats.instructions += ctx->instructions - start; }
};

void note_entry(GuestCpu& m, recomp_context* ctx, uint32_t pc) {
    GuestInterpStats& s = holder.stats;
    if (pc == s.continuation) return;
    ++s.entries;
    if (!s.entry_pcs.insert(pc).second) return;
    ++s.distinct;
    if (s.distinct <= 64) {
        uint32_t physical = kseg01(pc) ? (pc & 0x1FFFFFFCu) : m.translate(pc, 4, false);
        uint32_t word = 0;
        if (!ram_word(m, physical, word)) word = 0;
        std::fprintf(stderr, "QEL interpreter: running untranslated RAM code at 0x%08x (ra=0x%08x, word 0x%08x)\n", pc,
                     static_cast<uint32_t>(ctx->gpr[31]), word);
    } else if (!s.more_notice_printed) {
        s.more_notice_printed = true;
        std::fprintf(stderr, "QEL interpreter: more than 64 distinct addresses, further ones are only counted\n");
    }
}

}  // namespace

GuestInterpStats& guest_interp_stats() { return holder.stats; }

bool guest_interp_eligible(const GuestCpu& m, uint32_t pc) {
    if ((pc & 3) || guest_interp_stop_on_untranslated || !m.options.interpret_untranslated) return false;
    if (kseg01(pc)) return uint64_t{pc & 0x1FFFFFFCu} + 4 <= m.ram.size();
    return m.program_loaded;
}

namespace {

// Cycles charged within the quiet budget under the lazy clocks, as the step
// and the dispatcher charge them; the caller has checked the budget.
inline void charge_quiet(GuestCpu& m, recomp_context* ctx, uint64_t c, PlainRun& run) {
    ctx->cycles += c;
    if (ctx->timer_armed && ctx->cycles >= ctx->timer_deadline) {
        ctx->timer_pending = 1;
        ctx->timer_armed = 0;
        ++m.timer_interrupts;
        run.cause_current = false;
    }
    m.quiet.budget -= c;
    m.quiet.counted += c;
}

// The step of one instruction whose word was just read from RAM at a kseg0 or
// kseg1 pc, under plain_machine: the code check cannot fail and no hook group
// is on; the caller has excluded the words of the hooks that are always on.
// Returns false, having changed nothing, when the step would do more than
// count (a charge that reaches the board, a stop, a host poll); the caller
// then takes the full step.
[[gnu::always_inline]] inline bool plain_step(GuestCpu& m, recomp_context* ctx, uint32_t pc, uint32_t word,
                                              uint32_t flags, PlainRun& run) {
    QuietCycles& q = m.quiet;
    const uint64_t c = ctx->pending_cycles;
    if (c < run.room && ctx->instructions < run.instruction_limit) {
        // Admitted: the charge can neither stop the run nor reach the board or
        // the timer, Cause is current and no interrupt waits. Where the quiet
        // step would not apply, the checked step would also arm again.
        const bool rearm = run.arm && !(q.armed && c >= 1);
        run.room -= c;
        ctx->cycles += c;
        q.budget -= c;
        q.counted += c;
        qel_track_delay_slot(ctx, pc);
        qel_record_step(ctx, pc, word, flags);
        if (rearm) run.arm_admitted(q, ctx);
        return true;
    }
    if (q.armed && c >= 1 && c <= q.budget) {
        run.room = 0;   // past the instruction limit: nothing is admitted any more
        ctx->cycles += c;
        q.budget -= c;
        q.counted += c;
    } else {
        if (c != 0 && !run.quiet_charge(m, c)) return false;
        if (ctx->instructions >= run.instruction_limit || run.stop_pc == uint64_t{pc} ||
            ctx->cycles + c >= run.cycle_limit)
            return false;
        q.armed = 0;
        ctx->pending_cycles = 0;
        if (c != 0) charge_quiet(m, ctx, c, run);
        qel_track_delay_slot(ctx, pc);
        ctx->pc = pc;
        if (!run.cause_current) {
            refresh_cause_ip(ctx);
            run.cause_current = true;
            run.interrupt = interrupt_deliverable(ctx);
        }
        if (!ctx->in_delay_slot && run.interrupt) guest_exception(ctx, 0, pc, 0, false);
        ctx->gpr[0] = 0;
        ++ctx->instructions;
        if (run.costs) {
            m.external_cycles_seen = true;
            ctx->pending_cycles = flags & 0xFF;
        }
        ctx->last_pc = pc;
        ctx->last_word = word;
        ctx->branch_pending = (flags >> 8) & 1;
        // Cause is current here, so the deliverable interrupt is the live one.
        if (run.arm) arm_quiet(m, ctx, [&run] { return run.interrupt; });
        run.admit(m, ctx);
        return true;
    }
    // The quiet step.
    qel_track_delay_slot(ctx, pc);
    qel_record_step(ctx, pc, word, flags);
    return true;
}

// `owed`: the dispatcher's charge before this step left the Cause refresh to
// it; a plain step refreshes anyway, the full step may stop before it does.
// At the head of a loop the idle fast-forward knows, the idle step begins the
// iteration, as in translated code: a game whose code runs here (no native
// code for its disk) skips its busy waits as the translated game does.
[[gnu::always_inline]] inline void step(GuestCpu& m, recomp_context* ctx, uint32_t pc, const DecodeSlot& d,
                                        PlainRun& run, bool owed = false) {
    const bool idle_head = idle_fast_forward_head(pc) && !d.hook_word;
    if (run.on && !d.hook_word && !idle_head && !(run.hook_pcs && game_hook_pc(pc)) &&
        plain_step(m, ctx, pc, d.word, d.step_flags, run))
        return;
    if (owed) refresh_cause_ip(ctx);
    run.on = false;
    if (idle_head) [[unlikely]]
        qel_step_idle_loop(ctx, pc, d.word, d.step_flags);
    else
        qel_step_predecoded(ctx, pc, d.word, d.step_flags);
}

// One unit at pc, whose word has been fetched and whose statistics are
// counted. While `plain` holds, steps and instructions take their plain
// forms; the first that needs more clears it and the full forms follow.
// A pc event at pc is raised where translated code raises it: after the
// instruction, or after a branch is stepped and its link written, before
// its delay slot; the context's pc is then pc.
// Raises the pc event at pc with FCR31 up to date, as the handlers read the
// context.
[[gnu::noinline]] void raise_pc_event(recomp_context* ctx, uint8_t* ram, uint32_t pc) {
    interp::fp_settle();
    qel_pc_event(ctx, ram, pc);
}

[[gnu::always_inline]] inline void interpret_unit(GuestCpu& m, uint8_t* ram, recomp_context* ctx, uint32_t pc,
                                                  uint32_t word, PlainRun& run, bool owed = false) {
    bool& plain = run.on;
    GuestInterpStats& s = holder.stats;
    const DecodeSlot& d = decode_at(pc & 0x1FFFFFFCu, word);
    if (!(d.flags & mips::kDelay)) {
        step(m, ctx, pc, d, run, owed);
        if (!interp::run_op(m, ram, ctx, pc, word, d.op, d.flags, plain)) {
            if (pc_event_due(pc)) [[unlikely]]
                raise_pc_event(ctx, ram, pc);
            ctx->pc = pc + 4;
            s.continuation = pc + 4;
        }
        return;
    }

    step(m, ctx, pc, d, run, owed);
    const Branch b = evaluate(ctx, pc, word, d.op, d.flags);
    if (pc_event_due(pc)) [[unlikely]]
        raise_pc_event(ctx, ram, pc);
    if (b.likely && !b.taken) {
        ctx->pc = pc + 8;
        s.continuation = pc + 8;
        return;
    }
    ctx->in_delay_slot = 1;
    ctx->branch_pc = pc;
    const uint32_t slot_pc = pc + 4;
    uint32_t slot_physical, slot_word;
    if (!fetch(m, slot_pc, slot_physical, slot_word)) slot_word = 0;
    // Outside kseg0/kseg1 RAM the slot's code check has work to do.
    if (!kseg01(slot_pc) || uint64_t{slot_physical} + 4 > m.ram.size()) plain = false;
    const DecodeSlot& sd = decode_at(slot_physical, slot_word);
    step(m, ctx, slot_pc, sd, run);
    if (sd.flags & mips::kDelay) qel_unsupported_instruction(ctx, slot_pc, slot_word);
    if (!interp::run_op(m, ram, ctx, slot_pc, slot_word, sd.op, sd.flags, plain)) {
        ctx->in_delay_slot = 0;
        const uint32_t next = b.taken ? b.target : pc + 8;
        ctx->pc = next;
        s.continuation = next;
    }
}

}  // namespace

uint64_t guest_interpret(uint8_t* ram, recomp_context* ctx, uint32_t pc) {
    GuestCpu& m = machine_of(ctx);
    uint32_t physical = 0, word = 0;
    if (!kseg01(pc)) {
        physical = m.translate(pc, 4, false);
        if (!ram_word(m, physical, word)) missing_mapped(pc, physical);
    }
    GuestInterpStats& s = holder.stats;
    note_entry(m, ctx, pc);
    ++s.units;
    RetiredCount retired{ctx, ctx->instructions};
    s.continuation = 0;

    if (kseg01(pc)) {
        physical = pc & 0x1FFFFFFCu;
        if (!ram_word(m, physical, word)) missing_mapped(pc, physical);
    }
    PlainRun full;
    interpret_unit(m, ram, ctx, pc, word, full);
    return ctx->instructions - retired.start;
}

// Not vectorised: the quiet budget and count, stored one by one at each
// charge, would be read back as a pair and stall on the stores.
[[gnu::optimize("no-tree-slp-vectorize")]] void guest_interpret_units(uint8_t* ram, recomp_context* ctx, uint32_t pc) {
    GuestCpu& m = machine_of(ctx);
    if (!guest_interp_unit_runs || !kseg01(pc)) {
        guest_interpret(ram, ctx, pc);
        return;
    }
    GuestInterpStats& s = holder.stats;
    RetiredCount retired{ctx, ctx->instructions};
    PlainRun run(m, ctx);
    FpTracking fp_tracking(run.on);
    const uint8_t* const base = m.ram.data();
    const uint64_t ram_size = m.ram.size();
    bool owed = false;
    uint32_t free_page = 1;   // a page (kseg0 view) known to hold no translated function
    note_entry(m, ctx, pc);
    for (;;) {
        bool after_unit = false;
        if (guest_interp_stretches && run.room != 0 && ctx->pending_cycles == 0 &&
            !(ctx->branch_pending && pc == ctx->last_pc + 4)) {
            uint64_t charged = owed ? 1 : 0;
            after_unit = interp::run_stretch(m, ram, ctx, run, pc, free_page, charged) == StretchEnd::kAfterUnit;
            owed = charged != 0;
        }
        if (!after_unit) {
            // A stretch's block may end right before the exception entry.
            if (exception_entry_pc(pc)) [[unlikely]] {
                ctx->pc = pc;
                return;
            }
            ++s.units;
            s.continuation = 0;
            const uint32_t physical = pc & 0x1FFFFFFCu;
            if (uint64_t{physical} + 4 > ram_size) missing_mapped(pc, physical);
            uint32_t word;
            std::memcpy(&word, base + physical, 4);
            interpret_unit(m, ram, ctx, pc, word, run, owed);
            if (!run.on) return;
        }
        // The dispatcher's next pass, done here while it would hand the next
        // pc straight back: aligned, kseg0/kseg1 RAM outside the boot ROM
        // window, no translated function (nor the exception entry), and a
        // charge within the quiet budget.
        // The unit left the next pc as its continuation: no new entry.
        // The next word in a page known to hold no function shares the
        // segment, that test and the boot ROM test with pc.
        const uint32_t a = ctx->pc;
        if (exception_entry_pc(a)) return;
        const bool same_page = a == pc + 4 && (a & 0xFFFu) != 0 && (pc & ~0x20000FFFu) == free_page;
        if (same_page) {
            if (uint64_t{a & 0x1FFFFFFCu} + 4 > ram_size) return;
        } else {
            if ((a & 0xC0000003u) != 0x80000000u || uint64_t{a & 0x1FFFFFFCu} + 4 > ram_size ||
                (a & 0x1FF80000u) == 0x1FC00000u)
                return;
            const uint32_t page = (a & ~0x20000000u) & ~0xFFFu;
            if (page != free_page) {
                if (function_free_page(a))
                    free_page = page;
                else if (function_at(a))
                    return;
            }
        }
        const uint64_t p = ctx->pending_cycles;
        if (p != 0) {
            if (p < run.room) {
                run.room -= p;
                ctx->cycles += p;
                m.quiet.budget -= p;
                m.quiet.counted += p;
            } else {
                run.room = 0;
                if (!run.quiet_charge(m, p)) return;
                charge_quiet(m, ctx, p, run);
            }
            ctx->pending_cycles = 0;
        }
        owed = p != 0;
        if (!same_page) ctx->pc_bias = (a >> 29) == 5 ? 0x20000000u : 0;
        pc = a;
    }
}

namespace interp {

// process-wide: the interpreter's caches of the one guest program
DecodeSlot decode_cache[4096];

bool exec(uint8_t* ram, recomp_context* ctx, uint32_t pc, uint32_t word) {
    bool plain = false;
    const mips::OpInfo& in = mips::decode(word);
    return run_op(machine_of(ctx), ram, ctx, pc, word, in.op, in.flags, plain);
}

}  // namespace interp
}  // namespace qel
