// Blending two captures of a 2,000-object scene for one picture between the
// game's frames (the scene driver does this up to twice per refresh), with
// sprites and a particle system; the figure is set against the renderer's
// refresh budget (the blend runs on the presenter's thread).
#include <benchmark/benchmark.h>

#include "runtime/scene/interpolation/scene_interpolator.h"

namespace {

using namespace qel::scene;

SceneFrame capture(uint64_t seq, float shift) {
    SceneFrame f;
    f.capture_seq = seq;
    f.camera.ram_24b040 = 1;
    f.camera.params_a[7] = 1;
    f.camera.view = {1, 0, 0, 0, 1, 0, 0, 0, 1, -shift, 0, -100};
    f.camera.root = mat_rigid_inverse(f.camera.view);
    for (uint32_t k = 0; k < 2000; ++k) {
        SceneObject o;
        o.node = 0x80100000 + 0x40 * k;
        o.serial = k;
        o.flags = k % 7 == 3 ? 0x800 : 0;
        o.deferred = k % 7 == 3;
        o.world = {1, 0, 0, 0, 1, 0, 0, 0, 1, float(k % 50) * 4 + shift, 0, float(k / 50) * 4};
        o.prev_part = k % 5 == 0 ? 7 : 0;
        o.part = 8;
        o.blend_frames = 4;
        f.objects.push_back(o);
    }
    for (uint32_t k = 0; k < 64; ++k) {
        SpriteNode s;
        s.node = 0x80200000 + 0x20 * k;
        s.view_position[0] = float(k) + shift;
        f.sprites.push_back(s);
    }
    ParticleSystem ps;
    ps.header = 0x80300000;
    ps.h_88 = 100 + uint32_t(shift);
    ps.phase_age = 30;
    ps.h_61 = 30;
    ps.particle_count = 200;
    for (int k = 0; k < 200; ++k) {
        Particle p;
        p.slot = int16_t(k);
        p.age = float(k % 50) + shift;
        f.particles.push_back(p);
    }
    f.particle_systems.push_back(ps);
    return f;
}

void BM_Interpolate2000Objects(benchmark::State& state) {
    const SceneFrame older = capture(1, 0), newer = capture(2, 1);
    SceneInterpolator s;
    s.require_consecutive = true;
    SceneFrame out;
    float t = 0.1f;
    for (auto _ : state) {
        const InterpolationReport r = s.interpolate(older, newer, t, out);
        benchmark::DoNotOptimize(r);
        t = t > 0.8f ? 0.1f : t + 0.1f;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2000);
}
BENCHMARK(BM_Interpolate2000Objects)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
