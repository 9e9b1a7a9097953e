// The party's synchronization as a run makes it, machine side: the host's
// save (the run's party checkpoint) after the game wrote some RAM pages, and
// a member's transactional load of a checkpoint, on an 8 MiB machine on the
// reset board. The compression between them is the same work either way and
// is left out. The checkpoint's copies use up to three threads: give the
// process three cores.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/checkpoint_machine.h"
#include "runtime/session/run_context.h"
#include "runtime/session/run_thread.h"

namespace {

using qel::bench::write_pages;

qel::Machine& machine() { return qel::bench::checkpoint_machine(); }

// The host's save for each synchronization, the game having written the
// argument's count of pages since the one before.
void BM_PartyHostSave(benchmark::State& state) {
    qel::Machine& m = machine();
    qel::RunContext run(m);
    uint8_t value = 0;
    size_t bytes = party_checkpoint_produce(run).size();
    for (auto _ : state) {
        write_pages(m, state.range(0), ++value);
        const std::vector<uint8_t>& saved = party_checkpoint_produce(run);
        bytes = saved.size();
        benchmark::DoNotOptimize(saved.data());
    }
    state.counters["checkpoint_bytes"] = static_cast<double>(bytes);
    state.counters["copied_bytes"] = static_cast<double>(run.saves.copied_bytes());
}

// A member's load of the host's checkpoint over its own machine. (The host
// never loads its own save; its machine and a member's are apart.)
void BM_PartyMemberLoad(benchmark::State& state) {
    qel::Machine& m = machine();
    qel::RunContext run(m);
    const std::vector<uint8_t> received = m.save_network_state();
    for (auto _ : state) party_checkpoint_consume(run, received);
}

}  // namespace

BENCHMARK(BM_PartyHostSave)->ArgName("pages")->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PartyMemberLoad)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
