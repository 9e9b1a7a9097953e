// One frame of a 2,000-object synthetic scene at 1280 x 720 through the
// renderer's whole pass sequence: the CPU time of preparation and submission
// on the recording device (the goal: under 4 ms per frame on one core, so a
// real GPU never waits on us), and the frame time on the Vulkan device
// (lavapipe here, waiting for the GPU every frame).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/renderer/bench_scene.h"
#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/scene_renderer.h"

namespace {

using namespace qel;
using namespace qel::scene_render;
using bench::Scene;
using bench::cube_mesh;
using bench::release;

constexpr std::uint32_t kWidth = 1280, kHeight = 720, kObjects = 2000, kMeshes = 40, kTextures = 8;

void build(gpu::Device& d, SceneRenderer& r, Scene& s) {
    for (std::uint32_t t = 0; t < kTextures; ++t) {
        std::vector<std::uint8_t> texels(64 * 64 * 4);
        for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = std::uint8_t(i * (t + 3));
        for (std::size_t i = 3; i < texels.size(); i += 4) texels[i] = 255;
        r.adopt_texture(0x00030000u + t, r.prepare_texture(texels.data(), 64, 64, 0, true, "bench"), 0, -1, 0);
    }
    for (std::uint32_t m = 0; m < kMeshes; ++m) r.adopt_mesh(0x80100000u + 0x100 * m, cube_mesh(0.4f, 0x00030000u + m % kTextures));
    for (std::uint32_t k = 0; k < kObjects; ++k) {
        scene::SceneObject o;
        o.node = 0x80200000u + 0x40 * k;
        o.part = 0x80100000u + 0x100 * (k % kMeshes);
        o.view = {1, 0, 0, 0, 1, 0, 0, 0, 1, float(k % 50) - 25.0f, float((k / 50) % 40) * 0.8f - 16.0f, 30.0f + float(k % 7)};
        o.world = o.view;
        s.frame.objects.push_back(o);
        s.frame.draw_order.push_back(std::uint16_t(k));
    }
    bench::finish_scene(d, s, kWidth, kHeight);
}

RenderOptions options() {
    RenderOptions o;
    o.width = kWidth;
    o.height = kHeight;
    o.aspect = float(kWidth) / float(kHeight);
    o.special_fx = 0;
    o.water_quality = 0;
    o.rt_level = o.rt_gi_level = o.pt_level = 0;
    o.shader_cache_dir = bench::shader_cache_dir();
    return o;
}

// CPU time of one frame's preparation and submission. The recording device
// checks lightly (argument 0), so that the figure is the renderer's, or
// fully as in the tests (argument 1), which keeps every executed command:
// the run is kept to 40 frames.
void BM_FrameCpuRecording(benchmark::State& state) {
    const auto checks = state.range(0) == 0 ? gpu::RecordingChecks::light : gpu::RecordingChecks::full;
    auto device = std::make_unique<gpu::RecordingDevice>(checks);
    auto renderer = std::make_unique<SceneRenderer>(options(), DeviceBinding{device.get()});
    auto scene = std::make_unique<Scene>();
    build(*device, *renderer, *scene);
    renderer->render(scene->request, scene->targets, nullptr);
    for (auto _ : state) {
        renderer->render(scene->request, scene->targets, nullptr);
        benchmark::DoNotOptimize(renderer->stats().draws);
    }
    state.counters["draws"] = renderer->stats().draws;
    state.counters["cpu_ms"] = renderer->stats().cpu_ms;
    renderer->wait_for_gpu();
    release(*device, *scene);
}
BENCHMARK(BM_FrameCpuRecording)->ArgName("full_checks")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(40);

// Frame time on the Vulkan device, the GPU waited for at every frame.
void BM_FrameVulkan(benchmark::State& state) {
    std::unique_ptr<gpu::Device> device;
    try {
        device = gpu::create_vulkan_device();
    } catch (const gpu::DeviceUnavailable& e) {
        state.SkipWithError(e.what());
        for (auto _ : state) {
        }
        return;
    }
    auto renderer = std::make_unique<SceneRenderer>(options(), DeviceBinding{device.get()});
    Scene scene;
    build(*device, *renderer, scene);
    // A first frame on each of the renderer's two frame contexts: what a
    // context makes once (its descriptor sets, say) is not a steady frame's.
    for (int warm = 0; warm < 2; ++warm) {
        renderer->render(scene.request, scene.targets, nullptr);
        renderer->wait_for_gpu();
    }
    const gpu::VulkanCounts before = gpu::vulkan_counts(*device);
    // Page faults of the whole process (the driver's threads too) per steady
    // frame: a frame that maps nothing new faults little.
    const auto faults = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return std::uint64_t(u.ru_minflt) + std::uint64_t(u.ru_majflt);
    };
    const std::uint64_t faults_before = faults();
    std::vector<std::uint64_t> frame_faults;  // of each steady frame
    frame_faults.reserve(std::size_t(state.max_iterations));
    for (auto _ : state) {
        const std::uint64_t frame_start = faults();
        renderer->render(scene.request, scene.targets, nullptr);
        renderer->wait_for_gpu();
        frame_faults.push_back(faults() - frame_start);
    }
    const std::uint64_t faults_after = faults();
    std::sort(frame_faults.begin(), frame_faults.end());
    // What the steady frames made and wrote, per frame.
    const gpu::VulkanCounts after = gpu::vulkan_counts(*device);
    const auto per_frame = [&](std::uint64_t a, std::uint64_t b) {
        return benchmark::Counter(double(a - b), benchmark::Counter::kAvgIterations);
    };
    state.counters["pipelines"] = per_frame(after.pipelines + after.shader_modules + after.set_layouts,
                                            before.pipelines + before.shader_modules + before.set_layouts);
    state.counters["sets"] = per_frame(after.descriptor_sets, before.descriptor_sets);
    state.counters["page_faults"] = per_frame(faults_after, faults_before);
    // A frame whose driver memory reaches past what earlier frames used
    // (the CPU driver's scenes overlap more or less with its threads'
    // timing) faults in the new pages once.
    state.counters["page_faults_most"] = frame_faults.empty() ? 0.0 : double(frame_faults.back());
    // The middle steady frame: a frame that reaches a new peak once does
    // not move it.
    state.counters["page_faults_median"] = frame_faults.empty() ? 0.0 : double(frame_faults[frame_faults.size() / 2]);
    state.counters["descriptors"] = per_frame(after.descriptors, before.descriptors);
    state.counters["command_blocks"] = per_frame(after.command_blocks, before.command_blocks);
    state.counters["draws"] = renderer->stats().draws;
    state.counters["cpu_ms"] = renderer->stats().cpu_ms;
    state.counters["gpu_ms"] = renderer->stats().gpu_ms;
    renderer.reset();
    release(*device, scene);
}
BENCHMARK(BM_FrameVulkan)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
