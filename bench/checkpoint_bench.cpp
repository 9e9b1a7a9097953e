// Machine checkpoint speed: saving and loading (plain and transactional) the
// whole QELNET1 state of an 8 MiB machine on the reset board.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"

namespace {

qel::Machine& machine() {
    static qel::Machine* m = [] {
        qel_hardware_reset();
        auto* made = new qel::Machine(8 << 20);
        for (size_t i = 0; i < made->ram.size(); i += 97) made->ram[i] = static_cast<uint8_t>(i);
        return made;
    }();
    return *m;
}

void BM_CheckpointSave(benchmark::State& state) {
    qel::Machine& m = machine();
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> saved = m.save_network_state();
        bytes = saved.size();
        benchmark::DoNotOptimize(saved.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["checkpoint_bytes"] = static_cast<double>(bytes);
}

void load(benchmark::State& state, bool transactional) {
    qel::Machine& m = machine();
    const std::vector<uint8_t> saved = m.save_network_state();
    for (auto _ : state) m.load_network_state(saved, transactional);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * saved.size()));
}

void BM_CheckpointLoad(benchmark::State& state) { load(state, false); }
void BM_CheckpointLoadTransactional(benchmark::State& state) { load(state, true); }

// A save and the load of what it saved, as a rollback makes them (the goal:
// at most 3 ms together).
void BM_CheckpointSaveAndLoad(benchmark::State& state) {
    qel::Machine& m = machine();
    for (auto _ : state) {
        const std::vector<uint8_t> saved = m.save_network_state();
        m.load_network_state(saved, false);
    }
}

BENCHMARK(BM_CheckpointSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckpointLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckpointLoadTransactional)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckpointSaveAndLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
