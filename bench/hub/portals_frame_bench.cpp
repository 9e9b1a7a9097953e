// The eight other portals of the realm hub: each builder alone at its
// heaviest time (the battlefield during a blast, the mountain during an
// eruption with lightning, the dream with a shooting star in flight), and
// one frame with all nine portals in view built over the realm table and
// written as screen vertices, as the hub pass does on the render thread.
// The whole frame's goal is well under a 60 Hz frame on one core, under
// 8 ms.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/hub/hub_frame_fixture.h"
#include "runtime/renderer/hub/portals.h"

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

// All nine anchors in view, spread over a fan ahead of the eye.
void BM_NinePortalFrame(benchmark::State& state) {
    bench::HubFrameFixture c;
    for (std::size_t k = 0; k < kRealms.size(); ++k) {
        qel::scene::SceneObject& o = c.add_anchor(kRealms[k].anchor, 0x80100000u + 0x100u * std::uint32_t(k));
        const float a = (float(k) - 4) * 0.26f;
        o.view[9] = 30 * std::sin(a);
        o.view[11] = 30 * std::cos(a);
    }
    float t = 6.0f;
    std::size_t written = 0;
    for (auto _ : state) {
        written += c.build_and_write(t);
        benchmark::DoNotOptimize(c.vertices.data());
        t += 1.0f / 60;
    }
    state.counters["prims"] = double(c.fx.prims.size());
    state.counters["vertices/frame"] = double(written) / double(state.iterations());
}
BENCHMARK(BM_NinePortalFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
