// Time per frame of the upscale stage on the Vulkan device (lavapipe here):
// a 1280 by 720 scene render enlarged to 1920 by 1080 by the bilinear copy,
// alone and followed by low and high motion blur over moving vectors. Each
// iteration records, submits and waits for one frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/gpu/bench_device.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/gpu/upscale/presenter_stage.h"

namespace {

using namespace qel;
using namespace qel::gpu;

constexpr std::uint32_t kRenderW = 1280, kRenderH = 720, kOutW = 1920, kOutH = 1080;

// Arguments: motion blur level (0 off, 1 low, 2 high).
void BM_UpscaleStageFrame(benchmark::State& state) {
    std::unique_ptr<Device> device = qel::gpu::bench::open_bench_device(state);
    if (!device) return;
    const ResourceStates read = state::pixel_shader_resource;
    const Resource colour = device->create_texture({kRenderW, kRenderH, Format::r8g8b8a8_unorm, false, state::common, "colour"});
    const Resource motion = device->create_texture({kRenderW, kRenderH, Format::r16g16_float, false, state::common, "motion"});
    const Resource depth = device->create_texture({kRenderW, kRenderH, Format::r32_float, false, state::common, "depth"});
    const Resource upload = device->create_buffer(
        {std::uint64_t(kRenderW) * kRenderH * 4, HeapType::upload, state::generic_read, "upload"});
    const Fence fence = device->create_fence(0);
    std::uint64_t value = 0;
    auto list = device->create_command_list();
    auto submit = [&] {
        list->close();
        device->execute(*list);
        device->signal(fence, ++value);
        device->wait(fence, value, 60000);
        list->reset();
    };
    // Colour noise, depth 0.5 and motion of 6 pixels to the right (half 6.0 = 0x4600).
    auto fill = [&](Resource t, std::uint32_t (*word)(std::uint32_t)) {
        auto* words = static_cast<std::uint32_t*>(device->map(upload));
        for (std::uint32_t i = 0; i < kRenderW * kRenderH; ++i) words[i] = word(i);
        list->barrier(t, state::common, state::copy_dest);
        list->copy_buffer_to_texture(t, upload, 0, kRenderW * 4);
        list->barrier(t, state::copy_dest, read);
        submit();
    };
    fill(colour, [](std::uint32_t i) { return (i * 2654435761u) | 0xFF000000u; });
    fill(depth, [](std::uint32_t) { return 0x3F000000u; });
    fill(motion, [](std::uint32_t) { return 0x4600u; });
    {
        upscale::PresenterStage stage(*device, 0, 0);
        upscale::StageConfig config;
        config.motionBlur = std::int32_t(state.range(0));
        stage.set_config(config);
        stage.resize(kOutW, kOutH);
        GpuImage p;
        p.texture = colour;
        p.width = p.texture_width = kRenderW;
        p.height = p.texture_height = kRenderH;
        p.aspect = 16.0f / 9.0f;
        p.scene.is_scene = true;
        p.upscale.depth = depth;
        p.upscale.motion = motion;
        FrameTime t;
        std::uint64_t frame = 0;
        auto one = [&] {
            t.frame = ++frame;
            t.display_time = double(frame) / 60.0;
            p.identity_value = double(frame);
            benchmark::DoNotOptimize(stage.evaluate(t, list.get(), p));
            submit();
        };
        // Two frames first: the pipelines are made and the blur's history starts.
        one();
        one();
        for (auto _ : state) one();
        const upscale::StageStatus s = stage.status();
        state.counters["blurred"] = double(s.blurred);
        state.counters["copies"] = double(s.copies);
    }
    list.reset();
    for (Resource r : {colour, motion, depth, upload}) device->destroy(r);
    device->destroy(fence);
}
BENCHMARK(BM_UpscaleStageFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
