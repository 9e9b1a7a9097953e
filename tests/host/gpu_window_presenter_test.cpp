// The GPU presenter in a window under a private X server, on whatever
// Vulkan device is present (lavapipe here): the platform chooses it when it
// is offered, it reports an SDR display in a borderless window, frames
// published through the frame store reach the window itself (read back
// from the X server) where presentation_rect puts them, it follows a
// resize, QEL_PRESENTER=sdl keeps the SDL renderer, and a lost device
// falls back to the SDL renderer with one line while the game goes on.
// Frames are recorded on the presenter's own present thread: its pacing
// statistics count the presents and their intervals, a capture is read
// back there, and a failure on that thread falls back the same way. The
// presenters draw on the shared GPU context; without one the window keeps
// the SDL renderer.
#include "runtime/gpu/device/gpu_context.h"
#include "runtime/gpu/device/presentation/stage_registry.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/gpu/frame_store.h"
#include "runtime/gpu/presenter/gpu_presenter.h"
#include "runtime/gpu/presenter/source_exchange.h"
#include "runtime/host/present/gpu_window_presenter.h"
#include "runtime/host/platform.h"
#include "runtime/host/present/presentation_rect.h"
#include "runtime/settings/pc_settings.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"

#include "tests/gpu/vulkan_test_device.h"
#include "tests/host/x11_window_reader.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <numeric>
#include <sstream>
#include <stdexcept>

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();
// The presenter takes lavapipe in this program (it refuses a CPU device
// otherwise); set before any test starts a thread.
const bool kCpuDeviceAllowed = [] { return ::setenv("QEL_GPU_ALLOW_CPU_DEVICE", "1", 1) == 0; }();

constexpr int kW = test::kPatternWidth;
constexpr int kH = test::kPatternHeight;
using test::kBlue;
using test::kGreen;
using test::kRed;
using test::kWhite;
using test::rgb;
using test::test_pattern;
using test::window_settings;

// Presents until the window shows red at (x, y) (the window system may
// take a moment to put the image up), then returns the window's pixels.
PresentedPicture shown_window(Platform& platform, float x, float y) {
    PresentedPicture shot;
    test::eventually(
        [&] {
            platform.present_idle();
            shot = test::read_x11_window(platform.native_window());
            return shot.width > x && shot.height > y && rgb(shot, x, y) == kRed;
        },
        std::chrono::milliseconds(10));
    return shot;
}

class GpuWindowPresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::XvfbServer::running()) GTEST_SKIP() << test::XvfbServer::why_not();
        QEL_SKIP_WITHOUT_VULKAN();
    }
    Platform::Options gpu_options() {
        Platform::Options o;
        o.environment = PlatformEnvironment{};
        o.gpu_presenter = gpu_window_presenter_factory(log);
        return o;
    }
    static GpuWindowPresenter& gpu_of(Platform& platform) {
        return const_cast<GpuWindowPresenter&>(dynamic_cast<const GpuWindowPresenter&>(platform.presenter()));
    }
    // A 640 x 480 window whose picture is stretched over it.
    static PcSettings stretched_window() {
        PcSettings s = window_settings(640, 480);
        s.aspect_mode = "stretch";
        return s;
    }
    // Hands the platform the test pattern as game frame `sequence`.
    void present_pattern(Platform& platform, std::uint64_t sequence) {
        const std::vector<std::uint32_t> pattern = test_pattern();
        store.publish(pattern.data(), kW, kH, sequence, 0, 0);
        platform.present_frame(store.latest());
    }
    std::ostringstream log;
    FrameStore store;
};

TEST_F(GpuWindowPresenterTest, ChosenOverTheSdlRendererWithAnSdrBorderlessDisplay) {
    Platform platform(window_settings(640, 480), nullptr, false, false, gpu_options());
    ASSERT_STREQ(platform.presenter().name(), "vulkan") << log.str();
    EXPECT_NE(SDL_GetWindowFlags(platform.native_window()) & SDL_WINDOW_VULKAN, 0u);
    const gpu::GpuPresenter* gpu = gpu_of(platform).gpu();
    ASSERT_NE(gpu, nullptr);
    const gpu::DisplayInfo d = gpu->display();
    EXPECT_EQ(d.format, "sdr8");
    EXPECT_EQ(d.detail, "");
    EXPECT_EQ(d.window_mode, "borderless");
    EXPECT_FALSE(d.hdr_capable);
    EXPECT_FALSE(d.adapter.empty());
    EXPECT_GT(d.refresh_hz, 1.0);
    const gpu::PresenterStats stats = gpu->statistics();
    EXPECT_EQ(stats.swap_chain.rfind("plain flip-discard, 3 buffers", 0), 0u) << stats.swap_chain;
    EXPECT_EQ(stats.swap_chain.substr(stats.swap_chain.size() - 6), ", sdr8");
    EXPECT_EQ(stats.refresh_histogram, (std::array<std::uint64_t, 7>{})) << "no frame statistics here";
    EXPECT_EQ(stats.back_buffer_width, 640u);
    EXPECT_EQ(gpu->swap_chain()->colour_space(), gpu::ColourSpace::srgb_gamma22);
    EXPECT_EQ(log.str(), "");
}

TEST_F(GpuWindowPresenterTest, FramesReachTheWindowWherePresentationRectPutsThem) {
    struct FitCase {
        const char* what;
        int window_w, window_h;
        bool integer;
        const char* aspect;
    };
    const FitCase cases[] = {
        {"integer scaling", 1100, 800, true, "original"},
        {"original aspect", 1000, 600, false, "original"},
        {"stretch", 900, 500, false, "stretch"},
    };
    const std::vector<std::uint32_t> pattern = test_pattern();
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.what);
        PcSettings s = window_settings(c.window_w, c.window_h);
        s.integer_scaling = c.integer;
        s.aspect_mode = c.aspect;
        s.scaling_filter = "nearest";
        Platform platform(s, nullptr, false, false, gpu_options());
        ASSERT_STREQ(platform.presenter().name(), "vulkan") << log.str();
        FrameStore frames;  // one store per window
        frames.publish(pattern.data(), kW, kH, 7, 0, 0);
        platform.present_frame(frames.latest());

        const PresentationRect r = presentation_rect(c.window_w, c.window_h, kW, kH, s);
        // Read once the red quadrant shows.
        const PresentedPicture shot = shown_window(platform, r.x + r.width * 0.25f, r.y + r.height * 0.25f);
        ASSERT_EQ(shot.width, c.window_w);
        ASSERT_EQ(shot.height, c.window_h);
        test::expect_pattern_in(shot, r, true);
        EXPECT_EQ(platform.presenter().last_sequence(), 7u);
        EXPECT_EQ(platform.presentation_diagnostics().frames_submitted, 1u);
    }
}

// Frames are drawn straight into the window's acquired images (blue first
// on this X server): what the window shows, a capture's file and a
// read-back all hold the picture in its own colours, and no present copies.
// With QEL_PRESENT_COPY the same picture reaches the window through a copy
// per present.
TEST_F(GpuWindowPresenterTest, FramesAreDrawnIntoTheWindowsImagesWithoutACopy) {
    struct PathCase {
        const char* what;
        bool copy;
    };
    for (const PathCase c : {PathCase{"into the window's images", false}, PathCase{"copied into the window", true}}) {
        SCOPED_TRACE(c.what);
        if (c.copy) {
            ASSERT_EQ(::setenv("QEL_PRESENT_COPY", "1", 1), 0);
        }
        struct Unset {
            ~Unset() { ::unsetenv("QEL_PRESENT_COPY"); }
        } unset;
        Platform platform(stretched_window(), nullptr, false, false, gpu_options());
        ASSERT_STREQ(platform.presenter().name(), "vulkan") << log.str();
        const gpu::GpuPresenter* gpu = gpu_of(platform).gpu();
        ASSERT_NE(gpu, nullptr);
        EXPECT_EQ(gpu->draws_into_window(), !c.copy);
        if (!c.copy) {
            EXPECT_EQ(gpu->back_buffer_format_in_use(), gpu->swap_chain()->image_format())
                << "the frames are drawn in the window's own format";
        }
        present_pattern(platform, 5);
        const PresentedPicture shown = shown_window(platform, 100, 100);
        ASSERT_EQ(shown.width, 640);
        EXPECT_EQ(rgb(shown, 100, 100), kRed);
        EXPECT_EQ(rgb(shown, 540, 100), kGreen);
        EXPECT_EQ(rgb(shown, 100, 380), kBlue);
        EXPECT_EQ(rgb(shown, 540, 380), kWhite);

        PresentedPicture read;
        ASSERT_TRUE(platform.capture_window(read)) << gpu->error();
        ASSERT_EQ(read.width, 640);
        EXPECT_EQ(rgb(read, 100, 100), kRed) << "red stays in the low byte";
        EXPECT_EQ(rgb(read, 540, 100), kGreen);
        EXPECT_EQ(rgb(read, 100, 380), kBlue);

        const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "window_capture.ppm";
        std::filesystem::remove(file);
        ASSERT_TRUE(test::eventually(
            [&] { return gpu_of(platform).gpu()->capture_back_buffer(file.string(), 200); },
            std::chrono::milliseconds(0))) << gpu->error();
        const PresentedPicture captured = test::read_ppm(file);
        ASSERT_EQ(captured.width, 640);
        EXPECT_EQ(rgb(captured, 100, 100), kRed);
        EXPECT_EQ(rgb(captured, 100, 380), kBlue);
        std::filesystem::remove(file);

        const std::uint64_t copies = gpu->swap_chain()->copies();
        if (c.copy) {
            EXPECT_GE(copies, 1u);
            EXPECT_EQ(gpu->frames_into_window(), 0u);
        } else {
            EXPECT_EQ(copies, 0u) << "no present copied a frame";
            EXPECT_GE(gpu->frames_into_window(), 3u);
        }
        EXPECT_EQ(log.str(), "");
    }
}

TEST_F(GpuWindowPresenterTest, FollowsAResize) {
    PcSettings s = window_settings(1100, 800);
    s.integer_scaling = true;
    s.scaling_filter = "nearest";
    Platform platform(s, nullptr, false, false, gpu_options());
    ASSERT_STREQ(platform.presenter().name(), "vulkan") << log.str();
    present_pattern(platform, 1);
    SDL_SetWindowSize(platform.native_window(), 600, 500);
    for (int i = 0; i < 20; ++i) {
        platform.pump();
        SDL_Delay(5);
    }
    // 1x now: 512 x 384 at (44, 58). Frames drawn before the presenter
    // took the new size may still show for a moment: wait for the 1x one.
    PresentedPicture shot;
    test::eventually(
        [&] {
            shot = shown_window(platform, 45, 59);
            return shot.width == 600 && rgb(shot, 42, 59) == 0u && rgb(shot, 557, 440) == 0u;
        },
        std::chrono::milliseconds(10));
    ASSERT_EQ(shot.width, 600);
    ASSERT_EQ(shot.height, 500);
    EXPECT_EQ(rgb(shot, 45, 59), kRed);
    EXPECT_EQ(rgb(shot, 42, 59), 0u);
    EXPECT_EQ(rgb(shot, 554, 440), kWhite);
    EXPECT_EQ(rgb(shot, 557, 440), 0u);
    const gpu::GpuPresenter* gpu = gpu_of(platform).gpu();
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(gpu->width(), 600u);
    EXPECT_EQ(gpu->height(), 500u);
    EXPECT_GE(gpu->statistics().resizes, 1u);
    EXPECT_EQ(gpu->statistics().back_buffer_height, 500u);
    // The window's own images followed it too.
    std::uint32_t iw = 0, ih = 0;
    gpu->swap_chain()->image_size(iw, ih);
    EXPECT_EQ(iw, 600u);
    EXPECT_EQ(ih, 500u);
    EXPECT_GE(gpu->swap_chain()->rebuilds(), 1u);
}

TEST_F(GpuWindowPresenterTest, ALostDeviceFallsBackToTheSdlRendererAndTheGameGoesOn) {
    Platform platform(stretched_window(), nullptr, false, false, gpu_options());
    ASSERT_STREQ(platform.presenter().name(), "vulkan") << log.str();
    present_pattern(platform, 1);

    gpu_of(platform).simulate_device_loss();
    platform.present_idle();
    EXPECT_STREQ(platform.presenter().name(), "sdl_renderer");
    EXPECT_EQ(gpu_of(platform).gpu(), nullptr);
    EXPECT_EQ(log.str(),
              "Vulkan presenter stopped (presenter: GPU wait (device removed) failed (VK_ERROR_DEVICE_LOST: the "
              "graphics driver lost the GPU; it was reset, hung or removed)); using the SDL renderer\n");
    // The picture on screen carries over, and later frames are shown.
    PresentedPicture shot;
    ASSERT_TRUE(platform.capture_window(shot));
    EXPECT_EQ(rgb(shot, 100, 100), kRed);
    store.publish(std::vector<std::uint32_t>(64 * 48, kGreen).data(), 64, 48, 2, 0, 0);
    platform.present_frame(store.latest());
    ASSERT_TRUE(platform.capture_window(shot));
    EXPECT_EQ(rgb(shot, 100, 100), kGreen);
    EXPECT_EQ(platform.presenter().last_sequence(), 2u);
}

TEST_F(GpuWindowPresenterTest, TheSdlSwitchAndANonVulkanWindowKeepTheSdlRenderer) {
    Platform::Options o = gpu_options();
    o.environment.presenter = "sdl";
    Platform platform(window_settings(320, 240), nullptr, false, false, o);
    EXPECT_STREQ(platform.presenter().name(), "sdl_renderer");
    EXPECT_EQ(SDL_GetWindowFlags(platform.native_window()) & SDL_WINDOW_VULKAN, 0u) << "no Vulkan window asked for";

    // A window not made for Vulkan: the factory refuses with the reason.
    PresenterConfig config;
    config.window = platform.native_window();
    std::string error;
    EXPECT_EQ(gpu_window_presenter_factory(log)(config, error), nullptr);
    EXPECT_EQ(error, "the window was not made for Vulkan");
}

// A window over a game that has sent no picture yet (a page over a game
// that draws nothing): its presentations show only the window's black and
// the interface, and each is counted as presented, as the SDL renderer
// counts them; none showed a game picture.
TEST_F(GpuWindowPresenterTest, PresentationsWithoutAGamePictureAreCountedAsPresented) {
    Platform platform(stretched_window(), nullptr, false, false, gpu_options());
    ASSERT_STREQ(platform.presenter().name(), "vulkan") << log.str();
    const gpu::GpuPresenter* gpu = gpu_of(platform).gpu();
    ASSERT_NE(gpu, nullptr);
    EXPECT_TRUE(test::eventually(
        [&] {
            platform.present_idle();
            return platform.presentation_diagnostics().frames_presented >= 3;
        },
        std::chrono::milliseconds(5)))
        << "presented " << platform.presentation_diagnostics().frames_presented;
    EXPECT_EQ(gpu->pacing_statistics().presents, 0u) << "no game picture was shown";
    EXPECT_EQ(platform.presentation_diagnostics().frames_submitted, 0u);
}

TEST_F(GpuWindowPresenterTest, ThePresentThreadPresentsCountsIntervalsAndServesCaptures) {
    Platform platform(stretched_window(), nullptr, false, false, gpu_options());
    ASSERT_STREQ(platform.presenter().name(), "vulkan") << log.str();
    const gpu::GpuPresenter* gpu = gpu_of(platform).gpu();
    ASSERT_NE(gpu, nullptr);
    ASSERT_TRUE(gpu->present_thread_running());
    present_pattern(platform, 3);
    // Only the present thread's loop counts presents; idle passes ask it
    // for one more frame each.
    test::eventually(
        [&] {
            platform.present_idle();
            return gpu->pacing_statistics().presents >= 6;
        },
        std::chrono::milliseconds(5));
    const gpu::PacingStats pacing = gpu->pacing_statistics();
    EXPECT_GE(pacing.presents, 6u);
    EXPECT_GE(pacing.interval_count, 1u);
    EXPECT_GT(pacing.mean_interval_ms(), 0.0);
    EXPECT_EQ(std::accumulate(pacing.histogram.begin(), pacing.histogram.end(), std::uint64_t{0}),
              pacing.interval_count);
    EXPECT_GT(gpu->statistics().mean_interval_ms, 0.0);
    EXPECT_GE(platform.presenter().frames_presented(), pacing.presents);
    EXPECT_EQ(platform.presentation_diagnostics().frames_submitted, 1u) << "the picture was handed over once";

    // A capture is a frame recorded after the request, read back there.
    PresentedPicture shot;
    ASSERT_TRUE(platform.capture_window(shot)) << gpu->error();
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    EXPECT_EQ(rgb(shot, 100, 100), kRed);
    EXPECT_EQ(rgb(shot, 540, 100), kGreen);
    EXPECT_EQ(rgb(shot, 100, 380), kBlue);
    EXPECT_EQ(rgb(shot, 540, 380), kWhite);
    // The capture's frame is read back before the thread counts its present.
    EXPECT_TRUE(test::eventually([&] { return gpu->pacing_statistics().presents > pacing.presents; }))
        << "the capture's frame was presented";
    EXPECT_EQ(log.str(), "");
}

// A post stage whose frame throws, as a failing GPU step would.
class FailingPost final : public gpu::PostStage {
public:
    void frame(const gpu::FrameTime&, gpu::CommandList*, const gpu::GpuImage*, const gpu::GpuImage&,
               const gpu::RenderTarget&) override {
        throw std::runtime_error("presenter: post stage failed (VK_ERROR_UNKNOWN: the graphics driver reported an unexpected error)");
    }
};

struct PostStageScope {
    explicit PostStageScope(gpu::PostStage* stage) { gpu::set_post_stage(stage); }
    ~PostStageScope() { gpu::set_post_stage(nullptr); }
};

TEST_F(GpuWindowPresenterTest, AFailureOnThePresentThreadFallsBackToTheSdlRenderer) {
    Platform platform(stretched_window(), nullptr, false, false, gpu_options());
    ASSERT_STREQ(platform.presenter().name(), "vulkan") << log.str();
    present_pattern(platform, 1);
    const gpu::GpuPresenter* gpu = gpu_of(platform).gpu();
    ASSERT_NE(gpu, nullptr);

    FailingPost post;
    PostStageScope scope(&post);  // a post stage keeps the thread drawing
    test::eventually([&] { return !gpu->healthy(); });
    ASSERT_FALSE(gpu->healthy()) << "the thread's frame failed";
    EXPECT_STREQ(platform.presenter().name(), "vulkan") << "the main thread notices at its next call";
    EXPECT_EQ(log.str(), "");

    platform.present_idle();
    EXPECT_STREQ(platform.presenter().name(), "sdl_renderer");
    EXPECT_EQ(gpu_of(platform).gpu(), nullptr);
    EXPECT_EQ(gpu_of(platform).fallback_reason(), "presenter: post stage failed (VK_ERROR_UNKNOWN: the graphics driver reported an unexpected error)");
    EXPECT_EQ(log.str(),
              "Vulkan presenter stopped (presenter: post stage failed (VK_ERROR_UNKNOWN: the graphics driver reported an "
              "unexpected error)); using the SDL renderer\n");
    PresentedPicture shot;
    ASSERT_TRUE(platform.capture_window(shot));
    EXPECT_EQ(rgb(shot, 100, 100), kRed) << "the picture on screen carries over";
    store.publish(std::vector<std::uint32_t>(64 * 48, kGreen).data(), 64, 48, 2, 0, 0);
    platform.present_frame(store.latest());
    ASSERT_TRUE(platform.capture_window(shot));
    EXPECT_EQ(rgb(shot, 100, 100), kGreen);
}

// Counts the devices made through it; fails at the adapter step when told.
struct CountingProvider : gpu::DeviceProvider {
    std::unique_ptr<gpu::Device> create_device(const gpu::VulkanOptions& options) override {
        ++creates;
        if (fail) throw gpu::DeviceCreationFailed(gpu::CreationStep::adapter, -3 /* VK_ERROR_INITIALIZATION_FAILED */,
                                                  "no adapter here");
        return gpu::DeviceProvider::create_device(options);
    }
    int creates = 0;
    bool fail = false;
};

// Window presenters one after another draw on the one shared device and
// take the GPU renderer's pictures from the process's exchange while they live.
TEST_F(GpuWindowPresenterTest, PresentersShareTheContextsDeviceAndTheProcesssExchange) {
    CountingProvider provider;
    gpu::set_device_provider(&provider);
    for (int round = 0; round < 2; ++round) {
        {
            Platform platform(window_settings(320, 240), nullptr, false, false, gpu_options());
            ASSERT_STREQ(platform.presenter().name(), "vulkan") << log.str();
            EXPECT_TRUE(gpu::source_exchange().attached.load());
            EXPECT_TRUE(gpu::source_exchange().bound_to(gpu::shared_context().device.get()));
            EXPECT_EQ(gpu_of(platform).gpu()->display().adapter, gpu::shared_context().adapter_name);
        }
        EXPECT_FALSE(gpu::source_exchange().attached.load()) << "detached with its presenter";
    }
    gpu::set_device_provider(nullptr);
    EXPECT_LE(provider.creates, 1) << "one device for every presenter";
}

// A shared context that cannot be built keeps today's fallback: the SDL
// renderer with its line. (In a child process: the context starts unbuilt.)
TEST_F(GpuWindowPresenterTest, WithoutASharedContextTheWindowFallsBackToTheSdlRendererWithItsLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static CountingProvider failing;
            failing.fail = true;
            gpu::set_device_provider(&failing);
            std::string name = "none";
            try {
                Platform platform(window_settings(320, 240), nullptr, false, false, gpu_options());
                name = platform.presenter().name();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "the platform failed: %s\n", e.what());
            }
            std::fprintf(stderr, "presenter %s\n", name.c_str());
            // The child's own X server keeps the result pipe open: it stops first.
            test::XvfbServer::instance()->TearDown();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "Vulkan presenter unavailable \\(Vulkan: adapter enumeration failed \\("
        "VK_ERROR_INITIALIZATION_FAILED\\): no adapter here\\); using the SDL renderer\npresenter sdl_renderer");
}

}  // namespace
}  // namespace qel
