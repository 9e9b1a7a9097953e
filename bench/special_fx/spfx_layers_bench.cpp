// CPU cost of preparing the special-effect layers for a busy frame: 256
// emitters of every weight, element and category, new each frame (so the
// decal layer and particle emission treat all of them as fresh), 32
// lights, four finisher heroes and four death ghosts; the decal, particle
// (emission and constants), ribbon, echo, distortion, screen and rim CPU
// steps and the light constants. The goal is well under 1 ms together.
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <memory>

#include "runtime/renderer/effects/special_fx/layers/decal/decal_layer.h"
#include "runtime/renderer/effects/special_fx/layers/distortion/distortion_layer.h"
#include "runtime/renderer/effects/special_fx/layers/echo/echo_layer.h"
#include "runtime/renderer/effects/special_fx/layers/lights/light_pass.h"
#include "runtime/renderer/effects/special_fx/layers/particles/particle_layer.h"
#include "runtime/renderer/effects/special_fx/layers/ribbons/ribbon_layer.h"
#include "runtime/renderer/effects/special_fx/layers/rim/rim_layer.h"
#include "runtime/renderer/effects/special_fx/layers/screen/screen_layer.h"

namespace qel::spfx {
namespace {

std::unique_ptr<SpfxFrame> busy_frame() {
    auto f = std::make_unique<SpfxFrame>();
    f->dt = 1.0f / 60.0f;
    f->unit = 2.0f;
    f->count = kMaxEmitters;
    for (std::uint32_t i = 0; i < kMaxEmitters; ++i) {
        SpfxEmitter& e = f->emitters[i];
        e.id = 1000 + i;
        e.weight = std::uint8_t(i % 5);
        e.category = std::uint8_t(1 + i % 7);
        e.element = std::uint8_t(i % 13);
        e.pos[0] = float(i % 16) * 3.0f;
        e.pos[2] = float(i / 16) * 3.0f;
        e.radius = 1.0f + float(i % 3);
        e.scale = 1.0f;
        e.intensity = 1.0f;
        e.pixels = 2000.0f;
        e.view_pos[0] = e.pos[0] - 24.0f;
        e.view_pos[2] = 10.0f + e.pos[2];
        if (i % 4 == 0) {  // a quarter are fast shots with a trail
            e.category = std::uint8_t(Category::shot);
            e.flags = kEmitterMoving;
            e.velocity[0] = 12.0f;
            e.history_count = kMaxHistory;
            for (std::uint32_t k = 0; k < kMaxHistory; ++k) {
                e.history_time[k] = -float(k + 1) / 60.0f;
                e.history[k][0] = e.pos[0] - 0.2f * float(k + 1);
                e.history[k][2] = e.pos[2];
            }
        }
    }
    for (std::uint32_t s = 0; s < kHeroCount; ++s) {
        SpfxHero& h = f->heroes[s];
        h.active = 1, h.cls = std::int8_t(s), h.weight = 4, h.node = 0x100 + s;
        h.centre[0] = 6.0f * float(s) - 9.0f;
        SpfxGhost& g = f->ghosts[s];
        g.id = 50 + s, g.node = 0x200 + s, g.half_width = g.half_height = 1.0f;
        g.pos[0] = h.centre[0], g.pos[2] = 4.0f;
    }
    f->ghost_count = kMaxGhosts;
    f->light_count = kMaxLights;
    for (std::uint32_t i = 0; i < kMaxLights; ++i) f->lights[i].range = 4.0f, f->lights[i].view_pos[2] = 10.0f;
    return f;
}

void BM_PrepareLayersBusyFrame(benchmark::State& state) {
    auto frame = busy_frame();
    SpfxView view;
    view.width = 1920, view.height = 1080;
    view.view[2][3] = 10.0f;  // the field lies in front of the camera
    view.proj_x = view.proj_y = 384.0f, view.proj_off_x = 256.0f, view.proj_off_y = 192.0f;
    DecalLayer decals;
    decals.set_env(LayerEnv{});
    ParticleLayer particles;  // its CPU side: emission and the constant block
    particles.set_env(LayerEnv{});
    SpfxDistortionLayer distortion;
    SpfxScreenLayer screen;
    SpfxRimLayer rim;
    SpfxRibbonLayer ribbons;
    SpfxEchoLayer echo;
    echo.set_env(LayerEnv{});
    std::uint64_t next_id = 1000;
    LightCB cb;
    for (auto _ : state) {
        // Fresh ids every frame: every strong emitter is new to the decal layer.
        for (std::uint32_t i = 0; i < kMaxEmitters; ++i) frame->emitters[i].id = next_id++;
        decals.prepare(*frame, view);
        particles.prepare(*frame, view);
        distortion.prepare(*frame, view);
        screen.prepare(*frame, view);
        rim.prepare(*frame, view);
        ribbons.prepare(*frame, view);
        echo.prepare(*frame, view);
        benchmark::DoNotOptimize(fill_light_cb(*frame, view, false, 1.0f, cb));
        benchmark::DoNotOptimize(decals.drawn().data());
    }
    state.counters["decals"] = double(decals.drawn().size());
    state.counters["groups"] = double(particles.emission().groups().size());
    state.counters["ribbons"] = double(ribbons.strips());
    state.counters["distortions"] = double(distortion.count());
    state.counters["echo targets"] = double(echo.target_count());
}
BENCHMARK(BM_PrepareLayersBusyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qel::spfx

BENCHMARK_MAIN();
