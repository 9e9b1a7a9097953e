// The program's window on a 1280x800 screen, as a new user's first start
// meets it: the settings menu and the first-run import screen of a default
// start (1920x1080, larger than the screen) open smaller, of the same
// aspect and wholly on the screen, and the log says so; a size asked for
// with --width/--height is kept and placed with its top left corner on the
// screen; a size that fits opens as asked, centred. Each run is the built
// program under a private X server, closed the way a window manager closes
// a window.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/app/player_window_environment.h"
#include "tests/host/program_window_view.h"
#include "tests/host/xvfb_server.h"
#include "tests/settings/settings_test_util.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

constexpr int kScreenW = 1280, kScreenH = 800;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x800x24");

using Geometry = test::WindowGeometry;

struct WindowRun {
    testing::ChildResult result;
    std::optional<Geometry> window;  // empty: no window was seen
};


// Starts the program with `args` on the Vulkan presenter a player with a
// graphics card gets (the CPU device here), reads its window's place once
// it is shown, waits for the presenter to say it is attached, closes the
// window and waits for the program to end (bounded by the program's CPU
// time: a window that never shows, or a program that does not end, fails
// the run).
WindowRun run_with_window(const std::vector<std::string>& args, const fs::path& cwd) {
    std::map<std::string, std::string> env{{"DISPLAY", test::XvfbServer::display_name()},
                                           {"SDL_VIDEODRIVER", "x11"},
                                           {"SDL_RENDER_DRIVER", "software"},
                                           // The software renderer's picture goes to the X
                                           // server as it is, not through Mesa's GL.
                                           {"SDL_FRAMEBUFFER_ACCELERATION", "0"},
                                           {"SDL_AUDIODRIVER", "dummy"}};
    testing::add_presenter_environment(env, testing::WindowPresenter::vulkan);
    WindowRun run;
    test::ProgramWindowView view;
    if (!view.open()) {
        ADD_FAILURE() << "cannot open " << test::XvfbServer::display_name();
        return run;
    }
    testing::StartedChild child = testing::start_child(QEL_PORT_BINARY, args, cwd, env);
    testing::RunBound bound(child.pid);
    std::optional<Window> window;
    while (child.pid > 0 && bound.within()) {
        window = view.program_window();
        if (window || !testing::child_running(child.pid)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (window) {
        // The window is drawn into once the program pumps; the place it was
        // given at creation is the one to check.
        run.window = view.geometry(*window);
        testing::until_child(child.pid, bound, [&] {
            return testing::read_child_file(child.err_file).find("PRESENTER attached: ") != std::string::npos;
        });
        view.ask_to_close(*window);
    }
    while (child.pid > 0 && testing::child_running(child.pid) && bound.within())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (child.pid > 0 && testing::child_running(child.pid)) {
        ADD_FAILURE() << "the program did not end after its window was closed: " << bound.why();
        kill(child.pid, SIGKILL);
    }
    run.result = testing::finish_child(child);
    testing::expect_presenter_line(run.result.err, testing::WindowPresenter::vulkan);
    return run;
}

void expect_wholly_on_screen(const Geometry& g) {
    EXPECT_GE(g.x, 0);
    EXPECT_GE(g.y, 0);
    EXPECT_LE(g.x + g.w, kScreenW);
    EXPECT_LE(g.y + g.h, kScreenH);
}

class WindowOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        QEL_REQUIRE_DISPLAY();
        fs::create_directories(cwd_);
    }
    testing::ScratchDir scratch_;
    fs::path cwd_ = scratch_.path() / "cwd";
    std::string data_ = (scratch_.path() / "data").string();
};

TEST_F(WindowOnScreen, DefaultStartsFitTheScreen) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exit_code;
        std::vector<std::string> lines;  // printed by the run in this order, besides the window's note
    };
    const Case cases[] = {
        {"settings menu", {"--settings-menu", "--data", data_}, 0, {}},
        // Alone, --import-screen is a play start that opens the import
        // screen in the run's one window once the save folder is settled;
        // closing it ends the run without game files.
        {"import screen",
         {"--import-screen", "--data", data_},
         4,
         {"Saves are kept in ", "First-run import screen shown",
          "First-run import: window closed without game files"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowRun run = run_with_window(c.args, cwd_);
        ASSERT_TRUE(run.window) << run.result.out << run.result.err;
        const Geometry& g = *run.window;
        expect_wholly_on_screen(g);
        // The largest 16:9 window on the screen, centred.
        EXPECT_EQ(g.w, 1280);
        EXPECT_EQ(g.h, 720);
        EXPECT_EQ(g.x, 0);
        EXPECT_EQ(g.y, 40);
        EXPECT_NE(run.result.out.find("Window: 1920x1080 does not fit the display's usable area 1280x800; "
                                      "opening it at 1280x720"),
                  std::string::npos)
            << run.result.out;
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            at = run.result.out.find(line, at);
            EXPECT_NE(at, std::string::npos) << line << "\n" << run.result.out;
            if (at == std::string::npos) break;
        }
        // One window for the whole run.
        const std::string note = "Window: 1920x1080 does not fit";
        EXPECT_EQ(run.result.out.find(note, run.result.out.find(note) + 1), std::string::npos) << run.result.out;
        EXPECT_EQ(run.result.code, c.exit_code) << run.result.out << run.result.err;
    }
}

TEST_F(WindowOnScreen, AskedSizeIsKeptOnTheScreen) {
    struct Case {
        const char* width;
        const char* height;
        Geometry want;
        bool noted;
    };
    const Case cases[] = {
        // Larger than the screen: kept, with its title bar corner on it.
        {"1600", "1000", {0, 0, 1600, 1000}, true},
        // Fits: as asked, centred.
        {"1024", "600", {128, 100, 1024, 600}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.width) + "x" + c.height);
        const WindowRun run =
            run_with_window({"--settings-menu", "--data", data_, "--width", c.width, "--height", c.height}, cwd_);
        ASSERT_TRUE(run.window) << run.result.out << run.result.err;
        EXPECT_EQ(run.window->x, c.want.x);
        EXPECT_EQ(run.window->y, c.want.y);
        EXPECT_EQ(run.window->w, c.want.w);
        EXPECT_EQ(run.window->h, c.want.h);
        EXPECT_EQ(run.result.out.find("Window: ") != std::string::npos, c.noted) << run.result.out;
        EXPECT_EQ(run.result.code, 0) << run.result.out << run.result.err;
    }
}

}  // namespace
}  // namespace qel
