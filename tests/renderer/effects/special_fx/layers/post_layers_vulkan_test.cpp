// The ribbon and rim layers drawn on the Vulkan back end (lavapipe here)
// over synthetic frames: a shot's trail adds light along its path over a
// black scene and nowhere far from it; a hero's rim lights the edge of the
// node mask the renderer drew and leaves the mask's interior and the rest
// of the picture alone. Read-backs are compared with tolerances.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/effects/special_fx/layers/ribbons/ribbon_layer.h"
#include "runtime/renderer/effects/special_fx/layers/rim/rim_layer.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/effects/special_fx/layers/layer_bench.h"

namespace qel::spfx {
namespace {

constexpr std::uint32_t kW = 64, kH = 64;

class PostLayersVulkan : public qel::test::VulkanDeviceFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        if (IsSkipped()) return;
        bench = std::make_unique<qel::test::LayerBench>(
            *device, qel::test::LayerBench::Shape{.width = kW, .height = kH, .srv_slots = layer_descriptor(7, 7) + 1,
                                                  .depth_srv = 1});
        v.width = kW, v.height = kH, v.ref_w = kW, v.ref_h = kH;
        v.proj_x = kW, v.proj_y = kH, v.proj_off_x = kW / 2.0f, v.proj_off_y = kH / 2.0f;
        v.view[2][3] = 10.0f;  // the world origin lies 10 in front of the camera
    }
    void TearDown() override { bench.reset(); }

    template <class Record>
    std::vector<std::uint32_t> run(float scene_depth, Record record) {
        bench->load_depth(std::vector<float>(kW * kH, scene_depth));
        const float black[4] = {0, 0, 0, 1};
        bench->bind_cleared(black);
        SpfxRecordContext ctx = bench->begin(0, v);
        ctx.user = this;
        ctx.upload = [](void* self, std::uint64_t bytes, BufferSpan* where) {
            return static_cast<PostLayersVulkan*>(self)->bench->ring->allocate(bytes, where);
        };
        record(ctx);
        return bench->finish();
    }

    static int ch(std::uint32_t p, int c) { return int((p >> (8 * c)) & 0xFF); }

public:
    std::unique_ptr<qel::test::LayerBench> bench;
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
            me->bench->list->clear_render_target_rect(t.heap, t.slot, one, {24, 24, 40, 40});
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
