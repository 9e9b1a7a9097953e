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

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/scene_renderer.h"

namespace {

using namespace qel;
using namespace qel::scene_render;

constexpr std::uint32_t kObjects = 200;

// A cube of bright orange texels, so the bloom's bright-and-saturated test
// has glowing light to gather.
std::unique_ptr<scene::Mesh> cube_mesh(float half, std::uint32_t texture) {
    auto m = std::make_unique<scene::Mesh>();
    for (int i = 0; i < 8; ++i) {
        m->positions.insert(m->positions.end(), {i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half});
        m->uvs.insert(m->uvs.end(), {float(i & 1) * 256, float((i >> 1) & 1) * 256});
        m->uv2.insert(m->uv2.end(), {0, 0});
        m->normals.insert(m->normals.end(), {0, 0, -1});
        m->tags.push_back(200);
        m->vertex_flags.push_back(1);
    }
    const std::uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& f : faces) {
        scene::MeshTri a, b;
        a.vert0 = f[0], a.vert1 = f[1], a.vert2 = f[2], a.texture = texture, a.one_sided = 1, a.keep_winding = 1;
        b.vert0 = f[0], b.vert1 = f[2], b.vert2 = f[3], b.texture = texture, b.one_sided = 1, b.keep_winding = 1;
        m->tris.push_back(a);
        m->tris.push_back(b);
    }
    return m;
}

struct Scene {
    scene::SceneFrame frame;
    FrameRequest request;
    gpu::Resource colour, motion, depth;
    gpu::DescriptorHeap rtv, dsv;
    OutputTargets targets;
};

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
    s.request.frame = &s.frame;
    ViewState v;
    v.x_scale = v.y_scale = 256.0f;
    v.x_centre = 256.0f;
    v.y_centre = 192.0f;
    v.near_value = 1.0f;
    v.screen_depth = 1.0f;
    s.request.view = v;
    s.request.values.game_mode = 0x400F;
    s.request.values.background = 0xFF102030u;
    for (float& t : s.request.tuning) t = 255.0f;
    using gpu::Format;
    s.colour = d.create_texture({width, height, Format::r8g8b8a8_unorm, true, gpu::state::render_target, "colour"});
    s.motion = d.create_texture({width, height, Format::r16g16_float, true, gpu::state::render_target, "motion"});
    s.depth = d.create_texture({width, height, Format::d32_float, true, gpu::state::depth_write, "depth"});
    s.rtv = d.create_descriptor_heap(gpu::DescriptorKind::render_target, 2);
    s.dsv = d.create_descriptor_heap(gpu::DescriptorKind::depth, 1);
    d.write_descriptor(s.rtv, 0, s.colour);
    d.write_descriptor(s.rtv, 1, s.motion);
    d.write_descriptor(s.dsv, 0, s.depth);
    s.targets.colour = {s.rtv, 0};
    s.targets.motion = {s.rtv, 1};
    s.targets.depth = {s.dsv, 0};
}

void release(gpu::Device& d, Scene& s) {
    for (gpu::Resource r : {s.depth, s.motion, s.colour}) d.destroy(r);
    d.destroy(s.rtv);
    d.destroy(s.dsv);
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
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) o.shader_cache_dir = (exe.parent_path() / "scene-shader-cache").string();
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
