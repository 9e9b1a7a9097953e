// The fog and contact passes drawn on the Vulkan back end (lavapipe here)
// over a synthetic scene: the fog over a swamp source thickens with the
// source's ground weight while pixels far from it keep the scene, actors
// and blasts thin it, a lightning flash lights it, and contact shadows
// darken the floor right beside a box on the side of its light only.
// Read-backs are compared with tolerances.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/atmosphere/gpu/fog/fog_passes.h"
#include "tests/renderer/atmosphere/gpu/fog/fog_pass_scene.h"
#include "tests/renderer/atmosphere/gpu/fog/fog_vulkan_fixture.h"
#include "tests/support/scratch_dir.h"

namespace qel::atmosphere {
namespace {

using test::kHeight;
using test::kWidth;

class FogPassesVulkan : public test::FogVulkanFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        if (IsSkipped()) return;
        make_targets(targets, 8);
        passes = std::make_unique<FogPasses>(*device, gpu::ShaderCache(dir.path()), kWidth, kHeight, 0);
        make_list_and_buffers();
    }

    // Fills the depth from a view distance per pixel.
    template <class F>
    void set_depth(F distance) {
        std::vector<float> d(kWidth * kHeight);
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x) d[y * kWidth + x] = test::stored_depth(distance(x, y));
        load_depth(d, gpu::state::pixel_shader_resource);
    }

    void clear(float grey) {
        const float c[4] = {grey, grey, grey, 1};
        list->clear_render_target(targets.rtv, 0, c);
    }

    qel::test::ScratchDir dir{"qel-fog-vulkan"};
    FogPassTargets targets;
    std::unique_ptr<FogPasses> passes;
};

TEST_F(FogPassesVulkan, FogOverASourceThickensWithItsGroundWeight) {
    const float grey = 0.1f;
    const int background = 3 * int(grey * 255 + 0.5f);
    int last = 0;
    for (float ground : {0.0f, 1.0f, 3.0f}) {
        set_depth([](std::uint32_t, std::uint32_t) { return 30.0f; });
        clear(grey);
        ASSERT_TRUE(passes->record_fog(*list, targets, test::scene_view(), test::swamp_fog(ground)).run);
        const std::vector<std::uint32_t> px = finish();
        const int near_source = sum(at(px, 32, 30)), far_away = sum(at(px, 2, 30));
        EXPECT_NEAR(far_away, background, 6) << "far from the source at ground " << ground;
        if (ground == 0) {
            EXPECT_NEAR(near_source, background, 6);
        } else {
            EXPECT_GT(near_source, last + 15) << "ground " << ground;
            // The water tint: blue above red.
            EXPECT_GT(channel(at(px, 32, 30), 2), channel(at(px, 32, 30), 0));
        }
        EXPECT_EQ(channel(at(px, 32, 30), 3), 255);  // alpha kept
        last = near_source;
    }
}

// On a device with dual-source blending the fog dims what lies behind it
// per channel: the part of the scene that shows through (the picture over a
// bright scene less the picture over a black one) keeps more of the water
// fog's own blue than of red, while pixels without fog show the scene whole.
TEST_F(FogPassesVulkan, AColouredFogLetsItsOwnColourThrough) {
    if (!passes->coloured_transmittance()) GTEST_SKIP() << device->info().adapter << " offers no dual-source blending";
    std::vector<std::uint32_t> px[2];
    const float greys[2] = {0.0f, 0.8f};
    for (int k = 0; k < 2; ++k) {
        set_depth([](std::uint32_t, std::uint32_t) { return 30.0f; });
        clear(greys[k]);
        ASSERT_TRUE(passes->record_fog(*list, targets, test::scene_view(), test::swamp_fog(3)).run);
        px[k] = finish();
    }
    const auto through = [&](std::uint32_t x, std::uint32_t y, int c) {
        return channel(at(px[1], x, y), c) - channel(at(px[0], x, y), c);
    };
    EXPECT_GT(through(32, 30, 2), through(32, 30, 0) + 6) << "blue shows through the water fog more than red";
    EXPECT_LT(through(32, 30, 1), 190) << "the fog hides part of the scene";
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(through(2, 30, c), 204, 4) << "no fog, channel " << c;
}

TEST_F(FogPassesVulkan, ActorsAndBlastsPushTheFogAside) {
    int still = 0;
    for (int stir : {0, 1, 2}) {
        set_depth([](std::uint32_t, std::uint32_t) { return 30.0f; });
        clear(0.1f);
        FogParams fp = test::swamp_fog(3);
        if (stir == 1) {
            fp.actor_count = 1;
            fp.actors[0].pos[1] = -2, fp.actors[0].pos[2] = 20;
            fp.actors[0].radius = 6, fp.actors[0].strength = 0.9f;
        } else if (stir == 2) {
            fp.blast_count = 1;
            fp.blasts[0].pos[1] = -2, fp.blasts[0].pos[2] = 20;
            fp.blasts[0].radius = 10, fp.blasts[0].strength = 0.8f, fp.blasts[0].phase = 0.5f;
        }
        ASSERT_TRUE(passes->record_fog(*list, targets, test::scene_view(), fp).run);
        const int near_source = sum(at(finish(), 32, 30));
        if (stir == 0) still = near_source;
        else EXPECT_LT(near_source, still - 15) << (stir == 1 ? "an actor" : "a blast");
    }
}

TEST_F(FogPassesVulkan, ALightningFlashLightsTheFogNearIt) {
    int dark = 0;
    for (float flash : {0.0f, 1.5f}) {
        set_depth([](std::uint32_t, std::uint32_t) { return 30.0f; });
        clear(0.1f);
        FogParams fp = test::swamp_fog(1);
        fp.flash[0][1] = 4, fp.flash[0][2] = 20, fp.flash[0][3] = 12;
        fp.flash[1][0] = 0.72f, fp.flash[1][1] = 0.84f, fp.flash[1][2] = 1.0f, fp.flash[1][3] = flash;
        ASSERT_TRUE(passes->record_fog(*list, targets, test::scene_view(), fp).run);
        const std::vector<std::uint32_t> px = finish();
        if (flash == 0) dark = sum(at(px, 32, 30));
        else EXPECT_GT(sum(at(px, 32, 30)), dark + 15);
        EXPECT_NEAR(sum(at(px, 2, 30)), 3 * 26, 8) << "no fog, nothing to light";
    }
}

TEST_F(FogPassesVulkan, ContactShadowsDarkenTheFloorBesideABoxTowardsTheLight) {
    set_depth([](std::uint32_t x, std::uint32_t) { return x >= 28 && x < 36 ? 18.5f : 20.0f; });
    clear(0.5f);
    VolumeParams vp = test::scene_view();
    vp.contact = 2;
    ASSERT_TRUE(passes->record_contact(*list, targets, vp));
    const std::vector<std::uint32_t> px = finish();
    const int lit = sum(at(px, 10, 24));
    EXPECT_NEAR(lit, 3 * 128, 6);
    EXPECT_LT(sum(at(px, 27, 24)), lit * 3 / 4) << "beside the box, towards the light";
    EXPECT_NEAR(sum(at(px, 44, 24)), lit, 6) << "beside the box, away from the light";
    EXPECT_NEAR(sum(at(px, 31, 24)), lit, 6) << "the box itself";
}

}  // namespace
}  // namespace qel::atmosphere
