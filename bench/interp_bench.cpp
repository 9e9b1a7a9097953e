// Guest interpreter speed: interpreted guest instructions per host second on
// one core, for an integer loop with a load and a store and for a
// floating-point loop. The program has no translation, so every instruction
// goes from the dispatcher through the step into the interpreter.
// Target: at least 80 M instructions per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/cpu/pc_events.h"
#include "runtime/machine/machine.h"

namespace {

constexpr uint32_t kBase = 0x80010000u;

// 1: addiu v0,v0,1 ; addu v1,v1,v0 ; xor a0,a0,v1 ; lw t1,0(t0) ; sll a1,a0,3 ;
//    sw a1,4(t0) ; daddu a2,a2,a1 ; beq zero,zero,1b ; ori a3,a3,1
const std::vector<uint32_t> kIntegerLoop = {0x24420001, 0x00621821, 0x00832026, 0x8D090000, 0x000428C0,
                                            0xAD050004, 0x00C5302D, 0x1000FFF8, 0x34E70001};
// 1: add.d f0,f0,f2 ; mul.s f4,f4,f6 ; c.lt.d f0,f2 ; addiu v0,v0,1 ; beq zero,zero,1b ; nop
const std::vector<uint32_t> kFloatLoop = {0x46220000, 0x46062102, 0x4622003C, 0x24420001,
                                          0x1000FFFB, 0x00000000};

void no_event(recomp_context*, uint8_t*, unsigned, void*) {}

void interpret_loop(benchmark::State& state, const std::vector<uint32_t>& words, bool program_loaded = false,
                    bool event_handler = false) {
    // The program registers its pc-event handlers at start-up, so the game
    // runs with at least one.
    if (event_handler) qel_set_pc_event_handler(&no_event, nullptr);
    auto m = std::make_unique<qel::Machine>(8u << 20);
    std::memcpy(m->ram.data() + (kBase & 0x1FFFFFFF), words.data(), 4 * words.size());
    m->ctx.cp0[kCp0Status] = 1u << 26;   // kernel mode, FR set
    qel_refresh_status_caches(&m->ctx);
    m->ctx.gpr[8] = 0xFFFFFFFF80100000ull;
    double one = 1.0, tiny = 1e-300;
    std::memcpy(&m->ctx.fpr[0], &tiny, 8);
    std::memcpy(&m->ctx.fpr[2], &one, 8);
    // The game's clock profile: lazy clocks with quiet batching.
    m->disk_attached = true;
    // With a loaded program each step may also arm quiet batching for the next.
    m->program_loaded = program_loaded;
    qel::RunOptions o;
    o.interpreter_costs = true;
    o.instruction_budget = 1000000;
    uint64_t total = 0;
    for (auto _ : state) {
        const uint64_t before = m->ctx.instructions;
        // Each slice starts at the loop head: a budget stop may fall in a delay slot.
        qel::RunResult r = m->run(kBase, o);
        if (r.kind != "instruction_budget") state.SkipWithError(r.message.c_str());
        total += m->ctx.instructions - before;
    }
    state.counters["instructions_per_second"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
    if (event_handler) qel_set_pc_event_handler(nullptr, nullptr);
}

void BM_InterpretIntegerLoop(benchmark::State& state) { interpret_loop(state, kIntegerLoop); }
void BM_InterpretFloatLoop(benchmark::State& state) { interpret_loop(state, kFloatLoop); }
void BM_InterpretIntegerLoopLoadedProgram(benchmark::State& state) { interpret_loop(state, kIntegerLoop, true); }
void BM_InterpretIntegerLoopEventHandler(benchmark::State& state) { interpret_loop(state, kIntegerLoop, true, true); }
void BM_InterpretFloatLoopEventHandler(benchmark::State& state) { interpret_loop(state, kFloatLoop, true, true); }

BENCHMARK(BM_InterpretIntegerLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterpretFloatLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterpretIntegerLoopLoadedProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterpretIntegerLoopEventHandler)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterpretFloatLoopEventHandler)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
