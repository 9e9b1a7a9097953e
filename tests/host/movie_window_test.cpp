// High-definition movies in a real window under a private X server: a movie
// pack made at test time and a reported movie frame put the pack's picture
// where the placement rules say (4:3 with black bands, whole multiples with
// integer scaling, holes over the game's text), follow the reported frame,
// show nothing with the setting off, follow the menu's apply, and write a due
// movie test capture only through the run's output guard, read back from the
// SDL renderer or, with the GPU presenter on lavapipe, through the presenter.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/gpu/movies/movie_overlay.h"
#include "runtime/host/movie_host.h"
#include "runtime/host/platform.h"
#include "runtime/host/present/gpu_window_presenter.h"
#include "runtime/host/ui/pc_menu/pc_menu.h"
#include "runtime/host/ui/ui_shell.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/settings/pc_settings.h"
#include "tests/gpu/movies/pack_fixture.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/eventually.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();
// The GPU presenter takes lavapipe in this program; set before any thread starts.
const bool kCpuDeviceAllowed = [] { return ::setenv("QEL_GPU_ALLOW_CPU_DEVICE", "1", 1) == 0; }();

namespace fx = movies::fixture;
namespace fs = std::filesystem;
using test::ScratchDir;

struct Rgb {
    int r, g, b;
};
constexpr Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0};
// The colour of each frame of the test movie "intro". (Frame 0 may be held
// only as the movie's prefetched first frame, which the window does not draw
// from, so the tests show frames 1 on.)
constexpr Rgb kFrames[] = {{90, 90, 90}, {200, 40, 90}, {30, 160, 220}, {250, 210, 20}};

// A movie folder with "intro": flat 4:3 frames of the colours above.
struct MovieFolder {
    ScratchDir dir{"qel-movie-window"};
    MovieFolder() {
        constexpr int w = 64, h = 48;
        fx::Frames f;
        for (const Rgb& c : kFrames) {
            std::vector<std::uint8_t> px(4u * w * h);
            for (std::size_t i = 0; i < px.size(); i += 4) {
                px[i] = std::uint8_t(c.r);
                px[i + 1] = std::uint8_t(c.g);
                px[i + 2] = std::uint8_t(c.b);
                px[i + 3] = 255;
            }
            f.payloads.push_back(fx::webp_lossless(px, w, h));
        }
        fx::write_bytes(dir.path() / "intro.qelmv", fx::pack_bytes(1, w, h, f));
        fx::write_manifest(dir.path(), {"intro"});
    }
};

Platform::Options options_for(const MovieFolder& folder, const fs::path& captures = {}) {
    Platform::Options o;
    o.environment = PlatformEnvironment{};
    o.environment.presenter = "sdl";
    o.movies = movies::MovieEnv{};
    o.movies.movie_dir = folder.dir.path().string();
    if (!captures.empty()) {
        o.movies.capture_folder = captures.string();
        o.movies.test_frames = {1};
    }
    return o;
}

PcSettings window_settings(int w, int h, const std::string& hd_movies, bool integer_scaling = false) {
    PcSettings s;
    s.width = std::uint32_t(w);
    s.height = std::uint32_t(h);
    s.vsync = false;
    s.hd_movies = hd_movies;
    s.integer_scaling = integer_scaling;
    return s;
}

movies::MovieShown intro(int frame, std::uint64_t game_time) {
    movies::MovieShown s;
    s.shown = true;
    s.name = "intro";
    s.frame = frame;
    s.fade = 0;
    s.game_time = game_time;
    return s;
}

// A white game picture under the movie.
void present_white(Platform& p) {
    std::vector<std::uint32_t> white(64 * 48, 0xFFFFFFFFu);
    p.present_rgba(white.data(), 64, 48, 64 * 4);
}

// Pumps and presents until `label` is the HD frame drawn (or the wait's
// bound of CPU time passes).
bool run_until_showing(Platform& p, const std::string& label) {
    return test::eventually(
        [&] {
            p.pump();
            p.present_idle();
            return p.movie_showing() == label;
        },
        std::chrono::milliseconds(5));
}

using test::run_for;

Rgb rgb_of(std::uint32_t word) { return {int(word & 0xFF), int((word >> 8) & 0xFF), int((word >> 16) & 0xFF)}; }

struct Sample {
    int x, y;
    Rgb colour;
    const char* where;
};

void check_window(Platform& p, int w, int h, const std::vector<Sample>& samples) {
    PresentedPicture pic;
    ASSERT_TRUE(p.capture_window(pic));
    ASSERT_EQ(pic.width, w);
    ASSERT_EQ(pic.height, h);
    for (const Sample& s : samples) {
        const Rgb got = rgb_of(pic.at(s.x, s.y));
        EXPECT_NEAR(got.r, s.colour.r, 3) << s.where << " at " << s.x << "," << s.y;
        EXPECT_NEAR(got.g, s.colour.g, 3) << s.where << " at " << s.x << "," << s.y;
        EXPECT_NEAR(got.b, s.colour.b, 3) << s.where << " at " << s.x << "," << s.y;
    }
}

// 800 x 480: the 4:3 picture is 640 x 480 at left 80, with bands left and right.
TEST(MovieWindow, TheReportedFrameShowsAt4By3WithBandsAndFollowsTheGame) {
    QEL_REQUIRE_DISPLAY();
    MovieFolder folder;
    Platform p(window_settings(800, 480, "enhanced"), nullptr, false, false, options_for(folder));
    present_white(p);
    EXPECT_FALSE(p.movie_active());

    p.set_movie_shown(intro(1, 1000));
    ASSERT_TRUE(run_until_showing(p, "intro 1"));
    EXPECT_TRUE(p.movie_active());
    check_window(p, 800, 480,
                 {{20, 240, kBlack, "left band"},
                  {79, 100, kBlack, "left band's edge"},
                  {780, 240, kBlack, "right band"},
                  {82, 240, kFrames[1], "picture's left edge"},
                  {400, 240, kFrames[1], "picture's centre"},
                  {717, 470, kFrames[1], "picture's bottom right"}});

    p.set_movie_shown(intro(3, 2000));
    ASSERT_TRUE(run_until_showing(p, "intro 3"));
    check_window(p, 800, 480, {{400, 240, kFrames[3], "the game's new frame"}});

    // The game leaves its movie: its own picture shows again.
    movies::MovieShown off;
    off.game_time = 3000;
    p.set_movie_shown(off);
    run_for(p, 0.05);
    EXPECT_FALSE(p.movie_active());
    check_window(p, 800, 480, {{400, 240, kWhite, "the game's picture"}, {20, 240, kBlack, "the game's own band"}});
}

TEST(MovieWindow, TheGamesTextShowsThroughItsBox) {
    QEL_REQUIRE_DISPLAY();
    MovieFolder folder;
    Platform p(window_settings(800, 480, "enhanced"), nullptr, false, false, options_for(folder));
    present_white(p);
    movies::MovieShown s = intro(2, 1000);
    s.has_text = true;
    s.box_count = 1;
    s.boxes[0] = {0, 0, 256, 192};  // the top left quarter of the game's screen
    p.set_movie_shown(s);
    ASSERT_TRUE(run_until_showing(p, "intro 2"));
    check_window(p, 800, 480,
                 {{200, 100, kWhite, "the game's picture in the box"},
                  {600, 100, kFrames[2], "beside the box"},
                  {200, 360, kFrames[2], "below the box"}});
}

// 1100 x 800: whole multiples give 1024 x 768 at (38, 16); the plain fit is
// 1066 x 800 at left 16.
TEST(MovieWindow, IntegerScalingSizesThePictureToAWholeMultiple) {
    QEL_REQUIRE_DISPLAY();
    MovieFolder folder;
    for (bool integer : {true, false}) {
        SCOPED_TRACE(integer ? "integer scaling" : "4:3 fit");
        Platform p(window_settings(1100, 800, "enhanced", integer), nullptr, false, false, options_for(folder));
        present_white(p);
        p.set_movie_shown(intro(1, 1000));
        ASSERT_TRUE(run_until_showing(p, "intro 1"));
        const Rgb edge = integer ? kBlack : kFrames[1];
        check_window(p, 1100, 800,
                     {{25, 400, edge, "left of a whole multiple"},
                      {550, 8, edge, "above a whole multiple"},
                      {10, 400, kBlack, "left band"},
                      {550, 400, kFrames[1], "picture's centre"}});
    }
}

TEST(MovieWindow, WithTheSettingOffTheGamesOwnPictureStays) {
    QEL_REQUIRE_DISPLAY();
    MovieFolder folder;
    Platform p(window_settings(800, 480, "original"), nullptr, false, false, options_for(folder));
    present_white(p);
    p.set_movie_shown(intro(1, 1000));
    // A hundred passes of the window's loop show nothing of the movie.
    bool shown = false;
    for (int pass = 0; pass < 100 && !shown; ++pass) {
        p.pump();
        p.present_idle();
        shown = p.movie_showing() == "intro 1";
    }
    EXPECT_FALSE(shown);
    EXPECT_FALSE(p.movie_active());
    EXPECT_EQ(p.movie_showing(), "");
    check_window(p, 800, 480, {{400, 240, kWhite, "the game's picture"}, {90, 20, kWhite, "the game's picture"}});
}

TEST(MovieWindow, TheMenusApplySwitchesTheMoviesAndTheirScaling) {
    QEL_REQUIRE_DISPLAY();
    MovieFolder folder;
    // A session that saves (the saver keeps nothing): Apply & save goes through.
    Platform p(window_settings(1100, 800, "original"), [](const PcSettings&) {}, false, false, options_for(folder));
    present_white(p);
    p.set_movie_shown(intro(1, 1000));
    std::string error;
    ASSERT_TRUE(p.ui().menu().apply_and_save(window_settings(1100, 800, "enhanced", true), error)) << error;
    p.set_movie_shown(intro(1, 1010));  // the run thread's next report
    ASSERT_TRUE(run_until_showing(p, "intro 1"));
    check_window(p, 1100, 800, {{25, 400, kBlack, "left of a whole multiple"}, {550, 400, kFrames[1], "picture"}});

    ASSERT_TRUE(p.ui().menu().apply_and_save(window_settings(1100, 800, "original", true), error)) << error;
    run_for(p, 0.05);
    EXPECT_FALSE(p.movie_active());
    check_window(p, 1100, 800, {{550, 400, kWhite, "the game's picture"}});
}

using testing::read_text;

TEST(MovieWindow, ADueTestCaptureIsWrittenOnlyThroughTheOutputGuard) {
    QEL_REQUIRE_DISPLAY();
    MovieFolder folder;
    ScratchDir captures("qel-movie-captures");
    const fs::path file = captures.path() / "movie_intro_1_enhanced.ppm";
    {
        // Without a guard the capture is refused.
        Platform p(window_settings(800, 480, "enhanced"), nullptr, false, false, options_for(folder, captures.path()));
        present_white(p);
        p.set_movie_shown(intro(1, 1000));
        ASSERT_TRUE(run_until_showing(p, "intro 1"));
        run_for(p, 0.05);
        EXPECT_FALSE(fs::exists(file));
    }
    {
        OutputPathGuard guard;
        Platform p(window_settings(800, 480, "enhanced"), nullptr, false, false, options_for(folder, captures.path()));
        p.set_output_guard(&guard);
        present_white(p);
        p.set_movie_shown(intro(1, 1000));
        ASSERT_TRUE(run_until_showing(p, "intro 1"));
        run_for(p, 0.05);
        ASSERT_TRUE(fs::exists(file));
        const std::string ppm = read_text(file);
        const std::string head = "P6\n800 480\n255\n";
        ASSERT_EQ(ppm.size(), head.size() + 800u * 480u * 3u);
        EXPECT_EQ(ppm.substr(0, head.size()), head);
        auto at = [&](int x, int y) {
            const std::size_t o = head.size() + (std::size_t(y) * 800 + std::size_t(x)) * 3;
            return Rgb{std::uint8_t(ppm[o]), std::uint8_t(ppm[o + 1]), std::uint8_t(ppm[o + 2])};
        };
        const Rgb centre = at(400, 240), band = at(20, 240);
        EXPECT_NEAR(centre.r, kFrames[1].r, 3);
        EXPECT_NEAR(centre.g, kFrames[1].g, 3);
        EXPECT_NEAR(centre.b, kFrames[1].b, 3);
        EXPECT_EQ(band.r + band.g + band.b, 0);
    }
}

// The PPM's pixel at (x, y) below its header.
Rgb ppm_at(const std::string& ppm, std::size_t head, int width, int x, int y) {
    const std::size_t o = head + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    return Rgb{std::uint8_t(ppm[o]), std::uint8_t(ppm[o + 1]), std::uint8_t(ppm[o + 2])};
}

TEST(MovieWindowGpu, TheGpuPresentersPictureIsTheDueTestCaptureAndOnlyThroughTheOutputGuard) {
    QEL_REQUIRE_DISPLAY();
    QEL_SKIP_WITHOUT_VULKAN();
    ASSERT_TRUE(kCpuDeviceAllowed);
    MovieFolder folder;
    ScratchDir captures("qel-gpu-movie-captures");
    const fs::path file = captures.path() / "movie_intro_1_enhanced.ppm";
    std::ostringstream fallbacks;
    auto gpu_options = [&] {
        Platform::Options o = options_for(folder, captures.path());
        o.environment.presenter = "";
        o.gpu_presenter = gpu_window_presenter_factory(fallbacks);
        return o;
    };
    for (bool guarded : {false, true}) {
        SCOPED_TRACE(guarded ? "with the run's guard" : "without a guard");
        OutputPathGuard guard;
        Platform p(window_settings(800, 480, "enhanced"), nullptr, false, false, gpu_options());
        ASSERT_STREQ(p.presenter().name(), "vulkan") << fallbacks.str();
        if (guarded) p.set_output_guard(&guard);
        present_white(p);
        ::testing::internal::CaptureStdout();
        p.set_movie_shown(intro(1, 1000));
        const bool showing = run_until_showing(p, "intro 1");
        run_for(p, 0.1);
        const std::string log = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(showing);
        const std::string line = "UI capture " + file.string() + ": " + (guarded ? "saved" : "failed") + "\n";
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_EQ(log.find("UI capture ", log.find("UI capture ") + 1), std::string::npos) << "captured once: " << log;
        if (!guarded) {
            EXPECT_FALSE(fs::exists(file)) << "refused without the run's guard";
            continue;
        }
        ASSERT_TRUE(fs::exists(file));
        const std::string ppm = read_text(file);
        const std::string head = "P6\n800 480\n255\n";
        ASSERT_EQ(ppm.size(), head.size() + 800u * 480u * 3u);
        EXPECT_EQ(ppm.substr(0, head.size()), head);
        const Rgb centre = ppm_at(ppm, head.size(), 800, 400, 240), band = ppm_at(ppm, head.size(), 800, 20, 240);
        EXPECT_NEAR(centre.r, kFrames[1].r, 3) << "the movie's frame as the presenter showed it";
        EXPECT_NEAR(centre.g, kFrames[1].g, 3);
        EXPECT_NEAR(centre.b, kFrames[1].b, 3);
        EXPECT_EQ(band.r + band.g + band.b, 0) << "the movie's black band over the white game picture";
        for (const auto& e : fs::directory_iterator(captures.path()))
            EXPECT_EQ(e.path().extension(), ".ppm") << "no temporary file is left: " << e.path();
        EXPECT_EQ(fallbacks.str(), "") << "the GPU presenter ran throughout";
    }
}

}  // namespace
}  // namespace qel
