// The ribbon and rim layers drawn on the Vulkan back end (lavapipe here)
// over synthetic frames: a shot's trail adds light along its path over a
// black scene and nowhere far from it; a hero's rim lights the edge of the
// node mask the renderer drew and leaves the mask's interior and the rest
// of the picture alone. Read-backs are compared with tolerances.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/effects/special_fx/layers/core/upload_ring.h"
#include "runtime/renderer/effects/special_fx/layers/ribbons/ribbon_layer.h"
#include "runtime/renderer/effects/special_fx/layers/rim/rim_layer.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/eventually.h"

namespace qel::spfx {
namespace {

constexpr std::uint32_t kW = 64, kH = 64;

class PostLayersVulkan : public qel::test::VulkanDeviceFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        if (IsSkipped()) return;
        colour = device->create_texture({kW, kH, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "c"});
        depth = device->create_texture({kW, kH, gpu::Format::r32_float, false, gpu::state::pixel_shader_resource, "d"});
        rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
        device->write_descriptor(rtv, 0, colour);
        heap = device->create_descriptor_heap(gpu::DescriptorKind::shader_resource, layer_descriptor(7, 7) + 1);
        device->write_descriptor(heap, 1, depth);
        upload = device->create_buffer({kW * kH * 4, gpu::HeapType::upload, gpu::state::generic_read, "up"});
        back = device->create_buffer({kW * kH * 4, gpu::HeapType::readback, gpu::state::copy_dest, "back"});
        fence = device->create_fence(0);
        list = device->create_command_list();
        ring = std::make_unique<UploadRing>(*device);
        v.width = kW, v.height = kH, v.ref_w = kW, v.ref_h = kH;
        v.proj_x = kW, v.proj_y = kH, v.proj_off_x = kW / 2.0f, v.proj_off_y = kH / 2.0f;
        v.view[2][3] = 10.0f;  // the world origin lies 10 in front of the camera
    }
    void TearDown() override {
        ring.reset();
        list.reset();
    }

    template <class Record>
    std::vector<std::uint32_t> run(float scene_depth, Record record) {
        std::vector<float> d(kW * kH, scene_depth);
        std::memcpy(device->map(upload), d.data(), d.size() * 4);
        list->barrier(depth, gpu::state::pixel_shader_resource, gpu::state::copy_dest);
        list->copy_buffer_to_texture(depth, upload, 0, kW * 4);
        list->barrier(depth, gpu::state::copy_dest, gpu::state::pixel_shader_resource);
        const float black[4] = {0, 0, 0, 1};
        list->clear_render_target(rtv, 0, black);
        list->set_render_target(rtv, 0);
        list->set_viewport({0, 0, float(kW), float(kH)});
        list->set_scissor({0, 0, std::int32_t(kW), std::int32_t(kH)});
        ring->begin(0);
        SpfxRecordContext ctx;
        ctx.list = list.get();
        ctx.device = device.get();
        ctx.target = {rtv, 0};
        ctx.heap = heap;
        ctx.depth_srv = 1;
        ctx.user = this;
        ctx.upload = [](void* self, std::uint64_t bytes, BufferSpan* where) {
            return static_cast<PostLayersVulkan*>(self)->ring->allocate(bytes, where);
        };
        ctx.view = &v;
        record(ctx);
        list->barrier(colour, gpu::state::render_target, gpu::state::copy_source);
        list->copy_texture_to_buffer(back, 0, kW * 4, colour);
        list->barrier(colour, gpu::state::copy_source, gpu::state::render_target);
        list->close();
        device->execute(*list);
        device->signal(fence, ++fence_value);
        EXPECT_EQ(qel::test::wait_for_fence(*device, fence, fence_value), gpu::WaitResult::ready);
        std::vector<std::uint32_t> px(kW * kH);
        std::memcpy(px.data(), device->map(back), px.size() * 4);
        list->reset();
        return px;
    }

    static int ch(std::uint32_t p, int c) { return int((p >> (8 * c)) & 0xFF); }

public:
    gpu::Resource colour, depth, upload, back;
    gpu::DescriptorHeap rtv, heap;
    gpu::Fence fence;
    std::uint64_t fence_value = 0;
    std::unique_ptr<gpu::CommandList> list;
    std::unique_ptr<UploadRing> ring;
    SpfxView v;
};

TEST_F(PostLayersVulkan, ARibbonAddsLightAlongItsTrail) {
    SpfxRibbonLayer layer;
    SpfxInitContext ic;
    ic.device = device.get();
    ASSERT_TRUE(layer.init(ic));
    auto f = std::make_unique<SpfxFrame>();
    f->unit = 1.0f;
    f->time = 5.0f;
    f->count = 1;
    SpfxEmitter& e = f->emitters[0];
    e.category = std::uint8_t(Category::shot);
    e.weight = 4;
    e.flags = kEmitterMoving;
    e.velocity[0] = 20.0f;
    e.intensity = 1.0f;
    e.radius = 1.0f;
    e.pos[0] = 2.0f;
    e.history_count = 12;
    for (std::uint32_t i = 0; i < 12; ++i) {
        e.history_time[i] = f->time - float(i + 1) / 60.0f;
        e.history[i][0] = e.pos[0] - 20.0f * float(i + 1) / 60.0f;
    }
    layer.prepare(*f, v);
    ASSERT_EQ(layer.strips(), 1u);
    const auto px = run(1.0f / 100.0f, [&](SpfxRecordContext& ctx) {
        ctx.stage = stage::effects;
        layer.record(ctx);
    });
    // The trail runs from x = 2 back towards x = -2 at depth 10: pixels 32 + 6.4 x.
    EXPECT_GT(ch(px[32 * kW + 38], 0), 60);  // near the head
    EXPECT_GT(ch(px[32 * kW + 30], 0), 5);   // further back, fainter
    EXPECT_EQ(ch(px[4 * kW + 4], 0), 0);     // far from the path
    layer.shutdown();
}

TEST_F(PostLayersVulkan, ARimLightsTheEdgeOfTheNodeMaskOnly) {
    SpfxRimLayer layer;
    SpfxInitContext ic;
    ic.device = device.get();
    ASSERT_TRUE(layer.init(ic));
    static SpfxRecipe aura;
    aura.hero_rim = 2.5f;
    auto f = std::make_unique<SpfxFrame>();
    f->unit = 1.0f;
    f->count = 1;
    SpfxHero& h = f->heroes[0];
    h.active = 1;
    h.node = 5;
    h.height = 2.0f;
    h.feet[1] = -1.0f;  // the body's centre at the world origin
    SpfxEmitter& e = f->emitters[0];
    e.flags = kEmitterVirtual;
    e.owner = 0;
    e.category = std::uint8_t(Category::powerup);
    e.intensity = 1.0f;
    e.recipe = &aura;
    layer.prepare(*f, v);
    ASSERT_EQ(layer.count(), 1u);
    // The scene lies at the hero's depth, as the body itself does.
    const auto px = run(1.0f / 10.0f, [&](SpfxRecordContext& ctx) {
        ctx.stage = stage::surface;
        // The renderer's node mask: the hero covers a 16 x 16 square at the centre.
        ctx.node_mask = [](void* self, const std::uint32_t*, std::uint32_t, gpu::TargetView t) {
            auto* me = static_cast<PostLayersVulkan*>(self);
            const float one[4] = {1, 1, 1, 1};
            me->list->clear_render_target_rect(t.heap, t.slot, one, {24, 24, 40, 40});
        };
        layer.record(ctx);
    });
    EXPECT_GT(ch(px[32 * kW + 24], 0), 100);  // the mask's left edge
    EXPECT_EQ(ch(px[32 * kW + 32], 0), 0);    // the interior is not lifted
    EXPECT_EQ(ch(px[32 * kW + 10], 0), 0);    // outside the mask
    layer.shutdown();
}

}  // namespace
}  // namespace qel::spfx
