// The echo layer drawn on the Vulkan back end (lavapipe here): a finisher
// hero is captured from a white scene into the atlas in one frame; in the
// next frame, with the hero moved away and the background far behind, its
// echo adds the hero class's tint at the old place and leaves the rest of a
// black picture as it was. Read-backs are compared with tolerances.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/effects/special_fx/layers/echo/echo_layer.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/effects/special_fx/layers/layer_bench.h"

namespace qel::spfx {
namespace {

constexpr std::uint32_t kW = 96, kH = 96;

std::uint32_t copy_slot(void*) { return 2; }
std::uint32_t layer_slot(void*, std::uint32_t, std::uint32_t k) { return 4 + k; }

TEST(EchoVulkan, ACapturedHeroLeavesATintedEchoWhereItWas) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device);
    qel::test::LayerBench b(*device, {.width = kW, .height = kH, .srv_slots = 8, .depth_srv = 1, .upload_planes = 3});
    auto copy = device->create_texture({kW, kH, gpu::Format::r8g8b8a8_unorm, false, gpu::state::pixel_shader_resource, "s"});
    device->write_descriptor(b.heap, 2, copy);
    {
        SpfxEchoLayer layer;
        SpfxInitContext ic;
        ic.device = device.get();
        ASSERT_TRUE(layer.init(ic));
        SpfxView v;
        v.width = kW, v.height = kH, v.ref_w = kW, v.ref_h = kH;
        v.proj_x = kW, v.proj_y = kH, v.proj_off_x = kW / 2.0f, v.proj_off_y = kH / 2.0f;
        auto f = std::make_unique<SpfxFrame>();
        f->unit = 1.0f;
        SpfxHero& h = f->heroes[0];
        h.active = 1, h.cls = 0, h.weight = 4, h.centre[2] = 10.0f;  // 9.6 px a unit

        // One frame: the scene (white at depth `scene_z`) in the copy, black in the target.
        auto run = [&](float scene_z) {
            std::vector<float> d(kW * kH, 1.0f / scene_z);
            std::vector<std::uint32_t> white(kW * kH, 0xFFFFFFFFu), black(kW * kH, 0xFF000000u);
            std::memcpy(b.staging() + kW * kH * 4, white.data(), kW * kH * 4);
            std::memcpy(b.staging() + kW * kH * 8, black.data(), kW * kH * 4);
            b.load_depth(d);
            b.load(copy, gpu::state::pixel_shader_resource, kW * kH * 4);
            b.load(b.colour, gpu::state::render_target, kW * kH * 8);
            SpfxRecordContext ctx = b.begin(stage::effects, v);
            ctx.copy_scene = copy_slot;
            ctx.srv = layer_slot;
            layer.record(ctx);
            return b.finish();
        };
        auto ch = [](std::uint32_t p, int k) { return int((p >> (8 * k)) & 0xFF); };

        layer.prepare(*f, v);
        ASSERT_EQ(layer.capture_count(), 1u);
        const std::vector<std::uint32_t> first = run(10.0f);  // the hero stands in the scene
        for (std::uint32_t p : first) ASSERT_EQ(p & 0xFFFFFFu, 0u) << "a capture alone draws nothing on screen";

        f->time = 0.05f;
        h.centre[0] = 4.0f;  // 38 px to the right
        layer.prepare(*f, v);
        ASSERT_EQ(layer.echo_count(), 1u);
        const EchoInstance e = layer.echoes()[0];
        const std::vector<std::uint32_t> second = run(50.0f);  // the background lies far behind the echo
        // At the old place: tint (1, 0.45, 0.12) x white (0.45 + 0.55) x opacity 0.625 x strength 0.35.
        const float w = e.c[3];
        EXPECT_NEAR(w, 0.625f * 0.35f, 1e-4);
        const std::uint32_t at = std::uint32_t(e.a[1]) * kW + std::uint32_t(e.a[0]);
        EXPECT_NEAR(ch(second[at], 0), 255.0f * w, 6.0f);
        EXPECT_NEAR(ch(second[at], 1), 255.0f * w * 0.45f, 6.0f);
        EXPECT_NEAR(ch(second[at], 2), 255.0f * w * 0.12f, 6.0f);
        for (std::uint32_t i : {0u, kW - 1, kW * (kH - 1), kW * kH - 1})  // corners outside the echo
            EXPECT_EQ(second[i] & 0xFFFFFFu, 0u);
        layer.shutdown();
    }
}

}  // namespace
}  // namespace qel::spfx
