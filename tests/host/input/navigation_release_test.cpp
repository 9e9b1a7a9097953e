// Navigation release through a real platform under a private X server, with
// SDL virtual controllers: the South, stick or d-pad that is held down in the
// very pass a page opens (the PC menu by F1, the pause menu by Escape, a host
// screen) does not navigate inside the page until it was released, and counts
// again when pressed anew.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "runtime/host/input/pad_state.h"
#include "runtime/host/input/virtual_pads.h"
#include "runtime/host/platform.h"
#include "runtime/host/ui/host_screen.h"
#include "runtime/host/ui/ui_shell.h"
#include "runtime/settings/pc_settings.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

using namespace pad_bits;

void pump_for(Platform& p, int passes) {
    for (int i = 0; i < passes; ++i) {
        p.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

struct Fixture {
    Fixture() : platform(test::window_settings(640, 480), nullptr, false, true, test::sdl_window_options()) {
        platform.set_input_without_focus(true);
        pump_for(platform, 10);
        pad = pads.attach();  // the diagnostic pad: its d-pad is buttons
        pump_for(platform, 3);
    }
    Platform platform;
    VirtualPads pads;  // after the platform: the pads go before SDL does
    std::uint32_t pad = 0;
    std::uint32_t nav() { return platform.ui().context().input().nav_buttons(); }
};

struct IdleScreen final : HostScreen {
    bool process_event(const SDL_Event&) override { return false; }
    void draw(float) override {}
    bool done() const override { return false; }
};

struct Input {
    const char* name;
    std::function<void(Fixture&, bool down)> set;
    std::uint32_t bit;
};

struct Page {
    const char* name;
    // Opens the page in the same pass that first sees the input held.
    std::function<void(Fixture&)> open;
    std::function<bool(Platform&)> shown;
    // South pressed anew chooses the selected entry (the pause's Resume),
    // which closes the page.
    bool south_chooses = false;
};

TEST(NavigationRelease, TheInputThatIsHeldWhenAPageOpensActsInsideItOnlyAfterItsRelease) {
    QEL_REQUIRE_DISPLAY();
    const Input inputs[] = {
        {"South", [](Fixture& f, bool down) { f.pads.set_button(f.pad, SDL_CONTROLLER_BUTTON_A, down); }, kAttack},
        {"the stick pushed right",
         [](Fixture& f, bool down) { f.pads.set_axis(f.pad, SDL_CONTROLLER_AXIS_LEFTX, down ? 30000 : 0); }, kRight},
        {"d-pad down",
         [](Fixture& f, bool down) { f.pads.set_button(f.pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, down); }, kDown},
    };
    const Page pages[] = {
        {"the PC menu by F1",
         [](Fixture& f) {
             test::push_key(f.platform, SDL_SCANCODE_F1);
             f.platform.pump();
         },
         [](Platform& p) { return p.settings_open(); }},
        {"the pause menu by Escape",
         [](Fixture& f) {
             test::push_key(f.platform, SDL_SCANCODE_ESCAPE);
             f.platform.pump();
         },
         [](Platform& p) { return p.front_end_screen() == 2; },
         true},
        {"a host screen",
         [](Fixture& f) {
             SDL_JoystickUpdate();  // the controller's new state, before the pass sees its event
             f.platform.show_screen(std::make_shared<IdleScreen>());
             f.platform.pump();
         },
         [](Platform& p) { return p.screen_active(); }},
    };
    for (const Page& page : pages) {
        for (const Input& in : inputs) {
            SCOPED_TRACE(std::string(in.name) + " held as " + page.name + " opens");
            Fixture f;
            in.set(f, true);
            page.open(f);
            ASSERT_TRUE(page.shown(f.platform));
            pump_for(f.platform, 3);
            EXPECT_EQ(f.nav() & in.bit, 0u) << "held since the page opened";

            in.set(f, false);
            pump_for(f.platform, 3);
            in.set(f, true);
            pump_for(f.platform, 3);
            EXPECT_NE(f.nav() & in.bit, 0u) << "pressed anew inside the page";
            const bool chosen = page.south_chooses && in.bit == kAttack;
            ASSERT_EQ(page.shown(f.platform), !chosen) << (chosen ? "Resume was chosen" : "the page stays");
        }
    }
}

}  // namespace
}  // namespace qel
