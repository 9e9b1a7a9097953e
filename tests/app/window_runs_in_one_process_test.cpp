// Window runs one after another in one process, as the in-process window
// tests make them when their cases run together: each starts on the Vulkan
// presenter on the CPU device (its attached line said), shows the title
// page over the title probe's game and closes. The process keeps the shared
// GPU device (and its driver's threads) for its whole life by design; a run
// takes away everything else it started: no thread of the second run is
// left once it ended, and no window of either.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "runtime/profile/profile_store.h"
#include "tests/app/window_game_run.h"
#include "tests/host/program_window_view.h"

namespace qel {
namespace {

// The process's threads: id and name.
std::set<std::string> threads() {
    std::set<std::string> out;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return out;
    while (const dirent* e = readdir(dir)) {
        const std::string tid = e->d_name;
        if (tid == "." || tid == "..") continue;
        std::string name;
        std::getline(std::ifstream("/proc/self/task/" + tid + "/comm"), name);
        out.insert(tid + " " + name);
    }
    closedir(dir);
    return out;
}

TEST(WindowRunsInOneProcess, EachRunsOnTheVulkanPresenterAndTheSecondLeavesNoThreadOrWindow) {
    QEL_REQUIRE_DISPLAY();
    profile::open({});
    profile::wipe();
    std::set<std::string> after_first;
    for (int run_number = 1; run_number <= 2; ++run_number) {
        SCOPED_TRACE("run " + std::to_string(run_number));
        test::WindowGameRun run(QEL_TEST_TITLE_PROBE_ELF);
        ASSERT_TRUE(run.parsed);
        test::PicturesSince shown;
        run.where = "the revealed title";
        run.run([&](Platform& platform) {
            if (platform.front_end_screen() == 1 && platform.front_end().title_menu_revealed() && shown(platform) >= 10)
                run.close();
        });
        ASSERT_NO_FATAL_FAILURE(run.expect_clean_end());
        test::ProgramWindowView view;
        EXPECT_FALSE(view.program_window().has_value()) << "the run's window is still there";
        if (run_number == 1) {
            after_first = threads();
            continue;
        }
        std::string left;
        for (const std::string& t : threads())
            if (after_first.count(t) == 0) left += "  " + t + "\n";
        EXPECT_TRUE(left.empty()) << "threads of the second run still running after it ended:\n" << left;
    }
    profile::wipe();
}

}  // namespace
}  // namespace qel
