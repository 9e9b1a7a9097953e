// Brightness changed in the menu of the running program, as a user changes
// it, read back from the window: over the scene view guest (its picture is
// its background colour), F1 opens the menu, the arrow keys move down to
// "Brightness", Right raises it ten steps to 1.50, Ctrl+S applies and saves
// it and Escape closes the menu. The window's centre then shows the
// background brighter in every channel, and the settings file holds the
// new value. Each key waits for what it brings about (the menu's frames,
// the row's focus, the saved file, the brighter picture), bounded by the
// menu's frames and the program's CPU time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "runtime/settings/pc_settings.h"
#include "scene_view_guest.h"
#include "tests/host/key_wait.h"
#include "tests/host/menu_focus_walk.h"
#include "tests/host/menu_logs.h"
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
    const fs::path nav_file = scratch.path() / "nav.txt";
    const fs::path layout_file = scratch.path() / "layout.txt";
    test::NavLog nav(nav_file);
    test::LayoutLog layout(layout_file);
    const scene_window::Guest guest{QEL_SCENE_VIEW_PORT_BINARY, QEL_SCENE_VIEW_GUEST_ELF, SV_BACKGROUND, {}};
    const std::uint32_t background = SV_BACKGROUND & 0xFFFFFFu;
    using Now = test::KeyWait::Now;
    scene_window::MenuOpening menu;
    // Saved once the file holds the new brightness; Escape then closes the
    // menu, which a change not yet saved would hold open.
    test::KeyWait apply("the new brightness in the settings file after Ctrl+S", {40, 60, 3});
    test::KeyWait look("the brighter picture after Escape", {0, 120, 1});
    test::MenuRowWalk row("Brightness");
    // 0.05 a step. Two menu frames between the steps; a step shows no sign
    // of its own, and a tap sent while the menu draws no frames queues
    // behind the one before.
    test::KeySeries rights(10);
    enum class Step { open_menu, find_row, raise, apply, close, look };
    Step step = Step::open_menu;
    std::uint32_t shown = 0;
    std::string stuck;
    const WindowRun run = scene_window::run_window(
        scratch, guest, {"brightness",
         true,
         "quality_source=player\n",
         {},
         {{"QEL_UI_NAV_LOG", nav_file.string()}, {"QEL_UI_LAYOUT_LOG", layout_file.string()}}},
        [&](ServerView& view, const testing::StartedChild& child, WindowRun& r) {
            const int frames = layout.frames();
            const double cpu = testing::child_cpu_seconds(child.pid);
            switch (step) {
            case Step::open_menu:
                if (menu.look(view, r.shown, layout, frames, cpu)) step = Step::find_row;
                return menu.ends_run(stuck);
            case Step::find_row:
                if (row.look(nav, frames, [&] { view.tap(XK_Down); }, [&] { view.tap(XK_Up); }))
                    step = Step::raise;
                return row.ends_run(stuck);
            case Step::raise:
                if (rights.look(frames, cpu, [&] { view.tap(XK_Right); })) step = Step::apply;
                return false;
            case Step::apply: {
                const fs::path file = r.cwd / "qel_settings.ini";
                const bool saved =
                    fs::exists(file) && std::abs(PcSettings::load(file.string()).gamma - 1.5f) < 0.001f;
                if (apply.look(saved, frames, cpu, [&] { view.press(XK_s, XK_Control_L); }) == Now::landed)
                    step = Step::close;
                return apply.ends_run(stuck);
            }
            case Step::close:
                view.tap(XK_Escape);  // saved: the menu closes
                step = Step::look;
                return false;
            case Step::look: {
                bool brighter = false;
                if (const std::optional<std::uint32_t> p = view.pixel(kWidth / 2, kHeight / 2)) {
                    shown = *p;
                    brighter = true;
                    for (int c = 0; c < 3; ++c) brighter = brighter && channel(shown, c) >= channel(background, c) + 10;
                }
                look.look(brighter, 0, cpu, {});
                return look.landed() || look.failed();
            }
            }
            return false;
        });
    ASSERT_TRUE(run.shown) << run.result.err;
    EXPECT_EQ(stuck, "") << run.bound;
    ASSERT_TRUE(row.reached()) << row.failure();
    ASSERT_EQ(nav.focused(), "Brightness") << "the Rights went to the row\n" << nav.text() << run.result.out;
    EXPECT_EQ(rights.sent(), 10);
    EXPECT_TRUE(look.landed()) << "the centre shows " << std::hex << shown << " over the background " << background;
    const PcSettings saved = PcSettings::load((run.cwd / "qel_settings.ini").string());
    EXPECT_NEAR(saved.gamma, 1.5f, 0.001f);
}

}  // namespace
}  // namespace qel
