// The GPU presenter's frame time on the Vulkan device (lavapipe with 8
// rasterizer threads unless LP_NUM_THREADS says otherwise): a new 512 by
// 384 arcade picture uploaded, drawn with the built-in picture pass into an
// offscreen 1920 by 1080 or 3840 by 2160 target, and waited for.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/gpu/presenter/d3d12_presenter.h"

namespace {

using namespace qel::gpu;

void BM_PresenterFrame(benchmark::State& state) {
    std::unique_ptr<Device> device;
    try {
        device = create_vulkan_device();
    } catch (const DeviceUnavailable& e) {
        state.SkipWithError(e.what());
        return;
    }
    ShaderCache cache = presenter_shader_cache(
        (std::filesystem::temp_directory_path() / ("qel_presenter_bench_" + std::to_string(getuid()))).string());
    SourceExchange exchange;
    exchange.bind_device(device.get(), {});
    PresenterCreate create;
    create.width = static_cast<std::uint32_t>(state.range(0));
    create.height = static_cast<std::uint32_t>(state.range(1));
    create.offscreen = true;
    create.options.filter = 1;
    auto presenter = std::make_unique<D3D12Presenter>(*device, create, PresenterEnvironment{}, cache, exchange);
    std::vector<std::uint32_t> pixels(512 * 384);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint32_t>(i * 2654435761u) | 0xFF000000u;
    std::uint64_t sequence = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        pixels[sequence % pixels.size()] ^= 0x00FFFFFFu;
        presenter->submit_cpu_image(pixels.data(), 512, 384, ++sequence);
        presenter->render_and_present();
        presenter->wait_for(presenter->fence_value());
    }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["frame_ms"] = elapsed.count() / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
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
