// GPU time of the emissive bloom (down-sample to the quarter-size glow
// target, the two blurs and the screen-blended add) on the Vulkan device
// (lavapipe here, so the numbers are a software rasteriser's). The bloom
// draws through the renderer's own pipelines, so it is timed inside real
// renderer frames: the renderer's pass profiler stamps the GPU around each
// finishing pass, and its "bloom" entry is the time from the end of the
// contact/fog stage to the end of the bloom. Auto exposure, the sky, fog and
// contact shadows are off, so that entry holds the bloom alone; the run
// without glow targets (material model 0) shows what the entry costs when
// no bloom is drawn. Counters: bloom_gpu_ms and bloom_min_ms (mean and
// least over the profiled frames after the first), frame_gpu_ms and the
// number of frames profiled.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#include "bench/renderer/bench_scene.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/scene_renderer.h"

namespace {

using namespace qel;
using namespace qel::scene_render;
using bench::Scene;
using bench::cube_mesh;
using bench::release;

constexpr std::uint32_t kObjects = 200;

void build(gpu::Device& d, SceneRenderer& r, Scene& s, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> texels(64 * 64 * 4);
    for (std::size_t i = 0; i < texels.size(); i += 4) texels[i] = 255, texels[i + 1] = 120, texels[i + 2] = 16, texels[i + 3] = 255;
    r.adopt_texture(0x00030000u, r.prepare_texture(texels.data(), 64, 64, 0, true, "bench"), 0, -1, 0);
    r.adopt_mesh(0x80100000u, cube_mesh(0.4f, 0x00030000u));
    for (std::uint32_t k = 0; k < kObjects; ++k) {
        scene::SceneObject o;
        o.node = 0x80200000u + 0x40 * k;
        o.part = 0x80100000u;
        o.view = {1, 0, 0, 0, 1, 0, 0, 0, 1, float(k % 20) - 10.0f, float(k / 20) * 1.6f - 8.0f, 12.0f};
        o.world = o.view;
        s.frame.objects.push_back(o);
        s.frame.draw_order.push_back(std::uint16_t(k));
    }
    bench::finish_scene(d, s, width, height);
}

RenderOptions options(std::uint32_t width, std::uint32_t height, bool glow) {
    RenderOptions o;
    o.width = width;
    o.height = height;
    o.aspect = float(width) / float(height);
    o.special_fx = 0;
    o.water_quality = 0;
    o.rt_level = o.rt_gi_level = o.pt_level = 0;
    o.materials = glow ? 1 : 0;  // the physically based model brings the glow targets
    o.auto_exposure = 0;         // exposure brings its own glow and would stand in for the bloom
    o.sky = 0;
    o.living_fog = 0;
    o.contact_shadows = 0;
    o.shader_cache_dir = bench::shader_cache_dir();
    return o;
}

struct BloomTimes {
    double mean_ms = 0, min_ms = 0;
    int frames = 0;
};

// The "bloom=" entries of the profiler's lines, leaving out the first
// frame's (the software rasteriser compiles each pipeline at its first draw).
BloomTimes bloom_times(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    BloomTimes t;
    double total = 0;
    bool first = true;
    while (std::getline(in, line)) {
        const std::size_t at = line.find(",bloom=");
        if (at == std::string::npos) continue;
        if (std::exchange(first, false)) continue;
        const double ms = std::strtod(line.c_str() + at + 7, nullptr);
        total += ms;
        t.min_ms = t.frames == 0 ? ms : std::min(t.min_ms, ms);
        ++t.frames;
    }
    t.mean_ms = t.frames ? total / t.frames : 0.0;
    return t;
}

void BM_BloomGpu(benchmark::State& state) {
    const auto width = std::uint32_t(state.range(0)), height = std::uint32_t(state.range(1));
    const bool glow = state.range(2) != 0;
    std::unique_ptr<gpu::Device> device;
    try {
        device = gpu::create_vulkan_device();
    } catch (const gpu::DeviceUnavailable& e) {
        state.SkipWithError(e.what());
        for (auto _ : state) {
        }
        return;
    }
    const std::filesystem::path profile =
        std::filesystem::temp_directory_path() / ("bloom_bench_passes_" + std::to_string(::getpid()) + ".csv");
    std::filesystem::remove(profile);
    // The profiler's file is named when the renderer is built.
    ::setenv("QEL_SCENE_GPU_PASSES", profile.c_str(), 1);
    auto renderer = std::make_unique<SceneRenderer>(options(width, height, glow), DeviceBinding{device.get()});
    ::unsetenv("QEL_SCENE_GPU_PASSES");
    Scene scene;
    build(*device, *renderer, scene, width, height);
    renderer->render(scene.request, scene.targets, nullptr);
    renderer->wait_for_gpu();
    double frame_ms = 0;
    int frames = 0;
    for (auto _ : state) {
        renderer->render(scene.request, scene.targets, nullptr);
        renderer->wait_for_gpu();
        frame_ms += renderer->stats().gpu_ms;
        ++frames;
    }
    renderer.reset();  // closes the profiler's file
    release(*device, scene);
    const BloomTimes bloom = bloom_times(profile);
    std::filesystem::remove(profile);
    if (bloom.frames == 0) {
        state.SkipWithError("the pass profiler wrote no bloom entry");
        return;
    }
    state.counters["bloom_gpu_ms"] = bloom.mean_ms;
    state.counters["bloom_min_ms"] = bloom.min_ms;
    state.counters["frame_gpu_ms"] = frames ? frame_ms / frames : 0.0;
    state.counters["profiled"] = bloom.frames;
}
BENCHMARK(BM_BloomGpu)
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 0})
    ->Args({1920, 1080, 1})
    ->ArgNames({"w", "h", "glow"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
