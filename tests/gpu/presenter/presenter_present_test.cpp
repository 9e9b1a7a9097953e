// What a windowed presenter hands its swap chain each frame: the sync
// interval of vsync and immediate frames, only every n-th immediate frame
// under the present benchmark, and the one-time lines that announce the
// first arcade and scene pictures; the shutdown line of QEL_PRESENT_LOG;
// read-backs served by the present thread.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/presentation/stage_registry.h"
#include "runtime/gpu/presenter/gpu_presenter.h"
#include "tests/support/eventually.h"

namespace qel::gpu {
namespace {

// The cache is built on the first call and then shared by the presenters of this process, which it
// outlives as a function-local static. Its directory name carries the user id, so accounts that
// share a temporary directory don't meet in one cache directory, while later runs of the same user
// find the same path again.
ShaderCache& test_cache() {
    static ShaderCache cache = presenter_shader_cache(
        (std::filesystem::temp_directory_path() / ("qel_presenter_test_" + std::to_string(getuid()))).string());
    return cache;
}

// One entry per present call, in call order. The fixture owns it, so the record can still be read
// once the presenter and its swap chain are gone.
struct Presents {
    std::vector<std::uint32_t> intervals;
};

// Stands in for a real swap chain: it accepts whatever it is given, keeps the last description,
// colour space and metadata, and notes the interval of each present in the fixture's record.
class CountingSwapChain final : public SwapChain {
public:
    CountingSwapChain(Presents& p, const SwapChainDesc& d) : p_(p), desc_(d) {}
    const SwapChainDesc& desc() const override { return desc_; }
    std::uint32_t image_count() const override { return desc_.buffer_count; }
    void image_size(std::uint32_t& w, std::uint32_t& h) const override {
        w = desc_.width;
        h = desc_.height;
    }
    bool tearing_supported() const override { return true; }
    // Only the interval is kept. The answer is the same for each frame, so no test here has to
    // deal with a present that fails.
    PresentResult present(Resource, std::uint32_t interval, bool, std::uint32_t) override {
        p_.intervals.push_back(interval);
        return PresentResult::presented;
    }
    void resize_buffers(std::uint32_t w, std::uint32_t h, Format f) override {
        desc_.width = w;
        desc_.height = h;
        desc_.format = f;
    }
    std::uint64_t rebuilds() const override { return 0; }
    bool colour_space_supported(ColourSpace) const override { return true; }
    void set_colour_space(ColourSpace s) override { space_ = s; }
    ColourSpace colour_space() const override { return space_; }
    void set_hdr_metadata(const HdrMetadata& m) override { metadata_ = m; }
    HdrMetadata hdr_metadata() const override { return metadata_; }
    std::int32_t set_fullscreen(bool) override { return kFullscreenUnsupported; }
    bool fullscreen() const override { return false; }
    bool output(OutputFacts&) const override { return false; }

private:
    Presents& p_;
    SwapChainDesc desc_;
    ColourSpace space_ = ColourSpace::srgb_gamma22;
    HdrMetadata metadata_;
};

// A window of a constant 64x64, the size make() asks for, so the drawable never differs from the
// swap chain. Surface creation answers 0 with an error text; the fixture's swap chain factory
// needs no surface.
class NoWindow final : public WindowSurface {
public:
    void drawable_size(std::uint32_t& w, std::uint32_t& h) const override { w = h = 64; }
    std::vector<std::string> vulkan_instance_extensions() const override { return {}; }
    std::uint64_t create_vulkan_surface(void*, std::string& error) override {
        error = "no surface here";
        return 0;
    }
    bool output(OutputFacts&) const override { return false; }
};

// Offers its texture on each call for as long as one is set; with an empty texture it answers
// false, meaning no scene for that frame. A test steers it by changing the two public fields
// between frames.
class SceneOnce final : public ImageSource {
public:
    bool image_for(const FrameTime&, CommandList*, GpuImage& image) override {
        if (!texture) return false;
        image.texture = texture;
        image.width = image.height = 16;
        image.not_live = not_live;
        return true;
    }
    void end_frame(CommandList*, bool) override {}
    Resource texture;
    bool not_live = false;
};

class PresenterPresent : public ::testing::Test {
protected:
    // Call this before anything else in a test. The environment is passed at construction, so its
    // switches must be set beforehand.
    void make(PresenterEnvironment env) {
        PresenterCreate create;
        create.width = 64;
        create.height = 64;
        create.window = &window;
        // The last argument is the swap chain factory. It captures the fixture, so the swap chains
        // it makes write to this test's own record.
        presenter = std::make_unique<GpuPresenter>(
            device, create, env, test_cache(), exchange, &window,
            [this](Device&, const SwapChainDesc& d) { return std::make_unique<CountingSwapChain>(presents, d); });
        presenter->set_wait_step_ms(1);
        // A grey 16x16 picture is submitted before the first frame, so there is an arcade image to
        // show from the start.
        std::vector<std::uint32_t> picture(16 * 16, 0xff404040u);
        presenter->submit_cpu_image(picture.data(), 16, 16, 1);
    }
    void TearDown() override {
        // The scene source is often a local of the test body, so the global pointer to it is
        // dropped first, even if the body left early. The presenter goes next, before the exchange
        // it was built with is rebound and cleared.
        set_scene_source(nullptr);
        presenter.reset();
        exchange.bind_device(&device, {});
        exchange.clear();
    }
    RecordingDevice device;
    SourceExchange exchange;
    NoWindow window;
    Presents presents;
    // Declared last and therefore destroyed first, while the device, exchange, window and record
    // above still exist.
    std::unique_ptr<GpuPresenter> presenter;
};

TEST_F(PresenterPresent, VsyncFramesWaitForTheBlankAndTheBenchPresentsEveryNthImmediateFrame) {
    PresenterEnvironment env;
    env.bench = 3;
    make(env);
    PresentOptions options;
    // The frame indices run from 0 to 6. With a bench value of 3, frames 0, 3 and 6 reach the swap
    // chain with interval 0, and 1, 2, 4 and 5 do not.
    for (int i = 0; i < 7; ++i) presenter->render_and_present(options, false);
    EXPECT_EQ(presents.intervals, (std::vector<std::uint32_t>{0, 0, 0})) << "frames 0, 3 and 6";
    EXPECT_EQ(presenter->frame_index(), 7u) << "the others are recorded and submitted all the same";
    // This frame has index 7, which is no multiple of 3: as an immediate frame it would be left
    // out, so its present shows that vsync frames are exempt from the count.
    presenter->render_and_present(options, true);
    EXPECT_EQ(presents.intervals.back(), 1u) << "vsync frames always present, with interval 1";
    EXPECT_EQ(presents.intervals.size(), 4u);
}

TEST_F(PresenterPresent, TheFirstArcadeAndSceneImagesAreAnnouncedOnceEach) {
    PresenterEnvironment env;
    env.boot_probe = true;
    make(env);
    SceneOnce scene;
    // The source is registered while its texture is still empty, so the first two frames fall back
    // to the arcade picture.
    set_scene_source(&scene);
    TextureDesc d;
    d.width = d.height = 16;
    d.initial = state::pixel_shader_resource;
    const Resource picture = device.create_texture(d);
    ::testing::internal::CaptureStderr();
    presenter->render_and_present();  // the arcade picture (no scene yet)
    presenter->render_and_present();
    scene.texture = picture;
    scene.not_live = true;  // a kept scene picture counts as the arcade
    presenter->render_and_present();
    scene.not_live = false;
    presenter->render_and_present();
    presenter->render_and_present();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The whole text is compared, so a repeated line, a swapped order or other output on stderr
    // fails too. Of the five frames only the first and the fourth print.
    EXPECT_EQ(err,
              "Timing: presenter showed the first arcade (source A) image\n"
              "Timing: presenter showed the first scene (source B) image\n");
    // The order matters: the source is unhooked, then the presenter that showed the texture goes,
    // and only then is the texture destroyed.
    set_scene_source(nullptr);
    presenter.reset();
    device.destroy(picture);
}

TEST_F(PresenterPresent, TheLogSwitchPrintsTheShutdownLineWithTheFrameCount) {
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "QEL_PRESENT_LOG set" : "not set");
        PresenterEnvironment env;
        env.present_log = on;
        make(env);
        presenter->render_and_present();
        presenter->render_and_present();
        ::testing::internal::CaptureStderr();
        // Destroying the presenter prints the line. The capture starts after the two frames, so it
        // holds shutdown output alone.
        presenter.reset();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, on ? "PRESENTER: frames 2, latency-object timeouts on the vsync-off path 0\n" : "");
    }
}

TEST_F(PresenterPresent, TheThreadServesAReadBackFromAFrameRecordedAfterTheRequest) {
    make({});
    presenter->start_present_thread();
    std::vector<std::uint32_t> pixels;
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(test::eventually([&] { return presenter->read_back_shown(pixels, w, h, 200); },
                                 std::chrono::milliseconds(0))) << presenter->error();
    // The size is that of the 64x64 back buffer, not of the 16x16 picture drawn into it.
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 64u);
    EXPECT_EQ(pixels.size(), 64u * 64u);
    // The next request needs a frame of its own, even with nothing new (the
    // loop counts it once the frame that served the read-back returned).
    const std::uint64_t shown = presenter->pacing_statistics().presents;
    ASSERT_TRUE(test::eventually([&] { return presenter->read_back_shown(pixels, w, h, 200); },
                                 std::chrono::milliseconds(0))) << presenter->error();
    EXPECT_TRUE(test::eventually([&] { return presenter->pacing_statistics().presents > shown; }));
    // No wait: no answer yet, and the thread still serves the request.
    const std::uint64_t before = presenter->pacing_statistics().presents;
    EXPECT_FALSE(presenter->read_back_shown(pixels, w, h, 0));
    EXPECT_TRUE(test::eventually([&] { return presenter->pacing_statistics().presents > before; }));
}

TEST_F(PresenterPresent, AfterAFailureReadBacksAndCapturesAnswerFalseAndNothingMoreIsPresented) {
    make({});
    presenter->start_present_thread();
    std::vector<std::uint32_t> pixels;
    std::uint32_t w = 0, h = 0;
    // One read-back must succeed first; it proves that the thread is serving requests, so the
    // refusals below come from the failure.
    ASSERT_TRUE(test::eventually([&] { return presenter->read_back_shown(pixels, w, h, 200); },
                                 std::chrono::milliseconds(0)));
    presenter->fail("presenter: GPU wait (device removed) failed (VK_ERROR_DEVICE_LOST: the graphics driver lost the GPU; it was reset, hung or removed)");
    EXPECT_FALSE(presenter->healthy());
    EXPECT_FALSE(presenter->read_back_shown(pixels, w, h, 200));
    const std::size_t shown = presents.intervals.size();
    const auto unused = std::filesystem::temp_directory_path() / ("qel_failed_capture_" + std::to_string(getpid()) + ".ppm");
    EXPECT_FALSE(presenter->capture_back_buffer(unused.string(), 200));
    EXPECT_FALSE(std::filesystem::exists(unused));
    // A new picture in another colour gives a working thread something to present; without it, an
    // unchanged count would say little.
    std::vector<std::uint32_t> picture(16 * 16, 0xff00ff00u);
    presenter->submit_cpu_image(picture.data(), 16, 16, 2);
    // That nothing happens can't be polled for, so the test gives the thread a fixed time in which
    // a present would show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(presents.intervals.size(), shown) << "a failed presenter presents nothing";
    // The first message must survive word for word, although later calls were refused as well.
    EXPECT_EQ(presenter->error(), "presenter: GPU wait (device removed) failed (VK_ERROR_DEVICE_LOST: the graphics driver lost the GPU; it was reset, hung or removed)");
    presenter.reset();  // the ended thread is joined
}

}  // namespace
}  // namespace qel::gpu
