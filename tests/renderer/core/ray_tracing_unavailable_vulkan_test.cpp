// A renderer asked for ray-traced lighting on a Vulkan device without it
// (lavapipe where no GPU is present) says once why it is unavailable and
// draws the same picture as without ray tracing.
#include <gtest/gtest.h>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "runtime/rt/device_support.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

// Renders one textured square and hands back the picture, with everything written to stderr
// meanwhile in `said`. Capture starts before the renderer is built, so messages from construction
// count as well as those from the frames.
std::vector<std::uint32_t> draw(gpu::Device& device, const RenderOptions& options, std::string* said) {
    test::CallerTargets caller(device, 64, 48);
    ::testing::internal::CaptureStderr();
    SceneRenderer renderer(options, DeviceBinding{&device});
    constexpr std::uint32_t kRed = 0x00030001u;
    const auto red = test::solid(4, 4, 0xE02010FFu);
    renderer.adopt_texture(kRed, renderer.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
    renderer.adopt_mesh(0x80100000u, test::square_mesh(4.0f, kRed, 255));
    scene::SceneFrame frame;
    frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 20));
    frame.draw_order = {0};
    FrameInfo info;
    // Three frames, so that a message repeated per frame would show up more than once in the
    // captured text.
    for (int i = 0; i < 3; ++i) renderer.render(test::request_for(frame, test::plain_view()), caller.views, &info);
    renderer.wait_for_gpu();
    *said = ::testing::internal::GetCapturedStderr();
    // The level reads 0 whatever the options asked for, so this holds for the traced run and the
    // plain one alike.
    EXPECT_EQ(renderer.rt_level(), 0);
    EXPECT_FALSE(renderer.rt_available());
    return test::read_colour(device, caller);
}

// Runs only where the device fails the support check; that check also fills `why`, from which the
// expected message is built.
TEST(RendererRayTracingUnavailable, TheRendererSaysWhyOnceAndDrawsThePlainPicture) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device, qel::test::cpu_device_options());
    std::string why;
    if (rt::device_supported(device.get(), &why)) GTEST_SKIP() << "this device passes the ray-tracing checks";
    RenderOptions traced = test::small_options();
    traced.rt_level = 2;
    traced.rt_gi_level = 1;
    std::string said_traced, said_plain;
    const std::vector<std::uint32_t> with = draw(*device, traced, &said_traced);
    const std::vector<std::uint32_t> without = draw(*device, test::small_options(), &said_plain);
    // Equality with the whole captured text, not a search in it, is what proves the reason is
    // given exactly once and nothing else is printed.
    EXPECT_EQ(said_traced, "scene renderer: ray-traced lighting not available: " + why + "\n");
    if (device->info().cpu_implementation) {
        EXPECT_EQ(why, rt::kWhyNoInline);
    }
    // The reason is reported only on request: a renderer with ray tracing off stays silent on the
    // same device.
    EXPECT_EQ(said_plain, "");
    ASSERT_EQ(with.size(), without.size());
    // Each byte of a pixel is compared separately with a tolerance of 1. For the word 0xFF1020E0,
    // c = 1 shifts by 8 and gives 0x20, so 31 to 33 pass.
    for (std::size_t i = 0; i < with.size(); ++i)
        for (int c = 0; c < 4; ++c)
            ASSERT_NEAR(int((with[i] >> (8 * c)) & 255u), int((without[i] >> (8 * c)) & 255u), 1) << "pixel " << i;
}

}  // namespace
}  // namespace qel::scene_render
