// Guest programs with nested short loops (fixtures/nested_loops.c), built by
// the cross compiler at the level this test program names and translated as
// the game's program is: interpreted with no translation in the way and
// translated in the fast form (blocks), they leave identical registers,
// counters, RAM and stop, and their results are those of the host build of
// the same source.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/cpu/interp/guest_interp.h"
#include "runtime/cpu/runtime.h"
#include "runtime/machine/machine.h"
#include "tools/translate/elf_image.h"

// The programs compiled for the host: the reference for the guest's results.
namespace host {
#include "tests/cpu/nested_loops/fixtures/nested_loops.c"
}  // namespace host

namespace {

constexpr uint64_t kRam = 8u << 20;
constexpr uint64_t kBudget = 20000000;

const qel::translate::ElfImage& program() {
    static const qel::translate::ElfImage elf = qel::translate::ElfImage::load(QEL_NESTED_LOOPS_ELF);
    return elf;
}

struct Outcome {
    qel::RunResult result;
    recomp_context ctx;
    std::vector<uint8_t> ram;
    uint64_t interpreted_units = 0, fast_blocks = 0, fast_instructions = 0;
};

Outcome run(bool interpreted) {
    auto m = std::make_unique<qel::Machine>(kRam);
    m->load_elf(QEL_NESTED_LOOPS_ELF);
    m->disk_attached = true;   // lazy clocks, so the fast form may run blocks
    if (interpreted) {
        // Every dispatch goes to the interpreter before any translated
        // function is looked up: the program runs as if none existed.
        m->hle_hook = [](qel::GuestCpu& mm, uint32_t& at) {
            const uint32_t p = at;
            qel::guest_interpret(mm.ram.data(), &mm.ctx, p);
            return true;
        };
    }
    qel::RunOptions o;
    o.interpreter_costs = true;
    o.instruction_budget = kBudget;
    o.interpret_untranslated = false;
    const uint64_t units = qel::guest_interp_stats().units;
    Outcome out;
    out.result = m->run(program().symbol("nl_entry"), o);
    out.ctx = m->ctx;
    out.ram.assign(m->ram.begin(), m->ram.end());
    out.interpreted_units = qel::guest_interp_stats().units - units;
    out.fast_blocks = m->quiet.fast_blocks;
    out.fast_instructions = m->quiet.fast_instructions;
    return out;
}

uint32_t ram_word(const Outcome& o, uint32_t vaddr) {
    uint32_t v;
    std::memcpy(&v, o.ram.data() + (vaddr & 0x1FFFFFFF), 4);
    return v;
}

TEST(NestedLoops, TranslatedRunsAgreeWithTheInterpreterAndTheHostBuild) {
    SCOPED_TRACE("the programs built at -O" + std::to_string(QEL_NESTED_LOOPS_LEVEL));
    host::nl_main();
    const Outcome interpreted = run(true);
    const Outcome fast = run(false);
    ASSERT_EQ(interpreted.result.kind, "guest_exception") << interpreted.result.message;
    EXPECT_EQ(interpreted.result.pc, program().symbol("nl_entry") + 12) << "the closing system call";
    EXPECT_GT(interpreted.interpreted_units, 0u);
    EXPECT_EQ(fast.interpreted_units, 0u) << "every function of the programs is translated";
    // Most of the work runs as blocks chained in their loops.
    EXPECT_GT(fast.fast_instructions, fast.ctx.instructions / 2);

    EXPECT_EQ(fast.result.kind, interpreted.result.kind);
    EXPECT_EQ(fast.result.message, interpreted.result.message);
    EXPECT_EQ(fast.result.pc, interpreted.result.pc);
    EXPECT_EQ(fast.result.instructions, interpreted.result.instructions);
    EXPECT_EQ(fast.result.cycles, interpreted.result.cycles);
    for (unsigned r = 0; r < 32; ++r) EXPECT_EQ(fast.ctx.gpr[r], interpreted.ctx.gpr[r]) << "r" << r;
    EXPECT_EQ(fast.ctx.hi, interpreted.ctx.hi);
    EXPECT_EQ(fast.ctx.lo, interpreted.ctx.lo);
    EXPECT_EQ(fast.ctx.pc, interpreted.ctx.pc);
    for (unsigned r : {kCp0Status, kCp0Cause, kCp0Epc, kCp0BadVAddr})
        EXPECT_EQ(fast.ctx.cp0[r], interpreted.ctx.cp0[r]) << "cp0 " << r;
    EXPECT_EQ(fast.ctx.instructions, interpreted.ctx.instructions);
    EXPECT_EQ(fast.ctx.cycles, interpreted.ctx.cycles);
    EXPECT_EQ(fast.ctx.pending_cycles, interpreted.ctx.pending_cycles);
    EXPECT_TRUE(fast.ram == interpreted.ram) << "guest RAM differs";

    const uint32_t results = program().symbol("nl_results");
    for (unsigned i = 0; i < 10; ++i) EXPECT_EQ(ram_word(fast, results + 4 * i), host::nl_results[i]) << "result " << i;
}

}  // namespace
