// Runs of interpreted units: the dispatcher hands a pc without translated
// code to the interpreter, which keeps going while the dispatcher would only
// come straight back. Every program here runs once with one dispatcher pass
// per unit, once with runs of units and once with runs that may take
// stretches of units in registers; all must leave the same registers, CP0,
// counters, quiet record, RAM, statistics, host polls and stop, across clock
// profiles, stops, interrupts, CP0, calls and self-modifying code.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/board/hardware.h"
#include "runtime/board/scheduler.h"
#include "runtime/machine/machine.h"
#include "runtime/cpu/hooks/game_hooks.h"
#include "runtime/cpu/interp/guest_interp.h"

namespace {

// The loop crosses a 4 KiB page boundary.
constexpr uint32_t kBase = 0x80010FE0u;
constexpr uint32_t kData = 0x80100000u;

constexpr uint32_t R(unsigned funct, unsigned rs, unsigned rt, unsigned rd, unsigned sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
constexpr uint32_t I(unsigned op, unsigned rs, unsigned rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
constexpr uint32_t kSyscall = 0x0000000Cu;
constexpr uint32_t kNop = 0;
constexpr unsigned kT0 = 8, kT1 = 9, kT2 = 10, kT3 = 11, kT4 = 12, kT5 = 13, kA0 = 4, kV0 = 2, kV1 = 3;

constexpr uint32_t FP(unsigned fmt, unsigned ft, unsigned fs, unsigned fd, unsigned funct) {
    return 0x44000000u | (fmt << 21) | (ft << 16) | (fs << 11) | (fd << 6) | funct;
}
constexpr uint32_t jal(uint32_t target) { return (3u << 26) | ((target >> 2) & 0x3FFFFFFu); }
constexpr uint32_t jr(unsigned rs) { return R(8, rs, 0, 0); }
constexpr uint32_t jalr(unsigned rd, unsigned rs) { return R(9, rs, 0, rd); }
constexpr uint32_t mtc0(unsigned rt, unsigned rd) { return 0x40800000u | (rt << 16) | (rd << 11); }
constexpr uint32_t mfc0(unsigned rt, unsigned rd) { return 0x40000000u | (rt << 16) | (rd << 11); }

// Counts a0 down (40 unless set up) over loads, stores, a multiply, a likely branch and a
// plain branch; the loop body's slot word at kBase + 0x30 is rewritten by the
// loop itself on every pass (addiu v1, v1, pass).
std::vector<uint32_t> loop_program(std::vector<uint32_t> extra_in_loop = {}) {
    std::vector<uint32_t> w = {
        I(15, 0, kT0, kData >> 16),          // 00 lui t0, data
        R(0x25, kA0, 0, kA0),                // 04 or a0, a0, zero: the pass count set up
        I(15, 0, kT5, 0x2463),               // 08 lui t5, addiu v1,v1,0
    };
    // 0c: loop head
    std::vector<uint32_t> body = {
        I(35, kT0, kT1, 0),                  // lw t1, 0(t0)
        R(0x21, kV0, kA0, kV0),              // addu v0, v0, a0
        R(0x26, kT1, kV0, kT1),              // xor t1, t1, v0
        I(43, kT0, kT1, 4),                  // sw t1, 4(t0)
        I(40, kT0, kV0, 9),                  // sb v0, 9(t0)
        I(36, kT0, kT2, 9),                  // lbu t2, 9(t0)
        R(0x18, kA0, kV0, 0),                // mult a0, v0
        R(0x12, 0, 0, kT3),                  // mflo t3
        R(0x25, kT5, kA0, kT4),              // or t4, t5, a0: the word to patch in
    };
    body.insert(body.end(), extra_in_loop.begin(), extra_in_loop.end());
    w.insert(w.end(), body.begin(), body.end());
    const uint32_t patch_index = static_cast<uint32_t>(w.size()) + 3;
    const uint32_t patch_address = kBase + 4 * patch_index;
    w.push_back(I(15, 0, kT2, patch_address >> 16));                  // lui t2, patch
    w.push_back(I(43, kT2, kT4, patch_address & 0xFFFF));             // sw t4, patch(t2)
    w.push_back(I(9, kA0, kA0, 0xFFFF));                              // addiu a0, a0, -1
    w.push_back(kNop);                                                // patched: addiu v1, v1, a0
    const int32_t back = 3 - static_cast<int32_t>(w.size() + 1);
    w.push_back(I(21, kA0, 0, static_cast<uint32_t>(back)));          // bnel a0, zero, loop
    w.push_back(R(0, 0, kV0, kV0, 1));                                // sll v0, v0, 1
    w.push_back(I(4, 0, 0, 2));                                       // beq zero, zero, the syscall
    w.push_back(I(9, kV1, kV1, 1));                                   // addiu v1, v1, 1 (slot)
    w.push_back(kNop);                                                // skipped
    w.push_back(kSyscall);
    w.push_back(kNop);
    return w;
}

struct Outcome {
    qel::RunResult result;
    recomp_context ctx{};
    std::vector<uint8_t> ram;
    QuietCycles quiet{};
    uint64_t timer_interrupts = 0;
    bool external_cycles_seen = false;
    uint64_t units = 0, entries = 0, interpreted = 0, stretch_units = 0;
    std::vector<uint64_t> polls;
    std::vector<uint64_t> poll_quiet;   // quiet budget and count at each poll
    uint64_t count_delay_skipped = 0;   // cycles the idle fast-forward skipped in the count delay
    // With the clock statistics on: the scheduler's counts of the run and
    // the CPU's refusal counts.
    qel::ClockStats clock{};
    std::vector<uint64_t> refusals;
};


struct Case {
    const char* name;
    std::vector<uint32_t> extra_in_loop;
    std::function<void(qel::Machine&, qel::RunOptions&)> setup;
    const char* stop;
    std::function<void(const Outcome&)> check = nullptr;
    std::vector<uint32_t> program = {};   // in place of the loop program when given
    uint32_t base = kBase;                // where the program is placed and starts
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// How the interpreter may go through a run: one dispatcher pass per unit,
// runs of units, runs with stretches, and stretches with decoded blocks.
enum class Mode { kPerUnit, kUnitRuns, kStretches, kBlocks };

Outcome run_case(const Case& c, Mode mode, uint32_t start = 0) {
    auto m = std::make_unique<qel::Machine>(8u << 20);
    const std::vector<uint32_t> words = c.program.empty() ? loop_program(c.extra_in_loop) : c.program;
    std::memcpy(m->ram.data() + (c.base & 0x1FFFFFFF), words.data(), 4 * words.size());
    if (start == 0) start = c.base;
    for (unsigned i = 0; i < 16; ++i) m->ram[(kData & 0x1FFFFFFF) + i] = static_cast<uint8_t>(0x30 + 7 * i);
    m->ctx.cp0[kCp0Status] = 0;
    qel_refresh_status_caches(&m->ctx);
    m->ctx.gpr[kA0] = 40;
    qel::RunOptions o;
    o.instruction_budget = 1000000;
    Outcome out;
    if (c.setup) c.setup(*m, o);
    if (m->host_poll) {
        qel::Machine* mp = m.get();
        m->host_poll = [mp, &out] {
            out.polls.push_back(mp->ctx.instructions);
            out.poll_quiet.push_back(mp->quiet.budget);
            out.poll_quiet.push_back(mp->quiet.counted);
            return true;
        };
    }
    qel::GuestInterpStats& s = qel::guest_interp_stats();
    const uint64_t units = s.units, entries = s.entries, interpreted = s.instructions, stretched = s.stretch_units;
    s.continuation = 0;
    qel::guest_interp_unit_runs = mode != Mode::kPerUnit;
    qel::guest_interp_stretches = mode == Mode::kStretches || mode == Mode::kBlocks;
    qel::guest_interp_stretch_blocks = mode == Mode::kBlocks;
    // The clock statistics, as QEL_CLOCK_STATS turns them on for the board
    // and the CPU alike, over a scheduler with the interrupt routing current
    // and no quiet window of an earlier run left in it, whatever ran before.
    qel_hardware_advance_checked(0);
    qel::board_scheduler().reset_state();
    qel::ClockStats& clock = qel::board_scheduler().stats;
    clock = qel::ClockStats{};
    clock.enabled = m->clock_stats_enabled;
    out.result = m->run(start, o);
    out.clock = clock;
    clock = qel::ClockStats{};
    out.refusals.assign(std::begin(m->refusal_counts), std::end(m->refusal_counts));
    qel::guest_interp_unit_runs = qel::guest_interp_stretches = qel::guest_interp_stretch_blocks = true;
    out.ctx = m->ctx;
    out.ram = std::vector<uint8_t>(m->ram.begin(), m->ram.end());
    out.quiet = m->quiet;
    out.timer_interrupts = m->timer_interrupts;
    out.external_cycles_seen = m->external_cycles_seen;
    out.units = s.units - units;
    out.entries = s.entries - entries;
    out.interpreted = s.instructions - interpreted;
    out.stretch_units = s.stretch_units - stretched;
    out.count_delay_skipped = m->idle_skipped_cycles[0];
    return out;
}

// What the guest and the board can see of a run, and when the host polls.
void expect_same_guest(const Outcome& a, const Outcome& b) {
    EXPECT_EQ(a.result.kind, b.result.kind);
    EXPECT_EQ(a.result.message, b.result.message);
    EXPECT_EQ(a.result.pc, b.result.pc);
    EXPECT_EQ(a.result.word, b.result.word);
    for (unsigned i = 0; i < 32; ++i) EXPECT_EQ(a.ctx.gpr[i], b.ctx.gpr[i]) << "r" << i;
    for (unsigned i = 0; i < 32; ++i) EXPECT_EQ(a.ctx.cp0[i], b.ctx.cp0[i]) << "cp0 " << i;
    EXPECT_EQ(a.ctx.hi, b.ctx.hi);
    EXPECT_EQ(a.ctx.lo, b.ctx.lo);
    EXPECT_EQ(a.ctx.fcr31, b.ctx.fcr31);
    for (unsigned i = 0; i < 32; ++i) EXPECT_EQ(a.ctx.fpr[i], b.ctx.fpr[i]) << "f" << i;
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(a.ctx.fp_cc[i], b.ctx.fp_cc[i]) << "cc" << i;
    EXPECT_EQ(a.ctx.pc, b.ctx.pc);
    EXPECT_EQ(a.ctx.pc_bias, b.ctx.pc_bias);
    EXPECT_EQ(a.ctx.last_pc, b.ctx.last_pc);
    EXPECT_EQ(a.ctx.last_word, b.ctx.last_word);
    EXPECT_EQ(a.ctx.branch_pc, b.ctx.branch_pc);
    EXPECT_EQ(a.ctx.in_delay_slot, b.ctx.in_delay_slot);
    EXPECT_EQ(a.ctx.branch_pending, b.ctx.branch_pending);
    EXPECT_EQ(a.ctx.ll_bit, b.ctx.ll_bit);
    EXPECT_EQ(a.ctx.timer_pending, b.ctx.timer_pending);
    EXPECT_EQ(a.ctx.timer_armed, b.ctx.timer_armed);
    EXPECT_EQ(a.ctx.timer_deadline, b.ctx.timer_deadline);
    EXPECT_EQ(a.ctx.instructions, b.ctx.instructions);
    EXPECT_EQ(a.ctx.cycles, b.ctx.cycles);
    EXPECT_EQ(a.ctx.pending_cycles, b.ctx.pending_cycles);
    EXPECT_EQ(a.ctx.count_phase, b.ctx.count_phase);
    EXPECT_EQ(a.ctx.bus_tick_remainder, b.ctx.bus_tick_remainder);
    EXPECT_EQ(a.timer_interrupts, b.timer_interrupts);
    EXPECT_EQ(a.external_cycles_seen, b.external_cycles_seen);
    EXPECT_EQ(a.polls, b.polls);
    EXPECT_TRUE(a.ram == b.ram) << "RAM differs";
}

// The clock statistics' counts of two runs.
void expect_same_clock_stats(const Outcome& a, const Outcome& b) {
    const qel::ClockStats &x = a.clock, &y = b.clock;
    const auto same = [](const char* what, const uint64_t* p, const uint64_t* q, size_t n) {
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(p[i], q[i]) << what << " " << i;
    };
    const uint64_t xs[] = {x.flushes, x.flush_ticks, x.events, x.event_ticks, x.zero_advances, x.quiet_builds,
                           x.nested, x.routing, x.sync_full, x.sync_targeted, x.device_deliveries, x.bound_queries,
                           x.catchup_callbacks, x.accesses, x.nile, x.ide, x.voodoo, x.config};
    const uint64_t ys[] = {y.flushes, y.flush_ticks, y.events, y.event_ticks, y.zero_advances, y.quiet_builds,
                           y.nested, y.routing, y.sync_full, y.sync_targeted, y.device_deliveries, y.bound_queries,
                           y.catchup_callbacks, y.accesses, y.nile, y.ide, y.voodoo, y.config};
    same("count", xs, ys, std::size(xs));
    same("limiter", x.limiter, y.limiter, 6);
    same("short limiter", x.short_limiter, y.short_limiter, 6);
    same("event cause", x.event_cause, y.event_cause, 6);
    same("quiet bits", x.quiet_bits, y.quiet_bits, 20);
    EXPECT_EQ(a.refusals, b.refusals);
}

// The same, and the interpreter's own record of the run.
void expect_same(const Outcome& a, const Outcome& b) {
    expect_same_guest(a, b);
    EXPECT_EQ(a.quiet.budget, b.quiet.budget);
    EXPECT_EQ(a.quiet.counted, b.quiet.counted);
    EXPECT_EQ(a.quiet.armed, b.quiet.armed);
    EXPECT_EQ(a.units, b.units);
    EXPECT_EQ(a.entries, b.entries);
    EXPECT_EQ(a.interpreted, b.interpreted);
    EXPECT_EQ(a.poll_quiet, b.poll_quiet);
    expect_same_clock_stats(a, b);
}

// The game's clock profile: lazy clocks, quiet batching armed per instruction.
void game_clock(qel::Machine& m, qel::RunOptions& o) {
    m.disk_attached = true;
    m.program_loaded = true;
    o.interpreter_costs = true;
}

// Lazy clocks with instruction costs but no program loaded, so nothing arms
// quiet batching: a plain run then admits what it can do before any limit.
void unarmed_clock(qel::Machine& m, qel::RunOptions& o) {
    m.disk_attached = true;
    o.interpreter_costs = true;
}

// A timer at Compare `compare`; with `deliver` its interrupt is taken.
std::function<void(qel::Machine&, qel::RunOptions&)> unarmed_timer(uint32_t compare, bool deliver) {
    return [compare, deliver](qel::Machine& m, qel::RunOptions& o) {
        unarmed_clock(m, o);
        qel_cp0_write(&m.ctx, kCp0Compare, 0, compare);
        m.ctx.cp0[kCp0Status] = deliver ? 0x8001 : 0x8000;
        qel_refresh_status_caches(&m.ctx);
    };
}

std::function<void(qel::Machine&, qel::RunOptions&)> unarmed_budget(uint64_t instructions, uint64_t cycles) {
    return [instructions, cycles](qel::Machine& m, qel::RunOptions& o) {
        unarmed_clock(m, o);
        if (instructions) o.instruction_budget = instructions;
        if (cycles) o.cycle_budget = cycles;
    };
}

// A function in another page that the loop calls: it returns with a
// partial load in its delay slot.
constexpr uint32_t kFunction = 0x80013000u;
constexpr unsigned kT6 = 14, kRa = 31;
std::function<void(qel::Machine&, qel::RunOptions&)> with_function(void (*clock)(qel::Machine&, qel::RunOptions&)) {
    return [clock](qel::Machine& m, qel::RunOptions& o) {
        clock(m, o);
        const uint32_t f[] = {I(9, kT3, kT3, 5), jr(kRa), I(34, kT0, kT3, 1)};   // addiu; jr ra; lwl t3, 1(t0)
        std::memcpy(m.ram.data() + (kFunction & 0x1FFFFFFF), f, sizeof f);
    };
}
// Calls by jal (a partial load in the slot) and by jalr, whose slot loads
// through the link register it has just written.
const std::vector<uint32_t> kCalls = {jal(kFunction), I(38, kT0, kT3, 6),                 // lwr t3, 6(t0)
                                      I(15, 0, kT6, kFunction >> 16), I(13, kT6, kT6, kFunction & 0xFFFF),
                                      jalr(kRa, kT6), I(35, kRa, kT3, 0xFFF8)};              // lw t3, -8(ra)
// From the second pass on, every other pass loads from t0 + 2: an address error.
const std::vector<uint32_t> kUnalignedLater = {I(12, kA0, kT3, 2), R(0x21, kT3, kT0, kT3), I(35, kT3, kT3, 0)};

class UnitRuns : public ::testing::TestWithParam<Case> {};

TEST_P(UnitRuns, MatchOneDispatcherPassPerUnit) {
    const Case& c = GetParam();
    const Outcome per_unit = run_case(c, Mode::kPerUnit);
    const Outcome runs = run_case(c, Mode::kBlocks);
    EXPECT_EQ(runs.result.kind, c.stop);
    if (c.check) c.check(runs);
    EXPECT_EQ(runs.interpreted, runs.ctx.instructions);
    expect_same(per_unit, runs);
    for (Mode mode : {Mode::kUnitRuns, Mode::kStretches}) {
        SCOPED_TRACE(mode == Mode::kUnitRuns ? "without stretches" : "stretches without blocks");
        const Outcome other = run_case(c, mode);
        if (mode == Mode::kUnitRuns) {
            EXPECT_EQ(other.stretch_units, 0u);
        }
        expect_same(per_unit, other);
    }
}

const Case kCases[] = {
    {"external_clock", {}, nullptr, "guest_exception"},
    {"instruction_costs", {}, [](qel::Machine&, qel::RunOptions& o) { o.interpreter_costs = true; },
     "guest_exception"},
    {"game_clock", {}, game_clock, "guest_exception"},
    {"game_clock_no_quiet_hooks", {},
     [](qel::Machine& m, qel::RunOptions& o) {
         game_clock(m, o);
         o.quiet_instruction_hooks = false;
     },
     "guest_exception"},
    {"instruction_budget_in_the_loop", {},
     [](qel::Machine& m, qel::RunOptions& o) {
         game_clock(m, o);
         o.instruction_budget = 333;
     },
     "instruction_budget"},
    {"instruction_budget_at_a_delay_slot", {},
     [](qel::Machine& m, qel::RunOptions& o) {
         game_clock(m, o);
         o.instruction_budget = 3 + 14;   // ends on the bnel of the first pass: its slot still runs
     },
     "instruction_budget",
     [](const Outcome& r) {
         EXPECT_FALSE(r.ctx.in_delay_slot);
         EXPECT_EQ(r.result.instructions, 3u + 14 + 1);
     }},
    {"cycle_slice", {},
     [](qel::Machine& m, qel::RunOptions& o) {
         game_clock(m, o);
         o.cycle_budget = 301;
     },
     "cycle_slice"},
    {"breakpoint", {},
     [](qel::Machine& m, qel::RunOptions& o) {
         game_clock(m, o);
         o.stop_pc = kBase + 0x20;
     },
     "breakpoint"},
    {"host_polls", {},
     [](qel::Machine& m, qel::RunOptions& o) {
         game_clock(m, o);
         m.ctx.gpr[kA0] = 10000;   // 150,000 instructions: three polls
         m.host_poll = [] { return true; };
     },
     "guest_exception", [](const Outcome& r) { EXPECT_EQ(r.polls.size(), 3u); }},
    {"timer_interrupt", {},
     [](qel::Machine& m, qel::RunOptions& o) {
         game_clock(m, o);
         qel_cp0_write(&m.ctx, kCp0Compare, 0, 150);
         m.ctx.cp0[kCp0Status] = 0x8001;   // IE, timer line enabled
         qel_refresh_status_caches(&m.ctx);
     },
     "guest_exception", [](const Outcome& r) {
         EXPECT_EQ(r.timer_interrupts, 1u);
         EXPECT_EQ((r.ctx.cp0[kCp0Cause] >> 2) & 31, 0u) << "the interrupt, before the loop ends";
     }},
    {"timer_interrupt_without_quiet_hooks", {},
     [](qel::Machine& m, qel::RunOptions& o) {
         game_clock(m, o);
         o.quiet_instruction_hooks = false;
         qel_cp0_write(&m.ctx, kCp0Compare, 0, 150);
         m.ctx.cp0[kCp0Status] = 0x8001;   // IE, timer line enabled
         qel_refresh_status_caches(&m.ctx);
     },
     "guest_exception", [](const Outcome& r) {
         EXPECT_EQ(r.timer_interrupts, 1u);
         EXPECT_EQ((r.ctx.cp0[kCp0Cause] >> 2) & 31, 0u) << "the interrupt, before the loop ends";
     }},
    {"compare_written_in_the_loop", {I(9, 0, kT3, 150), mtc0(kT3, kCp0Compare)}, game_clock, "guest_exception"},
    {"count_read_in_the_loop", {mfc0(kT3, kCp0Count)}, game_clock, "guest_exception"},
    {"tlb_refill_in_the_loop", {I(35, 0, kT3, 0xFFF0)}, game_clock, "guest_exception"},   // lw from kseg3
    {"floating_point_in_the_loop",
     {FP(17, 2, 0, 0, 0), FP(16, 6, 4, 4, 2), FP(17, 14, 2, 8, 3), FP(17, 2, 12, 0, 0x3C), FP(17, 2, 0, 0, 0)},
     [](qel::Machine& m, qel::RunOptions& o) {
         game_clock(m, o);
         m.ctx.cp0[kCp0Status] = 1u << 26;   // FR
         qel_refresh_status_caches(&m.ctx);
         const double tiny = 1e-300, one = 1.0, zero = 0.0;
         const float three = 3.0f;
         std::memcpy(&m.ctx.fpr[0], &tiny, 8);
         std::memcpy(&m.ctx.fpr[2], &one, 8);
         std::memcpy(&m.ctx.fpr[6], &three, 4);
         std::memcpy(&m.ctx.fpr[4], &three, 4);
         m.ctx.fpr[12] = 0x7FF7FFFFFFFFFFFFull;   // a quiet NaN: c.lt signals it
         std::memcpy(&m.ctx.fpr[14], &zero, 8);
     },
     "guest_exception", [](const Outcome& r) {
         EXPECT_EQ(r.ctx.fcr31 & 0x7C, 0x64u) << "V, Z and I flags";
         EXPECT_EQ((r.ctx.fcr31 >> 12) & 0x3F, 0u) << "the last addition is exact";
     }},
    // An early host poll, and a cycle slice ending just after it, bound the
    // armed quiet budget; the polls record it.
    {"host_poll_bounds_the_armed_budget", {},
     [](qel::Machine& m, qel::RunOptions& o) {
         game_clock(m, o);
         m.host_poll = [] { return true; };
         m.next_host_poll = 500;
     },
     "guest_exception", [](const Outcome& r) { EXPECT_EQ(r.polls.size(), 1u); }},
    {"cycle_slice_bounds_the_armed_budget", {},
     [](qel::Machine& m, qel::RunOptions& o) {
         game_clock(m, o);
         o.cycle_budget = 560;
         m.host_poll = [] { return true; };
         m.next_host_poll = 500;
     },
     "cycle_slice", [](const Outcome& r) { EXPECT_EQ(r.polls.size(), 1u); }},
    {"unarmed", {}, unarmed_clock, "guest_exception"},
    // Budgets around the loop's first pass (14 instructions from its head, the
    // bnel's slot the 17th) and deep inside later passes.
    {"unarmed_budget_before_a_branch", {}, unarmed_budget(3 + 13, 0), "instruction_budget"},
    {"unarmed_budget_at_a_delay_slot", {}, unarmed_budget(3 + 14, 0), "instruction_budget",
     [](const Outcome& r) {
         EXPECT_FALSE(r.ctx.in_delay_slot);
         EXPECT_EQ(r.result.instructions, 3u + 14 + 1);
     }},
    {"unarmed_budget_after_a_delay_slot", {}, unarmed_budget(3 + 15, 0), "instruction_budget"},
    {"unarmed_budget_in_a_later_pass", {}, unarmed_budget(333, 0), "instruction_budget"},
    {"unarmed_cycle_slice", {}, unarmed_budget(0, 301), "cycle_slice"},
    {"unarmed_cycle_slice_one_later", {}, unarmed_budget(0, 302), "cycle_slice"},
    {"unarmed_cycle_slice_at_the_first_charge", {}, unarmed_budget(0, 1), "cycle_slice"},
    {"unarmed_timer_interrupt", {}, unarmed_timer(150, true), "guest_exception",
     [](const Outcome& r) {
         EXPECT_EQ(r.timer_interrupts, 1u);
         EXPECT_EQ((r.ctx.cp0[kCp0Cause] >> 2) & 31, 0u) << "the interrupt, before the loop ends";
     }},
    {"unarmed_timer_interrupt_one_later", {}, unarmed_timer(151, true), "guest_exception"},
    {"unarmed_timer_masked", {}, unarmed_timer(150, false), "guest_exception",
     [](const Outcome& r) {
         EXPECT_EQ(r.timer_interrupts, 1u);
         EXPECT_EQ(r.ctx.cp0[kCp0Cause] & 0x8000, 0x8000u) << "pending, not taken";
         EXPECT_EQ((r.ctx.cp0[kCp0Cause] >> 2) & 31, 8u) << "the syscall";
     }},
    {"unarmed_host_polls", {},
     [](qel::Machine& m, qel::RunOptions& o) {
         unarmed_clock(m, o);
         m.ctx.gpr[kA0] = 10000;
         m.host_poll = [] { return true; };
     },
     "guest_exception", [](const Outcome& r) { EXPECT_EQ(r.polls.size(), 3u); }},
    // v0 << 22 doubled overflows once v0 reaches 512, in the third pass.
    {"unarmed_overflow_in_a_later_pass", {R(0, 0, kV0, kT3, 22), R(0x20, kT3, kT3, kT3)}, unarmed_clock,
     "guest_exception",
     [](const Outcome& r) {
         EXPECT_EQ((r.ctx.cp0[kCp0Cause] >> 2) & 31, 12u) << "overflow";
         EXPECT_GT(r.ctx.instructions, 3u + 17) << "past the first pass";
     }},
    {"unarmed_trap_in_a_later_pass", {I(9, 0, kT3, 30), R(0x34, kA0, kT3, 0)}, unarmed_clock,   // teq a0, t3
     "guest_exception", [](const Outcome& r) { EXPECT_EQ((r.ctx.cp0[kCp0Cause] >> 2) & 31, 13u) << "trap"; }},
    {"unarmed_tlb_refill", {I(35, 0, kT3, 0xFFF0)}, unarmed_clock, "guest_exception"},
    {"unarmed_count_read", {mfc0(kT3, kCp0Count)}, unarmed_clock, "guest_exception"},
    {"unarmed_multiply_costs_in_a_cycle_slice", {R(0x1A, kV0, kA0, 0), R(0x12, 0, 0, kT3)}, unarmed_budget(0, 2000),
     "cycle_slice"},
    {"calls_across_pages", kCalls, with_function(game_clock), "guest_exception"},
    {"unarmed_calls_across_pages", kCalls, with_function(unarmed_clock), "guest_exception"},
    {"unaligned_load_in_a_later_pass", kUnalignedLater, game_clock, "guest_exception",
     [](const Outcome& r) {
         EXPECT_EQ((r.ctx.cp0[kCp0Cause] >> 2) & 31, 4u) << "address error on a load";
         EXPECT_GT(r.ctx.instructions, 3u + 17) << "past the first pass";
     }},
    // Division by zero with its trap enabled, in the fourth pass, inside a stretch.
    {"floating_point_trap_in_a_later_pass",
     {I(9, kA0, kT3, static_cast<uint32_t>(-37)), 0x44800000u | (kT3 << 16) | (16u << 11), FP(20, 0, 16, 16, 0x20),
      FP(16, 16, 20, 18, 3)},
     [](qel::Machine& m, qel::RunOptions& o) {
         game_clock(m, o);
         m.ctx.cp0[kCp0Status] = 1u << 26;   // FR
         qel_refresh_status_caches(&m.ctx);
         const float one = 1.0f;
         std::memcpy(&m.ctx.fpr[20], &one, 4);
         m.ctx.fcr31 = 1u << 10;   // Z enabled
     },
     "guest_exception", [](const Outcome& r) {
         EXPECT_EQ((r.ctx.cp0[kCp0Cause] >> 2) & 31, 15u) << "floating-point exception";
         EXPECT_GT(r.ctx.instructions, 3u + 3 * 17) << "in the fourth pass";
     }},
    // The clock statistics count on the plain runs: they take their
    // stretches, and count as the one pass per unit does.
    {"clock_stats", {},
     [](qel::Machine& m, qel::RunOptions& o) {
         game_clock(m, o);
         m.clock_stats_enabled = true;
     },
     "guest_exception",
     [](const Outcome& r) {
         EXPECT_GT(r.stretch_units, 0u) << "the clock statistics turned the plain runs off";
         EXPECT_GT(r.clock.quiet_builds, 0u) << "nothing was counted";
     }},
    {"clock_stats_with_a_timer_interrupt", {},
     [](qel::Machine& m, qel::RunOptions& o) {
         game_clock(m, o);
         m.clock_stats_enabled = true;
         qel_cp0_write(&m.ctx, kCp0Compare, 0, 150);
         m.ctx.cp0[kCp0Status] = 0x8001;
         qel_refresh_status_caches(&m.ctx);
     },
     "guest_exception", [](const Outcome& r) { EXPECT_EQ(r.timer_interrupts, 1u); }},
};

INSTANTIATE_TEST_SUITE_P(Interp, UnitRuns, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A loop of one block inside a page, branching back to its own start, with
// a load, a store and a slot; closed by bne (major 5) or its likely form
// bnel (21, whose last pass skips the slot), the slot a register or a
// floating-point word.
constexpr uint32_t kTightBase = 0x80012000u;
constexpr uint32_t kTightSlot = R(0x21, kV1, kT2, kV1);   // addu v1, v1, t2
std::vector<uint32_t> tight_loop(unsigned branch = 5, uint32_t slot = kTightSlot) {
    return {
        I(15, 0, kT0, kData >> 16),                    // lui t0, data
        I(35, kT0, kT1, 0),                            // loop: lw t1, 0(t0)
        R(0x21, kV0, kA0, kV0),                        // addu v0, v0, a0
        I(43, kT0, kV0, 4),                            // sw v0, 4(t0)
        R(0x26, kT1, kV0, kT2),                        // xor t2, t1, v0
        I(9, kA0, kA0, 0xFFFF),                        // addiu a0, a0, -1
        I(branch, kA0, 0, static_cast<uint32_t>(-6)),  // bne(l) a0, zero, loop
        slot,
        kSyscall,
        kNop,
    };
}
Case tight(const char* name, std::function<void(qel::Machine&, qel::RunOptions&)> setup, const char* stop,
           unsigned branch = 5, uint32_t slot = kTightSlot) {
    return {name, {}, std::move(setup), stop, nullptr, tight_loop(branch, slot), kTightBase};
}
// The same loop closed by a BEQ or BEQL (4 or 20) on whether a0 has reached zero.
Case tight_equal(const char* name, std::function<void(qel::Machine&, qel::RunOptions&)> setup, const char* stop,
                 unsigned branch) {
    std::vector<uint32_t> w = tight_loop();
    w[6] = I(11, kA0, kT3, 1);                                                // sltiu t3, a0, 1
    w.insert(w.begin() + 7, I(branch, kT3, 0, static_cast<uint32_t>(-7)));   // beq(l) t3, zero, loop
    return {name, {}, std::move(setup), stop, nullptr, w, kTightBase};
}
// The tight loop counting a0 down in its slot, after its BNE has read it as
// the branch's rs (bne a0, zero) or its rt (bne zero, a0): the branch
// decides on the count from before the slot.
Case tight_counted_in_slot(const char* name, std::function<void(qel::Machine&, qel::RunOptions&)> setup,
                           const char* stop, bool as_rt) {
    std::vector<uint32_t> w = tight_loop(5, I(9, kA0, kA0, 0xFFFF));   // slot: addiu a0, a0, -1
    w[5] = kTightSlot;
    if (as_rt) w[6] = I(5, 0, kA0, static_cast<uint32_t>(-6));
    return {name, {}, std::move(setup), stop, nullptr, w, kTightBase};
}
// A tight loop whose load turns to kseg2, where no TLB entry maps it, in the
// pass that begins with a0 at 15 (the 26th): the passes before it are whole
// and the refill is raised at the load.
Case tight_load_turns_mapped(const char* name) {
    std::vector<uint32_t> w = {
        I(15, 0, kT0, kData >> 16),                // lui t0, data
        I(11, kA0, kT3, 16),                       // loop: sltiu t3, a0, 16
        R(0, 0, kT3, kT3, 30),                     // sll t3, t3, 30
        R(0x21, kT0, kT3, kT4),                    // addu t4, t0, t3
        I(35, kT4, kT1, 0),                        // lw t1, 0(t4)
        R(0x21, kV0, kA0, kV0),                    // addu v0, v0, a0
        I(43, kT0, kV0, 4),                        // sw v0, 4(t0)
        I(9, kA0, kA0, 0xFFFF),                    // addiu a0, a0, -1
        I(5, kA0, 0, static_cast<uint32_t>(-8)),   // bne a0, zero, loop
        kTightSlot,
        kSyscall,
        kNop,
    };
    return {name, {}, game_clock, "guest_exception",
            [](const Outcome& r) {
                EXPECT_EQ((r.ctx.cp0[kCp0Cause] >> 2) & 31, 2u) << "TLB refill on a load";
                EXPECT_EQ(r.ctx.gpr[kA0], 15u) << "in the 26th pass";
            },
            w, kTightBase};
}
// FR set, f4 and f6 single values that the slot's add.s f4, f4, f6 sums.
void with_float_slot(qel::Machine& m, qel::RunOptions& o) {
    game_clock(m, o);
    m.ctx.cp0[kCp0Status] = 1u << 26;
    qel_refresh_status_caches(&m.ctx);
    const float start = 1.5f, step = 0.25f;
    std::memcpy(&m.ctx.fpr[4], &start, 4);
    std::memcpy(&m.ctx.fpr[6], &step, 4);
}
const Case kTightCases[] = {
    tight("tight_game_clock", game_clock, "guest_exception"),
    tight("tight_unarmed", unarmed_clock, "guest_exception"),
    tight("tight_instruction_budget",
          [](qel::Machine& m, qel::RunOptions& o) {
              game_clock(m, o);
              o.instruction_budget = 100;
          },
          "instruction_budget"),
    tight("tight_unarmed_budget", unarmed_budget(101, 0), "instruction_budget"),
    tight("tight_unarmed_cycle_slice", unarmed_budget(0, 157), "cycle_slice"),
    tight("tight_cycle_slice",
          [](qel::Machine& m, qel::RunOptions& o) {
              game_clock(m, o);
              o.cycle_budget = 157;
          },
          "cycle_slice"),
    tight("tight_timer_interrupt", unarmed_timer(97, true), "guest_exception"),
    tight("tight_likely", game_clock, "guest_exception", 21),
    tight("tight_likely_unarmed", unarmed_clock, "guest_exception", 21),
    tight("tight_likely_budget", unarmed_budget(101, 0), "instruction_budget", 21),
    tight("tight_nop_slot", game_clock, "guest_exception", 5, kNop),
    tight("tight_nop_slot_budget", unarmed_budget(101, 0), "instruction_budget", 5, kNop),
    tight_equal("tight_equal", game_clock, "guest_exception", 4),
    tight_equal("tight_equal_unarmed", unarmed_clock, "guest_exception", 4),
    tight_equal("tight_equal_budget", unarmed_budget(101, 0), "instruction_budget", 4),
    tight_equal("tight_equal_cycle_slice",
                [](qel::Machine& m, qel::RunOptions& o) {
                    game_clock(m, o);
                    o.cycle_budget = 157;
                },
                "cycle_slice", 4),
    tight_equal("tight_equal_likely", game_clock, "guest_exception", 20),
    tight_equal("tight_equal_likely_budget", unarmed_budget(101, 0), "instruction_budget", 20),
    tight("tight_float_slot", with_float_slot, "guest_exception", 5, FP(16, 6, 4, 4, 0)),
    tight("tight_likely_float_slot", with_float_slot, "guest_exception", 21, FP(16, 6, 4, 4, 0)),
    tight_counted_in_slot("tight_counted_in_slot", game_clock, "guest_exception", false),
    tight_counted_in_slot("tight_counted_in_slot_as_rt", game_clock, "guest_exception", true),
    tight_counted_in_slot("tight_counted_in_slot_budget", unarmed_budget(101, 0), "instruction_budget", false),
    tight_load_turns_mapped("tight_load_turns_mapped"),
    tight("tight_host_polls",
          [](qel::Machine& m, qel::RunOptions& o) {
              game_clock(m, o);
              m.ctx.gpr[kA0] = 20000;
              m.host_poll = [] { return true; };
          },
          "guest_exception"),
};
INSTANTIATE_TEST_SUITE_P(Tight, UnitRuns, ::testing::ValuesIn(kTightCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A loop of one block that writes its own words with a store: the word at
// its head for the next pass, a later word of the same pass, its slot, from
// its slot, a word with the value it holds, eight bytes ending in its head,
// and a word of its page past the block. Each pass's rewritten word is
// "addiu v1, v1, a0" with that pass's count.
enum class Writes { kNextPass, kLaterInThePass, kTheSlot, kFromTheSlot, kSameWord, kEightBytes, kPastTheBlock };
std::vector<uint32_t> self_writing_loop(Writes writes) {
    constexpr unsigned kT6 = 14;
    constexpr uint32_t kHead = 3;   // the loop's head word, at an address 4 past a multiple of 8
    std::vector<uint32_t> w = {
        I(15, 0, kT0, kData >> 16),                    // lui t0, data
        I(15, 0, kT2, kTightBase >> 16),               // lui t2, the code's 64 KiB
        I(15, 0, kT5, 0x2463),                         // lui t5, addiu v1,v1,0
        I(9, kV1, kV1, 1),                             // loop: addiu v1, v1, 1 (rewritten)
        I(9, kA0, kA0, 0xFFFF),                        // addiu a0, a0, -1
        R(0x25, kT5, kA0, kT4),                        // or t4, t5, a0: the word to write
    };
    const uint32_t code = kTightBase & 0xFFFF;
    auto at = [code](size_t index) { return code + 4 * static_cast<uint32_t>(index); };
    // The words after the stores: a later one, the branch, its slot, then
    // the syscall and a word past the block.
    const size_t stores = writes == Writes::kSameWord || writes == Writes::kEightBytes ? 2 : 1;
    const size_t later = w.size() + (writes == Writes::kFromTheSlot ? 0 : stores);
    const size_t branch = later + 1, slot = branch + 1, past = slot + 2;
    switch (writes) {
        case Writes::kNextPass: w.push_back(I(43, kT2, kT4, at(kHead))); break;                 // sw t4, head
        case Writes::kLaterInThePass: w.push_back(I(43, kT2, kT4, at(later))); break;
        case Writes::kTheSlot: w.push_back(I(43, kT2, kT4, at(slot))); break;
        case Writes::kFromTheSlot: break;
        case Writes::kSameWord:                                                                   // lw; sw it back
            w.push_back(I(35, kT2, kT6, at(later)));
            w.push_back(I(43, kT2, kT6, at(later)));
            break;
        case Writes::kEightBytes:                                                                 // dsll32; sd
            w.push_back(R(0x3C, 0, kT4, kT6, 0));
            w.push_back(I(63, kT2, kT6, at(kHead - 1)));
            break;
        case Writes::kPastTheBlock: w.push_back(I(43, kT2, kT4, at(past))); break;
    }
    w.push_back(R(0x21, kV0, kV1, kV0));                                                          // later: addu v0, v0, v1
    w.push_back(I(5, kA0, 0, static_cast<uint32_t>(static_cast<int32_t>(kHead) - static_cast<int32_t>(slot))));
    w.push_back(writes == Writes::kFromTheSlot ? I(43, kT2, kT4, at(kHead)) : R(0x21, kV0, kA0, kV0));   // slot
    w.push_back(kSyscall);
    w.push_back(kNop);
    w.push_back(kNop);   // past the block
    return w;
}
Case self_writing(const char* name, Writes writes, void (*clock)(qel::Machine&, qel::RunOptions&)) {
    return {name, {}, clock, "guest_exception", nullptr, self_writing_loop(writes), kTightBase};
}
const Case kSelfWritingCases[] = {
    self_writing("next_pass", Writes::kNextPass, game_clock),
    self_writing("next_pass_unarmed", Writes::kNextPass, unarmed_clock),
    self_writing("later_in_the_pass", Writes::kLaterInThePass, game_clock),
    self_writing("later_in_the_pass_unarmed", Writes::kLaterInThePass, unarmed_clock),
    self_writing("the_slot", Writes::kTheSlot, game_clock),
    self_writing("from_the_slot", Writes::kFromTheSlot, game_clock),
    self_writing("from_the_slot_unarmed", Writes::kFromTheSlot, unarmed_clock),
    self_writing("same_word", Writes::kSameWord, game_clock),
    self_writing("eight_bytes", Writes::kEightBytes, game_clock),
    self_writing("past_the_block", Writes::kPastTheBlock, unarmed_clock),
};
INSTANTIATE_TEST_SUITE_P(SelfWriting, UnitRuns, ::testing::ValuesIn(kSelfWritingCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The rewritten words take effect: the pass after a write runs the new word,
// and a write later in a pass runs in that same pass.
TEST(UnitRunsSelfWriting, RunTheWordsWritten) {
    // Passes count a0 from 40 down to 1; a pass's write holds that pass's a0 after its decrement.
    auto v1_after = [](Writes writes) {
        const Outcome r = run_case(self_writing("v1", writes, game_clock), Mode::kBlocks);
        EXPECT_EQ(r.result.kind, "guest_exception");
        EXPECT_GT(r.stretch_units * 10, r.units * 5) << r.stretch_units << " of " << r.units;
        return r.ctx.gpr[kV1];
    };
    // The head's first pass adds 1, each later one the count the pass before wrote: 39 + 38 + ... + 1.
    EXPECT_EQ(v1_after(Writes::kNextPass), 1u + 39 * 40 / 2);
    EXPECT_EQ(v1_after(Writes::kFromTheSlot), 1u + 39 * 40 / 2);
    EXPECT_EQ(v1_after(Writes::kEightBytes), 1u + 39 * 40 / 2);
    EXPECT_EQ(v1_after(Writes::kPastTheBlock), 40u);
    // Later in the pass: the head adds 1 and the later word, rewritten in place, adds the count.
    EXPECT_EQ(v1_after(Writes::kLaterInThePass), 40u + 39 * 40 / 2);
}

// The loop's own pass is one block: nearly every unit is taken in stretches,
// also through the uncached alias.
TEST(UnitRunsStretches, CarryATightLoop) {
    const Case c = tight("tight", game_clock, "guest_exception");
    for (const uint32_t start : {kTightBase, kTightBase | 0x20000000u}) {
        SCOPED_TRACE(start);
        const Outcome per_unit = run_case(c, Mode::kPerUnit, start);
        const Outcome r = run_case(c, Mode::kBlocks, start);
        EXPECT_EQ(r.result.kind, "guest_exception");
        EXPECT_GT(r.stretch_units * 10, r.units * 8) << r.stretch_units << " of " << r.units;
        expect_same(per_unit, r);
    }
}

// Under the game's clock and with lazy clocks unarmed, nearly every unit of
// the loop is taken inside a stretch.
TEST(UnitRunsStretches, CarryTheLoop) {
    for (auto clock : {game_clock, unarmed_clock}) {
        for (Mode mode : {Mode::kStretches, Mode::kBlocks}) {
            const Outcome r = run_case({"stretch", kCalls, with_function(clock), "guest_exception"}, mode);
            EXPECT_GT(r.stretch_units * 10, r.units * 7) << r.stretch_units << " of " << r.units;
        }
    }
}

// Every compare condition of both formats on ordered, equal, infinite and
// NaN operands, taken in a tight loop's block (FCR31 read back after each):
// the block's compare gives the condition codes, Cause and Flags that one
// pass per unit gives, and the arithmetic after it the same registers.
TEST(UnitRunsStretches, FloatCompareAndArithmeticInABlock) {
    struct Operands {
        const char* name;
        uint64_t a, b;   // doubles; singles take the top words' floats
    };
    auto d = [](double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        return bits;
    };
    const Operands operands[] = {
        {"less", d(1.5), d(2.0)},
        {"equal", d(-3.0), d(-3.0)},
        {"greater", d(2.0), d(-0.0)},
        {"zeros", d(0.0), d(-0.0)},
        {"infinity", d(INFINITY), d(1e300)},
        {"nan_first", 0x7FF8000000000000ull, d(1.0)},   // a signalling NaN in the legacy encoding
        {"nan_second", d(1.0), 0x7FF0000000000001ull},   // a quiet NaN
    };
    for (unsigned fmt : {16u, 17u}) {
        for (unsigned cond = 0; cond < 16; ++cond) {
            for (const Operands& o : operands) {
                const unsigned cc = cond & 7;
                const std::vector<uint32_t> program = {
                    FP(fmt, 4, 2, cc << 2, 48 + cond),                   // c.cond.fmt cc, f2, f4
                    FP(fmt, 4, 2, 6, 0),                                 // add.fmt f6, f2, f4
                    0x44400000u | (kT1 << 16) | (31u << 11),             // cfc1 t1, FCR31
                    R(0x21, kT1, kT2, kT2),                              // addu t2, t2, t1
                    I(9, kA0, kA0, 0xFFFF),                              // addiu a0, a0, -1
                    I(5, kA0, 0, 0xFFFA),                                // bne a0, zero, the compare
                    FP(fmt, 6, 2, 8, 2),                                 // mul.fmt f8, f2, f6 (slot)
                    kSyscall,
                    kNop,
                };
                const Case c{"compare", {},
                             [&o, fmt](qel::Machine& m, qel::RunOptions& ro) {
                                 game_clock(m, ro);
                                 m.ctx.cp0[kCp0Status] = 1u << 26;   // FR
                                 qel_refresh_status_caches(&m.ctx);
                                 m.ctx.gpr[kA0] = 5;
                                 if (fmt == 16) {
                                     const float fa = static_cast<float>(std::bit_cast<double>(o.a));
                                     const float fb = static_cast<float>(std::bit_cast<double>(o.b));
                                     const bool nan_a = std::isnan(std::bit_cast<double>(o.a));
                                     const bool nan_b = std::isnan(std::bit_cast<double>(o.b));
                                     m.ctx.fpr[2] = nan_a ? uint64_t{(o.a >> 32) | 0x7F800000u} : std::bit_cast<uint32_t>(fa);
                                     m.ctx.fpr[4] = nan_b ? uint64_t{0x7F800001u} : std::bit_cast<uint32_t>(fb);
                                 } else {
                                     m.ctx.fpr[2] = o.a;
                                     m.ctx.fpr[4] = o.b;
                                 }
                             },
                             "guest_exception", nullptr, program, kTightBase};
                SCOPED_TRACE(testing::Message() << (fmt == 16 ? "s" : "d") << " cond " << cond << " " << o.name);
                const Outcome per_unit = run_case(c, Mode::kPerUnit);
                const Outcome blocks = run_case(c, Mode::kBlocks);
                EXPECT_GT(blocks.stretch_units, 0u);
                expect_same(per_unit, blocks);
                if (HasFailure()) return;
            }
        }
    }
}

TEST(UnitRunsKseg1, RunThroughTheUncachedAliasWithItsBias) {
    const Case c{"kseg1", {}, game_clock, "guest_exception"};
    const Outcome per_unit = run_case(c, Mode::kPerUnit, kBase | 0x20000000u);
    const Outcome runs = run_case(c, Mode::kBlocks, kBase | 0x20000000u);
    EXPECT_EQ(runs.ctx.pc_bias, 0x20000000u);
    EXPECT_EQ(runs.ctx.cp0[kCp0Epc] >> 29, 5u) << "the syscall at its kseg1 address";
    expect_same(per_unit, runs);
}

// Budgets around the whole program's length: the last ones just do not fit,
// the first ones just do.
TEST(UnitRunsUnarmed, BudgetsAroundTheProgramEnd) {
    const Outcome whole = run_case({"whole", {}, unarmed_clock, "guest_exception"}, Mode::kBlocks);
    ASSERT_EQ(whole.result.kind, "guest_exception");
    const uint64_t n = whole.ctx.instructions;
    for (uint64_t budget = n - 3; budget <= n + 1; ++budget) {
        SCOPED_TRACE(budget);
        const Case c{"budget", {}, unarmed_budget(budget, 0), budget < n ? "instruction_budget" : "guest_exception"};
        const Outcome per_unit = run_case(c, Mode::kPerUnit);
        const Outcome runs = run_case(c, Mode::kBlocks);
        EXPECT_EQ(runs.result.kind, c.stop);
        expect_same(per_unit, runs);
    }
}

// Random programs: a counted loop over a body of register, memory, FP and
// forward branch instructions (likely forms and links included), some of
// whose accesses are unaligned and so raise. Every one runs the same in
// every mode, under both lazy clock profiles, with budgets that end it
// anywhere, timer interrupts, host polls, cycle slices and FP traps; some are
// tight loops inside a page. FP-heavy ones read FCR31 between their FP words.
// A tight program's body is short and has no branch, so that its loop is one
// block; an FP-heavy one has every other word an FP operation.
std::vector<uint32_t> random_program(std::mt19937& rng, bool tight, bool fp_heavy) {
    auto pick = [&rng](unsigned n) { return static_cast<unsigned>(rng() % n); };
    // Destinations leave t0 (the data base), a0 (the count) and ra alone.
    const unsigned regs[] = {0, 2, 3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 24, 25};
    auto reg = [&] { return regs[pick(sizeof regs / sizeof regs[0])]; };
    auto simple = [&]() -> uint32_t {
        switch (fp_heavy && pick(2) ? 12 + pick(3) : pick(15)) {
            case 0: return R(0x21, reg(), reg(), reg());                  // addu
            case 1: return R(0x23, reg(), reg(), reg());                  // subu
            case 2: return R(0x24 + pick(4), reg(), reg(), reg());        // and, or, xor, nor
            case 3: return R(0x2A + pick(2), reg(), reg(), reg());        // slt, sltu
            case 4: return R(0x04 + 2 * pick(2), reg(), reg(), reg());    // sllv, srlv
            case 5: return R(pick(4) == 0 ? 0x02 : 0x38, 0, reg(), reg(), pick(32));   // srl, dsll
            case 6: return R(0x2D + 2 * pick(2), reg(), reg(), reg());    // daddu, dsubu
            case 7: return R(0x0A + pick(2), reg(), reg(), reg());        // movz, movn
            case 8: {                                                     // addiu, slti, sltiu, andi, ori, xori, lui
                const unsigned op = 9 + pick(7);
                return I(op, op == 15 ? 0 : reg(), reg(), rng());
            }
            case 9: return pick(2) ? R(0x18 + pick(2), reg(), reg(), 0) : R(0x10 + 2 * pick(2), 0, 0, reg());
            case 10: {                                                    // a load
                static const unsigned ops[] = {32, 33, 35, 36, 37, 39, 55, 34, 38};   // lb lh lw lbu lhu lwu ld lwl lwr
                const unsigned op = ops[pick(9)];
                const unsigned align = op == 55 ? 8 : (op == 33 || op == 37) ? 2 : (op == 35 || op == 39) ? 4 : 1;
                const uint32_t offset = pick(20) == 0 ? 1 + 2 * pick(3) : align * pick(32 / align);
                return I(op, kT0, reg(), offset);
            }
            case 11: {                                                    // a store
                static const unsigned ops[] = {40, 41, 43, 63};           // sb sh sw sd
                const unsigned op = ops[pick(4)];
                const unsigned align = op == 63 ? 8 : op == 43 ? 4 : op == 41 ? 2 : 1;
                return I(op, kT0, reg(), 64 + align * pick(32 / align));
            }
            case 12: return FP(16 + pick(2), 2 * pick(4), 2 * pick(4), 2 * pick(4), pick(4));   // add..div
            case 14: return 0x44400000u | (reg() << 16) | (31u << 11);   // cfc1 FCR31: Cause and Flags so far
            default: return FP(16 + pick(2), 2 * pick(4), 2 * pick(4), pick(8) << 2, 48 + pick(16));   // c.cond
        }
    };
    std::vector<uint32_t> w = {I(15, 0, kT0, kData >> 16)};
    const unsigned body = tight ? 3 + pick(12) : 12 + pick(24);
    const unsigned head = 1;
    while (w.size() < head + body) {
        const unsigned left = head + body - static_cast<unsigned>(w.size());
        if (!tight && left >= 4 && pick(6) == 0) {
            // A forward branch over 0 to 2 words, its slot a simple word.
            const unsigned skip = pick(3);
            static const uint32_t conds[] = {0x10000000u, 0x14000000u, 0x18000000u, 0x1C000000u,   // beq bne blez bgtz
                                             0x50000000u, 0x54000000u,                             // beql bnel
                                             0x04000000u, 0x04010000u, 0x04110000u, 0x04030000u};  // bltz bgez bgezal bgezl
            const uint32_t cond = conds[pick(10)];
            const unsigned major = cond >> 26;
            const bool one_register = major == 1 || major == 6 || major == 7;   // REGIMM, blez, bgtz
            w.push_back(cond | (reg() << 21) | (one_register ? 0 : reg() << 16) | (skip + 1));
            w.push_back(simple());
            for (unsigned i = 0; i < skip; ++i) w.push_back(simple());
        } else {
            w.push_back(simple());
        }
    }
    const int32_t back = static_cast<int32_t>(head) - static_cast<int32_t>(w.size() + 2);
    w.push_back(I(9, kA0, kA0, 0xFFFF));                                  // addiu a0, a0, -1
    w.push_back(I(5, kA0, 0, static_cast<uint32_t>(back)));               // bne a0, zero, body
    w.push_back(simple());
    w.push_back(kSyscall);
    w.push_back(kNop);
    return w;
}

// The game's count delay at its address, called from the same page for
// `ticks` Count ticks; the call returns to a SYSCALL.
constexpr uint32_t kDelayCaller = 0x80010F80u;
std::vector<uint32_t> count_delay_program(uint32_t ticks) {
    return {mfc0(kV0, 9),                         // F80 mfc0 v0, Count
            R(0x21, kV0, 0, kV1),                 // F84 addu v1, v0, zero
            I(15, 0, kA0, ticks >> 16),           // F88 lui a0
            jal(0x80010FA0u),                     // F8C jal the delay
            I(13, kA0, kA0, ticks & 0xFFFF),      // F90 ori a0 (slot)
            kSyscall,                             // F94
            kNop,
            kNop,
            0x00000000u,                          // FA0 nop: the delay's head
            0x00621823u,                          // subu v1, v1, v0
            0x0064082Bu,                          // sltu at, v1, a0
            0x5420FFFCu,                          // bnel at, zero, the head
            0x40034800u,                          // mfc0 v1, Count (slot)
            jr(kRa),
            kNop};
}

// The interpreter begins the count delay's iterations with the idle step, as
// translated code does: whole iterations are skipped in every mode and from
// either alias, bounded by the timer, the host polls and the cycle slice,
// and the guest ends exactly as it does with the fast-forward off. Without
// a loaded program nothing is skipped.
TEST(UnitRunsIdleHead, TheCountDelayIsFastForwardedWithTheSameOutcome) {
    struct Clock {
        const char* name;
        std::function<void(qel::Machine&, qel::RunOptions&)> setup;
        bool skips;
    };
    const Clock clocks[] = {
        {"game_clock", game_clock, true},
        {"timer_ahead", [](qel::Machine& m, qel::RunOptions& o) {
             game_clock(m, o);
             qel_cp0_write(&m.ctx, kCp0Compare, 0, 30000);   // masked: only its deadline bounds the skips
             m.ctx.cp0[kCp0Status] = 0x8000;
             qel_refresh_status_caches(&m.ctx);
         }, true},
        {"host_polls", [](qel::Machine& m, qel::RunOptions& o) {
             game_clock(m, o);
             m.host_poll = [] { return true; };
             m.next_host_poll = 1000;
         }, true},
        {"cycle_slice", [](qel::Machine& m, qel::RunOptions& o) {
             game_clock(m, o);
             o.cycle_budget = 150001;
         }, true},
        {"no_program_loaded", unarmed_clock, false},
    };
    for (const Clock& clock : clocks) {
        const auto setup = [&clock](bool fast) {
            return [&clock, fast](qel::Machine& m, qel::RunOptions& o) {
                clock.setup(m, o);
                o.idle_fast_forward = fast;
            };
        };
        const Case stepped{"stepped", {}, setup(false), "", nullptr, count_delay_program(100000), kDelayCaller};
        const Case skipped{"skipped", {}, setup(true), "", nullptr, count_delay_program(100000), kDelayCaller};
        for (const uint32_t start : {kDelayCaller, kDelayCaller | 0x20000000u}) {
            // The stretches leave the head to the unit loop's idle step: every
            // mode skips what one dispatcher pass per unit skips.
            const Outcome per_unit = run_case(skipped, Mode::kPerUnit, start);
            for (Mode mode : {Mode::kPerUnit, Mode::kUnitRuns, Mode::kStretches, Mode::kBlocks}) {
                SCOPED_TRACE(testing::Message() << clock.name << ", start " << std::hex << start << std::dec
                                                << ", mode " << static_cast<int>(mode));
                const Outcome a = run_case(stepped, mode, start);
                const Outcome b = run_case(skipped, mode, start);
                EXPECT_EQ(a.result.kind, std::string(clock.name) == "cycle_slice" ? "cycle_slice" : "guest_exception")
                    << a.result.message;
                EXPECT_EQ(a.count_delay_skipped, 0u);
                expect_same_guest(a, b);
                EXPECT_EQ(b.count_delay_skipped, per_unit.count_delay_skipped);
                EXPECT_EQ(b.units, per_unit.units);
                if (clock.skips) {
                    EXPECT_GT(b.count_delay_skipped, 100000u);
                    EXPECT_LT(b.units * 20, a.units) << "most iterations skipped";
                } else {
                    EXPECT_EQ(b.count_delay_skipped, 0u);
                }
                if (HasFailure()) return;
            }
        }
    }
}

TEST(UnitRunsRandom, ProgramsRunTheSameInEveryMode) {
    std::mt19937 rng(20261219);
    for (int n = 0; n < 64; ++n) {
        const bool tight = n % 4 == 3;
        const bool traps = n % 5 == 4;
        const std::vector<uint32_t> program = random_program(rng, tight, traps);
        const uint64_t budget = (n % 3 == 0) ? 1000000 : 20 + rng() % 600;
        auto clock = n % 2 ? game_clock : unarmed_clock;
        // Every fifth program enables the inexact and invalid traps, so FP
        // words raise inside stretches, blocks and slots.
        const uint32_t fcr31 = traps ? 0x880u : 0u;
        const Case c{"random", {},
                     [clock, budget, fcr31, n](qel::Machine& m, qel::RunOptions& o) {
                         clock(m, o);
                         o.instruction_budget = budget;
                         m.ctx.cp0[kCp0Status] = 1u << 26;   // FR
                         qel_refresh_status_caches(&m.ctx);
                         for (unsigned r = 0; r < 8; ++r) {
                             double v = 1.0 + r / 3.0;   // sums and products mostly inexact
                             // Half the programs also overflow, divide by zero and go invalid.
                             if (n % 2 && r == 4) v = 1e300;
                             if (n % 2 && r == 6) v = 0.0;
                             std::memcpy(&m.ctx.fpr[r], &v, 8);
                         }
                         m.ctx.fcr31 = fcr31;
                         // A timer, taken in two programs of three; host polls and cycle slices.
                         qel_cp0_write(&m.ctx, kCp0Compare, 0, 50 + n * 7 % 300);
                         m.ctx.cp0[kCp0Status] = (1u << 26) | (n % 3 ? 0x8001 : 0x8000);
                         qel_refresh_status_caches(&m.ctx);
                         if (n % 4 == 1) {
                             m.host_poll = [] { return true; };
                             m.next_host_poll = 37 + n;
                         }
                         if (n % 6 == 2) o.cycle_budget = 100 + n * 13 % 900;
                     },
                     "", nullptr, program, tight ? kTightBase : kBase};
        SCOPED_TRACE(testing::Message() << "program " << n << ", budget " << budget);
        const Outcome per_unit = run_case(c, Mode::kPerUnit);
        for (Mode mode : {Mode::kStretches, Mode::kBlocks}) {
            SCOPED_TRACE(mode == Mode::kStretches ? "stretches" : "blocks");
            expect_same(per_unit, run_case(c, mode));
        }
        if (HasFailure()) break;
    }
}

// Code in the first page of RAM, which holds the general exception vector:
// a loop, then straight words into the vector's two words, reached by
// falling through or by a jump. However the interpreter takes the loop, the
// vector's words are left to the dispatcher's installed entry, which runs
// its own words when RAM holds the game's, and otherwise hands the word to
// the interpreter (here a syscall).
constexpr uint32_t kFirstPage = 0x80000100u;
std::vector<uint32_t> into_the_vector(bool jump, bool game_words) {
    std::vector<uint32_t> w = {
        I(15, 0, kT0, kData >> 16),                     // 100 lui t0, data
        I(9, kA0, kA0, 0xFFFF),                         // 104 loop: addiu a0, a0, -1
        I(43, kT0, kA0, 0),                             // 108 sw a0, 0(t0)
        I(5, kA0, 0, static_cast<uint32_t>(-3)),        // 10c bne a0, zero, loop
        R(0x21, kV0, kA0, kV0),                         // 110 addu v0, v0, a0 (slot)
    };
    if (jump) w.push_back((2u << 26) | ((0x80000180u >> 2) & 0x3FFFFFFu));   // j the vector
    while (w.size() < 0x20) w.push_back(I(9, kV1, kV1, 1));                   // addiu v1, v1, 1 up to the vector
    if (game_words) {
        w.push_back(0x080044A5u);   // 180 j 0x80011294, as the game writes the vector
        w.push_back(0x341A0003u);   // 184 ori k0, zero, 3
    } else {
        w.push_back(kSyscall);      // 180: not the installed entry's word
        w.push_back(kNop);
    }
    return w;
}
void first_page_clock(qel::Machine& m, qel::RunOptions& o) {
    game_clock(m, o);
    // The handler the installed entry jumps to: a store, then a syscall,
    // whose exception ends the run.
    const uint32_t handler[] = {I(43, kT0, kV0, 12), kSyscall, kNop};
    std::memcpy(m.ram.data() + 0x11294, handler, sizeof handler);
}
const Case kFirstPageCases[] = {
    {"falls_into_the_vector", {}, first_page_clock, "guest_exception",
     [](const Outcome& o) {
         // The installed entry finds other words than its own there and
         // hands the first to the interpreter, as a new entry.
         EXPECT_EQ(o.ctx.cp0[kCp0Epc], 0x80000180u);
         EXPECT_GT(o.stretch_units, 100u);
     },
     into_the_vector(false, false), kFirstPage},
    {"falls_into_the_games_vector", {}, first_page_clock, "guest_exception",
     [](const Outcome& o) {
         EXPECT_EQ(o.ctx.cp0[kCp0Epc], 0x80011298u) << "the handler's syscall";
         EXPECT_EQ(o.ctx.gpr[26], 3u);
     },
     into_the_vector(false, true), kFirstPage},
    {"jumps_to_the_games_vector", {}, first_page_clock, "guest_exception", nullptr, into_the_vector(true, true),
     kFirstPage},
    {"jumps_to_the_vector", {}, first_page_clock, "guest_exception", nullptr, into_the_vector(true, false),
     kFirstPage},
    {"kseg1_falls_into_the_games_vector", {}, first_page_clock, "guest_exception", nullptr,
     into_the_vector(false, true), kFirstPage | 0x20000000u},
};
// As MatchOneDispatcherPassPerUnit, but the installed entry, not the
// interpreter, retires the game's vector words.
TEST(UnitRunsFirstPage, LeaveTheExceptionVectorToTheDispatcher) {
    for (const Case& c : kFirstPageCases) {
        SCOPED_TRACE(c.name);
        const Outcome per_unit = run_case(c, Mode::kPerUnit);
        for (Mode mode : {Mode::kUnitRuns, Mode::kStretches, Mode::kBlocks}) {
            SCOPED_TRACE(static_cast<int>(mode));
            const Outcome runs = run_case(c, mode);
            EXPECT_EQ(runs.result.kind, c.stop);
            if (c.check && mode == Mode::kBlocks) c.check(runs);
            expect_same(per_unit, runs);
        }
    }
}

// The play session's hook groups act at fixed pcs: while one is on, a run
// still takes everything else in plain stretches and blocks, and every mode
// runs the hook at each pass, at a call's target and in a delay slot alike.
struct HookGroupOn {
    bool& flag;
    explicit HookGroupOn(bool& f) : flag(f) { flag = true; }
    ~HookGroupOn() { flag = false; }
};

TEST(UnitRunsHookedPcs, TheRateHookHalvesTheFrameFloatsAtEachPassThroughTheSlot) {
    // The loop's slot sits at the 60 Hz rate hook's pc 0x80034814, which
    // halves the three floats at sp + 0x30 before the instruction.
    const std::vector<uint32_t> program = {
        R(0x25, kA0, 0, kA0),                           // 800 or a0, a0, zero
        R(0x21, kV0, kA0, kV0),                         // 804 loop: addu v0, v0, a0
        I(9, kT1, kT1, 1),                              // 808 addiu t1, t1, 1
        I(9, kA0, kA0, 0xFFFF),                         // 80c addiu a0, a0, -1
        I(5, kA0, 0, static_cast<uint32_t>(-4)),        // 810 bne a0, zero, loop
        I(9, kV1, kV1, 1),                              // 814 addiu v1, v1, 1 (slot, hooked)
        kSyscall,
        kNop,
    };
    const Case c{"rate_hook", {},
                 [](qel::Machine& m, qel::RunOptions& o) {
                     game_clock(m, o);
                     m.ctx.gpr[kA0] = 6;
                     m.ctx.gpr[29] = static_cast<int32_t>(kData + 0x100 - 0x30);
                     const float one[3] = {64.0f, 32.0f, -8.0f};
                     std::memcpy(m.ram.data() + (kData & 0x1FFFFFFF) + 0x100, one, sizeof one);
                 },
                 "guest_exception", nullptr, program, 0x80034800u};
    HookGroupOn on(qel_game_rate_60);
    const Outcome per_unit = run_case(c, Mode::kPerUnit);
    for (Mode mode : {Mode::kUnitRuns, Mode::kStretches, Mode::kBlocks}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const Outcome other = run_case(c, mode);
        expect_same(per_unit, other);
        float f[3];
        std::memcpy(f, other.ram.data() + (kData & 0x1FFFFFFF) + 0x100, sizeof f);
        EXPECT_EQ(f[0], 1.0f);
        EXPECT_EQ(f[1], 0.5f);
        EXPECT_EQ(f[2], -0.125f);
        EXPECT_EQ(other.ctx.gpr[kV1], 6u);
    }
}

TEST(UnitRunsHookedPcs, TheProfileHookSkipsTheCalledRoutineAtEveryCall) {
    // 0x80048B3C is a routine the hero-profile hooks return from at once.
    std::vector<uint32_t> program = {
        jal(0x80048B3Cu),                               // b00 loop: jal the routine
        I(9, kT1, kT1, 1),                              // b04 addiu t1, t1, 1 (slot)
        I(9, kA0, kA0, 0xFFFF),                         // b08 addiu a0, a0, -1
        I(5, kA0, 0, static_cast<uint32_t>(-4)),        // b0c bne a0, zero, loop
        kNop,                                           // b10
        kSyscall,                                       // b14
    };
    while (program.size() < 0x3C / 4) program.push_back(kNop);
    program.push_back(I(9, kV0, kV0, 100));             // b3c addiu v0, v0, 100: skipped by the hook
    program.push_back(jr(kRa));
    program.push_back(I(9, kV1, kV1, 1));
    const Case c{"profile_hook", {},
                 [](qel::Machine& m, qel::RunOptions& o) {
                     game_clock(m, o);
                     m.ctx.gpr[kA0] = 9;
                 },
                 "guest_exception", nullptr, program, 0x80048B00u};
    const Outcome unhooked = run_case(c, Mode::kBlocks);
    EXPECT_EQ(unhooked.ctx.gpr[kV0], 900u);
    HookGroupOn on(qel_profile_hooks);
    const Outcome per_unit = run_case(c, Mode::kPerUnit);
    for (Mode mode : {Mode::kUnitRuns, Mode::kStretches, Mode::kBlocks}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const Outcome other = run_case(c, mode);
        expect_same(per_unit, other);
        EXPECT_EQ(other.ctx.gpr[kV0], 0u);
        EXPECT_EQ(other.ctx.gpr[kT1], 9u);
        if (mode == Mode::kBlocks) {
            EXPECT_GT(other.stretch_units, 0u) << "the rest still runs in stretches";
        }
    }
}

// Every pc the translated game keeps slow for the hooks is one the
// interpreter's plain runs give the full step, in either segment.
TEST(UnitRunsHookedPcs, EveryHookedPcTakesTheFullStep) {
    for (uint32_t pc : qel::kStepHookPcs) EXPECT_TRUE(qel::game_hook_pc(pc) && qel::game_hook_pc(pc | 0x20000000u));
    for (uint32_t pc : kProfileHookPcs) EXPECT_TRUE(qel::game_hook_pc(pc));
    for (uint32_t pc : kConsoleHookPcs) EXPECT_TRUE(qel::game_hook_pc(pc | 0x20000000u));
    unsigned others = 0;
    for (uint32_t pc = 0x80010000u; pc < 0x80100000u; pc += 4) others += qel::game_hook_pc(pc);
    EXPECT_EQ(others, std::size(qel::kStepHookPcs) + std::size(kProfileHookPcs) + std::size(kConsoleHookPcs));
}

}  // namespace
