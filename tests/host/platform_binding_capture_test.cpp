// The Controls page's binding capture through a real platform under a
// private X server, with an SDL virtual controller seated for player 1: a
// right trigger held when listening begins binds only after it fell below
// the release level and was pressed again; R3 held and L3 pressed cancels;
// unplugging the controller ends the capture with the binding unchanged;
// the vibration test reaches the controller's motors.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "runtime/host/input/virtual_pads.h"
#include "runtime/host/platform.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"
#include "runtime/host/ui/ui_shell.h"
#include "runtime/settings/pc_settings.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

void pump_for(Platform& p, int passes) {
    for (int i = 0; i < passes; ++i) {
        p.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The menu open on its Controls tab over a platform with one seated pad.
struct CaptureFixture {
    CaptureFixture()
        : platform(test::window_settings(640, 480), [](const PcSettings&) {}, false, true, test::sdl_window_options()) {
        platform.set_input_without_focus(true);
        pump_for(platform, 10);
        pad = pads.attach("xbox");
        pump_for(platform, 3);
        platform.open_settings();
        menu().set_tab(3);
        pump_for(platform, 3);
    }
    PcMenu& menu() { return platform.ui().menu(); }
    PcMenu::Impl& m() { return menu().impl(); }
    // As the Fight row's controller chip, then "Change binding".
    void listen() {
        m().capture.player = 0;
        m().capture.action = 4;
        m().capture.controller = true;
        m().capture.phase = 1;
        m().start_capture();
    }
    // A trigger at `v` (0..32767) as the controller reports it: the pad's
    // mapping spreads the trigger over the whole joystick axis.
    void trigger(int a, int v) {
        pads.set_axis(pad, a, 2 * v - 32768);
        pump_for(platform, 2);
    }
    void button(int b, bool down) {
        pads.set_button(pad, b, down);
        pump_for(platform, 2);
    }

    Platform platform;
    VirtualPads pads;  // after the platform: the pads go before SDL does
    std::uint32_t pad = 0;
};

TEST(PlatformBindingCapture, AHeldRightTriggerBindsOnlyAfterItsRelease) {
    QEL_REQUIRE_DISPLAY();
    CaptureFixture f;
    ASSERT_TRUE(f.menu().is_open());
    ASSERT_EQ(f.platform.controllers().size(), 1u);
    f.trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    f.listen();
    EXPECT_EQ(f.m().capture.start_device, f.pad) << "the pad seated for player 1 answers";
    EXPECT_EQ(f.m().capture.trigger_ready[f.pad], (std::array<bool, 2>{true, false}));
    f.trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000);
    f.trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    EXPECT_TRUE(f.menu().capturing()) << "pressing it further binds nothing";
    f.trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 2000);
    EXPECT_TRUE(f.menu().capturing());
    f.trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 20000);
    EXPECT_FALSE(f.menu().capturing());
    EXPECT_EQ(f.menu().draft().pad_bindings[0][4], "right_trigger");
    EXPECT_EQ(f.menu().status_note(), "Binding updated");
    EXPECT_TRUE(f.menu().is_open());
}

TEST(PlatformBindingCapture, RightStickHeldAndLeftStickPressedCancels) {
    QEL_REQUIRE_DISPLAY();
    CaptureFixture f;
    f.button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, true);  // before listening
    f.listen();
    f.button(SDL_CONTROLLER_BUTTON_LEFTSTICK, true);
    EXPECT_FALSE(f.menu().capturing());
    EXPECT_EQ(f.menu().status_note(), "Binding edit cancelled");
    EXPECT_EQ(f.menu().draft().pad_bindings[0][4], "south");
    EXPECT_TRUE(f.menu().is_open()) << "the chord that cancels does not also close the menu";
    f.button(SDL_CONTROLLER_BUTTON_LEFTSTICK, false);
    f.button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, false);

    // A lone stick click binds.
    f.listen();
    f.button(SDL_CONTROLLER_BUTTON_LEFTSTICK, true);
    EXPECT_EQ(f.menu().draft().pad_bindings[0][4], "left_stick");
}

TEST(PlatformBindingCapture, UnpluggingThePlayersControllerEndsTheCaptureUnchanged) {
    QEL_REQUIRE_DISPLAY();
    CaptureFixture f;
    f.listen();
    ASSERT_TRUE(f.menu().capturing());
    f.pads.detach(f.pad);
    pump_for(f.platform, 3);
    EXPECT_FALSE(f.menu().capturing());
    EXPECT_EQ(f.menu().status_note(), "Controller disconnected; binding unchanged");
    EXPECT_EQ(f.menu().draft().pad_bindings[0][4], "south");
    EXPECT_TRUE(f.platform.controllers().empty()) << "the platform handled the removal too";
}

TEST(PlatformBindingCapture, TheVibrationTestReachesThePlayersController) {
    QEL_REQUIRE_DISPLAY();
    CaptureFixture f;
    ASSERT_TRUE(f.m().callbacks.host_action);
    testing::internal::CaptureStdout();
    f.m().callbacks.host_action("rumble_test:0:70");
    const std::string out = testing::internal::GetCapturedStdout();
    pump_for(f.platform, 2);
    const VirtualRumble r = f.pads.rumble(f.pad);
    EXPECT_GE(r.calls, 1u);
    EXPECT_NEAR(r.low, 65535 * 0.7, 1.0);
    EXPECT_NEAR(r.high, 65535 * 0.7, 1.0);
    EXPECT_NE(out.find("Rumble test: player 1 at 70% on "), std::string::npos) << out;
    EXPECT_THROW(f.m().callbacks.host_action("rumble_test:1:70"), std::runtime_error) << "player 2 has no controller";
}

}  // namespace
}  // namespace qel
