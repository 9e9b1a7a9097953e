// Guest interpreter: executes guest instructions that no translation covers
// (code built in RAM, or words the game patched), one unit per call, through
// the same step as translated slow code so budgets, interrupts, traces and the
// game hooks behave alike. Decoding goes through the one instruction table.
#include "runtime/cpu/guest_interp.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/board/machine.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/game_hooks.h"
#include "runtime/cpu/mips_isa.h"
#include "runtime/cpu/quiet_arming.h"
#include "runtime/cpu/step_record.h"
#include "runtime/cpu/stop.h"
#include "runtime/profile/profile_hooks.h"

namespace qel {

bool guest_interp_stop_on_untranslated = std::getenv("QEL_STOP_ON_UNTRANSLATED") != nullptr;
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
StatsHolder holder;

using mips::Op;

// Decoded words, memoised per physical word: loops of interpreted code decode
// once. A slot holds the word it was decoded from and is used only while RAM
// still holds that word. With the decoding go the step flags and whether a
// game hook of the step acts at the word, all of them functions of the word.
// How a stretch of plain steps (below) may take an instruction.
enum class StretchKind : uint8_t {
    kLeave,     // the stretch ends before it
    kRegister,  // registers only; cannot raise
    kMemory,    // a load or store, taken when its address is quick RAM
    kFloat,     // a floating-point instruction: may raise, so the step is published first
    kBranch,    // a branch or jump with its delay slot
};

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
DecodeSlot decode_cache[4096];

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
bool quiet_float_word(const mips::OpInfo& in, uint32_t word) {
    const unsigned f = mips::funct(word);
    switch (in.op) {
        case Op::MFC1: case Op::DMFC1: case Op::MTC1: case Op::DMTC1: return true;
        case Op::FPU_S: case Op::FPU_D:
            return f <= 15 || (f >= 17 && f <= 19) || f == 21 || f == 22 || f == 36 || f == 37 || f >= 48 ||
                   f == (in.op == Op::FPU_S ? 33u : 32u);
        default: return false;
    }
}

StretchKind stretch_kind(const mips::OpInfo& in, bool hook_word) {
    if (hook_word || (in.flags & mips::kRefused)) return StretchKind::kLeave;
    if (in.flags & mips::kDelay) return StretchKind::kBranch;
    return stretch_kind_of(in.op);
}

// Runs a word of the op in a stretch after its step; false, having done
// nothing, for a memory access the quick RAM path does not take.
using StretchHandler = interp::StepEntry;
// The op's handler; null for ops a stretch leaves and for branches.
StretchHandler stretch_handler(Op op);
// The handler for a word: the floating-point unit's direct entry where it
// has one, else the op's.
StretchHandler stretch_handler(Op op, uint32_t word) {
    if (op == Op::FPU_S || op == Op::FPU_D)
        if (const StretchHandler h = interp::format_entry(word)) return h;
    return stretch_handler(op);
}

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

// Straight runs of words a stretch takes, decoded once per start address:
// every word but a page's last, up to the first the stretch leaves, and a
// branch with its slot that end it. Each run checks its words against RAM as
// it goes, so a changed word ends it there, and the block is decoded again
// at its next use.
struct BlockOp {
    uint32_t word;
    uint32_t flags;
    StretchHandler run;   // null for the branch
    mips::Op op;
    StretchKind kind;
    bool quiet_float;
    uint8_t cost;
    uint8_t width;
    uint8_t align;
};
constexpr unsigned kBlockOps = 16;
struct Block {
    uint32_t physical = ~0u;
    uint32_t count = 0;        // ops, the branch and its slot included
    uint32_t straight = 0;     // ops before the branch
    bool branch = false;       // ops[straight] is a branch, the next op its slot
    uint8_t link = 0;          // the register the branch links before its slot, 0 for none
    uint32_t total_cost = 0;
    uint32_t min_cost = 0;
    BlockOp ops[kBlockOps + 2];
};
Block blocks[1024];

// The register a branch links into before its slot runs, 0 when none.
unsigned link_register(Op op, uint32_t word) {
    if (op == Op::JAL) return 31;
    if (op == Op::JALR) return mips::rd(word);
    if ((word >> 26) == 1 && (mips::rt(word) & 16)) return 31;   // REGIMM and link
    return 0;
}

[[gnu::noinline]] void decode_block(Block& b, uint32_t physical, const uint8_t* ram, uint64_t ram_size) {
    b.physical = physical;
    b.count = b.straight = b.total_cost = 0;
    b.branch = false;
    b.link = 0;
    b.min_cost = 255;
    auto add = [&b](uint32_t word, const mips::OpInfo& in, StretchKind kind) {
        b.ops[b.count++] = {word,    in.flags, stretch_handler(in.op, word), in.op, kind, quiet_float_word(in, word),
                            in.cost, in.width, ignored_address_bits(in.op)};
        b.total_cost += in.cost;
        b.min_cost = std::min<uint32_t>(b.min_cost, in.cost);
    };
    for (uint32_t a = physical; b.count < kBlockOps && ((a + 4) & 0xFFFu) != 0 && uint64_t{a} + 8 <= ram_size;
         a += 4) {
        uint32_t word;
        std::memcpy(&word, ram + a, 4);
        const mips::OpInfo& in = mips::decode(word);
        const StretchKind kind = stretch_kind(in, code_name_word(word) || analog_hook_word(word));
        if (kind == StretchKind::kLeave) break;
        if (kind == StretchKind::kBranch) {
            uint32_t slot;
            std::memcpy(&slot, ram + a + 4, 4);
            const mips::OpInfo& sin = mips::decode(slot);
            const StretchKind skind = stretch_kind(sin, code_name_word(slot) || analog_hook_word(slot));
            if (skind == StretchKind::kLeave || skind == StretchKind::kBranch) break;
            b.straight = b.count;
            add(word, in, kind);
            add(slot, sin, skind);
            b.branch = true;
            b.link = static_cast<uint8_t>(link_register(in.op, word));
            return;
        }
        add(word, in, kind);
    }
    b.straight = b.count;
}

[[gnu::always_inline]] inline const Block& block_at(uint32_t physical, const uint8_t* ram, uint64_t ram_size) {
    Block& b = blocks[(physical >> 2) & 1023];
    if (b.physical != physical) decode_block(b, physical, ram, ram_size);
    return b;
}

inline bool kseg01(uint32_t pc) { return pc >= 0x80000000u && pc < 0xC0000000u; }

inline bool ram_word(const Machine& m, uint32_t physical, uint32_t& word) {
    if (uint64_t{physical} + 4 > m.ram.size()) return false;
    std::memcpy(&word, m.ram.data() + physical, 4);
    return true;
}

// The word at pc; false when its physical word is outside RAM.
inline bool fetch(Machine& m, uint32_t pc, uint32_t& physical, uint32_t& word) {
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

struct Branch {
    uint32_t target;
    bool taken;
    bool likely;
};

// Evaluates a branch or jump: target, taken, likely form, and the link.
// Register values are read before the link is written.
[[gnu::always_inline]] inline Branch evaluate(recomp_context* ctx, uint32_t pc, uint32_t word, Op op, uint32_t flags) {
    uint64_t* r = ctx->gpr;
    const uint64_t rs = r[mips::rs(word)], rt = r[mips::rt(word)];
    const int64_t srs = static_cast<int64_t>(rs);
    const uint64_t link = mips::sx32(pc + 8);
    Branch b{mips::branch_target(pc, word), false, (flags & mips::kLikely) != 0};
    switch (op) {
        case Op::J: case Op::JAL:
            b.target = mips::jump_target(pc, word);
            b.taken = true;
            if (op == Op::JAL) r[31] = link;
            break;
        case Op::JR: case Op::JALR:
            b.target = static_cast<uint32_t>(rs);
            b.taken = true;
            if (op == Op::JALR && mips::rd(word) != 0) r[mips::rd(word)] = link;
            break;
        case Op::BEQ: case Op::BEQL: b.taken = rs == rt; break;
        case Op::BNE: case Op::BNEL: b.taken = rs != rt; break;
        case Op::BLEZ: case Op::BLEZL: b.taken = srs <= 0; break;
        case Op::BGTZ: case Op::BGTZL: b.taken = srs > 0; break;
        case Op::BC1F: case Op::BC1T: case Op::BC1FL: case Op::BC1TL:
            b.taken = ctx->fp_cc[(word >> 18) & 7] == ((word >> 16) & 1);
            break;
        default: {   // REGIMM: rt bit 0 selects >= 0, bit 1 likely, bit 4 link
            const unsigned code = mips::rt(word);
            b.taken = (code & 1) ? srs >= 0 : srs < 0;
            if (code & 16) r[31] = link;
            break;
        }
    }
    return b;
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

void note_entry(Machine& m, recomp_context* ctx, uint32_t pc) {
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

bool guest_interp_eligible(const Machine& m, uint32_t pc) {
    if ((pc & 3) || guest_interp_stop_on_untranslated || !m.options.interpret_untranslated) return false;
    if (kseg01(pc)) return uint64_t{pc & 0x1FFFFFFCu} + 4 <= m.ram.size();
    return m.program_loaded;
}

namespace {

// Whether a step of interpreted kseg0/kseg1 code in kernel mode may leave out
// what only hooks, traces, coverage, a fault deadline, clock statistics and
// the per-instruction clock profiles need. Nothing that a plain step or a
// plain instruction does changes any of these.
bool plain_machine(const Machine& m, const recomp_context* ctx) {
    const RunOptions& o = m.options;
    return !m.hle_hook && !m.clock_stats_enabled && !m.trace_file && m.coverage.empty() && m.fault.deadline == 0 &&
           !o.diagnostic_clock && !o.drc_hotspots && o.interpret_untranslated && !guest_interp_stop_on_untranslated &&
           !user_or_supervisor(ctx) && qel_code_characters == 0 && !qel_cheat_unlock_characters &&
           !qel_profile_hooks && !qel_console_gold_health && !qel_console_save_armed && !qel_game_rate_60;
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
    PlainRun(const Machine& m, const recomp_context* ctx) : on(plain_machine(m, ctx)) {
        constexpr uint64_t kNone = ~uint64_t{0};
        lazy_quiet = m.lazy_cpu_clock_active && m.lazy_bus_clock_active;
        costs = m.options.interpreter_costs;
        arm = quiet_arming_allowed(m);
        instruction_limit = m.executing ? m.instruction_budget_end : kNone;
        if (m.host_poll) instruction_limit = std::min(instruction_limit, m.next_host_poll);
        cycle_limit = m.cycle_budget_end != 0 ? m.cycle_budget_end : kNone;
        stop_pc = m.executing ? m.options.stop_pc : kNone;
        may_admit = on && lazy_quiet && costs && stop_pc == kNone;
    }
    // After a checked step: how far the run may go on with only the
    // instruction limit to test, while a charge stays below `room`.
    void admit(const Machine& m, const recomp_context* ctx) {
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
        if (!arm_phases || ctx->pending_cycles == 0 || q.budget == 0 || ctx->instructions >= instruction_limit)
            return;
        const uint64_t b =
            std::min({q.budget, instruction_limit - ctx->instructions, arm_cycle_end - ctx->cycles});
        if (b == 0) return;
        q.budget = b;
        q.armed = 1;
        room = std::min(room, b + 1);
    }
    bool quiet_charge(const Machine& m, uint64_t c) const { return lazy_quiet && m.quiet.budget >= c; }
};

// Cycles charged within the quiet budget under the lazy clocks, as the step
// and the dispatcher charge them; the caller has checked the budget.
inline void charge_quiet(Machine& m, recomp_context* ctx, uint64_t c, PlainRun& run) {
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
[[gnu::always_inline]] inline bool plain_step(Machine& m, recomp_context* ctx, uint32_t pc, uint32_t word,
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
[[gnu::always_inline]] inline void step(Machine& m, recomp_context* ctx, uint32_t pc, const DecodeSlot& d,
                                        PlainRun& run, bool owed = false) {
    if (run.on && !d.hook_word && plain_step(m, ctx, pc, d.word, d.step_flags, run)) return;
    if (owed) refresh_cause_ip(ctx);
    run.on = false;
    qel_step_predecoded(ctx, pc, d.word, d.step_flags);
}

}  // namespace
namespace interp {
namespace {
bool run_op(Machine& m, uint8_t* ram, recomp_context* ctx, uint32_t pc, uint32_t word, mips::Op op, uint32_t flags,
            bool& plain);
}  // namespace
}  // namespace interp
namespace {

// One unit at pc, whose word has been fetched and whose statistics are
// counted. While `plain` holds, steps and instructions take their plain
// forms; the first that needs more clears it and the full forms follow.
[[gnu::always_inline]] inline void interpret_unit(Machine& m, uint8_t* ram, recomp_context* ctx, uint32_t pc,
                                                  uint32_t word, PlainRun& run, bool owed = false) {
    bool& plain = run.on;
    GuestInterpStats& s = holder.stats;
    const DecodeSlot& d = decode_at(pc & 0x1FFFFFFCu, word);
    if (!(d.flags & mips::kDelay)) {
        step(m, ctx, pc, d, run, owed);
        if (!interp::run_op(m, ram, ctx, pc, word, d.op, d.flags, plain)) {
            ctx->pc = pc + 4;
            s.continuation = pc + 4;
        }
        return;
    }

    step(m, ctx, pc, d, run, owed);
    const Branch b = evaluate(ctx, pc, word, d.op, d.flags);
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

inline bool quiet_float_now(const recomp_context* ctx) { return (ctx->fcr31 & 0xF80u) == 0 && ctx->fr; }

// Runs a block's straight ops from k while their words are still in RAM, up
// to one whose handler does not take it or a floating-point word that may
// raise; returns where it stopped, with the costs of those it ran added.
[[gnu::noinline]] uint32_t run_straight(Machine& m, uint8_t* ram, recomp_context* ctx, const Block& b,
                                        const uint8_t* code, uint32_t pc, uint32_t k, uint64_t& cost) {
    const uint32_t n = b.straight;
    uint64_t c = 0;
    for (; k < n; ++k) {
        const BlockOp& op = b.ops[k];
        uint32_t word;
        std::memcpy(&word, code + 4 * k, 4);
        if (word != op.word) break;
        if (op.kind == StretchKind::kFloat && !(op.quiet_float && quiet_float_now(ctx))) break;
        if (!op.run(m, ram, ctx, pc + 4 * k, word)) break;
        c += op.cost;
    }
    cost += c;
    return k;
}

// A stretch: admitted plain units run back to back with the step record,
// the counters and the quiet record in registers, for as long as every unit
// is one the unit loop would take as an admitted plain step and hand straight
// back. Nothing reaches the board: memory accesses go ahead only at quick RAM
// addresses and everything else ends the stretch before its unit. Only
// floating-point instructions may raise; the step record is published to the
// context before each. On leaving, the context, the quiet record and the run
// hold exactly what the unit loop would have left at the same point.
class Stretch {
public:
    enum class End { kBeforeUnit, kAfterUnit };

    Stretch(Machine& m, recomp_context* ctx, PlainRun& run)
        : m_(m), ctx_(ctx), run_(run), ram_(m.ram.data()), ram_size_(m.ram.size()),
          instructions_(ctx->instructions), cycles_(ctx->cycles), budget_(m.quiet.budget),
          counted_(m.quiet.counted), room_(run.room), limit_(run.instruction_limit), arm_end_(run.arm_cycle_end),
          arm_(run.arm), arm_phases_(run.arm_phases), armed_(m.quiet.armed) {}

    // Runs from the unit at pc, with nothing pending. Ending before a unit,
    // it leaves pc there and `charged` at the last charge it made (unchanged
    // when it took no unit); ending after one, whose cost is then pending and
    // whose next pc is the context's, it leaves pc at that unit.
    [[gnu::always_inline]] End run(uint8_t* ram, uint32_t& pc, uint32_t free_page, uint64_t& charged) {
        const End end = loop(ram, pc, free_page, charged);
        flush(end == End::kAfterUnit ? next_ : pc, end == End::kAfterUnit);
        return end;
    }

private:
    [[gnu::always_inline]] End loop(uint8_t* ram, uint32_t& pc, uint32_t free_page, uint64_t& charged) {
        uint32_t unblocked = 1;   // a pc whose block has just taken nothing
        uint32_t next = 0;
        bool unit_done = false;   // a block ended with a branch unit whose next pc is `next`
        for (;;) {
            if (room_ == 0 || instructions_ >= limit_) return End::kBeforeUnit;
            if (guest_interp_stretch_blocks && (pc & ~0x20000FFFu) == free_page && pc != unblocked) {
                const Block& b = block_at(pc & 0x1FFFFFFCu, ram_, ram_size_);
                if (b.count != 0 && block_admitted(b)) {
                    BlockRun r = run_block(ram, pc, b, charged);
                    // A loop that branches back to the block's own start: of
                    // the next pass's checks only the charge and the block's
                    // admission remain, so the block runs again at once.
                    bool before_unit = false;
                    while (r.branch_pc != 0 && r.next == pc && r.next != r.branch_pc + 4 && pending_ < room_ &&
                           b.physical == (pc & 0x1FFFFFFCu)) {
                        next_ = pc;
                        bias_ = (pc >> 29) == 5 ? 0x20000000u : 0;
                        bias_changed_ = true;
                        charge(pending_);
                        charged = pending_;
                        pending_ = 0;
                        if (!block_admitted(b)) {
                            before_unit = true;
                            break;
                        }
                        r = run_block(ram, pc, b, charged);
                    }
                    if (before_unit) continue;
                    if (r.branch_pc != 0) {
                        pc = r.branch_pc;
                        next = r.next;
                        unit_done = true;
                    } else if (r.units != 0) {
                        pc += 4 * r.units;
                        continue;
                    } else {
                        unblocked = pc;
                    }
                }
            }
            if (unit_done) {
                unit_done = false;
            } else {
            uint32_t word;
            std::memcpy(&word, ram_ + (pc & 0x1FFFFFFCu), 4);
            const DecodeSlot& d = decode_at(pc & 0x1FFFFFFCu, word);
            if (d.kind == StretchKind::kBranch) {
                if (!branch_unit(ram, pc, d, next)) return End::kBeforeUnit;
            } else {
                if (!takes(d, word, 0)) return End::kBeforeUnit;
                step(pc, word, d.step_flags, 0);
                count_unit();
                if (d.kind == StretchKind::kFloat && !quiet(d.quiet_float)) publish(pc, false);
                bool plain = true;
                interp::run_op(m_, ram, ctx_, pc, word, d.op, d.flags, plain);
                branch_pending_ = false;
                next = pc + 4;
            }
            }
            next_ = next;
            // The unit loop's next pass: the next pc in the page known to
            // hold no translated function, and the charge within the room.
            const bool same_page = next == pc + 4 && (next & 0xFFFu) != 0 && (pc & ~0x20000FFFu) == free_page;
            if (!same_page) {
                if ((next & 0xC0000003u) != 0x80000000u || uint64_t{next & 0x1FFFFFFCu} + 4 > ram_size_ ||
                    ((next & ~0x20000000u) & ~0xFFFu) != free_page)
                    return End::kAfterUnit;
                bias_ = (next >> 29) == 5 ? 0x20000000u : 0;
                bias_changed_ = true;
            } else if (uint64_t{next & 0x1FFFFFFCu} + 4 > ram_size_) {
                return End::kAfterUnit;
            }
            if (pending_ >= room_) return End::kAfterUnit;
            charge(pending_);
            charged = pending_;
            pending_ = 0;
            pc = next;
        }
    }

    // Whether every step and charge of the whole block would be admitted
    // and every arming on the way would leave the quiet record as it is, so
    // that the block's counting may be done in sums.
    [[gnu::always_inline]] bool block_admitted(const Block& b) const {
        const uint64_t limit = limit_;
        if (b.total_cost >= room_ || instructions_ + b.count > limit) return false;
        if (!arm_) return true;
        if (!arm_phases_) return armed_ == 0;
        const uint64_t end = arm_end_;
        return armed_ == 1 && b.min_cost >= 1 && budget_ + 1 <= limit - instructions_ && cycles_ <= end &&
               budget_ <= end - cycles_ && room_ <= budget_ + 1;
    }

    struct BlockRun {
        uint32_t units;       // straight units taken, all charged
        uint32_t branch_pc;   // nonzero: then the branch unit there, its last cost pending
        uint32_t next;        // after the branch unit: its next pc
    };

    // Runs the block's units from pc for as long as its words are in RAM and
    // its accesses quick.
    [[gnu::always_inline]] BlockRun run_block(uint8_t* ram, uint32_t pc, const Block& b, uint64_t& charged) {
        const uint8_t* const code = ram_ + (pc & 0x1FFFFFFCu);
        uint32_t k = 0;
        Tally tally;
        for (;;) {
            k = run_straight(m_, ram, ctx_, b, code, pc, k, tally.cost);
            // A floating-point word that may raise: its step published first.
            if (k == b.straight || changed(b, code, k) || b.ops[k].kind != StretchKind::kFloat) break;
            const BlockOp& op = b.ops[k];
            const uint32_t at = pc + 4 * k;
            count_to(tally, k);
            begin_unit(at, op.word, op.cost);
            tally.counted = k + 1;
            publish(at, false);
            pending_ = 0;
            op.run(m_, ram, ctx_, at, op.word);
            tally.cost += op.cost;
            ++k;
        }
        if (k == b.straight && b.branch && !changed(b, code, k) && !changed(b, code, k + 1)) {
            const BlockOp& br = b.ops[k];
            const BlockOp& sl = b.ops[k + 1];
            const bool slot_quick =
                sl.kind != StretchKind::kMemory ||
                ((mips::rs(sl.word) == 0 || mips::rs(sl.word) != b.link) &&
                 quick(ctx_->gpr[mips::rs(sl.word)] + static_cast<uint64_t>(mips::simm16(sl.word)), sl.width,
                       sl.align));
            if (slot_quick) {
                count_to(tally, k);
                took_ = true;
                const uint32_t at = pc + 4 * k;
                begin_unit(at, br.word, br.cost);
                const Branch t = evaluate(ctx_, at, br.word, br.op, br.flags);
                if (t.likely && !t.taken) {
                    branch_pending_ = true;
                    return {k, at, at + 8};
                }
                charge(br.cost);
                ++instructions_;
                pending_ = sl.cost;
                last_pc_ = at + 4;
                last_word_ = sl.word;
                branch_pc_ = at;
                branch_seen_ = true;
                if (sl.kind == StretchKind::kFloat && !quiet(sl.quiet_float)) publish(at + 4, true);
                sl.run(m_, ram, ctx_, at + 4, sl.word);   // takes it: its access was found quick
                branch_pending_ = false;
                return {k, at, t.taken ? t.target : at + 8};
            }
        }
        if (k == 0) return {0, 0, 0};
        count_to(tally, k);
        took_ = true;
        last_pc_ = pc + 4 * (k - 1);
        last_word_ = b.ops[k - 1].word;
        branch_pending_ = false;
        charged = b.ops[k - 1].cost;
        return {k, 0, 0};
    }

    // Units of a block run counted so far, and the cost of those after them.
    struct Tally {
        uint32_t counted = 0;
        uint64_t cost = 0;
    };
    // Counts units [counted, n) as steps charged in full.
    [[gnu::always_inline]] void count_to(Tally& t, uint32_t n) {
        const uint64_t units = n - t.counted;
        instructions_ += units;
        charge(t.cost);
        units_ += units;
        t.counted = n;
        t.cost = 0;
    }
    // Whether op i's word in RAM is no longer the one decoded; the block is
    // then decoded again at its next use.
    [[gnu::always_inline]] static bool changed(const Block& b, const uint8_t* code, uint32_t i) {
        uint32_t word;
        std::memcpy(&word, code + 4 * i, 4);
        if (word == b.ops[i].word) return false;
        blocks[(b.physical >> 2) & 1023].physical = ~0u;
        return true;
    }

    // The step of a unit beginning at pc whose arming leaves the record as it is.
    [[gnu::always_inline]] void begin_unit(uint32_t pc, uint32_t word, uint64_t cost) {
        ++instructions_;
        ++units_;
        pending_ = cost;
        last_pc_ = pc;
        last_word_ = word;
    }

    // A branch unit, taken whole or not at all: the slot must be one the
    // stretch takes, at an address it can read, and both steps admitted.
    [[gnu::always_inline]] bool branch_unit(uint8_t* ram, uint32_t pc, const DecodeSlot& d, uint32_t& next) {
        const uint32_t slot_pc = pc + 4;
        if ((slot_pc & 0xC0000000u) != 0x80000000u || uint64_t{slot_pc & 0x1FFFFFFCu} + 4 > ram_size_) return false;
        uint32_t slot_word;
        std::memcpy(&slot_word, ram_ + (slot_pc & 0x1FFFFFFCu), 4);
        // Neighbouring words have neighbouring decode slots: d stays.
        const uint32_t word = d.word;
        const uint16_t step_flags = d.step_flags;
        const DecodeSlot& sd = decode_at(slot_pc & 0x1FFFFFFCu, slot_word);
        if (sd.kind == StretchKind::kLeave || sd.kind == StretchKind::kBranch) return false;
        if (!takes(sd, slot_word, link_register(d.op, word))) return false;
        // The slot's step follows the branch's, with the branch's cost due.
        const uint64_t cost = step_flags & 0xFF;
        const Saved saved = save();
        step(pc, word, step_flags, 0);
        if (cost >= room_ || instructions_ >= limit_) {
            restore(saved);
            return false;
        }
        count_unit();
        const Branch b = evaluate(ctx_, pc, word, d.op, d.flags);
        if (b.likely && !b.taken) {
            branch_pending_ = true;
            next = pc + 8;
            return true;
        }
        step(slot_pc, slot_word, sd.step_flags, cost);
        branch_pc_ = pc;
        branch_seen_ = true;
        if (sd.kind == StretchKind::kFloat && !quiet(sd.quiet_float)) publish(slot_pc, true);
        bool plain = true;
        interp::run_op(m_, ram, ctx_, slot_pc, slot_word, sd.op, sd.flags, plain);
        branch_pending_ = false;
        next = b.taken ? b.target : pc + 8;
        return true;
    }

    // Whether the stretch may take the instruction: registers only, or a
    // load or store at a quick RAM address (its base not the branch's link).
    [[gnu::always_inline]] bool takes(const DecodeSlot& d, uint32_t word, unsigned link) const {
        if (d.kind == StretchKind::kRegister || d.kind == StretchKind::kFloat) return true;
        if (d.kind != StretchKind::kMemory) return false;
        const unsigned base = mips::rs(word);
        if (base != 0 && base == link) return false;
        return quick(ctx_->gpr[base] + static_cast<uint64_t>(mips::simm16(word)), d.width, d.align);
    }

    // An access of `width` bytes at `address` (less its ignored low bits)
    // that the quick RAM path takes.
    [[gnu::always_inline]] bool quick(uint64_t address, unsigned width, unsigned align) const {
        const uint32_t a = static_cast<uint32_t>(address) & ~align;
        return (a & (0xC0000000u | (width - 1))) == 0x80000000u && uint64_t{a & 0x1FFFFFFFu} + width <= ram_size_;
    }

    // The admitted plain step of the instruction at pc with `c` cycles due.
    [[gnu::always_inline]] void step(uint32_t pc, uint32_t word, uint16_t step_flags, uint64_t c) {
        const bool rearm = arm_ && !(armed_ && c >= 1);
        charge(c);
        ++instructions_;
        pending_ = step_flags & 0xFF;
        last_pc_ = pc;
        last_word_ = word;
        if (rearm) arm();
    }

    [[gnu::always_inline]] void charge(uint64_t c) {
        room_ -= c;
        cycles_ += c;
        budget_ -= c;
        counted_ += c;
    }

    // PlainRun::arm_admitted over the values held here.
    [[gnu::always_inline]] void arm() {
        armed_ = 0;
        const uint64_t limit = limit_;
        if (!arm_phases_ || pending_ == 0 || budget_ == 0 || instructions_ >= limit) return;
        const uint64_t b = std::min({budget_, limit - instructions_, arm_end_ - cycles_});
        if (b == 0) return;
        budget_ = b;
        armed_ = 1;
        room_ = std::min(room_, b + 1);
    }

    struct Saved {
        uint64_t instructions, cycles, budget, counted, room, pending;
        uint32_t last_pc, last_word;
        uint8_t armed;
    };
    [[gnu::always_inline]] Saved save() const {
        return {instructions_, cycles_, budget_, counted_, room_, pending_, last_pc_, last_word_, armed_};
    }
    [[gnu::always_inline]] void restore(const Saved& s) {
        instructions_ = s.instructions;
        cycles_ = s.cycles;
        budget_ = s.budget;
        counted_ = s.counted;
        room_ = s.room;
        pending_ = s.pending;
        last_pc_ = s.last_pc;
        last_word_ = s.last_word;
        armed_ = s.armed;
    }

    [[gnu::always_inline]] void count_unit() {
        took_ = true;
        ++units_;
    }

    // The units taken so far, into the statistics.
    [[gnu::always_inline]] void count_units() {
        holder.stats.units += units_;
        holder.stats.stretch_units += units_;
        units_ = 0;
    }

    // The context as the unit loop leaves it while the instruction just
    // stepped at pc runs (in the delay slot of branch_pc_ when `slot`).
    // Whether a floating-point word can raise nothing now.
    [[gnu::always_inline]] bool quiet(bool quiet_float) const {
        return quiet_float && quiet_float_now(ctx_);
    }

    [[gnu::always_inline]] void publish(uint32_t pc, bool slot) {
        count_units();
        holder.stats.continuation = 0;
        ctx_->instructions = instructions_;
        ctx_->cycles = cycles_;
        m_.quiet.budget = budget_;
        m_.quiet.counted = counted_;
        m_.quiet.armed = armed_;
        ctx_->pc = pc;
        ctx_->pending_cycles = pending_;
        ctx_->last_pc = last_pc_;
        ctx_->last_word = last_word_;
        ctx_->branch_pending = 0;
        ctx_->in_delay_slot = slot;
        if (slot) ctx_->branch_pc = branch_pc_;
        if (bias_changed_) ctx_->pc_bias = bias_;
    }

    [[gnu::always_inline]] void flush(uint32_t pc, bool after_unit) {
        if (!took_) return;
        count_units();
        holder.stats.continuation = pc;
        ctx_->instructions = instructions_;
        ctx_->cycles = cycles_;
        m_.quiet.budget = budget_;
        m_.quiet.counted = counted_;
        m_.quiet.armed = armed_;
        run_.room = room_;
        ctx_->pc = pc;
        ctx_->pending_cycles = after_unit ? pending_ : 0;
        ctx_->last_pc = last_pc_;
        ctx_->last_word = last_word_;
        ctx_->branch_pending = branch_pending_;
        ctx_->in_delay_slot = 0;
        if (branch_seen_) ctx_->branch_pc = branch_pc_;
        if (bias_changed_) ctx_->pc_bias = bias_;
    }

    Machine& m_;
    recomp_context* const ctx_;
    PlainRun& run_;
    const uint8_t* const ram_;
    const uint64_t ram_size_;
    uint64_t instructions_, cycles_, budget_, counted_, room_;
    const uint64_t limit_, arm_end_;   // the run's instruction limit and arming cycle end
    const bool arm_, arm_phases_;
    uint8_t armed_;
    uint64_t units_ = 0;   // taken and not yet in the statistics
    uint64_t pending_ = 0;
    uint32_t next_ = 0, last_pc_ = 0, last_word_ = 0, branch_pc_ = 0, bias_ = 0;
    bool took_ = false, branch_pending_ = false, branch_seen_ = false, bias_changed_ = false;
};

// A stretch from pc (see Stretch::run). Its own call, so that the stretch's
// state stays in registers.
[[gnu::noinline]] Stretch::End run_stretch(Machine& m, uint8_t* ram, recomp_context* ctx, PlainRun& run, uint32_t& pc,
                                           uint32_t free_page, uint64_t& charged) {
    Stretch stretch(m, ctx, run);
    return stretch.run(ram, pc, free_page, charged);
}

}  // namespace

uint64_t guest_interpret(uint8_t* ram, recomp_context* ctx, uint32_t pc) {
    Machine& m = machine_of(ctx);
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
    Machine& m = machine_of(ctx);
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
            after_unit = run_stretch(m, ram, ctx, run, pc, free_page, charged) == Stretch::End::kAfterUnit;
            owed = charged != 0;
        }
        if (!after_unit) {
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
        // window, no translated function, and a charge within the quiet budget.
        // The unit left the next pc as its continuation: no new entry.
        // The next word in a page known to hold no function shares the
        // segment, that test and the boot ROM test with pc.
        const uint32_t a = ctx->pc;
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
namespace {

inline void set(recomp_context* ctx, unsigned r, uint64_t v) {
    if (r) ctx->gpr[r] = v;
}

// Loads and stores: an aligned kernel-mode kseg0/kseg1 access inside RAM is
// the access entries' own quick path, done here; anything else goes through
// the entry and ends the plain run (it may reach the board).
template <unsigned W>
inline bool quick_ram(const Machine& m, const recomp_context* ctx, uint32_t a) {
    return (a & (0xC0000000u | (W - 1))) == 0x80000000u && !user_or_supervisor(ctx) &&
           uint64_t{a & 0x1FFFFFFFu} + W <= m.ram.size();
}

template <unsigned W>
[[gnu::always_inline]] inline uint64_t load(Machine& m, recomp_context* ctx, uint8_t* ram, uint64_t address, bool& plain) {
    const uint32_t a = static_cast<uint32_t>(address);
    if (quick_ram<W>(m, ctx, a)) {
        uint64_t v = 0;
        std::memcpy(&v, m.ram.data() + (a & 0x1FFFFFFFu), W);
        return v;
    }
    plain = false;
    if constexpr (W == 1) return qel_load8(ctx, ram, address);
    if constexpr (W == 2) return qel_load16(ctx, ram, address);
    if constexpr (W == 4) return qel_load32(ctx, ram, address);
    return qel_load64(ctx, ram, address);
}

template <unsigned W>
[[gnu::always_inline]] inline void store(Machine& m, recomp_context* ctx, uint8_t* ram, uint64_t address, uint64_t value, bool& plain) {
    const uint32_t a = static_cast<uint32_t>(address);
    if (!m.trace_file && quick_ram<W>(m, ctx, a)) {
        const uint32_t p = a & 0x1FFFFFFFu;
        if (ctx->ll_bit && (p ^ ctx->ll_address) <= 0x1F) ctx->ll_bit = 0;
        std::memcpy(m.ram.data() + p, &value, W);
        return;
    }
    plain = false;
    if constexpr (W == 1) qel_store8(ctx, ram, address, value);
    if constexpr (W == 2) qel_store16(ctx, ram, address, value);
    if constexpr (W == 4) qel_store32(ctx, ram, address, value);
    if constexpr (W == 8) qel_store64(ctx, ram, address, value);
}

inline bool trap_condition(Op op, uint64_t a, uint64_t b) {
    const int64_t sa = static_cast<int64_t>(a), sb = static_cast<int64_t>(b);
    switch (op) {
        case Op::TGE: case Op::TGEI: return sa >= sb;
        case Op::TGEU: case Op::TGEIU: return a >= b;
        case Op::TLT: case Op::TLTI: return sa < sb;
        case Op::TLTU: case Op::TLTIU: return a < b;
        case Op::TEQ: case Op::TEQI: return a == b;
        default: return a != b;   // TNE, TNEI
    }
}

}  // namespace

bool exec(uint8_t* ram, recomp_context* ctx, uint32_t pc, uint32_t word) {
    bool plain = false;
    const mips::OpInfo& in = mips::decode(word);
    return run_op(machine_of(ctx), ram, ctx, pc, word, in.op, in.flags, plain);
}

namespace {

[[gnu::always_inline]] inline bool run_op(Machine& m, uint8_t* ram, recomp_context* ctx, uint32_t pc, uint32_t word,
                                          mips::Op op, uint32_t flags, bool& plain) {
    using mips::sx32;
    uint64_t* r = ctx->gpr;
    const unsigned rs_n = mips::rs(word), rt_n = mips::rt(word), rd_n = mips::rd(word), sa = mips::sa(word);
    const uint64_t rs = r[rs_n], rt = r[rt_n];
    const uint32_t rs32 = static_cast<uint32_t>(rs), rt32 = static_cast<uint32_t>(rt);
    const int64_t simm = mips::simm16(word);
    const uint64_t address = rs + static_cast<uint64_t>(simm);
    if (flags & mips::kRefused) qel_unsupported_instruction(ctx, pc, word);
    switch (op) {
        // ---- SPECIAL ----
        case Op::SLL: set(ctx, rd_n, sx32(rt32 << sa)); break;
        case Op::SRL: set(ctx, rd_n, sx32(rt32 >> sa)); break;
        case Op::SRA: set(ctx, rd_n, sx32(static_cast<uint32_t>(static_cast<int32_t>(rt32) >> sa))); break;
        case Op::SLLV: set(ctx, rd_n, sx32(rt32 << (rs & 31))); break;
        case Op::SRLV: set(ctx, rd_n, sx32(rt32 >> (rs & 31))); break;
        case Op::SRAV: set(ctx, rd_n, sx32(static_cast<uint32_t>(static_cast<int32_t>(rt32) >> (rs & 31)))); break;
        case Op::MOVF: case Op::MOVT:
            if (ctx->fp_cc[rt_n >> 2] == (rt_n & 1)) set(ctx, rd_n, rs);
            break;
        case Op::MOVZ: if (rt == 0) set(ctx, rd_n, rs); break;
        case Op::MOVN: if (rt != 0) set(ctx, rd_n, rs); break;
        case Op::SYSCALL: qel_syscall(ram, ctx, pc);
        case Op::BREAK: qel_break(ram, ctx, pc);
        case Op::SYNC: qel_sync(); break;
        case Op::MFHI: set(ctx, rd_n, ctx->hi); break;
        case Op::MTHI: ctx->hi = rs; break;
        case Op::MFLO: set(ctx, rd_n, ctx->lo); break;
        case Op::MTLO: ctx->lo = rs; break;
        case Op::DSLLV: set(ctx, rd_n, rt << (rs & 63)); break;
        case Op::DSRLV: set(ctx, rd_n, rt >> (rs & 63)); break;
        case Op::DSRAV: set(ctx, rd_n, static_cast<uint64_t>(static_cast<int64_t>(rt) >> (rs & 63))); break;
        case Op::MULT: { auto p = mips::mult32(rs, rt); ctx->hi = p.hi; ctx->lo = p.lo; break; }
        case Op::MULTU: { auto p = mips::multu32(rs, rt); ctx->hi = p.hi; ctx->lo = p.lo; break; }
        case Op::DIV: { auto p = mips::div32(rs, rt); ctx->hi = p.hi; ctx->lo = p.lo; break; }
        case Op::DIVU: { auto p = mips::divu32(rs, rt); ctx->hi = p.hi; ctx->lo = p.lo; break; }
        case Op::DMULT: { auto p = mips::dmult64(rs, rt); ctx->hi = p.hi; ctx->lo = p.lo; break; }
        case Op::DMULTU: { auto p = mips::dmultu64(rs, rt); ctx->hi = p.hi; ctx->lo = p.lo; break; }
        case Op::DDIV: { auto p = mips::ddiv64(rs, rt); ctx->hi = p.hi; ctx->lo = p.lo; break; }
        case Op::DDIVU: { auto p = mips::ddivu64(rs, rt); ctx->hi = p.hi; ctx->lo = p.lo; break; }
        case Op::ADD: {
            int32_t v;
            if (__builtin_add_overflow(static_cast<int32_t>(rs32), static_cast<int32_t>(rt32), &v)) qel_overflow(ctx, pc);
            set(ctx, rd_n, sx32(static_cast<uint32_t>(v)));
            break;
        }
        case Op::ADDU: set(ctx, rd_n, sx32(rs32 + rt32)); break;
        case Op::SUB: {
            int32_t v;
            if (__builtin_sub_overflow(static_cast<int32_t>(rs32), static_cast<int32_t>(rt32), &v)) qel_overflow(ctx, pc);
            set(ctx, rd_n, sx32(static_cast<uint32_t>(v)));
            break;
        }
        case Op::SUBU: set(ctx, rd_n, sx32(rs32 - rt32)); break;
        case Op::AND: set(ctx, rd_n, rs & rt); break;
        case Op::OR: set(ctx, rd_n, rs | rt); break;
        case Op::XOR: set(ctx, rd_n, rs ^ rt); break;
        case Op::NOR: set(ctx, rd_n, ~(rs | rt)); break;
        case Op::SLT: set(ctx, rd_n, static_cast<int64_t>(rs) < static_cast<int64_t>(rt)); break;
        case Op::SLTU: set(ctx, rd_n, rs < rt); break;
        case Op::DADD: {
            int64_t v;
            if (__builtin_add_overflow(static_cast<int64_t>(rs), static_cast<int64_t>(rt), &v)) qel_overflow(ctx, pc);
            set(ctx, rd_n, static_cast<uint64_t>(v));
            break;
        }
        case Op::DADDU: set(ctx, rd_n, rs + rt); break;
        case Op::DSUB: {
            int64_t v;
            if (__builtin_sub_overflow(static_cast<int64_t>(rs), static_cast<int64_t>(rt), &v)) qel_overflow(ctx, pc);
            set(ctx, rd_n, static_cast<uint64_t>(v));
            break;
        }
        case Op::DSUBU: set(ctx, rd_n, rs - rt); break;
        case Op::TGE: case Op::TGEU: case Op::TLT: case Op::TLTU: case Op::TEQ: case Op::TNE:
            if (trap_condition(op, rs, rt)) qel_trap(ctx, pc);
            break;
        case Op::DSLL: set(ctx, rd_n, rt << sa); break;
        case Op::DSRL: set(ctx, rd_n, rt >> sa); break;
        case Op::DSRA: set(ctx, rd_n, static_cast<uint64_t>(static_cast<int64_t>(rt) >> sa)); break;
        case Op::DSLL32: set(ctx, rd_n, rt << (sa + 32)); break;
        case Op::DSRL32: set(ctx, rd_n, rt >> (sa + 32)); break;
        case Op::DSRA32: set(ctx, rd_n, static_cast<uint64_t>(static_cast<int64_t>(rt) >> (sa + 32))); break;

        // ---- REGIMM traps ----
        case Op::TGEI: case Op::TGEIU: case Op::TLTI: case Op::TLTIU: case Op::TEQI: case Op::TNEI:
            if (trap_condition(op, rs, static_cast<uint64_t>(simm))) qel_trap(ctx, pc);
            break;

        // ---- Immediates ----
        case Op::ADDI: {
            int32_t v;
            if (__builtin_add_overflow(static_cast<int32_t>(rs32), static_cast<int32_t>(simm), &v)) qel_overflow(ctx, pc);
            set(ctx, rt_n, sx32(static_cast<uint32_t>(v)));
            break;
        }
        case Op::ADDIU: set(ctx, rt_n, sx32(rs32 + static_cast<uint32_t>(simm))); break;
        case Op::SLTI: set(ctx, rt_n, static_cast<int64_t>(rs) < simm); break;
        case Op::SLTIU: set(ctx, rt_n, rs < static_cast<uint64_t>(simm)); break;
        case Op::ANDI: set(ctx, rt_n, rs & mips::imm16(word)); break;
        case Op::ORI: set(ctx, rt_n, rs | mips::imm16(word)); break;
        case Op::XORI: set(ctx, rt_n, rs ^ mips::imm16(word)); break;
        case Op::LUI: set(ctx, rt_n, sx32(mips::imm16(word) << 16)); break;
        case Op::DADDI: {
            int64_t v;
            if (__builtin_add_overflow(static_cast<int64_t>(rs), simm, &v)) qel_overflow(ctx, pc);
            set(ctx, rt_n, static_cast<uint64_t>(v));
            break;
        }
        case Op::DADDIU: set(ctx, rt_n, rs + static_cast<uint64_t>(simm)); break;

        // ---- Loads ----
        case Op::LB: set(ctx, rt_n, mips::sx8(load<1>(m, ctx, ram, address, plain))); break;
        case Op::LBU: set(ctx, rt_n, load<1>(m, ctx, ram, address, plain) & 0xFF); break;
        case Op::LH: set(ctx, rt_n, mips::sx16(load<2>(m, ctx, ram, address, plain))); break;
        case Op::LHU: set(ctx, rt_n, load<2>(m, ctx, ram, address, plain) & 0xFFFF); break;
        case Op::LW: set(ctx, rt_n, sx32(load<4>(m, ctx, ram, address, plain))); break;
        case Op::LWU: set(ctx, rt_n, load<4>(m, ctx, ram, address, plain) & 0xFFFFFFFFu); break;
        case Op::LD: set(ctx, rt_n, load<8>(m, ctx, ram, address, plain)); break;
        case Op::LWL: {
            const uint32_t mem = static_cast<uint32_t>(load<4>(m, ctx, ram, address & ~uint64_t{3}, plain));
            set(ctx, rt_n, mips::lwl_merge(rt, mem, address & 3));
            break;
        }
        case Op::LWR: {
            const uint32_t mem = static_cast<uint32_t>(load<4>(m, ctx, ram, address & ~uint64_t{3}, plain));
            set(ctx, rt_n, mips::lwr_merge(rt, mem, address & 3));
            break;
        }
        case Op::LDL:
            set(ctx, rt_n, mips::ldl_merge(rt, load<8>(m, ctx, ram, address & ~uint64_t{7}, plain), address & 7));
            break;
        case Op::LDR:
            set(ctx, rt_n, mips::ldr_merge(rt, load<8>(m, ctx, ram, address & ~uint64_t{7}, plain), address & 7));
            break;
        case Op::LL: plain = false; set(ctx, rt_n, qel_ll32(ctx, ram, address)); break;
        case Op::LLD: plain = false; set(ctx, rt_n, qel_ll64(ctx, ram, address)); break;

        // ---- Stores ----
        case Op::SB: store<1>(m, ctx, ram, address, rt, plain); break;
        case Op::SH: store<2>(m, ctx, ram, address, rt, plain); break;
        case Op::SW: store<4>(m, ctx, ram, address, rt, plain); break;
        case Op::SD: store<8>(m, ctx, ram, address, rt, plain); break;
        case Op::SWL: plain = false; qel_swl(ctx, ram, address, rt); break;
        case Op::SWR: plain = false; qel_swr(ctx, ram, address, rt); break;
        case Op::SDL: plain = false; qel_sdl(ctx, ram, address, rt); break;
        case Op::SDR: plain = false; qel_sdr(ctx, ram, address, rt); break;
        case Op::SC: plain = false; set(ctx, rt_n, qel_sc32(ctx, ram, address, rt)); break;
        case Op::SCD: plain = false; set(ctx, rt_n, qel_sc64(ctx, ram, address, rt)); break;

        // ---- Coprocessor 0 ----
        case Op::MFC0: {
            plain = false;
            const uint64_t v = qel_cp0_read(ctx, rd_n, word & 7);
            set(ctx, rt_n, sx32(v));
            break;
        }
        case Op::DMFC0: {
            plain = false;
            const uint64_t v = qel_cp0_read(ctx, rd_n, word & 7);
            set(ctx, rt_n, v);
            break;
        }
        case Op::MTC0: plain = false; qel_cp0_write(ctx, rd_n, word & 7, rt32); break;
        case Op::DMTC0: plain = false; qel_cp0_write(ctx, rd_n, word & 7, rt); break;
        case Op::TLBR: case Op::TLBWI: case Op::TLBWR: case Op::TLBP: plain = false; qel_tlb(ctx, word & 63, pc); break;
        case Op::ERET: plain = false; qel_eret(ram, ctx); return true;

        // ---- Coprocessor 1 ----
        case Op::LWC1: case Op::LDC1: case Op::SWC1: case Op::SDC1:
            plain = false;
            fp_flags_tracking(false);
            exec_cop1(ram, ctx, pc, word);
            break;
        case Op::MFC1: case Op::DMFC1: case Op::CFC1: case Op::MTC1: case Op::DMTC1: case Op::CTC1:
        case Op::FPU_S: case Op::FPU_D: case Op::FPU_W: case Op::FPU_L:
            if (!plain) fp_flags_tracking(false);
            exec_cop1(ram, ctx, pc, word);
            break;
        case Op::COP1X:
            plain = false;
            fp_flags_tracking(false);
            exec_cop1x(ram, ctx, pc, word);
            break;

        // ---- Cache and prefetch ----
        case Op::CACHE: plain = false; qel_cache(ctx, rt_n, address, pc); break;
        case Op::PREF: break;

        default: qel_unsupported_instruction(ctx, pc, word);
    }
    return false;
}

}  // namespace
}  // namespace interp

namespace {

constexpr uint8_t kOpWidth[] = {
    0,
#define QEL_MIPS_WIDTH(name, mn, mask, match, form, cost, width, flags) width,
    QEL_MIPS_OPS(QEL_MIPS_WIDTH)
#undef QEL_MIPS_WIDTH
};

// The op's step as a function of its word: the interpreter's own instruction
// with the op fixed, so that only what the op uses is decoded.
template <Op kOp>
bool stretch_op(Machine& m, uint8_t* ram, recomp_context* ctx, uint32_t pc, uint32_t word) {
    if constexpr (stretch_kind_of(kOp) == StretchKind::kMemory) {
        constexpr unsigned kWidth = kOpWidth[static_cast<unsigned>(kOp)];
        constexpr uint32_t kAlign = ignored_address_bits(kOp);
        const uint64_t address = ctx->gpr[mips::rs(word)] + static_cast<uint64_t>(mips::simm16(word));
        if (!interp::quick_ram<kWidth>(m, ctx, static_cast<uint32_t>(address) & ~kAlign)) return false;
    }
    bool plain = true;
    interp::run_op(m, ram, ctx, pc, word, kOp, 0, plain);
    return true;
}

template <Op kOp>
constexpr StretchHandler handler_of() {
    constexpr StretchKind kind = stretch_kind_of(kOp);
    if constexpr (kind == StretchKind::kRegister || kind == StretchKind::kMemory || kind == StretchKind::kFloat)
        return &stretch_op<kOp>;
    else
        return nullptr;
}

constexpr StretchHandler kStretchHandlers[] = {
    nullptr,
#define QEL_MIPS_HANDLER(name, mn, mask, match, form, cost, width, flags) handler_of<Op::name>(),
    QEL_MIPS_OPS(QEL_MIPS_HANDLER)
#undef QEL_MIPS_HANDLER
};

StretchHandler stretch_handler(Op op) { return kStretchHandlers[static_cast<unsigned>(op)]; }

}  // namespace
}  // namespace qel
