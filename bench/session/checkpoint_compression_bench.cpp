// Checkpoint compression speed and size: packing and expanding the QEZ1
// stream of an 8 MiB-RAM machine checkpoint, once with mostly-zero RAM (a
// fresh boot) and once with a quarter of the RAM filled with noise (a game in
// progress), and of the largest checkpoint the stream takes (64 MiB, those
// two checkpoints repeated).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"
#include "runtime/session/fast_boot/checkpoint_compression.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes& machine_checkpoint(bool busy) {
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

const Bytes& largest_checkpoint() {
    static const Bytes bytes = [] {
        Bytes out;
        out.reserve(qel::net::kMaxCheckpointBytes);
        for (bool busy = false; out.size() < qel::net::kMaxCheckpointBytes; busy = !busy) {
            const Bytes& part = machine_checkpoint(busy);
            out.insert(out.end(), part.begin(),
                       part.begin() + static_cast<std::ptrdiff_t>(
                                          std::min<size_t>(part.size(), qel::net::kMaxCheckpointBytes - out.size())));
        }
        return out;
    }();
    return bytes;
}

const Bytes& checkpoint(std::int64_t kind) { return kind == 2 ? largest_checkpoint() : machine_checkpoint(kind != 0); }

void BM_CompressCheckpoint(benchmark::State& state) {
    const Bytes& input = checkpoint(state.range(0));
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
    const Bytes& input = checkpoint(state.range(0));
    const Bytes stream = qel::net::compress_checkpoint(input);
    for (auto _ : state) {
        Bytes expanded = qel::net::decompress_checkpoint(stream);
        benchmark::DoNotOptimize(expanded.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
    state.counters["stream_bytes"] = static_cast<double>(stream.size());
}

}  // namespace

// Argument 0: mostly-zero RAM; 1: a quarter of the RAM is noise; 2: 64 MiB.
BENCHMARK(BM_CompressCheckpoint)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressCheckpoint)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
