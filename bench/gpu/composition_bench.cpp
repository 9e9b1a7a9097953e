// Frame composition time of the GPU presenter on the Vulkan device
// (lavapipe with 8 rasterizer threads unless LP_NUM_THREADS says
// otherwise): a 512 by 384 arcade picture composed into an offscreen 1920
// by 1080 target with scanlines and sharpening, without and with the
// ambient bars beside it, and a 2D layer with a menu overlay on top.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/gpu/bench_device.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "bench/gpu/presenter_frames.h"
#include "runtime/gpu/presenter/gpu_presenter.h"

namespace {

using namespace qel::gpu;

OverlayFrame menu() {
    OverlayFrame list;
    list.display_size = {1920, 1080};
    for (int i = 0; i < 40; ++i) {
        const float x = float(40 + (i % 8) * 220), y = float(100 + (i / 8) * 180);
        const auto base = static_cast<std::uint16_t>(list.vertices.size() / sizeof(OverlayVertex));
        list.add_vertex({x, y, 0, 0, 0xC0FFFFFFu});
        list.add_vertex({x + 200, y, 1, 0, 0xC0FFFFFFu});
        list.add_vertex({x + 200, y + 160, 1, 1, 0xC0FFFFFFu});
        list.add_vertex({x, y + 160, 0, 1, 0xC0FFFFFFu});
        OverlayCommand c;
        c.clip_rect = {0, 0, 1920, 1080};
        c.texture_key = 1;
        c.element_count = 6;
        c.first_index = static_cast<std::uint32_t>(list.indices.size());
        for (std::uint16_t k : {0, 1, 2, 0, 2, 3}) list.indices.push_back(std::uint16_t(base + k));
        list.commands.push_back(c);
    }
    return list;
}

// Arguments: ambient bars (0 or 1), menu overlay (0 or 1).
void BM_Composition(benchmark::State& state) {
    std::unique_ptr<Device> device = qel::gpu::bench::open_bench_device(state);
    if (!device) return;
    ShaderCache cache = presenter_shader_cache(
        qel::gpu::bench::bench_folder("qel_presenter_bench"));
    SourceExchange exchange;
    exchange.bind_device(device.get(), {});
    PresenterCreate create;
    create.width = 1920;
    create.height = 1080;
    create.offscreen = true;
    create.options.filter = 1;
    create.options.scanlines = 0.3f;
    create.options.sharpness = 0.4f;
    create.options.ambient_light = state.range(0) != 0;
    auto presenter = std::make_unique<GpuPresenter>(*device, create, PresenterEnvironment{}, cache, exchange);
    if (state.range(1) != 0) {
        auto overlay = std::make_unique<OverlayFrame>(menu());
        overlay->textures.push_back({1, 64, 64, std::vector<std::uint32_t>(64 * 64, 0xFFFFFFFFu)});
        presenter->set_overlay(std::move(overlay));
    }
    bench::time_presenter_frames(state, *presenter);
    presenter.reset();
    exchange.clear();
}
BENCHMARK(BM_Composition)
    ->ArgNames({"ambient", "overlay"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Before any thread: lavapipe reads its thread count when the device starts.
    setenv("LP_NUM_THREADS", "8", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
