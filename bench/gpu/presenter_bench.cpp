// The GPU presenter's frame time on the Vulkan device (lavapipe with 8
// rasterizer threads unless LP_NUM_THREADS says otherwise): a new 512 by
// 384 arcade picture uploaded, drawn with the built-in picture pass into an
// offscreen 1920 by 1080 or 3840 by 2160 target, and waited for.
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

void BM_PresenterFrame(benchmark::State& state) {
    std::unique_ptr<Device> device = qel::gpu::bench::open_bench_device(state);
    if (!device) return;
    ShaderCache cache = presenter_shader_cache(
        qel::gpu::bench::bench_folder("qel_presenter_bench"));
    SourceExchange exchange;
    exchange.bind_device(device.get(), {});
    PresenterCreate create;
    create.width = static_cast<std::uint32_t>(state.range(0));
    create.height = static_cast<std::uint32_t>(state.range(1));
    create.offscreen = true;
    create.options.filter = 1;
    auto presenter = std::make_unique<GpuPresenter>(*device, create, PresenterEnvironment{}, cache, exchange);
    bench::time_presenter_frames(state, *presenter);
    presenter.reset();
    exchange.clear();
}
BENCHMARK(BM_PresenterFrame)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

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
