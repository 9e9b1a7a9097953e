// Guest interpreter, plain runs: the decode memo shared by the unit loop and
// its stretches, what a run of plain steps holds fixed while it goes on, and
// the stretch that takes admitted plain units back to back.
#pragma once

#include <algorithm>
#include <cstdint>

#include "runtime/cpu/guest_cpu.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/hooks/game_hooks.h"
#include "runtime/cpu/interp/guest_interp.h"
#include "runtime/cpu/isa/mips_isa.h"
#include "runtime/cpu/quiet_arming.h"
#include "runtime/profile/profile_hooks.h"

namespace qel::interp {

using mips::Op;

// How a stretch of plain steps (interp_stretch.cpp) may take an instruction.
enum class StretchKind : uint8_t {
    kLeave,     // the stretch ends before it
    kRegister,  // registers only; cannot raise
    kMemory,    // a load or store, taken when its address is quick RAM
    kFloat,     // a floating-point instruction: may raise, so the step is published first
    kBranch,    // a branch or jump with its delay slot
};

// Decoded words, memoised per physical word: loops of interpreted code decode
// once. A slot holds the word it was decoded from and is used only while RAM
// still holds that word. With the decoding go the step flags and whether a
// game hook of the step acts at the word, all of them functions of the word.
struct DecodeSlot {
    uint32_t word;
    uint16_t step_flags;   // cost, and 0x100 for a delay slot
    bool hook_word;
    bool quiet_float;      // see quiet_float_word
    StretchKind kind;
    mips::Op op;
    uint8_t width;         // memory access width
    uint8_t align;         // low address bits the access ignores (LWL and the like)
    uint32_t flags;        // mips::Flag bits
    const mips::OpInfo* info;
};
// process-wide: the interpreter's caches of the one guest program
extern DecodeSlot decode_cache[4096];

// The kind of an op's words, hooks and refused words aside; branches and
// jumps are told apart by their flags.
constexpr StretchKind stretch_kind_of(Op op) {
    switch (op) {
        case Op::SLL: case Op::SRL: case Op::SRA: case Op::SLLV: case Op::SRLV: case Op::SRAV:
        case Op::MOVF: case Op::MOVT: case Op::MOVZ: case Op::MOVN:
        case Op::MFHI: case Op::MTHI: case Op::MFLO: case Op::MTLO:
        case Op::DSLLV: case Op::DSRLV: case Op::DSRAV:
        case Op::MULT: case Op::MULTU: case Op::DIV: case Op::DIVU:
        case Op::DMULT: case Op::DMULTU: case Op::DDIV: case Op::DDIVU:
        case Op::ADDU: case Op::SUBU: case Op::AND: case Op::OR: case Op::XOR: case Op::NOR:
        case Op::SLT: case Op::SLTU: case Op::DADDU: case Op::DSUBU:
        case Op::DSLL: case Op::DSRL: case Op::DSRA: case Op::DSLL32: case Op::DSRL32: case Op::DSRA32:
        case Op::ADDIU: case Op::SLTI: case Op::SLTIU: case Op::ANDI: case Op::ORI: case Op::XORI:
        case Op::LUI: case Op::DADDIU: case Op::PREF:
            return StretchKind::kRegister;
        case Op::LB: case Op::LBU: case Op::LH: case Op::LHU: case Op::LW: case Op::LWU: case Op::LD:
        case Op::LWL: case Op::LWR: case Op::LDL: case Op::LDR:
        case Op::SB: case Op::SH: case Op::SW: case Op::SD:
            return StretchKind::kMemory;
        case Op::MFC1: case Op::DMFC1: case Op::CFC1: case Op::MTC1: case Op::DMTC1: case Op::CTC1:
        case Op::FPU_S: case Op::FPU_D: case Op::FPU_W: case Op::FPU_L:
            return StretchKind::kFloat;
        default:
            return StretchKind::kLeave;
    }
}

// A floating-point word that can raise nothing while FCR31 enables no
// exception and FR is set: a move between the units, or an S or D operation
// of the implemented set. Its step need not be published before it runs.
inline bool quiet_float_word(const mips::OpInfo& in, uint32_t word) {
    const unsigned f = mips::funct(word);
    switch (in.op) {
        case Op::MFC1: case Op::DMFC1: case Op::MTC1: case Op::DMTC1: return true;
        case Op::FPU_S: case Op::FPU_D:
            return f <= 15 || (f >= 17 && f <= 19) || f == 21 || f == 22 || f == 36 || f == 37 || f >= 48 ||
                   f == (in.op == Op::FPU_S ? 33u : 32u);
        default: return false;
    }
}

inline StretchKind stretch_kind(const mips::OpInfo& in, bool hook_word) {
    if (hook_word || (in.flags & mips::kRefused)) return StretchKind::kLeave;
    if (in.flags & mips::kDelay) return StretchKind::kBranch;
    return stretch_kind_of(in.op);
}

// Low address bits a partial access ignores.
constexpr uint8_t ignored_address_bits(mips::Op op) {
    switch (op) {
        case Op::LWL: case Op::LWR: return 3;
        case Op::LDL: case Op::LDR: return 7;
        default: return 0;
    }
}

[[gnu::always_inline]] inline const DecodeSlot& decode_at(uint32_t physical, uint32_t word) {
    DecodeSlot& s = decode_cache[(physical >> 2) & 4095];
    if (s.info && s.word == word) return s;
    const mips::OpInfo& in = mips::decode(word);
    s.word = word;
    s.step_flags = static_cast<uint16_t>(in.cost | ((in.flags & mips::kDelay) ? 0x100u : 0u));
    s.hook_word = code_name_word(word) || analog_hook_word(word);
    s.kind = stretch_kind(in, s.hook_word);
    s.quiet_float = quiet_float_word(in, word);
    s.op = in.op;
    s.width = in.width;
    s.align = ignored_address_bits(in.op);
    s.flags = in.flags;
    s.info = &in;
    return s;
}

// Whether a step of interpreted kseg0/kseg1 code in kernel mode may leave out
// what only traces, coverage, a fault deadline and the per-instruction clock
// profiles need. Nothing that a plain step or a plain instruction does
// changes any of these. The clock statistics count on: what a plain run
// does to the clocks (charges within the quiet budget, the arming of quiet
// batching) it does through the scheduler as the full step does, and the
// refusals the full step classifies come from translated blocks alone. The
// play session's hook groups act only at the pcs of game_hook_pc, which a
// plain run gives the full step while a group is on (and whose decoded
// blocks end before them).
inline bool plain_machine(const GuestCpu& m, const recomp_context* ctx) {
    const RunOptions& o = m.options;
    return !m.hle_hook && !m.trace_file && m.coverage.empty() && m.fault.deadline == 0 &&
           !o.diagnostic_clock && !o.drc_hotspots && o.interpret_untranslated && !guest_interp_stop_on_untranslated &&
           !user_or_supervisor(ctx);
}

// A run of plain steps: what stays fixed while it goes on, read once at its
// start. Nothing in a plain run reaches the board, so the interrupt lines
// stay as they are, and Cause changes only when the timer becomes pending.
struct PlainRun {
    bool on = false;
    bool cause_current = false;     // Cause bits 10-15 show the lines and the timer
    bool interrupt = false;         // with cause_current: an interrupt is deliverable
    bool lazy_quiet = false;        // both lazy clocks: charges may stay within the quiet budget
    bool costs = false;             // instruction costs become pending cycles
    bool arm = false;               // the run may arm quiet batching per instruction
    bool hook_pcs = false;          // a hook group is on: the pcs of game_hook_pc take the full step
    uint64_t instruction_limit = 0; // the budget end, or the next host poll when sooner
    uint64_t cycle_limit = 0;       // the cycle budget end, or all ones
    uint64_t stop_pc = 0;           // the breakpoint, or all ones
    bool may_admit = false;         // lazy clocks, costs and no breakpoint
    // Admitted: one more than the cycles that may still be charged before the
    // quiet budget, the cycle limit or the timer deadline can act, with Cause
    // current and no interrupt deliverable. 0: nothing admitted.
    uint64_t room = 0;
    // While admitted, for arming: the bus and Count phases allow it (a plain
    // run changes neither), and the cycle count the armed budget must stay below.
    bool arm_phases = false;
    uint64_t arm_cycle_end = 0;

    PlainRun() = default;
    PlainRun(const GuestCpu& m, const recomp_context* ctx) : on(plain_machine(m, ctx)) {
        constexpr uint64_t kNone = ~uint64_t{0};
        lazy_quiet = m.lazy_cpu_clock_active && m.lazy_bus_clock_active;
        costs = m.options.interpreter_costs;
        arm = quiet_arming_allowed(m);
        instruction_limit = m.executing ? m.instruction_budget_end : kNone;
        if (m.host_poll) instruction_limit = std::min(instruction_limit, m.next_host_poll);
        cycle_limit = m.cycle_budget_end != 0 ? m.cycle_budget_end : kNone;
        stop_pc = m.executing ? m.options.stop_pc : kNone;
        may_admit = on && lazy_quiet && costs && stop_pc == kNone;
        hook_pcs = step_hook_groups_on();
    }
    // After a checked step: how far the run may go on with only the
    // instruction limit to test, while a charge stays below `room`.
    void admit(const GuestCpu& m, const recomp_context* ctx) {
        room = 0;
        if (!may_admit || interrupt || ctx->cycles >= cycle_limit) return;
        uint64_t h = std::min(m.quiet.budget, cycle_limit - 1 - ctx->cycles);
        arm_cycle_end = m.cycle_budget_end != 0 ? m.cycle_budget_end - 1 : ~uint64_t{0};
        if (ctx->timer_armed) {
            if (ctx->cycles >= ctx->timer_deadline) return;
            h = std::min(h, ctx->timer_deadline - 1 - ctx->cycles);
            arm_cycle_end = std::min(arm_cycle_end, ctx->timer_deadline - 1);
        }
        arm_phases = arm && ctx->bus_tick_remainder < m.cpu_clock_divisor && ctx->count_phase <= 1;
        room = h + 1;
    }
    // Arming after an admitted step, as arm_quiet does it with everything that
    // admission settled left out.
    void arm_admitted(QuietCycles& q, const recomp_context* ctx) {
        q.armed = 0;
        const uint64_t b = arm_budget(arm_phases, instruction_limit, arm_cycle_end, ctx->pending_cycles, q.budget,
                                      ctx->instructions, ctx->cycles);
        if (b == 0) return;
        q.budget = b;
        q.armed = 1;
        room = std::min(room, b + 1);
    }
    // The budget an arming after an admitted step sets, 0 when it does not
    // arm: with the phases allowing it, a cost pending and a budget left,
    // bounded by the instruction limit and the arming cycle end.
    static uint64_t arm_budget(bool phases, uint64_t limit, uint64_t cycle_end, uint64_t pending, uint64_t budget,
                               uint64_t instructions, uint64_t cycles) {
        if (!phases || pending == 0 || budget == 0 || instructions >= limit) return 0;
        return std::min({budget, limit - instructions, cycle_end - cycles});
    }
    bool quiet_charge(const GuestCpu& m, uint64_t c) const { return lazy_quiet && m.quiet.budget >= c; }
};

// Where a stretch left the unit loop: before a unit, with everything charged,
// or after one, whose cost is pending and whose next pc is the context's.
enum class StretchEnd { kBeforeUnit, kAfterUnit };

// Runs a stretch from the unit at pc, with nothing pending, in the page
// `free_page` known to hold no translated function. Ending before a unit, it
// leaves pc there and `charged` at the last charge it made (unchanged when it
// took no unit); ending after one, it leaves pc at that unit. The context,
// the quiet record and the run then hold what the unit loop would have left.
StretchEnd run_stretch(GuestCpu& m, uint8_t* ram, recomp_context* ctx, PlainRun& run, uint32_t& pc,
                       uint32_t free_page, uint64_t& charged);

}  // namespace qel::interp
