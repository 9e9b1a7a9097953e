// Where a player's run keeps its saves when no --save-dir is given: two whole
// runs of the built program over the kill probe (a stand-in game whose
// player 1 slays an enemy every 16 frames, unlocking First Blood). A plain
// play run started with --data DIR keeps them in DIR's save folder, as the
// first start of a player's shortcut does; a play run with diagnostic
// options keeps none and says so plainly, with how to keep them.
// Regression: such a run kept nothing and said nothing, while it printed
// "Play saves: saving the heroes in play before closing".
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/app/kill_probe_fixture.h"
#include "tests/app/player_window_environment.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

struct SaveFolderDefault : ::testing::Test {
    void SetUp() override {
        fs::create_directories(cwd);
        ASSERT_NO_FATAL_FAILURE(testing::write_kill_probe_files(disk, zip));
    }
    // Runs the program with `args` until `done` holds of its standard output
    // so far (or it ends), then for `more_cpu_seconds` of its CPU time, then
    // ends it as a desktop session does. A window run has the Vulkan
    // presenter a player with a graphics card gets (the CPU device here).
    testing::ChildResult run_until(const std::vector<std::string>& args,
                                   const std::function<bool(const std::string& out)>& done, bool& reached,
                                   double more_cpu_seconds = 0) {
        std::map<std::string, std::string> env{{"DISPLAY", test::XvfbServer::display_name()},
                                               {"SDL_VIDEODRIVER", "x11"},
                                               {"SDL_AUDIODRIVER", "dummy"},
                                               {"XDG_CACHE_HOME", (scratch.path() / "cache").string()},
                                               {"XDG_DATA_HOME", (scratch.path() / "user").string()},
                                               {"QEL_RENDERER", "soft"},
                                               {"QEL_NO_FAST_BOOT", "1"},
                                               {"QEL_NO_ATTRACT_DEMOS", "1"},
                                               {"QEL_ONLINE_PRESENCE", "0"},
                                               {"QEL_SAVE_DIR", testing::kUnset}};
        testing::add_presenter_environment(env, testing::WindowPresenter::vulkan);
        testing::StartedChild child = testing::start_child(QEL_PORT_BINARY, args, cwd, env);
        EXPECT_TRUE(child.spawn_error.empty()) << child.spawn_error;
        testing::RunBound bound(child.pid);
        reached = testing::until_child(
            child.pid, bound, [&] { return done(testing::read_child_file(child.out_file)); }, 120);
        if (reached && more_cpu_seconds > 0) testing::until_child(child.pid, bound, [] { return false; }, more_cpu_seconds);
        if (testing::child_running(child.pid)) ::kill(child.pid, SIGTERM);
        return testing::finish_child(child, bound);
    }

    test::ScratchDir scratch;
    fs::path cwd = scratch.path() / "cwd";
    fs::path data = scratch.path() / "data";
    fs::path disk = scratch.path() / "disk.img", zip = scratch.path() / "set.zip";
};

TEST_F(SaveFolderDefault, APlayRunWithADataFolderKeepsItsSavesInThatFoldersSaves) {
    QEL_REQUIRE_DISPLAY();
    const fs::path saves = data / "saves";
    bool unlocked = false;
    const testing::ChildResult r =
        run_until({"--data", data.string(), "--disk", disk.string(), "--rom-zip", zip.string()},
                  [&](const std::string&) {
                      return testing::read_text(saves / "achievements.ini").find("\nunlocked.first_blood=") !=
                             std::string::npos;
                  },
                  unlocked);
    ASSERT_TRUE(unlocked) << r.ended_by << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("Saves are kept in " + saves.string() + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Saves: this run keeps none"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_regular_file(saves / "profile.txt"));
    EXPECT_FALSE(fs::exists(scratch.path() / "user" / "TolvaneAK" / "saves")) << "the data folder's, not the user's";
    testing::expect_presenter_line(r.err, testing::WindowPresenter::vulkan);
}

TEST_F(SaveFolderDefault, APlayRunWithDiagnosticOptionsKeepsNoneAndSaysSo) {
    const fs::path saves = data / "saves";
    // It plays (no tracker: the achievements are not kept either) for as
    // long as the run above took to its first kill, and more, until the
    // desktop session closes it during the game.
    bool playing = false;
    const testing::ChildResult r = run_until(
        {"--play", "--headless", "--data", data.string(), "--disk", disk.string(), "--rom-zip", zip.string()},
        [](const std::string& out) { return out.find("Timing: ready to run ") != std::string::npos; }, playing, 10);
    ASSERT_TRUE(playing) << r.ended_by << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("STOP user_exit: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Play saves: this run writes no saves; the heroes in play are not kept\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Play saves: saving the heroes in play before closing"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Saves: this run keeps none (no heroes, achievements or game saves are written): a run "
                         "with diagnostic options keeps them only in a folder named with --save-dir DIR\n"),
              std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(r.out.find("Saves are kept in"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(saves / "achievements.ini"));
    EXPECT_FALSE(fs::exists(saves / "profile.txt"));
}

}  // namespace
}  // namespace qel
