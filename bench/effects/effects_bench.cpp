// The effect frame's cost for a full budget of 960 groups, and the
// reference particle simulation over a 12,288-particle pool.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/renderer/effects/remade_game_effects/effect_frame.h"
#include "runtime/renderer/effects/remade_game_effects/particle_sim.h"
#include "runtime/renderer/effects/remade_game_effects/sources/fx_gather.h"

namespace qel::effects {
namespace {

// Needs a prior begin() on the frame, because it reads the frame's dt and counter. Groups lie on a
// grid 32 wide (i = 33 gives x = 1, z = 1), and the kinds repeat every 16, so 960 groups use each
// kind 60 times.
void fill_groups(EffectFrame& fx, std::uint32_t n) {
    const float vel[3] = {0, 1, 0}, col[3] = {1, 0.5f, 0.2f};
    for (std::uint32_t i = 0; i < n; ++i) {
        const float pos[3] = {static_cast<float>(i % 32), 1, static_cast<float>(i / 32)};
        // The added one keeps a group from being empty on frames where the accumulator yields
        // nothing.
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
        // Time moves on by a 60 Hz frame before each begin(), so no two frames start at the same
        // time.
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
    // The second begin(), 0.02 s after the first, gives the frame an earlier time to follow before
    // the groups are filled.
    fx.begin({1.02f, 0}, decals, steps);
    fill_groups(fx, 960);
    const std::uint32_t total = assign_firsts(fx.groups);
    FxSimStep s;
    s.dt = 1.0f / 60;
    s.turbulence = 0.6f;
    s.floor = 0;
    // The first step runs untimed, from head 0 and with the flag that later steps pass as false.
    // Each later step takes the head returned by the one before, so the order of calls matters.
    std::uint32_t head = simulate_pool(pool, fx.groups, total, 0, true, s);
    for (auto _ : state) {
        // The groups and their total stay fixed while the time advances, so the loop measures
        // simulation alone, without gathering or numbering groups.
        s.time += s.dt;
        head = simulate_pool(pool, fx.groups, total, head, false, s);
        benchmark::DoNotOptimize(pool.data());
    }
}
BENCHMARK(BM_ParticleSimulation)->Unit(benchmark::kMicrosecond);

// Every texture is a torch.
class TorchTextures : public DrawableServices {
public:
    std::string_view name(std::uint32_t) override { return "TORCH"; }
    std::uint8_t kind_of(std::uint32_t) override { return 0x01; }
};

// The whole gatherer over a busy scene: 960 game particles born every
// frame, 80 torches, rain and living air, at the high level.
void BM_EffectGatherBusyScene(benchmark::State& state) {
    EffectFrame fx;
    DecalPool decals(192);
    FootprintTracker steps;
    scene::ParticleSystem system;
    system.node = 1;
    system.particle_count = 960;
    std::vector<scene::Particle> particles(960);
    for (std::size_t i = 0; i < particles.size(); ++i) {
        particles[i].slot = static_cast<std::int16_t>(i);
        particles[i].size = 0.4f;
        particles[i].rgba[0] = 0x19, particles[i].rgba[1] = 0x80, particles[i].rgba[2] = 0xE6, particles[i].rgba[3] = 0xFF;
    }
    std::vector<DrawableObject> torches(80);
    for (std::size_t i = 0; i < torches.size(); ++i) {
        DrawableObject& o = torches[i];
        // Ids start at 1, leaving 0 unused.
        o.id = static_cast<std::uint32_t>(i + 1);
        o.radius = 1;
        o.has_mesh = true;
        o.transform[0][0] = o.transform[1][1] = o.transform[2][2] = 1;
        // Ten torches to a row: x runs from -5 to 4 and z from 10 to 17. Torch 37 stands at x = 2,
        // z = 13.
        o.transform[0][3] = static_cast<float>(i % 10) - 5;
        o.transform[2][3] = 10 + static_cast<float>(i / 10);
        o.parts.push_back({0x10001u, {0, 0, 0}, 0.5f});
    }
    TorchTextures textures;
    float t = 10;
    float age = 0;
    for (auto _ : state) {
        t += 1.0f / 60;
        // From 0 the age goes 0.6, 1.2, 0 and round again, so it falls back every third iteration.
        // All particles share it and therefore restart together.
        age = age > 1 ? 0 : age + 0.6f;  // every particle reborn every few frames
        for (scene::Particle& p : particles) p.age = age;
        fx.begin({t, 0}, decals, steps);
        // Rebuilt in each iteration, so filling it is part of the measured time. It refers to the
        // particles and textures declared above, which must outlive the call.
        FxGatherInput in;
        in.gates.fx_level = 2;
        in.gates.has_particles = true;
        in.gates.decals_level = 2;
        in.gates.has_decals = true;
        in.gates.mode = in.mode = 0x400F;
        in.game_time = t;
        in.psys = {std::span<const scene::ParticleSystem>(&system, 1), particles, 1, {}};
        in.drawables.objects = torches;
        in.drawable_services = &textures;
        in.realm = 1;
        in.weather_level = 2;
        in.weather_kind = 1;
        in.weather_intensity = 0.8f;
        benchmark::DoNotOptimize(fx_gather(fx, decals, steps, in));
        benchmark::DoNotOptimize(assign_firsts(fx.groups));
    }
    // Read after the loop, so it shows the groups left by the last iteration.
    state.counters["groups"] = static_cast<double>(fx.groups.size());
}
BENCHMARK(BM_EffectGatherBusyScene)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qel::effects

BENCHMARK_MAIN();
