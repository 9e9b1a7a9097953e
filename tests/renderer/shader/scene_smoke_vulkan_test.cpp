// The smoke replay of the scene shader (PSSmoke) on the Vulkan back end
// (lavapipe here) against the host's rule `smoke_replay`: a 16 x 4 block of
// pixels, one case each, covers every phase of the 4 x 4 dither; each case
// is a run of smoke layers accumulated as the renderer accumulates them
// (sum of -log2 factor, layer count) over a destination colour. Every
// replayed channel must equal the rule within one 8-bit step; pixels with no
// layer are left as they were.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/atmosphere/sky/low_res_smoke.h"
#include "runtime/renderer/shader/scene_shader_layout.h"
#include "runtime/renderer/shader/scene_shader_text.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/eventually.h"

namespace qel::scene_render {
namespace {

using atmosphere::Rgb8;
using atmosphere::SmokeAccumulation;

constexpr std::uint32_t kW = 16, kH = 4;

struct SmokeCase {
    std::array<float, 3> factor;  // each layer's multiply factor
    int layers;
    Rgb8 destination;
};

// Light and dark smoke, coloured smoke, one layer and many, past the 96
// layers the replay stops at, black and white under it.
constexpr SmokeCase kCases[] = {
    {{0.8f, 0.8f, 0.8f}, 1, {255, 255, 255}}, {{0.8f, 0.8f, 0.8f}, 3, {200, 180, 160}},
    {{0.5f, 0.5f, 0.5f}, 1, {128, 128, 128}}, {{0.9f, 0.7f, 0.6f}, 2, {240, 120, 60}},
    {{0.95f, 0.95f, 0.95f}, 20, {255, 255, 255}}, {{0.97f, 0.98f, 0.99f}, 120, {250, 250, 250}},
    {{0.3f, 0.3f, 0.3f}, 2, {90, 200, 30}}, {{0.7f, 0.7f, 0.7f}, 1, {0, 0, 0}},
    {{1.0f, 1.0f, 1.0f}, 4, {17, 99, 203}}, {{0.6f, 0.85f, 0.4f}, 5, {180, 220, 140}},
    {{0.002f, 0.002f, 0.002f}, 1, {255, 255, 255}}, {{0.75f, 0.75f, 0.75f}, 8, {64, 64, 64}},
};

TEST(SceneSmokeVulkan, ReplayFollowsTheHostRule) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device);
    const gpu::RootSignature root = device->create_root_signature(scene_root_signature());
    const auto bindings = gpu::binding_layout(scene_root_signature());
    const std::string text(scene_shader_base_text());
    gpu::PipelineDesc desc;
    desc.root = root;
    desc.target = gpu::Format::r8g8b8a8_unorm;
    desc.vs = gpu::compile_hlsl({text, "scene_shader", "VSPost", "vs_5_0", bindings, {}});
    desc.ps = gpu::compile_hlsl({text, "scene_shader", "PSSmoke", "ps_5_0", bindings, {}});
    desc.name = "smoke replay";
    const gpu::Pipeline pipeline = device->create_pipeline(desc);

    // Inputs per pixel: the accumulation and the destination copy.
    std::vector<float> acc(kW * kH * 4, 0.0f);
    std::vector<std::uint32_t> dst(kW * kH);
    std::vector<SmokeAccumulation> host(kW * kH);
    for (std::uint32_t i = 0; i < kW * kH; ++i) {
        const SmokeCase& c = kCases[i % std::size(kCases)];
        const int layers = i % 13 == 12 ? 0 : c.layers;  // a few pixels without smoke
        for (int k = 0; k < layers; ++k) host[i].add(c.factor);
        for (int k = 0; k < 3; ++k) acc[i * 4 + k] = host[i].log_sum[k];
        acc[i * 4 + 3] = host[i].layers;
        const Rgb8& d = c.destination;
        dst[i] = 0xFF000000u | std::uint32_t(d[2]) << 16 | std::uint32_t(d[1]) << 8 | std::uint32_t(d[0]);
    }
    const gpu::DescriptorHeap srv = device->create_descriptor_heap(gpu::DescriptorKind::shader_resource, 8);
    const gpu::DescriptorHeap rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    const gpu::Fence fence = device->create_fence(0);
    auto list = device->create_command_list();
    std::vector<gpu::Resource> keep;
    auto texture = [&](std::uint32_t w, std::uint32_t h, gpu::Format f, const void* bytes, std::uint32_t pitch,
                       std::uint32_t slot) {
        const gpu::Resource t = device->create_texture({w, h, f, false, gpu::state::common, "smoke input"});
        const gpu::Resource up = device->create_buffer({std::uint64_t(pitch) * h, gpu::HeapType::upload,
                                                        gpu::state::generic_read, "up"});
        std::memcpy(device->map(up), bytes, std::size_t(pitch) * h);
        list->barrier(t, gpu::state::common, gpu::state::copy_dest);
        list->copy_buffer_to_texture(t, up, 0, pitch);
        list->barrier(t, gpu::state::copy_dest, gpu::state::pixel_shader_resource);
        device->write_descriptor(srv, slot, t);
        keep.push_back(up);
    };
    texture(kW, kH, gpu::Format::r32g32b32a32_float, acc.data(), kW * 16, 0);
    texture(kW, kH, gpu::Format::r8g8b8a8_unorm, dst.data(), kW * 4, 1);
    const std::uint32_t grey = 0xFF404040u;
    for (std::uint32_t slot = 2; slot < 8; ++slot) texture(1, 1, gpu::Format::r8g8b8a8_unorm, &grey, 4, slot);

    // The grid is the target itself: one arcade pixel per target pixel.
    FrameConstants frame{};
    frame.smokep = {1, 1, 2, 0};
    const gpu::Resource constants =
        device->create_buffer({8192, gpu::HeapType::upload, gpu::state::generic_read, "constants"});
    std::memset(device->map(constants), 0, 8192);
    std::memcpy(device->map(constants), &frame, sizeof frame);

    const gpu::Resource target =
        device->create_texture({kW, kH, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "smoke target"});
    device->write_descriptor(rtv, 0, target);
    const float clear[4] = {0, 0, 0, 0};  // a discarded pixel reads back as 0
    list->clear_render_target(rtv, 0, clear);
    list->set_render_target(rtv, 0);
    list->set_root_signature(root);
    list->set_pipeline(pipeline);
    list->set_descriptor_heap(srv);
    list->set_table(scene_root::texture0, 0);
    list->set_table(scene_root::texture1, 2);
    list->set_table(scene_root::destination, 1);
    list->set_table(scene_root::material_maps, 2);
    list->set_table(scene_root::ripple_field, 2);
    list->set_constant_buffer(scene_root::frame_constants, constants, 0);
    list->set_constant_buffer(scene_root::draw_constants, constants, 4096);
    list->set_viewport({0, 0, float(kW), float(kH)});
    list->set_scissor({0, 0, int(kW), int(kH)});
    list->draw(3, 1, 0, 0);
    const gpu::Resource back =
        device->create_buffer({kW * kH * 4, gpu::HeapType::readback, gpu::state::copy_dest, "back"});
    list->barrier(target, gpu::state::render_target, gpu::state::copy_source);
    list->copy_texture_to_buffer(back, 0, kW * 4, target);
    list->close();
    device->execute(*list);
    device->signal(fence, 1);
    ASSERT_EQ(qel::test::wait_for_fence(*device, fence, 1), gpu::WaitResult::ready);
    std::vector<std::uint32_t> px(kW * kH);
    std::memcpy(px.data(), device->map(back), px.size() * 4);

    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) {
            const std::uint32_t i = y * kW + x;
            const auto want = atmosphere::smoke_replay(host[i], kCases[i % std::size(kCases)].destination, x, y);
            if (!want) {
                EXPECT_EQ(px[i], 0u) << "pixel " << x << "," << y << " has no smoke";
                continue;
            }
            for (int k = 0; k < 3; ++k)
                EXPECT_LE(std::abs(int((px[i] >> (8 * k)) & 255) - (*want)[k]), 1)
                    << "pixel " << x << "," << y << " channel " << k << " case " << i % std::size(kCases);
        }
}

}  // namespace
}  // namespace qel::scene_render
