// A file named as the XeSS library that lacks the function making the
// library's context (another library of that name, or a kit of another
// version) is refused with the reason, before any of its functions is
// called, and no upscaler is made (its own program: the binding keeps the
// library it loaded for the process).
#include <gtest/gtest.h>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/upscale/upscaler.h"
#include "tests/gpu/upscale/fake_xess.h"

namespace qel::upscale {
namespace {

TEST(XessWithoutContext, IsRefusedAsALibraryThatDoesNotExportTheXessFunctions) {
    test::FakeXess kit{QEL_FAKE_XESS_WITHOUT_CONTEXT};
    ASSERT_TRUE(kit.loaded());
    gpu::RecordingDevice device;
    CreateParams p;
    p.device = &device;
    p.technique = Technique::xess;
    p.outputWidth = 1920, p.outputHeight = 1080;
    for (const Quality q : {Quality::native_aa, Quality::quality, Quality::performance}) {
        p.quality = q;
        std::string error;
        EXPECT_EQ(Upscaler::create(p, &error), nullptr);
        EXPECT_EQ(error, "libxess.so does not export the XeSS functions");
    }
    EXPECT_EQ(kit.calls(), "") << "nothing of a library that is not the kit is called";
}

}  // namespace
}  // namespace qel::upscale
