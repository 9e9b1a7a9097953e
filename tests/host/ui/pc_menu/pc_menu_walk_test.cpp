// The navigation walk in a real window: a virtual controller attaches, its
// D-pad moves the focus down every tab's rows and its right shoulder moves
// on to the next tab, each of the five tabs once; the walk names no row the
// focus could not reach and ends with "Nav walk: done". The navigation log
// shows the rows the controller focused on each tab.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "runtime/host/platform.h"
#include "runtime/host/ui/pc_menu/menu_diagnostics.h"
#include "runtime/host/ui/ui_shell.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

// Both switches are read once: set before anything draws.
const std::string& nav_log_path() {
    static const std::string path = [] {
        const std::string p =
            (std::filesystem::temp_directory_path() / ("qel-nav-log-" + std::to_string(::getpid()) + ".txt")).string();
        std::remove(p.c_str());
        ::setenv("QEL_UI_NAV_LOG", p.c_str(), 1);
        ::setenv("QEL_UI_NAV_WALK", "1", 1);
        return p;
    }();
    return path;
}
const bool kSet = !nav_log_path().empty();

TEST(PcMenuWalk, AVirtualControllerWalksEveryTabAndEndsOnce) {
    if (!test::XvfbServer::running()) GTEST_SKIP() << test::XvfbServer::why_not();
    ASSERT_TRUE(kSet);
    Platform p(test::window_settings(480, 360), nullptr, true, false, test::sdl_window_options());
    testing::internal::CaptureStdout();
    p.open_settings();
    // A bound in frames, which a loaded machine does not shorten: the walk
    // takes some hundred frames, and each page's walk ends after at most a
    // few hundred steps of three frames.
    constexpr int kFrameBound = 20000;
    for (int frame = 0; frame < kFrameBound && !pc_menu::walk_finished(); ++frame) test::run_for(p, 0.0, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(pc_menu::walk_finished()) << out;
    EXPECT_NE(out.find("Nav walk: virtual controller attached\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("focus never reaches"), std::string::npos) << out;
    const std::size_t done = out.find("Nav walk: done\n");
    ASSERT_NE(done, std::string::npos) << out;
    EXPECT_EQ(out.find("Nav walk: done\n", done + 1), std::string::npos) << "printed once";
    EXPECT_EQ(p.ui().menu().tab(), 4) << "started on General, walked round to Cheats";

    std::map<std::string, std::set<std::string>> focused;
    std::ifstream in(nav_log_path());
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("V\t", 0) != 0) continue;
        const std::size_t tab_end = line.find('\t', 2);
        focused[line.substr(2, tab_end - 2)].insert(line.substr(tab_end + 1));
    }
    for (const char* tab : {"General", "Enhancements", "Audio", "Controls", "Cheats"}) {
        SCOPED_TRACE(tab);
        EXPECT_GE(focused[tab].size(), 2u) << "the D-pad moved the focus";
    }
    // At the defaults the Cheats tab's Restore button is disabled: the walk
    // ends on the last switch.
    EXPECT_EQ(focused["Cheats"], (std::set<std::string>{"Unlock all characters", "Code characters"}));
    EXPECT_EQ(focused["General"].count("Restore defaults"), 1u) << "the window size differs from the default";
    std::remove(nav_log_path().c_str());
}

}  // namespace
}  // namespace qel
