// The effect frame's cost for a full budget of 960 groups, and the
// reference particle simulation over a 12,288-particle pool.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/renderer/effects/effect_frame.h"
#include "runtime/renderer/effects/particle_sim.h"

namespace qel::effects {
namespace {

void fill_groups(EffectFrame& fx, std::uint32_t n) {
    const float vel[3] = {0, 1, 0}, col[3] = {1, 0.5f, 0.2f};
    for (std::uint32_t i = 0; i < n; ++i) {
        const float pos[3] = {static_cast<float>(i % 32), 1, static_cast<float>(i / 32)};
        const std::uint32_t count = fx.spawn_book.accumulate(i, 20, fx.dt, fx.frame_counter) + 1;
        fx.group(static_cast<FxKind>(i % 16), pos, 0.5f, vel, 0.8f, col, 0.6f, 0.4f, 2, 0.8f, count,
                 fx_seed(i, 7, fx.frame_counter));
    }
}

void BM_EffectFrame960Groups(benchmark::State& state) {
    EffectFrame fx;
    DecalPool decals(64);
    FootprintTracker steps;
    float t = 10;
    for (auto _ : state) {
        t += 1.0f / 60;
        fx.begin({t, 0}, decals, steps);
        fill_groups(fx, 960);
        benchmark::DoNotOptimize(assign_firsts(fx.groups));
    }
}
BENCHMARK(BM_EffectFrame960Groups)->Unit(benchmark::kMicrosecond);

void BM_ParticleSimulation(benchmark::State& state) {
    std::vector<FxParticle> pool(12288);
    EffectFrame fx;
    DecalPool decals(64);
    FootprintTracker steps;
    fx.begin({1, 0}, decals, steps);
    fx.begin({1.02f, 0}, decals, steps);
    fill_groups(fx, 960);
    const std::uint32_t total = assign_firsts(fx.groups);
    FxSimStep s;
    s.dt = 1.0f / 60;
    s.turbulence = 0.6f;
    s.floor = 0;
    std::uint32_t head = simulate_pool(pool, fx.groups, total, 0, true, s);
    for (auto _ : state) {
        s.time += s.dt;
        head = simulate_pool(pool, fx.groups, total, head, false, s);
        benchmark::DoNotOptimize(pool.data());
    }
}
BENCHMARK(BM_ParticleSimulation)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qel::effects

BENCHMARK_MAIN();
