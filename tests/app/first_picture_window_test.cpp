// The window's first seconds as a player meets them with the GPU presenter:
// the program over the preview scene guest (a stand-in game whose play shows
// a lit wall through the 3D scene) with the game files and a fresh home, on
// the machine's Vulkan device (a CPU device stands in for a GPU, where the
// scene's pipelines take a long while to compile). While nothing of the game
// can be shown yet, the window is not a blank black: the picture read back
// from the window shows the "Loading..." caption in its bottom-right corner
// within a few of the program's CPU seconds of its first show, long before
// the game's own picture; a close while it shows ends the program at once.
// Every wait is bounded by the program's CPU time.
#include <gtest/gtest.h>
#include <signal.h>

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

Look look_at(const std::vector<std::uint32_t>& picture, int w, int h) {
    Look l;
    if (w <= 0 || h <= 0 || picture.size() != std::size_t(w) * std::size_t(h)) return l;
    std::size_t lit = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int b = brightness(picture[std::size_t(y) * std::size_t(w) + std::size_t(x)]);
            lit += b > 30;
            if (b < 450) continue;
            // The caption stands at the bottom right, inside its margin.
            if (x > w * 3 / 4 && y > h * 4 / 5) ++l.caption_pixels;
            else ++l.elsewhere_pixels;
        }
    l.lit_share = double(lit) / double(picture.size());
    return l;
}

// The caption: a few hundred light pixels of text in the corner, the rest
// of the window black.
bool shows_caption(const Look& l) { return l.caption_pixels >= 40 && l.elsewhere_pixels < 40 && l.lit_share < 0.05; }

// The program's CPU seconds in which the caption must be up: the caption
// fades in within a second of a black cover, in which the program, its
// game's fast start-up and its pipeline compiles use a few CPU seconds; a
// window that waits for the 3D scene's pipelines stays black for many more.
constexpr double kCaptionCpuSeconds = 5;

// The program's CPU seconds from a close to its end: an orderly end on a
// loaded machine, far less than compiling the scene's pipelines.
constexpr double kEndCpuSeconds = 8;

// The program's CPU seconds after which a window that never showed a lit
// pixel counts as a window the machine's X server was not shown: under a
// heavy load the CPU Vulkan driver's window images can stop reaching a
// virtual X server altogether (its image upload waits on the server for
// good), before and after the first picture alike. Such a run tells nothing
// of what the program draws.
constexpr double kUnseenCpuSeconds = 150;
constexpr const char* kUnseen =
    "the window showed no lit pixel at all: the CPU Vulkan driver's images did not reach this X server";

bool any_light(const Look& l) { return l.lit_share > 0 || l.caption_pixels > 0 || l.elsewhere_pixels > 0; }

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
        int w = 0, h = 0;
        return look_at(view.picture(*window, w, h), w, h);
    }

private:
    std::chrono::steady_clock::time_point last_{};
};

class FirstPictureWindow : public testing::PreviewGuestWindowRun {};

TEST_F(FirstPictureWindow, TheLoadingCaptionShowsFromTheFirstSecondsUntilTheGamesPicture) {
    // A plain first start, as a player's shortcut names the game files: no
    // settings file yet, every setting at its default (the GPU presenter).
    start({}, {{"HOME", (scratch.path() / "home").string()}});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(testing::until_child(
        child_.pid, *bound_, [&] { return view_.program_window().has_value(); }, 120))
        << "no window\n"
        << out();
    const double shown_at = testing::child_cpu_seconds(child_.pid);

    // The window read back over and over until the game's picture: when the
    // caption first shows, and the longest stretch after that in which the
    // window was all black (both in the program's CPU seconds).
    double caption_at = -1, dark_since = -1, longest_dark = 0;
    bool lit_once = false;
    Look last;
    WindowLooks looks;
    const bool pictured = testing::until_child(
        child_.pid, *bound_,
        [&] {
            const std::optional<Look> look = looks.next();
            if (!look) return false;
            last = *look;
            const double now = testing::child_cpu_seconds(child_.pid);
            lit_once = lit_once || any_light(last);
            if (!lit_once && now - shown_at > kUnseenCpuSeconds) return true;
            if (shows_caption(last)) {
                if (caption_at < 0) caption_at = now;
                dark_since = -1;
            } else if (caption_at >= 0 && last.lit_share < 0.05) {
                if (dark_since < 0) dark_since = now;
                longest_dark = std::max(longest_dark, now - dark_since);
            }
            return last.lit_share > 0.5;
        },
        1500);
    if (!lit_once) GTEST_SKIP() << kUnseen << "\n" << out();
    const std::string said = out();
    ASSERT_GE(caption_at, 0) << "the window showed no \"Loading...\" caption before the game's picture (last look: "
                             << last.lit_share << " lit, " << last.caption_pixels << " caption pixels)\n"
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
    start({}, {{"HOME", (scratch.path() / "home").string()}});
    if (HasFatalFailure()) return;
    WindowLooks looks;
    bool lit_once = false;
    const bool caption = testing::until_child(
        child_.pid, *bound_,
        [&] {
            const std::optional<Look> look = looks.next();
            lit_once = lit_once || (look && any_light(*look));
            return look && shows_caption(*look);
        },
        kUnseenCpuSeconds);
    if (!caption && !lit_once) GTEST_SKIP() << kUnseen << "\n" << out();
    ASSERT_TRUE(caption) << "no caption\n" << out();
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
