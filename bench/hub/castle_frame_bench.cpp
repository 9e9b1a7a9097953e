// One castle frame of the realm hub: the portal's scenery built over the
// realm table (17,928 curtain triangles plus clouds, moon, bats, banners,
// fires and rain) and every (layer, mode) group written as screen vertices,
// with the tint grid, as the hub pass does on the render thread. The castle
// is the heaviest builder; the goal is well under a 60 Hz frame (16.7 ms) on
// one core, under 4 ms.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/renderer/hub/hub_geometry.h"
#include "runtime/renderer/hub/realm_table.h"

namespace {

using namespace qel::scene_render::realm_hub;

struct CastleFrame {
    qel::scene::SceneFrame frame;
    qel::scene::Mesh anchor_mesh;
    HubBuilder builder;
    HubFx fx;
    BuildView view;
    BuildSettings settings;
    GroupView groups;
    std::vector<ScreenVertex> vertices;

    CastleFrame() {
        anchor_mesh.positions = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        qel::scene::SceneObject o;
        o.model_set = kHubModelSet;
        o.model_low = 0x7F;
        o.part = 0x80100000u;
        o.view = qel::scene::kMatIdentity;
        o.view[11] = 30;
        frame.objects.push_back(o);
        groups.now = {qel::scene::kMatIdentity, 256, 256, 256, 192};
        groups.before = groups.now;
        groups.before.world_to_camera[9] = 0.05f;
    }
};

void BM_CastleFrame(benchmark::State& state) {
    CastleFrame c;
    const auto mesh = [&](const qel::scene::SceneObject&) { return &c.anchor_mesh; };
    float t = 9.0f;
    std::size_t written = 0;
    for (auto _ : state) {
        c.builder.build(c.frame, t, c.view, mesh, c.settings, c.fx);
        for (int layer = 0; layer < kLayers; ++layer) {
            if (layer == kTintLayer) {
                c.vertices.resize(kTintVertices);
                write_tint(c.fx, 682.7f, c.vertices.data());
                continue;
            }
            for (int mode = 0; mode < kModes; ++mode) {
                const std::uint32_t n = group_vertices(c.fx, layer, mode);
                if (n == 0) continue;
                if (c.vertices.size() < n) c.vertices.resize(n);
                written += write_group(c.fx, layer, mode, c.groups, c.vertices.data());
            }
        }
        benchmark::DoNotOptimize(c.vertices.data());
        t += 1.0f / 60;
    }
    state.counters["prims"] = double(c.fx.prims.size());
    state.counters["vertices/frame"] = double(written) / double(state.iterations());
}
BENCHMARK(BM_CastleFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
