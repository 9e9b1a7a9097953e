// Brightness changed in the menu of the running program, as a user changes
// it, read back from the window: over the scene view guest (its picture is
// its background colour), F1 opens the menu, the arrow keys move down to
// "Brightness", Right raises it ten steps to 1.50, Ctrl+S applies and saves
// it and Escape closes the menu. The window's centre then shows the
// background brighter in every channel, and the settings file holds the
// new value. Each key waits for two of the menu's frames (its layout log is
// rewritten every frame), and the last look is bounded by the program's CPU
// time.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "runtime/settings/pc_settings.h"
#include "scene_view_guest.h"
#include "tests/host/menu_focus_walk.h"
#include "window_run_harness.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using scene_window::kHeight;
using scene_window::kWidth;
using scene_window::ServerView;
using scene_window::WindowRun;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

int channel(std::uint32_t rgb, int c) { return int((rgb >> (8 * c)) & 255u); }

TEST(BrightnessWindowRun, TheMenusBrightnessBrightensThePictureOnceApplied) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const fs::path nav = scratch.path() / "nav.txt";
    const fs::path layout = scratch.path() / "layout.txt";
    auto focused = [&] {
        std::ifstream in(nav);
        std::string last;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("V\t", 0) == 0) last = line.substr(line.find('\t', 2) + 1);
        return last;
    };
    auto nav_size = [&] {
        std::error_code ec;
        return fs::file_size(nav, ec);
    };
    // Menu frames drawn since the count was last reset.
    fs::file_time_type last_frame{};
    int frames = 0;
    auto count_frames = [&] {
        std::error_code ec;
        const fs::file_time_type t = fs::last_write_time(layout, ec);
        if (!ec && t != last_frame) {
            last_frame = t;
            ++frames;
        }
    };
    const scene_window::Guest guest{QEL_SCENE_VIEW_PORT_BINARY, QEL_SCENE_VIEW_GUEST_ELF, SV_BACKGROUND, {}};
    const std::uint32_t background = SV_BACKGROUND & 0xFFFFFFu;
    enum class Step { wait_picture, open_menu, find_row, raise, wait_frames, apply, close, look };
    Step step = Step::wait_picture;
    int polls = 0, rights = 0;
    test::MenuFocusWalk walk;
    double look_from = 0;
    std::uint32_t shown = 0;
    bool brighter = false;
    const WindowRun run = scene_window::run_window(
        scratch, guest, scene_window::disk_program(QEL_TEST_PROGRAM_ELF),
        {"brightness",
         true,
         "quality_source=player\n",
         {},
         {{"QEL_UI_NAV_LOG", nav.string()}, {"QEL_UI_LAYOUT_LOG", layout.string()}}},
        [&](ServerView& view, const testing::StartedChild& child, WindowRun& r) {
            ++polls;
            count_frames();
            switch (step) {
            case Step::wait_picture:
                if (r.shown) step = Step::open_menu;
                return false;
            case Step::open_menu:
                view.press(XK_F1);
                step = Step::find_row;
                polls = 0;
                return false;
            case Step::find_row:
                // Each row the focus reaches first adds its line.
                if (focused() == "Brightness") {
                    step = Step::raise;
                } else if (walk.tap_now(nav_size(), frames)) {
                    view.tap(XK_Down);
                }
                return walk.done(frames) && focused() != "Brightness";
            case Step::raise:
                view.tap(XK_Right);  // 0.05 a step
                ++rights;
                frames = 0;
                step = Step::wait_frames;
                return false;
            case Step::wait_frames:
                if (frames >= 2) step = rights < 10 ? Step::raise : Step::apply;
                return false;
            case Step::apply:
                view.press(XK_s, XK_Control_L);
                frames = 0;
                step = Step::close;
                return false;
            case Step::close:
                if (frames < 4) return false;
                view.tap(XK_Escape);  // saved: the menu closes
                look_from = testing::child_cpu_seconds(child.pid);
                step = Step::look;
                return false;
            case Step::look:
                if (const std::optional<std::uint32_t> p = view.pixel(kWidth / 2, kHeight / 2)) {
                    shown = *p;
                    brighter = true;
                    for (int c = 0; c < 3; ++c) brighter = brighter && channel(shown, c) >= channel(background, c) + 10;
                }
                return brighter || testing::child_cpu_seconds(child.pid) > look_from + 20;
            }
            return false;
        });
    ASSERT_TRUE(run.shown) << run.result.err;
    ASSERT_EQ(focused(), "Brightness") << run.result.out;
    EXPECT_EQ(rights, 10);
    EXPECT_TRUE(brighter) << "the centre shows " << std::hex << shown << " over the background " << background;
    const PcSettings saved = PcSettings::load((run.cwd / "qel_settings.ini").string());
    EXPECT_NEAR(saved.gamma, 1.5f, 0.001f);
}

}  // namespace
}  // namespace qel
