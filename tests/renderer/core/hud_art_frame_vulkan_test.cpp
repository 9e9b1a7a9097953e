// The HD HUD art drawn on the Vulkan device (lavapipe where no GPU is
// present) and read back from the caller's 2D layer: a player panel blit
// shows the HD pack's panel picture, not the game's texture, at the blit's
// place; the layer stays transparent around it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "runtime/renderer/resources/texture_cache.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/core/solid_disk.h"
#include "tests/scene/texture_packs/pack_fixture.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kPanelTexture = 0x00060003u, kNode = 0x80500000u;

// The game's 128 x 64 panel, one colour.
class PanelDisk final : public test::SolidDisk {
public:
    PanelDisk() : SolidDisk({{kPanelTexture, 128, 64, 0x804020FFu}}) {}
};

class HudArtFrameVulkan : public textures::fixture::PackTest {
protected:
    void SetUp() override {
        textures::fixture::PackTest::SetUp();
        QEL_OPEN_VULKAN_OR_SKIP(device);
    }
    std::unique_ptr<gpu::Device> device;
};

void expect_near(std::uint32_t pixel, std::uint32_t rgb, int tolerance, const char* where) {
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(int((pixel >> (8 * c)) & 255u), int((rgb >> (16 - 8 * c)) & 255u), tolerance)
            << where << ": pixel " << std::hex << pixel;
}

TEST_F(HudArtFrameVulkan, APlayerPanelShowsThePacksPictureInTheLayer) {
    using namespace textures::fixture;
    write_text(hud() / "index.txt", "8131802f3627339b png\n");
    write_bytes(hud() / "8131802f3627339b.png", png_bytes(flat(512, 256, 10, 200, 30), 512, 256));
    reread();

    test::CallerTargets caller(*device, 64, 48);
    PanelDisk disk;
    SceneRenderer renderer(test::small_options(), static_cast<TextureSupply*>(&disk), DeviceBinding{device.get()});
    std::vector<std::uint8_t> ram(scene::kGuestRamSize);
    const auto u32 = [&](std::uint32_t a, std::uint32_t v) { std::memcpy(&ram[a], &v, 4); };
    u32(0x21E004 + 28 * 1, kNode);  // player 1's first panel node, a hero, in play
    u32(0x21E4C0 + 0x964 * 1, 0x80152F5Cu);
    u32(0x21ED2C + 0x964 * 1, 1);
    scene::SceneFrame frame;
    frame.state.game_state = 0x400F;
    scene::BlitRecord b;
    b.texture = kPanelTexture;
    b.record = kNode;
    b.x = 128;  // 128 x 64 units: pixels 16 to 32 across, rows 12 to 20 down
    b.y = 96;
    b.w = b.h = -1;
    b.params[0] = 1.0f;
    b.params[2] = b.params[4] = 1.0f;
    b.word_48 = 0xFFFFFFFFu;
    frame.blits.push_back(b);
    FrameRequest req = test::request_for(frame, test::plain_view());
    req.ram = scene::GuestRam{ram.data()};
    for (int i = 0; i < 2; ++i) renderer.render(req, caller.views, nullptr);
    renderer.wait_for_gpu();
    EXPECT_EQ(renderer.stats().blits, 1u);
    const std::vector<std::uint32_t> layer = test::read_colour(*device, caller, caller.layer);
    const auto at = [&](int x, int y) { return layer[std::size_t(y) * 64 + std::size_t(x)]; };
    expect_near(at(24, 16), 0x0AC81E, 3, "inside the panel: the pack's picture");
    EXPECT_EQ(at(24, 16) >> 24, 255u) << "opaque";
    expect_near(at(17, 13), 0x0AC81E, 3, "near the panel's top-left corner");
    EXPECT_EQ(at(15, 16), 0u) << "left of the panel";
    EXPECT_EQ(at(33, 16), 0u) << "right of the panel";
    EXPECT_EQ(at(24, 21), 0u) << "below the panel";
}

}  // namespace
}  // namespace qel::scene_render
