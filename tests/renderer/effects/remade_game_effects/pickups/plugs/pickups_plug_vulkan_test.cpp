// A growth potion drawn through the whole frame on the Vulkan device
// (lavapipe where no GPU is present) and read back from the caller's colour
// target: the potion's own red square is left out and its pink orb stands
// where the square stood, with nothing far from it; with the pickup effects
// switched off the square is drawn as the game draws it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/effects/remade_game_effects/trackers/guest_tables.h"
#include "tests/renderer/props/pack_builder.h"
#include "tests/support/scratch_dir.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;

constexpr std::uint32_t kItemNode = 0x80300000u;
constexpr std::uint32_t kMesh = 0x80100000u;

class PickupsPlugVulkan : public qel::test::VulkanDeviceFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        if (IsSkipped()) return;
        pack = dir.file("pickups.qelprop");
        props::test::write_bytes(pack, props::test::pack_bytes(1, {props::test::pyramid("key")}));
        env.values["QEL_SCENE_PROPS"] = "1";
        env.values["QEL_SCENE_PROPS_PACK"] = pack;
        guest.object(0, guest.definition(1, 0, "GROWPOT"), kItemNode, 0, 0, 0, 0, 0);
        // The potion's square, 5 across, 10 ahead on the axis of view.
        frame.objects.push_back(test::object_at(kItemNode, kMesh, 0, 0, 10));
        frame.draw_order = {0};
    }

    // The frame drawn twice (both frame slots) and read back, as 0xAABBGGRR.
    std::vector<std::uint32_t> draw() {
        CallerTargets caller(*device, 64, 48);
        SceneRenderer::Impl impl(test::small_options(), DeviceBinding{device.get()}, env.lookup());
        const auto red = test::solid(4, 4, 0xE02010FFu);
        SceneResources& r = *impl.resources;
        r.adopt_texture(test::kRedTexture, r.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
        r.adopt_mesh(kMesh, test::square_mesh(2.5f, test::kRedTexture, 255));
        made = impl.pickups != nullptr;
        for (int i = 0; i < 2; ++i) {
            FrameRequest req = test::request_for(frame, test::plain_view());
            req.ram = guest.ram();
            req.values.time = 3.0f + 0.016f * float(i);
            impl.render(req, caller.views, nullptr);
        }
        impl.wait();
        auto px = test::read_colour(*device, caller);
        if (std::getenv("QEL_FRAME_TEST_DUMP") != nullptr)
            for (int y = 0; y < 48; y += 2) {
                for (int x = 0; x < 64; x += 2) std::printf("%06x ", px[std::size_t(y) * 64 + std::size_t(x)] & 0xFFFFFFu);
                std::printf("\n");
            }
        return px;
    }

    qel::test::ScratchDir dir{"qel-pickups-vulkan"};
    std::string pack;
    test::FakeEnvironment env;
    effects::testing::GuestTables guest;
    scene::SceneFrame frame;
    bool made = false;
};

int channel(std::uint32_t pixel, int c) { return int((pixel >> (8 * c)) & 255u); }

TEST_F(PickupsPlugVulkan, AGrowthPotionStandsWhereItsSquareWas) {
    const auto px = draw();
    ASSERT_TRUE(made);
    const auto at = [&](int x, int y) { return px[std::size_t(y) * 64 + std::size_t(x)]; };
    // The square spans 8 pixels either side of the centre (32, 24); the orb
    // (0.44 of its 3-unit proxy, about 4 pixels) sits in the middle, pink:
    // red strongest, blue well above the red texture's.
    bool pink = false;
    for (const auto& [x, y] : {std::pair{31, 24}, {32, 24}, {31, 25}, {32, 25}}) {
        const std::uint32_t p = at(x, y);
        if (channel(p, 0) > 90 && channel(p, 0) > channel(p, 1) + 10 && channel(p, 2) > 40) pink = true;
    }
    EXPECT_TRUE(pink) << std::hex << at(32, 24);
    // Where the square's corners were, and far from it: the background.
    for (const auto& [x, y] : {std::pair{38, 18}, {26, 30}, {2, 2}, {61, 45}, {5, 24}, {58, 24}}) {
        const std::uint32_t p = at(x, y);
        EXPECT_LT(channel(p, 0) + channel(p, 1) + channel(p, 2), 30) << x << ", " << y << ": " << std::hex << p;
    }
}

TEST_F(PickupsPlugVulkan, SwitchedOffTheSquareIsDrawnAsTheGameDrawsIt) {
    env.values["QEL_SCENE_PICKUP_FX"] = "0";
    const auto px = draw();
    EXPECT_FALSE(made);
    const auto at = [&](int x, int y) { return px[std::size_t(y) * 64 + std::size_t(x)]; };
    for (const auto& [x, y] : {std::pair{32, 24}, {38, 18}, {26, 30}}) {
        const std::uint32_t p = at(x, y);
        EXPECT_NEAR(channel(p, 0), 0xE0, 4) << x << ", " << y;
        EXPECT_NEAR(channel(p, 1), 0x20, 4);
        EXPECT_NEAR(channel(p, 2), 0x10, 4);
    }
}

}  // namespace
}  // namespace qel::scene_render
