// The effect runtime's passes in a whole frame on the Vulkan device
// (lavapipe where no GPU is present): a blood decal laid on the big square
// darkens it around its place and leaves the rest of the picture alone;
// the particle pass of the first frame (the pool's clear) draws nothing.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;

int brightness(std::uint32_t pixel) { return int(pixel & 255u) + int((pixel >> 8) & 255u) + int((pixel >> 16) & 255u); }

class EffectsPlugVulkan : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            device = gpu::create_vulkan_device();
        } catch (const gpu::DeviceUnavailable& e) {
            GTEST_SKIP() << "No Vulkan device is present, so the frame is not drawn here: " << e.what();
        }
    }
    // The big square at view z 20 (a blood decal at its centre when asked),
    // one frame; the pixels at the centre, near the square's edge and in
    // the background.
    std::array<std::uint32_t, 3> draw(std::uint32_t decals, bool decal) {
        CallerTargets caller(*device, 64, 48);
        RenderOptions o = test::small_options();
        o.gpu_fx = 1;
        o.decals = decals;
        SceneRenderer::Impl impl(o, DeviceBinding{device.get()}, test::FakeEnvironment{}.lookup());
        if (decals > 0) {
            EXPECT_NE(impl.fx->gpu, nullptr) << "the GPU effects are made on this device";
            if (impl.fx->gpu == nullptr) return {};
        }
        const auto white = test::solid(4, 4, 0xFFFFFFFFu);
        SceneResources& r = *impl.resources;
        r.adopt_texture(test::kRedTexture, r.prepare_texture(white.data(), 4, 4, 0, true, "white"), 0, -1, 0);
        r.adopt_mesh(0x80100000u, test::square_mesh(4.0f, test::kRedTexture, 255));
        scene::SceneFrame frame;
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 20));
        frame.draw_order = {0};
        if (decal) {
            const float place[3] = {0, 0, 20};
            effects::DecalDesc blood = effects::fx_decal(effects::DecalKind::blood, place, 1.0f, 0, 7);
            blood.down = blood.up = 2.0f;
            EXPECT_TRUE(impl.fx->decals.add(blood, 0));
        }
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.values.time = 2.0f;  // the stain has faded in
        impl.render(req, caller.views, nullptr);
        impl.wait();
        if (decal) {
            EXPECT_EQ(impl.fx->decals_drawn, 1u);
        }
        const std::vector<std::uint32_t> px = test::read_colour(*device, caller);
        const auto at = [&](int x, int y) { return px[std::size_t(y) * 64 + std::size_t(x)]; };
        return {at(32, 24), at(32 + 9, 24 + 9), at(2, 2)};
    }
    std::unique_ptr<gpu::Device> device;
};

TEST_F(EffectsPlugVulkan, ABloodDecalDarkensTheSquareAroundItsPlaceOnly) {
    const auto plain = draw(0, false);
    const auto empty = draw(1, false);
    const auto stained = draw(1, true);
    if (HasFailure()) return;
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(brightness(plain[std::size_t(i)]), brightness(empty[std::size_t(i)]), 3)
            << "no decal, no particles: the picture of effects off (pixel " << i << ")";
    EXPECT_LT(brightness(stained[0]) + 60, brightness(plain[0]))
        << std::hex << plain[0] << " " << stained[0] << ": the stain at the decal's place";
    EXPECT_NEAR(brightness(stained[1]), brightness(plain[1]), 3) << "outside the decal the square is unchanged";
    EXPECT_NEAR(brightness(stained[2]), brightness(plain[2]), 3) << "the background is not stained";
}

}  // namespace
}  // namespace qel::scene_render
