// The interface in a real window under a private X server: injected keys
// open and close the PC menu and the pause menu, the window's read-back
// shows each page where the layout puts it, and `--ui-capture`'s tour
// writes a picture of each page through the output guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "runtime/host/platform.h"
#include "runtime/host/ui/ui_look.h"
#include "runtime/host/ui/ui_shell.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/settings/pc_settings.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/eventually.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

namespace look = ui::look;
constexpr int kW = 640, kH = 480;

Platform::Options sdl_options() { return test::sdl_window_options(); }
PcSettings window_settings() { return test::window_settings(kW, kH); }
using test::HeldKey;
using test::push_key;

using test::run_for;

// A white game picture, so the pause menu's dimming shows.
void present_white(Platform& p) {
    std::vector<std::uint32_t> white(64 * 48, 0xFFFFFFFFu);
    p.present_rgba(white.data(), 64, 48, 64 * 4);
}

struct Rgb {
    int r, g, b;
};
Rgb rgb_of(std::uint32_t word) { return {int(word & 0xFF), int((word >> 8) & 0xFF), int((word >> 16) & 0xFF)}; }

void expect_colour(Rgb got, look::Rgb want, const char* where, int tolerance = 3) {
    EXPECT_NEAR(got.r, want.r, tolerance) << where;
    EXPECT_NEAR(got.g, want.g, tolerance) << where;
    EXPECT_NEAR(got.b, want.b, tolerance) << where;
}

// The sample points of each page, in window pixels; away from any text.
struct Sample {
    int x, y;
    look::Rgb colour;
    const char* where;
};
// The menu covers the whole window: its dark backdrop lies in the corners,
// where the game picture (white) or the pause panel was.
void check_menu_cover(const PresentedPicture& pic) {
    ASSERT_EQ(pic.width, kW);
    ASSERT_EQ(pic.height, kH);
    for (const auto& [x, y] : {std::pair{6, 6}, std::pair{kW - 6, kH - 6}, std::pair{6, kH - 6}, std::pair{kW - 6, 6}}) {
        const Rgb got = rgb_of(pic.at(x, y));
        EXPECT_LE(std::max({got.r, got.g, got.b}), 120) << "menu backdrop at " << x << "," << y;
    }
}

// Mean brightness of the menu's stone panel beside the page column: nothing
// animates there.
double panel_strip(const PresentedPicture& pic) {
    double sum = 0;
    int n = 0;
    for (int y = 60; y < kH - 60; ++y)
        for (int x = 24; x < 30; ++x, ++n) {
            const Rgb c = rgb_of(pic.at(x, y));
            sum += c.r + c.g + c.b;
        }
    return sum / n;
}
// The pause: the white game picture dimmed by the backdrop in the corner,
// the stone panel beside the rows.
std::vector<Sample> pause_samples() {
    const auto dim = std::uint8_t(std::lround(test::pause_corner(255, 4, 4, kW, kH)));
    return {{4, 4, look::Rgb{dim, dim, dim}, "dimmed game picture"}};
}
void check_pause_stone(const PresentedPicture& pic) {
    EXPECT_TRUE(test::on_pause_stone(pic.at(test::kPauseStoneX, test::kPauseStoneY)))
        << "pause panel: " << std::hex << pic.at(test::kPauseStoneX, test::kPauseStoneY);
}

void check_picture(const PresentedPicture& pic, const std::vector<Sample>& samples) {
    ASSERT_EQ(pic.width, kW);
    ASSERT_EQ(pic.height, kH);
    for (const Sample& s : samples) expect_colour(rgb_of(pic.at(s.x, s.y)), s.colour, s.where, 4);
}

TEST(UiWindow, InjectedKeysOpenAndCloseThePcMenuAndThePauseMenu) {
    QEL_REQUIRE_DISPLAY();
    Platform p(window_settings(), nullptr, false, false, sdl_options());
    present_white(p);
    run_for(p, 0.05);

    {
        // Player 1's attack key held as the menu opens: gameplay input stays
        // withheld until it is let go.
        const HeldKey attack(SDL_SCANCODE_J);
        push_key(p, SDL_SCANCODE_F1);
        run_for(p, 0.3);
        ASSERT_TRUE(p.settings_open());
        EXPECT_TRUE(p.gameplay_suppressed());
    }
    run_for(p, 0.05);
    EXPECT_FALSE(p.gameplay_suppressed()) << "every input is at rest again";
    PresentedPicture pic;
    ASSERT_TRUE(p.capture_window(pic));
    check_menu_cover(pic);

    push_key(p, SDL_SCANCODE_F1);
    run_for(p, 0.05);
    EXPECT_FALSE(p.settings_open());
    ASSERT_TRUE(p.capture_window(pic));
    EXPECT_EQ(rgb_of(pic.at(kW / 2, kH / 2)).r, 255) << "the game picture alone again";

    push_key(p, SDL_SCANCODE_ESCAPE);
    run_for(p, 0.4);  // past the pause's 0.22 s entry
    ASSERT_EQ(p.front_end_screen(), 2);
    ASSERT_TRUE(p.capture_window(pic));
    check_picture(pic, pause_samples());
    check_pause_stone(pic);

    push_key(p, SDL_SCANCODE_ESCAPE);
    run_for(p, 0.05);
    EXPECT_EQ(p.front_end_screen(), 0);
    EXPECT_FALSE(p.settings_open());
}

TEST(UiWindow, UiCaptureWritesAPictureOfEachHostPage) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir dir("ui_capture");
    const std::filesystem::path folder = dir.path() / "pictures";  // made by the first capture
    OutputPathGuard guard;
    Platform p(window_settings(), nullptr, false, false, sdl_options());
    p.set_output_guard(&guard);
    present_white(p);
    p.set_ui_capture_dir(folder.string());
    ASSERT_TRUE(test::eventually([&] {
        run_for(p, 0.02);
        return p.ui_capture_done();
    }));
    EXPECT_FALSE(p.settings_open()) << "the tour leaves no page open";
    EXPECT_EQ(p.front_end_screen(), 0);

    const PresentedPicture pause = test::read_ppm(folder / "ui_pause.ppm");
    check_picture(pause, pause_samples());
    check_pause_stone(pause);
    const PresentedPicture menu = test::read_ppm(folder / "ui_pc_menu.ppm");
    check_menu_cover(menu);
    // The menu over the pause covers it whole.
    const PresentedPicture over = test::read_ppm(folder / "ui_options_from_pause.ppm");
    check_menu_cover(over);
    for (const auto& e : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(e.path().extension(), ".ppm") << "no temporary file is left: " << e.path();
}

// The settings menu on its own: closing the window (Alt+F4 or the window
// manager's close button) with unsaved changes asks first, in a dialog over
// the menu; Escape keeps editing; a second close goes through.
TEST(UiWindow, ClosingTheSettingsMenuWindowWithUnsavedChangesAsksFirst) {
    QEL_REQUIRE_DISPLAY();
    Platform p(window_settings(), nullptr, true, false, sdl_options());
    p.open_settings();
    run_for(p, 0.3);
    PresentedPicture pic;
    ASSERT_TRUE(p.capture_window(pic));
    check_menu_cover(pic);
    const double before = panel_strip(pic);

    p.ui().menu().draft().volume = 0.25f;
    // SDL follows the close of its last window with a quit event: one request.
    test::push_window_event(p.native_window(), SDL_WINDOWEVENT_CLOSE);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_TRUE(p.pump()) << "the close waits for the answer";
    run_for(p, 0.2);
    ASSERT_TRUE(p.settings_open());
    EXPECT_TRUE(p.ui().menu().leave_dialog_open());
    EXPECT_FALSE(p.quit_requested());
    ASSERT_TRUE(p.capture_window(pic));
    EXPECT_LT(panel_strip(pic), before - 5) << "the dialog's scrim darkens the menu behind it";

    push_key(p, SDL_SCANCODE_ESCAPE);
    run_for(p, 0.2);
    EXPECT_TRUE(p.settings_open());
    EXPECT_FALSE(p.ui().menu().leave_dialog_open()) << "Escape: keep editing";
    ASSERT_TRUE(p.capture_window(pic));
    EXPECT_NEAR(panel_strip(pic), before, 3) << "the dialog is gone";

    test::push_window_event(p.native_window(), SDL_WINDOWEVENT_CLOSE);
    EXPECT_TRUE(p.pump());
    EXPECT_TRUE(p.ui().menu().leave_dialog_open());
    test::push_window_event(p.native_window(), SDL_WINDOWEVENT_CLOSE);
    EXPECT_FALSE(p.pump()) << "a second close goes through";
    EXPECT_TRUE(p.quit_requested());
}

}  // namespace
}  // namespace qel
