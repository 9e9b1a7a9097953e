// The lighting mood of a level on the Vulkan device (lavapipe where no GPU
// is present): a gameplay frame of realm 1, level 1 (level word 0x101) is
// drawn with the mood off and on and read back. The squares are solid
// surfaces without a baked shade, so the mood scales their colour by the
// level's unshaded level (0.626 for that level); the background is not lit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

struct Pixels {
    std::uint32_t red, green, background;
};

Pixels draw(gpu::Device& device, int mood) {
    std::vector<std::uint8_t> ram(scene::kGuestRamSize);
    const std::uint32_t realm = 1, level = 0x101;
    std::memcpy(&ram[0x21CE90], &realm, 4);
    std::memcpy(&ram[0x21CBE8], &level, 4);
    RenderOptions o = test::small_options();
    o.lighting_mood = mood;
    test::CallerTargets caller(device, 64, 48);
    SceneRenderer renderer(o, DeviceBinding{&device});
    scene::SceneFrame frame;
    test::two_squares(renderer, frame);
    FrameRequest req = test::request_for(frame, test::plain_view());
    req.values.game_mode = 0x400B;
    req.ram = {ram.data()};
    for (int i = 0; i < 2; ++i) renderer.render(req, caller.views, nullptr);
    renderer.wait_for_gpu();
    const std::vector<std::uint32_t> px = test::read_colour(device, caller);
    const auto at = [&](int x, int y) { return px[std::size_t(y) * 64 + std::size_t(x)]; };
    return {at(36, 24), at(27, 24), at(2, 2)};
}

TEST(LightingMoodVulkan, TheLevelsMoodScalesUnshadedSolidSurfacesByItsUnshadedLevel) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device);
    const Pixels off = draw(*device, 0);
    const Pixels on = draw(*device, 1);
    constexpr float kUnshaded = 0.626f;
    for (const auto& [plain, moody, what] : {std::tuple{off.red, on.red, "red square"},
                                             std::tuple{off.green, on.green, "green square"}}) {
        for (int c = 0; c < 3; ++c) {
            const int p = int((plain >> (8 * c)) & 255u), m = int((moody >> (8 * c)) & 255u);
            EXPECT_NEAR(m, std::lround(float(p) * kUnshaded), 2)
                << what << " channel " << c << std::hex << ": " << plain << " -> " << moody;
        }
    }
    EXPECT_GT(int(off.red & 255u) - int(on.red & 255u), 60) << "the red square is visibly darker";
    EXPECT_EQ(off.background & 0xFFFFFFu, on.background & 0xFFFFFFu) << "the background is not lit";
}

}  // namespace
}  // namespace qel::scene_render
