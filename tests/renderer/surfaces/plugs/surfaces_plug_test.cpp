// The surfaces in a whole frame on the recording device: the ripple step
// runs before the main pass and the scene's draws read its state; the
// weathering rows of the realm reach the frame constants; the level's
// light-mapped floor is weathered with its floor height while the hero is
// not; the hero draw carries its character flag word and its class map as
// the second texture; with the options off none of it happens.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/scene/gore/gore_state.h"
#include "runtime/renderer/surfaces/character.h"
#include "runtime/renderer/surfaces/weathering.h"
#include "tests/renderer/surfaces/plugs/surface_scene.h"
#include "tests/renderer/core/drawn_constants.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

namespace character = surfaces::character;

// Whether a command runs the ripple grid's compute pipeline (the effect
// runtime dispatches its own).
bool ripple_pipeline(const gpu::RecordedCall& c) {
    return c.op == "set_compute_pipeline" && c.text.find("ripple sim") != std::string::npos;
}

struct Drawn {
    DrawConstants floor{}, hero{};
    bool floor_found = false, hero_found = false;
};

// The frame's draw constants of the floor and the hero, told apart by
// their model-view's height.
Drawn drawn(gpu::RecordingDevice& device, std::uint32_t draws) {
    Drawn out;
    for (const DrawConstants& cb : test::textured_draw_constants(device, draws)) {
        if (cb.mv[1][3] == test::kFloorY) out.floor = cb, out.floor_found = true;
        if (cb.mv[1][3] == -1.4f) out.hero = cb, out.hero_found = true;
    }
    return out;
}

FrameConstants frame_constants(gpu::RecordingDevice& device) {
    FrameConstants best{};
    for (std::uint32_t id = 1; id < 4096; ++id) {
        const gpu::Resource r{id};
        try {
            if (device.buffer_desc(r).name != "frame constants") continue;
        } catch (const std::exception&) {
            continue;
        }
        FrameConstants f;
        std::memcpy(&f, device.map(r), sizeof f);
        if (f.rt[0] > 0.0f) best = f;  // the context that held a frame
    }
    return best;
}

struct SurfaceFrame {
    gpu::RecordingDevice device;
    test::LitDisk disk;
    test::CallerTargets caller{device, 64, 48};
    std::unique_ptr<SceneRenderer::Impl> impl;
    scene::SceneFrame frame;
    std::vector<std::uint8_t> ram = test::level_ram();

    explicit SurfaceFrame(bool on) {
        device.offer_ray_tracing({});  // compute, for the ripple grid
        RenderOptions o = test::small_options();
        o.weathering = on ? 2 : 0;
        o.character_shading = on ? 1 : 0;
        o.interactive_surfaces = on ? 1 : 0;
        impl = std::make_unique<SceneRenderer::Impl>(o, DeviceBinding{&device}, test::FakeEnvironment{}.lookup(),
                                                     &disk);
        test::surface_level(*impl->resources, frame);
    }
    void render(const gore::GoreState* gore = nullptr) {
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = scene::GuestRam{ram.data()};
        req.values.time = 3.0f;
        req.gore.state = gore;
        impl->render(req, caller.views, nullptr);
        impl->wait();
    }
};

TEST(SurfacesPlug, TheRippleStepRunsBeforeTheMainPassAndItsStateIsWhatTheDrawsRead) {
    SurfaceFrame f(true);
    ASSERT_NE(f.impl->surface_systems, nullptr);
    ASSERT_NE(f.impl->surface_systems->ripples, nullptr) << "the ripple grid is made on a device with compute";
    f.render();
    const std::uint32_t state = f.impl->surface_systems->ripples->current_srv();
    EXPECT_TRUE(state == 16180u || state == 16181u);
    // In the frame's commands: the ripple dispatch, then the main pass's first
    // clear, then draws that bind the ripple state in table 6.
    std::vector<std::string> order;
    std::uint32_t ripple_table = ~0u;
    bool ripple_bound = false;
    for (const gpu::RecordedCall& c : f.device.executed()) {
        if (ripple_pipeline(c)) ripple_bound = true;
        if (c.op == "dispatch" && ripple_bound && order.empty()) order.push_back("ripple step");
        if (c.op.rfind("clear_render_target", 0) == 0 && std::find(order.begin(), order.end(), "main pass") == order.end())
            order.push_back("main pass");
        if (c.op == "set_table" && c.args[0] == 6) ripple_table = std::uint32_t(c.args[1]);
        if (c.op == "draw_indexed" && std::find(order.begin(), order.end(), "objects") == order.end()) {
            order.push_back("objects");
            EXPECT_EQ(ripple_table, state) << "the objects read the latest ripple state";
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"ripple step", "main pass", "objects"}));
    const FrameConstants fc = frame_constants(f.device);
    EXPECT_EQ(fc.ripple_grid[2], 1.0f / 48.0f) << "the grid's mapping reaches the frame constants";
    EXPECT_EQ(fc.ripple_grid[3], 1.0f);
}

TEST(SurfacesPlug, TheFloorIsWeatheredAndTheHeroIsShadedAsACharacter) {
    SurfaceFrame f(true);
    f.render();
    const FrameConstants fc = frame_constants(f.device);
    float rows[6][4] = {};
    surfaces::weathering::fill_frame(rows, 2, 4);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(fc.weather[0][k], rows[0][k]) << "realm 4's first row, " << k;
    EXPECT_EQ(fc.weather[2][0], rows[2][0]) << "its dirt colour";

    const Drawn d = drawn(f.device, f.impl->stats.draws);
    ASSERT_TRUE(d.floor_found && d.hero_found);
    // The floor: kind 1 (a wall-like stone world without a finish), with
    // the world floor height it was first seen at.
    EXPECT_EQ(d.floor.rtpad2 & surfaces::weathering::kKindMask, 1u << surfaces::weathering::kKindShift);
    EXPECT_NEAR(d.floor.particle[3], test::kFloorY, 1e-4f);
    EXPECT_EQ(d.floor.rtpad0 & character::kFlag, 0u) << "a light-mapped piece is no character";
    // The hero: the first player's root, with its class map bound as the
    // second texture (not as a colour texture).
    EXPECT_EQ(d.hero.rtpad2 & surfaces::weathering::kKindMask, 0u) << "a lit draw is not weathered";
    EXPECT_EQ(d.hero.rtpad0 & (character::kFlag | character::kHero), character::kFlag | character::kHero);
    EXPECT_NE(d.hero.rtpad0 & character::kClassMapBound, 0u);
    EXPECT_EQ(d.hero.flags & draw_flag::tex1, 0u);
    EXPECT_EQ(f.impl->surface_systems->class_maps.size(), 1u);
    EXPECT_EQ(f.impl->surface_systems->class_maps_bound, 1u);
    // The class map is a texture of the hero's size in the texture slots.
    bool bound = false;
    std::uint32_t t1 = 0;
    for (const gpu::RecordedCall& c : f.device.executed()) {
        if (c.op == "set_table" && c.args[0] == 3) t1 = std::uint32_t(c.args[1]);
        if (c.op == "draw_indexed" && t1 >= kFirstTextureSlot) {
            const gpu::Resource map = f.device.descriptor(f.impl->srv, t1);
            if (map && f.device.texture_desc(map).width == 8) bound = true;
        }
    }
    EXPECT_TRUE(bound) << "a draw read the 8 x 8 class map";

    // A second frame finds the map in its cache.
    f.render();
    EXPECT_EQ(f.impl->surface_systems->class_maps.size(), 1u);
    EXPECT_EQ(f.impl->surface_systems->class_maps_bound, 1u);
}

// The hit records that wear the characters are the gore record's wounds: a
// fresh frost-coloured hit on the hero changes its packed wear; a hit on
// another node, an empty slot or one too old to count leaves the wear that
// the weather alone gives.
TEST(SurfacesPlug, TheGoreRecordsWoundsWearTheCharacterTheyHit) {
    float weather_only = 0;
    {
        SurfaceFrame f(true);
        f.render();
        const Drawn d = drawn(f.device, f.impl->stats.draws);
        ASSERT_TRUE(d.hero_found);
        weather_only = d.hero.spfx[3];
    }
    struct Case {
        const char* what;
        std::uint32_t node;
        float time;
        bool worn;
    };
    const Case cases[] = {
        {"a fresh hit on the hero", test::kHeroNode, 2.8f, true},
        {"a hit on another node", 0x80209900u, 2.8f, false},
        {"an empty slot", 0, 2.8f, false},
        {"a hit 0.6 s old", test::kHeroNode, 2.4f, false},
    };
    for (const Case& c : cases) {
        SurfaceFrame f(true);
        gore::GoreState record;
        record.wounds[3].node = c.node;
        record.wounds[3].time = c.time;
        record.wounds[3].colour[0] = 0.2f;  // frost: blue well above red
        record.wounds[3].colour[1] = 0.4f;
        record.wounds[3].colour[2] = 0.9f;
        f.render(&record);
        const Drawn d = drawn(f.device, f.impl->stats.draws);
        ASSERT_TRUE(d.hero_found) << c.what;
        if (c.worn) {
            EXPECT_NE(d.hero.spfx[3], weather_only) << c.what;
        } else {
            EXPECT_EQ(d.hero.spfx[3], weather_only) << c.what;
        }
    }
}

// A floor whose texture animates is not weathered (its pattern would swim).
TEST(SurfacesPlug, AnAnimatedFloorIsNotWeathered) {
    SurfaceFrame f(true);
    f.disk.animated_floor = true;
    f.render();
    const Drawn d = drawn(f.device, f.impl->stats.draws);
    ASSERT_TRUE(d.floor_found);
    EXPECT_EQ(d.floor.rtpad2 & surfaces::weathering::kKindMask, 0u);
}

TEST(SurfacesPlug, WithTheOptionsOffNothingIsMarkedOrStepped) {
    SurfaceFrame f(false);
    ASSERT_NE(f.impl->surface_systems, nullptr);
    EXPECT_EQ(f.impl->surface_systems->ripples, nullptr);
    f.render();
    for (const gpu::RecordedCall& c : f.device.executed()) EXPECT_FALSE(ripple_pipeline(c));
    const Drawn d = drawn(f.device, f.impl->stats.draws);
    ASSERT_TRUE(d.floor_found && d.hero_found);
    EXPECT_EQ(d.floor.rtpad2 & surfaces::weathering::kKindMask, 0u);
    EXPECT_EQ(d.hero.rtpad0 & character::kFlag, 0u);
    const FrameConstants fc = frame_constants(f.device);
    EXPECT_EQ(fc.weather[0][0], 0.0f);
    EXPECT_EQ(fc.ripple_grid[3], 0.0f);
}

// The ripple stamps of a frame's gore bursts: the bursts of the frame's gore
// record (its second burst list, not the hit flashes) stamp the grid for a
// quarter of a second after their birth; without a record nothing does.
TEST(SurfacesPlug, TheGoreRecordsFreshBurstsStampTheRippleGrid) {
    std::vector<std::uint8_t> ram(scene::kGuestRamSize, 0);  // no heroes, no actors
    scene::SceneFrame frame;
    gore::GoreState record;
    gore::GoreBurst fresh, old, flash;
    fresh.pos[0] = 4, fresh.pos[1] = 9, fresh.pos[2] = -6, fresh.birth = 9.9f;
    old.pos[0] = 1, old.pos[2] = 1, old.birth = 9.7f;
    flash.pos[0] = 2, flash.pos[2] = 2, flash.birth = 10.0f;
    record.bursts = {fresh, old};
    record.flashes = {flash};
    struct Case {
        const gore::GoreState* state;
        std::size_t bursts;
    } cases[] = {{&record, 2}, {nullptr, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state != nullptr ? "with the gore record" : "without one");
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = scene::GuestRam{ram.data()};
        req.values.time = 10.0f;
        req.gore.state = c.state;
        const surfaces::ripple::SceneInput in = ripple_scene(req, surfaces::weather::Profile{});
        ASSERT_EQ(in.bursts.size(), c.bursts);
        surfaces::ripple::Sources sources;
        const surfaces::ripple::Frame f = sources.frame(in);
        if (c.state == nullptr) {
            EXPECT_EQ(f.stamp_count, 0u);
            continue;
        }
        ASSERT_EQ(f.stamp_count, 1u) << "only the burst born 0.1 s ago";
        EXPECT_FLOAT_EQ(f.stamps[0].x, 4.0f);
        EXPECT_FLOAT_EQ(f.stamps[0].z, -6.0f);
        EXPECT_FLOAT_EQ(f.stamps[0].radius, 2.2f);
    }
}

}  // namespace
}  // namespace qel::scene_render
