// The frame-generation request wrapper with FSR frame generation over the
// stand-in FidelityFX kit, on the recording device: the request stands
// once the kit loads; before a swap chain exists the kind decides whether
// frame generation is asked for, afterwards whether the kit's swap chain
// and context are ready; frames are handed over only with the stage's
// inputs and no menu, counted for the status line; the presenter paces the
// frames itself; a kit swap chain that cannot be made leaves it off.
#include <gtest/gtest.h>

#include <string>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/stage_glue/glue_provider.h"
#include "tests/gpu/upscale/counting_swap_chain.h"
#include "tests/gpu/upscale/fake_ffx.h"
#include "tests/gpu/upscale/kit_log.h"
#include "tests/gpu/upscale/stage_frames.h"

namespace qel::gpu {
namespace {

using upscale::FrameGeneration;

class FsrGlueTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kit.loaded()) << kit.why();
        device.offer_ray_tracing({});
        g.inner().configure(false, false, false, false);
        g.startup();
        g.set_stage(&stage);
        desc.width = 1920, desc.height = 1080, desc.format = Format::b8g8r8a8_unorm;
    }
    void TearDown() override {
        release();
        g.set_stage(nullptr);
        g.shutdown();
    }
    void create() {
        chain = g.create_swap_chain(device, nullptr, desc, g.swap_chain_kind(), test::counting_factory(window));
        g.swap_chain_created(device, desc.width, desc.height, desc.format);
    }
    void release() {
        if (!chain) return;
        g.swap_chain_releasing();
        chain.reset();
        g.swap_chain_released();
    }

    test::FakeFfx kit{QEL_FAKE_FFX};
    test::KitLog kit_log;
    RecordingDevice device;
    GlueProvider g{FrameGeneration::fsr, false, false};
    upscale::PresenterStage stage{device, 0, 0x1002};
    SwapChainDesc desc;
    test::SwapChainRecord window;
    std::unique_ptr<SwapChain> chain;
};

TEST_F(FsrGlueTest, FramesGoToTheKitWithTheStagesInputsAndThePresenterPacesThem) {
    EXPECT_EQ(g.effective(), FrameGeneration::fsr) << g.off_reason();
    EXPECT_EQ(g.inner().frame_generation(), FrameGeneration::fsr);
    EXPECT_EQ(g.swap_chain_kind(), SwapChainKind::fsr_frame_generation);
    EXPECT_TRUE(g.frame_generation_requested()) << "the swap chain to come is the kit's";
    create();
    EXPECT_TRUE(g.frame_generation_requested());
    EXPECT_FALSE(g.generator_paces()) << "FSR frame generation leaves the pacing to the presenter";

    GpuImage picture = test::scene_picture(device, 1280, 720, 16.0f / 9.0f);
    auto list = device.create_command_list();
    std::uint64_t n = 0;
    auto frame = [&](bool with_inputs, bool overlay) {
        test::present_frame(g, stage, device, *list, ++n, with_inputs ? &picture : nullptr,
                            [&] { g.frame_conditions(overlay); });
    };
    frame(true, false);
    EXPECT_TRUE(g.frame_generation_active());
    EXPECT_EQ(kit.record<upscale::ffx::ConfigureFrameGenerationDesc>("fake_ffx_configured").enabled, 1);
    frame(true, true);  // the menu is shown: the kit presents the real frames alone
    EXPECT_FALSE(g.frame_generation_active());
    EXPECT_EQ(kit.record<upscale::ffx::ConfigureFrameGenerationDesc>("fake_ffx_configured").enabled, 0);
    frame(false, false);
    EXPECT_FALSE(g.frame_generation_active());
    for (int i = 0; i < 4; ++i) frame(true, false);
    EXPECT_TRUE(g.frame_generation_active());
    kit.clear();
    chain->present(Resource{9}, 1, false, 100);
    EXPECT_EQ(kit.presents().generated, 1);
    EXPECT_EQ(g.status_text(),
              "FRAMEGEN requested fsr_fg effective fsr_fg; Streamline not active; Reflex setting off; frames "
              "generated-from 5, suspended (source A / no inputs) 1, suspended (menu) 1, on/off transitions 3 (2 on), "
              "DLSS-G not generating (no focus) 0");
    release();
    EXPECT_FALSE(g.frame_generation_active());
    EXPECT_TRUE(g.frame_generation_requested()) << "without a swap chain the kind decides again";
}

TEST_F(FsrGlueTest, WithoutTheKitsSwapChainFramesAreNotHandedOver) {
    kit.fail_frame_generation(3, 0, 0, 0);
    create();
    EXPECT_FALSE(g.frame_generation_requested());
    GpuImage picture = test::scene_picture(device, 1280, 720, 16.0f / 9.0f);
    auto list = device.create_command_list();
    for (std::uint64_t n = 1; n <= 3; ++n) test::present_frame(g, stage, device, *list, n, &picture);
    EXPECT_FALSE(g.frame_generation_active());
    EXPECT_NE(g.status_text().find("frames generated-from 0, suspended (source A / no inputs) 0"), std::string::npos)
        << g.status_text();
    EXPECT_EQ(test::KitLog::lines().front(), "2 FSR frame generation swap chain: FSR frame generation swap chain "
                                             "creation failed (3); using a plain one");
}

}  // namespace
}  // namespace qel::gpu
