// The gore stains in a frame on the recording device: a fresh splash next to
// an object stains that object's draw (its eight spheres and pigments in the
// draw constants and the stain shading switched on) and not an object far
// away; the stain stays on later frames; gore off, or a new gore epoch,
// forgets it; an object under a monster generator's node stays clean.
#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/scene/gore/gore_state.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kMesh = 0x80100000u;
constexpr float kNearZ = 20, kFarZ = 40;

struct Drawn {
    DrawConstants near{}, far{};
    bool near_found = false, far_found = false;
};

struct StainFrame {
    gpu::RecordingDevice device;
    test::CallerTargets caller{device, 64, 48};
    std::unique_ptr<SceneRenderer::Impl> impl;
    scene::SceneFrame frame;
    gore::GoreState gore;
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(scene::kGuestRamSize);

    StainFrame() {
        impl = std::make_unique<SceneRenderer::Impl>(test::small_options(), DeviceBinding{&device},
                                                     test::FakeEnvironment{}.lookup());
        const auto red = test::solid(4, 4, 0xE02010FFu);
        SceneResources& r = *impl->resources;
        r.adopt_texture(test::kRedTexture, r.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
        r.adopt_mesh(kMesh, test::square_mesh(1.0f, test::kRedTexture, 255));
        // The near square is scaled by 2 with a bounding radius of 1.
        scene::SceneObject near = test::object_at(0x80200000u, kMesh, 0, 0, kNearZ);
        near.world[0] = near.world[4] = near.world[8] = 2;
        near.model_04 = 1;
        frame.objects.push_back(near);
        scene::SceneObject far = test::object_at(0x80200100u, kMesh, 0, 0, kFarZ);
        far.model_04 = 1;
        frame.objects.push_back(far);
        frame.draw_order = {0, 1};
        gore.generation = 1;
    }
    ~StainFrame() { impl.reset(); }

    void splash(float time, std::uint32_t seed) {
        gore::GoreSplash s;
        s.pos[0] = 2.5f, s.pos[2] = kNearZ;  // 2.5 from the near square's centre
        s.colour[0] = 0.7f, s.colour[1] = 0.05f, s.colour[2] = 0.02f;
        s.size = 0.5f;
        s.birth = time;
        s.seed = seed;
        gore.splashes.push_back(s);
    }
    Drawn render(float time, int level) {
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = scene::GuestRam{ram.data()};
        req.values.time = time;
        req.gore.state = &gore;
        req.gore.level = level;
        impl->render(req, caller.views, nullptr);
        return drawn();
    }
    // This frame's draw constants of the two squares, told apart by depth.
    Drawn drawn() {
        Drawn out;
        for (std::uint32_t id = 1; id < 4096; ++id) {
            const gpu::Resource r{id};
            try {
                if (device.buffer_desc(r).name != "draw constants") continue;
            } catch (const std::exception&) {
                continue;
            }
            const auto* base = static_cast<const std::uint8_t*>(device.map(r));
            for (std::uint32_t i = 0; i < impl->stats.draws; ++i) {
                DrawConstants cb;
                std::memcpy(&cb, base + std::size_t(kDrawConstantSlot) * i, sizeof cb);
                if ((cb.flags & draw_flag::tex0) == 0) continue;
                if (cb.mv[2][3] == kNearZ) out.near = cb, out.near_found = true;
                if (cb.mv[2][3] == kFarZ) out.far = cb, out.far_found = true;
            }
        }
        return out;
    }
};

TEST(StainsPlug, AFreshSplashStainsTheObjectItReachesInItsOwnUnits) {
    StainFrame f;
    f.splash(2.8f, 1);
    Drawn d = f.render(3, 2);
    ASSERT_TRUE(d.near_found && d.far_found);
    EXPECT_EQ(d.near.rtpad2 & 1u, 1u) << "the stain shading is on";
    EXPECT_FLOAT_EQ(d.near.stain_sphere[0][0], 1.25f) << "2.5 world units are 1.25 of the object's";
    EXPECT_FLOAT_EQ(d.near.stain_sphere[0][3], 0.25f) << "radius 0.5 over the scale 2";
    EXPECT_FLOAT_EQ(d.near.stain_pigment[0][0], 0.7f);
    EXPECT_FLOAT_EQ(d.near.stain_pigment[0][3], 0.78f);
    EXPECT_EQ(d.near.stain_pigment[1][3], 0.0f) << "one splash, one slot";
    EXPECT_EQ(d.far.rtpad2 & 1u, 0u) << "the far square is out of reach";
    EXPECT_EQ(d.far.stain_pigment[0][3], 0.0f);

    // Later frames keep the stain, after the splash itself is gone.
    f.gore.splashes.clear();
    d = f.render(4, 2);
    ASSERT_TRUE(d.near_found);
    EXPECT_EQ(d.near.rtpad2 & 1u, 1u);
    EXPECT_FLOAT_EQ(d.near.stain_sphere[0][3], 0.25f);
}

// What forgets the stains: a frame with gore off, or a new gore epoch.
TEST(StainsPlug, GoreOffOrANewEpochForgetsTheStains) {
    struct Case {
        const char* name;
        int level;
        std::uint64_t generation;
    };
    for (const Case c : {Case{"gore off", 0, 1}, Case{"new epoch", 2, 2}}) {
        SCOPED_TRACE(c.name);
        StainFrame f;
        f.splash(2.9f, 1);
        ASSERT_EQ(f.render(3, 2).near.rtpad2 & 1u, 1u);
        f.gore.splashes.clear();
        f.gore.generation = c.generation;
        Drawn d = f.render(3.1f, c.level);
        ASSERT_TRUE(d.near_found);
        EXPECT_EQ(d.near.rtpad2 & 1u, 0u);
        d = f.render(3.2f, 2);
        EXPECT_EQ(d.near.rtpad2 & 1u, 0u) << "nothing comes back with gore on again";
        EXPECT_EQ(d.near.stain_pigment[0][3], 0.0f);
    }
}


// The generator list is the nodes of the frame's generator glows: an object
// whose node, parent or an ancestor found through the guest parent links is
// one keeps no stains; another generator leaves it stained.
TEST(StainsPlug, ObjectsUnderAMonsterGeneratorKeepNoStains) {
    constexpr std::uint32_t kParent = 0x80300000u, kGrandparent = 0x80300100u;
    struct Case {
        const char* name;
        std::uint32_t generator;
        bool stained;
    };
    const Case cases[] = {
        {"no generator", 0, true},
        {"the object's own node", 0x80200000u, false},
        {"its parent", kParent, false},
        {"its grandparent via the guest link", kGrandparent, false},
        {"an unrelated generator", 0x80400000u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StainFrame f;
        f.frame.objects[0].node_18 = kParent;
        const std::uint32_t link = kGrandparent;
        std::memcpy(f.ram.data() + (kParent & 0x7FFFFFu) + 0x18, &link, 4);
        if (c.generator != 0) {
            gore::GeneratorGlow g;
            g.node = c.generator;
            f.gore.generator_glows.push_back(g);
            f.gore.generator_glows.push_back(g);  // listed twice: one entry of the list
        }
        f.splash(2.8f, 1);
        const Drawn d = f.render(3, 2);
        ASSERT_TRUE(d.near_found);
        EXPECT_EQ(d.near.rtpad2 & 1u, c.stained ? 1u : 0u);
        EXPECT_EQ(d.near.stain_pigment[0][3] > 0.0f, c.stained);
    }
}

}  // namespace
}  // namespace qel::scene_render
