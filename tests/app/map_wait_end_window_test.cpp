// The end of a run that comes while the program waits for its window's map,
// in whole runs of the built program started as a player starts it:
// `qel_port --disk D --rom-zip Z` on the kill probe's game files (a stand-in
// game whose player 1 slays an enemy every 16 frames and so unlocks
// achievements from its first second), a fresh home and an empty cache, in
// a window under the suite's private X server, on the Vulkan presenter a
// player with a graphics card gets (the CPU device standing in) and on the
// SDL fallback. A stand-in window manager holds the window's map, so that
// the end comes exactly while the program waits for it: another client
// kills the window's connection (as `xkill` does) or destroys the window,
// the close request comes, or the desktop session ends (SIGTERM) or the
// terminal closes (SIGHUP). Each is a close: the run ends with exit code 0
// within a few of its own CPU seconds, its saves line before a STOP report
// that says what happened, every unlock it announced kept and no temporary
// file left in its save folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "tests/app/player_window_run.h"
#include "tests/app/window_run_end_checks.h"
#include "tests/host/stand_in_window_manager.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1920x1080x24");

// The program's CPU seconds from the end to the process's end: its reports
// and saves, and the end of what it had under way, on a loaded machine.
constexpr double kEndCpuSeconds = 8;

enum class How { kill_connection, destroy, close, sigterm, hangup };

struct Case {
    const char* name;
    testing::WindowPresenter presenter;
    How how;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const char* words_of(How how) {
    switch (how) {
    case How::kill_connection: return "STOP user_exit: host window's connection to the X server was closed\n";
    case How::destroy: return "STOP user_exit: host window destroyed by another program\n";
    case How::close: return "STOP user_exit: host window closed\n";
    case How::sigterm:
    case How::hangup: return "STOP user_exit: ended by a signal (SIGTERM, SIGINT or SIGHUP), no window was closed\n";
    }
    return "";
}

class MapWaitEnd : public testing::PlayerWindowRun, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        PlayerWindowRun::SetUp();
        if (IsSkipped()) return;
        write_game_files(QEL_TEST_KILL_PROBE_ELF);
    }
    fs::path saves() const { return scratch.path() / "data" / "TolvaneAK" / "saves"; }
};

TEST_P(MapWaitEnd, EndsAsACloseWithItsSaves) {
    const Case& c = GetParam();
    presenter = c.presenter;
    test::StandInWindowManager manager(test::StandInWindowManager::kAll);
    ASSERT_TRUE(manager.open());
    testing::PlayerCopy& copy = start("first", {}, "");
    ASSERT_TRUE(until(copy, [&] { return manager.step() > 0; })) << copy.out();
    const Window window = *manager.first_request();
    // The game plays on behind the window that is not shown yet: the end
    // comes once it earned an unlock, the window still waiting for its map.
    ASSERT_TRUE(until_said(copy, "Achievement unlocked: First Blood", 60)) << copy.out();
    ASSERT_TRUE(copy.running()) << copy.out();
    ASSERT_FALSE(view.program_window().has_value()) << "the window was shown";
    const std::string before = copy.out();

    const double at_end = testing::child_cpu_seconds(copy.child.pid);
    const auto wall_from = std::chrono::steady_clock::now();
    switch (c.how) {
    case How::kill_connection: view.kill_client(window); break;
    case How::destroy: view.destroy(window); break;
    case How::close: view.ask_to_close(window); break;
    case How::sigterm: ::kill(copy.child.pid, SIGTERM); break;
    case How::hangup: ::kill(copy.child.pid, SIGHUP); break;
    }
    until(copy, [&] {
        manager.step();
        return !copy.running();
    }, kEndCpuSeconds);
    const bool ended = !copy.running();
    const double used = testing::child_cpu_seconds(copy.child.pid) - at_end;
    const testing::ChildResult r = end(copy);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_from).count();
    std::fprintf(stderr, "%s: ended %.2f s after the end came (%.2f of its CPU seconds)\n", c.name, wall, used);
    if (std::getenv("QEL_TEST_SHOW_RUN") != nullptr) std::fprintf(stderr, "%s%s", r.out.c_str(), r.err.c_str());

    EXPECT_TRUE(ended) << "still running " << used << " CPU seconds after the end came\n" << r.out << r.err;
    testing::expect_presenter_line(r.err, presenter);
    testing::expect_an_orderly_end(r, words_of(c.how));
    testing::expect_unlocks_kept(saves(), before);
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

using P = testing::WindowPresenter;
INSTANTIATE_TEST_SUITE_P(Presenters, MapWaitEnd,
                         ::testing::Values(Case{"VulkanConnectionKilled", P::vulkan, How::kill_connection},
                                           Case{"SdlConnectionKilled", P::sdl, How::kill_connection},
                                           Case{"VulkanDestroyed", P::vulkan, How::destroy},
                                           Case{"VulkanClosed", P::vulkan, How::close},
                                           Case{"VulkanSigterm", P::vulkan, How::sigterm},
                                           Case{"SdlHangUp", P::sdl, How::hangup}),
                         case_name);

}  // namespace
}  // namespace qel
