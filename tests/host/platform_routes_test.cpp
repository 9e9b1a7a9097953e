// The event pump's routes through a real platform under a private X server,
// with SDL virtual controllers: F9's stock arcade view gives the user's
// settings back exactly and saves nothing, the menu and settings applied
// from outside end it, L3+R3 and Guide toggle the menu without the chord's
// stick press reaching the game, Start opens the pause for its seat or goes
// on to the game for a player out of play, and strong stick motions mark
// the last input as the controller's.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "runtime/host/input/pad_state.h"
#include "runtime/host/input/virtual_pads.h"
#include "runtime/host/platform.h"
#include "runtime/host/ui/ui_layout.h"
#include "runtime/host/ui/ui_shell.h"
#include "runtime/settings/pc_settings.h"
#include "runtime/settings/presets/named_presets.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

void pump_for(Platform& p, int passes, int sleep_ms = 2) {
    for (int i = 0; i < passes; ++i) {
        p.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
    }
}

void press_key(Platform& p, SDL_Scancode sc) {
    test::push_key(p, sc);
    pump_for(p, 2);
}

// A platform whose window has settled, with a count of settings saves.
struct Fixture {
    explicit Fixture(const PcSettings& settings = test::window_settings(640, 480))
        : platform(settings, [this](const PcSettings&) { ++saves; }, false, true, test::sdl_window_options()) {
        platform.set_input_without_focus(true);
        pump_for(platform, 10, 5);
    }
    int saves = 0;
    Platform platform;
    // After the platform: the pads go before SDL does.
    VirtualPads pads;
};

// Pads attached after the platform started arrive as controller events.
std::uint32_t attach(Fixture& f, const char* type = "xbox") {
    const std::uint32_t id = f.pads.attach(type);
    pump_for(f.platform, 3);
    return id;
}

void set_button(Fixture& f, std::uint32_t pad, int button, bool down) {
    f.pads.set_button(pad, button, down);
    pump_for(f.platform, 2);
}

TEST(PlatformStockView, F9TwiceGivesTheSettingsBackExactlyAndSavesNothing) {
    QEL_REQUIRE_DISPLAY();
    PcSettings user = test::window_settings(640, 480);
    user.gamma = 1.3f;
    user.integer_scaling = true;
    user.hd_movies = "enhanced";
    ASSERT_FALSE(matches_arcade_original(user)) << "the fixture must differ from the arcade look";
    Fixture f(user);
    Platform& p = f.platform;
    const PcSettings before = p.settings();

    testing::internal::CaptureStderr();
    press_key(p, SDL_SCANCODE_F9);
    EXPECT_TRUE(matches_arcade_original(p.settings()));
    EXPECT_TRUE(p.ui().stock_view());
    press_key(p, SDL_SCANCODE_F9);
    const std::string notices = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(p.settings() == before) << "the settings in force before the first F9 are back";
    EXPECT_FALSE(p.ui().stock_view());
    EXPECT_NE(notices.find("Stock arcade view on\nStock arcade view off\n"), std::string::npos) << notices;
    EXPECT_EQ(f.saves, 0);

    // Opening the menu leaves the view before the menu shows any setting.
    press_key(p, SDL_SCANCODE_F9);
    p.open_settings();
    EXPECT_FALSE(p.ui().stock_view());
    EXPECT_TRUE(p.settings() == before);
    EXPECT_TRUE(p.settings_open());
    press_key(p, SDL_SCANCODE_F9);
    EXPECT_FALSE(p.ui().stock_view()) << "F9 with the menu open goes to the menu";
    press_key(p, SDL_SCANCODE_F1);
    ASSERT_FALSE(p.settings_open());

    // Settings applied from outside replace what the view would give back.
    press_key(p, SDL_SCANCODE_F9);
    PcSettings imported = before;
    imported.gamma = 0.9f;
    p.apply_settings(imported);
    EXPECT_FALSE(p.ui().stock_view());
    press_key(p, SDL_SCANCODE_F9);
    press_key(p, SDL_SCANCODE_F9);
    EXPECT_TRUE(p.settings() == imported) << "F9 does not bring back the settings from before the import";
    EXPECT_EQ(f.saves, 0);
}

TEST(PlatformMenuRequest, TheStickChordAndGuideToggleTheMenuAndTheChordPressNeverReachesTheGame) {
    QEL_REQUIRE_DISPLAY();
    PcSettings s = test::window_settings(640, 480);
    s.pad_bindings[0][4] = "left_stick";  // attack
    Fixture f(s);
    Platform& p = f.platform;
    const std::uint32_t pad = attach(f);
    ASSERT_EQ(p.controllers().size(), 1u);
    ASSERT_FALSE(p.settings_open());

    set_button(f, pad, SDL_CONTROLLER_BUTTON_RIGHTSTICK, true);
    EXPECT_FALSE(p.settings_open()) << "one stick click is no chord";
    set_button(f, pad, SDL_CONTROLLER_BUTTON_LEFTSTICK, true);
    EXPECT_TRUE(p.settings_open()) << "L3 while R3 is held opens the menu";
    set_button(f, pad, SDL_CONTROLLER_BUTTON_GUIDE, true);
    set_button(f, pad, SDL_CONTROLLER_BUTTON_GUIDE, false);
    EXPECT_FALSE(p.settings_open()) << "Guide closes it";

    // Both sticks still held well past the hold time: the chord's L3 never
    // counts as the bound attack, while gameplay input is back on (East
    // is the magic button).
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    set_button(f, pad, SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_EQ(p.pads()[0].buttons & (pad_bits::kAttack | pad_bits::kMagic), pad_bits::kMagic);
    set_button(f, pad, SDL_CONTROLLER_BUTTON_B, false);

    set_button(f, pad, SDL_CONTROLLER_BUTTON_RIGHTSTICK, false);
    set_button(f, pad, SDL_CONTROLLER_BUTTON_LEFTSTICK, false);
    set_button(f, pad, SDL_CONTROLLER_BUTTON_LEFTSTICK, true);
    EXPECT_FALSE(p.settings_open());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pump_for(p, 2);
    EXPECT_NE(p.pads()[0].buttons & pad_bits::kAttack, 0u) << "a lone L3 held past 150 ms is the game's";

    set_button(f, pad, SDL_CONTROLLER_BUTTON_GUIDE, true);
    EXPECT_TRUE(p.settings_open()) << "Guide opens the menu too";
    set_button(f, pad, SDL_CONTROLLER_BUTTON_GUIDE, false);
    set_button(f, pad, SDL_CONTROLLER_BUTTON_RIGHTSTICK, true);  // L3 is still held
    EXPECT_FALSE(p.settings_open()) << "and the chord closes it";
}

constexpr std::uint32_t kValid = 1u << 31, kPlayers = 1u << 9;
constexpr std::uint32_t playing(int p) { return 1u << (4 + p); }
constexpr std::uint32_t may_join(int p) { return 1u << p; }

TEST(PlatformStartPause, StartOfAnOutOfPlaySeatReachesTheGameAndAnUnseatedPadCountsAsSeatZero) {
    QEL_REQUIRE_DISPLAY();
    PcSettings s = test::window_settings(640, 480);
    s.gamepad_device = {"auto", "auto", "auto", "none"};
    Fixture f(s);
    Platform& p = f.platform;
    std::uint32_t ids[4];
    for (std::uint32_t& id : ids) id = attach(f);
    ASSERT_EQ(p.controllers().size(), 4u);
    ASSERT_EQ(p.controllers()[2].seat, 2);
    ASSERT_EQ(p.controllers()[3].seat, -1);

    // Player 1 plays, player 3 may join: seat 2's Start is the game's.
    p.set_game_status(kValid | kPlayers | playing(0) | may_join(2));
    set_button(f, ids[2], SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_EQ(p.front_end_screen(), 0);
    EXPECT_NE(p.pads()[2].buttons & pad_bits::kStart, 0u) << "player 3 joins with Start";
    set_button(f, ids[2], SDL_CONTROLLER_BUTTON_START, false);

    // The unseated pad asks for seat 0, whose player plays.
    testing::internal::CaptureStdout();
    set_button(f, ids[3], SDL_CONTROLLER_BUTTON_START, true);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(p.front_end_screen(), 2);
    EXPECT_NE(log.find("Front end: pause menu opened by player 1\n"), std::string::npos) << log;
}

TEST(PlatformLastInput, OnlyAStrongStickMotionMarksTheControllerWithItsPromptFamily) {
    QEL_REQUIRE_DISPLAY();
    PcSettings s = test::window_settings(640, 480);
    s.glyph_style = "auto";
    Fixture f(s);
    Platform& p = f.platform;
    const std::uint32_t pad = attach(f, "playstation");
    press_key(p, SDL_SCANCODE_A);
    ASSERT_FALSE(ui_layout::last_input().pad);
    for (int value : {7000, 12000}) {
        f.pads.set_axis(pad, SDL_CONTROLLER_AXIS_LEFTX, value);
        pump_for(p, 2);
        EXPECT_FALSE(ui_layout::last_input().pad) << value;
    }
    f.pads.set_axis(pad, SDL_CONTROLLER_AXIS_LEFTX, 16001);
    pump_for(p, 2);
    EXPECT_TRUE(ui_layout::last_input().pad);
    EXPECT_EQ(ui_layout::last_input().family, 1) << "a PlayStation pad shows PlayStation prompts";

    // A forced style from the settings wins over the pad's own.
    PcSettings forced = p.settings();
    forced.glyph_style = "nintendo";
    p.apply_settings(forced);
    set_button(f, pad, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(ui_layout::last_input().family, 2);
    press_key(p, SDL_SCANCODE_A);
    EXPECT_FALSE(ui_layout::last_input().pad);
}

}  // namespace
}  // namespace qel
