// The froxel fog computed on the Vulkan back end (lavapipe here) over the
// synthetic scene of the full-screen fog tests: the fog over a swamp source
// thickens with its ground weight while pixels far from it keep the scene,
// actors and blasts thin it, a flash lights it, and a 4-sample target gets
// the same fog through the multisample variants. Read-backs are compared
// with tolerances.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/atmosphere/gpu/fog/fog_compute.h"
#include "tests/renderer/atmosphere/gpu/fog/fog_pass_scene.h"
#include "tests/renderer/atmosphere/gpu/fog/fog_vulkan_fixture.h"
#include "tests/support/scratch_dir.h"

namespace qel::atmosphere {
namespace {

using test::kHeight;
using test::kWidth;
constexpr std::uint32_t kBase = 8;

class FogComputeVulkan : public test::FogVulkanFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        if (IsSkipped()) return;
        if (device->ray_tracing() == nullptr) GTEST_SKIP() << "The Vulkan device has no compute.";
        make_targets(targets.pass, kBase + 32);
        targets.colour = colour;
        fog = std::make_unique<FogCompute>(*device, gpu::ShaderCache(dir.path()), kWidth, kHeight, kBase);
        make_list_and_buffers();
    }

    void set_depth(float distance) {
        load_depth(std::vector<float>(kWidth * kHeight, test::stored_depth(distance)),
                   gpu::state::non_pixel_shader_resource | gpu::state::pixel_shader_resource);
    }

    // One frame over a grey scene at 30 units; returns the pixels (0xAABBGGRR).
    std::vector<std::uint32_t> frame(const FogParams& fp, bool history = false, float grey = 0.1f) {
        set_depth(30.0f);
        const float c[4] = {grey, grey, grey, 1};
        list->clear_render_target(targets.pass.rtv, 0, c);
        VolumeParams vp = test::scene_view();
        vp.history = history;
        EXPECT_TRUE(fog->record(*list, targets, vp, fp).run);
        return finish();
    }

    qel::test::ScratchDir dir{"qel-fog-compute-vulkan"};
    FogComputeTargets targets;
    std::unique_ptr<FogCompute> fog;
};

constexpr int kBackground = 3 * 26;  // 0.1 grey

TEST_F(FogComputeVulkan, FogOverASourceThickensWithItsGroundWeight) {
    int last = 0;
    for (float ground : {0.0f, 1.0f, 3.0f}) {
        const std::vector<std::uint32_t> px = frame(test::swamp_fog(ground));
        const int near_source = sum(at(px, 32, 30)), far_away = sum(at(px, 2, 30));
        EXPECT_NEAR(far_away, kBackground, 6) << "far from the source at ground " << ground;
        if (ground == 0) {
            EXPECT_NEAR(near_source, kBackground, 6);
        } else {
            EXPECT_GT(near_source, last + 15) << "ground " << ground;
            EXPECT_GT(channel(at(px, 32, 30), 2), channel(at(px, 32, 30), 0)) << "the water tint";
        }
        EXPECT_EQ(channel(at(px, 32, 30), 3), 255);  // alpha kept
        last = near_source;
    }
}

TEST_F(FogComputeVulkan, ActorsAndBlastsThinItAndAFlashLightsIt) {
    const int still = sum(at(frame(test::swamp_fog(3)), 32, 30));
    FogParams actor = test::swamp_fog(3);
    actor.actor_count = 1;
    actor.actors[0].pos[1] = -2, actor.actors[0].pos[2] = 20;
    actor.actors[0].radius = 6, actor.actors[0].strength = 0.9f;
    EXPECT_LT(sum(at(frame(actor), 32, 30)), still - 15) << "an actor";
    FogParams blast = test::swamp_fog(3);
    blast.blast_count = 1;
    blast.blasts[0].pos[1] = -2, blast.blasts[0].pos[2] = 20;
    blast.blasts[0].radius = 10, blast.blasts[0].strength = 0.8f, blast.blasts[0].phase = 0.5f;
    EXPECT_LT(sum(at(frame(blast), 32, 30)), still - 15) << "a blast";

    const int dark = sum(at(frame(test::swamp_fog(1)), 32, 30));
    FogParams flash = test::swamp_fog(1);
    flash.flash[0][1] = 4, flash.flash[0][2] = 20, flash.flash[0][3] = 12;
    flash.flash[1][0] = 0.72f, flash.flash[1][1] = 0.84f, flash.flash[1][2] = 1.0f, flash.flash[1][3] = 1.5f;
    const std::vector<std::uint32_t> px = frame(flash);
    EXPECT_GT(sum(at(px, 32, 30)), dark + 15);
    EXPECT_NEAR(sum(at(px, 2, 30)), kBackground, 8) << "no fog, nothing to light";
}

// On a device with dual-source blending the fog dims what lies behind it
// per channel: the part of the scene that shows through (the picture over a
// bright scene less the picture over a black one) keeps more of the water
// fog's own blue than of red, while pixels without fog show the scene whole.
TEST_F(FogComputeVulkan, AColouredFogLetsItsOwnColourThrough) {
    if (!fog->coloured_transmittance()) GTEST_SKIP() << device->info().adapter << " offers no dual-source blending";
    const std::vector<std::uint32_t> dark = frame(test::swamp_fog(3), false, 0.0f);
    const std::vector<std::uint32_t> bright = frame(test::swamp_fog(3), false, 0.8f);
    const auto through = [&](std::uint32_t x, std::uint32_t y, int c) {
        return channel(at(bright, x, y), c) - channel(at(dark, x, y), c);
    };
    EXPECT_GT(through(32, 30, 2), through(32, 30, 0) + 6) << "blue shows through the water fog more than red";
    EXPECT_LT(through(32, 30, 1), 190) << "the fog hides part of the scene";
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(through(2, 30, c), 204, 4) << "no fog, channel " << c;
}

// With history on, later frames keep the maps (coarse splat), read the
// last flow and volume, and show the same steady fog.
TEST_F(FogComputeVulkan, FramesWithHistoryKeepASteadyFog) {
    const std::vector<std::uint32_t> first = frame(test::swamp_fog(3), true);
    for (int f = 1; f <= 3; ++f) {
        const std::vector<std::uint32_t> px = frame(test::swamp_fog(3), true);
        EXPECT_NEAR(sum(at(px, 32, 30)), sum(at(first, 32, 30)), 6) << "frame " << f;
        EXPECT_NEAR(sum(at(px, 2, 30)), kBackground, 6) << "frame " << f;
    }
    EXPECT_GT(sum(at(first, 32, 30)), kBackground + 15);
}

// A 4-sample colour target: the scene read and the apply take the
// multisample variants; the resolved picture shows the same fog.
TEST_F(FogComputeVulkan, AMultisampledTargetGetsTheSameFog) {
    if (!device->supports_samples(gpu::Format::r8g8b8a8_unorm, 4)) GTEST_SKIP() << "no 4-sample colour targets";
    const std::vector<std::uint32_t> single = frame(test::swamp_fog(3));
    gpu::TextureDesc md{kWidth, kHeight, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "ms colour"};
    md.samples = 4;
    const gpu::Resource ms = device->create_texture(md);
    device->write_descriptor(targets.pass.rtv, 0, ms);
    targets.colour = ms;
    FogParams fp = test::swamp_fog(3);
    fp.samples = 4;
    set_depth(30.0f);
    const float c[4] = {0.1f, 0.1f, 0.1f, 1};
    list->clear_render_target(targets.pass.rtv, 0, c);
    ASSERT_TRUE(fog->record(*list, targets, test::scene_view(), fp).run);
    const gpu::Barrier to_resolve[2] = {{ms, gpu::state::render_target, gpu::state::resolve_source},
                                        {colour, gpu::state::render_target, gpu::state::resolve_dest}};
    list->barrier(to_resolve);
    list->resolve_texture(colour, ms);
    list->barrier(colour, gpu::state::resolve_dest, gpu::state::copy_source);
    list->copy_texture_to_buffer(back, 0, kWidth * 4, colour);
    list->barrier(colour, gpu::state::copy_source, gpu::state::render_target);
    list->barrier(ms, gpu::state::resolve_source, gpu::state::render_target);
    ASSERT_EQ(execute(), gpu::WaitResult::ready);
    const std::vector<std::uint32_t> px = read_back();
    list->reset();
    for (std::uint32_t x : {2u, 20u, 32u, 44u})
        EXPECT_NEAR(sum(at(px, x, 30)), sum(at(single, x, 30)), 6) << "x " << x;
    EXPECT_GT(sum(at(px, 32, 30)), kBackground + 15);
}

}  // namespace
}  // namespace qel::atmosphere
