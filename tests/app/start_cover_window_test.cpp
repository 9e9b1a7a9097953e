// A player's start whose hidden start-up runs out of time, in a window under
// a private X server: the built program over the kill probe's game files
// (a stand-in game that draws nothing and never reaches an attract, with the
// ROM set's boot-loader stand-in), the fast boot on as every player has it.
// Once the fast boot ends on its time limit, the title's black cover says
// that the game is still getting ready, beside its "Loading..." caption,
// read from the interface's layout log and from the window's picture.
// Every wait is bounded by the program's CPU time.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/app/game_files_run.h"
#include "tests/app/player_window_environment.h"
#include "tests/host/menu_logs.h"
#include "tests/host/program_window_view.h"
#include "tests/host/xvfb_server.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x800x24");

int brightness(std::uint32_t p) { return int((p >> 16) & 255) + int((p >> 8) & 255) + int(p & 255); }

// Lit pixels in a band across the middle of the picture, where the title's
// cover shows its status line (the probe's own picture is black).
int lit_in_middle(const test::WindowPicture& picture) {
    const int w = picture.width, h = picture.height;
    int n = 0;
    for (int y = h * 2 / 5; y < h * 3 / 5; ++y)
        for (int x = w / 5; x < w * 4 / 5; ++x) n += brightness(picture.at(x, y)) > 60;
    return n;
}

class StartCoverWindow : public testing::GameFilesRun {
protected:
    void TearDown() override {
        if (child_.pid > 0 && testing::child_running(child_.pid)) ::kill(child_.pid, SIGKILL);
        if (child_.pid > 0) testing::finish_child(child_);
    }
    testing::StartedChild child_;
};

TEST_F(StartCoverWindow, AStartUpOutOfTimeSaysOnTheTitleThatTheGameIsStillGettingReady) {
    QEL_REQUIRE_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(write_game_files(QEL_TEST_KILL_PROBE_ELF));
    const fs::path home = scratch.path() / "home", layout = home / "layout.txt";
    fs::create_directories(home);
    child_ = testing::start_child(QEL_PORT_BINARY, {"--disk", disk.string(), "--rom-zip", zip.string()}, cwd,
                                  testing::player_window_environment(home, cache, layout));
    ASSERT_TRUE(child_.spawn_error.empty()) << child_.spawn_error;
    testing::RunBound bound(child_.pid);
    test::ProgramWindowView view;
    ASSERT_TRUE(view.open());
    const auto out = [&] { return testing::read_child_file(child_.out_file); };

    // The stand-in never reaches the first attract gameplay: the fast boot
    // ends on its time limit.
    ASSERT_TRUE(testing::until_child(
        child_.pid, bound, [&] { return out().find(" s (time limit), ") != std::string::npos; }, 600))
        << out();
    ASSERT_NE(out().find("Fast boot: start-up screens skipped, real time from game time "), std::string::npos)
        << out();

    // The title's cover, still black, now says so in its middle, with the
    // caption in its corner.
    const test::LayoutLog log(layout);
    const std::string said = "T\twaiting\tdetail\tStarting as soon as the arcade is ready...\n";
    std::optional<Window> window;
    int lit = 0;
    bool said_seen = false, shown = false;
    testing::until_child(
        child_.pid, bound,
        [&] {
            window = view.program_window();
            if (!window || !log.has(said) || log.screen() != "title") return false;
            said_seen = true;
            const bool caption = log.has("I\tcaption\tloading\t");
            lit = lit_in_middle(view.picture(*window));
            shown = caption && lit > 50;
            return shown;
        },
        60);
    EXPECT_TRUE(said_seen) << "the title said nothing\n" << testing::read_text(layout) << out();
    EXPECT_TRUE(shown) << "lit pixels in the middle: " << lit << "\n" << testing::read_text(layout) << out();

    if (window) view.ask_to_close(*window);
    testing::until_child(child_.pid, bound, [] { return false; }, 20);
    if (testing::child_running(child_.pid)) ::kill(child_.pid, SIGTERM);
    const testing::ChildResult r = testing::finish_child(child_, bound);
    testing::expect_presenter_line(r.err, testing::WindowPresenter::vulkan);
    EXPECT_EQ(r.ended_by, "") << r.out << r.err;
}

}  // namespace
}  // namespace qel
