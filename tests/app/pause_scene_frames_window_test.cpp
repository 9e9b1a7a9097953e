// The pause menu over the native scene, in a whole window run as a player
// starts it: the program over the preview scene guest (a stand-in game that
// shows a lit wall in play) with the game files, the GPU presenter on the
// machine's Vulkan device (a CPU device stands in for a GPU). The scene
// source draws the guest's frames; Escape opens the pause page, and while it
// holds the game no scene frame is drawn (the last picture stands); Escape
// resumes it and the scene is drawn again. The scene source's refresh trace,
// written when the program ends, tells each refresh drawn from each held.
// Under the pause page the process costs about what the settings menu alone
// costs. Every wait is bounded by the program's CPU time.
#include <gtest/gtest.h>
#include <signal.h>

#include <X11/keysym.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/menu_alone_cost.h"
#include "tests/app/preview_guest_window_run.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

// One refresh of the trace: drawn anew, or the last picture held.
enum class Refresh { drawn, held, other };

std::vector<Refresh> read_refreshes(const fs::path& trace) {
    std::ifstream in(trace);
    std::string line;
    std::vector<Refresh> out;
    if (!std::getline(in, line)) return out;
    std::vector<std::string> names;
    for (std::stringstream h(line); std::getline(h, line, ',');) names.push_back(line);
    int result = -1, hold = -1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == "result") result = int(i);
        if (names[i] == "hold") hold = int(i);
    }
    if (result < 0 || hold < 0) return out;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        for (std::stringstream c(line); std::getline(c, line, ',');) cells.push_back(line);
        if (int(cells.size()) <= std::max(result, hold)) continue;
        const bool shown = cells[std::size_t(result)] == "0";
        const std::string& h = cells[std::size_t(hold)];
        out.push_back(!shown ? Refresh::other : h == "0" ? Refresh::drawn : h == "2" ? Refresh::held : Refresh::other);
    }
    return out;
}

class PauseSceneFrames : public testing::PreviewGuestWindowRun {
protected:
    // Waits until the guest's picture replaced its title (it reaches none)
    // and the scene's renderer has drawn a while; the program's window.
    std::optional<Window> in_the_scene() {
        EXPECT_TRUE(testing::until_child(
            child_.pid, *bound_, [&] { return said("Front end: the game did not reach its title screen"); }, 1500))
            << out();
        work(20);
        return view_.program_window();
    }
};

TEST_F(PauseSceneFrames, ThePausePageStopsTheScenesFramesAndEscapeResumesThem) {
    const fs::path trace = scratch.path() / "scene_trace.csv";
    // A player's start whose quality was chosen before: no detection runs.
    start({"--set", "quality_source=player"}, {{"QEL_SCENE_TRACE", trace.string()}});
    if (HasFatalFailure()) return;
    const std::optional<Window> window = in_the_scene();
    ASSERT_TRUE(window);
    view_.tap(*window, XK_Escape);  // the pause page
    work(20);
    view_.tap(*window, XK_Escape);  // back to the game
    work(20);
    ::kill(child_.pid, SIGTERM);
    const testing::ChildResult r = testing::finish_child(child_, *bound_);
    ASSERT_EQ(r.code, 0) << r.out << r.err;

    const std::vector<Refresh> refreshes = read_refreshes(trace);
    ASSERT_FALSE(refreshes.empty()) << "no scene trace written\n" << r.out << r.err;
    // The pause: the stretch from the first held refresh to the last.
    std::size_t first = refreshes.size(), last = 0;
    for (std::size_t i = 0; i < refreshes.size(); ++i)
        if (refreshes[i] == Refresh::held) {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, refreshes.size()) << "no refresh held the picture under the pause page\n" << r.out;
    std::size_t before = 0, during = 0, held = 0, after = 0;
    for (std::size_t i = 0; i < refreshes.size(); ++i) {
        if (refreshes[i] == Refresh::held) ++held;
        if (refreshes[i] != Refresh::drawn) continue;
        (i < first ? before : i > last ? after : during) += 1;
    }
    EXPECT_GT(before, 0u) << "the scene was drawn before the pause";
    EXPECT_EQ(during, 0u) << "scene frames drawn while the pause page held the game (" << held << " held)";
    EXPECT_GE(held, 3u);
    EXPECT_GT(after, 0u) << "the scene was not drawn again after Escape";
}

// Paused over the 3D scene the process costs no more than about twice the
// settings menu on its own: the game rests, the scene holds its picture, and
// the presenter draws a frame only when the page changes, not at every
// refresh (on a CPU device each frame is a core's work). Both run side by
// side over the same stretch, so the machine's load weighs on both alike;
// what is compared is their CPU time.
TEST_F(PauseSceneFrames, UnderThePausePageTheGameCostsAboutWhatTheMenuAloneCosts) {
    start({"--width", "1280", "--height", "720", "--set", "quality_source=player"});
    if (HasFatalFailure()) return;
    const std::optional<Window> window = in_the_scene();
    ASSERT_TRUE(window);
    view_.tap(*window, XK_Escape);  // the pause page
    work(2);                        // its fade-in

    // The settings menu on its own, the same size, beside it.
    const testing::CostStretch cost = testing::cost_beside_menu_alone(
        QEL_PREVIEW_GUEST_BINARY, child_.pid, *bound_, view_, cwd, scratch.path() / "alone",
        environment({{"SDL_RENDER_DRIVER", "software"}}));
    const double game = cost.game, menu = cost.menu;
    ::kill(child_.pid, SIGTERM);
    const testing::ChildResult r = testing::finish_child(child_, *bound_);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    std::fprintf(stderr, "CPU seconds over the same stretch: game under the pause page %.2f, the menu alone %.2f\n",
                 game, menu);
    EXPECT_LE(game, 3.0 * menu + 0.5) << "under the pause page the game costs " << game << " CPU seconds to the menu's "
                                      << menu;
}

}  // namespace
}  // namespace qel
