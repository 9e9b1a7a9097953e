// The particle simulation of a full frame (960 groups into a 24,576-particle
// pool, then stepping it) on the Vulkan device, with the GPU time of each
// step from the effect timestamps; skipped without a Vulkan device.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/effects/remade_game_effects/effect_frame.h"
#include "runtime/renderer/effects/remade_game_effects/gpu/gpu_fx.h"

namespace qel::effects {
namespace {

void BM_GpuParticleStep960Groups(benchmark::State& state) {
    std::unique_ptr<gpu::Device> device;
    try {
        device = gpu::create_vulkan_device();
    } catch (const gpu::DeviceUnavailable& e) {
        // Without a device the benchmark is reported as skipped with the exception's text, and
        // returns before creating any folder or GPU object.
        state.SkipWithError(e.what());
        return;
    }
    // The process id keeps concurrent runs from sharing a cache folder, which is removed at the
    // end.
    const auto folder = std::filesystem::temp_directory_path() / ("fx_bench_cache_" + std::to_string(::getpid()));
    gpu::prepare_private_folder(folder);
    const gpu::ShaderCache cache(folder);
    GpuFxConfig config;
    config.pool = 24576;
    config.particles = true;
    config.heap = device->create_descriptor_heap(gpu::DescriptorKind::shader_resource, 1);
    GpuFx fx(*device, cache, config);
    EffectFrame frame;
    DecalPool decals(64);
    FootprintTracker steps;
    frame.begin({1, 0}, decals, steps);
    const float vel[3] = {0, 1, 0}, col[3] = {1, 0.5f, 0.2f};
    for (std::uint32_t i = 0; i < 960; ++i) {
        const float pos[3] = {static_cast<float>(i % 32), 1, static_cast<float>(i / 32)};
        // Twelve particles for each of 960 groups make 11,520, less than half the pool. The
        // multiplier gives every group a different seed.
        frame.group(static_cast<FxKind>(i % 16), pos, 0.5f, vel, 0.8f, col, 0.6f, 0.4f, 2, 0.8f, 12, i * 7919u);
    }
    const std::uint32_t total = assign_firsts(frame.groups);
    auto list = device->create_command_list();
    const gpu::Fence fence = device->create_fence(0);
    std::uint64_t value = 0;
    FxConstants c{};
    c.simp[3] = 1.1f;
    c.upv[3] = 0;
    std::uint32_t head = 0;
    bool clear = true;
    double gpu_ms = 0;
    std::uint64_t measured = 0;
    // Milliseconds per timestamp tick: a frequency of 1,000,000,000 gives 0.000001. The lower
    // bound of 1 prevents a division by zero.
    const double tick_ms = 1000.0 / static_cast<double>(std::max<std::uint64_t>(device->info().timestamp_frequency, 1));
    for (auto _ : state) {
        c.tm[2] += 1.0f / 60;
        c.tm[3] = 1.0f / 60;
        fx.stamp(*list, 0);
        fx.simulate(*list, 0, c, frame.groups, total, head, clear);
        fx.stamp(*list, 1);
        fx.resolve_stamps(*list, 0, 3);
        list->close();
        device->execute(*list);
        device->signal(fence, ++value);
        // Waiting for each submission keeps one frame in flight, so the command list can be reset
        // and slot 0's stamps read back below.
        device->wait(fence, value, 20000);
        list->reset();
        // The head wraps round the pool: 0, 11,520, 23,040, then 34,560 becomes 9,984.
        head = (head + total) % config.pool;
        clear = false;
        const auto s = fx.read_stamps(0);
        // Only frames with timestamps in rising order count, which also keeps the unsigned
        // difference from wrapping. The mean is therefore taken over the measured frames, not all
        // iterations.
        if (fx.timestamps() && s[1] > s[0]) {
            gpu_ms += static_cast<double>(s[1] - s[0]) * tick_ms;
            ++measured;
        }
    }
    if (measured > 0) state.counters["gpu_ms"] = gpu_ms / static_cast<double>(measured);
    std::filesystem::remove_all(folder);
}
// A fixed count replaces the library's own choice of iterations.
BENCHMARK(BM_GpuParticleStep960Groups)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace
}  // namespace qel::effects

BENCHMARK_MAIN();
