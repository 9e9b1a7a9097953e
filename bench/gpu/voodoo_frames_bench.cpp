// Frames per second of the GPU Voodoo renderer at scale 1 and 2 on the
// Vulkan device (lavapipe without a GPU) beside the software rasterizer,
// for one frame of 64 x 64 pixels: a fill, 200 overlapping depth-tested
// Gouraud triangles and 50 blended ones, then a read-back of the colour
// buffer. And the hand-over of a 512 x 384 frame: the scan-out pass, then
// either the read-back for the CPU or the publication to the presenter,
// which stays on the GPU. And the frame published without a read-back,
// where the frame contexts let the CPU run ahead of the GPU.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/gpu/presenter/source_exchange.h"
#include "runtime/gpu/voodoo/device_backend.h"
#include "runtime/gpu/voodoo/record_replay.h"
#include "runtime/gpu/voodoo/voodoo_state.h"
#include "runtime/graphics/voodoo/voodoo_dump.h"
#include "tests/graphics/voodoo/fake_live_renderer.h"
#include "tests/graphics/voodoo/pci_test_support.h"

namespace {

using namespace qel;
using namespace qel::gpu;
using namespace pci_test;

void triangle(VoodooDevice& d, int i, bool blend) {
    const int x = (i * 7) % 48, y = (i * 13) % 48;
    put(d, "vertexAx", uint32_t(x * 16));
    put(d, "vertexAy", uint32_t(y * 16));
    put(d, "vertexBx", uint32_t((x + 16) * 16));
    put(d, "vertexBy", uint32_t((y + 3) * 16));
    put(d, "vertexCx", uint32_t((x + 4) * 16));
    put(d, "vertexCy", uint32_t((y + 15) * 16));
    put(d, "startR", uint32_t((i * 37) & 0xFF) << 12);
    put(d, "dRdX", 1u << 12);
    put(d, "startG", uint32_t((i * 11) & 0xFF) << 12);
    put(d, "startA", 0x80u << 12);
    put(d, "startZ", uint32_t(0x100000 + i * 0x3000));
    put(d, "dZdX", 0x8000);
    put(d, "alphaMode", blend ? (1u << 4) | (1u << 8) | (5u << 12) : 0u);
    put(d, "triangleCMD", 0);
}

// The device's writes for one frame, drawn by its software rasterizer as
// they are made.
void draw_frame(VoodooDevice& d) {
    put(d, "fbzMode", (1u << 0) | (1u << 9) | (1u << 10) | (1u << 14));
    put(d, "fastfillCMD", 0);
    put(d, "fbzMode", (1u << 0) | (1u << 4) | (1u << 5) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 14));
    for (int i = 0; i < 250; ++i) triangle(d, i, i >= 200);
}

std::vector<uint32_t> recorded_frame() {
    auto log = std::make_shared<qel::gpu::testing::FakeLiveLog>();
    std::unique_ptr<VoodooDevice> device = make_device();
    graphics::VoodooDump recorder(std::make_unique<qel::gpu::testing::FakeLiveRenderer>(log));
    device->impl().dump = &recorder;
    recorder.device_created();
    device->impl().dump_layout();
    small_layout(*device, 1);
    put(*device, "zaColor", 0xFFFF);
    draw_frame(*device);
    recorder.flush();
    device->impl().dump = nullptr;
    return log->published_stream();
}

// The CPU Vulkan device (lavapipe); null, with the benchmark skipped, when
// there is none.
std::unique_ptr<Device> cpu_device(benchmark::State& st) {
    try {
        VulkanOptions options;
        options.prefer_cpu = true;
        return create_vulkan_device(options);
    } catch (const DeviceUnavailable& e) {
        st.SkipWithError(e.what());
        return nullptr;
    }
}

// Replays one recorded frame into the state.
void play(VoodooState& state, const std::vector<uint32_t>& stream) {
    for (size_t i = 0; i < stream.size();) {
        const uint32_t header = stream[i++], count = header >> 8;
        apply_state_record(state, header & 0xFF, stream.data() + i, count);
        i += count;
    }
}

void BM_GpuFrame(benchmark::State& st) {
    const std::unique_ptr<Device> device = cpu_device(st);
    if (!device) return;
    const std::vector<uint32_t> stream = recorded_frame();
    DeviceBackendOptions options;
    options.scale = unsigned(st.range(0));
    const std::unique_ptr<Backend> backend = create_device_backend(*device, options);
    backend->set_dimensions(64, 64);
    VoodooState state(backend.get());
    auto frame = [&] {
        play(state, stream);
        benchmark::DoNotOptimize(backend->read_color(state.back_buffer()));
    };
    frame();  // the device makes its pipelines on first use
    for (auto _ : st) frame();
    st.counters["fps"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GpuFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame handed to the presenter as the live renderer does when no
// CPU copy is asked for: latched and published, never read back, so the CPU
// records the next frames while the GPU still draws the earlier ones.
void BM_GpuFramePublished(benchmark::State& st) {
    const std::unique_ptr<Device> device = cpu_device(st);
    if (!device) return;
    const std::vector<uint32_t> stream = recorded_frame();
    SourceExchange exchange;
    exchange.bind_device(device.get(), {});
    DeviceBackendOptions options;
    options.scale = unsigned(st.range(0));
    options.exchange = &exchange;
    const std::unique_ptr<Backend> backend = create_device_backend(*device, options);
    backend->set_dimensions(64, 64);
    VoodooState state(backend.get());
    uint64_t sequence = 0;
    auto frame = [&] {
        play(state, stream);
        backend->latch_scanout(state.back_buffer(), 0, 63, false, nullptr, 0);
        backend->publish_scanout(64, 64, ++sequence, 0, 0);
        benchmark::DoNotOptimize(exchange.acquire(nullptr));
    };
    frame();
    for (auto _ : st) frame();
    backend->finish();  // the frames still in flight count
    st.counters["fps"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
    exchange.clear();
}
BENCHMARK(BM_GpuFramePublished)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument 0: read the scan-out back; 1: publish it through the source exchange.
void BM_ScanOutHandOver(benchmark::State& st) {
    const std::unique_ptr<Device> device = cpu_device(st);
    if (!device) return;
    SourceExchange exchange;
    exchange.bind_device(device.get(), {});
    DeviceBackendOptions options;
    options.exchange = &exchange;
    const std::unique_ptr<Backend> backend = create_device_backend(*device, options);
    backend->set_dimensions(512, 384);
    const bool publish = st.range(0) != 0;
    std::vector<uint32_t> pixels;
    uint64_t sequence = 0;
    auto frame = [&] {
        backend->latch_scanout(0, 0, 383, false, nullptr, 0);
        if (publish) {
            backend->publish_scanout(512, 384, ++sequence, 0, 0);
            benchmark::DoNotOptimize(exchange.acquire(nullptr));
        } else {
            backend->read_scanout(512, 384, pixels);
            benchmark::DoNotOptimize(pixels.data());
        }
    };
    frame();
    for (auto _ : st) frame();
    backend->finish();
    st.counters["fps"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
    exchange.clear();
}
BENCHMARK(BM_ScanOutHandOver)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SoftwareFrame(benchmark::State& st) {
    std::unique_ptr<VoodooDevice> device = make_device();
    small_layout(*device, 1);
    put(*device, "zaColor", 0xFFFF);
    for (auto _ : st) {
        draw_frame(*device);
        benchmark::DoNotOptimize(framebuffer(*device, 0x10000));
    }
    st.counters["fps"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoftwareFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
