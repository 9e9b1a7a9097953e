// The post stage per presented frame on the Vulkan device (lavapipe here):
// a new 512 by 384 arcade picture every frame, drawn into a 1920 by 1080
// target with the look "clean" (sharp bilinear with sharpening) and with a
// CRT look (its preset needs the runtime, so the native pipeline draws it
// with curvature, rounded corners and the bezel). Each iteration records,
// submits and waits for one frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/gpu/bench_device.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/gpu/post/presenter_post_stage.h"

namespace {

using namespace qel;

// Arguments: look (1 "clean", 4 "royale").
void BM_PostStageFrame(benchmark::State& state) {
    std::unique_ptr<gpu::Device> device = gpu::bench::open_bench_device(state);
    if (!device) return;
    post::PresenterPostStage::Init init;
    init.chain.data_root = gpu::bench::bench_folder("qel_post_bench");
    init.chain.runtime = post::substitute_runtime_table();
    init.settings.look = static_cast<post::Look>(state.range(0));
    if (init.settings.look != post::kLookClean) {
        init.settings.chain.curvature = 0.5f;
        init.settings.chain.corner_radius = 0.05f;
        init.settings.chain.bezel = true;
    }
    auto stage = std::make_unique<post::PresenterPostStage>(*device, init);

    gpu::TextureDesc td;
    td.width = 512;
    td.height = 384;
    td.initial = gpu::state::copy_dest;
    td.name = "bench picture";
    const gpu::Resource picture = device->create_texture(td);
    const gpu::Resource up = device->create_buffer({512u * 384u * 4u, gpu::HeapType::upload, gpu::state::generic_read, "up"});
    std::vector<std::uint32_t> texels(512 * 384);
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = 0xff000000u | std::uint32_t(i * 2654435761u >> 8);
    std::memcpy(device->map(up), texels.data(), texels.size() * 4);
    td.width = 1920;
    td.height = 1080;
    td.render_target = true;
    td.initial = gpu::state::render_target;
    td.name = "bench target";
    const gpu::Resource target = device->create_texture(td);
    const gpu::DescriptorHeap rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    device->write_descriptor(rtv, 0, target);
    const gpu::Fence fence = device->create_fence(0);
    std::uint64_t value = 0;
    auto list = device->create_command_list();
    auto finish = [&] {
        list->close();
        device->execute(*list);
        device->signal(fence, ++value);
        gpu::wait_or_throw(*device, fence, value, 60000, "post stage bench");
    };
    list->reset();
    list->copy_buffer_to_texture(picture, up, 0, 512 * 4);
    list->barrier(picture, gpu::state::copy_dest, gpu::state::pixel_shader_resource);
    finish();

    gpu::GpuImage image;
    image.texture = picture;
    image.width = 512;
    image.height = 384;
    gpu::RenderTarget rt;
    rt.resource = target;
    rt.rtv_heap = rtv;
    rt.width = 1920;
    rt.height = 1080;
    gpu::FrameTime ft;
    for (auto _ : state) {
        ++image.identity;
        image.identity_value = double(image.identity);
        ++ft.frame;
        list->reset();
        stage->frame(ft, list.get(), &image, image, rt);
        finish();
    }
    stage.reset();
    list.reset();
    device->destroy(fence);
    device->destroy(rtv);
    device->destroy(target);
    device->destroy(up);
    device->destroy(picture);
}
BENCHMARK(BM_PostStageFrame)->ArgName("look")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
