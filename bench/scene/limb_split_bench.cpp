// The limb split of character meshes of 2,000 and 5,000 triangles: one body
// of joined blocks, and the worst case of the merge loop, a mesh of loose
// chips (of two triangles, or of one) too far apart to be absorbed, each its
// own part until merged.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/scene/assets/limb_split.h"
#include "tests/scene/assets/limb_mesh_fixture.h"

namespace {

using qel::scene::test::LimbMeshBuilder;
using qel::scene::test::loose_chips;
using qel::scene::test::stacked_body;

void split(benchmark::State& state, const LimbMeshBuilder& b) {
    std::vector<uint8_t> labels;
    float centres[10][4], joints[10][4];
    for (auto _ : state) {
        qel::scene::limb_split(b.mesh, 6, &labels, centres, joints);
        benchmark::DoNotOptimize(labels.data());
    }
}

void BM_LimbSplitBody(benchmark::State& state) { split(state, stacked_body(size_t(state.range(0)))); }
void BM_LimbSplitLooseChips(benchmark::State& state) { split(state, loose_chips(size_t(state.range(0)))); }
void BM_LimbSplitLooseTriangles(benchmark::State& state) { split(state, loose_chips(size_t(state.range(0)), 1)); }

BENCHMARK(BM_LimbSplitBody)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimbSplitLooseChips)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimbSplitLooseTriangles)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
