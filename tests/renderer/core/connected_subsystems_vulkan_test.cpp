// The subsystems connected to the frame change the picture on the Vulkan
// device (lavapipe where no GPU is present) when their option is on: the
// same captured frame is drawn with the option off and on and read back at
// chosen pixels.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;

class ConnectedSubsystemsVulkan : public qel::test::VulkanDeviceFixture {
protected:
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

// The colour grade changes the finished picture of a gameplay frame: the
// squares' colours move visibly with the gothic grade and less with the
// subtle one.
TEST_F(ConnectedSubsystemsVulkan, TheColourGradeChangesTheSquaresByItsStrength) {
    RenderOptions off = test::small_options();
    off.color_grading = 0;
    RenderOptions subtle = off, gothic = off;
    subtle.color_grading = 1;
    gothic.color_grading = 2;
    const auto plain = draw(off);
    const auto half = draw(subtle);
    const auto full = draw(gothic);
    const auto distance = [](std::uint32_t a, std::uint32_t b) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d += std::abs(int((a >> (8 * c)) & 255u) - int((b >> (8 * c)) & 255u));
        return d;
    };
    for (int i = 0; i < 2; ++i) {
        EXPECT_GT(distance(plain[i], full[i]), 8) << i << std::hex << " " << plain[i] << " " << full[i];
        EXPECT_LT(distance(plain[i], half[i]), distance(plain[i], full[i]))
            << i << std::hex << " " << plain[i] << " " << half[i] << " " << full[i];
    }
}

// The contact shadows darken the far square where the depth buffer shows
// the near one between it and the key light; the open background, the near
// square and the far square away from it are left alone.
TEST_F(ConnectedSubsystemsVulkan, ContactShadowsDarkenTheSceneNearAnOccluder) {
    RenderOptions off = test::small_options();
    off.contact_shadows = 0;
    RenderOptions on = off;
    on.contact_shadows = 2;
    CallerTargets caller_off(*device, 64, 48), caller_on(*device, 64, 48);
    std::vector<std::uint32_t> px[2];
    for (int k = 0; k < 2; ++k) {
        CallerTargets& caller = k == 0 ? caller_off : caller_on;
        SceneRenderer renderer(k == 0 ? off : on, DeviceBinding{device.get()});
        // A small square hovering one unit in front of a large one.
        scene::SceneFrame frame;
        test::two_squares(renderer, frame);
        frame.objects[0].view[11] = frame.objects[0].world[11] = 10.0f;
        frame.objects[1].view[9] = frame.objects[1].world[9] = 0.0f;
        frame.objects[1].view[11] = frame.objects[1].world[11] = 9.0f;
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.values.light[0] = 0.6f;
        req.values.light[1] = 0.8f;
        req.values.light[3] = 1.0f;
        for (int i = 0; i < 2; ++i) renderer.render(req, caller.views, nullptr);
        renderer.wait_for_gpu();
        px[k] = test::read_colour(*device, caller);
    }
    int changed = 0, darker = 0;
    for (std::size_t i = 0; i < px[0].size(); ++i) {
        const int d = brightness(px[1][i]) - brightness(px[0][i]);
        if (std::abs(d) > 6) ++changed;
        if (d < -6) ++darker;
    }
    if (std::getenv("QEL_FRAME_TEST_DUMP") != nullptr)
        for (int y = 0; y < 48; y += 2) {
            for (int x = 0; x < 64; x += 2)
                std::printf("%4d", brightness(px[1][std::size_t(y) * 64 + std::size_t(x)]) -
                                       brightness(px[0][std::size_t(y) * 64 + std::size_t(x)]));
            std::printf("\n");
        }
    const auto change = [&](int x, int y) {
        const std::size_t i = std::size_t(y) * 64 + std::size_t(x);
        return brightness(px[1][i]) - brightness(px[0][i]);
    };
    // The shadow falls down and to the left of the near square, away from
    // the key light (up and to the right).
    EXPECT_LT(change(28, 28), -40) << "in the shadow next to the near square";
    EXPECT_NEAR(change(32, 24), 0, 6) << "the near square itself";
    EXPECT_NEAR(change(50, 10), 0, 6) << "the far square away from the occluder";
    EXPECT_NEAR(change(36, 20), 0, 6) << "the far square on the light's side";
    EXPECT_EQ(change(2, 2), 0) << "open background";
    EXPECT_GT(darker, 8) << changed << " pixels changed";
    EXPECT_EQ(darker, changed) << "contact shadows only darken";
}

}  // namespace
}  // namespace qel::scene_render
