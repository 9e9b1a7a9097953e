// The ribbon and tether layer on synthetic frames: which emitters trail a
// ribbon (recipe switches, categories, speed, effects still at the hero),
// where a trail ends (gaps in time and space, the trail life cut exactly),
// the 48-strip limit, and tethers fading in, held by a partner in action,
// fading out and refused for ends too close; the shaders compile and the
// draw is recorded with all vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/effects/special_fx/frame/element.h"
#include "runtime/renderer/effects/special_fx/layers/core/upload_ring.h"
#include "runtime/renderer/effects/special_fx/layers/ribbons/ribbon_layer.h"

namespace qel::spfx {
namespace {

SpfxView view() {
    SpfxView v;
    v.width = 640, v.height = 480;
    v.view[2][3] = 20.0f;  // the world 20 units in front of the camera
    return v;
}

struct Frame {
    std::unique_ptr<SpfxFrame> f = std::make_unique<SpfxFrame>();
    Frame() {
        f->unit = 1.0f;
        f->time = 10.0f;
    }
    // A shot moving along +x at 10 units per second with history every 1/60 s.
    SpfxEmitter& add(Category cat, std::uint8_t w = 2, std::uint32_t history = 12) {
        SpfxEmitter& e = f->emitters[f->count++];
        e = SpfxEmitter{};
        e.id = f->count;
        e.category = std::uint8_t(cat);
        e.weight = w;
        e.flags = kEmitterMoving;
        e.velocity[0] = 10.0f;
        e.pos[0] = float(f->count) * 10.0f;
        e.history_count = history;
        for (std::uint32_t i = 0; i < history; ++i) {
            e.history_time[i] = f->time - float(i + 1) / 60.0f;
            e.history[i][0] = e.pos[0] - 10.0f * float(i + 1) / 60.0f;
        }
        return e;
    }
};

TEST(RibbonLayer, WhoGetsARibbon) {
    SpfxRecipe on, off, no_bit;
    on.ribbon = 1;
    off.ribbon = 0;
    no_bit.layers = kAllLayers & ~kLayerRibbons;
    struct Case {
        const char* what;
        Category cat;
        const SpfxRecipe* recipe;
        float speed;
        bool ribbon;
    };
    const Case cases[] = {
        {"shot", Category::shot, nullptr, 10.0f, true},   {"impact", Category::impact, nullptr, 10.0f, false},
        {"recipe on", Category::impact, &on, 1.0f, true}, {"recipe off", Category::shot, &off, 10.0f, false},
        {"no ribbon bit", Category::shot, &no_bit, 10.0f, false}, {"slow", Category::shot, nullptr, 3.9f, false},
    };
    for (const auto& c : cases) {
        SpfxRibbonLayer layer;
        Frame fr;
        SpfxEmitter& e = fr.add(c.cat);
        e.recipe = c.recipe;
        e.velocity[0] = c.speed;
        layer.prepare(*fr.f, view());
        EXPECT_EQ(layer.strips(), c.ribbon ? 1u : 0u) << c.what;
    }
    // A power-up of weight 1 at its hero's body draws none; flying away it does.
    for (float x : {0.5f, 10.0f}) {
        SpfxRibbonLayer layer;
        Frame fr;
        SpfxEmitter& e = fr.add(Category::powerup, 1);
        e.owner = 0;
        e.pos[0] = x;
        fr.f->heroes[0].active = 1;
        fr.f->heroes[0].height = 1.0f;
        layer.prepare(*fr.f, view());
        EXPECT_EQ(layer.strips(), x > 5.0f ? 1u : 0u) << x;
    }
}

TEST(RibbonLayer, TrailsEndAtGapsAndAreCutAtTheirLife) {
    SpfxRibbonLayer layer;
    Frame fr;
    SpfxEmitter& e = fr.add(Category::shot, 2);  // life 0.26 s: 16 samples would pass it, 12 points max anyway
    layer.prepare(*fr.f, view());
    ASSERT_EQ(layer.strips(), 1u);
    EXPECT_EQ(layer.vertices().size(), 12u * 6u);  // 13 points
    // A gap of more than 0.1 s after the third sample ends the trail there.
    for (std::uint32_t i = 3; i < 12; ++i) e.history_time[i] -= 0.2f;
    layer.prepare(*fr.f, view());
    EXPECT_EQ(layer.vertices().size(), 3u * 6u);
    // A jump farther than 3 units ends it too.
    Frame jump;
    SpfxEmitter& j = jump.add(Category::shot, 2);
    j.history[1][0] -= 5.0f;
    layer.prepare(*jump.f, view());
    EXPECT_EQ(layer.vertices().size(), 1u * 6u);
    // Samples every 0.1 s: the second lies beyond the 0.15 s life of weight 0.
    Frame slow;
    SpfxEmitter& s = slow.add(Category::shot, 1);
    s.weight = 1;  // life 0.22
    for (std::uint32_t i = 0; i < 12; ++i) s.history_time[i] = slow.f->time - 0.09f * float(i + 1);
    layer.prepare(*slow.f, view());
    ASSERT_EQ(layer.strips(), 1u);
    EXPECT_NEAR(layer.vertices().back().pos_v[3], 1.0f, 1e-5);  // the tail's age is exactly the life
}

TEST(RibbonLayer, AtMostFortyEightStripsAndNoTetherBeyond) {
    SpfxRibbonLayer layer;
    Frame fr;
    for (int i = 0; i < 49; ++i) fr.add(Category::shot);
    fr.f->heroes[0].active = 1, fr.f->heroes[0].action = 71;
    fr.f->heroes[1].active = 1, fr.f->heroes[1].centre[0] = 3.0f;
    layer.prepare(*fr.f, view());
    EXPECT_EQ(layer.strips(), 48u);
    EXPECT_EQ(layer.tether_count(), 0u);
}

TEST(RibbonLayer, TethersFadeInHoldAndFadeOut) {
    SpfxRibbonLayer layer;
    Frame fr;
    SpfxHero& a = fr.f->heroes[0];
    SpfxHero& b = fr.f->heroes[1];
    a.active = b.active = 1;
    a.cls = 0, b.cls = 1;
    a.action = 71;
    b.centre[0] = 4.0f;
    layer.prepare(*fr.f, view());
    EXPECT_TRUE(layer.tether(0).active);  // linked, but the fade-in starts at 0: no beam yet
    EXPECT_EQ(layer.tether(0).partner, 1);
    EXPECT_EQ(layer.tether_count(), 0u);
    fr.f->time += 0.1f;
    layer.prepare(*fr.f, view());
    ASSERT_EQ(layer.tether_count(), 1u);
    EXPECT_EQ(layer.vertices().size(), 24u * 6u);
    EXPECT_GT(layer.vertices()[0].core[0], 0.5f);
    // The linking action ends but the partner acts: the beam holds.
    a.action = 0;
    b.action = 111;
    fr.f->time += 0.05f;
    layer.prepare(*fr.f, view());
    EXPECT_EQ(layer.tether(0).end, -1.0f);
    // The partner stops too: fade over 0.1 s, then gone.
    b.action = 0;
    layer.prepare(*fr.f, view());
    EXPECT_GE(layer.tether(0).end, 0.0f);
    fr.f->time += 0.11f;
    layer.prepare(*fr.f, view());
    EXPECT_FALSE(layer.tether(0).active);
    EXPECT_EQ(layer.tether_count(), 0u);
    // Ends closer than 0.3 units: no beam.
    a.action = 71;
    b.centre[0] = 0.1f;
    layer.prepare(*fr.f, view());
    EXPECT_EQ(layer.tether_count(), 0u);
}

TEST(RibbonLayer, RecordsAllVerticesInOneDraw) {
    gpu::RecordingDevice device;
    SpfxRibbonLayer layer;
    SpfxInitContext ic;
    ic.device = &device;
    ic.samples = 4;
    ASSERT_TRUE(layer.init(ic));
    Frame fr;
    fr.add(Category::shot);
    const SpfxView v = view();
    layer.prepare(*fr.f, v);
    auto rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    device.write_descriptor(rtv, 0, device.create_texture({640, 480, gpu::Format::r8g8b8a8_unorm, true,
                                                           gpu::state::render_target, "c", 4}));
    auto heap = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 4);
    device.write_descriptor(heap, 1, device.create_texture({640, 480, gpu::Format::r32_float, true,
                                                            gpu::state::pixel_shader_resource, "d", 4}));
    UploadRing ring(device);
    ring.begin(0);
    auto list = device.create_command_list();
    list->set_render_target(rtv, 0);
    list->set_viewport({0, 0, 640, 480});
    list->set_scissor({0, 0, 640, 480});
    SpfxRecordContext ctx;
    ctx.list = list.get();
    ctx.stage = stage::effects;
    ctx.heap = heap;
    ctx.depth_srv = 1;
    ctx.user = &ring;
    ctx.upload = UploadRing::callback;
    ctx.view = &v;
    layer.record(ctx);
    list->close();
    device.execute(*list);
    const auto draws = device.executed_lines("draw");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NE(draws[0].find("72"), std::string::npos) << draws[0];
    EXPECT_EQ(ring.cursor(), 1024u + 72u * 64u);
}

TEST(RibbonLayer, ClassColoursAreTheirElementsTones) {
    struct Case {
        std::int8_t cls;
        float rgb[3];
    };
    const Case cases[] = {
        {0, {1.0f, 0.38f, 0.08f}},  // fire
        {1, {1.0f, 0.85f, 0.4f}},   // light
        {4, {1.0f, 0.42f, 0.1f}},   // earth
        {6, {0.5f, 1.0f, 0.3f}},    // venom
        {7, {1.0f, 0.9f, 0.95f}},   // the jester's own row
        {-1, {1.0f, 0.9f, 0.95f}},
        {9, {1.0f, 0.9f, 0.95f}},
    };
    for (const Case& c : cases) {
        float rgb[3];
        class_element_rgb(c.cls, rgb);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(rgb[i], c.rgb[i]) << int(c.cls) << " channel " << i;
    }
}

}  // namespace
}  // namespace qel::spfx
