// A close during the start-up, as a player meets it: the built program
// started with the game files (a stand-in game), a fresh home and the
// fast boot on, under a private X server. At the window's first show, some
// seconds of its work later, and with F1's menu open, the window's close
// (asked of the window manager, which frames the window and gives it the
// focus, where one is installed) or a SIGTERM (as a desktop's log-out sends
// it) ends the program, with the SDL presenter and with the GPU presenter:
// exit code 0, within a few of its own CPU seconds,
// with no exit deadline run out, the play saves stored once the game ran,
// and no copy of the program it started left behind. With the PC menu open
// the game rests and the process costs about what the menu alone costs.
// Every wait is bounded by the program's CPU time, not by the wall clock.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <X11/keysym.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/app/castle_probe_window_run.h"
#include "tests/app/menu_alone_cost.h"
#include "tests/app/pc_menu_opening.h"
#include "tests/app/player_window_environment.h"
#include "tests/host/program_window_view.h"
#include "tests/host/window_manager.h"
#include "tests/host/xvfb_server.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");
// A desktop's window manager frames the window, gives it the focus and
// sends the close on the user's behalf.
[[maybe_unused]] const auto* const g_manager = test::register_window_manager();

// The program's CPU seconds from the close to its end: enough for the
// stages of an orderly end on a loaded machine, far less than running the
// start-up's fast boot or its waits to their ends.
constexpr double kEndCpuSeconds = 8;

// The processes whose command line names `mark` (a path of this test's
// own), other than `except`.
std::vector<pid_t> processes_naming(const std::string& mark) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return found;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find(mark) != std::string::npos) found.push_back(pid);
    }
    ::closedir(proc);
    return found;
}

enum class When { window_shown, working, menu_open };
enum class How { close, sigterm };

// The presenter of the run: the SDL presenter, or the GPU presenter on the
// machine's Vulkan device (a CPU device stands in for a GPU).
enum class Presenter { sdl, gpu };

struct Case {
    const char* what;
    When when;
    How how;
    Presenter presenter = Presenter::sdl;
};

class CloseAtStart : public testing::CastleProbeWindowRun {
protected:
    void TearDown() override {
        CastleProbeWindowRun::TearDown();
        for (pid_t left : processes_naming(disk.string())) ::kill(left, SIGKILL);
    }
    std::string out() const { return testing::read_child_file(child_.out_file); }
    // Lets the program work `cpu_seconds` of its CPU time (or end).
    void work(double cpu_seconds) {
        const double from = testing::child_cpu_seconds(child_.pid);
        testing::until_child(
            child_.pid, *bound_, [&] { return testing::child_cpu_seconds(child_.pid) > from + cpu_seconds; },
            cpu_seconds + 60);
    }

    // The environment of a player's start with a home of its own; the
    // interface's layout goes to `layout`.
    std::map<std::string, std::string> environment(const fs::path& home, const fs::path& layout,
                                                   Presenter presenter = Presenter::sdl) const {
        return testing::player_window_environment(
            home, cache, layout,
            presenter == Presenter::gpu ? testing::WindowPresenter::vulkan : testing::WindowPresenter::sdl);
    }
    // Starts the game with `extra` words after the game files and waits for its window.
    void start_game(const fs::path& home, const fs::path& layout, const std::vector<std::string>& extra = {},
                    Presenter presenter = Presenter::sdl) {
        std::vector<std::string> args{"--disk", disk.string(), "--rom-zip", zip.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        child_ = testing::start_child(QEL_PORT_BINARY, args, cwd, environment(home, layout, presenter));
        ASSERT_TRUE(child_.spawn_error.empty()) << child_.spawn_error;
        bound_.emplace(child_.pid);
        ASSERT_TRUE(view_.open());
        ASSERT_TRUE(testing::until_child(
            child_.pid, *bound_, [&] { return (window_ = view_.program_window()).has_value(); }, 120))
            << "no window\n" << out();
        // Under a window manager the window sits in the manager's frame.
        if (test::WindowManager::running()) {
            EXPECT_TRUE(view_.framed(*window_));
        }
    }
    void open_menu(const fs::path& layout) {
        ASSERT_TRUE(testing::open_pc_menu(view_, *window_, child_.pid, *bound_, layout)) << "F1 opened no menu\n"
                                                                                          << out();
    }

    void run(const Case& c, const fs::path& home) {
        const fs::path layout = home / "layout.txt";
        start_game(home, layout, {}, c.presenter);
        if (::testing::Test::HasFatalFailure()) return;
        const std::optional<Window> window = window_;
        if (c.when == When::working) work(10);
        if (c.when == When::menu_open) {
            work(2);
            open_menu(layout);
            if (::testing::Test::HasFatalFailure()) return;
        }
        ASSERT_TRUE(testing::child_running(child_.pid)) << out();
        const double at_close = testing::child_cpu_seconds(child_.pid);
        if (c.how == How::close) view_.ask_manager_to_close(*window);
        else ::kill(child_.pid, SIGTERM);
        testing::until_child(
            child_.pid, *bound_, [&] { return !testing::child_running(child_.pid); }, kEndCpuSeconds);
        const bool ended = !testing::child_running(child_.pid);
        const double used = testing::child_cpu_seconds(child_.pid) - at_close;
        const std::vector<pid_t> left = processes_naming(disk.string());
        const testing::ChildResult r = testing::finish_child(child_, *bound_);
        child_.pid = -1;
        EXPECT_TRUE(ended) << "still running " << used << " CPU seconds after the close\n" << r.out << r.err;
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_EQ(r.err.find("did not finish in time"), std::string::npos) << r.err;
        EXPECT_TRUE(left.empty()) << left.size() << " copies of the program outlived it\n" << r.out << r.err;
        if (c.presenter == Presenter::gpu) {
            EXPECT_NE(r.err.find("PRESENTER attached: "), std::string::npos) << r.err;
        }
        // A game that ran stores its saves at the end.
        if (r.out.find("STOP user_exit") != std::string::npos) {
            EXPECT_NE(r.out.find("Play saves: "), std::string::npos) << r.out;
        }
    }

    std::optional<testing::RunBound> bound_;
    test::ProgramWindowView view_;
    std::optional<Window> window_;
};

TEST_F(CloseAtStart, ACloseOrASigtermAtAnyMomentEndsTheProgramAndItsCopies) {
    const Case cases[] = {
        {"close at the first show", When::window_shown, How::close},
        {"close while the start-up works", When::working, How::close},
        {"close with the menu open", When::menu_open, How::close},
        {"SIGTERM at the first show", When::window_shown, How::sigterm},
        {"SIGTERM while the start-up works", When::working, How::sigterm},
        {"SIGTERM with the menu open", When::menu_open, How::sigterm},
        {"close at the first show, GPU presenter", When::window_shown, How::close, Presenter::gpu},
        {"close while the start-up works, GPU presenter", When::working, How::close, Presenter::gpu},
        {"close with the menu open, GPU presenter", When::menu_open, How::close, Presenter::gpu},
        {"SIGTERM with the menu open, GPU presenter", When::menu_open, How::sigterm, Presenter::gpu},
    };
    if (!test::WindowManager::running())
        std::fprintf(stderr, "These runs have no window manager: %s\n", test::WindowManager::why_not().c_str());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each start a player's first: a home of its own.
        const fs::path home = scratch.path() / ("home" + std::to_string(n++));
        fs::create_directories(home);
        run(c, home);
    }
}

// The PC menu open over the game: the game rests, and the process costs no
// more than about twice the settings menu on its own. Both run side by side
// over the same stretch of time, so the machine's load weighs on both alike;
// what is compared is their CPU time.
TEST_F(CloseAtStart, UnderTheMenuTheGameCostsAboutWhatTheMenuAloneCosts) {
    const fs::path home = scratch.path() / "home";
    fs::create_directories(home);
    const fs::path layout = home / "layout.txt";
    const std::map<std::string, std::string> env = environment(home, layout);
    start_game(home, layout, {"--width", "1280", "--height", "720", "--set", "quality_source=player"});
    if (HasFatalFailure()) return;
    work(3);
    open_menu(layout);
    if (HasFatalFailure()) return;
    work(1);  // the menu's fade-in

    // The settings menu on its own, the same size, beside it.
    const testing::CostStretch cost = testing::cost_beside_menu_alone(QEL_PORT_BINARY, child_.pid, *bound_, view_, cwd,
                                                                      scratch.path() / "alone", env);
    const double game = cost.game, menu = cost.menu;
    ::kill(child_.pid, SIGTERM);
    const testing::ChildResult r = testing::finish_child(child_, *bound_);
    child_.pid = -1;
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    std::fprintf(stderr, "CPU seconds over the same stretch: game under the menu %.2f, the menu alone %.2f\n", game,
                 menu);
    EXPECT_LE(game, 3.0 * menu + 0.5) << "under the menu the game costs " << game << " CPU seconds to the menu's "
                                      << menu;
}

}  // namespace
}  // namespace qel
