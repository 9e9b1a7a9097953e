// The presenter benchmarks' timed loop: each iteration uploads a changed
// 512 by 384 arcade picture, renders and presents it and waits for the GPU;
// the mean frame time goes to the "frame_ms" counter.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "runtime/gpu/presenter/gpu_presenter.h"

namespace qel::gpu::bench {

inline void time_presenter_frames(benchmark::State& state, GpuPresenter& presenter) {
    std::vector<std::uint32_t> pixels(512 * 384);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint32_t>(i * 2654435761u) | 0xFF000000u;
    std::uint64_t sequence = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        pixels[sequence % pixels.size()] ^= 0x00FFFFFFu;
        presenter.submit_cpu_image(pixels.data(), 512, 384, ++sequence);
        presenter.render_and_present();
        presenter.wait_for(presenter.fence_value());
    }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["frame_ms"] = elapsed.count() / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}

}  // namespace qel::gpu::bench
