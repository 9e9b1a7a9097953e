// The fixture programs three ways: interpreted with no translation in the way,
// translated in the slow form (stepped) and in the fast form (blocks). All
// three must leave identical registers, FCR31, CP0, RAM, counters and stop.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/machine/machine.h"
#include "runtime/cpu/interp/guest_interp.h"
#include "runtime/cpu/runtime.h"
#include "tools/translate/elf_image.h"

namespace {

constexpr uint64_t kRam = 8u << 20;

const qel::translate::ElfImage& fixture() {
    static const qel::translate::ElfImage elf = qel::translate::ElfImage::load(QEL_FIXTURE_ELF);
    return elf;
}
uint32_t sym(const char* name) { return fixture().symbol(name); }

enum class Way { kInterpreted, kSlow, kFast };

struct Outcome {
    qel::RunResult result;
    recomp_context ctx;
    std::vector<uint8_t> ram;
    uint64_t interpreted_units = 0;
    uint64_t fast_blocks = 0;
};

Outcome run(uint32_t pc, Way way, uint64_t budget, const std::function<void(qel::Machine&)>& setup = nullptr,
            uint64_t cycle_budget = 0) {
    auto m = std::make_unique<qel::Machine>(kRam);
    m->load_elf(QEL_FIXTURE_ELF);
    m->disk_attached = true;   // lazy clocks, so the fast form may run blocks
    if (way == Way::kInterpreted) {
        // Every dispatch goes to the interpreter before any translated
        // function is looked up: the program runs as if none existed.
        m->hle_hook = [](qel::GuestCpu& mm, uint32_t& at) {
            const uint32_t p = at;
            qel::guest_interpret(mm.ram.data(), &mm.ctx, p);
            return true;
        };
    }
    if (setup) setup(*m);
    qel::RunOptions o;
    o.interpreter_costs = true;
    o.instruction_budget = budget;
    o.interpret_untranslated = false;
    o.cycle_budget = cycle_budget;
    if (way != Way::kFast) o.quiet_instruction_hooks = false;
    const uint64_t units = qel::guest_interp_stats().units;
    Outcome out;
    out.result = m->run(pc, o);
    out.ctx = m->ctx;
    out.ram.assign(m->ram.begin(), m->ram.end());
    out.interpreted_units = qel::guest_interp_stats().units - units;
    out.fast_blocks = m->quiet.fast_blocks;
    return out;
}

void expect_same(const Outcome& a, const Outcome& b, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(a.result.kind, b.result.kind);
    EXPECT_EQ(a.result.message, b.result.message);
    EXPECT_EQ(a.result.pc, b.result.pc);
    EXPECT_EQ(a.result.word, b.result.word);
    EXPECT_EQ(a.result.instructions, b.result.instructions);
    EXPECT_EQ(a.result.cycles, b.result.cycles);
    for (unsigned r = 0; r < 32; ++r) EXPECT_EQ(a.ctx.gpr[r], b.ctx.gpr[r]) << "r" << r;
    for (unsigned r = 0; r < 32; ++r) EXPECT_EQ(a.ctx.fpr[r], b.ctx.fpr[r]) << "f" << r;
    EXPECT_EQ(a.ctx.hi, b.ctx.hi);
    EXPECT_EQ(a.ctx.lo, b.ctx.lo);
    // A budget stop comes from the step before the instruction updates the
    // pc: the interpreter has already left the next pc there, a translated
    // function the pc of the last instruction. The stop pc above is the same.
    if (a.result.kind != "instruction_budget" && a.result.kind != "cycle_slice") {
        EXPECT_EQ(a.ctx.pc, b.ctx.pc);
    }
    // The pc of the last branch taken or not: a checkpoint keeps it, and an
    // exception in a delay slot reports it.
    EXPECT_EQ(a.ctx.branch_pc, b.ctx.branch_pc);
    EXPECT_EQ(a.ctx.fcr31, b.ctx.fcr31);
    EXPECT_EQ(std::memcmp(a.ctx.fp_cc, b.ctx.fp_cc, 8), 0);
    for (unsigned r : {kCp0Status, kCp0Cause, kCp0Epc, kCp0BadVAddr, kCp0ErrorEpc, kCp0LLAddr, kCp0EntryHi,
                       kCp0Context, kCp0Compare})
        EXPECT_EQ(a.ctx.cp0[r], b.ctx.cp0[r]) << "cp0 " << r;
    EXPECT_EQ(a.ctx.instructions, b.ctx.instructions);
    EXPECT_EQ(a.ctx.cycles, b.ctx.cycles);
    EXPECT_EQ(a.ctx.pending_cycles, b.ctx.pending_cycles);
    EXPECT_EQ(a.ctx.ll_bit, b.ctx.ll_bit);
    EXPECT_TRUE(a.ram == b.ram) << "guest RAM differs";
}

struct Program {
    const char* symbol;
    uint64_t budget;
};

class ThreeWays : public ::testing::TestWithParam<Program> {};

TEST_P(ThreeWays, InterpretedSlowAndFastAgree) {
    const Program& p = GetParam();
    auto spin_count = [](qel::Machine& m) { m.ctx.gpr[4] = 1000; };
    const Outcome interpreted = run(sym(p.symbol), Way::kInterpreted, p.budget, spin_count);
    const Outcome slow = run(sym(p.symbol), Way::kSlow, p.budget, spin_count);
    const Outcome fast = run(sym(p.symbol), Way::kFast, p.budget, spin_count);
    EXPECT_GT(interpreted.interpreted_units, 0u);
    EXPECT_EQ(slow.interpreted_units, 0u);
    EXPECT_EQ(interpreted.result.instructions, interpreted.ctx.instructions);
    expect_same(interpreted, slow, "interpreted vs slow");
    expect_same(interpreted, fast, "interpreted vs fast");
}

const Program kPrograms[] = {
    {"fx_calls", 100000},      {"fx_branches", 100000},  {"fx_cold", 100000},      {"fx_wide", 100000},
    {"fx_overflow", 100000},   {"fx_ds_overflow", 100000}, {"fx_ds_fault", 100000}, {"fx_to_kseg1", 100000},
    {"fx_system", 100000},     {"fx_trap", 100000},      {"fx_break", 100000},     {"fx_odd_jump", 100000},
    {"fx_spin", 100000},       {"fx_c_entry", 1000000},  {"fx_timer", 100000},     {"fx_million", 54321},
    {"fx_kept", 100000},       {"fx_reenter", 100000},    {"fx_likely_loop", 100000},
    {"fx_fwd_widths", 100000}, {"fx_fwd_alias", 100000},  {"fx_fwd_cold", 100000},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, ThreeWays, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& p) { return std::string(p.param.symbol); });

// The likely loop's passes run as blocks chained to each other in the fast
// form (two a pass, 300 passes), so the agreement above covers the held
// charges and state across the nullified slots.
TEST(ThreeWaysFast, TheLikelyLoopRunsAsChainedBlocks) {
    const Outcome fast = run(sym("fx_likely_loop"), Way::kFast, 100000);
    EXPECT_EQ(fast.result.kind, "guest_exception");
    EXPECT_GE(fast.fast_blocks, 590u);
    EXPECT_EQ(fast.ctx.gpr[2], 900u);
    EXPECT_EQ(fast.ctx.gpr[3], 300u * 301u * 3u / 2u) << "no nullified slot ran";
}

// Budget and cycle-slice stops land on the same instruction all three ways,
// wherever they fall (delay slots included).
TEST(ThreeWaysLimits, BudgetsAndSlicesEndAtTheSameInstruction) {
    const struct {
        const char* symbol;
        uint64_t budget;
        uint64_t cycles;
    } cases[] = {{"fx_million", 1000, 0}, {"fx_million", 12345, 0}, {"fx_spin", 777, 0}, {"fx_branches", 20, 0},
                 {"fx_cold", 9, 0},       {"fx_million", 10000000, 1000}, {"fx_spin", 10000000, 4099},
                 {"fx_wide", 10000000, 40}, {"fx_c_entry", 10000000, 5003}, {"fx_likely_loop", 401, 0},
                 {"fx_likely_loop", 10000000, 777}, {"fx_fwd_widths", 333, 0}, {"fx_fwd_widths", 10000000, 501},
                 {"fx_fwd_cold", 100, 0},   {"fx_fwd_cold", 10000000, 163}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " budget " + std::to_string(c.budget) + " cycles " +
                     std::to_string(c.cycles));
        auto spin_count = [](qel::Machine& m) { m.ctx.gpr[4] = 100000; };
        const Outcome interpreted = run(sym(c.symbol), Way::kInterpreted, c.budget, spin_count, c.cycles);
        const Outcome slow = run(sym(c.symbol), Way::kSlow, c.budget, spin_count, c.cycles);
        const Outcome fast = run(sym(c.symbol), Way::kFast, c.budget, spin_count, c.cycles);
        EXPECT_EQ(interpreted.result.kind, c.cycles ? "cycle_slice" : "instruction_budget");
        expect_same(interpreted, slow, "interpreted vs slow");
        expect_same(interpreted, fast, "interpreted vs fast");
    }
}

// Floating point: the interpreter and both translated forms compute the same sum.
TEST(ThreeWaysFpu, AllThreeWaysAddTheSame) {
    auto setup = [](qel::Machine& m) {
        const float a = 1.5f, b = 2.25f;
        std::memcpy(&m.ctx.fpr[2], &a, 4);
        std::memcpy(&m.ctx.fpr[4], &b, 4);
    };
    const Outcome interpreted = run(sym("fx_fpu"), Way::kInterpreted, 1000, setup);
    const Outcome slow = run(sym("fx_fpu"), Way::kSlow, 1000, setup);
    const Outcome fast = run(sym("fx_fpu"), Way::kFast, 1000, setup);
    EXPECT_EQ(interpreted.result.kind, "guest_exception");
    EXPECT_EQ(interpreted.ctx.gpr[17], 2u);
    float sum;
    std::memcpy(&sum, &interpreted.ctx.fpr[0], 4);
    EXPECT_EQ(sum, 3.75f);
    expect_same(interpreted, slow, "interpreted vs slow");
    expect_same(interpreted, fast, "interpreted vs fast");
}

}  // namespace
