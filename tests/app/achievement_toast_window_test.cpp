// The achievement toast in a window run of the built program under a
// private X server: a play start over the kill probe (a stand-in game that
// draws nothing, whose player 1 slays an enemy every 16 frames) unlocks
// First Blood, and its toast slides in at the top right of the window, read
// back from the X server, with the achievement's own emblem in its
// medallion. Then F1 opens the menu, the General page's "Achievements" row
// opens the Achievements page, and First Blood's card shows the same emblem.
// On either presenter: the default Vulkan one draws no themed screen before
// the toast, so the toast itself must load the emblems it draws. Every wait
// is bounded by the program's CPU time.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "tests/app/child_process.h"
#include "tests/app/kill_probe_fixture.h"
#include "tests/app/player_window_environment.h"
#include "tests/host/menu_focus_walk.h"
#include "tests/host/menu_logs.h"
#include "tests/host/program_window_view.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x800x24");

// Pixels of the Quick tier's warm copper in the top right corner of the
// window's picture, where the toasts show (the probe's own picture is
// black, and no other notice shows there in this run).
int copper_pixels(test::ProgramWindowView& view, Window w) {
    const test::WindowPicture pic = view.picture(w);
    int n = 0;
    for (int y = 0; y < pic.height / 4; ++y)
        for (int x = pic.width * 2 / 3; x < pic.width; ++x) {
            const std::uint32_t c = pic.at(x, y);
            const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
            if (r > 150 && r > g + 40 && g > b + 20) ++n;
        }
    return n;
}

// Pixels of First Blood's emblem (achievement 1: a pure red star and ring
// on a dark red disc) in the part of the picture from column `x0` on and
// above row `y1`. Nothing else the run draws is that red: the tier medals
// are copper, silver, gold and violet, and a locked card's emblem is drawn
// at half brightness.
int emblem_pixels(const test::WindowPicture& pic, int x0, int y1) {
    int n = 0;
    for (int y = 0; y < std::min(y1, pic.height); ++y)
        for (int x = x0; x < pic.width; ++x) {
            const std::uint32_t c = pic.at(x, y);
            const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
            if (r > 190 && g < 30 && b < 30) ++n;
        }
    return n;
}

class AchievementToastWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(AchievementToastWindow, AnUnlockInPlayShowsItsToastAtTheTopRight) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const fs::path cwd = scratch.path() / "cwd", saves = scratch.path() / "saves";
    const fs::path disk = scratch.path() / "disk.img", zip = scratch.path() / "set.zip";
    fs::create_directories(cwd);
    fs::create_directories(saves);
    ASSERT_NO_FATAL_FAILURE(testing::write_kill_probe_files(disk, zip));
    // A player who has played before: the quality choice is theirs, so no
    // first-start detection notice shares the corner.
    std::ofstream(cwd / "qel_settings.ini") << "quality_source=player\n";

    test::ProgramWindowView view;
    ASSERT_TRUE(view.open()) << test::XvfbServer::display_name();
    const fs::path layout = scratch.path() / "layout.txt", nav = scratch.path() / "nav.txt";
    test::LayoutLog layout_log{layout};
    test::NavLog nav_log{nav};
    std::map<std::string, std::string> env{{"QEL_UI_LAYOUT_LOG", layout.string()},
                                                 {"QEL_UI_NAV_LOG", nav.string()},
                                                 {"DISPLAY", test::XvfbServer::display_name()},
                                                 {"SDL_VIDEODRIVER", "x11"},
                                                 {"SDL_RENDER_DRIVER", "software"},
                                                 {"SDL_FRAMEBUFFER_ACCELERATION", "0"},
                                                 {"SDL_AUDIODRIVER", "dummy"},
                                                 {"HOME", (scratch.path() / "home").string()},
                                                 {"XDG_DATA_HOME", (scratch.path() / "home" / "data").string()},
                                                 {"XDG_CACHE_HOME", (scratch.path() / "cache").string()},
                                                 {"QEL_NO_FAST_BOOT", "1"},
                                                 {"QEL_NO_ATTRACT_DEMOS", "1"}};
    // The player's default presenter when no variable names one (the
    // Vulkan one, on the CPU device standing in for a graphics card).
    const testing::WindowPresenter presenter =
        std::string(GetParam()) == "sdl" ? testing::WindowPresenter::sdl : testing::WindowPresenter::vulkan;
    if (presenter == testing::WindowPresenter::sdl) env["QEL_PRESENTER"] = GetParam();
    env["QEL_PRESENT_LOG"] = "1";
    testing::StartedChild child = testing::start_child(
        QEL_PORT_BINARY, {"--play", "--save-dir", saves.string(), "--disk", disk.string(), "--rom-zip", zip.string()},
        cwd, env);
    ASSERT_TRUE(child.spawn_error.empty()) << child.spawn_error;
    testing::RunBound bound(child.pid);
    std::optional<Window> window;
    const bool unlocked = testing::until_child(child.pid, bound, [&] {
        if (!window) window = view.program_window();
        return window && testing::read_child_file(child.out_file).find("Achievement unlocked: First Blood (5)\n") !=
                             std::string::npos;
    });
    // The toast slides in over its first frames: the most copper and the
    // most of the emblem seen (each look noted for a failure's message). At
    // rest, with the emblem in its medallion, the tier's copper shows in the
    // corner ornaments, the life bar and the tag's outline (about 80 pixels
    // here); only the burst of its arrival, which a loaded run's few frames
    // may miss, shows more (the copper medal that stood in for the emblem
    // until it was loaded showed thousands).
    int most = 0, emblem = 0;
    std::string diag;
    const auto t0 = std::chrono::steady_clock::now();
    if (unlocked)
        testing::until_child(child.pid, bound, [&] {
            const int c = copper_pixels(view, *window);
            most = std::max(most, c);
            const test::WindowPicture pic = view.picture(*window);
            const int e = emblem_pixels(pic, pic.width * 2 / 3, pic.height / 4);
            emblem = std::max(emblem, e);
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
            diag += std::to_string(ms.count()) + " ms: copper " + std::to_string(c) + ", emblem " + std::to_string(e) + "\n";
            return most > 40 && emblem > 100;
        });
    // The menu, its General page's "Achievements" row, and its page.
    bool menu = false, page = false;
    int card_emblem = 0;
    for (int i = 0; unlocked && i < 3 && !menu; ++i) {
        view.tap(*window, XK_F1);
        menu = testing::until_child(child.pid, bound, [&] { return !layout_log.tab().empty(); }, 30);
    }
    if (menu) {
        // The walk comes back Up past the row when a loaded frame let it go by.
        test::MenuRowWalk walk("Achievements");
        const bool reached = walk.walk(
            nav_log,
            [&] {
                const int before = layout_log.frames();
                testing::until_child(child.pid, bound, [&] { return layout_log.frames() > before; }, 10);
            },
            [&] { view.tap(*window, XK_Down); }, [&] { view.tap(*window, XK_Up); });
        EXPECT_TRUE(reached) << walk.failure();
        if (reached) view.tap(*window, XK_space);
        page = testing::until_child(child.pid, bound, [&] { return layout_log.screen() == "achievements"; }, 60);
    }
    if (page)
        testing::until_child(child.pid, bound, [&] {
            const test::WindowPicture pic = view.picture(*window);
            card_emblem = std::max(card_emblem, emblem_pixels(pic, 0, pic.height));
            return card_emblem > 100 && layout_log.has("\tcard:first_blood:title\t");
        }, 60);
    if (window) view.ask_to_close(*window);
    testing::until_child(child.pid, bound, [] { return false; }, 20);
    if (testing::child_running(child.pid)) ::kill(child.pid, SIGTERM);
    const testing::ChildResult r = testing::finish_child(child, bound);
    testing::expect_presenter_line(r.err, presenter);
    ASSERT_TRUE(unlocked) << r.ended_by << "\n" << r.out << r.err;
    EXPECT_GT(most, 40) << diag << r.out;
    EXPECT_GT(emblem, 100) << "the toast's medallion draws First Blood's emblem\n" << diag << r.err;
    ASSERT_TRUE(menu) << "F1 opened no menu\n" << r.out;
    ASSERT_TRUE(page) << testing::read_text(nav) << "\n" << testing::read_text(layout);
    EXPECT_NE(r.out.find("Achievements screen opened\n"), std::string::npos) << r.out;
    EXPECT_GT(card_emblem, 100) << "First Blood's card draws its emblem";
}

INSTANTIATE_TEST_SUITE_P(Presenters, AchievementToastWindow, ::testing::Values("default", "sdl"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "sdl" ? std::string("Sdl") : std::string("Vulkan");
                         });

}  // namespace
}  // namespace qel
