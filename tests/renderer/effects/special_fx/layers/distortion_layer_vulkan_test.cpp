// The distortion layer drawn on the Vulkan back end (lavapipe here): a
// shockwave ring over a picture split into a red and a blue half moves
// colour across the split inside the ring's band and leaves pixels outside
// its quad as they were; over a uniform picture it changes nothing.
// Read-backs are compared with tolerances.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/effects/special_fx/frame/element.h"
#include "runtime/renderer/effects/special_fx/layers/core/upload_ring.h"
#include "runtime/renderer/effects/special_fx/layers/distortion/distortion_layer.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/eventually.h"

namespace qel::spfx {
namespace {

constexpr std::uint32_t kW = 96, kH = 96;

std::uint32_t copy_slot(void*) { return 2; }

TEST(DistortionVulkan, ARingBendsTheSplitAndLeavesTheRestAlone) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device);
    auto colour = device->create_texture({kW, kH, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "c"});
    auto copy = device->create_texture({kW, kH, gpu::Format::r8g8b8a8_unorm, false, gpu::state::pixel_shader_resource, "s"});
    auto depth = device->create_texture({kW, kH, gpu::Format::r32_float, false, gpu::state::pixel_shader_resource, "d"});
    auto rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    device->write_descriptor(rtv, 0, colour);
    auto heap = device->create_descriptor_heap(gpu::DescriptorKind::shader_resource, 4);
    device->write_descriptor(heap, 1, depth);
    device->write_descriptor(heap, 2, copy);
    auto upload = device->create_buffer({kW * kH * 8, gpu::HeapType::upload, gpu::state::generic_read, "up"});
    auto back = device->create_buffer({kW * kH * 4, gpu::HeapType::readback, gpu::state::copy_dest, "back"});
    auto fence = device->create_fence(0);
    std::uint64_t fv = 0;
    auto list = device->create_command_list();
    UploadRing ring(*device);
    {
        SpfxDistortionLayer layer;
        SpfxInitContext ic;
        ic.device = device.get();
        ic.high = true;  // full-resolution field
        ASSERT_TRUE(layer.init(ic));
        SpfxView v;
        v.width = kW, v.height = kH, v.ref_w = kW, v.ref_h = kH;
        v.proj_x = kW, v.proj_y = kH, v.proj_off_x = kW / 2.0f, v.proj_off_y = kH / 2.0f;
        auto f = std::make_unique<SpfxFrame>();
        f->unit = 1.0f;
        f->count = 1;
        SpfxEmitter& e = f->emitters[0];
        e.id = 1;
        e.weight = 4;
        e.category = std::uint8_t(Category::impact);
        e.element = std::uint8_t(Element::earth);
        e.view_pos[2] = 20.0f;  // ring radius 4.5 x 96 / 20 = 21.6 px
        e.age = 2.0f / 60.0f;
        layer.prepare(*f, v);
        ASSERT_GE(layer.count(), 1u);

        auto run = [&](bool split) {
            // The scene lies at depth 50, behind the ring's source at 20: nothing hides the ring.
            std::vector<float> d(kW * kH, 1.0f / 50.0f);
            std::vector<std::uint32_t> c(kW * kH);
            for (std::uint32_t y = 0; y < kH; ++y)
                for (std::uint32_t x = 0; x < kW; ++x)
                    c[y * kW + x] = (!split || x < kW / 2) ? 0xFF0000FFu : 0xFFFF0000u;
            std::memcpy(device->map(upload), d.data(), kW * kH * 4);
            std::memcpy(static_cast<std::uint8_t*>(device->map(upload)) + kW * kH * 4, c.data(), kW * kH * 4);
            list->barrier(depth, gpu::state::pixel_shader_resource, gpu::state::copy_dest);
            list->copy_buffer_to_texture(depth, upload, 0, kW * 4);
            list->barrier(depth, gpu::state::copy_dest, gpu::state::pixel_shader_resource);
            for (auto t : {copy, colour}) {
                const auto s = t == colour ? gpu::state::render_target : gpu::state::pixel_shader_resource;
                list->barrier(t, s, gpu::state::copy_dest);
                list->copy_buffer_to_texture(t, upload, kW * kH * 4, kW * 4);
                list->barrier(t, gpu::state::copy_dest, s);
            }
            ring.begin(0);
            SpfxRecordContext ctx;
            ctx.list = list.get();
            ctx.stage = stage::overlay;
            ctx.target = {rtv, 0};
            ctx.heap = heap;
            ctx.depth_srv = 1;
            ctx.copy_scene = copy_slot;
            ctx.user = &ring;
            ctx.upload = UploadRing::callback;
            ctx.view = &v;
            layer.record(ctx);
            list->barrier(colour, gpu::state::render_target, gpu::state::copy_source);
            list->copy_texture_to_buffer(back, 0, kW * 4, colour);
            list->barrier(colour, gpu::state::copy_source, gpu::state::render_target);
            list->close();
            device->execute(*list);
            device->signal(fence, ++fv);
            EXPECT_EQ(qel::test::wait_for_fence(*device, fence, fv), gpu::WaitResult::ready);
            std::vector<std::uint32_t> px(kW * kH);
            std::memcpy(px.data(), device->map(back), px.size() * 4);
            list->reset();
            return std::make_pair(px, c);
        };
        auto ch = [](std::uint32_t p, int k) { return int((p >> (8 * k)) & 0xFF); };
        auto [uniform, src_u] = run(false);
        for (std::uint32_t i = 0; i < kW * kH; ++i)
            for (int k = 0; k < 3; ++k) ASSERT_NEAR(ch(uniform[i], k), ch(src_u[i], k), 2) << i;
        auto [split, src] = run(true);
        int changed = 0;
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = kW / 2 - 4; x < kW / 2 + 4; ++x) {
                const std::uint32_t i = y * kW + x;
                changed += std::abs(ch(split[i], 0) - ch(src[i], 0)) > 8 ? 1 : 0;
            }
        EXPECT_GT(changed, 0) << "the ring moves colour across the split";
        for (std::uint32_t i : {0u, kW - 1, kW * (kH - 1)})  // corners outside the quad
            for (int k = 0; k < 3; ++k) EXPECT_EQ(ch(split[i], k), ch(src[i], k));
        layer.shutdown();
    }
    list.reset();
}

}  // namespace
}  // namespace qel::spfx
