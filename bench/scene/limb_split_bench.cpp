// The limb split of character meshes of 2,000 and 5,000 triangles: one body
// of joined blocks, and the worst case of the merge loop, a mesh of loose
// chips too far apart to be absorbed, each its own part until merged.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/scene/assets/limb_split.h"
#include "tests/scene/assets/limb_mesh_fixture.h"

namespace {

using qel::scene::test::LimbMeshBuilder;

// Blocks of 108 triangles stacked on y, each joined to the next by a neck.
LimbMeshBuilder body(size_t triangles) {
    LimbMeshBuilder b;
    for (int i = 0; b.mesh.tris.size() < triangles; ++i) {
        const float y = 3.0f * float(i);
        b.box(-1, y, -1, 1, y + 2, 1, 3, 1);
        b.tube(1.0f / 3.0f, y + 2, y + 3, 1);
    }
    b.mesh.tris.resize(triangles);
    return b;
}

// Two-triangle chips on a wide grid, a quarter of the mesh in one block.
LimbMeshBuilder chips(size_t triangles) {
    LimbMeshBuilder b;
    b.box(-1, 0, -1, 1, 2, 1, 15, 1);  // 1,350 triangles
    for (int i = 0; b.mesh.tris.size() + 2 <= triangles; ++i) {
        const float x = float(i % 40) * 3.0f - 60.0f, z = float(i / 40) * 3.0f + 4.0f;
        b.grid({x, 0, z}, {0.2f, 0, 0}, {0, 0.2f, 0}, 1, 2);
    }
    return b;
}

void split(benchmark::State& state, const LimbMeshBuilder& b) {
    std::vector<uint8_t> labels;
    float centres[10][4], joints[10][4];
    for (auto _ : state) {
        qel::scene::limb_split(b.mesh, 6, &labels, centres, joints);
        benchmark::DoNotOptimize(labels.data());
    }
}

void BM_LimbSplitBody(benchmark::State& state) { split(state, body(size_t(state.range(0)))); }
void BM_LimbSplitLooseChips(benchmark::State& state) { split(state, chips(size_t(state.range(0)))); }

BENCHMARK(BM_LimbSplitBody)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimbSplitLooseChips)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
