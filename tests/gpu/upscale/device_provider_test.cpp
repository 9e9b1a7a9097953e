// The upscaling device provider over the stand-in Streamline kit: the
// start before the device and the device-first start in the background,
// the swap chain kind each leaves, the plain fallback with its reason when
// the kit is absent, the constants and frame generation switched per frame
// from the upscale stage's frame data, and the shutdown.
#include "runtime/gpu/upscale/presenter_device_provider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/upscale/streamline.h"
#include "runtime/gpu/upscale/vendor_library.h"
#include "tests/gpu/upscale/counting_swap_chain.h"
#include "tests/gpu/upscale/fake_kit.h"
#include "tests/gpu/upscale/kit_log.h"
#include "tests/gpu/upscale/stage_frames.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/eventually.h"

namespace qel::upscale {
namespace {

std::vector<std::string>& log() { return test::KitLog::lines(); }

class ProviderTest : public ::testing::Test {
protected:
    // Streamline's state belongs to the process and not to the fixture, so it is stopped here or
    // the next test would start with it running. This runs before the fixture's members are
    // destroyed, so the kit and the device still exist during the shutdown.
    void TearDown() override {
        streamline::shutdown();
        setDllFolder({});
    }
    // The kit is put in place only on request; in a test that never calls this, calls() returns
    // empty text and clear() does nothing.
    void with_kit() { stand_in.emplace(QEL_FAKE_KIT); }
    std::string calls() { return stand_in ? stand_in->calls() : ""; }
    void clear() {
        if (stand_in) stand_in->clear();
    }
    std::optional<test::FakeKit> stand_in;
    test::KitLog kit_log;
    gpu::RecordingDevice device;
};

TEST_F(ProviderTest, WithoutTheKitEverythingStaysPlainAndTheReasonIsKept) {
    test::ScratchDir empty("qel-provider-empty");
    // An empty folder makes the library lookup fail in the same way on any machine, and the folder
    // outlives the provider because it is declared first.
    setDllFolder(empty.path());
    PresenterDeviceProvider p;
    p.configure(true, true, false, false);
    p.startup();
    p.device_created(device);
    EXPECT_FALSE(p.streamline_active());
    EXPECT_EQ(p.streamline_error(), "libsl.interposer.so is not in the runtime_dlls folder");
    EXPECT_EQ(p.swap_chain_kind(), gpu::SwapChainKind::plain);
    // The whole log is compared, so this also shows that device_created adds no second line after
    // startup has failed.
    EXPECT_EQ(log(), std::vector<std::string>{"0 Streamline not started: libsl.interposer.so is not in the runtime_dlls folder"});
    EXPECT_FALSE(p.frame_generation_ready());
    p.shutdown();
}

// The kit is present here, so the empty call list shows that the configuration alone kept
// Streamline from starting.
TEST_F(ProviderTest, NotWantedMeansNothingStarts) {
    with_kit();
    PresenterDeviceProvider p;
    p.configure(false, false, false, false);
    p.startup();
    p.device_created(device);
    EXPECT_FALSE(streamline::active());
    EXPECT_EQ(p.swap_chain_kind(), gpu::SwapChainKind::plain);
    EXPECT_EQ(calls(), "");
}

TEST_F(ProviderTest, AStartBeforeTheDeviceGivesAStreamlineSwapChain) {
    with_kit();
    PresenterDeviceProvider p;
    p.configure(true, true, false, true);
    p.startup();
    EXPECT_TRUE(p.streamline_active());
    EXPECT_EQ(p.streamline_error(), "");
    // Feature 0 is DLSS, 1000 its frame generation, 3 Reflex and 4 the PCL markers, as the calls
    // in the frame generation tests and the DLSS tests show.
    EXPECT_NE(calls().find("flags=0x81 features=0,1000,3,4 "), std::string::npos) << calls();
    // No device has been handed over yet: after an early start the kind is already settled by
    // startup, in time for the first swap chain.
    EXPECT_EQ(p.swap_chain_kind(), gpu::SwapChainKind::streamline_proxy);
    p.shutdown();
    EXPECT_FALSE(p.streamline_active());
    EXPECT_NE(calls().find("slShutdown\n"), std::string::npos);
}

TEST_F(ProviderTest, ADeviceFirstStartRunsInTheBackgroundAndRaisesTheGeneration) {
    with_kit();
    PresenterDeviceProvider p;
    p.configure(true, false, true, false);
    // Taken before startup, so that the check at the end counts every step the start makes. The
    // finished start must raise the generation by exactly one, since that is how a change of swap
    // chain kind shows from outside.
    const std::uint32_t before = p.state_generation();
    p.startup();
    EXPECT_TRUE(streamline::startPending());
    // While the start is pending the error text is a progress note, so text here does not by
    // itself mean that the start failed.
    EXPECT_EQ(p.streamline_error(), "starting in the background");
    EXPECT_EQ(p.swap_chain_kind(), gpu::SwapChainKind::plain);  // until the start is done
    p.device_created(device);
    // The start is short work on another thread; wait until it says it is
    // done (the bound only keeps a hung start from hanging the test).
    ASSERT_TRUE(qel::test::eventually([&] { return p.start_done(); }, std::chrono::milliseconds(1)))
        << "the background start did not say it was done";
    EXPECT_FALSE(streamline::startPending());
    EXPECT_TRUE(p.streamline_active()) << p.streamline_error();
    EXPECT_EQ(p.state_generation(), before + 1);
    EXPECT_EQ(p.swap_chain_kind(), gpu::SwapChainKind::streamline_proxy);
    // The space after the 0 ends the feature list, so a list such as 0,1000 would not match. The
    // flags are those of the early start, 0x81, with 0x4 added.
    EXPECT_NE(calls().find("flags=0x85 features=0 "), std::string::npos) << calls();
    EXPECT_NE(calls().find("slSetD3DDevice device\n"), std::string::npos) << calls();
    // Only the beginning of the line is compared, because the time that follows it differs from
    // run to run.
    EXPECT_EQ(log().back().rfind("0 Streamline ready in the background after ", 0), 0u) << log().back();
    p.shutdown();
}

// DLSS Frame Generation started before the device, with an upscale stage
// on an NVIDIA adapter and a 1920x1080 swap chain.
class FrameGenerationTest : public ProviderTest {
protected:
    // The order matters: the options are set before startup reads them, and the chain is created
    // only after the start, when swap_chain_kind has its final answer. The size given to
    // swap_chain_created is the one that picture rectangles are later held against.
    void SetUp() override {
        ProviderTest::SetUp();
        with_kit();
        device.offer_ray_tracing({});
        p.configure(true, true, false, false);
        p.set_frame_generation(FrameGeneration::dlss);
        p.startup();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without
        // a running kit.
        ASSERT_TRUE(p.streamline_active());
        p.set_stage(&stage);
        gpu::SwapChainDesc desc;
        desc.width = 1920, desc.height = 1080, desc.format = gpu::Format::b8g8r8a8_unorm;
        chain = p.create_swap_chain(device, nullptr, desc, p.swap_chain_kind(), test::counting_factory(window));
        p.swap_chain_created(device, 1920, 1080, gpu::Format::b8g8r8a8_unorm);
    }
    // The stage is declared after the provider and so is destroyed before it; the provider has to
    // let go of it first. The base class comes last because it stops Streamline for the whole
    // process.
    void TearDown() override {
        p.set_stage(nullptr);
        p.shutdown();
        ProviderTest::TearDown();
    }
    PresenterDeviceProvider p;
    PresenterStage stage{device, 0, 0x10DE};
    // Declared before the chain and so destroyed after it, because the chain's destructor still
    // counts into this record.
    test::SwapChainRecord window;
    std::unique_ptr<gpu::SwapChain> chain;
};

TEST_F(FrameGenerationTest, FollowsTheStagesFrameDataFrameByFrame) {
    EXPECT_EQ(p.current_swap_chain_kind(), 1);

    gpu::GpuImage picture = test::scene_picture(device, 640, 360, 16.0f / 9.0f);
    auto list = device.create_command_list();
    // A null picture presents a frame for which the stage has no frame data.
    auto frame = [&](std::uint64_t n, bool with_picture) {
        test::present_frame(p, stage, device, *list, n, with_picture ? &picture : nullptr);
    };
    clear();
    frame(1, true);
    const std::string d = std::to_string(picture.upscale.depth.id), m = std::to_string(picture.upscale.motion.id);
    // Each kit function is looked up just before its first use and kept: frame 2 calls
    // slDLSSGSetOptions without another lookup. A tag reads as buffer type, resource id, state,
    // one more field and then the extent; type 0 is depth and type 1 is motion. The first frame
    // resets the history and has no Reflex sleep, which begins with frame 2, after the options are
    // set.
    EXPECT_EQ(calls(), "slGetNewFrameToken 1\nslSetConstants viewport=0 reset=1\n"
                       "slGetFeatureFunction 3 slReflexSetOptions\nslReflexSetOptions mode=1 limit=0\n"
                       "slGetFeatureFunction 1000 slDLSSGSetOptions\nslDLSSGSetOptions viewport=0 mode=1\n"
                       "slSetTagForFrame viewport=0 list=yes 0:" + d + ":128:1:0,0,640,360 1:" + m +
                           ":128:1:0,0,640,360\n");
    clear();
    frame(2, false);  // no frame data for this frame: off
    EXPECT_EQ(calls(), "slGetNewFrameToken 2\nslGetFeatureFunction 3 slReflexSleep\nslReflexSleep\n"
                       "slGetFeatureFunction 4 slPCLSetMarker\nslPCLSetMarker 0\nslDLSSGSetOptions viewport=0 mode=0\n");
    clear();
    frame(3, true);  // and on again
    EXPECT_NE(calls().find("slDLSSGSetOptions viewport=0 mode=1\n"), std::string::npos) << calls();
    // Frames 1 and 3 brought a picture without a HUD-free copy and count as two; frame 2 brought
    // no picture and is not counted.
    EXPECT_EQ(stage.status().withoutHudFree, 2u);
    p.swap_chain_releasing();  // the swap chain goes: frame generation off
    EXPECT_NE(calls().find("slDLSSGSetOptions viewport=0 mode=0\n"), std::string::npos) << calls();
}

TEST_F(FrameGenerationTest, TagsTheGamePictureOnlyWhereItLiesInsideTheSwapChain) {

    // Depth and motion stay in the states the scene renderer leaves them
    // in, and the tags carry those states.
    gpu::GpuImage picture = test::scene_picture(device, 640, 480, 4.0f / 3.0f, gpu::state::depth_read,
                                                gpu::state::non_pixel_shader_resource);
    // The HUD-free picture and the UI are tagged with state 192, which is the 64 and the 128 of
    // the two shader-read states together. Depth and motion keep the 32 and the 64 they were made
    // with.
    const gpu::ResourceStates read = gpu::state::pixel_shader_resource;
    gpu::FrameUiInputs ui;
    ui.hud_free = device.create_texture({1920, 1080, gpu::Format::r8g8b8a8_unorm, false, read, "hud-free"});
    ui.ui = device.create_texture({1920, 1080, gpu::Format::r8g8b8a8_unorm, false, read, "ui"});
    ui.format = gpu::Format::r8g8b8a8_unorm;
    auto list = device.create_command_list();

    // The rectangle is x, y, width, height, while an extent is top, left, width, height:
    // 240,0,1440,1080 becomes 0,240,1440,1080. A rectangle that does not fit is dropped and not
    // clipped: 600 + 1440 = 2040 reaches past 1920, so the whole swap chain is used. The same
    // happens for an empty rectangle, and one that covers everything needs no back buffer tag.
    const struct {
        const char* what;
        std::uint32_t rect[4];
        const char* extent;  // of the hud-less colour and the UI
        bool backBuffer;     // the rectangle is tagged as the back buffer's
    } cases[] = {
        {"no rectangle", {0, 0, 0, 0}, "0,0,1920,1080", false},
        {"a pillarboxed picture", {240, 0, 1440, 1080}, "0,240,1440,1080", true},
        {"a rectangle reaching outside", {600, 0, 1440, 1080}, "0,0,1920,1080", false},
        {"a rectangle of zero height", {240, 0, 1440, 0}, "0,0,1920,1080", false},
        {"the whole swap chain", {0, 0, 1920, 1080}, "0,0,1920,1080", false},
    };
    auto id = [](gpu::Resource r) { return std::to_string(r.id); };
    std::uint64_t n = 0;
    for (const auto& c : cases) {
        ++n;
        test::present_frame(p, stage, device, *list, n, &picture, [&] {
            // The UI inputs carry the number of the frame they belong to, so it is renewed for
            // each case. The call list is cleared last, so that what is checked below comes after
            // these settings.
            ui.frame = n;
            stage.set_frame_ui(ui);
            p.picture_rect(c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
            clear();
        });
        std::string tags = "slSetTagForFrame viewport=0 list=yes 0:" + id(picture.upscale.depth) + ":32:1:0,0,640,480 1:" +
                           id(picture.upscale.motion) + ":64:1:0,0,640,480 2:" + id(ui.hud_free) + ":192:1:" + c.extent +
                           " 23:" + id(ui.ui) + ":192:1:" + c.extent;
        // Type 53 is the back buffer. Its id and state are 0 because only the extent is handed
        // over, and the tag is left out when the picture fills the swap chain.
        if (c.backBuffer) tags += std::string(" 53:0:0:0:") + c.extent;
        EXPECT_NE(calls().find(tags + "\n"), std::string::npos) << c.what << "\n" << calls();
    }
    // All five cases count as frames with a HUD-free picture, including those whose rectangle was
    // dropped: the rectangle changes the extents, not whether the pictures are used.
    EXPECT_EQ(stage.status().hudFree, n);
    EXPECT_EQ(stage.status().withoutHudFree, 0u);
}

}  // namespace
}  // namespace qel::upscale
