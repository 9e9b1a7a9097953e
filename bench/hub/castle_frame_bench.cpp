// One castle frame of the realm hub: the portal's scenery built over the
// realm table (17,928 curtain triangles plus clouds, moon, bats, banners,
// fires and rain) and every (layer, mode) group written as screen vertices,
// with the tint grid, as the hub pass does on the render thread. The castle
// is the heaviest builder; the goal is well under a 60 Hz frame (16.7 ms) on
// one core, under 4 ms.
#include <benchmark/benchmark.h>

#include "bench/hub/hub_frame_fixture.h"

namespace {

using namespace qel::scene_render::realm_hub;

void BM_CastleFrame(benchmark::State& state) {
    bench::HubFrameFixture c;
    c.add_anchor(0x7F, 0x80100000u).view[11] = 30;
    float t = 9.0f;
    std::size_t written = 0;
    for (auto _ : state) {
        written += c.build_and_write(t);
        benchmark::DoNotOptimize(c.vertices.data());
        t += 1.0f / 60;
    }
    state.counters["prims"] = double(c.fx.prims.size());
    state.counters["vertices/frame"] = double(written) / double(state.iterations());
}
BENCHMARK(BM_CastleFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
