// The CRT filter changed in the menu of the running program, as a user
// changes it, read back from the window: over the scene view guest (its
// picture is its background colour) the settings file chooses the custom
// look, a one-pass preset that swaps red and blue, and the window's centre
// shows the background swapped. F1 opens the menu, E moves to the
// Enhancements tab, the arrow keys move down to "CRT filter", Left walks
// back through the looks to Off (each previewed as it is passed; the CRT
// looks' presets are not beside the program, and a preset that cannot be
// read leaves the one before in place), Ctrl+S applies and saves it and
// Escape closes the menu. The centre then shows the background itself and
// the settings file holds the new look. Each key waits for what it brings
// about (the menu's frames, the row's focus, the saved file, the picture),
// bounded by the menu's frames and the program's CPU time.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "runtime/settings/pc_settings.h"
#include "scene_view_guest.h"
#include "tests/gpu/post/presets/slang_text.h"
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

// The background with its red and blue swapped.
std::uint32_t swapped(std::uint32_t rgb) { return ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu); }

TEST(CrtLookWindowRun, TheMenusCrtFilterChangesThePictureOnceApplied) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const fs::path look = scratch.path() / "look";
    fs::create_directories(look);
    std::ofstream(look / "swap.slang", std::ios::binary)
        << post::test::slang("", post::test::sampler("Source", 2),
                             "FragColor = vec4(texture(Source, vTexCoord).bgr, 1.0);");
    std::ofstream(look / "swap.slangp", std::ios::binary) << "shaders = 1\nshader0 = swap.slang\n";
    const fs::path nav_file = scratch.path() / "nav.txt";
    const fs::path layout_file = scratch.path() / "layout.txt";
    test::NavLog nav(nav_file);
    test::LayoutLog layout(layout_file);
    const scene_window::Guest guest{QEL_SCENE_VIEW_PORT_BINARY, QEL_SCENE_VIEW_GUEST_ELF, SV_BACKGROUND, {}};
    const std::uint32_t background = SV_BACKGROUND & 0xFFFFFFu;
    using Now = test::KeyWait::Now;
    scene_window::MenuOpening menu("Enhancements", XK_e);
    test::KeyWait custom("the custom look's picture before the menu", {0, 120, 1});
    test::KeyWait apply("the new look in the settings file after Ctrl+S", {40, 60, 3});
    test::KeyWait look_back("the background itself after Escape", {0, 120, 1});
    test::MenuRowWalk row("CRT filter", "Enhancements");
    test::KeySeries left(7);  // Custom (.slangp) is the last of eight choices, Off the first
    enum class Step { custom, open_menu, find_row, choose, apply, close, look };
    Step step = Step::custom;
    std::uint32_t shown = 0;
    std::string stuck;
    const auto centre = [&](ServerView& view) {
        const std::optional<std::uint32_t> p = view.pixel(kWidth / 2, kHeight / 2);
        if (p) shown = *p & 0xFFFFFFu;
        return p;
    };
    const WindowRun run = scene_window::run_window(
        scratch, guest, scene_window::disk_program(QEL_TEST_PROGRAM_ELF),
        {"crt_look",
         true,
         "quality_source=player\ncrt_preset=custom\ncrt_preset_path=" + (look / "swap.slangp").string() + "\n",
         {},
         {{"QEL_UI_NAV_LOG", nav_file.string()}, {"QEL_UI_LAYOUT_LOG", layout_file.string()}}},
        [&](ServerView& view, const testing::StartedChild& child, WindowRun& r) {
            const int frames = layout.frames();
            const double cpu = testing::child_cpu_seconds(child.pid);
            switch (step) {
            case Step::custom: {
                const std::optional<std::uint32_t> p = centre(view);
                custom.look(p && scene_window::near_rgb(*p, swapped(background), 8), 0, cpu, {});
                if (custom.landed()) step = Step::open_menu;
                return custom.failed();
            }
            case Step::open_menu:
                if (menu.look(view, r.window_seen, layout, frames, cpu)) step = Step::find_row;
                return menu.ends_run(stuck);
            case Step::find_row:
                if (row.look(nav, frames, [&] { view.tap(XK_Down); })) step = Step::choose;
                return row.ends_run(stuck);
            case Step::choose:
                if (left.look(frames, cpu, [&] { view.tap(XK_Left); })) step = Step::apply;
                return false;
            case Step::apply: {
                const fs::path file = r.cwd / "qel_settings.ini";
                const bool saved = fs::exists(file) && PcSettings::load(file.string()).crt_preset == "off";
                if (apply.look(saved, frames, cpu, [&] { view.press(XK_s, XK_Control_L); }) == Now::landed)
                    step = Step::close;
                return apply.ends_run(stuck);
            }
            case Step::close:
                view.tap(XK_Escape);  // saved: the menu closes
                step = Step::look;
                return false;
            case Step::look: {
                const std::optional<std::uint32_t> p = centre(view);
                look_back.look(p && scene_window::near_rgb(*p, background, 8), 0, cpu, {});
                return look_back.landed() || look_back.failed();
            }
            }
            return false;
        });
    const std::string& err = run.result.err;
    ASSERT_TRUE(run.shown) << err;
    ASSERT_TRUE(custom.landed()) << "the centre shows " << std::hex << shown << " over the background " << background
                                 << "\n" << err;
    EXPECT_EQ(stuck, "") << run.bound;
    EXPECT_EQ(nav.last_focused(), "CRT filter") << run.result.out;
    EXPECT_TRUE(look_back.landed()) << "the centre shows " << std::hex << shown << " over the background "
                                    << background;
    EXPECT_EQ(left.sent(), 7);
    EXPECT_EQ(PcSettings::load((run.cwd / "qel_settings.ini").string()).crt_preset, "off");
}

}  // namespace
}  // namespace qel
