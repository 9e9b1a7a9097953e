// The subsystems connected to the frame change the picture on the Vulkan
// device (lavapipe where no GPU is present) when their option is on: the
// same captured frame is drawn with the option off and on and read back at
// chosen pixels.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;

class ConnectedSubsystemsVulkan : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            device = gpu::create_vulkan_device();
        } catch (const gpu::DeviceUnavailable& e) {
            GTEST_SKIP() << "No Vulkan device is present, so the frame is not drawn here: " << e.what();
        }
    }
    // The two squares drawn twice (the second frame is read back); the
    // pixels at the red square's centre and the green square's.
    std::array<std::uint32_t, 3> draw(const RenderOptions& o) {
        CallerTargets caller(*device, 64, 48);
        SceneRenderer renderer(o, DeviceBinding{device.get()});
        scene::SceneFrame frame;
        test::two_squares(renderer, frame);
        const FrameRequest req = test::request_for(frame, test::plain_view());
        for (int i = 0; i < 2; ++i) renderer.render(req, caller.views, nullptr);
        renderer.wait_for_gpu();
        const std::vector<std::uint32_t> px = test::read_colour(*device, caller);
        const auto at = [&](int x, int y) { return px[std::size_t(y) * 64 + std::size_t(x)]; };
        return {at(36, 24), at(27, 24), at(2, 2)};
    }
    std::unique_ptr<gpu::Device> device;
};

int brightness(std::uint32_t pixel) { return int(pixel & 255u) + int((pixel >> 8) & 255u) + int((pixel >> 16) & 255u); }

// The lighting mood re-grades the baked light of a level: the squares (whose
// vertex shade is full) come out visibly different, the background stays.
TEST_F(ConnectedSubsystemsVulkan, TheLightingMoodChangesTheLitSquares) {
    RenderOptions off = test::small_options();
    off.lighting_mood = 0;
    RenderOptions on = off;
    on.lighting_mood = 1;
    const auto plain = draw(off);
    const auto moody = draw(on);
    EXPECT_GT(std::abs(brightness(plain[0]) - brightness(moody[0])), 12)
        << std::hex << plain[0] << " " << moody[0];
    EXPECT_GT(std::abs(brightness(plain[1]) - brightness(moody[1])), 12)
        << std::hex << plain[1] << " " << moody[1];
    EXPECT_EQ(plain[2] & 0xFFFFFFu, moody[2] & 0xFFFFFFu) << "the background is not lit";
}

}  // namespace
}  // namespace qel::scene_render
