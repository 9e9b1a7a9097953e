// The 2D layer's own depth target on the recording device: a layer depth
// target that cannot be made fails the frame with a line naming it, and the
// next frame makes it and draws the blits; the error trace of laid-out
// blits (QEL_BLIT_TRACE) is in blit_trace_test.cpp, its own process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/core/two_d_layer_disk.h"
#include "tests/support/error_text.h"

namespace qel::scene_render {
namespace {

TEST(TwoDLayer, ALayerDepthTargetThatCannotBeMadeFailsTheFrameByNameAndTheNextFrameDraws) {
    gpu::RecordingDevice device;
    test::CallerTargets caller(device, 64, 48);
    test::FakeEnvironment env;
    test::OneBlitDisk disk;
    auto impl = std::make_unique<SceneRenderer::Impl>(test::small_options(), DeviceBinding{&device}, env.lookup(), &disk);
    scene::SceneFrame frame;
    frame.blits = {test::one_blit()};
    const FrameRequest req = test::request_for(frame, test::plain_view());
    device.refuse_named("2D layer depth");
    const std::string error = qel::test::error_of([&] { impl->render(req, caller.views, nullptr); });
    EXPECT_EQ(error.rfind("GPU: 2D layer depth failed (", 0), 0u) << error;
    EXPECT_FALSE(impl->layer_depth) << "no depth target is held after the failure";
    device.refuse_named("");
    impl->render(req, caller.views, nullptr);
    impl->wait();
    EXPECT_EQ(impl->stats.blits, 1u);
    ASSERT_TRUE(impl->layer_depth);
    EXPECT_EQ(device.texture_desc(impl->layer_depth).name, "2D layer depth");
}

}  // namespace
}  // namespace qel::scene_render
