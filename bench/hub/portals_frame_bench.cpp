// The eight other portals of the realm hub: each builder alone at its
// heaviest time (the battlefield during a blast, the mountain during an
// eruption with lightning, the dream with a shooting star in flight), and
// one frame with all nine portals in view built over the realm table and
// written as screen vertices, as the hub pass does on the render thread.
// The whole frame's goal is well under a 60 Hz frame on one core, under
// 8 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "runtime/renderer/hub/hub_geometry.h"
#include "runtime/renderer/hub/portals.h"
#include "runtime/renderer/hub/realm_table.h"

namespace {

using namespace qel::scene_render::realm_hub;

struct Heaviest {
    const char* name;
    Builder builder;
    float t;
};

// The first time a battlefield blast is a quarter second old (its ring and
// debris all out).
float blast_time() {
    for (float t = 0;; t += 0.05f)
        if (battlefield_blast(t).age < 0.3f && battlefield_blast(t).age > 0.2f) return t;
}

// The mountain's eruption of cycle 0 at t = 6.6; the dream's shooting star
// at t = 0.3.
const Heaviest kBuilders[] = {{"forest", forest, 20},       {"province", province, 20},  {"ice", ice_hub::build, 20},
                              {"sky", sky_hub::build, 20},  {"dream", dream, 0.3f},      {"battlefield", battlefield, -1},
                              {"mountain", mountain, 6.6f}, {"desert", desert, 20}};

void BM_Builder(benchmark::State& state) {
    const Heaviest& b = kBuilders[state.range(0)];
    HubFx fx;
    Ctx ctx;
    ctx.fx = &fx;
    ctx.eye = {0, 2, -40};
    ctx.view_dir = {0, 0, 1};
    ctx.centred = 1;
    const float t = b.t < 0 ? blast_time() : b.t;
    for (auto _ : state) {
        fx.reset();
        ctx.t = t;
        b.builder(ctx);
        benchmark::DoNotOptimize(fx.prims.data());
    }
    state.SetLabel(b.name);
    state.counters["prims"] = double(fx.prims.size());
}
BENCHMARK(BM_Builder)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

struct NinePortals {
    qel::scene::SceneFrame frame;
    qel::scene::Mesh anchor_mesh;
    HubBuilder builder;
    HubFx fx;
    BuildView view;
    BuildSettings settings;
    GroupView groups;
    std::vector<ScreenVertex> vertices;

    NinePortals() {
        anchor_mesh.positions = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        for (std::size_t k = 0; k < kRealms.size(); ++k) {
            qel::scene::SceneObject o;
            o.model_set = kHubModelSet;
            o.model_low = kRealms[k].anchor;
            o.part = 0x80100000u + 0x100u * std::uint32_t(k);
            o.view = qel::scene::kMatIdentity;
            const float a = (float(k) - 4) * 0.26f;
            o.view[9] = 30 * std::sin(a);
            o.view[11] = 30 * std::cos(a);
            frame.objects.push_back(o);
        }
        groups.now = {qel::scene::kMatIdentity, 256, 256, 256, 192};
        groups.before = groups.now;
        groups.before.world_to_camera[9] = 0.05f;
    }
};

void BM_NinePortalFrame(benchmark::State& state) {
    NinePortals c;
    const auto mesh = [&](const qel::scene::SceneObject&) { return &c.anchor_mesh; };
    float t = 6.0f;
    std::size_t written = 0;
    for (auto _ : state) {
        c.builder.build(c.frame, t, c.view, mesh, c.settings, c.fx);
        for (int layer = 0; layer < kLayers; ++layer) {
            if (layer == kTintLayer) {
                c.vertices.resize(std::max<std::size_t>(c.vertices.size(), kTintVertices));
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
BENCHMARK(BM_NinePortalFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
