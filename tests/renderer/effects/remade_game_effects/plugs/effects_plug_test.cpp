// The effect runtime in a frame on the recording device: its particle
// simulation and draw after the captured particles, its decals at the
// composite, each drawn into the scene colour alone while the scene depth
// is read through its shader view and followed by the main pass's
// bindings; the particles in the reactive mask after the delivery; nothing
// of it with the effect levels off.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/recording/recording_ray_tracing.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/scene/gore/gore_state.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;
using test::small_options;

std::vector<std::string> ops_of(const gpu::RecordingDevice& device) {
    std::vector<std::string> ops;
    for (const gpu::RecordedCall& c : device.executed()) ops.push_back(c.op);
    return ops;
}

// Index of the first draw of `instances` instances at or after `from`.
std::size_t instanced_draw(const gpu::RecordingDevice& device, std::size_t from, std::uint64_t instances) {
    const auto& calls = device.executed();
    for (std::size_t i = from; i < calls.size(); ++i)
        if (calls[i].op == "draw" && calls[i].args.size() >= 2 && calls[i].args[1] == instances) return i;
    return calls.size();
}

// The calls right before and after a draw of the effects: the depth goes
// to the shader view and the colour is bound alone; afterwards the depth
// comes back and the main targets with it.
void expect_wrapped(const gpu::RecordingDevice& device, std::size_t draw, gpu::Resource depth, const char* what) {
    const auto& calls = device.executed();
    ASSERT_LT(draw, calls.size()) << what;
    std::size_t before = draw;
    while (before > 0 && calls[before].op != "barrier") --before;
    ASSERT_EQ(calls[before].op, "barrier") << what;
    ASSERT_FALSE(calls[before].args.empty());
    EXPECT_EQ(calls[before].args[0], depth.id) << what << ": the scene depth leaves the depth state";
    bool colour_alone = false;
    for (std::size_t i = before; i < draw; ++i)
        if (calls[i].op == "set_render_targets" && calls[i].text.find("depth") == std::string::npos)
            colour_alone = true;
    EXPECT_TRUE(colour_alone) << what << ": the colour target is bound without the depth";
    std::size_t after = draw;
    while (after < calls.size() && calls[after].op != "barrier") ++after;
    ASSERT_LT(after, calls.size()) << what;
    EXPECT_EQ(calls[after].args[0], depth.id) << what << ": the scene depth comes back";
    bool main_again = false;
    for (std::size_t i = after; i < calls.size() && i < after + 12; ++i)
        if (calls[i].op == "set_render_targets" && calls[i].text.find("depth") != std::string::npos) main_again = true;
    EXPECT_TRUE(main_again) << what << ": the main pass is bound again";
}

// The two squares of the frame scene, adopted through the Impl.
void two_squares(SceneRenderer::Impl& impl, scene::SceneFrame& frame) {
    const auto red = test::solid(4, 4, 0xE02010FFu);
    SceneResources& r = *impl.resources;
    r.adopt_texture(test::kRedTexture, r.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
    r.adopt_mesh(0x80100000u, test::square_mesh(4.0f, test::kRedTexture, 255));
    r.adopt_mesh(0x80100100u, test::square_mesh(0.5f, test::kRedTexture, 255));
    frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 20));
    frame.objects.push_back(test::object_at(0x80200100u, 0x80100100u, -0.6f, 0, 5));
    frame.draw_order = {0, 1};
}

struct FxFrame {
    gpu::RecordingDevice device;
    CallerTargets caller{device, 64, 48};
    gpu::Resource mask;
    gpu::DescriptorHeap mask_heap;
    std::unique_ptr<SceneRenderer::Impl> impl;
    scene::SceneFrame frame;

    explicit FxFrame(std::uint32_t fx_level, std::uint32_t decals_level, bool chimney = true) {
        device.offer_ray_tracing({});  // compute dispatch
        mask = device.create_texture({64, 48, gpu::Format::r8_unorm, true, gpu::state::render_target, "mask"});
        mask_heap = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
        device.write_descriptor(mask_heap, 0, mask);
        RenderOptions o = small_options();
        o.gpu_fx = fx_level;
        o.decals = decals_level;
        o.chimney_smoke = chimney ? 1 : 0;
        impl = std::make_unique<SceneRenderer::Impl>(o, DeviceBinding{&device}, test::FakeEnvironment{}.lookup());
    }
    ~FxFrame() {
        impl.reset();
        device.destroy(mask_heap);
        device.destroy(mask);
    }
    void render() {
        OutputTargets out = caller.views;
        out.mask = {mask_heap, 0};
        impl->render(test::request_for(frame, test::plain_view()), out, nullptr);
    }
};

TEST(EffectsPlug, EffectLevelsOffRecordNoEffectPass) {
    FxFrame f(0, 0, false);
    ASSERT_NE(f.impl->fx, nullptr);
    EXPECT_EQ(f.impl->fx->gpu, nullptr) << "no GPU object with every effect off";
    f.render();
    const auto ops = ops_of(f.device);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "dispatch"), 0);
    EXPECT_EQ(f.device.state_of(f.impl->targets.depth), gpu::state::depth_write);
}

TEST(EffectsPlug, TheParticlesAreSimulatedThenDrawnAndMaskedAfterTheDelivery) {
    FxFrame f(1, 0);
    ASSERT_NE(f.impl->fx->gpu, nullptr);
    const std::uint32_t pool = f.impl->fx->gpu->pool_size();
    two_squares(*f.impl, f.frame);
    f.render();
    const auto ops = ops_of(f.device);
    // The first frame clears the pool; the simulation follows the objects.
    const auto dispatch = std::find(ops.begin(), ops.end(), "dispatch");
    ASSERT_NE(dispatch, ops.end()) << "the pool is cleared on the first frame";
    const auto last_indexed = std::find(ops.rbegin(), ops.rend(), "draw_indexed");
    ASSERT_NE(last_indexed, ops.rend());
    EXPECT_GT(dispatch - ops.begin(), ops.rend() - last_indexed - 1) << "after the objects";
    const std::size_t draw = instanced_draw(f.device, std::size_t(dispatch - ops.begin()), pool);
    expect_wrapped(f.device, draw, f.impl->targets.depth, "particles");
    // The mask's draw: the second draw of the pool, after the mask's clear.
    const std::size_t mask_draw = instanced_draw(f.device, draw + 1, pool);
    ASSERT_LT(mask_draw, f.device.executed().size()) << "the particles go into the mask";
    bool cleared = false;
    for (std::size_t i = draw; i < mask_draw; ++i)
        if (f.device.executed()[i].op == "clear_render_target" &&
            f.device.executed()[i].text.find("h" + std::to_string(f.mask_heap.id)) != std::string::npos)
            cleared = true;
    EXPECT_TRUE(cleared) << "the mask is cleared before the particles go in";
    EXPECT_EQ(f.impl->fx->pass_flags[std::size_t(f.impl->frame_slot) & 1] & 1u, 1u);
    EXPECT_EQ(f.device.state_of(f.impl->targets.depth), gpu::state::depth_write);
    // The effect stamps are resolved with the frame.
    EXPECT_GE(std::count(ops.begin(), ops.end(), "resolve_timestamps"), 2);
}

TEST(EffectsPlug, ADecalInViewIsDrawnAtTheComposite) {
    FxFrame f(1, 1);
    ASSERT_NE(f.impl->fx->gpu, nullptr);
    ASSERT_TRUE(f.impl->fx->gpu->decals());
    two_squares(*f.impl, f.frame);
    effects::DecalDesc d;
    d.pos[2] = 10.0f;
    d.radius = 2.0f;
    d.down = d.up = 1.0f;
    d.life = 100.0f;
    d.opacity = 1.0f;
    d.tint[0] = d.tint[1] = d.tint[2] = 0.5f;
    ASSERT_TRUE(f.impl->fx->decals.add(d, 0.0f));
    f.render();
    EXPECT_EQ(f.impl->fx->decals_drawn, 1u);
    EXPECT_EQ(f.impl->fx->pass_flags[std::size_t(f.impl->frame_slot) & 1] & 2u, 2u);
    const std::size_t draw = instanced_draw(f.device, 0, 1);
    expect_wrapped(f.device, draw, f.impl->targets.depth, "decals");
    EXPECT_EQ(f.device.state_of(f.impl->targets.depth), gpu::state::depth_write);
}

// The particle constants follow the effect frame's clock: a second frame
// 0.5 s later steps the pool by the clamped step, not by the half second.
TEST(EffectsPlug, TheSimulationStepIsTheEffectFramesClampedStep) {
    FxFrame f(1, 0);
    ASSERT_NE(f.impl->fx->gpu, nullptr);
    two_squares(*f.impl, f.frame);
    for (const float time : {1.0f, 1.5f}) {
        FrameRequest req = test::request_for(f.frame, test::plain_view());
        req.values.time = time;
        f.impl->render(req, f.caller.views, nullptr);
    }
    const effects::FxConstants c = f.impl->fx_frame_constants();
    EXPECT_FLOAT_EQ(c.tm[2], 1.5f) << "the effect frame's time";
    EXPECT_GT(c.tm[3], 0.0f);
    EXPECT_LE(c.tm[3], 0.05f) << "the step is clamped";
}

// A cache flush forgets which textures the effect names log printed.
TEST(EffectsPlug, ACacheFlushForgetsTheNamesLogsTextures) {
    FxFrame f(1, 0);
    f.impl->fx->frame.names_printed.insert(0x10002u);
    f.impl->flush_caches();
    EXPECT_TRUE(f.impl->fx->frame.names_printed.empty());
}

// The effect constants take this frame's projection jitter and the scene
// wind that the effect frame wrote, not fixed values.
TEST(EffectsPlug, TheConstantsTakeTheFramesJitterAndTheSceneWind) {
    FxFrame f(1, 0);
    ASSERT_NE(f.impl->fx->gpu, nullptr);
    f.render();
    effects::SceneWindState& wind = effects::scene_wind_state();
    const effects::SceneWindState kept = wind;
    f.impl->frame_jitter[0] = 0.25f;
    f.impl->frame_jitter[1] = -0.5f;
    struct Case {
        float dir_x, dir_z;
    } cases[] = {{1, 0}, {0, 1}};
    for (const Case& c : cases) {
        wind.dir_x = c.dir_x;
        wind.dir_z = c.dir_z;
        wind.speed = 2;
        const effects::FxConstants k = f.impl->fx_frame_constants();
        EXPECT_FLOAT_EQ(k.tm[0], 2 * 0.25f / float(f.impl->options.width));
        EXPECT_FLOAT_EQ(k.tm[1], -2 * -0.5f / float(f.impl->options.height));
        EXPECT_EQ(k.simp[0] > 0, c.dir_x > 0) << "the gust blows along the wind";
        EXPECT_EQ(k.simp[2] > 0, c.dir_z > 0);
        EXPECT_GE(std::max(k.simp[0], k.simp[2]), 0.5f * 2) << "at least half a gust of the wind's speed";
    }
    wind = kept;
}

// The gusts vary along the wind with the camera target: the frame's
// captured target, else the point 28 units ahead of the camera, turned
// with it.
TEST(EffectsPlug, TheGustsAreTakenAtTheCameraTarget) {
    FxFrame f(1, 0);
    ASSERT_NE(f.impl->fx->gpu, nullptr);
    f.render();
    effects::SceneWindState& wind = effects::scene_wind_state();
    const effects::SceneWindState kept = wind;
    wind.dir_x = 0.6f;
    wind.dir_z = 0.8f;
    wind.speed = 1;
    ViewState turned = test::plain_view();
    turned.camera = {0, 0, -1, 0, 1, 0, 1, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        std::array<float, 3> captured;
        ViewState view;
        float x, z;  // where the gust is taken
    } cases[] = {
        {"no target: ahead of the camera", {0, 0, 0}, test::plain_view(), 0, 28},
        {"no target: ahead of a turned camera", {0, 0, 0}, turned, 28, 0},
        {"a captured target", {40, 2, -3}, turned, 40, -3},
    };
    for (const Case& c : cases) {
        f.frame.camera_target = c.captured;
        const FrameRequest req = test::request_for(f.frame, c.view);
        f.impl->request = &req;
        const effects::FxConstants k = f.impl->fx_frame_constants();
        f.impl->request = nullptr;
        const float t = f.impl->fx->frame.now, r = c.x * 0.6f + c.z * 0.8f;
        const float g = std::clamp(0.5f + 0.32f * std::sin(0.37f * t - 0.045f * r) +
                                       0.18f * std::sin(0.83f * t - 0.11f * r + 1.7f),
                                   0.0f, 1.0f);
        EXPECT_NEAR(k.simp[0], 0.6f * (0.95f * g + 0.5f), 1e-5f) << c.what;
        EXPECT_NEAR(k.simp[2], 0.8f * (0.95f * g + 0.5f), 1e-5f) << c.what;
    }
    wind = kept;
}

// A captured particle system in view with the GPU effects made (level 1,
// or level 0 with the chimney smoke): the game's particles are drawn, then
// replayed into the reactive mask after the delivery. The delivery reads
// the depth through the scene's destination table and puts it back into
// the depth-write state; the replay must not read it there (the recording
// device refuses such a draw), on any effect setting.
TEST(EffectsPlug, ACapturedParticleSystemIsReplayedIntoTheMaskWithoutReadingTheDepth) {
    struct Case {
        std::uint32_t fx_level;
        bool chimney;
    } cases[] = {{1, true}, {1, false}, {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.fx_level << " chimney " << c.chimney);
        FxFrame f(c.fx_level, 0, c.chimney);
        ASSERT_NE(f.impl->fx->gpu, nullptr) << "the GPU effects exist";
        two_squares(*f.impl, f.frame);
        f.render();
        scene::ParticleSystem system;
        system.node = 0x80312340u;
        system.particle_count = 4;
        f.frame.particle_systems.push_back(system);
        for (std::int16_t slot = 0; slot < 4; ++slot) {
            scene::Particle p;
            p.slot = slot;
            p.age = 0.05f;
            p.size = 64.0f;
            p.position[0] = float(slot) - 1.5f;
            p.position[2] = 20.0f;  // in front of the near limit of 10
            p.rgba[scene::kParticleRed] = 0xE6, p.rgba[scene::kParticleGreen] = 0x80;
            p.rgba[scene::kParticleBlue] = 0x19, p.rgba[scene::kParticleAlpha] = 8;
            f.frame.particles.push_back(p);
        }
        EXPECT_NO_THROW(f.render());
        EXPECT_EQ(f.impl->captured->mask_draws.size(), 1u) << "the system's draw is kept for the mask";
        EXPECT_EQ(f.device.state_of(f.impl->targets.depth), gpu::state::depth_write);
    }
}

// The frame's gore record reaches the effect frame through the real
// render: its epoch key is taken, and a fire death in it burns at its place
// once its flame stream has gathered a whole particle.
TEST(EffectsPlug, TheFramesGoreRecordFeedsTheEffectFrame) {
    FxFrame f(1, 0);
    ASSERT_NE(f.impl->fx->gpu, nullptr);
    gore::GoreState record;
    record.generation = 5;
    gore::ElementalDeath d;
    d.pos[0] = -2, d.pos[1] = 0.5f, d.pos[2] = 15;
    d.size = 2;
    d.birth = 1.0f;
    d.element = 1;  // fire
    d.seed = 42;
    record.elemental_deaths.push_back(d);
    bool burning = false;
    for (int step = 0; step < 8; ++step) {
        FrameRequest req = test::request_for(f.frame, test::plain_view());
        req.values.time = 1.0f + 0.05f * float(step);
        req.gore.state = &record;
        req.gore.level = 3;
        f.impl->render(req, f.caller.views, nullptr);
        for (const effects::FxGroup& g : f.impl->fx->frame.groups)
            if (g.kcfs[0] == static_cast<std::uint32_t>(effects::FxKind::flame) && g.pos_radius[0] == -2 &&
                g.pos_radius[2] == 15)
                burning = true;
    }
    EXPECT_EQ(f.impl->fx->frame.scene_state, 5u);
    EXPECT_TRUE(burning) << "the fire death's flames";
}

}  // namespace
}  // namespace qel::scene_render
