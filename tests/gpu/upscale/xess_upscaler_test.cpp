// The XeSS upscaler over a stand-in XeSS library in the runtime_dlls
// folder: the quality settings, the library's optimal input size where
// none (or half a size) is asked for, the initialisation flags of SDR and
// HDR colour on this program's device, the description with the library's
// version, the library's log through the binding's channel, an old driver
// only logged, one execute per frame with its inputs, a resize that
// initialises the context again, and the texts of failed calls.
#include <gtest/gtest.h>

#include <string>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/upscale/upscaler.h"
#include "runtime/gpu/upscale/xess_kit.h"
#include "tests/gpu/upscale/fake_xess.h"
#include "tests/gpu/upscale/kit_log.h"

namespace qel::upscale {
namespace {

std::vector<std::string>& log() { return test::KitLog::lines(); }

class XessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(kit.loaded()) << QEL_FAKE_XESS; }

    // The output is fixed at 1920 x 1080. A render size of 0 is passed on as it is, which leaves
    // the choice to the library.
    std::unique_ptr<Upscaler> make(Quality q, std::uint32_t flags, std::uint32_t rw, std::uint32_t rh,
                                   std::string* error) {
        CreateParams p;
        p.device = &device;
        p.vendorId = 0x8086;
        p.technique = Technique::xess;
        p.quality = q;
        p.flags = flags;
        p.renderWidth = rw, p.renderHeight = rh;
        p.outputWidth = 1920, p.outputHeight = 1080;
        return Upscaler::create(p, error);
    }

    test::FakeXess kit{QEL_FAKE_XESS};
    test::KitLog kit_log;
    gpu::RecordingDevice device;
};

TEST_F(XessTest, TheContextFollowsQualitySizesAndColour) {
    const struct {
        Quality quality;
        std::uint32_t flags, rw, rh;
        // What the library must receive and the upscaler must report. Balanced with no size asked
        // for gives two thirds of the output, 1280 x 720; bit 0x40 of initFlags is expected in
        // each row but the HDR one.
        std::uint32_t setting, width, height, initFlags;
        const char* description;
    } cases[] = {
        {Quality::balanced, 0, 0, 0, 102, 1280, 720, 0x42, "XeSS-SR 1.3.1 balanced"},  // the library's size
        {Quality::native_aa, flag::hdr, 0, 1080, 106, 1920, 1080, 0x2, "XeSS-SR 1.3.1 native AA"},  // one zero
        {Quality::ultra_quality, 0, 1600, 900, 104, 1600, 900, 0x42, "XeSS-SR 1.3.1 ultra quality"},
        {Quality::quality, 0, 1440, 810, 103, 1440, 810, 0x42, "XeSS-SR 1.3.1 quality"},
        {Quality::performance, 0, 960, 540, 101, 960, 540, 0x42, "XeSS-SR 1.3.1 performance"},
        {Quality::ultra_performance, 0, 640, 360, 100, 640, 360, 0x42, "XeSS-SR 1.3.1 ultra performance"},
        {Quality(9), 0, 640, 360, 100, 640, 360, 0x42, "XeSS-SR 1.3.1 ultra performance"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // Drops the previous case's calls, since the checks below look at the whole call list.
        kit.clear();
        std::string error;
        const auto u = make(c.quality, c.flags, c.rw, c.rh, &error);
        ASSERT_NE(u, nullptr) << error;
        EXPECT_EQ(u->technique, Technique::xess);
        EXPECT_EQ(u->renderWidth, c.width);
        EXPECT_EQ(u->renderHeight, c.height);
        EXPECT_EQ(u->outputWidth, 1920u);
        EXPECT_EQ(u->description, c.description);
        EXPECT_EQ(kit.init().qualitySetting, c.setting);
        EXPECT_EQ(kit.init().initFlags, c.initFlags);
        EXPECT_EQ(kit.init().outputResolution.x, 1920u);
        EXPECT_EQ(kit.init().outputResolution.y, 1080u);
        EXPECT_EQ(kit.device(), &device) << "the library is handed this program's device";
        // One zero is enough: 0 x 1080 must also go to the library, and its answer replaces both
        // numbers.
        const bool queried = c.rw == 0 || c.rh == 0;
        EXPECT_EQ(kit.calls().find("xessGetOptimalInputResolution") != std::string::npos, queried) << kit.calls();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the calls after it differ by case.
        EXPECT_EQ(kit.calls().rfind("xessGetVersion\nxessD3D12CreateContext\nxessSetLoggingCallback 2\n", 0), 0u)
            << kit.calls();
    }
    EXPECT_EQ(kit.contexts(), 0) << "every context is destroyed with its upscaler";
    ASSERT_FALSE(log().empty());
    EXPECT_EQ(log().front(), "1 [XeSS] a warning from the kit") << "the library's level 2 is a warning here";
}

TEST_F(XessTest, AnOldDriverIsOnlyLogged) {
    // Set before the upscaler is made, as the expected line is logged during creation.
    kit.driver(xess::kDriverOutOfDate);
    std::string error;
    const auto u = make(Quality::balanced, 0, 1280, 720, &error);
    ASSERT_NE(u, nullptr) << error;
    EXPECT_NE(std::find(log().begin(), log().end(), "1 XeSS: the GPU driver is older than recommended"), log().end());
}

TEST_F(XessTest, EachFrameIsOneExecuteWithTheFramesInputs) {
    std::string error;
    auto u = make(Quality::balanced, 0, 1280, 720, &error);
    ASSERT_NE(u, nullptr) << error;
    Resources r;
    // Each handle is different, so a texture passed in the wrong slot shows up as a wrong number.
    r.colour = {11}, r.depth = {12}, r.motion = {13}, r.reactiveMask = {15}, r.output = {14};
    FrameData f;
    f.jitter[0] = 0.25f, f.jitter[1] = -0.5f;
    f.exposureScale = 1.5f;
    f.reset = true;
    auto list = device.create_command_list();
    // Forgets the calls of the creation, so that the list below holds those of evaluate alone.
    kit.clear();
    ASSERT_TRUE(u->evaluate(*list, r, f));
    EXPECT_EQ(kit.calls(), "xessD3D12Execute\n");
    EXPECT_EQ(kit.command_list(), list.get());
    const xess::ExecuteParams& p = kit.execute();
    EXPECT_EQ(p.colourTexture, 11u);
    EXPECT_EQ(p.velocityTexture, 13u);
    EXPECT_EQ(p.depthTexture, 12u);
    EXPECT_EQ(p.outputTexture, 14u);
    EXPECT_EQ(p.responsivePixelMaskTexture, 0u) << "the reactive mask is not given to XeSS";
    EXPECT_EQ(p.exposureScaleTexture, 0u);
    EXPECT_FLOAT_EQ(p.jitterOffsetX, 0.25f);
    EXPECT_FLOAT_EQ(p.jitterOffsetY, -0.5f);
    EXPECT_FLOAT_EQ(p.exposureScale, 1.5f);
    EXPECT_EQ(p.resetHistory, 1u);
    EXPECT_EQ(p.inputWidth, 1280u);
    EXPECT_EQ(p.inputHeight, 720u);
    // Both values are unsigned, so short of wrap-around the sum is 0 only when each is 0.
    EXPECT_EQ(p.inputColourBase.x + p.outputColourBase.y, 0u);

    // The arguments are the results of create, init, query and execute, in that order; 0 is
    // success.
    kit.fail(0, 0, 0, 7);
    EXPECT_FALSE(u->evaluate(*list, r, f));
    EXPECT_EQ(log().back(), "2 xessD3D12Execute: 7");

    kit.fail(0, 0, 0, 0);
    kit.clear();
    // No render size is given, so the library is asked again with the balanced setting, 102, kept
    // from the creation.
    ASSERT_TRUE(u->resize(0, 0, 2560, 1440));
    EXPECT_EQ(kit.calls(), "xessGetOptimalInputResolution 102\nxessD3D12Init\n") << "the same context, again";
    // Multiplied first, in whole numbers: 5120 / 3 gives 1706. Dividing 2 by 3 first would give 0.
    EXPECT_EQ(u->renderWidth, 2560u * 2 / 3);
    EXPECT_EQ(u->outputHeight, 1440u);
    EXPECT_EQ(kit.contexts(), 1);
    // With a render size given there is no query, so the failing initialisation alone makes resize
    // return false.
    kit.fail(0, 4, 0, 0);
    EXPECT_FALSE(u->resize(1280, 720, 1920, 1080));
}

TEST_F(XessTest, FailedCallsGiveTheirTexts) {
    const struct {
        int create, init, query;
        // The failed query needs 0 here, because a given size such as 1280 x 720 would never reach
        // it.
        std::uint32_t rw;
        const char* error;
    } cases[] = {
        {5, 0, 0, 1280, "XeSS is not supported on this GPU or driver (5)"},
        {0, 3, 0, 1280, "xessD3D12Init failed (3)"},
        {0, 0, 9, 0, "xessGetOptimalInputResolution failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // Sets all four results, so a failure from the previous case does not carry over.
        kit.fail(c.create, c.init, c.query, 0);
        std::string error;
        // The height keeps 16:9: 1280 gives 720, and 0 stays 0.
        EXPECT_EQ(make(Quality::balanced, 0, c.rw, c.rw * 9 / 16, &error), nullptr);
        EXPECT_EQ(error, c.error);
        // Matters for the init and query rows, where the context already exists when the call
        // fails.
        EXPECT_EQ(kit.contexts(), 0) << "a context made before the failure is destroyed";
    }
}

}  // namespace
}  // namespace qel::upscale
