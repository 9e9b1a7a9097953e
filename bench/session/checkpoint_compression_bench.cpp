// Checkpoint compression speed: packing and expanding the QEZ1 stream of an
// 8 MiB-RAM machine checkpoint, once with mostly-zero RAM (a fresh boot) and
// once with a quarter of the RAM filled with noise (a game in progress).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"
#include "runtime/session/checkpoint_compression.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes& checkpoint(bool busy) {
    static const std::array<Bytes, 2> sparse_and_busy = [] {
        qel_hardware_reset();
        qel::Machine m(8 << 20);
        for (size_t i = 0; i < m.ram.size(); i += 97) m.ram[i] = static_cast<std::uint8_t>(i);
        Bytes sparse = m.save_network_state();
        std::mt19937 rng(1);
        for (size_t i = 0; i < m.ram.size() / 4; ++i) m.ram[i] = static_cast<std::uint8_t>(rng());
        return std::array<Bytes, 2>{std::move(sparse), m.save_network_state()};
    }();
    return sparse_and_busy[busy ? 1 : 0];
}

void BM_CompressCheckpoint(benchmark::State& state) {
    const Bytes& input = checkpoint(state.range(0) != 0);
    size_t packed = 0;
    for (auto _ : state) {
        Bytes stream = qel::net::compress_checkpoint(input);
        packed = stream.size();
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
    state.counters["checkpoint_bytes"] = static_cast<double>(input.size());
    state.counters["stream_bytes"] = static_cast<double>(packed);
}

void BM_DecompressCheckpoint(benchmark::State& state) {
    const Bytes& input = checkpoint(state.range(0) != 0);
    const Bytes stream = qel::net::compress_checkpoint(input);
    for (auto _ : state) {
        Bytes expanded = qel::net::decompress_checkpoint(stream);
        benchmark::DoNotOptimize(expanded.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
    state.counters["stream_bytes"] = static_cast<double>(stream.size());
}

}  // namespace

// Argument 0: mostly-zero RAM; 1: a quarter of the RAM is noise.
BENCHMARK(BM_CompressCheckpoint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressCheckpoint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
