// The window's first seconds as a player meets them with the GPU presenter:
// the program over the preview scene guest (a stand-in game whose play shows
// a lit wall through the 3D scene) with the game files, a fresh home and an
// empty shader cache, on two cores and the machine's Vulkan device (a CPU
// device stands in for a GPU, where the scene's pipelines take a long while
// to compile). While nothing of the game can be shown yet, the window is
// not a blank black: the picture read back from the window shows the
// "Loading..." caption in its bottom-right corner within a few of the
// program's CPU seconds of its first show, long before the game's own
// picture; a close while it shows ends the program at once. Every wait is
// bounded by the program's CPU time.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/app/preview_guest_window_run.h"

namespace qel {
namespace {


[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

int brightness(std::uint32_t p) { return int((p >> 16) & 255) + int((p >> 8) & 255) + int(p & 255); }

// What a read-back of the window shows.
struct Look {
    double lit_share = 0;        // of the whole window: pixels that are not black
    int caption_pixels = 0;      // bright pixels in the caption's corner
    int elsewhere_pixels = 0;    // bright pixels outside it
};

Look look_at(const test::WindowPicture& picture) {
    Look l;
    const int w = picture.width, h = picture.height;
    if (picture.empty()) return l;
    std::size_t lit = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int b = brightness(picture.at(x, y));
            lit += b > 30;
            if (b < 450) continue;
            // The caption stands at the bottom right, inside its margin.
            if (x > w * 3 / 4 && y > h * 4 / 5) ++l.caption_pixels;
            else ++l.elsewhere_pixels;
        }
    l.lit_share = double(lit) / double(picture.pixels.size());
    return l;
}

// The caption: a few hundred light pixels of text in the corner, the rest
// of the window black.
bool shows_caption(const Look& l) { return l.caption_pixels >= 40 && l.elsewhere_pixels < 40 && l.lit_share < 0.05; }

// The cores the program runs on: a small PC's. The caption fades in within
// a second of a black cover, and in that second the program spends CPU
// time on as many cores as it has (the game's fast start-up, the CPU
// driver's drawing threads, the pipeline compiles); on two, a second costs
// it at most two CPU seconds, however many the machine has or however few
// it gets of them under load.
constexpr int kProgramCores = 2;

// The program's CPU seconds in which the caption must be up: about a
// second of its two cores and the reads of the window between; a window
// that waits for the 3D scene's pipelines stays black for the whole of
// their compile, many more.
constexpr double kCaptionCpuSeconds = 5;

// The program's CPU seconds from a close to its end: an orderly end on a
// loaded machine, far less than compiling the scene's pipelines.
constexpr double kEndCpuSeconds = 8;

// The program's CPU seconds from the window's first show after which a
// window that never showed the caption has failed already: its picture is
// read back a few times a second, and the caption is due within
// kCaptionCpuSeconds.
constexpr double kNoCaptionCpuSeconds = 4 * kCaptionCpuSeconds;

// The line with which the program says that the title, having waited for
// the game's attract in vain, shows the game's own picture. The stand-in
// draws nothing of its own (its play shows through the 3D scene only), so
// from there on the window is as black as its picture until the scene's
// first renderer is in: a black the game's, not the program's.
constexpr const char* kGamesOwnPicture = "its own picture is shown";

// The line with which the program says it presents through the SDL
// renderer, as on a machine without a Vulkan device: the GPU presenter
// these runs are about is not there to be looked at.
constexpr const char* kNoGpuPresenter = "Vulkan presenter unavailable";

// The window's picture a few times a second, each read on a connection of
// its own to the X server (which also carries the program's pictures);
// nothing between the reads or while there is no window.
class WindowLooks {
public:
    std::optional<Look> next() {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(250)) return std::nullopt;
        last_ = now;
        test::ProgramWindowView view;
        const std::optional<Window> window = view.program_window();
        if (!window) return std::nullopt;
        return look_at(view.picture(*window));
    }

private:
    std::chrono::steady_clock::time_point last_{};
};

class FirstPictureWindow : public testing::PreviewGuestWindowRun {
protected:
    // Starts the program as a player's first start does, on kProgramCores
    // of the cores this test may use (a started program inherits the
    // starting thread's; the test's own go back to what they were).
    void start_on_few_cores() {
        cpu_set_t allowed, few;
        ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
        CPU_ZERO(&few);
        // From the cores allowed, kProgramCores picked by this test's
        // process, so that the tests run beside each other spread out.
        std::vector<int> cores;
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &allowed)) cores.push_back(c);
        ASSERT_FALSE(cores.empty());
        for (int k = 0; k < kProgramCores; ++k)
            CPU_SET(cores[(std::size_t(::getpid()) * kProgramCores + std::size_t(k)) % cores.size()], &few);
        ASSERT_EQ(::sched_setaffinity(0, sizeof few, &few), 0);
        start({}, first_start_environment());
        ASSERT_EQ(::sched_setaffinity(0, sizeof allowed, &allowed), 0);
    }
    // The first start, then its window on the test's display.
    void start_and_find_window() {
        start_on_few_cores();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(testing::until_child(
            child_.pid, *bound_, [&] { return view_.program_window().has_value(); }, 120))
            << "no window\n"
            << out();
    }
    // A player's first start: a fresh home, and the CPU driver's shader
    // cache empty, so that the scene's pipelines compile as they do the
    // first time (the suite's runs otherwise share one cache, which spares
    // them the compiles the runs before them made).
    std::map<std::string, std::string> first_start_environment() const {
        return {{"HOME", (scratch.path() / "home").string()},
                {"MESA_SHADER_CACHE_DIR", (scratch.path() / "shader-cache").string()}};
    }
    // The line with which the program said on its standard error that it
    // presents through the SDL renderer; empty while it said none.
    std::string without_gpu_presenter() const {
        const std::string err = testing::read_child_file(child_.err_file);
        const std::size_t at = err.find(kNoGpuPresenter);
        return at == std::string::npos ? std::string() : err.substr(at, err.find('\n', at) - at);
    }
};

TEST_F(FirstPictureWindow, TheLoadingCaptionShowsFromTheFirstSecondsUntilTheGamesPicture) {
    // A plain first start, as a player's shortcut names the game files: no
    // settings file yet, every setting at its default (the GPU presenter).
    start_and_find_window();
    if (HasFatalFailure()) return;
    const double shown_at = testing::child_cpu_seconds(child_.pid);

    // The window read back over and over until the game's picture: when the
    // caption first shows, and the longest stretch after that in which the
    // window was all black while the program still covered it (both in the
    // program's CPU seconds).
    double caption_at = -1, dark_since = -1, longest_dark = 0;
    bool games_own = false;
    Look last;
    WindowLooks looks;
    const bool pictured = testing::until_child(
        child_.pid, *bound_,
        [&] {
            const std::optional<Look> look = looks.next();
            if (!look) return false;
            last = *look;
            if (!without_gpu_presenter().empty()) return true;
            const double now = testing::child_cpu_seconds(child_.pid);
            games_own = games_own || said(kGamesOwnPicture);
            if (shows_caption(last)) {
                if (caption_at < 0) caption_at = now;
                dark_since = -1;
            } else if (caption_at >= 0 && last.lit_share < 0.05 && !games_own) {
                if (dark_since < 0) dark_since = now;
                longest_dark = std::max(longest_dark, now - dark_since);
            }
            return last.lit_share > 0.5 || (caption_at < 0 && now - shown_at > kNoCaptionCpuSeconds);
        },
        1500) && last.lit_share > 0.5;
    if (const std::string line = without_gpu_presenter(); !line.empty()) GTEST_SKIP() << "no Vulkan device: " << line;
    const std::string said = out();
    ASSERT_GE(caption_at, 0) << "the window showed no \"Loading...\" caption before the game's picture (last look: "
                             << last.lit_share << " lit, " << last.caption_pixels << " caption pixels, "
                             << last.elsewhere_pixels << " bright pixels elsewhere)\n"
                             << said;
    EXPECT_LT(caption_at - shown_at, kCaptionCpuSeconds)
        << "the window stayed black for " << caption_at - shown_at << " CPU seconds before the caption\n"
        << said;
    EXPECT_LT(longest_dark, kCaptionCpuSeconds) << "the caption left a black window for " << longest_dark
                                                << " CPU seconds before the game's picture\n"
                                                << said;
    EXPECT_TRUE(pictured) << "the game's picture never showed\n" << said;
    ::kill(child_.pid, SIGTERM);
    const testing::ChildResult r = testing::finish_child(child_, *bound_);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
}

// The window's close while the caption shows, the scene's first renderer
// compiling beside the presenter: the program ends within a few of its own
// CPU seconds, as a close at any moment does, without running its exit
// deadline out.
TEST_F(FirstPictureWindow, ACloseUnderTheCaptionEndsTheProgramAtOnce) {
    start_and_find_window();
    if (HasFatalFailure()) return;
    WindowLooks looks;
    Look last;
    const bool caption = testing::until_child(
        child_.pid, *bound_,
        [&] {
            const std::optional<Look> look = looks.next();
            if (!look) return false;
            last = *look;
            return shows_caption(last) || !without_gpu_presenter().empty();
        },
        kNoCaptionCpuSeconds);
    if (const std::string line = without_gpu_presenter(); !line.empty()) GTEST_SKIP() << "no Vulkan device: " << line;
    ASSERT_TRUE(caption) << "no \"Loading...\" caption (last look: " << last.lit_share << " lit, "
                         << last.caption_pixels << " caption pixels)\n"
                         << out();
    const std::optional<Window> window = view_.program_window();
    ASSERT_TRUE(window);
    const double at_close = testing::child_cpu_seconds(child_.pid);
    view_.ask_to_close(*window);
    testing::until_child(child_.pid, *bound_, [&] { return !testing::child_running(child_.pid); }, kEndCpuSeconds);
    const bool ended = !testing::child_running(child_.pid);
    const double used = testing::child_cpu_seconds(child_.pid) - at_close;
    const testing::ChildResult r = testing::finish_child(child_, *bound_);
    EXPECT_TRUE(ended) << "still running " << used << " CPU seconds after the close\n" << r.out << r.err;
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("did not finish in time"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qel
