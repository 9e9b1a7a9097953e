// A window manager that loses the request to map the program's window, in
// whole runs of the built program as a player starts it (the game files of
// a stand-in game, a fresh home, the SDL presenter) under the suite's
// private X server. The manager is this test's own connection holding the
// root's redirect, as a manager does: every map request of a window comes
// to it, and it maps the window or loses the request as the case says; it
// grants every configure request. The wait for the map has no bound of
// time: the program asks again for a map that was lost, so its window
// shows, and a SIGTERM while no map comes ends the run as a quit does, with
// its saves and exit code 0 within a few of its own CPU seconds. Every wait
// is bounded by the program's CPU time.
#include <gtest/gtest.h>
#include <signal.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "tests/app/child_process.h"
#include "tests/app/castle_probe_window_run.h"
#include "tests/app/player_window_environment.h"
#include "tests/host/program_window_view.h"
#include "tests/host/stand_in_window_manager.h"
#include "tests/host/xvfb_server.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

// The program's CPU seconds from the SIGTERM to its end.
constexpr double kEndCpuSeconds = 8;

struct Case {
    const char* what;
    int lose;           // map requests the manager loses (a big number: all)
    bool window_shows;  // the program's window is mapped in the end
};

class LostWindowMap : public testing::CastleProbeWindowRun {
protected:

    void run(const Case& c, const fs::path& home) {
        test::StandInWindowManager manager(c.lose);
        ASSERT_TRUE(manager.open());
        child_ = testing::start_child(QEL_PORT_BINARY, {"--disk", disk.string(), "--rom-zip", zip.string()}, cwd,
                                      testing::player_window_environment(home, cache, home / "layout.txt",
                                                                         testing::WindowPresenter::sdl));
        ASSERT_TRUE(child_.spawn_error.empty()) << child_.spawn_error;
        testing::RunBound bound(child_.pid);
        test::ProgramWindowView view;
        ASSERT_TRUE(view.open());
        // The program asked for its window's map: SDL waits for it now.
        ASSERT_TRUE(testing::until_child(child_.pid, bound, [&] { return manager.step() > 0; }, 120))
            << testing::read_child_file(child_.out_file);
        if (c.window_shows) {
            EXPECT_TRUE(testing::until_child(
                child_.pid, bound, [&] { return manager.step() > 0 && view.program_window().has_value(); }, 120))
                << "the window never showed after " << manager.step() << " map requests\n"
                << testing::read_child_file(child_.out_file);
        }
        ::kill(child_.pid, SIGTERM);
        testing::until_child(
            child_.pid, bound, [&] { return manager.step() < 0 || !testing::child_running(child_.pid); },
            kEndCpuSeconds);
        const bool ended = !testing::child_running(child_.pid);
        const testing::ChildResult r = testing::finish_child(child_, bound);
        child_.pid = -1;
        EXPECT_TRUE(ended) << "still running after the SIGTERM\n" << r.out << r.err;
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        // The wait gives the map up at the signal, and the run ends as a
        // quit does, with its saves, whether the window showed or not.
        if (!c.window_shows) {
            EXPECT_NE(r.err.find("Window: an end signal came before the window was shown"), std::string::npos)
                << r.err;
        }
        const std::size_t stop = r.out.find("STOP user_exit: ended by a signal");
        ASSERT_NE(stop, std::string::npos) << r.out << r.err;
        EXPECT_LT(r.out.find("Play saves: "), stop) << "no saves line before the STOP report\n" << r.out;
    }

};

TEST_F(LostWindowMap, ALostMapIsAskedForAgainAndASigtermWhileNoneComesEndsTheProgram) {
    const Case cases[] = {
        {"the first map request lost", 1, true},
        {"every map request lost", test::StandInWindowManager::kAll, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path home = scratch.path() / ("home" + std::to_string(n++));
        fs::create_directories(home);
        run(c, home);
    }
}

}  // namespace
}  // namespace qel
