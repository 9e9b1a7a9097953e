// Translated fixture programs on the Machine: every program gives the same
// registers, RAM, counters and stop in the fast form (blocks) as in the slow
// form (stepped), and ends in the stop it is written to reach.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/machine/machine.h"
#include "runtime/cpu/isa/mips_isa.h"
#include "runtime/cpu/runtime.h"
#include "tools/translate/elf_image.h"

// The C fixture compiled for the host: the reference for the guest's results.
namespace host {
#include "tests/fixtures/mips/programs_c.c"
}  // namespace host

namespace {

constexpr uint64_t kRam = 8u << 20;

const qel::translate::ElfImage& fixture() {
    static const qel::translate::ElfImage elf = qel::translate::ElfImage::load(QEL_FIXTURE_ELF);
    return elf;
}
uint32_t sym(const char* name) { return fixture().symbol(name); }

enum class Form { kFast, kSlow };

struct Outcome {
    qel::RunResult result;
    recomp_context ctx;
    std::vector<uint8_t> ram;
    QuietCycles quiet;
};

std::unique_ptr<qel::Machine> fixture_machine(uint64_t ram = kRam) {
    auto m = std::make_unique<qel::Machine>(ram);
    m->load_elf(QEL_FIXTURE_ELF);
    // Quiet batching (and so block admission) needs the lazy clocks, which a
    // run gets with a disk attached and the interpreter-cost profile.
    m->disk_attached = true;
    return m;
}

qel::RunOptions options_for(Form form, uint64_t budget) {
    qel::RunOptions o;
    o.interpreter_costs = true;
    o.instruction_budget = budget;
    o.interpret_untranslated = false;
    if (form == Form::kSlow) o.quiet_instruction_hooks = false;   // never armed: every block is refused
    return o;
}

Outcome run(uint32_t pc, Form form, uint64_t budget = 100000,
            const std::function<void(qel::Machine&)>& setup = nullptr, uint64_t ram = kRam,
            uint64_t cycle_budget = 0) {
    auto m = fixture_machine(ram);
    if (setup) setup(*m);
    Outcome out;
    qel::RunOptions o = options_for(form, budget);
    o.cycle_budget = cycle_budget;
    out.result = m->run(pc, o);
    out.ctx = m->ctx;
    out.ram.assign(m->ram.begin(), m->ram.end());
    out.quiet = m->quiet;
    return out;
}

// Compares everything that the guest or the counters can see.
void expect_same(const Outcome& fast, const Outcome& slow) {
    EXPECT_EQ(fast.result.kind, slow.result.kind);
    EXPECT_EQ(fast.result.message, slow.result.message);
    EXPECT_EQ(fast.result.pc, slow.result.pc);
    EXPECT_EQ(fast.result.word, slow.result.word);
    EXPECT_EQ(fast.result.instructions, slow.result.instructions);
    EXPECT_EQ(fast.result.cycles, slow.result.cycles);
    for (unsigned r = 0; r < 32; ++r) EXPECT_EQ(fast.ctx.gpr[r], slow.ctx.gpr[r]) << "r" << r;
    for (unsigned r = 0; r < 32; ++r) EXPECT_EQ(fast.ctx.fpr[r], slow.ctx.fpr[r]) << "f" << r;
    EXPECT_EQ(fast.ctx.hi, slow.ctx.hi);
    EXPECT_EQ(fast.ctx.lo, slow.ctx.lo);
    EXPECT_EQ(fast.ctx.pc, slow.ctx.pc);
    EXPECT_EQ(fast.ctx.pending_cycles, slow.ctx.pending_cycles);
    EXPECT_EQ(fast.ctx.cp0[kCp0Epc], slow.ctx.cp0[kCp0Epc]);
    EXPECT_EQ(fast.ctx.cp0[kCp0Cause], slow.ctx.cp0[kCp0Cause]);
    EXPECT_EQ(fast.ctx.cp0[kCp0BadVAddr], slow.ctx.cp0[kCp0BadVAddr]);
    EXPECT_TRUE(fast.ram == slow.ram) << "guest RAM differs";
}

uint32_t ram_word(const Outcome& o, uint32_t vaddr) {
    uint32_t v;
    std::memcpy(&v, o.ram.data() + (vaddr & 0x1FFFFFFF), 4);
    return v;
}

struct Check {
    const char* what;
    std::function<uint64_t(const Outcome&)> got;
    uint64_t want;
};

struct ProgramCase {
    const char* symbol;
    const char* kind;
    const char* message;
    uint32_t stop_offset;   // stop pc relative to the symbol
    std::vector<Check> checks;
};

uint64_t sx(uint32_t v) { return qel::mips::sx32(v); }
std::function<uint64_t(const Outcome&)> reg(unsigned r) {
    return [r](const Outcome& o) { return o.ctx.gpr[r]; };
}

std::vector<ProgramCase> program_cases() {
    const uint32_t data = sym("fx_data");
    const uint32_t branches = sym("fx_branches");
    return {
        {"fx_calls", "guest_exception", "guest exception 8; vector 0xbfc00380", 0x3c,
         {{"sum of squares", reg(16), 74},
          {"stored result", [data](const Outcome& o) { return uint64_t{ram_word(o, data)}; }, 74},
          {"stack restored", reg(29), sx(0x80700000)}}},
        {"fx_branches", "guest_exception", "guest exception 8; vector 0xbfc00380", 0x94,
         {{"loop sum", reg(2), 55},
          {"delay slot ran every iteration; nullified slot did not", reg(3), 10},
          {"taken likely ran its slot", reg(5), 9},
          {"skipped by the likely branch", reg(6), 0},
          {"bgezal delay slot", reg(7), 3},
          {"not-taken bltzal still links", reg(17), sx(branches + 56)},
          {"last link", reg(31), sx(branches + 68)},
          {"bgtz delay slot", reg(9), 0x55},
          {"not-taken likely forms nullify", reg(10), 0},
          {"taken bgezl", reg(11), 79},
          {"slt", reg(12), 1},
          {"sltiu", reg(13), 1},
          {"movz", reg(14), 55},
          {"movn", reg(15), 10},
          {"j delay slot", reg(24), 1}}},
        {"fx_cold", "guest_exception", "guest exception 8; vector 0xbfc00380", 0x60,
         {{"unmapped read gives 0", reg(11), 0},
          {"after the resumed rest", reg(12), 5},
          {"delay slot after the cold path", reg(15), 8},
          {"lhu through kseg1", reg(18), 0x1234},
          {"lb", reg(19), 0x34},
          {"lbu", reg(20), 0x12},
          {"lh", reg(21), 0x1234},
          {"lw after sb", reg(22), 0x34aa1234},
          {"lwu", reg(23), 0x34aa1234},
          {"second unmapped read", reg(4), 0}}},
        {"fx_wide", "guest_exception", "guest exception 8; vector 0xbfc00380", 0xf8,
         {{"dsll32+daddu", reg(10), 0x1234567812345678ull},
          {"dsrl32", reg(11), 0x12345678},
          {"ld after sd", reg(16), 0x1234567812345678ull},
          {"div lo", reg(20), sx(0xFFFFFFFD)},
          {"div hi", reg(21), ~0ull},
          {"divu by zero lo", reg(22), ~0ull},
          {"divu by zero hi", reg(23), sx(0xFFFFFFF9)},
          {"mthi/mfhi", reg(3), 0x12345678},
          {"lwl merge k=1", reg(13), 0x56788000},
          {"lwr merge k=2", reg(14), 0x78121234},
          {"ldl/ldr pair", reg(12), 0x1234567812345678ull},
          {"mtc1/mfc1", reg(5), 0x12345678},
          {"dmtc1/dmfc1", reg(6), 0x1234567812345678ull},
          {"lwc1 after swc1", [](const Outcome& o) { return o.ctx.fpr[6] & 0xFFFFFFFF; }, 0x12345678},
          {"ldc1 after sdc1", [](const Outcome& o) { return o.ctx.fpr[8]; }, 0x1234567812345678ull}}},
        {"fx_overflow", "guest_exception", "guest exception 12; vector 0xbfc00380", 0x14,
         {{"before the fault", reg(16), 1},
          {"fault leaves its target", reg(9), 0},
          {"nothing after the fault", reg(17), 0},
          {"EPC", [](const Outcome& o) { return o.ctx.cp0[kCp0Epc]; }, sym("fx_overflow") + 0x14}}},
        {"fx_ds_overflow", "guest_exception", "guest exception 12; vector 0xbfc00380", 0x14,
         {{"EPC is the branch", [](const Outcome& o) { return o.ctx.cp0[kCp0Epc]; }, sym("fx_ds_overflow") + 0x10},
          {"Cause.BD", [](const Outcome& o) { return o.ctx.cp0[kCp0Cause] >> 31; }, 1},
          {"fault leaves its target", reg(9), 0}}},
        {"fx_ds_fault", "guest_exception", "guest exception 4; vector 0xbfc00380", 0x10,
         {{"EPC is the branch", [](const Outcome& o) { return o.ctx.cp0[kCp0Epc]; }, sym("fx_ds_fault") + 0xc},
          {"Cause.BD", [](const Outcome& o) { return o.ctx.cp0[kCp0Cause] >> 31; }, 1},
          {"BadVAddr", [](const Outcome& o) { return o.ctx.cp0[kCp0BadVAddr]; }, 0x80000002u}}},
        {"fx_to_kseg1", "guest_exception", "guest exception 8; vector 0xbfc00380", 0x14,
         {{"square computed through the alias", reg(16), 9},
          {"returned to kseg0", [](const Outcome& o) { return uint64_t{o.ctx.pc_bias}; }, 0}}},
        {"fx_system", "guest_exception", "guest exception 8; vector 0xbfc00380", 0x80,
         {{"ERET has no delay slot", reg(16), 0},
          {"ERET continued at ErrorEPC", reg(17), 7},
          {"ERET cleared ERL", reg(18), 0x00400000},
          {"SC after LL stores", reg(19), 1},
          {"a second SC fails", reg(20), 0},
          {"the linked store", [data](const Outcome& o) { return uint64_t{ram_word(o, data + 32)}; }, 5},
          {"SWL", reg(21), 0x1122},
          {"SWR", reg(22), 0x33440000},
          {"SDL", reg(23), 0x1122},
          {"SDR", reg(7), 0x3344000000000000ull}}},
        {"fx_trap", "guest_exception", "guest exception 13; vector 0xbfc00380", 0x10,
         {{"before the trap", reg(16), 4}, {"after the trap", reg(17), 0}}},
        {"fx_break", "guest_exception", "guest exception 9; vector 0xbfc00380", 0xc, {{"before", reg(16), 6}}},
        {"fx_selfmod", "modified_instruction",
         "RAM instruction 0x24020002 differs from generated word 0x24020001; a matching translation is required",
         sym("fx_patched") - sym("fx_selfmod"),
         {{"first call ran the original", reg(16), 1}}},
        {"fx_odd_jump", "guest_exception", "guest exception 4; vector 0xbfc00380", 0x80001001u - sym("fx_odd_jump"),
         {{"delay slot ran", reg(16), 1},
          {"BadVAddr", [](const Outcome& o) { return o.ctx.cp0[kCp0BadVAddr]; }, 0x80001001u}}},
        {"fx_fpu", "guest_exception", "guest exception 8; vector 0xbfc00380", 0xc,
         {{"before", reg(16), 1}, {"after", reg(17), 2}}},
        {"fx_kept", "guest_exception", "guest exception 12; vector 0xbfc00380", 0x3c,
         {{"pass count", reg(16), 16},
          {"sum of the passes", reg(17), 136},
          {"delay-slot write of the first block", reg(18), 64},
          {"sum after the device reads", reg(19), 544},
          {"last delay slot of the second block", reg(20), 600},
          {"fault leaves its target", reg(8), 0x7fffffff},
          {"EPC", [](const Outcome& o) { return o.ctx.cp0[kCp0Epc]; }, sym("fx_kept") + 0x3c}}},
        {"fx_kept_patch", "modified_instruction",
         "RAM instruction 0x24020002 differs from generated word 0x24020001; a matching translation is required",
         0x38,
         {{"set before the patching store", reg(16), 7},
          {"the patching block's delay slot", reg(17), 9},
          {"the patched block did not run", reg(2), 0}}},
        {"fx_fwd_widths", "guest_exception", "guest exception 8; vector 0xbfc00380", 0xb8,
         {{"lb", reg(9), 0xffffffffffffffe8ull},
          {"lb, summed", reg(16), 0xfffffffffffffe94ull},
          {"lbu, summed", reg(17), 0x11d4},
          {"lh, summed", reg(18), 0xfffffffffffa7ce0ull},
          {"lhu, summed", reg(19), 0xc7fec},
          {"lwu", reg(15), 0xd82d82d8},
          {"ld after the delay-slot sd", reg(24), 0xffffffed27d27d28ull},
          {"the words in RAM", [](const Outcome& o) { return uint64_t{ram_word(o, 0x80600000)}; }, 0x63c068e8},
          {"the word", [](const Outcome& o) { return uint64_t{ram_word(o, 0x80600008)}; }, 0x27d27d28}}},
        {"fx_fwd_alias", "guest_exception", "guest exception 8; vector 0xbfc00380", 0x54,
         {{"each pass read the word stored through the other register", reg(16), 7514},
          {"the other register's store stands", [](const Outcome& o) { return uint64_t{ram_word(o, 0x80600100)}; },
           16}}},
        {"fx_fwd_cold", "guest_exception", "guest exception 12; vector 0xbfc00380", 0x54,
         {{"every device read gave 0", reg(12), 1},
          {"summed over the device loop", reg(18), 10},
          {"the cold reads", reg(16), 0},
          {"the RAM word at the fault", [](const Outcome& o) { return uint64_t{ram_word(o, 0x80600200)}; }, 80},
          {"its register", reg(9), 80},
          {"EPC", [](const Outcome& o) { return o.ctx.cp0[kCp0Epc]; }, sym("fx_fwd_cold") + 0x54}}},
        {"fx_reenter", "guest_exception", "guest exception 8; vector 0xbfc00380", 0x34,
         {{"before the return address", reg(16), 0}, {"at the return address", reg(17), 2}, {"after it", reg(18), 3}}},
    };
}

class Programs : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(Programs, FastAndSlowFormsAgreeAndReachTheirStop) {
    const ProgramCase& c = GetParam();
    const uint32_t entry = sym(c.symbol);
    Outcome fast = run(entry, Form::kFast);
    Outcome slow = run(entry, Form::kSlow);
    expect_same(fast, slow);
    EXPECT_EQ(fast.result.kind, c.kind);
    EXPECT_EQ(fast.result.message, c.message);
    EXPECT_EQ(fast.result.pc, entry + c.stop_offset);
    for (const Check& k : c.checks) {
        EXPECT_EQ(k.got(fast), k.want) << c.symbol << ": " << k.what << " (fast)";
        EXPECT_EQ(k.got(slow), k.want) << c.symbol << ": " << k.what << " (slow)";
    }
    EXPECT_EQ(slow.quiet.fast_blocks, 0u) << "the slow run admitted a block";
    if (fast.quiet.fast_blocks > 0) {
        EXPECT_GT(slow.quiet.refusals, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Programs, ::testing::ValuesIn(program_cases()),
                         [](const ::testing::TestParamInfo<ProgramCase>& p) { return std::string(p.param.symbol); });

// Programs whose first block only runs after a step has armed quiet batching:
// the fast run must really have run blocks.
TEST(FastForm, RunsBlocksWhereTheProgramAllowsIt) {
    for (const char* s : {"fx_calls", "fx_branches", "fx_cold", "fx_wide", "fx_overflow", "fx_trap", "fx_break",
                          "fx_odd_jump", "fx_ds_overflow", "fx_ds_fault", "fx_million", "fx_kept", "fx_kept_patch",
                          "fx_fwd_widths", "fx_fwd_alias", "fx_fwd_cold"}) {
        Outcome fast = run(sym(s), Form::kFast, 20000000);
        EXPECT_GT(fast.quiet.fast_blocks, 0u) << s << " refusals " << fast.quiet.refusals;
        EXPECT_GT(fast.quiet.fast_instructions, 0u) << s;
    }
}

TEST(SelfModifyingCode, ChangedFirstWordIsRefusedAndTheStepStops) {
    const uint64_t before = qel_fast_stat_refusals[2];
    Outcome fast = run(sym("fx_selfmod"), Form::kFast);
    EXPECT_GE(qel_fast_stat_refusals[2] - before, 1u) << "code_changed";
    EXPECT_EQ(fast.result.kind, "modified_instruction");
    EXPECT_EQ(fast.result.pc, sym("fx_patched"));
    EXPECT_EQ(ram_word(fast, sym("fx_patched")), 0x24020002u);
}

// An exception return into the middle of a block: the return leaves quiet
// batching unarmed, the step at the return address arms it, and the rest of
// the block after that step runs as a block instead of being stepped.
TEST(BlockRest, AReturnIntoABlockRunsItsRestAsABlock) {
    Outcome fast = run(sym("fx_reenter"), Form::kFast);
    EXPECT_EQ(fast.quiet.fast_blocks, 1u) << "refusals " << fast.quiet.refusals;
    EXPECT_EQ(fast.quiet.fast_instructions, 2u) << "the instruction after the return address and the syscall";
}

// A program run in short slices, each a new run from where the last one
// stopped, mostly inside a block: the fast slices go back to blocks inside
// the blocks they start in and end as the stepped slices end.
TEST(BlockRest, SlicesThatStopInsideBlocksMatchTheSteppedSlices) {
    auto sliced = [](Form form, uint64_t slice) {
        auto m = fixture_machine();
        uint32_t pc = sym("fx_kept");
        Outcome out;
        for (int k = 0; k < 1000; ++k) {
            out.result = m->run(pc, options_for(form, m->ctx.instructions + slice));
            if (out.result.kind != "instruction_budget") break;
            pc = out.result.pc;
        }
        out.ctx = m->ctx;
        out.ram.assign(m->ram.begin(), m->ram.end());
        out.quiet = m->quiet;
        return out;
    };
    for (const uint64_t slice : {uint64_t{5}, uint64_t{13}, uint64_t{37}}) {
        SCOPED_TRACE("slice " + std::to_string(slice));
        const Outcome fast = sliced(Form::kFast, slice);
        expect_same(fast, sliced(Form::kSlow, slice));
        EXPECT_EQ(fast.result.kind, "guest_exception");
        EXPECT_GT(fast.quiet.fast_blocks, 0u);
    }
}

// A program run in slices of a few instructions, each resumed at the pc where
// the last one stopped, ends as one run does, in both forms: a budget that
// falls on a taken branch (conditional, likely, linking, jump register) still
// runs its delay slot, so no resumed slice falls through the branch.
TEST(InstructionBudget, ResumedSlicesEndAsOneRunDoes) {
    const struct {
        const char* symbol;
        uint64_t slice;
    } cases[] = {{"fx_branches", 1}, {"fx_branches", 2}, {"fx_branches", 3}, {"fx_calls", 1},
                 {"fx_calls", 2},    {"fx_kept", 1},     {"fx_kept", 3},     {"fx_c_entry", 1}};
    for (const Form form : {Form::kFast, Form::kSlow}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.symbol) + " slice " + std::to_string(c.slice) +
                         (form == Form::kFast ? " fast" : " slow"));
            const Outcome whole = run(sym(c.symbol), form, 10000000);
            auto m = fixture_machine();
            uint32_t pc = sym(c.symbol);
            Outcome out;
            for (uint64_t k = 0; k <= whole.result.instructions; ++k) {
                out.result = m->run(pc, options_for(form, c.slice));
                if (out.result.kind != "instruction_budget") break;
                EXPECT_EQ(m->ctx.in_delay_slot, 0u);
                EXPECT_FALSE(m->ctx.branch_pending && out.result.pc == m->ctx.last_pc + 4)
                    << "stopped before the delay slot of the branch at 0x" << std::hex << m->ctx.last_pc;
                pc = out.result.pc;
            }
            out.ctx = m->ctx;
            out.ram.assign(m->ram.begin(), m->ram.end());
            out.quiet = whole.quiet;
            expect_same(out, whole);
            EXPECT_NE(out.result.kind, "instruction_budget");
        }
    }
}

// A slice that ends on its instruction budget ends at the same instruction in
// both forms, wherever the budget falls inside a chain of blocks; a budget
// whose last instruction is a branch ends one instruction later, after the
// delay slot (fx_kept's 77th instruction is a branch).
TEST(InstructionBudget, FastFormStopsWhereTheSlowFormStops) {
    const struct {
        const char* symbol;
        uint64_t budget;
        uint64_t delay_slot;   // 1 when the budget ends on a branch
    } cases[] = {{"fx_million", 1000, 0}, {"fx_million", 12345, 0}, {"fx_million", 100001, 0},
                 {"fx_spin", 777, 0},     {"fx_branches", 20, 0},   {"fx_branches", 6, 1},
                 {"fx_cold", 9, 0},       {"fx_kept", 30, 0},       {"fx_kept", 77, 1}};
    for (const auto& c : cases) {
        auto spin_count = [](qel::Machine& m) { m.ctx.gpr[4] = 100000; };
        Outcome fast = run(sym(c.symbol), Form::kFast, c.budget, spin_count);
        Outcome slow = run(sym(c.symbol), Form::kSlow, c.budget, spin_count);
        SCOPED_TRACE(std::string(c.symbol) + " budget " + std::to_string(c.budget));
        expect_same(fast, slow);
        EXPECT_EQ(fast.result.kind, "instruction_budget");
        EXPECT_EQ(fast.result.instructions, c.budget + c.delay_slot);
        EXPECT_EQ(fast.ctx.in_delay_slot, 0u);
    }
}

// The same for a cycle slice: it ends after the same instruction, never
// between a branch and its delay slot, in both forms.
TEST(CycleSlice, FastFormEndsTheSliceWhereTheSlowFormDoes) {
    const struct {
        const char* symbol;
        uint64_t cycles;
    } cases[] = {{"fx_million", 1000}, {"fx_million", 54321}, {"fx_spin", 4099}, {"fx_wide", 40}};
    for (const auto& c : cases) {
        auto spin_count = [](qel::Machine& m) { m.ctx.gpr[4] = 100000; };
        Outcome fast = run(sym(c.symbol), Form::kFast, 10000000, spin_count, kRam, c.cycles);
        Outcome slow = run(sym(c.symbol), Form::kSlow, 10000000, spin_count, kRam, c.cycles);
        SCOPED_TRACE(std::string(c.symbol) + " cycles " + std::to_string(c.cycles));
        expect_same(fast, slow);
        EXPECT_EQ(fast.result.kind, "cycle_slice");
    }
}

// Compiler-generated code: a jump-table switch (JR into the middle of a
// function), recursion, calls through pointers (JALR), byte loops.
TEST(CompiledCode, MatchesTheHostBuildOfTheSameSource) {
    host::fx_c_main();
    Outcome fast = run(sym("fx_c_entry"), Form::kFast, 1000000);
    Outcome slow = run(sym("fx_c_entry"), Form::kSlow, 1000000);
    expect_same(fast, slow);
    EXPECT_EQ(fast.result.kind, "guest_exception");
    EXPECT_EQ(fast.result.pc, sym("fx_c_entry") + 12);
    const uint32_t results = sym("fx_c_results");
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(ram_word(fast, results + 4 * i), host::fx_c_results[i]) << "result " << i;
    EXPECT_GT(fast.quiet.fast_blocks, 100u);
}

// The Compare timer fires inside a loop that runs as blocks: quiet batching
// ends before the deadline, and the interrupt is taken by the step at the
// same instruction in both forms.
TEST(TimerInterrupt, TakenAtTheSameInstructionInBothForms) {
    Outcome fast = run(sym("fx_timer"), Form::kFast);
    Outcome slow = run(sym("fx_timer"), Form::kSlow);
    expect_same(fast, slow);
    EXPECT_EQ(fast.result.kind, "guest_exception");
    EXPECT_EQ(fast.result.message, "guest exception 0; vector 0x80000180");
    EXPECT_GT(fast.ctx.gpr[16], 100u) << "the loop ran";
    EXPECT_GT(fast.quiet.fast_blocks, 10u) << "the loop ran as blocks";
}

// Blocks address an 8 MiB window; a smaller RAM must never be reached through it.
TEST(SmallRam, BlocksAreRefusedBelowEightMiB) {
    Outcome small = run(sym("fx_calls"), Form::kFast, 100000, nullptr, 4u << 20);
    Outcome slow = run(sym("fx_calls"), Form::kSlow);
    EXPECT_EQ(small.quiet.fast_blocks, 0u);
    EXPECT_GT(small.quiet.refusals, 0u);
    EXPECT_EQ(small.result.kind, slow.result.kind);
    EXPECT_EQ(small.result.instructions, slow.result.instructions);
    EXPECT_EQ(small.result.cycles, slow.result.cycles);
    EXPECT_EQ(small.ctx.gpr[16], 74u);
}

TEST(ColdPath, MiddleLoadRewindsFiveAndResumesAtIndexFour) {
    // The generated block passes the refund pair of index 3 of 9 and resumes at 4.
    std::ifstream in(QEL_FIXTURE_UNIT);
    ASSERT_TRUE(in) << QEL_FIXTURE_UNIT;
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string unit = ss.str();
    const uint32_t b = sym("fx_cold") + 8;   // the block after the two-instruction warm-up
    char want[256];
    std::snprintf(want, sizeof want, "qel_cold_load(ctx, ram, a, 4, 0x%08xu + ctx->pc_bias, 0x8d4b0000u, 5, 5, &synced)",
                  b + 12);
    EXPECT_NE(unit.find(want), std::string::npos) << want;
    std::snprintf(want, sizeof want, "case 0x%08xu: QEL_RESUME(&qel_bw[4], 0x%08xu, 5, 4, 1,", b + 16, b + 16);
    EXPECT_NE(unit.find(want), std::string::npos) << want;

    // At run time the cold path happens inside an admitted block and the
    // counters still match the stepped run (checked by the program table).
    Outcome fast = run(sym("fx_cold"), Form::kFast);
    EXPECT_GE(fast.quiet.cold_accesses, 2u);
}

TEST(Kseg1Alias, RunsWithPcBiasAndMatchesTheSlowForm) {
    const uint32_t entry = sym("fx_calls") + 0x20000000u;
    Outcome fast = run(entry, Form::kFast);
    Outcome slow = run(entry, Form::kSlow);
    expect_same(fast, slow);
    EXPECT_EQ(fast.result.kind, "guest_exception");
    EXPECT_EQ(fast.result.pc, entry + 0x3c);
    EXPECT_EQ(fast.ctx.gpr[16], 74u);
    EXPECT_EQ(fast.ctx.pc_bias, 0x20000000u);
    EXPECT_EQ(fast.ctx.cp0[kCp0Epc], entry + 0x3c) << "the syscall is raised at its kseg1 pc";
    EXPECT_GT(fast.quiet.fast_blocks, 0u);
}

// A million guest calls and returns on a 256 KiB host stack: transfers
// between blocks never nest host frames.
struct StackRun {
    Form form;
    Outcome out;
    std::string error;
};

void* run_million(void* arg) {
    auto* r = static_cast<StackRun*>(arg);
    try {
        r->out = run(sym("fx_million"), r->form, 20000000);
    } catch (const std::exception& e) {
        r->error = e.what();
    }
    return nullptr;
}

TEST(HostStack, AMillionCallsRunOnASmallStack) {
    StackRun runs[2] = {{Form::kFast, {}, {}}, {Form::kSlow, {}, {}}};
    for (StackRun& r : runs) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 256 * 1024);
        pthread_t t;
        ASSERT_EQ(pthread_create(&t, &attr, run_million, &r), 0);
        pthread_join(t, nullptr);
        pthread_attr_destroy(&attr);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.out.result.kind, "guest_exception");
        EXPECT_EQ(r.out.ctx.gpr[17], 1000000u);
    }
    expect_same(runs[0].out, runs[1].out);
    EXPECT_GT(runs[0].out.quiet.fast_blocks, 1000000u);
}

TEST(StepFlags, TableAgreesWithTheRuntime) {
    for (unsigned i = 0; i < qel::mips::op_table_size(); ++i) {
        const qel::mips::OpInfo& in = qel::mips::op_table()[i];
        for (uint32_t fill : {0u, 0x03FFFFC0u, 0x0155AAC0u}) {
            uint32_t w = in.match | (fill & ~in.mask);
            EXPECT_EQ(qel::mips::step_flags(w), qel_step_flags(w)) << in.mnemonic << std::hex << " " << w;
        }
    }
}

}  // namespace
