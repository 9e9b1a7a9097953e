// The effect runtime's passes in a whole frame on the Vulkan device
// (lavapipe where no GPU is present): a blood decal laid on the big square
// darkens it around its place and leaves the rest of the picture alone;
// the particle pass of the first frame (the pool's clear) draws nothing; a
// captured flame system is answered by native flames where its particles
// are born, visible from the frame after their birth.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;

int brightness(std::uint32_t pixel) { return int(pixel & 255u) + int((pixel >> 8) & 255u) + int((pixel >> 16) & 255u); }

class EffectsPlugVulkan : public qel::test::VulkanDeviceFixture {
protected:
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
    // A captured flame system 3 units ahead (the view's near limit at a
    // quarter, so the flames lie beyond the effects' near fade): an empty
    // first frame (the pool's clear), then eight newborn orange particles at
    // the view's centre, faint in the game's own draw, whose flames are born
    // with age 0 and so fully faded in; then an empty frame 0.05 s later in
    // which the flames have grown in. Its picture.
    std::vector<std::uint32_t> draw_fire(std::uint32_t fx_level, std::vector<effects::FxGroup>* groups) {
        CallerTargets caller(*device, 64, 48);
        RenderOptions o = test::small_options();
        o.gpu_fx = fx_level;
        SceneRenderer::Impl impl(o, DeviceBinding{device.get()}, test::FakeEnvironment{}.lookup());
        if (fx_level > 0) {
            EXPECT_NE(impl.fx->gpu, nullptr) << "the GPU effects are made on this device";
            if (impl.fx->gpu == nullptr) return {};
        }
        ViewState view = test::plain_view();
        view.near_value = 0.25f;
        scene::SceneFrame empty;
        FrameRequest first = test::request_for(empty, view);
        first.values.time = 1.0f;
        impl.render(first, caller.views, nullptr);
        scene::SceneFrame frame;
        scene::ParticleSystem system;
        system.node = 0x80312340u;
        system.particle_count = 8;
        frame.particle_systems.push_back(system);
        for (std::int16_t slot = 0; slot < 8; ++slot) {
            scene::Particle p;
            p.slot = slot;
            p.age = 0.05f;
            p.size = 256.0f * 1.15f;  // the largest native flame
            p.position[2] = 3.0f;
            p.rgba[scene::kParticleRed] = 0xE6, p.rgba[scene::kParticleGreen] = 0x80;
            p.rgba[scene::kParticleBlue] = 0x19, p.rgba[scene::kParticleAlpha] = 8;
            frame.particles.push_back(p);
        }
        FrameRequest req = test::request_for(frame, view);
        req.values.time = 1.05f;
        impl.render(req, caller.views, nullptr);
        if (groups != nullptr) *groups = impl.fx->frame.groups;
        FrameRequest after = test::request_for(empty, view);
        after.values.time = 1.10f;
        impl.render(after, caller.views, nullptr);
        impl.wait();
        return test::read_colour(*device, caller);
    }
};

// A blood decal at the big square's centre darkens the square there and
// leaves the rest of the square and the background alone; with no decal
// the picture is that of the effects off.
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

// The game's flame system in a whole frame on the device: each newborn
// particle is answered by a native flame group at its place; once grown in,
// the flames light the view's centre and nothing far from it changes.
TEST_F(EffectsPlugVulkan, ACapturedFlameSystemIsAnsweredByNativeFlames) {
    std::vector<effects::FxGroup> groups;
    const auto plain = draw_fire(0, nullptr);
    const auto fire = draw_fire(1, &groups);
    if (HasFailure()) return;
    ASSERT_EQ(plain.size(), fire.size());
    std::size_t flames = 0;
    for (const effects::FxGroup& g : groups) {
        if (g.kcfs[0] != static_cast<std::uint32_t>(effects::FxKind::flame)) continue;
        ++flames;
        EXPECT_FLOAT_EQ(g.pos_radius[2], 3.0f);
    }
    EXPECT_EQ(flames, 8u) << "one flame for each newborn particle";
    const auto at = [](const std::vector<std::uint32_t>& px, int x, int y) {
        return px[std::size_t(y) * 64 + std::size_t(x)];
    };
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{61, 45}, std::pair{2, 45}})
        EXPECT_NEAR(brightness(at(fire, x, y)), brightness(at(plain, x, y)), 3) << x << "," << y;
    // The flames glow at the view's centre (they rise a little from their
    // birth place); every changed pixel lies near it.
    EXPECT_GT(brightness(at(fire, 32, 24)) - brightness(at(plain, 32, 24)), 60) << "the flames light the centre";
    int near = 0, far = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            if (std::abs(brightness(at(fire, x, y)) - brightness(at(plain, x, y))) <= 3) continue;
            const int d = std::max(std::abs(x - 32), std::abs(y - 24));
            if (d <= 10) ++near;
            if (d > 16) ++far;
        }
    }
    EXPECT_GT(near, 20) << "a patch of flame, not a stray pixel";
    EXPECT_EQ(far, 0) << "nothing changes away from the flames";
}

}  // namespace
}  // namespace qel::scene_render
