// The four idle loops in translated code, at their addresses: a guest program
// waits in each while a timer interrupt advances the words they poll, and the
// run ends with the same state, RAM and counters whether the idle-loop runner
// and the fast-forward are on or off.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"
#include "tools/translate/elf_image.h"

namespace qel {
namespace {

const translate::ElfImage& fixture() {
    static const translate::ElfImage elf = translate::ElfImage::load(QEL_IDLE_FIXTURE_ELF);
    return elf;
}

struct Outcome {
    RunResult result;
    uint64_t gpr[32];
    uint64_t cp0[32];
    uint32_t words[4];   // tick, stored difference, swap source, swap target
    uint64_t timer_interrupts;
    uint64_t runner_entries;
    uint64_t runner_instructions;
    uint64_t skipped[3];
};

Outcome run_loops(bool accelerated, bool quiet_hooks) {
    qel_hardware_reset();
    Machine m(8 << 20);
    m.load_elf(QEL_IDLE_FIXTURE_ELF);
    RunOptions o;
    o.interpreter_costs = true;
    o.dispatch_exceptions = true;
    o.instruction_budget = 5'000'000;
    o.idle_fast_forward = accelerated;
    o.idle_loop_runner = accelerated;
    o.quiet_instruction_hooks = quiet_hooks;
    Outcome out;
    out.result = m.run(fixture().symbol("il_main"), o);
    std::memcpy(out.gpr, m.ctx.gpr, sizeof out.gpr);
    std::memcpy(out.cp0, m.ctx.cp0, sizeof out.cp0);
    for (unsigned i = 0; i < 4; ++i)
        std::memcpy(&out.words[i], m.ram.data() + (i == 0 ? 0x21CC94 : i == 1 ? 0x21CC98 : i == 2 ? 0x21CC40 : 0x21CC80), 4);
    out.timer_interrupts = m.timer_interrupts;
    out.runner_entries = m.idle_runner_entries;
    out.runner_instructions = m.idle_runner_instructions;
    std::memcpy(out.skipped, m.idle_skipped_cycles, sizeof out.skipped);
    return out;
}

TEST(TranslatedIdleLoops, SameRunWithTheRunnerAndFastForwardOnAndOff) {
    for (bool quiet_hooks : {false, true}) {
        SCOPED_TRACE(quiet_hooks ? "quiet batching" : "no quiet batching");
        Outcome stepped = run_loops(false, quiet_hooks);
        Outcome fast = run_loops(true, quiet_hooks);
        ASSERT_EQ(stepped.result.kind, "boot_rom_entry") << stepped.result.message;
        EXPECT_EQ(fast.result.kind, stepped.result.kind) << fast.result.message;
        EXPECT_EQ(fast.result.instructions, stepped.result.instructions);
        EXPECT_EQ(fast.result.cycles, stepped.result.cycles);
        for (unsigned r = 0; r < 32; ++r) EXPECT_EQ(fast.gpr[r], stepped.gpr[r]) << "gpr " << r;
        for (unsigned r = 0; r < 32; ++r) EXPECT_EQ(fast.cp0[r], stepped.cp0[r]) << "cp0 " << r;
        for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(fast.words[i], stepped.words[i]) << "data word " << i;
        EXPECT_EQ(fast.timer_interrupts, stepped.timer_interrupts);
        EXPECT_GE(stepped.words[0], 5u) << "the ticks that ended the waits";
        EXPECT_EQ(stepped.runner_entries, 0u);
        EXPECT_GE(fast.runner_entries, 4u) << "each loop was run natively";
        EXPECT_GT(fast.runner_instructions, 0u);
        EXPECT_GT(fast.skipped[0], 0u) << "count delay skipped";
    }
}

}  // namespace
}  // namespace qel
