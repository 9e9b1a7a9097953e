// A XeSS library without the logging setter and the driver check still
// makes the upscaler (its own program: the binding keeps the library it
// loaded for the process).
#include <gtest/gtest.h>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/upscale/upscaler.h"
#include "tests/gpu/upscale/fake_xess.h"

namespace qel::upscale {
namespace {

TEST(XessMinimalKit, CreatesTheUpscalerWithoutTheOptionalFunctions) {
    test::FakeXess kit{QEL_FAKE_XESS_MINIMAL};
    ASSERT_TRUE(kit.loaded());
    gpu::RecordingDevice device;
    CreateParams p;
    p.device = &device;
    p.technique = Technique::xess;
    p.quality = Quality::quality;
    p.outputWidth = 1920, p.outputHeight = 1080;
    std::string error;
    const auto u = Upscaler::create(p, &error);
    ASSERT_NE(u, nullptr) << error;
    EXPECT_EQ(u->description, "XeSS-SR 1.3.1 quality");
    EXPECT_EQ(kit.calls(), "xessGetVersion\nxessD3D12CreateContext\nxessGetOptimalInputResolution 103\nxessD3D12Init\n");
}

}  // namespace
}  // namespace qel::upscale
