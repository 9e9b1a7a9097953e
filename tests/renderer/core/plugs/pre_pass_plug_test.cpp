// The scans before the object pass in a rendered frame on the recording
// device: the event trackers measure from the point the camera looks at and
// their traps and teleport pads reach the living fog; they run before the
// effect frame with the effect runtime's clock and only with effects on
// outside the exact mode; the special effects' load shedding reaches the
// director before its scan, and the Deaths become its ghosts.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/recording/recording_ray_tracing.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/support/hooks_scope.h"
#include "tests/renderer/effects/remade_game_effects/trackers/guest_tables.h"

namespace qel::scene_render {
namespace {

struct PrePassFrame {
    gpu::RecordingDevice device;
    test::CallerTargets caller{device, 64, 48};
    test::FakeEnvironment env;
    std::unique_ptr<SceneRenderer::Impl> impl;
    effects::testing::GuestTables guest;
    scene::SceneFrame frame;

    explicit PrePassFrame(bool compute = false) {
        if (compute) device.offer_ray_tracing({});
    }
    ~PrePassFrame() { impl.reset(); }
    void make(const RenderOptions& o) { impl = std::make_unique<SceneRenderer::Impl>(o, DeviceBinding{&device}, env.lookup()); }
    // The two squares of the renderer tests (the fog needs objects).
    void squares() {
        const auto red = test::solid(4, 4, 0xE02010FFu);
        SceneResources& r = *impl->resources;
        r.adopt_texture(test::kRedTexture, r.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
        r.adopt_mesh(0x80100000u, test::square_mesh(4.0f, test::kRedTexture, 255));
        r.adopt_mesh(0x80100100u, test::square_mesh(0.5f, test::kRedTexture, 255));
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 20));
        frame.objects.push_back(test::object_at(0x80200100u, 0x80100100u, -0.6f, 0, 5));
        frame.objects[0].model_04 = 4.0f;
        frame.objects[1].model_04 = 0.7f;
        frame.draw_order = {0, 1};
    }
    std::uint32_t mode = 0x400F;
    void render(const ViewState& view = test::plain_view(), float time = 2.0f) {
        FrameRequest req = test::request_for(frame, view);
        req.values.game_mode = mode;
        req.ram = guest.ram();
        req.values.time = time;
        impl->render(req, caller.views, nullptr);
    }
};

RenderOptions fog_options() {
    RenderOptions o = test::small_options();
    o.living_fog = 1;
    o.chimney_smoke = 0;
    return o;
}

// A camera turned a quarter round about the vertical: it looks along +x.
ViewState turned_view() {
    ViewState v = test::plain_view();
    v.camera = {0, 0, -1, 0, 1, 0, 1, 0, 0, 0, 0, 0};
    v.view = {0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 0};
    return v;
}

// The capture names no camera target, so the trackers measure from 28
// units ahead of the camera: a firing trap and a teleport pad 100 units
// ahead lie 72 from that point and are reported to the fog; the pair 50
// units behind lie 78 from it and are not, though nearer the camera.
TEST(PrePassPlug, TrapsAndPadsNearTheCamerasLookPointReachTheFogAndFarOnesDoNot) {
    struct Case {
        const char* what;
        ViewState view;
        float ahead[3];   // the unit direction the camera looks along
    } cases[] = {
        {"a camera looking along +z", test::plain_view(), {0, 0, 1}},
        {"a camera turned to look along +x", turned_view(), {1, 0, 0}},
    };
    for (const Case& c : cases) {
        PrePassFrame f(true);
        f.make(fog_options());
        f.squares();
        const std::uint32_t fire = f.guest.definition(8, 0, "FIREJET");
        const std::uint32_t pad = f.guest.definition(11, 0, "TELEPAD");
        const auto at = [&](float d, float side) {
            return std::array<float, 3>{c.ahead[0] * d + c.ahead[2] * side, 0, c.ahead[2] * d - c.ahead[0] * side};
        };
        const auto near_trap = at(100, 0), far_trap = at(-50, 0), near_pad = at(100, 1), far_pad = at(-50, 1);
        f.guest.object(0, fire, 0x11, near_trap[0], 0, near_trap[2], 1, 2, 3.0f);
        f.guest.object(1, fire, 0x12, far_trap[0], 0, far_trap[2], 1, 2, 3.0f);
        f.guest.object(2, pad, 0x21, near_pad[0], 0, near_pad[2], 1, 0);
        f.guest.object(3, pad, 0x22, far_pad[0], 0, far_pad[2], 1, 0);
        f.frame.heroes_valid = true;
        f.render(c.view);

        const effects::EffectTrackers& t = f.impl->effect_trackers;
        ASSERT_EQ(t.traps.size(), 1u) << c.what;
        EXPECT_FLOAT_EQ(t.traps[0].pos[0], near_trap[0]) << c.what;
        EXPECT_FLOAT_EQ(t.traps[0].pos[2], near_trap[2]) << c.what;
        ASSERT_EQ(t.sites.size(), 1u) << c.what;
        ASSERT_NE(f.impl->atmosphere_state, nullptr);
        const atmosphere::LivingFogFrame& fog = f.impl->atmosphere_state->fog_inputs.frame();
        EXPECT_EQ(f.impl->atmosphere_state->fog_frames, 1u) << c.what;
        ASSERT_EQ(fog.traps.size(), 1u) << c.what;
        EXPECT_EQ(fog.traps[0].type, 1) << c.what << ": a fire trap";
        EXPECT_EQ(fog.traps[0].state, 2) << c.what << ": firing";
        EXPECT_FLOAT_EQ(fog.traps[0].pos[0], near_trap[0]) << c.what;
        EXPECT_FLOAT_EQ(fog.traps[0].pos[2], near_trap[2]) << c.what;
        EXPECT_FLOAT_EQ(fog.traps[0].size, 3.0f) << c.what;
        ASSERT_EQ(fog.teleports.size(), 1u) << c.what;
        EXPECT_EQ(fog.teleports[0].kind, 6) << c.what << ": a pad";
        EXPECT_FLOAT_EQ(fog.teleports[0].pos[0], near_pad[0]) << c.what;
        EXPECT_FLOAT_EQ(fog.teleports[0].pos[2], near_pad[2]) << c.what;
        EXPECT_TRUE(fog.deaths.empty()) << c.what;
    }
}

// What the effect frame finds of the trackers when it begins (the effect
// frame itself then runs as the renderer's own plug has it).
struct TrackerProbe final : FramePlugs {
    const SceneRenderer::Impl* impl = nullptr;
    FramePlugs* next = nullptr;
    std::vector<std::uint32_t> trap_frames;
    std::vector<std::size_t> traps;
    std::vector<float> times;
    void fx_begin_frame(const scene::GuestRam& ram, const scene::SceneFrame& frame, const ViewState& view) override {
        trap_frames.push_back(impl->effect_trackers.trap.frame);
        traps.push_back(impl->effect_trackers.traps.size());
        times.push_back(impl->effect_trackers.trap.last_time);
        next->fx_begin_frame(ram, frame, view);
    }
};

// The trackers run once a frame right before the effect frame, with the
// effect clock (the frame time plus a test step for every effect frame so
// far and this one) and only with effects on outside the exact mode.
TEST(PrePassPlug, TheTrackersRunBeforeTheEffectFrameWithItsClockAndSwitch) {
    struct Case {
        const char* what;
        std::uint8_t effects, exact;
        bool gpu_effects;
        double step;
        std::uint32_t mode;
        std::size_t traps;
        float first_time, second_time;
    } cases[] = {
        {"effects on", 1, 0, false, 0, 0x400F, 1, 2.0f, 3.0f},
        {"a test step of 0.04 per effect frame", 1, 0, true, 0.04, 0x400F, 1, 2.04f, 3.08f},
        {"a test step without GPU effects: no effect frame ran", 1, 0, false, 0.04, 0x400F, 1, 2.04f, 3.04f},
        {"effects off", 0, 0, false, 0, 0x400F, 0, 2.0f, 3.0f},
        {"the exact mode", 1, 1, false, 0, 0x400F, 0, 2.0f, 3.0f},
        {"the front screen: no traps out of play", 1, 0, false, 0, 0x8008, 0, 2.0f, 3.0f},
    };
    for (const Case& c : cases) {
        qel::test::HooksScope hooks;
        hooks->fx_test_step = c.step;
        PrePassFrame f(c.gpu_effects);
        f.mode = c.mode;
        RenderOptions o = test::small_options();
        o.effects = c.effects;
        o.exact565 = c.exact;
        o.gpu_fx = c.gpu_effects ? 1 : 0;
        o.chimney_smoke = 0;
        f.make(o);
        f.squares();
        f.guest.object(0, f.guest.definition(8, 0, "FIREJET"), 0x11, 0, 0, 30, 1, 2);
        TrackerProbe probe;
        probe.impl = f.impl.get();
        probe.next = f.impl->plugs;
        f.impl->plugs = &probe;
        f.render(test::plain_view(), 2.0f);
        f.render(test::plain_view(), 3.0f);
        ASSERT_EQ(probe.trap_frames, (std::vector<std::uint32_t>{1, 2})) << c.what << ": updated before each";
        EXPECT_EQ(probe.traps, (std::vector<std::size_t>{c.traps, c.traps})) << c.what;
        ASSERT_EQ(probe.times.size(), 2u);
        EXPECT_NEAR(probe.times[0], c.first_time, 1e-5f) << c.what;
        EXPECT_NEAR(probe.times[1], c.second_time, 1e-5f) << c.what;
    }
}

RenderOptions spfx_options(std::uint8_t adaptive) {
    RenderOptions o = test::small_options();
    o.special_fx = 1;
    o.adaptive_samples = adaptive;
    return o;
}

// The director's load pressure is the renderer's shed value, written before
// its scan: the share of the adaptive sample scale below 1 (over 0.65 with
// adaptive sampling 1, 0.5 otherwise), or the director's own override.
TEST(PrePassPlug, TheShedValueReachesTheDirectorBeforeItsScan) {
    struct Case {
        const char* what;
        std::uint8_t adaptive;
        float scale;
        const char* forced;
        float pressure;
    } cases[] = {
        {"no adaptive sampling", 0, 0.35f, nullptr, 0.0f},
        {"adaptive 1 at scale 0.35 sheds fully", 1, 0.35f, nullptr, 1.0f},
        {"adaptive 1 at full scale sheds nothing", 1, 1.0f, nullptr, 0.0f},
        {"adaptive 2 at scale 0.75", 2, 0.75f, nullptr, 0.5f},
        {"the director's override wins", 1, 0.35f, "0.25", 0.25f},
    };
    for (const Case& c : cases) {
        PrePassFrame f;
        if (c.forced != nullptr) f.env.values["QEL_SPFX_PRESSURE"] = c.forced;
        f.make(spfx_options(c.adaptive));
        ASSERT_NE(f.impl->spfx, nullptr) << c.what;
        ASSERT_TRUE(f.impl->spfx->ready) << c.what;
        f.squares();
        f.impl->sample_scale = c.scale;
        f.render();
        EXPECT_FLOAT_EQ(f.impl->spfx->core->frame().pressure, c.pressure) << c.what;
    }
}

// A Death whose body the frame draws is handed to the director as a ghost
// after its frame is finished; the next frame without it empties the list.
TEST(PrePassPlug, ADrawnDeathBecomesTheDirectorsGhost) {
    PrePassFrame f;
    f.make(spfx_options(0));
    f.squares();
    f.guest.actor(0, 27, 0x80250000u, 0, 0, 20, 5);
    f.frame.objects[0].node_18 = 0x80250000u;  // the far square is its body
    f.render();
    const spfx::SpfxFrame& out = f.impl->spfx->core->frame();
    ASSERT_EQ(out.ghost_count, 1u);
    EXPECT_EQ(out.ghosts[0].node, 0x80250000u);
    EXPECT_EQ(out.ghosts[0].owner, -1);
    EXPECT_FLOAT_EQ(out.ghosts[0].opacity, 1.05f);
    EXPECT_FLOAT_EQ(out.ghosts[0].half_height, 0.62f * f.impl->effect_trackers.death.actors[0].height);

    f.guest.actor(0, 27, 0x80250000u, 0, 0, 20, 8);  // state 8: not current
    f.render(test::plain_view(), 2.1f);
    EXPECT_EQ(f.impl->spfx->core->frame().ghost_count, 0u);
}

}  // namespace
}  // namespace qel::scene_render
