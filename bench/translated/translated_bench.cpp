// Speed of translated guest code: guest instructions and cycles per host
// second for a fixture loop, in the fast form (blocks admitted under quiet
// batching) and in the slow form (every instruction stepped: checked steps
// when batching is never armed; quiet steps when the loop's blocks are forced
// slow, built as translated_stub_bench). Targets: fast at least 250 M guest
// cycles/s on one core, slow at least 50 M.
#include <benchmark/benchmark.h>

#include <memory>

#include "runtime/machine/machine.h"
#include "tools/translate/elf_image.h"

namespace {

void run_spin(benchmark::State& state, bool fast) {
    const uint32_t iterations = 200000;
    auto elf = qel::translate::ElfImage::load(QEL_FIXTURE_ELF);
    auto m = std::make_unique<qel::Machine>(8u << 20);
    m->load_elf(QEL_FIXTURE_ELF);
    m->disk_attached = true;   // quiet batching needs the lazy clocks of a disk-backed run
    qel::RunOptions o;
    o.interpreter_costs = true;
    o.quiet_instruction_hooks = fast;
    o.instruction_budget = 100u * iterations;
    const uint32_t entry = elf.symbol("fx_spin");
    uint64_t instructions = 0, cycles = 0;
    for (auto _ : state) {
        m->ctx.gpr[4] = iterations;
        uint64_t i0 = m->ctx.instructions, c0 = m->ctx.cycles;
        qel::RunResult r = m->run(entry, o);
        if (r.kind != "guest_exception") state.SkipWithError(r.message.c_str());
        instructions += m->ctx.instructions - i0;
        cycles += m->ctx.cycles - c0;
    }
    state.counters["guest_instructions_per_s"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
    state.counters["guest_cycles_per_s"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
    state.counters["fast_blocks"] = static_cast<double>(m->quiet.fast_blocks);
}

#ifdef QEL_BENCH_SPIN_STUBBED
void BM_TranslatedLoopSlowQuietSteps(benchmark::State& state) { run_spin(state, true); }
BENCHMARK(BM_TranslatedLoopSlowQuietSteps)->Unit(benchmark::kMillisecond);
#else
void BM_TranslatedLoopFast(benchmark::State& state) { run_spin(state, true); }
void BM_TranslatedLoopSlowCheckedSteps(benchmark::State& state) { run_spin(state, false); }
BENCHMARK(BM_TranslatedLoopFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslatedLoopSlowCheckedSteps)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
