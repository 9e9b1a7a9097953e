// CPU time of one picture on the presenter's thread for a 2,000-object scene:
// the scene driver's pick, blend and pairing with the previous picture (the
// renderer does nothing here), and the frame constants of one frame. Set
// against the goal of a CPU side under 4 ms per frame on one core.
#include <benchmark/benchmark.h>

#include "runtime/renderer/driver/scene_driver.h"
#include "runtime/renderer/frame/frame_constants.h"

namespace {

using namespace qel;
using namespace qel::scene_render;

scene::SceneFrame capture(uint64_t seq, float shift) {
    scene::SceneFrame f;
    f.capture_seq = seq;
    f.camera.ram_24b040 = 1;
    f.camera.params_a[7] = 1;
    f.camera.view = {1, 0, 0, 0, 1, 0, 0, 0, 1, -shift, 0, -100};
    f.camera.root = scene::mat_rigid_inverse(f.camera.view);
    for (uint32_t k = 0; k < 2000; ++k) {
        scene::SceneObject o;
        o.node = 0x80100000 + 0x40 * k;
        o.serial = k;
        o.node_flags = 0x10;
        o.world = {1, 0, 0, 0, 1, 0, 0, 0, 1, float(k % 50) * 4 + shift, 0, float(k / 50) * 4};
        o.view = scene::mat_concat(f.camera.view, o.world);
        f.objects.push_back(o);
    }
    scene::rebuild_draw_order(f);
    return f;
}

struct NullRenderer : DriverRenderer {
    ViewState view_of(const scene::SceneFrame&) const override { return {}; }
    void render(const scene::GuestRam&, const scene::SceneFrame& frame, const ViewState&, const scene::SceneFrame*,
                const ViewState*, const std::vector<int32_t>* partners, FrameInfo*) override {
        benchmark::DoNotOptimize(frame.objects.data());
        benchmark::DoNotOptimize(partners);
    }
    void set_title_finish(float) override {}
    float game_width() const override { return 512; }
};

void DriverPicture(benchmark::State& state) {
    NullRenderer renderer;
    SceneDriver driver(&renderer, DriverOptions{});
    std::vector<scene::SceneFrame> captures;
    for (uint64_t s = 1; s <= 8; ++s) captures.push_back(capture(s, float(s)));
    uint64_t seq = 1;
    uint32_t tick = 100;
    driver.submit(captures[0], 1, tick, 0, nullptr, 0);
    double t = tick;
    for (auto _ : state) {
        // Pictures at 2.5 per game frame; a new capture every game frame.
        t += 0.4;
        while (tick + 1 <= t) {
            ++seq, ++tick;
            scene::SceneFrame& next = captures[(seq - 1) % captures.size()];
            next.capture_seq = seq;
            driver.submit(next, seq, tick, 0, nullptr, 0);
        }
        DisplayedFrame out;
        driver.present(t, scene::GuestRam{}, out);
        benchmark::DoNotOptimize(out.matched);
    }
}
BENCHMARK(DriverPicture)->Unit(benchmark::kMicrosecond);

void FrameConstantsFill(benchmark::State& state) {
    FrameSettings settings;
    settings.width = 1280, settings.height = 720, settings.aspect = 16.0f / 9.0f;
    settings.jitter = true, settings.dac_gamma = true, settings.water_quality = 2, settings.water_pass = true;
    FrameSceneValues scene;
    scene.game_mode = kModeLevel;
    scene.gamma[0] = 1.2f;
    ViewState view;
    view.x_scale = 300, view.y_scale = 300, view.x_centre = 256, view.y_centre = 192;
    FrameConstantState frame_state;
    FrameCB cb;
    FrameInfo info;
    FrameConstantsInput in;
    in.settings = &settings;
    in.scene = &scene;
    in.view = &view;
    for (auto _ : state) {
        scene.time += 1 / 60.0f;
        fill_frame_constants(in, frame_state, cb, &info);
        benchmark::DoNotOptimize(cb.jit);
    }
}
BENCHMARK(FrameConstantsFill);

}  // namespace

BENCHMARK_MAIN();
