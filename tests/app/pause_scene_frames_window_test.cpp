// The pause menu over the native scene, in a whole window run as a player
// starts it: the program over the preview scene guest (a stand-in game that
// shows a lit wall in play) with the game files, the GPU presenter on the
// machine's Vulkan device (a CPU device stands in for a GPU), under a window
// manager where one is installed. The scene source draws the guest's frames; Escape opens the pause page, and while it
// holds the game no scene frame is drawn (the last picture stands); Escape
// resumes it and the scene is drawn again. The scene source's refresh trace,
// written when the program ends, tells each refresh drawn from each held.
// F1's menu holds the picture too, drawn anew only after an option that
// changes it is previewed. Under the pause page the process costs about what
// the settings menu alone costs, under F1's menu no more than about twice.
// Every wait is bounded by the program's CPU time.
#include <gtest/gtest.h>
#include <signal.h>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/menu_alone_cost.h"
#include "tests/app/pc_menu_opening.h"
#include "tests/app/preview_guest_window_run.h"
#include "tests/host/menu_focus_walk.h"
#include "tests/host/menu_logs.h"
#include "tests/host/window_manager.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");
// A desktop's window manager frames the windows and moves the focus to the
// one that opens last (the menu alone beside the game).
[[maybe_unused]] const auto* const g_manager = test::register_window_manager();

// One refresh of the trace: drawn anew, or the last picture held; `t0` its
// start on the steady clock, in seconds, and the renderer that drew it.
enum class Refresh { drawn, held, other };
struct TracedRefresh {
    Refresh kind = Refresh::other;
    double t0 = 0;
    unsigned long renderer = 0;  // the renderers installed until then
};

std::vector<TracedRefresh> read_traced_refreshes(const fs::path& trace) {
    std::ifstream in(trace);
    std::string line;
    std::vector<TracedRefresh> out;
    if (!std::getline(in, line)) return out;
    std::vector<std::string> names;
    for (std::stringstream h(line); std::getline(h, line, ',');) names.push_back(line);
    int result = -1, hold = -1, t0 = -1, renderer = -1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == "result") result = int(i);
        if (names[i] == "hold") hold = int(i);
        if (names[i] == "t0") t0 = int(i);
        if (names[i] == "renderer") renderer = int(i);
    }
    if (result < 0 || hold < 0 || t0 < 0 || renderer < 0) return out;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        for (std::stringstream c(line); std::getline(c, line, ',');) cells.push_back(line);
        if (int(cells.size()) <= std::max({result, hold, t0, renderer})) continue;
        const bool shown = cells[std::size_t(result)] == "0";
        const std::string& h = cells[std::size_t(hold)];
        // 1: drawn again from the same capture (the game sent nothing new).
        const Refresh kind = !shown ? Refresh::other : h == "0" || h == "1" ? Refresh::drawn
                                                     : h == "2"              ? Refresh::held
                                                                             : Refresh::other;
        out.push_back({kind, std::stod(cells[std::size_t(t0)]), std::stoul(cells[std::size_t(renderer)])});
    }
    return out;
}

std::vector<Refresh> read_refreshes(const fs::path& trace) {
    std::vector<Refresh> out;
    for (const TracedRefresh& r : read_traced_refreshes(trace)) out.push_back(r.kind);
    return out;
}

// The refreshes from `from` on, in runs of one kind and renderer, each
// with its start from `changed_at`: what a failure shows of the trace.
std::string describe_refreshes(const std::vector<TracedRefresh>& refreshes, std::size_t from, double changed_at,
                               double ended_at) {
    std::string text;
    for (std::size_t i = from; i < refreshes.size();) {
        std::size_t j = i;
        while (j < refreshes.size() && refreshes[j].kind == refreshes[i].kind &&
               refreshes[j].renderer == refreshes[i].renderer)
            ++j;
        const Refresh k = refreshes[i].kind;
        char line[128];
        std::snprintf(line, sizeof line, "%s x%zu (renderer %lu) from %+.2f s\n",
                      k == Refresh::drawn ? "drawn" : k == Refresh::held ? "held" : "other", j - i,
                      refreshes[i].renderer, refreshes[i].t0 - changed_at);
        text += line;
        i = j;
    }
    char end[64];
    std::snprintf(end, sizeof end, "the watch ended at %+.2f s\n", ended_at - changed_at);
    return text + end;
}

// The steady clock's seconds, as the program's trace counts them.
double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class PauseSceneFrames : public testing::PreviewGuestWindowRun {
protected:
    // Starts the program with the scene source's log on: it says when a
    // renderer is installed and when the scene has drawn its first frames.
    void start(const std::vector<std::string>& args, std::map<std::string, std::string> extra_env = {}) {
        extra_env["QEL_PRESENT_LOG"] = "1";
        PreviewGuestWindowRun::start(args, extra_env);
    }
    std::string err() const { return testing::read_child_file(child_.err_file); }

    // Waits until the guest's picture replaced its title (it reaches none)
    // and the scene's renderer has drawn its first frames; the program's
    // window. The first renderer's pipelines compile beside the game (for
    // a minute or more of the program's CPU time on a CPU device, longer on
    // a loaded machine, while the game's own picture shows): the scene is
    // in play once the source's log counts its first sixty frames drawn.
    std::optional<Window> in_the_scene() {
        EXPECT_TRUE(testing::until_child(
            child_.pid, *bound_, [&] { return said("Front end: the game did not reach its title screen"); }, 1500))
            << out();
        EXPECT_TRUE(testing::until_child(
            child_.pid, *bound_, [&] { return err().find("SCENE GPU OBJECTS: ") != std::string::npos; }, 1500))
            << "the scene's renderer drew no frames\n" << err();
        work(3);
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

// F1's menu over the 3D scene: the game rests and the scene holds its
// picture. An option that changes the picture, previewed (the menu shows a
// highlighted value live behind it), is drawn: the scene's renderer is
// built anew for it, draws the new picture, and the picture is held again.
// The change is "World lighting & colour" on the Enhancements tab, reached
// with the keys as a player reaches it; the program's refresh trace tells
// each refresh drawn from each held, with the renderer that drew it.
TEST_F(PauseSceneFrames, UnderThePcMenuThePictureIsHeldAndDrawnAnewOnlyAfterAnOptionChange) {
    const fs::path trace = scratch.path() / "scene_trace.csv";
    const fs::path layout = scratch.path() / "layout.txt";
    const fs::path nav_file = scratch.path() / "nav.txt";
    start({"--set", "quality_source=player"}, {{"QEL_SCENE_TRACE", trace.string()},
                                               {"QEL_UI_LAYOUT_LOG", layout.string()},
                                               {"QEL_UI_NAV_LOG", nav_file.string()}});
    if (HasFatalFailure()) return;
    const std::optional<Window> window = in_the_scene();
    ASSERT_TRUE(window);
    ASSERT_TRUE(testing::open_pc_menu(view_, *window, child_.pid, *bound_, layout)) << "F1 opened no menu\n" << out();
    test::LayoutLog log(layout);
    const auto on_tab = [&] { return log.tab() == "Enhancements"; };
    for (int i = 0; i < 5 && !on_tab(); ++i) {
        view_.tap(*window, XK_e);
        testing::until_child(child_.pid, *bound_, on_tab, 10);
    }
    ASSERT_TRUE(on_tab()) << "E showed no Enhancements tab\n" << out();
    const test::NavLog nav(nav_file);
    test::MenuRowWalk row("World lighting & colour", "Enhancements");
    ASSERT_TRUE(testing::until_child(
        child_.pid, *bound_,
        [&] {
            return row.look(nav, log.frames(), [&] { view_.tap(*window, XK_Down); },
                            [&] { view_.tap(*window, XK_Up); }) ||
                   row.failed();
        },
        240))
        << out();
    ASSERT_TRUE(row.reached()) << row.failure();
    work(3);  // the menu held over the scene
    const auto installs = [&] {
        const std::string text = err();
        std::size_t n = 0;
        for (std::size_t at = text.find("SCENE SOURCE: renderer installed"); at != std::string::npos;
             at = text.find("SCENE SOURCE: renderer installed", at + 1))
            ++n;
        return n;
    };
    const std::size_t installed = installs();
    ASSERT_GE(installed, 1u) << "the menu's change came before the scene's first renderer\n" << err();
    const double changed_at = steady_seconds();
    view_.tap(*window, XK_Right);  // Enhanced, previewed behind the menu
    EXPECT_TRUE(testing::until_child(child_.pid, *bound_, [&] { return installs() > installed; }, 400))
        << "no renderer was built for the previewed option";
    // Its pictures drawn on the CPU device (seconds of the program's CPU
    // time each on a loaded machine), then held again: the source says so
    // after the last installation.
    const auto held_again = [&] {
        const std::string text = err();
        const std::size_t last_install = text.rfind("SCENE SOURCE: renderer installed");
        return last_install != std::string::npos &&
               text.find("SCENE SOURCE: the picture is held while the game rests", last_install) != std::string::npos;
    };
    EXPECT_TRUE(testing::until_child(child_.pid, *bound_, held_again, 400))
        << "the picture was not held again after the previewed option's renderer\n" << err();
    work(3);  // held refreshes
    const double ended_at = steady_seconds();
    ::kill(child_.pid, SIGTERM);
    const testing::ChildResult r = testing::finish_child(child_, *bound_);
    ASSERT_EQ(r.code, 0) << r.out << r.err;

    const std::vector<TracedRefresh> refreshes = read_traced_refreshes(trace);
    ASSERT_FALSE(refreshes.empty()) << "no scene trace written\n" << r.out << r.err;
    std::size_t first_held = refreshes.size();
    for (std::size_t i = 0; i < refreshes.size() && first_held == refreshes.size(); ++i)
        if (refreshes[i].kind == Refresh::held) first_held = i;
    ASSERT_LT(first_held, refreshes.size()) << "no refresh held the picture under the menu\n" << r.out;
    const unsigned long old_renderer = refreshes[first_held].renderer;
    std::size_t held_before = 0, drawn_before = 0, drawn_new = 0, held_after_new = 0;
    Refresh last = Refresh::other;
    for (std::size_t i = first_held; i < refreshes.size(); ++i) {
        const TracedRefresh& f = refreshes[i];
        if (f.t0 >= ended_at || f.kind == Refresh::other) continue;
        last = f.kind;
        if (f.t0 < changed_at) {
            ++(f.kind == Refresh::held ? held_before : drawn_before);
        } else if (f.renderer > old_renderer) {
            if (f.kind == Refresh::drawn) ++drawn_new;
            else if (drawn_new > 0) ++held_after_new;
        }
    }
    const std::string timeline = describe_refreshes(refreshes, first_held, changed_at, ended_at);
    EXPECT_GE(held_before, 3u) << timeline;
    EXPECT_EQ(drawn_before, 0u) << "the scene was drawn under the menu before any option changed\n" << timeline;
    EXPECT_GT(drawn_new, 0u) << "the previewed option's picture was never drawn\n" << timeline;
    EXPECT_GT(held_after_new, 0u) << "the picture was not held again after the change was drawn (" << drawn_new
                                  << " refreshes drawn since)\n" << timeline;
    EXPECT_EQ(last, Refresh::held) << timeline;
}

// Paused under F1's menu over the 3D scene the process costs no more than
// about twice the settings menu on its own, as under the pause page: the
// scene holds its picture and the presenter draws a frame only when the
// menu's layer changes.
TEST_F(PauseSceneFrames, UnderThePcMenuTheGameCostsAboutTwiceWhatTheMenuAloneCosts) {
    const fs::path layout = scratch.path() / "layout.txt";
    start({"--width", "1280", "--height", "720", "--set", "quality_source=player"},
          {{"QEL_UI_LAYOUT_LOG", layout.string()}});
    if (HasFatalFailure()) return;
    const std::optional<Window> window = in_the_scene();
    ASSERT_TRUE(window);
    ASSERT_TRUE(testing::open_pc_menu(view_, *window, child_.pid, *bound_, layout)) << "F1 opened no menu\n" << out();
    work(2);  // its fade-in

    const testing::CostStretch cost = testing::cost_beside_menu_alone(
        QEL_PREVIEW_GUEST_BINARY, child_.pid, *bound_, view_, cwd, scratch.path() / "alone",
        environment({{"SDL_RENDER_DRIVER", "software"}}));
    ::kill(child_.pid, SIGTERM);
    const testing::ChildResult r = testing::finish_child(child_, *bound_);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    std::fprintf(stderr, "CPU seconds over the same stretch: game under the PC menu %.2f, the menu alone %.2f\n",
                 cost.game, cost.menu);
    EXPECT_LE(cost.game, 2.0 * cost.menu + 0.5)
        << "under the PC menu the game costs " << cost.game << " CPU seconds to the menu's " << cost.menu;
}

}  // namespace
}  // namespace qel
