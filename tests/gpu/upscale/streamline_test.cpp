// The Streamline binding over a stand-in kit library that the tests build:
// the trust check before loading, the start with its features, support
// answers, the camera constants once per frame, Reflex and frame
// generation options, frame generation state and shutdown, with the calls
// the kit received.
#include "runtime/gpu/upscale/streamline.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/upscale/streamline_kit.h"
#include "runtime/gpu/upscale/vendor_library.h"
#include "tests/gpu/upscale/fake_kit.h"
#include "tests/gpu/upscale/kit_log.h"
#include "tests/support/scratch_dir.h"

namespace qel::upscale {
namespace {

namespace kit = streamline::kit;

class StreamlineKit : public ::testing::Test {
protected:
    // Each test starts with an empty folder, so the kit counts as absent until a test puts it
    // there.
    void SetUp() override {
        folder = scratch.path() / "runtime_dlls";
        std::filesystem::create_directories(folder);
        setDllFolder(folder);
    }
    // Shutdown also runs after tests that never started the binding or already stopped it, so it
    // has to accept being called with nothing running.
    void TearDown() override {
        streamline::shutdown();
        setDllFolder({});
    }
    // Places the built stand-in as the kit's interposer in this test's
    // folder with the file mode `mode`, or (place_shared) in the one folder
    // of the whole process, since a kit once loaded stays loaded.
    void place(const char* built, mode_t mode) {
        const auto target = folder / kStreamlineLibrary;
        // copy_file fails if the target exists, so a test can call this once. The mode is set
        // afterwards because the copy would otherwise carry the permissions of the built file.
        std::filesystem::copy_file(built, target);
        ::chmod(target.c_str(), mode);
    }
    void place_shared() { stand_in.emplace(QEL_FAKE_KIT); }
    // The stand-in the binding loaded (the same file is the same module).
    void* module() {
        if (stand_in) return stand_in->module();
        // RTLD_NOLOAD returns a handle only if the library is already in the process and null
        // otherwise, so asking does not load the file and spoil the answer.
        return dlopen((folder / kStreamlineLibrary).c_str(), RTLD_NOW | RTLD_NOLOAD);
    }
    // This and the next two helpers dereference stand_in, so a test must fill it first, through
    // place_shared() or directly.
    std::string calls() { return stand_in->calls(); }
    void clear() { stand_in->clear(); }
    const kit::Constants& constants() { return stand_in->record<kit::Constants>("fake_kit_constants"); }
    static std::vector<std::string>& log() { return test::KitLog::lines(); }

    test::ScratchDir scratch{"qel-streamline"};
    std::filesystem::path folder;
    std::optional<test::FakeKit> stand_in;
    test::KitLog kit_log;
};

TEST_F(StreamlineKit, WithoutTheKitNothingStartsAndEverySupportQuestionSaysWhy) {
    std::string error;
    EXPECT_FALSE(streamline::init({}, &error));
    EXPECT_EQ(error, "libsl.interposer.so is not in the runtime_dlls folder");
    EXPECT_FALSE(streamline::active());
    // The missing file is named only in the error of init. Later support questions report that
    // there was no start, and frame generation repeats the DLSS reason.
    const streamline::Support s = streamline::support(0);
    EXPECT_FALSE(s.dlss);
    EXPECT_EQ(s.dlssReason, "Streamline was not started before the device was created");
    EXPECT_EQ(s.frameGenerationReason, s.dlssReason);
    std::string why;
    EXPECT_FALSE(rayReconstructionAvailable(0, &why));
    EXPECT_EQ(why, "Streamline is not running");
    EXPECT_FALSE(streamline::setReflex(1, 0));
    EXPECT_FALSE(streamline::setFrameGeneration(true, {}));
}

TEST_F(StreamlineKit, AKitOthersCanWriteIsRefusedBeforeItIsLoaded) {
    place(QEL_FAKE_KIT, 0666);
    std::string error;
    EXPECT_FALSE(streamline::init({}, &error));
    EXPECT_EQ(error, "libsl.interposer.so: the file may be changed by other users (group or others can write it); "
                     "it is not loaded");
    EXPECT_EQ(module(), nullptr);
}

TEST_F(StreamlineKit, StartsWithTheAskedFeaturesAndAnswersSupport) {
    place_shared();
    // The counter belongs to the process and earlier tests may have raised it, so only the
    // difference is checked. It rises by one although init is called twice.
    const int generation = streamline::generation();
    streamline::InitParams p;
    p.reflex = true;
    std::string error;
    ASSERT_TRUE(streamline::init(p, &error)) << error;
    EXPECT_TRUE(streamline::init(p, &error));  // a second start does nothing
    EXPECT_TRUE(streamline::active());
    EXPECT_EQ(streamline::generation(), generation + 1);
    // The single slInit line also proves that the second start did not reach the kit. The leading
    // groups of the version, 0002, 000e and 0010 in hexadecimal, are the 2.14.16 of the log line
    // below.
    EXPECT_EQ(calls(), "slInit version=0002000e0010fedc flags=0x81 features=0,3,4 "
                       "project=c1f08e27-9d4a-4b3e-8f62-05ad7e93b1c6 engine=1 api=1 plugins=1\n");
    EXPECT_EQ(log(), (std::vector<std::string>{"1 [Streamline] fake kit started", "0 Streamline 2.14.16 initialised"}));
    clear();
    const streamline::Support s = streamline::support(0x1122334455667788ull);
    EXPECT_TRUE(s.dlss) << s.dlssReason;
    EXPECT_FALSE(s.frameGeneration);
    EXPECT_EQ(s.frameGenerationReason, "Streamline was started without the frame generation features");
    EXPECT_TRUE(s.reflex);
    // Only features 0 and 3 are asked about. Frame generation was not among the started features,
    // so its refusal is answered without a call.
    EXPECT_EQ(calls(), "slIsFeatureSupported 0 luid_bytes=8\nslIsFeatureSupported 3 luid_bytes=8\n");
    // The preset text shows that a refusal overwrites the caller's string.
    std::string why = "untouched";
    EXPECT_FALSE(rayReconstructionAvailable(0, &why));
    EXPECT_EQ(why, "libsl.dlss_d.so or libnvngx_dlssd.so is not in the runtime_dlls folder");
}

TEST_F(StreamlineKit, ConstantsGoOncePerFrameTransposedForTheKit) {
    place_shared();
    ASSERT_TRUE(streamline::init({}, nullptr));
    clear();
    FrameData f;
    f.frameIndex = 41;
    // The matrix is stored by rows with the translation in the last column: x' = 2x + 3, so the 3
    // sits at index 3. Transposing moves it to index 12.
    const float m[16] = {2, 0, 0, 3, 0, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::copy(m, m + 16, f.viewToClip);
    // Indices 0, 5, 10 and 15 are the multiples of 5, which makes this the identity.
    for (int i = 0; i < 16; ++i) f.clipToPrevClip[i] = i % 5 == 0 ? 1.0f : 0.0f;
    f.jitter[0] = 0.25f;
    f.reset = true;
    streamline::setConstants(f, 1280, 720);
    streamline::setConstants(f, 1280, 720);  // the same frame: not again
    EXPECT_EQ(calls(), "slGetNewFrameToken 41\nslSetConstants viewport=0 reset=1\n");
    const kit::Constants& c = constants();
    EXPECT_EQ(c.cameraViewToClip[12], 3.0f);  // the translation moves to the last row
    // The inverse is computed before transposing: x = 0.5x' - 1.5, so 0.5 lands at index 0 and
    // -1.5 at index 12.
    EXPECT_FLOAT_EQ(c.clipToCameraView[0], 0.5f);
    EXPECT_FLOAT_EQ(c.clipToCameraView[12], -1.5f);
    EXPECT_FLOAT_EQ(c.mvecScale[0], 1.0f / 1280.0f);
    EXPECT_EQ(c.jitterOffset[0], 0.25f);
    EXPECT_EQ(c.cameraFar, 100000.0f);
    EXPECT_EQ(c.depthInverted, 1);
    EXPECT_EQ(c.minRelativeLinearDepthObjectSeparation, 40.0f);
    f.frameIndex = 42;
    streamline::setConstants(f, 1280, 720);
    // The calls were not cleared since frame 41, so this searches for the new pair instead of
    // comparing the whole text.
    EXPECT_NE(calls().find("slGetNewFrameToken 42\nslSetConstants"), std::string::npos) << calls();
}

TEST_F(StreamlineKit, FrameGenerationSwitchesReflexOnFirstAndReportsItsState) {
    place_shared();
    streamline::InitParams p;
    p.frameGeneration = true;
    ASSERT_TRUE(streamline::init(p, nullptr));
    // Features 3 and 4 are in the list although this test asks only for frame generation.
    EXPECT_NE(calls().find("features=0,1000,3,4 "), std::string::npos) << calls();
    clear();
    streamline::FrameGenerationParams fg;
    fg.displayWidth = 1920, fg.displayHeight = 1080, fg.renderWidth = 1280, fg.renderHeight = 720;
    fg.backBufferCount = 3;
    ASSERT_TRUE(streamline::setFrameGeneration(true, fg));
    // Each kit function is looked up on first use and kept: the later setReflex call shows no
    // second lookup of slReflexSetOptions.
    EXPECT_EQ(calls(), "slGetFeatureFunction 3 slReflexSetOptions\nslReflexSetOptions mode=1 limit=0\n"
                       "slGetFeatureFunction 1000 slDLSSGSetOptions\nslDLSSGSetOptions viewport=0 mode=1\n");
    const auto& o = stand_in->record<kit::FrameGenerationOptions>("fake_kit_frame_generation");
    // Motion and depth take the render size while colour takes the display size, so swapping the
    // two would show here.
    EXPECT_EQ(o.mvecDepthWidth, 1280u);
    EXPECT_EQ(o.colorWidth, 1920u);
    EXPECT_EQ(o.numBackBuffers, 3u);
    EXPECT_EQ(o.useReflexMatrices, kit::kInvalidBool);
    clear();
    EXPECT_TRUE(streamline::setReflex(7, 500));  // unknown modes are off
    EXPECT_EQ(calls(), "slReflexSetOptions mode=0 limit=500\n");
    streamline::FrameGenerationState st;
    ASSERT_TRUE(streamline::frameGenerationState(st));
    EXPECT_EQ(st.presented, 2u);
    EXPECT_EQ(st.maxGenerated, 3u);
    // The general support answer agrees with the limit that the state query reported.
    EXPECT_EQ(streamline::support(0).maxGenerated, 3u);
    clear();
    streamline::beginFrame(5);
    streamline::marker(streamline::Marker::present_start);
    // beginFrame takes the frame token first, then sleeps, then sets marker 0. The second marker
    // reuses the function found for the first.
    EXPECT_EQ(calls(), "slGetNewFrameToken 5\nslGetFeatureFunction 3 slReflexSleep\nslReflexSleep\n"
                       "slGetFeatureFunction 4 slPCLSetMarker\nslPCLSetMarker 0\nslPCLSetMarker 4\n");
    clear();
    streamline::shutdown();
    EXPECT_EQ(calls(), "slShutdown\n");
    EXPECT_FALSE(streamline::active());
    clear();
    streamline::setConstants(FrameData{}, 1, 1);  // nothing after the shutdown
    streamline::beginFrame(6);
    // Even switching off reports failure once the binding is stopped, and the empty call text
    // below covers all three functions.
    EXPECT_FALSE(streamline::setFrameGeneration(false, fg));
    EXPECT_EQ(calls(), "");
}

TEST_F(StreamlineKit, DlssNeedsTheDeviceHandedToTheKit) {
    // The DLSS library names are passed along with the kit, so the refusals below concern the
    // start and the device and not a missing file.
    stand_in.emplace(QEL_FAKE_KIT, std::initializer_list<const char*>{streamline::kDlssLibraries[0],
                                                                       streamline::kDlssLibraries[1],
                                                                       streamline::kDlssLibraries[2]});
    gpu::RecordingDevice device;
    CreateParams p;
    p.device = &device;
    p.vendorId = streamline::kNvidiaVendor;
    p.technique = Technique::dlss;
    p.outputWidth = 1920, p.outputHeight = 1080;
    std::string error;
    EXPECT_EQ(Upscaler::create(p, &error), nullptr);
    EXPECT_EQ(error, "Streamline was not started before the device was created");
    ASSERT_TRUE(streamline::init({}, nullptr));  // started before the device, never told of it
    EXPECT_FALSE(streamline::deviceAttached());
    // Being started is not enough: the factory also wants the device attached, and the error
    // string is overwritten with this second reason.
    EXPECT_EQ(Upscaler::create(p, &error), nullptr);
    EXPECT_EQ(error, "the device was not created through streamline::createDevice");
    streamline::shutdown();
    streamline::InitParams manual;
    // With manual hooking the device is attached explicitly after a fresh start. Shutdown drops
    // the attachment, so a restart has to attach again.
    manual.manualHooking = true;
    ASSERT_TRUE(streamline::init(manual, nullptr));
    ASSERT_TRUE(streamline::attachDevice(&device, nullptr));
    EXPECT_TRUE(streamline::deviceAttached());
    streamline::shutdown();
    EXPECT_FALSE(streamline::deviceAttached());
}

}  // namespace
}  // namespace qel::upscale
