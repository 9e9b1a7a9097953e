// The frame-generation request wrapper: requests that cannot run are off
// with the reason the status line shows; Reflex's frame limit follows the
// display rate; frames go to the generator only with the upscale stage's
// inputs for the frame and no overlay, and every suspension and change is
// counted. Over the stand-in Streamline kit and the recording device.
#include "runtime/gpu/stage_glue/glue_provider.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/upscale/streamline.h"
#include "runtime/gpu/upscale/vendor_library.h"
#include "tests/gpu/upscale/fake_kit.h"
#include "tests/gpu/upscale/stage_frames.h"
#include "tests/support/scratch_dir.h"

namespace qel::gpu {
namespace {

using upscale::FrameGeneration;

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class GlueProviderTest : public ::testing::Test {
protected:
    void TearDown() override {
        upscale::streamline::shutdown();
        upscale::setDllFolder({});
    }
    // A runtime_dlls folder without any kit.
    void without_kits() { upscale::setDllFolder(empty.path()); }
    test::ScratchDir empty{"qel-glue-no-kits"};
    std::optional<test::FakeKit> kit;
    RecordingDevice device;
};

// These run before any test loads the stand-in kit.
TEST_F(GlueProviderTest, RequestsThatCannotRunAreOffWithTheirReason) {
    without_kits();
    GlueProvider g(FrameGeneration::fsr, false, false);
    g.inner().configure(false, false, false, false);  // Streamline not wanted
    g.startup();
    EXPECT_EQ(g.requested(), FrameGeneration::fsr);
    EXPECT_EQ(g.effective(), FrameGeneration::off);
    EXPECT_EQ(g.off_reason(), "FSR frame generation unavailable: libamd_fidelityfx.so is not in the runtime_dlls folder");
    EXPECT_EQ(g.inner().frame_generation(), FrameGeneration::off);
    EXPECT_FALSE(g.frame_generation_requested());

    // A change to DLSS-G after a start that did not use Streamline.
    g.set_requested(FrameGeneration::dlss, nullptr);
    EXPECT_EQ(g.effective(), FrameGeneration::off);
    EXPECT_EQ(g.off_reason(), "Streamline is not running (not started)");
    g.set_requested(FrameGeneration::dlss, "DLSS Frame Generation cannot run on this graphics card: no");
    EXPECT_EQ(g.off_reason(), "DLSS Frame Generation cannot run on this graphics card: no");
    g.set_requested(FrameGeneration::off, nullptr);
    EXPECT_EQ(g.off_reason(), "");
    EXPECT_FALSE(g.generator_paces());

    // Where the start failed, its error stands in the reason.
    GlueProvider started(FrameGeneration::dlss, false, false);
    started.inner().configure(true, true, false, false);
    started.startup();
    EXPECT_EQ(started.off_reason(), "Streamline is not running (libsl.interposer.so is not in the runtime_dlls folder)");
}

TEST_F(GlueProviderTest, StatusLineOfAStartThatFailed) {
    without_kits();
    GlueProvider g(FrameGeneration::off, false, true);  // QEL_STREAMLINE_ALWAYS, nothing else
    g.inner().configure(true, true, false, true);
    g.startup();
    g.begin_frame(1);
    EXPECT_EQ(g.status_text(),
              "FRAMEGEN requested off effective off; Streamline not active; Reflex setting off; frames generated-from "
              "0, suspended (source A / no inputs) 0, suspended (menu) 0, on/off transitions 0 (0 on), DLSS-G not "
              "generating (no focus) 0");
    g.set_reflex(true);
    g.set_requested(FrameGeneration::fsr, nullptr);
    g.begin_frame(2);
    EXPECT_EQ(g.status_text(),
              "FRAMEGEN requested fsr_fg effective off (off: FSR frame generation unavailable: libamd_fidelityfx.so is "
              "not in the runtime_dlls folder); Streamline not active; Reflex setting on (Streamline not running); "
              "frames generated-from 0, suspended (source A / no inputs) 0, suspended (menu) 0, on/off transitions 0 "
              "(0 on), DLSS-G not generating (no focus) 0");
}

TEST(GlueProviderFrameLimit, HalfTheDisplayRateInWholeMicroseconds) {
    const struct {
        double hz;
        std::uint32_t us;
    } rates[] = {{144.0, 13888}, {120.0, 16666}, {60.0, 33333}, {59.94, 33366}, {1.0, 0}, {0.0, 0}, {-60.0, 0}};
    for (const auto& r : rates) EXPECT_EQ(GlueProvider::frame_limit_us(r.hz), r.us) << r.hz;
}

TEST_F(GlueProviderTest, DlssgWithoutItsFeaturesAtStartStaysOff) {
    kit.emplace(QEL_FAKE_KIT);
    GlueProvider g(FrameGeneration::off, false, false);
    g.inner().configure(true, false, false, false);
    g.startup();
    ASSERT_TRUE(upscale::streamline::active());
    g.set_requested(FrameGeneration::dlss, nullptr);
    EXPECT_EQ(g.effective(), FrameGeneration::off);
    EXPECT_EQ(g.off_reason(), "DLSS-G was not loaded at start (restart with frame generation set to DLSS-G)");
    g.shutdown();
}

// DLSS Frame Generation effective, with an upscale stage and a swap chain.
class DlssgGlueTest : public GlueProviderTest {
protected:
    void SetUp() override {
        kit.emplace(QEL_FAKE_KIT);
        device.offer_ray_tracing({});
        g.inner().configure(true, true, false, false);
        g.inner().set_frame_generation(FrameGeneration::dlss);
        g.startup();
        ASSERT_EQ(g.effective(), FrameGeneration::dlss) << g.off_reason();
        g.set_stage(&stage);
        g.swap_chain_created(device, 1920, 1080, Format::b8g8r8a8_unorm);
    }
    void TearDown() override {
        g.set_stage(nullptr);
        g.shutdown();
        GlueProviderTest::TearDown();
    }
    GlueProvider g{FrameGeneration::dlss, false, false};
    upscale::PresenterStage stage{device, 0, 0x10DE};
};

TEST_F(DlssgGlueTest, ReflexFrameLimitFollowsTheDisplayRate) {
    auto list = device.create_command_list();
    g.display_rate(144.0);
    kit->clear();
    test::present_frame(g, stage, device, *list, 1, nullptr);
    EXPECT_NE(kit->calls().find("slReflexSetOptions mode=1 limit=13888\n"), std::string::npos) << kit->calls();
    EXPECT_NE(g.status_text().find("Reflex setting off (frame limit 13888 us);"), std::string::npos) << g.status_text();

    g.display_rate(144.3);  // within half a hertz: nothing is applied again
    kit->clear();
    test::present_frame(g, stage, device, *list, 2, nullptr);
    EXPECT_EQ(kit->calls().find("slReflexSetOptions"), std::string::npos) << kit->calls();

    g.display_rate(120.0);
    kit->clear();
    test::present_frame(g, stage, device, *list, 3, nullptr);
    EXPECT_NE(kit->calls().find("slReflexSetOptions mode=1 limit=16666\n"), std::string::npos) << kit->calls();

    // Off, the limit goes and Reflex follows its own setting.
    g.set_requested(FrameGeneration::off, nullptr);
    g.set_reflex(false);
    kit->clear();
    test::present_frame(g, stage, device, *list, 4, nullptr);
    EXPECT_NE(kit->calls().find("slReflexSetOptions mode=0 limit=0\n"), std::string::npos) << kit->calls();
    EXPECT_NE(g.status_text().find("Reflex setting off; frames"), std::string::npos) << g.status_text();
}

TEST_F(DlssgGlueTest, FramesGoToTheGeneratorOnlyWithTheStagesInputsAndNoOverlay) {
    gpu::GpuImage picture = test::scene_picture(device, 640, 360, 16.0f / 9.0f);
    auto list = device.create_command_list();
    std::uint64_t n = 0;
    auto frame = [&](bool with_inputs, bool overlay) {
        test::present_frame(g, stage, device, *list, ++n, with_inputs ? &picture : nullptr,
                            [&] { g.frame_conditions(overlay); });
    };
    EXPECT_TRUE(g.frame_generation_requested());
    EXPECT_TRUE(g.generator_paces());
    frame(true, false);
    EXPECT_TRUE(g.frame_generation_active());
    frame(false, false);  // no inputs for this frame
    EXPECT_FALSE(g.frame_generation_active());
    frame(true, true);  // the menu is shown
    EXPECT_FALSE(g.frame_generation_active());
    kit->clear();
    for (int i = 0; i < 30; ++i) frame(true, false);
    EXPECT_TRUE(g.frame_generation_active());
    // The generator's state is read on the 1st and the 31st handed frame.
    EXPECT_EQ(count(kit->calls(), "slDLSSGGetState\n"), 1u) << kit->calls();
    EXPECT_EQ(g.status_text(),
              "FRAMEGEN requested dlss_g effective dlss_g; Streamline active; Reflex setting off; frames generated-from "
              "31, suspended (source A / no inputs) 1, suspended (menu) 1, on/off transitions 3 (2 on), DLSS-G not "
              "generating (no focus) 0; DLSS-G presented/rendered 2 status 0");
    g.swap_chain_releasing();
    EXPECT_FALSE(g.frame_generation_active());
}

}  // namespace
}  // namespace qel::gpu
