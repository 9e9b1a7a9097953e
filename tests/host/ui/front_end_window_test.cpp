// The title and pause front end in a real window under a private X server,
// read back at a few pixels: the title starts in its boot black, reveals the
// game with the title menu over it once the game reports its title modes,
// the pause dims the game around its panel, and a confirmed Exit to Menu
// fades the window to black before the action is left for the pass; the
// title's presence pill and update badge show at its bottom right; the
// title's confirmation dims the view under its dialog until Keep Playing.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "runtime/host/platform.h"
#include "runtime/host/ui/front_end/front_end_model.h"
#include "runtime/host/ui/ui_look.h"
#include "runtime/settings/pc_settings.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

constexpr int kW = 640, kH = 480;
constexpr int kGrey = 128;

void present_grey(Platform& p) {
    std::vector<std::uint32_t> grey(64 * 48, 0xFF808080u);
    p.present_rgba(grey.data(), 64, 48, 64 * 4);
}

int red(const PresentedPicture& pic, int x, int y) { return int(pic.at(x, y) & 0xFF); }

// Pixels brighter than the game picture in a band: the menu's lettering.
int bright_in(const PresentedPicture& pic, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < kW; ++x)
            if (red(pic, x, y) > 200) ++n;
    return n;
}

PresentedPicture shown(Platform& p) {
    present_grey(p);
    test::run_for(p, 0.02);
    PresentedPicture pic;
    EXPECT_TRUE(p.capture_window(pic));
    EXPECT_EQ(pic.width, kW);
    return pic;
}

TEST(FrontEndWindow, TheTitleRevealsOverTheGameThePauseDimsItAndExitFadesToBlack) {
    QEL_REQUIRE_DISPLAY();
    Platform p(test::window_settings(kW, kH), nullptr, false, false, test::sdl_window_options());
    present_grey(p);
    test::run_for(p, 0.05);

    p.show_title();
    ASSERT_EQ(p.front_end_screen(), 1);
    test::run_for(p, 0.1);
    {
        const PresentedPicture pic = shown(p);
        EXPECT_LE(red(pic, kW / 2, kH / 2), 8) << "boot black until the game is ready";
        EXPECT_EQ(bright_in(pic, 0, kH / 2), 0) << "no menu over the boot black";
    }

    // The game reports its attract and title modes; no scene source moves
    // the picture counters, so the start-up gate gives up after 3 s.
    p.set_game_status(0x80000100u);
    ASSERT_TRUE(test::eventually([&] {
        test::run_for(p, 0.02);
        float progress = 0;
        return p.front_end().launch_revealed() && p.front_end().transition_phase(&progress).empty();
    }));
    {
        const PresentedPicture pic = shown(p);
        // The game shows to the right of the title's dark column: the median
        // of a grid there (a passing ember moves a few of its points only).
        std::vector<int> beside;
        for (int gy = 0; gy < 5; ++gy)
            for (int gx = 0; gx < 5; ++gx)
                beside.push_back(red(pic, int((0.58 + 0.06 * gx) * kW), int((0.2 + 0.09 * gy) * kH)));
        std::nth_element(beside.begin(), beside.begin() + 12, beside.end());
        EXPECT_NEAR(beside[12], kGrey, 6) << "the game shows beside the title";
        EXPECT_LE(red(pic, 4, kH / 2), 12) << "the title's dark column";
        EXPECT_GT(bright_in(pic, int(0.10 * kH), int(0.24 * kH)), 40) << "the game's name";
        EXPECT_GT(bright_in(pic, int(0.24 * kH), int(0.45 * kH)), 40) << "the first entries";
        EXPECT_EQ(p.front_end().items().front().label, "New Profile");
    }

    // The pause: the game dimmed by the backdrop around the stone panel.
    p.open_pause(0);
    test::run_for(p, 0.4);
    {
        const PresentedPicture pic = shown(p);
        EXPECT_NEAR(red(pic, 4, 4), test::pause_corner(kGrey, 4, 4, kW, kH), 4);
        EXPECT_TRUE(test::on_pause_stone(pic.at(test::kPauseStoneX, test::kPauseStoneY))) << "the panel";
    }

    // Exit to Menu (the fourth entry), confirmed with the leave button.
    for (SDL_Scancode sc : {SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN,
                            SDL_SCANCODE_LEFT, SDL_SCANCODE_RETURN})
        test::push_key(p, sc);
    int action = 0;
    ASSERT_TRUE(test::eventually([&] {
        test::run_for(p, 0.02);
        action = p.take_front_end_action();
        return action != 0;
    }));
    EXPECT_EQ(action, 7);
    const PresentedPicture pic = shown(p);
    EXPECT_LE(red(pic, 4, 4), 8) << "the exit's black covers everything";
    EXPECT_LE(red(pic, kW / 2, kH / 2), 8);
}

// Pixels of the presence pill's green dot and of the badges' pale text in
// the bottom right of the window, below the entries.
struct Corner {
    int green = 0, pale = 0;
};
Corner bottom_right(const PresentedPicture& pic) {
    Corner n;
    for (int y = kH * 85 / 100; y < kH; ++y)
        for (int x = kW / 2; x < kW; ++x) {
            const std::uint32_t c = pic.at(x, y);
            const int r = int(c & 0xFF), g = int(c >> 8 & 0xFF), b = int(c >> 16 & 0xFF);
            if (g > r + 30 && g > b + 30) ++n.green;
            if (r > 170 && g > 160 && b > 140) ++n.pale;
        }
    return n;
}

TEST(FrontEndWindow, ThePresencePillAndTheUpdateBadgeShowAtTheTitlesBottomRight) {
    QEL_REQUIRE_DISPLAY();
    Platform p(test::window_settings(kW, kH), nullptr, false, false, test::sdl_window_options());
    present_grey(p);
    p.show_title();
    p.set_game_status(0x80000100u);
    ASSERT_TRUE(test::eventually([&] {
        test::run_for(p, 0.02);
        return p.front_end().title_menu_revealed();
    }));
    test::run_for(p, 0.5);
    const Corner before = bottom_right(shown(p));
    EXPECT_EQ(before.green, 0);

    p.front_end().presence = {true, 3, 1};
    p.front_end().update_available = true;
    test::run_for(p, 0.6);
    const Corner after = bottom_right(shown(p));
    EXPECT_GT(after.green, 4) << "the pill's dot: games are open";
    EXPECT_GT(after.pale, before.pale + 6) << "the presence line and \"Update available\" (thin faces)";
}

// A launch hold from a clear title keeps the frozen game picture under the
// curtain: a new game picture behind it does not show, nor does black.
TEST(FrontEndWindow, TheLaunchHoldShowsTheFrozenPictureUnderTheCurtain) {
    QEL_REQUIRE_DISPLAY();
    Platform p(test::window_settings(kW, kH), nullptr, false, false, test::sdl_window_options());
    present_grey(p);
    p.show_title();
    p.set_game_status(0x80000100u);
    ASSERT_TRUE(test::eventually([&] {
        test::run_for(p, 0.02);
        float progress = 0;
        return p.front_end().launch_revealed() && p.front_end().transition_phase(&progress).empty();
    }));
    front_end::Model& m = p.front_end();
    m.hold_start(true);
    ASSERT_NE(m.hold_ticket(), 0u) << "the SDL path holds pictures";
    ASSERT_TRUE(test::eventually([&] {
        test::run_for(p, 0.02);
        return m.held_picture_shown() && m.start_black();
    }));
    std::vector<std::uint32_t> green(64 * 48, 0xFF00FF00u);
    p.present_rgba(green.data(), 64, 48, 64 * 4);
    test::run_for(p, 0.05);
    PresentedPicture pic;
    ASSERT_TRUE(p.capture_window(pic));
    for (const auto& [x, y] : {std::pair{6, 6}, std::pair{kW / 2, kH - 8}, std::pair{kW - 6, kH / 2}}) {
        const std::uint32_t c = pic.at(x, y);
        const int r = int(c & 0xFF), g = int((c >> 8) & 0xFF);
        EXPECT_GE(r, kGrey * 85 / 100) << "the held grey picture, dimmed at most 10 %, at " << x << "," << y;
        EXPECT_LE(r, kGrey + 4);
        EXPECT_LE(g, kGrey + 4) << "not the new green picture";
    }
}

// The title's confirmation: the title gives way to the panel layout at a
// smaller scale, the view dimmed under a stone dialog in the middle with
// "Keep Playing" chosen; choosing it brings the title back untouched.
TEST(FrontEndWindow, TheTitlesConfirmationDimsTheViewUnderItsDialogAndKeepPlayingReturns) {
    QEL_REQUIRE_DISPLAY();
    Platform p(test::window_settings(kW, kH), nullptr, false, false, test::sdl_window_options());
    present_grey(p);
    p.show_title();
    p.set_game_status(0x80000100u);
    ASSERT_TRUE(test::eventually([&] {
        test::run_for(p, 0.02);
        float progress = 0;
        return p.front_end().launch_revealed() && p.front_end().transition_phase(&progress).empty();
    }));

    // The game beside the title: the median of a grid right of the dialog.
    const auto beside = [](const PresentedPicture& pic) {
        std::vector<int> v;
        for (int gy = 0; gy < 5; ++gy)
            for (int gx = 0; gx < 3; ++gx) v.push_back(red(pic, int((0.84 + 0.05 * gx) * kW), int((0.2 + 0.12 * gy) * kH)));
        std::nth_element(v.begin(), v.begin() + 7, v.end());
        return v[7];
    };
    EXPECT_NEAR(beside(shown(p)), kGrey, 6) << "the title over the game";

    p.front_end().choose(front_end::Action::exit_to_menu);
    ASSERT_TRUE(p.front_end().confirming());
    EXPECT_EQ(p.front_end().selected_label(), "Keep Playing (confirm)");
    test::run_for(p, 0.4);
    {
        // At 640 x 480 the dialog (scale 0.68) spans about x 130-510 and
        // y 182-298: stone shading from (31,23,24) down to (14,10,12), a
        // gold outline, the question in pale lettering under its top.
        const PresentedPicture pic = shown(p);
        EXPECT_LT(beside(pic), kGrey * 135 / 255 + 4) << "the whole view dimmed under the dialog";
        const std::uint32_t top = pic.at(kW / 2, 190), bottom = pic.at(kW / 2, 284);
        EXPECT_TRUE(test::on_pause_stone(top)) << std::hex << top;
        EXPECT_TRUE(test::on_pause_stone(bottom)) << std::hex << bottom;
        EXPECT_GT(int(top & 0xFF), int(bottom & 0xFF) + 8) << "the stone shades darker downwards";
        int gold = 0;
        for (int x = 120; x < 140; ++x) {
            const std::uint32_t c = pic.at(x, 240);
            if (int(c & 0xFF) > 120 && int(c & 0xFF) > int(c >> 16 & 0xFF) + 60) ++gold;
        }
        EXPECT_GT(gold, 0) << "the dialog's outline at its left edge";
        int lettering = 0;
        for (int y = 196; y < 220; ++y)
            for (int x = 140; x < 500; ++x) lettering += red(pic, x, y) > 120 ? 1 : 0;
        EXPECT_GT(lettering, 60) << "the question";
    }

    // Return takes the preselected "Keep Playing": the title comes back and
    // nothing is left for the pass.
    test::push_key(p, SDL_SCANCODE_RETURN);
    ASSERT_TRUE(test::eventually([&] {
        test::run_for(p, 0.02);
        return !p.front_end().confirming();
    }));
    test::run_for(p, 0.3);
    EXPECT_EQ(p.take_front_end_action(), 0);
    EXPECT_EQ(p.front_end_screen(), 1);
    const PresentedPicture pic = shown(p);
    EXPECT_NEAR(beside(pic), kGrey, 6) << "the game beside the title again";
    EXPECT_LE(red(pic, 4, kH / 2), 12) << "the title's dark column";
}

}  // namespace
}  // namespace qel
