// The echo layer on synthetic frames: which heroes are followed (finishers,
// fast heroes with a combo partner, fast heroes under the step power, recipe
// forcing and blocking), finisher bodies and death ghosts as targets, the
// capture cadence and tile of each record, the echoes' age, fade, gap and
// rise, record reuse and freeing, the time-jump reset, and the recorded
// capture and echo passes with and without the node-mask hook; the shaders
// compile for one and four samples.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/effects/special_fx/layers/core/upload_ring.h"
#include "runtime/renderer/effects/special_fx/layers/echo/echo_layer.h"
#include "runtime/renderer/effects/special_fx/layers/ribbons/ribbon_layer.h"
#include "tests/renderer/effects/special_fx/layers/game_view.h"

namespace qel::spfx {
namespace {

// Identity view rows: world points are view points; 76.8 px per unit at depth 10.
SpfxView view() { return test::game_view(1024, 768); }

struct Frame {
    std::unique_ptr<SpfxFrame> f = std::make_unique<SpfxFrame>();
    Frame() { f->unit = 2.0f; }
    SpfxHero& hero(std::uint32_t seat, float x, std::int8_t cls = 0) {
        SpfxHero& h = f->heroes[seat];
        h = SpfxHero{};
        h.active = 1;
        h.cls = cls;
        h.centre[0] = x, h.centre[2] = 10.0f;
        h.node = 0x100 + seat;
        return h;
    }
    SpfxEmitter& emitter(std::int8_t owner, std::uint8_t weight) {
        SpfxEmitter& e = f->emitters[f->count++];
        e = SpfxEmitter{};
        e.id = f->count;
        e.owner = owner;
        e.weight = weight;
        e.pos[2] = 10.0f;
        return e;
    }
};

TEST(EchoLayer, FollowsFinishersFastHeroesAndWhatRecipesForce) {
    SpfxRecipe no_echo;
    no_echo.layers = kAllLayers & ~kLayerEcho;
    SpfxRecipe force;
    force.echo = 1;
    SpfxRecipe stop;
    stop.echo = 0;
    struct Case {
        const char* what;
        float move;  // units moved in 0.1 s: speed is half of it per 0.1 s
        std::uint8_t weight;
        bool partner, step_power;
        const SpfxRecipe* recipe;
        std::uint8_t recipe_weight;
        float opacity;  // 0: not followed
        std::int8_t colour_cls;
    };
    const Case cases[] = {
        {"finisher", 0.0f, 4, false, false, nullptr, 0, 1.0f, 0},
        {"fast with a combo partner", 3.0f, 0xFF, true, false, nullptr, 0, 0.8f, 3},
        {"fast alone", 3.0f, 0xFF, false, false, nullptr, 0, 0.0f, 0},
        {"step power, 8 u/s", 1.6f, 0xFF, false, true, nullptr, 0, 0.5f, 0},
        {"step power, 5 u/s", 1.0f, 0xFF, false, true, nullptr, 0, 0.0f, 0},
        {"finisher blocked by a heavy emitter without the echo bit", 0.0f, 4, false, false, &no_echo, 4, 0.0f, 0},
        {"a light emitter without the bit does not block", 0.0f, 4, false, false, &no_echo, 3, 1.0f, 0},
        {"finisher stopped by echo 0", 0.0f, 4, false, false, &stop, 4, 0.0f, 0},
        {"a slow hero forced by echo 1", 0.0f, 0xFF, false, false, &force, 1, 0.8f, 0},
    };
    for (const auto& c : cases) {
        SpfxEchoLayer layer;
        Frame fr;
        fr.hero(0, 0.0f);
        layer.prepare(*fr.f, view());
        fr.f->time = 0.1f;
        SpfxHero& h = fr.hero(0, c.move);
        h.weight = c.weight;
        if (c.step_power) h.powers[3] = 7, h.power_time[3] = 1.0f;
        if (c.partner) {
            h.category = std::uint8_t(Category::combo);
            SpfxHero& p = fr.hero(1, 15.0f, 3);
            p.category = std::uint8_t(Category::combo);
            p.centre[2] = 20.0f;  // 18 units away: within 20
        }
        if (c.recipe != nullptr) fr.emitter(0, c.recipe_weight).recipe = c.recipe;
        layer.prepare(*fr.f, view());
        std::uint32_t own = 0;
        for (std::uint32_t i = 0; i < layer.target_count(); ++i) own += layer.targets()[i].seat == 0 ? 1 : 0;
        ASSERT_EQ(own, c.opacity > 0.0f ? 1u : 0u) << c.what;
        if (own == 0) continue;
        const auto& t = layer.targets()[0];
        EXPECT_FLOAT_EQ(t.opacity, c.opacity) << c.what;
        const float* rgb = kClassColour[c.colour_cls];
        EXPECT_FLOAT_EQ(t.rgb[0], rgb[0]) << c.what;
        EXPECT_FLOAT_EQ(t.rgb[2], rgb[2]) << c.what;
        EXPECT_EQ(t.key, 0x100u);
        EXPECT_EQ(t.node, 0x100u);
        EXPECT_FLOAT_EQ(t.pos[1], 0.35f * 4.0f);  // no height: 2 units of 2
        EXPECT_FLOAT_EQ(t.half_height, 0.65f * 4.0f);
    }
}

TEST(EchoLayer, FinisherBodiesAndGhostsBecomeTargets) {
    SpfxEchoLayer layer;
    Frame fr;
    fr.hero(0, 0.0f, -1).weight = 4;  // no class: row 7 of the class table
    for (float r : {1.0f, 3.0f, 5.0f}) {  // 5 is above 1.2 x 4: the 3 wins
        SpfxEmitter& e = fr.emitter(0, 4);
        e.cls = 0, e.tier = 3, e.flags = kEmitterHasPoints, e.radius = r, e.node = 0x500 + std::uint32_t(r);
        e.palette.rim[1] = 0.25f;
        e.scale = 0.2f;
    }
    fr.f->ghost_count = 2;
    fr.f->ghosts[0].node = 0;  // empty
    fr.f->ghosts[1].node = 0x900, fr.f->ghosts[1].id = 77, fr.f->ghosts[1].owner = 2;
    fr.f->ghosts[1].half_width = fr.f->ghosts[1].half_height = 1.0f;
    fr.f->ghosts[1].pos[2] = 10.0f;
    layer.prepare(*fr.f, view());
    ASSERT_EQ(layer.target_count(), 3u);
    const auto* t = layer.targets();
    EXPECT_FLOAT_EQ(t[0].rgb[1], 0.9f);
    EXPECT_FLOAT_EQ(t[0].rgb[2], 0.95f);
    EXPECT_EQ(t[1].key, 0x200u);
    EXPECT_EQ(t[1].node, 0x503u);
    EXPECT_FLOAT_EQ(t[1].half_width, 3.3f);
    EXPECT_FLOAT_EQ(t[1].rgb[1], 0.25f);
    EXPECT_FLOAT_EQ(t[1].opacity, 0.9f * 0.6f);
    EXPECT_TRUE(t[2].ghost);
    EXPECT_EQ(t[2].key, 77u);
    EXPECT_EQ(t[2].seat, 2);
    // Three captures, one per record, in row order.
    ASSERT_EQ(layer.capture_count(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(layer.captures()[i].a[1], 256.0f * float(i));
        EXPECT_EQ(layer.capture_nodes()[i], t[i].node);
    }
    EXPECT_FLOAT_EQ(layer.captures()[0].c[2], 0.0f);  // own seat
    EXPECT_FLOAT_EQ(layer.captures()[2].c[2], 2.0f);
    // The hero's screen ellipse and depth.
    EXPECT_FLOAT_EQ(layer.ellipse(0)[2], 0.5f * 4.0f * 76.8f);
    EXPECT_FLOAT_EQ(layer.ellipse(4)[0], 10.0f);
    EXPECT_FLOAT_EQ(layer.ellipse(4)[2], 1.0f);
    EXPECT_FLOAT_EQ(layer.ellipse(5)[2], 0.0f);
}

TEST(EchoLayer, CapturesAtTheirCadenceAndEchoesFadeBehindTheMovingHero) {
    SpfxEchoLayer layer;
    Frame fr;
    std::vector<std::uint32_t> captures, echoes;
    for (int i = 0; i <= 12; ++i) {
        fr.f->time = float(i) / 60.0f;
        fr.hero(0, 0.2f * float(i), 2).weight = 4;  // 12 u/s, 0.2 units a frame
        layer.prepare(*fr.f, view());
        captures.push_back(layer.capture_count());
        echoes.push_back(layer.echo_count());
        if (i == 2) {
            // The frame-0 sample is 2/60 s old and its successor (the live
            // hero) 0.4 units away: below the 0.5-unit gap, no echo yet.
            EXPECT_EQ(layer.echo_count(), 0u);
        }
        if (i == 4) {
            // Samples of frames 0 and 3: the older one's successor is the
            // frame-3 sample 0.6 units on; the newer one is too young.
            ASSERT_EQ(layer.echo_count(), 1u);
            const EchoInstance& e = layer.echoes()[0];
            const float age = 4.0f / 60.0f, f = age / 0.13333334f;
            EXPECT_FLOAT_EQ(e.b[0], 0.0f);                      // ring slot 0
            EXPECT_NEAR(e.c[3], (1.0f - f) * 0.35f, 1e-5);      // alpha x strength
            EXPECT_FLOAT_EQ(e.c[0], 1.0f / 1.0f);               // tint by its peak
            EXPECT_NEAR(e.c[1], 0.8f, 1e-6);
            EXPECT_NEAR(e.d[3], f, 1e-5);
            EXPECT_NEAR(e.d[0], 10.0f + 0.35f * 1.4f, 1e-5);    // depth + 0.35 band
            EXPECT_NEAR(e.a[2], 0.42f * 4.0f * 76.8f, 1e-3);
        }
    }
    // 22.5 captures a second at 60 frames: frames 0, 3, 6, 9, 12.
    EXPECT_EQ(captures, (std::vector<std::uint32_t>{1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
    // At most the samples younger than 0.15 s and older than 1/45 s.
    for (std::uint32_t n : echoes) EXPECT_LE(n, 3u);
    EXPECT_EQ(layer.record_at(0).capture_total, 5);
    EXPECT_EQ(layer.record_at(0).next, 1);

    // The hero leaves: the samples still draw until their life ends, then the record is freed.
    fr.f->heroes[0].active = 0;
    fr.f->time = 13.0f / 60.0f;
    layer.prepare(*fr.f, view());
    EXPECT_TRUE(layer.record_at(0).active);
    EXPECT_GT(layer.echo_count(), 0u);
    fr.f->time = 0.5f;
    layer.prepare(*fr.f, view());
    EXPECT_EQ(layer.echo_count(), 0u);
    EXPECT_FALSE(layer.record_at(0).active);
}

TEST(EchoLayer, GhostsRiseAndLiveLongerAndATimeJumpResets) {
    SpfxEchoLayer layer;
    Frame fr;
    fr.f->ghost_count = 1;
    SpfxGhost& g = fr.f->ghosts[0];
    g.id = 9, g.node = 0x40, g.half_width = 1.0f, g.half_height = 2.0f, g.band = 2.0f, g.pos[2] = 10.0f;
    fr.f->time = 0.0f;
    layer.prepare(*fr.f, view());
    EXPECT_EQ(layer.capture_count(), 1u);
    fr.f->time = 0.06f;  // below the ghost cadence of 0.068 s
    g.pos[0] = 1.0f;
    layer.prepare(*fr.f, view());
    EXPECT_EQ(layer.capture_count(), 0u);
    ASSERT_EQ(layer.echo_count(), 1u);
    const EchoInstance& e = layer.echoes()[0];
    EXPECT_FLOAT_EQ(e.d[2], 1.0f);
    EXPECT_NEAR(e.c[3], (1.0f - 0.06f / 0.38f) * 0.58f, 1e-5);
    // Raised by 0.45 x age: 0.027 units at 76.8 px a unit, up the screen.
    EXPECT_NEAR(e.a[1], 192.0f * 2.0f - 0.027f * 76.8f, 1e-2);
    // 0.3 s: past an ordinary life, within a ghost's.
    fr.f->ghost_count = 0;
    fr.f->time = 0.3f;
    layer.prepare(*fr.f, view());
    EXPECT_TRUE(layer.record_at(0).active);
    // Back in time: every record is reset.
    fr.f->time = 0.1f;
    layer.prepare(*fr.f, view());
    EXPECT_FALSE(layer.record_at(0).active);
    EXPECT_EQ(layer.echo_count(), 0u);
}

TEST(EchoLayer, EightRecordsAtMostAndTinySizesAreNotCaptured) {
    {
        SpfxEchoLayer layer;
        Frame fr;
        fr.f->ghost_count = 1;
        SpfxGhost& g = fr.f->ghosts[0];
        g.id = 1, g.node = 1, g.half_width = 0.04f, g.half_height = 1.0f, g.pos[2] = 10.0f;  // 3 px wide
        layer.prepare(*fr.f, view());
        EXPECT_EQ(layer.target_count(), 1u);
        EXPECT_EQ(layer.capture_count(), 0u);
        g.half_width = 1.0f, g.pos[2] = 0.5f;  // in front of the near plane
        layer.prepare(*fr.f, view());
        EXPECT_EQ(layer.capture_count(), 0u);
    }
    SpfxEchoLayer layer;
    Frame fr;
    fr.f->ghost_count = 4;
    for (std::uint32_t i = 0; i < 4; ++i) {
        SpfxGhost& g = fr.f->ghosts[i];
        g.id = 10 + i, g.node = 1 + i, g.half_width = g.half_height = 1.0f, g.pos[2] = 10.0f;
    }
    layer.prepare(*fr.f, view());
    EXPECT_EQ(layer.capture_count(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) fr.f->ghosts[i].id = 20 + i;  // four new keys take the free records
    fr.f->time = 0.01f;
    layer.prepare(*fr.f, view());
    EXPECT_EQ(layer.capture_count(), 4u);
    EXPECT_FLOAT_EQ(layer.captures()[3].a[1], 256.0f * 7.0f);
    std::uint32_t active = 0;
    for (std::uint32_t i = 0; i < SpfxEchoLayer::kRecords; ++i) active += layer.record_at(i).active ? 1 : 0;
    EXPECT_EQ(active, 8u);
    fr.f->ghosts[0].id = 30;
    fr.f->time = 0.02f;
    layer.prepare(*fr.f, view());
    EXPECT_EQ(layer.capture_count(), 0u) << "all eight records are taken: the new target is dropped";
}

std::vector<std::uint32_t>* g_masked = nullptr;
std::uint32_t copy_slot(void*) { return 9; }
void record_mask(void*, const std::uint32_t* ids, std::uint32_t count, gpu::TargetView) {
    for (std::uint32_t i = 0; i < count; ++i) g_masked->push_back(ids[i]);
}

TEST(EchoLayer, RecordsTheCapturesIntoTheAtlasThenTheEchoes) {
    for (std::uint32_t samples : {1u, 4u}) {
        for (bool hook : {false, true}) {
            gpu::RecordingDevice device;
            SpfxEchoLayer layer;
            SpfxInitContext ic;
            ic.device = &device;
            ic.samples = samples;
            ASSERT_TRUE(layer.init(ic));
            const SpfxView v = view();
            Frame fr;
            fr.hero(0, 0.0f).weight = 4;
            fr.f->ghost_count = 1;
            fr.f->ghosts[0].node = 0, fr.f->ghosts[0].id = 5;  // empty: no target
            layer.prepare(*fr.f, v);
            fr.f->time = 0.1f;
            fr.hero(0, 2.0f).weight = 4;
            fr.hero(1, -6.0f).weight = 4;
            fr.f->heroes[1].node = 0;  // no node: the depth key
            layer.prepare(*fr.f, v);
            ASSERT_EQ(layer.capture_count(), 2u);
            ASSERT_EQ(layer.echo_count(), 1u);

            auto colour = device.create_texture(
                {1024, 768, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "c", samples});
            auto rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
            device.write_descriptor(rtv, 0, colour);
            auto heap = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, kLayerDescriptorBase + 64);
            device.write_descriptor(heap, 2, device.create_texture({1024, 768, gpu::Format::r32_float, true,
                                                                    gpu::state::pixel_shader_resource, "d", samples}));
            device.write_descriptor(heap, 9, device.create_texture({1024, 768, gpu::Format::r8g8b8a8_unorm, false,
                                                                    gpu::state::pixel_shader_resource, "copy"}));
            UploadRing ring(device);
            ring.begin(0);
            auto list = device.create_command_list();
            std::vector<std::uint32_t> masked;
            g_masked = &masked;
            SpfxRecordContext ctx;
            ctx.list = list.get();
            ctx.stage = stage::effects;
            ctx.target = {rtv, 0};
            ctx.heap = heap;
            ctx.depth_srv = 2;
            ctx.user = &ring;
            ctx.upload = UploadRing::callback;
            ctx.copy_scene = copy_slot;
            ctx.node_mask = hook ? record_mask : nullptr;
            ctx.layer = 3;
            ctx.view = &v;
            layer.record(ctx);
            layer.resolve(*list, 0);
            list->close();
            device.execute(*list);
            const auto draws = device.executed_lines("draw");
            ASSERT_EQ(draws.size(), 3u) << samples << hook;
            EXPECT_EQ(draws[0], "draw 6 x1 from 0");
            EXPECT_EQ(draws[1], "draw 6 x1 from 6");
            EXPECT_EQ(draws[2], "draw 6 x1 from 0");
            EXPECT_EQ(masked, hook ? std::vector<std::uint32_t>{0x100} : std::vector<std::uint32_t>{});
            EXPECT_FLOAT_EQ(layer.captures()[0].c[3], hook ? 1.0f : 0.0f);  // exact only with the hook
            EXPECT_FLOAT_EQ(layer.captures()[1].c[3], 0.0f);                // no node
            EXPECT_EQ(device.executed_lines("clear_render_target").size(), hook ? 1u : 0u);
            // Constants and records of both passes.
            EXPECT_EQ(ring.cursor(), 1024u + 256u + 1024u + 64u);  // each block 256-aligned
            EXPECT_EQ(device.executed_lines("write_timestamp").size(), 2u);
            g_masked = nullptr;
            layer.shutdown();
            layer.shutdown();
        }
    }
}

TEST(EchoLayer, WithoutTheSceneCopyOnlyTheEchoesDraw) {
    gpu::RecordingDevice device;
    SpfxEchoLayer layer;
    SpfxInitContext ic;
    ic.device = &device;
    ASSERT_TRUE(layer.init(ic));
    const SpfxView v = view();
    Frame fr;
    fr.hero(0, 0.0f).weight = 4;
    layer.prepare(*fr.f, v);
    fr.f->time = 0.1f;
    fr.hero(0, 2.0f).weight = 4;
    layer.prepare(*fr.f, v);
    auto colour = device.create_texture({1024, 768, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "c"});
    auto rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    device.write_descriptor(rtv, 0, colour);
    auto heap = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, kLayerDescriptorBase + 64);
    device.write_descriptor(heap, 2, device.create_texture({1024, 768, gpu::Format::r32_float, true,
                                                            gpu::state::pixel_shader_resource, "d"}));
    UploadRing ring(device);
    ring.begin(0);
    auto list = device.create_command_list();
    SpfxRecordContext ctx;
    ctx.list = list.get();
    ctx.target = {rtv, 0};
    ctx.heap = heap;
    ctx.depth_srv = 2;
    ctx.user = &ring;
    ctx.upload = UploadRing::callback;
    ctx.view = &v;
    // The renderer's effects stage has the scene target, viewport and scissor bound.
    list->set_render_targets({&ctx.target, 1}, {});
    list->set_viewport({0, 0, 1024, 768});
    list->set_scissor({0, 0, 1024, 768});
    layer.record(ctx);
    list->close();
    device.execute(*list);
    EXPECT_EQ(device.executed_lines("draw"), (std::vector<std::string>{"draw 6 x1 from 0"}));
    EXPECT_EQ(ring.cursor(), 1024u + 64u);
}

}  // namespace
}  // namespace qel::spfx
