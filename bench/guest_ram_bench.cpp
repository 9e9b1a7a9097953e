// The written-page query of 8 MiB of guest RAM after a frame's writes (64
// pages spread over the RAM), through the kernel's write tracking and by
// comparing all of the RAM with its copy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runtime/platform/memory/guest_ram.h"

namespace {

constexpr size_t kSize = 8u << 20;
constexpr size_t kPages = kSize / 4096;

void written_pages(benchmark::State& state, bool kernel) {
    auto* ram = static_cast<uint8_t*>(qel::qel_guest_ram_allocate(kSize, kernel));
    for (size_t i = 0; i < kSize; i += 64) ram[i] = uint8_t(i >> 6);  // every page in use
    std::vector<int32_t> pages(kPages);
    qel_guest_ram_written_pages(ram, kSize, pages.data(), int64_t(kPages));
    if (kernel && !qel::qel_guest_ram_kernel_tracked(ram)) state.SkipWithError("the kernel does not track writes here");
    uint8_t value = 0;
    for (auto _ : state) {
        ++value;
        for (size_t p = 0; p < 64; ++p) ram[(p * 31 % kPages) * 4096 + 8] = value;
        benchmark::DoNotOptimize(qel_guest_ram_written_pages(ram, kSize, pages.data(), int64_t(kPages)));
    }
    qel::qel_guest_ram_release(ram);
}

void BM_WrittenPagesKernelTracking(benchmark::State& state) { written_pages(state, true); }
BENCHMARK(BM_WrittenPagesKernelTracking);

void BM_WrittenPagesWholeCompare(benchmark::State& state) { written_pages(state, false); }
BENCHMARK(BM_WrittenPagesWholeCompare);

}  // namespace

BENCHMARK_MAIN();
