// A whole run of the program started as a player starts it, in a window
// under a private X server, its presenter drawing on the CPU Vulkan device
// (a stand-in for a GPU), over the title probe (a stand-in game on its title
// screen, under the front end's title page) as the game program: the
// environment is written only before the run's first thread starts (Mesa's
// shader-cache folder among those writes), and at the end of the run it is
// the array and texts it was when that thread started.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/player_window_run.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

class EnvironmentWritesRun : public testing::PlayerWindowRun {
protected:
    // The number of distinct colours in the window's picture as the X
    // server holds it (a page of text and art has many).
    long window_colours(Window w) {
        std::vector<std::uint32_t> picture = view.picture(w).pixels;
        std::sort(picture.begin(), picture.end());
        return long(std::unique(picture.begin(), picture.end()) - picture.begin());
    }
};

TEST_F(EnvironmentWritesRun, NothingWritesTheEnvironmentOnceThreadsRun) {
    ASSERT_NO_FATAL_FAILURE(write_game_files(QEL_TEST_TITLE_PROBE_ELF));
    const std::filesystem::path report = scratch.path() / "writes.txt";
    // The player's default presenter, on the CPU Vulkan device.
    testing::PlayerCopy& run = start("cwd", {}, player_settings(),
                                     {{"QEL_PRESENTER", testing::kUnset},
                                      {"QEL_GPU_ALLOW_CPU_DEVICE", "1"},
                                      {"QEL_ENV_WATCH_REPORT", report.string()}},
                                     QEL_ENV_WATCH_BINARY);
    ASSERT_TRUE(window_up(run)) << run.out();
    // The game runs and the window shows a picture of many colours (the
    // loading caption while the presenter's pipelines compile on the CPU
    // device, then the title page), for a while of the program's work; then
    // the desktop session ends it.
    const bool playing = until_said(run, "Front end: title screen shown");
    const bool shown = playing && until(run, [&] { return window_colours(*run.window) > 16; });
    const double from = testing::child_cpu_seconds(run.child.pid);
    until(run, [&] { return testing::child_cpu_seconds(run.child.pid) > from + 2; });
    const testing::ChildResult r = end(run);
    ASSERT_TRUE(playing) << r.ended_by << "\n" << r.out << r.err;
    EXPECT_TRUE(shown) << "the window never showed a picture\n" << r.out << r.err;
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("STOP user_exit: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Host presentation count="), std::string::npos) << "the run reached its window\n" << r.out;

    std::ifstream in(report);
    ASSERT_TRUE(in) << "no report: " << r.err;
    int threads = -1;
    bool unchanged = false, mesa_written = false;
    std::vector<std::string> late;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "threads_started") words >> threads;
        if (kind == "environment_unchanged") unchanged = line == "environment_unchanged 1";
        if (kind != "write") continue;
        if (line.find(" MESA_SHADER_CACHE_DIR ") != std::string::npos) mesa_written = true;
        if (line.find(" after_threads=0") == std::string::npos) late.push_back(line);
    }
    EXPECT_GT(threads, 0) << "the run started no thread";
    EXPECT_TRUE(mesa_written) << "Mesa's shader-cache folder was not set at start";
    EXPECT_TRUE(late.empty()) << "written after a thread started: " << ::testing::PrintToString(late);
    EXPECT_TRUE(unchanged) << "the environment differs from its image at the first thread's start";
}

}  // namespace
}  // namespace qel
