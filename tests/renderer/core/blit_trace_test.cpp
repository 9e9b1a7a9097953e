// QEL_BLIT_TRACE, read from the renderer's environment: with it set, a
// frame writes one line per laid-out blit to the error stream.
#include <gtest/gtest.h>

#include <string>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/core/two_d_layer_disk.h"

namespace qel::scene_render {
namespace {

TEST(BlitTrace, AFrameWritesOneLinePerLaidOutBlitToTheErrorStream) {
    gpu::RecordingDevice device;
    test::CallerTargets caller(device, 64, 48);
    test::FakeEnvironment env;
    // The variable is in place before the renderer is built from this environment's lookup, and
    // the disk is declared ahead of the renderer that gets its address, so it is destroyed after
    // it.
    env.values["QEL_BLIT_TRACE"] = "1";
    test::OneBlitDisk disk;
    auto impl = std::make_unique<SceneRenderer::Impl>(test::small_options(), DeviceBinding{&device}, env.lookup(), &disk);
    scene::SceneFrame frame;
    frame.blits = {test::one_blit()};
    const FrameRequest req = test::request_for(frame, test::plain_view());
    ::testing::internal::CaptureStderr();
    impl->render(req, caller.views, nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    impl->wait();
    // The blit is 32 by 16, so x runs from 10 to 42 and y from 67 to 83; st counts eight steps a
    // pixel, 32 * 8 = 256 and 16 * 8 = 128. Searching for the line lets other error output stand
    // beside it.
    EXPECT_NE(err.find("BLIT tex=00070002 32x16 x=10.0..42.0 y=67.0..83.0 st=0..256,0..128 state=0 colour=ff102030 alpha=0 fl=0 cls=0\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace qel::scene_render
