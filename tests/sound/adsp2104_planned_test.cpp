// Planned runs of the ADSP-2104: where they stop for each kind of boundary
// instruction, the journal of overwritten words, and agreement of the plain
// path, the decode-cache path (one planned step at a time or in straight
// runs) and compiled runs with single interpreted steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "tests/sound/dsp_compiled_image.h"
#include "tests/sound/dsp_rig.h"
#include "tests/sound/qsn2_fixture.h"

namespace qel {
namespace {

using namespace dspasm;
using namespace dsp_rig;
using Stop = Adsp2104::PlannedStop;

// The gate as the board builds it over a rig: its cells admit plain memory,
// admit() answers from a set of further addresses and counts its calls.
struct Gate {
    std::vector<uint16_t*> read, write;
    std::set<unsigned> admitted;
    unsigned asked = 0;
    Adsp2104::SpecGate gate;
    // Own copies of the rig's cell tables, or (shared) the rig's own, as the
    // board passes its data view's tables.
    explicit Gate(Rig& r, bool shared = false) : read(r.cells), write(r.cells) {
        bind();
        if (shared) gate.read_ok = gate.write_ok = r.cells.data();
    }
    void bind() {
        gate.read_ok = read.data();
        gate.write_ok = write.data();
        gate.admit = [](void* self, uint16_t a, bool) {
            Gate& g = *static_cast<Gate*>(self);
            ++g.asked;
            return g.admitted.count(a) != 0;
        };
        gate.admit_context = this;
        gate.watch_address = 0x0B5D;
        gate.program_bound = 0x200;
    }
};

struct Result {
    Stop stop;
    uint64_t done;
    uint32_t word;
    uint16_t address;
    bool operator==(const Result&) const = default;
};

Result plan(Rig& r, const Adsp2104::SpecGate& gate, uint64_t budget, uint64_t done = 0) {
    uint32_t word = 0;
    uint16_t address = 0;
    const Stop s = r.dsp.run_planned(budget, gate, done, word, address);
    return {s, done, word, address};
}

void same_core(Rig& a, Rig& b, const std::string& where, bool journals = true) {
    Adsp2104::Snapshot sa{}, sb{};
    a.dsp.save(sa);
    b.dsp.save(sb);
    ASSERT_EQ(std::memcmp(sa.bytes, sb.bytes, sizeof sa.bytes), 0)
        << where << " pc " << a.dsp.pc() << "/" << b.dsp.pc() << " cycles " << a.dsp.cycle_count() << "/"
        << b.dsp.cycle_count();
    for (size_t k = 0; k < a.dm.size(); ++k) ASSERT_EQ(a.dm[k], b.dm[k]) << where << " data " << k;
    ASSERT_EQ(a.sram, b.sram) << where;
    ASSERT_EQ(a.log, b.log) << where;
    if (!journals) return;
    ASSERT_EQ(a.journal.size(), b.journal.size()) << where;
    for (size_t k = 0; k < a.journal.size(); ++k) {
        // The same cell of each rig's own memory, with the same old value.
        auto offset = [](Rig& r, const uint16_t* cell) {
            return cell >= r.dm.data() && cell < r.dm.data() + r.dm.size() ? cell - r.dm.data()
                                                                           : 0x10000 + (cell - r.sram.data());
        };
        ASSERT_EQ(offset(a, a.journal[k].cell), offset(b, b.journal[k].cell)) << where << " entry " << k;
        ASSERT_EQ(a.journal[k].previous, b.journal[k].previous) << where << " entry " << k;
    }
}

// ---- Stop reasons -------------------------------------------------------

struct StopCase {
    const char* name;
    std::vector<uint32_t> setup;     // run by execute first, one call per word
    std::vector<uint32_t> program;   // the planned run's code, after the setup
    Stop stop;
    uint64_t done;                   // instructions the run completes
    uint16_t address;                // reported address (0 when none)
    std::function<void(Rig&, Gate&)> prepare = nullptr;
};

constexpr unsigned kDev = kDevice + 0x10;   // a device address without side effects

std::vector<StopCase> stop_cases() {
    auto astat_above_ff = [](Rig& r, Gate&) {
        Adsp2104::Snapshot s{};
        r.dsp.save(s);
        const uint32_t astat = 0x100;
        std::memcpy(s.bytes + 24, &astat, 4);
        r.dsp.restore(s);
    };
    auto timer_pending = [](Rig& r, Gate&) {
        Adsp2104::Snapshot s{};
        r.dsp.save(s);
        const uint32_t mstat = 0x20;   // MSTAT has the timer bit, the applied MSTAT not
        std::memcpy(s.bytes + 32, &mstat, 4);
        r.dsp.restore(s);
    };
    return {
        {"straight_code_reaches_the_budget", {}, {nop(), ld(AX0, 1), alu(X_PLUS_Y, XAX0, YAY0), nop()}, Stop::budget, 4, 0},
        {"watched_read_even_with_a_cell", {}, {nop(), dm_read(0, AR, 0x0B5D)}, Stop::watch_read, 1, 0x0B5D},
        {"watched_word_write_goes_through_the_gate", {}, {dm_write(0, AR, 0x0B5D), idle()}, Stop::unplannable, 1, 0},
        {"watched_read_through_dag1", {ldr(1, 2, 0x0B5D)}, {dm_dag(false, AX0, 2, 0)}, Stop::watch_read, 0, 0x0B5D},
        {"device_read_refused", {}, {nop(), dm_read(0, AX0, kDev)}, Stop::gate_refused, 1, kDev},
        {"device_write_refused_via_dag2", {ldr(2, 0, kDev + 8)}, {dm_dag(true, AX0, 4, 4)}, Stop::gate_refused, 0, kDev + 8},
        {"device_read_admitted", {}, {dm_read(0, AX0, kDev), idle()}, Stop::unplannable, 1, 0,
         [](Rig&, Gate& g) { g.admitted.insert(kDev); }},
        {"table_null_then_admit_refuses", {}, {dm_read(0, AX0, 0x0123)}, Stop::gate_refused, 0, 0x0123,
         [](Rig&, Gate& g) { g.read[0x0123] = nullptr; }},
        {"read_table_does_not_admit_writes", {}, {dm_write(0, AX0, 0x0124)}, Stop::gate_refused, 0, 0x0124,
         [](Rig&, Gate& g) { g.write[0x0124] = nullptr; }},
        {"program_write_below_the_bound", {ldr(2, 1, 0x1FF)}, {pm_dag(true, AX0, 5, 4)}, Stop::unplannable, 0, 0x1FF},
        {"program_write_at_the_bound_runs", {ldr(2, 1, 0x200)}, {pm_dag(true, AX0, 5, 4), idle()}, Stop::unplannable, 1, 0},
        {"shift_program_write_below_the_bound", {ldr(2, 0, 0x1FF)}, {shift_pm(true, LSH_LO, 0, AX0, 4, 4)}, Stop::unplannable, 0, 0x1FF},
        {"shift_program_read_runs", {ldr(2, 0, 0x10)}, {shift_pm(false, LSH_LO, 0, AX0, 4, 4), idle()}, Stop::unplannable, 1, 0},
        {"idle", {}, {nop(), idle()}, Stop::unplannable, 1, 0},
        {"flag_out_runs", {}, {flag_out(0x030), idle()}, Stop::unplannable, 1, 0},
        {"group_01", {}, {0x010000}, Stop::unplannable, 0, 0},
        {"jump_to_itself", {}, {nop(), jump(0x41)}, Stop::unplannable, 1, 0},
        {"jump_elsewhere_runs", {}, {jump(0x43), nop(), nop(), idle()}, Stop::unplannable, 1, 0},
        {"serial_receive_move", {}, {move(0, AX0, 3, RX0)}, Stop::unplannable, 0, 0},
        {"serial_transmit_move", {}, {move(3, TX1, 0, AX0)}, Stop::unplannable, 0, 0},
        {"serial_transmit_load", {}, {ldr(3, TX0, 5)}, Stop::unplannable, 0, 0},
        {"serial_receive_from_memory_reports_the_address", {}, {dm_read(3, RX1, 0x0100)}, Stop::unplannable, 0, 0x0100},
        {"serial_transmit_to_memory_reports_the_address", {}, {dm_write(3, TX0, 0x0100)}, Stop::unplannable, 0, 0x0100},
        {"mstat_read_from_memory", {}, {dm_read(3, MSTAT, 0x0100)}, Stop::unplannable, 0, 0x0100},
        {"mstat_written_to_memory_runs", {}, {dm_write(3, MSTAT, 0x0100), idle()}, Stop::unplannable, 1, 0},
        {"timer_on_by_mode_control", {}, {mode({{TIMER, true}})}, Stop::unplannable, 0, 0},
        {"timer_off_by_mode_control_runs", {}, {mode({{TIMER, false}}), idle()}, Stop::unplannable, 1, 0},
        {"timer_on_by_mstat_load", {}, {ldr(3, MSTAT, 0x20)}, Stop::unplannable, 0, 0},
        {"mstat_load_keeping_the_timer_runs", {}, {ldr(3, MSTAT, 0x5F), idle()}, Stop::unplannable, 1, 0},
        {"timer_on_by_move", {ld(AX0, 0x20)}, {move(3, MSTAT, 0, AX0)}, Stop::unplannable, 0, 0},
        {"move_into_mstat_keeping_the_timer_runs", {ld(AX0, 0xFF5F)}, {move(3, MSTAT, 0, AX0), idle()}, Stop::unplannable, 1, 0},
        {"move_from_the_pc_stack_into_mstat", {}, {move(3, MSTAT, 3, TOPPC)}, Stop::unplannable, 0, 0},
        {"timer_on_by_status_pop",
         {mode({{TIMER, true}}), stack(2), mode({{TIMER, false}})}, {stack(3)}, Stop::unplannable, 0, 0},
        {"timer_on_by_return_from_interrupt",
         {mode({{TIMER, true}}), stack(2), mode({{TIMER, false}})}, {rti(NE)}, Stop::unplannable, 0, 0},
        {"status_pop_keeping_the_timer_runs", {stack(2)}, {stack(3), idle()}, Stop::unplannable, 1, 0},
        {"invalid_group1_write", {}, {ldr(1, 12, 0)}, Stop::unplannable, 0, 0},
        {"invalid_group1_read_from_memory", {}, {dm_read(1, 13, 0x0200)}, Stop::unplannable, 0, 0x0200},
        {"sstat_write", {}, {move(3, SSTAT, 0, AX0)}, Stop::unplannable, 0, 0},
        {"eligible_interrupt", {ldr(3, IMASK, 0x20)}, {nop()}, Stop::unplannable, 0, 0,
         [](Rig& r, Gate&) { r.dsp.set_irq(2, true); }},
        // The write unmasks the latched interrupt: it is taken inside the
        // instruction and the run goes on at the vector (an IDLE there).
        {"unmasking_takes_the_interrupt_inside", {}, {ldr(3, IMASK, 0x20), nop()}, Stop::unplannable, 1, 0,
         [](Rig& r, Gate&) {
             r.put(4, idle());
             r.dsp.set_irq(2, true);
         }},
        {"trace_set", {}, {nop()}, Stop::unplannable, 0, 0,
         [](Rig& r, Gate&) { r.dsp.trace = [](const Adsp2104&, unsigned) {}; }},
        {"astat_above_ff", {}, {nop()}, Stop::unplannable, 0, 0, astat_above_ff},
        {"pending_timer_enable_change", {}, {nop()}, Stop::unplannable, 0, 0, timer_pending},
        // A DAG1 access in bit-reverse mode is gated at the reversed address
        // (I0 = 1 reaches 0x2000); DAG2 is never reversed.
        {"bit_reversed_dag1_read", {mode({{BIT_REV, true}}), ldr(1, 0, 1)}, {dm_dag(false, AX0, 0, 0)}, Stop::gate_refused, 0,
         0x2000, [](Rig&, Gate& g) { g.read[0x2000] = nullptr; }},
        {"dag2_not_reversed", {mode({{BIT_REV, true}}), ldr(2, 0, 1)}, {dm_dag(false, AX0, 4, 4)}, Stop::gate_refused, 0,
         0x0001, [](Rig&, Gate& g) { g.read[0x0001] = nullptr; }},
        // A bus access that eats the instruction's cycle.
        {"cycles_eaten_by_the_bus", {}, {nop(), dm_read(0, AX0, kDevice + 0x0A)}, Stop::not_one_cycle, 1, kDevice + 0x0A,
         [](Rig&, Gate& g) { g.admitted.insert(kDevice + 0x0A); }},
    };
}

TEST(PlannedRunStops, EachBoundaryStopsBeforeItWithItsWordAndAddress) {
    for (const StopCase& c : stop_cases()) {
        // The interpreter without a decode cache, and the cache with handlers.
        Rig plain(0, {}), cached(1, dsp_test::handler_table());
        std::vector<Result> results;
        for (Rig* r : {&plain, &cached}) {
            const unsigned at = 0x40;
            r->put(0, jump(at));
            for (size_t k = 0; k < c.setup.size(); ++k) r->put(at + (unsigned)k, c.setup[k]);
            const unsigned start = at + (unsigned)c.setup.size();
            for (size_t k = 0; k < c.program.size(); ++k) r->put(start + (unsigned)k, c.program[k]);
            r->dsp.execute(1);
            for (size_t k = 0; k < c.setup.size(); ++k) r->dsp.execute(1);
            ASSERT_EQ(r->dsp.pc(), start) << c.name;
            Gate g(*r);
            if (c.prepare) c.prepare(*r, g);
            r->journal_on = 1;
            const uint64_t cycles = r->dsp.cycle_count();
            const Result res = plan(*r, g.gate, c.program.size());
            results.push_back(res);
            EXPECT_EQ(res.stop, c.stop) << c.name;
            EXPECT_EQ(res.done, c.done) << c.name;
            EXPECT_EQ(res.address, c.address) << c.name;
            const uint64_t charged = c.stop == Stop::not_one_cycle ? 1 : 0;
            EXPECT_EQ(r->dsp.cycle_count() - cycles, res.done + charged) << c.name;
            if (c.stop != Stop::budget && c.stop != Stop::not_one_cycle) {
                // Stopped before an instruction, which it names.
                const unsigned pc = r->dsp.pc();
                EXPECT_EQ(res.word, pc < kInternal ? r->pm[pc] : 0u) << c.name;
            }
        }
        EXPECT_EQ(results[0], results[1]) << c.name;
        same_core(plain, cached, c.name);
    }
}

TEST(PlannedRunStops, BudgetOnEntryAndResumedRuns) {
    Rig r(1, dsp_test::handler_table());
    r.load({ld(AX0, 1), ld(AX1, 2), nop(), nop(), nop(), idle()});
    Gate g(r);
    // At the budget already: nothing fetched, word and address untouched.
    uint64_t done = 7;
    uint32_t word = 0xABCDEF;
    uint16_t address = 0x1234;
    EXPECT_EQ(r.dsp.run_planned(7, g.gate, done, word, address), Stop::budget);
    EXPECT_EQ(word, 0xABCDEFu);
    EXPECT_EQ(address, 0x1234);
    EXPECT_EQ(r.dsp.cycle_count(), 0u);
    EXPECT_TRUE(r.log.empty());
    // A run resumed where it stopped counts on from its done.
    done = 0;
    EXPECT_EQ(r.dsp.run_planned(2, g.gate, done, word, address), Stop::budget);
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(r.dsp.run_planned(10, g.gate, done, word, address), Stop::unplannable);
    EXPECT_EQ(done, 5u);
    EXPECT_EQ(word, idle());
    EXPECT_EQ(r.dsp.pc(), 5u);
    EXPECT_EQ(r.dsp.reg(Adsp2104::AX1), 2);
    // Its only data accesses went through the tables, never admit().
    EXPECT_EQ(g.asked, 0u);
}

TEST(PlannedRunStops, SpeculationPlanNamesAccessesAndRefusesOutsideAPlannableState) {
    Rig r(0, {});
    uint16_t address = 0x7777;
    using P = Adsp2104::PlanAccess;
    EXPECT_EQ(r.dsp.speculation_plan(nop(), address), P::none);
    EXPECT_EQ(address, 0x7777);   // rows without an address leave it
    EXPECT_EQ(r.dsp.speculation_plan(dm_read(0, AX0, 0x0321), address), P::data_read);
    EXPECT_EQ(address, 0x0321);
    EXPECT_EQ(r.dsp.speculation_plan(dm_imm(5, 5, 0), address), P::data_write);   // I5 = 0
    EXPECT_EQ(address, 0);
    EXPECT_EQ(r.dsp.speculation_plan(pm_dag(true, AX0, 6, 4), address), P::program_write);
    EXPECT_EQ(r.dsp.speculation_plan(0x1000000, address), P::refuse);   // above 24 bits
    r.dsp.set_pc(0x4000);
    EXPECT_EQ(r.dsp.speculation_plan(nop(), address), P::refuse);
    r.dsp.set_pc(0);
    r.dsp.trace = [](const Adsp2104&, unsigned) {};
    EXPECT_EQ(r.dsp.speculation_plan(nop(), address), P::refuse);
}

TEST(PlannedRunStops, ExecutePlannedReportsTheCycleItTook) {
    Rig r(0, {});
    r.load({nop(), idle(), jump(2), jump(4), nop()});
    EXPECT_EQ(r.dsp.execute_planned(r.pm[0]), 1u);
    EXPECT_EQ(r.dsp.execute_planned(r.pm[1]), 2u);   // IDLE
    EXPECT_EQ(r.dsp.execute_planned(r.pm[2]), 2u);   // a jump to itself
    EXPECT_EQ(r.dsp.pc(), 2u);
    r.dsp.set_pc(3);
    EXPECT_EQ(r.dsp.execute_planned(r.pm[3]), 1u);
    EXPECT_EQ(r.dsp.pc(), 4u);
    EXPECT_EQ(r.dsp.cycle_count(), 4u);
}

// ---- Journal ------------------------------------------------------------

TEST(PlannedRunJournal, HoldsExactlyTheOverwrittenWordsAndUndoesThem) {
    Rig r(1, dsp_test::handler_table());
    for (unsigned a = 0; a < 0x4000; ++a) r.dm[a] = (uint16_t)(a * 7 + 1);
    r.load({ld(AX0, 0x1111), dm_write(0, AX0, 0x0100), dm_write(0, AX0, 0x0100),   // the same word twice
            ldr(1, 0, 0x0200), ldr(1, 4, 1), dm_imm(0x2222, 0, 0), dm_imm(0x3333, 0, 0),
            dm_write(0, AX0, kDev),                                                  // admitted bus write
            idle()});
    Gate g(r);
    g.admitted.insert(kDev);
    const std::vector<uint16_t> before = r.dm;
    r.journal_on = 1;
    const Result res = plan(r, g.gate, 100);
    EXPECT_EQ(res.stop, Stop::unplannable);
    EXPECT_EQ(res.done, 8u);
    ASSERT_EQ(r.journal.size(), 4u);   // the bus write is the bus's to journal
    const std::pair<unsigned, uint16_t> expected[] = {{0x100, before[0x100]}, {0x100, 0x1111},
                                                      {0x200, before[0x200]}, {0x201, before[0x201]}};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(r.journal[k].cell, &r.dm[expected[k].first]) << k;
        EXPECT_EQ(r.journal[k].previous, expected[k].second) << k;
    }
    for (auto it = r.journal.rbegin(); it != r.journal.rend(); ++it) *it->cell = it->previous;
    r.dm[kDev] = before[kDev];
    EXPECT_EQ(r.dm, before);
}

// ---- Agreement ----------------------------------------------------------

// Runs planned stretches on the plain and the cached rig and single steps on
// a third, with the journal on, stepping each stop's instruction normally;
// every rig must agree after every round, and undoing the journal restores
// the data memory.
void agree(std::span<Rig* const> planned, Rig& stepped, std::mt19937& rng, unsigned rounds, const std::string& name,
           uint8_t journal = 1) {
    // The watched word goes through the bus, as on the board.
    for (Rig* r : planned) r->cells[0x0B5D] = nullptr;
    stepped.cells[0x0B5D] = nullptr;
    std::vector<std::unique_ptr<Gate>> gates;
    for (Rig* r : planned) {
        gates.push_back(std::make_unique<Gate>(*r, true));
        // Device addresses are admitted except those that fail.
        for (unsigned a = kDevice; a < 0x4000; ++a)
            if ((a & 7) != 5) gates.back()->admitted.insert(a);
    }
    for (Rig* r : planned) r->journal_on = journal;
    const std::vector<uint16_t> start = stepped.dm;
    for (unsigned round = 0; round < rounds; ++round) {
        const std::string where = name + " round " + std::to_string(round);
        static const uint64_t kBudgets[] = {1, 2, 5, 17, 60, 300};
        const uint64_t budget = kBudgets[rng() % std::size(kBudgets)];
        std::vector<Result> res;
        std::vector<std::string> failures;
        for (size_t k = 0; k < planned.size(); ++k) {
            Result x{};
            std::string failure;
            try {
                x = plan(*planned[k], gates[k]->gate, budget);
            } catch (const std::runtime_error& e) {
                failure = e.what();
            }
            res.push_back(x);
            failures.push_back(failure);
        }
        // The stepped rig: as many single steps as completed, and one more
        // for an instruction that ran uncounted or failed.
        const uint64_t steps = res[0].done + (res[0].stop == Stop::not_one_cycle || !failures[0].empty() ? 1 : 0);
        std::string failure;
        for (uint64_t s = 0; s < steps && failure.empty(); ++s) failure = run(stepped, 1).failure;
        ASSERT_EQ(failure, failures[0]) << where;
        for (size_t k = 1; k < planned.size(); ++k) {
            ASSERT_EQ(res[0], res[k]) << where << " rig " << k;
            ASSERT_EQ(failures[0], failures[k]) << where << " rig " << k;
            same_core(*planned[0], *planned[k], where + " rig " + std::to_string(k));
        }
        same_core(*planned[0], stepped, where + " stepped", false);   // the stepped rig keeps no journal
        if (::testing::Test::HasFatalFailure()) return;
        if (failures[0].empty() && res[0].stop != Stop::budget && res[0].stop != Stop::not_one_cycle) {
            // Past the boundary as the board would: one ordinary step.
            for (Rig* r : planned) run(*r, 1);
            run(stepped, 1);
        }
    }
    // Walking the journal back restores every word the planned runs wrote
    // through cells (the device window writes through the bus).
    if (!journal) return;
    Rig& r = *planned[0];
    for (auto it = r.journal.rbegin(); it != r.journal.rend(); ++it) *it->cell = it->previous;
    for (unsigned a = 0; a < kDevice; ++a) ASSERT_EQ(r.dm[a], start[a]) << name << " address " << a;

}

TEST(PlannedRunAgreement, RandomProgramsMatchSingleSteps) {
    const std::vector<uint32_t> words = straight_table_words();
    for (unsigned seed = 1; seed <= 16; ++seed) {
        std::mt19937 rng(seed * 31337);
        const unsigned at = seed % 2 ? 0x0040 : kExternal;
        // The decode cache with straight runs, without handlers (the build's
        // own empty table) and with them.
        Rig plain(0, {}), cached(1, dsp_test::handler_table()), straight(2, {}),
            straight_handlers(2, dsp_test::handler_table()), stepped(0, {});
        Rig* const rigs[5] = {&plain, &cached, &straight, &straight_handlers, &stepped};
        const std::vector<uint32_t> prog = random_program(rng, at, words);
        std::vector<uint16_t> noise(0x4000);
        for (auto& v : noise) v = (uint16_t)rng();
        for (Rig* r : rigs) {
            for (size_t k = 0; k < prog.size(); ++k) r->put(at + (unsigned)k, prog[k]);
            r->put(0, jump(at));
            r->dm = noise;
        }
        Rig* const planned[4] = {&plain, &cached, &straight, &straight_handlers};
        agree(planned, stepped, rng, 200, "seed " + std::to_string(seed));
        if (HasFatalFailure()) return;
    }
}

// Compiled runs inside planned runs: the image's loops and programs with and
// without the compiled runs, the journal on, against single steps.
TEST(PlannedRunAgreement, CompiledRunsStayExact) {
    static const unsigned kStarts[] = {0x0600, 0x0620, 0x0640, 0x0B00, 0x0040, 0x0400, 0x0940, 0x0A00};
    uint64_t runs = 0;
    for (unsigned seed = 0; seed < 16; ++seed) {
        std::mt19937 rng(seed * 7 + 3);
        Rig handlers(1, dsp_test::image_table()), compiled(1, dsp_test::image_table()), stepped(0, {});
        handlers.dsp.set_block_table({});
        compiled.dsp.set_block_table(dsp_test::block_table());
        std::vector<uint16_t> noise(0x4000);
        for (auto& v : noise) v = (uint16_t)rng();
        const unsigned start = kStarts[seed % std::size(kStarts)];
        for (Rig* r : {&handlers, &compiled, &stepped}) {
            for (const auto& [at, w] : dsp_test::compiled_image()) r->put(at, w);
            r->put(0, jump(start));
            if (seed >= 8) r->dm = noise;   // copied into the cells' storage
        }
        // With the journal off for half the seeds compiled runs also take the
        // writes; with it on they stop before each.
        Rig* const planned[2] = {&handlers, &compiled};
        agree(planned, stepped, rng, 120, "start " + std::to_string(start) + " seed " + std::to_string(seed),
              (uint8_t)(seed % 2));
        if (HasFatalFailure()) return;
        runs += compiled.dsp.blocks_run();
        EXPECT_EQ(handlers.dsp.blocks_run(), 0u);
    }
    EXPECT_GT(runs, 100u);
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// A stretch of one repeated word: where a copy of a NOP or of the all-ones
// word of unmapped program memory leaves the core as it found it but for
// its position, the planned run moves over the rest at once; where it does
// not (the all-ones word's pointers move) or a loop ends inside the
// stretch, and for every other word, each copy runs. Either way the run
// ends where as many single steps end.
TEST(PlannedRunAgreement, RepeatedWordsEndWhereSingleStepsEnd) {
    struct Case {
        const char* name;
        std::vector<uint32_t> setup;   // run one word at a time first
        uint32_t word;                 // repeated from 0x0100 to 0x01FF
    };
    const Case cases[] = {
        {"nop", {}, nop()},
        {"constant_load", {}, ld(AX0, 5)},
        {"sum_of_constants", {ld(AX0, 2), ld(AY0, 3)}, alu(X_PLUS_Y, XAX0, YAY0)},
        {"counting_up", {ld(AY0, 1)}, alu(X_PLUS_Y, XAR, YAY0)},
        {"direct_read", {}, dm_read(0, AX0, 0x0321)},
        {"moving_pointer", {ldr(1, 1, 0x0200), ldr(1, 5, 1)}, dm_dag(false, AX0, 1, 1)},
        {"loop_ending_inside", {ldr(3, CNTR, 3), do_until(0x0140, NOT_CE)}, nop()},
        {"all_ones", {}, 0xFFFFFFFF},
        {"all_ones_moving_pointers", {ldr(1, 7, 1), ldr(2, 7, 2)}, 0xFFFFFFFF},   // M3 = 1, M7 = 2
    };
    for (const Case& c : cases) {
        Rig plain(0, {}), cached(1, dsp_test::handler_table()), straight(2, {}), stepped(0, {});
        for (Rig* r : {&plain, &cached, &straight, &stepped}) {
            const unsigned start = 0x0100 - (unsigned)c.setup.size();
            r->put(0, jump(start));
            for (size_t k = 0; k < c.setup.size(); ++k) r->put(start + (unsigned)k, c.setup[k]);
            for (unsigned a = 0x0100; a < 0x0200; ++a) r->put(a, c.word);
            for (unsigned k = 0; k <= c.setup.size(); ++k) r->dsp.execute(1);
            ASSERT_EQ(r->dsp.pc(), 0x0100u) << c.name;
        }
        for (unsigned budget : {3u, 40u, 200u}) {
            const std::string where = std::string(c.name) + " budget " + std::to_string(budget);
            for (Rig* r : {&plain, &cached, &straight}) {
                Gate g(*r, r == &straight);   // straight runs take the view's own tables only
                const Result res = plan(*r, g.gate, budget);
                EXPECT_EQ(res.stop, Stop::budget) << where;
                EXPECT_EQ(res.done, budget) << where;
            }
            for (unsigned s = 0; s < budget; ++s) run(stepped, 1);
            same_core(plain, cached, where);
            same_core(plain, straight, where);
            same_core(plain, stepped, where, false);
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// The boot-loader stand-in's mixing loop, planned runs taking it in plain
// runs against single steps, with a word of the loop rewritten while it
// runs (as a download over program memory would rewrite it): after every
// run both cores and memories agree, so the planned runs take the new word
// from the change on.
TEST(PlannedRunAgreement, TheMixingLoopMatchesSingleStepsThroughACodeChange) {
    const std::vector<uint32_t> program = qsn_test::boot_loader_program();
    // The halving of the sum becomes a difference, another unit's word.
    const uint32_t halving = shift_imm(ASH_LO, XAR, -1), difference = alu(X_MINUS_Y, XAX0, YAY0);
    const auto at = std::find(program.begin(), program.end(), halving) - program.begin();
    ASSERT_LT(at, (long)program.size());
    Rig straight(2, {}), stepped(0, {});
    for (Rig* r : {&straight, &stepped}) {
        for (size_t k = 0; k < program.size(); ++k) r->put((unsigned)k, program[k]);
        r->dm[0x0403] = 0x0080;   // a host word waits
        r->dm[0x0400] = 0x002A;   // and it is the start word
        r->cells[0x0B5D] = nullptr;
    }
    Gate g(straight, true);
    for (unsigned a = kDevice; a < 0x4000; ++a) g.admitted.insert(a);
    straight.journal_on = 1;
    uint64_t ahead = 0;
    for (unsigned round = 0; round < 400; ++round) {
        const std::string where = "round " + std::to_string(round);
        if (round == 200)
            for (Rig* r : {&straight, &stepped}) r->put((unsigned)at, difference);
        const Result res = plan(straight, g.gate, 97 + round % 50);
        for (uint64_t s = 0; s < res.done; ++s) run(stepped, 1);
        same_core(straight, stepped, where, false);
        if (HasFatalFailure()) return;
        if (res.stop != Stop::budget) {
            run(straight, 1);
            run(stepped, 1);
        }
        ahead += res.done;
    }
    EXPECT_GT(ahead, 380u * 97u);   // nearly every run reaches its budget
}

}  // namespace
}  // namespace qel
