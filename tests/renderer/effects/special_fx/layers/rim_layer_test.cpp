// The rim layer on synthetic frames: which aura a hero shows (the power-up
// slot wins only when both slots reach 0.01), the gain's clamps, auras that
// light nothing, heroes too close for an instance; and on the recording
// back end: the node mask drawn once per hero before its quad, and a
// resized target re-creating the mask with the old one released one resize
// later.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/effects/special_fx/layers/core/upload_ring.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/post_header.h"
#include "runtime/renderer/effects/special_fx/layers/rim/rim_layer.h"
#include "tests/renderer/effects/special_fx/layers/game_view.h"

namespace qel::spfx {
namespace {

SpfxView view(std::uint32_t w = 640, std::uint32_t h = 480) { return test::game_view(w, h); }

struct Frame {
    std::unique_ptr<SpfxFrame> f = std::make_unique<SpfxFrame>();
    SpfxRecipe rim;
    Frame() {
        f->unit = 1.0f;
        rim.hero_rim = 1.0f;
        SpfxHero& h = f->heroes[0];
        h.active = 1;
        h.node = 0x1234;
        h.height = 2.0f;
        h.feet[2] = 10.0f;
    }
    SpfxEmitter& aura(Category cat, float scale, float intensity, float red) {
        SpfxEmitter& e = f->emitters[f->count++];
        e = SpfxEmitter{};
        e.flags = kEmitterVirtual;
        e.owner = 0;
        e.category = std::uint8_t(cat);
        e.scale = scale;
        e.intensity = intensity;
        e.recipe = &rim;
        e.palette.rim[0] = red, e.palette.rim[1] = 0.5f, e.palette.rim[2] = 0.0f;
        return e;
    }
};

TEST(RimLayer, ThePowerUpAuraWinsOnlyWhenBothSlotsCount) {
    struct Case {
        float power_scale, rage_scale;
        float gain;      // of the shown aura
        float red;       // its colour's red before the gain
    };
    // gain = 1 x 0.4 x 0.35 x scale at intensity 0: scale 0.5 gives 0.07.
    const Case cases[] = {{0.5f, 1.0f, 0.07f, 1.0f}, {0.0357f, 1.0f, 0.14f, 0.4f + 0.6f * 0.25f / 0.5f}};
    for (const auto& c : cases) {
        SpfxRimLayer layer;
        Frame fr;
        fr.aura(Category::powerup, c.power_scale, 0.0f, 1.0f);  // red rim
        fr.aura(Category::magic, c.rage_scale, 0.0f, 0.25f);    // green-ish rim
        layer.prepare(*fr.f, view());
        ASSERT_EQ(layer.count(), 1u);
        const RimInstance& r = layer.instances()[0];
        EXPECT_NEAR(r.b[0], c.red * c.gain, 1e-4) << c.power_scale;
        EXPECT_EQ(layer.instance_nodes()[0], 0x1234u);
    }
}

TEST(RimLayer, GainClampsAndAurasThatLightNothing) {
    {
        SpfxRimLayer layer;
        Frame fr;
        fr.aura(Category::magic, 1.5f, 2.0f, 1.0f);  // both count as 1
        layer.prepare(*fr.f, view());
        ASSERT_EQ(layer.count(), 1u);
        EXPECT_NEAR(layer.instances()[0].b[0], 0.4f, 1e-5);
    }
    for (int variant = 0; variant < 4; ++variant) {
        SpfxRimLayer layer;
        Frame fr;
        SpfxEmitter& e = fr.aura(Category::magic, 1.0f, 1.0f, 1.0f);
        if (variant == 0) e.flags = 0;                 // not virtual
        if (variant == 1) e.owner = -1;                // no owner
        if (variant == 2) fr.f->heroes[0].node = 0;    // no scene node
        if (variant == 3) fr.f->heroes[0].height = 50.0f;  // so large it passes twice the target
        layer.prepare(*fr.f, view());
        EXPECT_EQ(layer.count(), 0u) << variant;
    }
}

struct Calls {
    std::vector<std::uint32_t> nodes;
};
void node_mask(void* user, const std::uint32_t* ids, std::uint32_t count, gpu::TargetView) {
    for (std::uint32_t i = 0; i < count; ++i) static_cast<Calls*>(user)->nodes.push_back(ids[i]);
}

TEST(RimLayer, DrawsTheNodeMaskPerHeroAndRecreatesItOnResize) {
    gpu::RecordingDevice device;
    SpfxRimLayer layer;
    SpfxInitContext ic;
    ic.device = &device;
    ASSERT_TRUE(layer.init(ic));
    Frame fr;
    fr.f->heroes[2] = fr.f->heroes[0];
    fr.f->heroes[2].node = 0x99;
    fr.f->heroes[2].feet[0] = 3.0f;
    fr.aura(Category::powerup, 1.0f, 1.0f, 1.0f);
    fr.aura(Category::powerup, 1.0f, 1.0f, 1.0f).owner = 2;
    SpfxView v = view();
    layer.prepare(*fr.f, v);
    ASSERT_EQ(layer.count(), 2u);

    UploadRing ring(device);
    Calls calls;
    auto rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    device.write_descriptor(rtv, 0, device.create_texture({640, 480, gpu::Format::r8g8b8a8_unorm, true,
                                                           gpu::state::render_target, "c"}));
    auto heap = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 16248);
    device.write_descriptor(heap, 1, device.create_texture({640, 480, gpu::Format::r32_float, false,
                                                            gpu::state::pixel_shader_resource, "d"}));
    auto list = device.create_command_list();
    SpfxRecordContext ctx;
    ctx.list = list.get();
    ctx.stage = stage::surface;
    ctx.target = {rtv, 0};
    ctx.heap = heap;
    ctx.depth_srv = 1;
    ctx.view = &v;
    ctx.layer = 6;
    // One user for both callbacks: the ring for uploads, the calls for the mask.
    static Calls* seen = nullptr;
    static UploadRing* ring_of = nullptr;
    seen = &calls;
    ring_of = &ring;
    ctx.upload = [](void*, std::uint64_t bytes, BufferSpan* where) { return ring_of->allocate(bytes, where); };
    ctx.node_mask = [](void*, const std::uint32_t* ids, std::uint32_t count, gpu::TargetView t) {
        node_mask(seen, ids, count, t);
    };
    ring.begin(0);
    layer.record(ctx);
    EXPECT_EQ(calls.nodes, (std::vector<std::uint32_t>{0x1234u, 0x99u}));
    const gpu::Resource first = layer.mask_texture();
    EXPECT_TRUE(device.descriptor(heap, layer_descriptor(6, 0)) == first);
    list->close();
    device.execute(*list);
    EXPECT_EQ(device.executed_lines("draw").size(), 2u);
    EXPECT_EQ(device.executed_lines("clear_render_target").size(), 2u);
    // Each hero's instance is bound at an offset any device accepts for a
    // storage buffer, and each reads its own record.
    std::vector<std::uint64_t> offsets;
    for (const gpu::RecordedCall& c : device.executed())
        if (c.op == "set_shader_resource" && c.args[0] == post_root::instances) offsets.push_back(c.args[2]);
    ASSERT_EQ(offsets.size(), 2u);
    EXPECT_NE(offsets[0], offsets[1]);
    for (std::uint64_t o : offsets) EXPECT_EQ(o % kUploadAlignment, 0u) << o;
    EXPECT_EQ(device.texture_desc(first).format, gpu::Format::r8_unorm);

    list->reset();
    v = view(800, 600);
    ASSERT_TRUE(layer.ensure_mask(ctx));
    EXPECT_TRUE(layer.retired_mask() == first);
    const gpu::Resource second = layer.mask_texture();
    v = view(1024, 768);
    const std::size_t live = device.live_objects();
    ASSERT_TRUE(layer.ensure_mask(ctx));
    EXPECT_TRUE(layer.retired_mask() == second);
    EXPECT_EQ(device.live_objects(), live);  // the first released as the third was made
    ctx.node_mask = nullptr;  // without the service nothing is drawn
    layer.record(ctx);
    list->close();
    device.execute(*list);
    EXPECT_EQ(device.executed_lines("draw").size(), 2u);
}

}  // namespace
}  // namespace qel::spfx
