// Ray tracing on the Vulkan device: building the structure of a mesh of 10k
// and 100k triangles (recorded, executed and waited for), and one traced
// lighting pass (the sun's shadow and eight occlusion rays per pixel) over
// a wall with two occluders at 320 x 180 and 1280 x 720. Wall time per
// iteration; a device without ray tracing skips them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/rt/accel.h"
#include "runtime/rt/device_support.h"
#include "tests/rt/passes/traced_world.h"

namespace {

using namespace qel;

// A grid of `quads` x `quads` squares (two triangles each) in the plane z = 10.
void grid_mesh(std::uint32_t quads, std::vector<float>& vertices, std::vector<std::uint32_t>& indices) {
    // A row of squares needs one more vertex than it has squares, as neighbours share their edges.
    const std::uint32_t side = quads + 1;
    // Each vertex takes 11 floats. Only the first three, the position, are set below; the rest
    // stay zero.
    vertices.assign(std::size_t(side) * side * 11, 0.0f);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            float* v = &vertices[(std::size_t(y) * side + x) * 11];
            // Maps 0 to quads onto -10 to 10, so the mesh covers the same area at every triangle
            // count.
            v[0] = float(x) / float(quads) * 20 - 10;
            v[1] = float(y) / float(quads) * 20 - 10;
            // Shifts the depth by 0 to 0.04 in a repeating pattern, so the triangles do not all
            // lie in one plane.
            v[2] = 10 + 0.01f * float((x * 7 + y * 3) % 5);
        }
    indices.clear();
    for (std::uint32_t y = 0; y < quads; ++y)
        for (std::uint32_t x = 0; x < quads; ++x) {
            // With 71 quads a side is 72 vertices, so the first square has corners 0, 1, 72 and 73
            // and gives triangles 0, 1, 73 and 0, 73, 72, which share the diagonal.
            const std::uint32_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
            indices.insert(indices.end(), {a, b, d, a, d, c});
        }
}

void StructureBuild(benchmark::State& state) {
    std::unique_ptr<gpu::Device> device;
    try {
        gpu::VulkanOptions o;
        o.prefer_cpu = true;
        device = gpu::create_vulkan_device(o);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    std::string why;
    if (!rt::device_supported(device.get(), &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    const auto triangles = std::uint32_t(state.range(0));
    // Finds the smallest grid with at least the requested triangles: 10,000 gives 71 quads and
    // 10,082 triangles, 100,000 gives 224 and 100,352. The counter at the end reports the real
    // number.
    std::uint32_t quads = 1;
    while (2 * quads * quads < triangles) ++quads;
    std::vector<float> v;
    std::vector<std::uint32_t> idx;
    grid_mesh(quads, v, idx);
    const gpu::Resource vb = device->create_buffer({v.size() * 4, gpu::HeapType::upload, gpu::state::generic_read, "vertices"});
    const gpu::Resource ib = device->create_buffer({idx.size() * 4, gpu::HeapType::upload, gpu::state::generic_read, "indices"});
    std::memcpy(device->map(vb), v.data(), v.size() * 4);
    std::memcpy(device->map(ib), idx.data(), idx.size() * 4);
    rt::AccelStructures accel(*device, *device->ray_tracing(), vb, ib);
    const gpu::Fence fence = device->create_fence(0);
    // Raised before each signal, so every wait is for its own iteration's submission and not an
    // earlier one.
    std::uint64_t value = 0;
    std::uint32_t frame = 0;
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (auto _ : state) {
        accel.begin_frame(frame++);
        // Comes before add_mesh so that each iteration registers the mesh afresh and has a bottom
        // structure to build.
        accel.forget_all_meshes();
        const rt::MeshBatch batch{0, std::uint32_t(idx.size()), 0};
        // The address of accel is the mesh's identifier here, and add_instance is given the same
        // one. One batch covers the whole index buffer.
        if (!accel.add_mesh(&accel, 0, std::uint32_t(v.size() / 11), {batch})) {
            state.SkipWithError("the mesh's structure did not fit the frame's scratch");
            break;
        }
        const rt::GeoRecord record;
        accel.add_instance(&accel, identity, &record, 1, 0xFF, false);
        auto list = device->create_command_list();
        const std::unique_ptr<gpu::RayTracingList> c = device->ray_tracing()->commands(*list);
        // The top structure refers to the bottom ones, so their builds are recorded first.
        accel.record_bottom_builds(*c);
        accel.record_top_build(*c);
        list->close();
        device->execute(*list);
        device->signal(fence, ++value);
        // Waiting inside the loop puts the device's work into the measured time; the registration
        // uses real time because CPU time would miss most of it.
        device->wait(fence, value, 600000);
        accel.mark_executed();
    }
    state.counters["triangles"] = double(idx.size() / 3);
}
BENCHMARK(StructureBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void TracedLightingPass(benchmark::State& state) {
    std::string why;
    const std::unique_ptr<rt::test::TracedWorld> world =
        rt::test::TracedWorld::make(std::uint32_t(state.range(0)), std::uint32_t(state.range(1)), &why);
    if (!world) {
        state.SkipWithError(why.c_str());
        return;
    }
    rt::RtFrame f = world->frame();
    f.light_dir = {0.27f, 0.18f, -0.94f, 0};
    f.counts = {8, 0, 0, 0};
    f.radii = {6, 1, 1, 0.001f};
    world->run("kCSTrace", f, {}, false);  // the pipeline is made before the timing
    // Repeats the pass with the same frame constants, so iterations differ only in timing.
    for (auto _ : state) world->run("kCSTrace", f, {}, false);
    // The two registered sizes give 57,600 and 921,600 pixels.
    state.counters["pixels"] = double(state.range(0) * state.range(1));
}
BENCHMARK(TracedLightingPass)->Args({320, 180})->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
