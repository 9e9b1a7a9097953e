// One frame of a 2,000-object synthetic scene at 1280 x 720 through the
// renderer's whole pass sequence: the CPU time of preparation and submission
// on the recording device (the goal: under 4 ms per frame on one core, so a
// real GPU never waits on us), and the frame time on the Vulkan device
// (lavapipe here, waiting for the GPU every frame).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/scene_renderer.h"

namespace {

using namespace qel;
using namespace qel::scene_render;

constexpr std::uint32_t kWidth = 1280, kHeight = 720, kObjects = 2000, kMeshes = 40, kTextures = 8;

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
    s.colour = d.create_texture({kWidth, kHeight, Format::r8g8b8a8_unorm, true, gpu::state::render_target, "colour"});
    s.motion = d.create_texture({kWidth, kHeight, Format::r16g16_float, true, gpu::state::render_target, "motion"});
    s.depth = d.create_texture({kWidth, kHeight, Format::d32_float, true, gpu::state::depth_write, "depth"});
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

RenderOptions options() {
    RenderOptions o;
    o.width = kWidth;
    o.height = kHeight;
    o.aspect = float(kWidth) / float(kHeight);
    o.special_fx = 0;
    o.water_quality = 0;
    o.rt_level = o.rt_gi_level = o.pt_level = 0;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) o.shader_cache_dir = (exe.parent_path() / "scene-shader-cache").string();
    return o;
}

// CPU time of one frame's preparation and submission. The recording device
// keeps every call it is given (its recording costs are counted too), so the
// run is kept to 40 frames.
void BM_FrameCpuRecording(benchmark::State& state) {
    auto device = std::make_unique<gpu::RecordingDevice>();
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
BENCHMARK(BM_FrameCpuRecording)->Unit(benchmark::kMillisecond)->Iterations(40);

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
    renderer->render(scene.request, scene.targets, nullptr);
    renderer->wait_for_gpu();
    for (auto _ : state) {
        renderer->render(scene.request, scene.targets, nullptr);
        renderer->wait_for_gpu();
    }
    state.counters["draws"] = renderer->stats().draws;
    state.counters["cpu_ms"] = renderer->stats().cpu_ms;
    state.counters["gpu_ms"] = renderer->stats().gpu_ms;
    renderer.reset();
    release(*device, scene);
}
BENCHMARK(BM_FrameVulkan)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
