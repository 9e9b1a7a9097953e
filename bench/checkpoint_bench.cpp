// Machine checkpoint speed: saving and loading (plain and transactional) the
// whole QELNET1 state of an 8 MiB machine on the reset board, and a kept
// checkpoint saved over and loaded back with some RAM pages written before
// each. The memory images are copied by up to three threads: give the
// process three cores.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <vector>

#include "bench/checkpoint_machine.h"
#include "runtime/machine/kept_checkpoint.h"

namespace {

using qel::bench::write_pages;

qel::Machine& machine() { return qel::bench::checkpoint_machine(); }

// Page faults of the process so far (minor and major): a checkpoint that
// writes into memory it already has faults none.
std::uint64_t page_faults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return std::uint64_t(u.ru_minflt) + std::uint64_t(u.ru_majflt);
}

void count_faults(benchmark::State& state, std::uint64_t before) {
    state.counters["page_faults"] =
        benchmark::Counter(double(page_faults() - before), benchmark::Counter::kAvgIterations);
}

void BM_CheckpointSave(benchmark::State& state) {
    qel::Machine& m = machine();
    size_t bytes = 0;
    const std::uint64_t faults = page_faults();
    for (auto _ : state) {
        std::vector<uint8_t> saved = m.save_network_state();
        bytes = saved.size();
        benchmark::DoNotOptimize(saved.data());
    }
    count_faults(state, faults);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["checkpoint_bytes"] = static_cast<double>(bytes);
}

// Saving over the previous checkpoint's buffer, as the attract demos keep
// the game's state.
void BM_CheckpointSaveReused(benchmark::State& state) {
    qel::Machine& m = machine();
    std::vector<uint8_t> saved = m.save_network_state();
    const std::uint64_t faults = page_faults();
    for (auto _ : state) {
        m.save_network_state(saved);
        benchmark::DoNotOptimize(saved.data());
    }
    count_faults(state, faults);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * saved.size()));
}

void load(benchmark::State& state, bool transactional) {
    qel::Machine& m = machine();
    const std::vector<uint8_t> saved = m.save_network_state();
    const std::uint64_t faults = page_faults();
    for (auto _ : state) m.load_network_state(saved, transactional);
    count_faults(state, faults);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * saved.size()));
}

void BM_CheckpointLoad(benchmark::State& state) { load(state, false); }
void BM_CheckpointLoadTransactional(benchmark::State& state) { load(state, true); }

// A save and the load of what it saved, as a rollback makes them (the goal:
// at most 3 ms together).
void BM_CheckpointSaveAndLoad(benchmark::State& state) {
    qel::Machine& m = machine();
    const std::uint64_t faults = page_faults();
    for (auto _ : state) {
        const std::vector<uint8_t> saved = m.save_network_state();
        m.load_network_state(saved, false);
    }
    count_faults(state, faults);
}

// The same with the checkpoint's buffer reused from one save to the next.
void BM_CheckpointSaveAndLoadReused(benchmark::State& state) {
    qel::Machine& m = machine();
    std::vector<uint8_t> saved = m.save_network_state();
    const std::uint64_t faults = page_faults();
    for (auto _ : state) {
        m.save_network_state(saved);
        m.load_network_state(saved, false);
    }
    count_faults(state, faults);
}

// A consumer that keeps its checkpoint, as a rollback does: the game runs
// (writing the argument's count of RAM pages), a save over the kept
// checkpoint, the game runs on, and the kept checkpoint is loaded back. The
// graphics memories stay as they are. Counts the memory bytes that each
// save and load copied.
void BM_KeptCheckpointSaveAndLoad(benchmark::State& state) {
    qel::Machine& m = machine();
    qel::KeptCheckpoint kept;
    m.save_network_state(kept);
    m.load_network_state(kept, false);
    uint64_t copied = 0;
    uint8_t value = 0;
    const std::uint64_t faults = page_faults();
    for (auto _ : state) {
        write_pages(m, state.range(0), ++value);
        m.save_network_state(kept);
        copied += kept.copied_bytes();
        write_pages(m, state.range(0), ++value);
        m.load_network_state(kept, false);
        copied += kept.copied_bytes();
    }
    count_faults(state, faults);
    state.counters["copied_bytes"] = benchmark::Counter(double(copied), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_CheckpointSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckpointSaveReused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckpointLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckpointLoadTransactional)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckpointSaveAndLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckpointSaveAndLoadReused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeptCheckpointSaveAndLoad)->ArgName("pages")->Arg(0)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
