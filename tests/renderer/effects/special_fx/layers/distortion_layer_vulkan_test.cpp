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
#include "runtime/renderer/effects/special_fx/layers/distortion/distortion_layer.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/effects/special_fx/layers/layer_bench.h"

namespace qel::spfx {
namespace {

constexpr std::uint32_t kW = 96, kH = 96;

std::uint32_t copy_slot(void*) { return 2; }

TEST(DistortionVulkan, ARingBendsTheSplitAndLeavesTheRestAlone) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device);
    qel::test::LayerBench b(*device, {.width = kW, .height = kH, .srv_slots = 4, .depth_srv = 1, .upload_planes = 2});
    auto copy = device->create_texture({kW, kH, gpu::Format::r8g8b8a8_unorm, false, gpu::state::pixel_shader_resource, "s"});
    device->write_descriptor(b.heap, 2, copy);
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
            std::memcpy(b.staging() + kW * kH * 4, c.data(), kW * kH * 4);
            b.load_depth(d);
            b.load(copy, gpu::state::pixel_shader_resource, kW * kH * 4);
            b.load(b.colour, gpu::state::render_target, kW * kH * 4);
            SpfxRecordContext ctx = b.begin(stage::overlay, v);
            ctx.copy_scene = copy_slot;
            layer.record(ctx);
            return std::make_pair(b.finish(), c);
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
}

}  // namespace
}  // namespace qel::spfx
