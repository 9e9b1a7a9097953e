// A title join over a real platform (SDL's offscreen video, dummy audio)
// and the real live input, in the diagnostic join context of
// QEL_FRONT_END_DEMO_SLOTS=open: a virtual pad's South on the title claims
// seat 1, the launch hold begins, and the front-end pass starts that
// player's Start Game in the live input, which the run thread presses in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "runtime/app/run/front_end_adapters.h"
#include "runtime/app/run/platform_adapters.h"
#include "runtime/host/input/virtual_pads.h"
#include "runtime/host/platform.h"
#include "runtime/host/ui/front_end/front_end_model.h"
#include "runtime/session/attract/attract_curtain.h"
#include "runtime/session/input/live_input.h"
#include "tests/host/window_fixture.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

// Set before SDL starts, before any thread exists and before the front end
// reads its settings.
[[maybe_unused]] const bool g_environment = [] {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("QEL_FRONT_END_DEMO_SLOTS", "open", 1);
    return true;
}();

TEST(FrontEndTitleJoin, AVirtualPadJoinsOnTheTitleAndThePassStartsItsGame) {
    Platform platform(test::window_settings(640, 480), nullptr, false, false, test::sdl_window_options());
    platform.set_input_without_focus(true);  // the offscreen window never has focus
    LiveInputHostAdapter live_host(platform);
    LiveInput live(live_host, false, false);
    std::ostringstream injector_log, log;
    live.set_log(injector_log);
    PlatformFrontEndHost host(platform);
    LiveFrontEndInput input(live);
    NoHeroSaves saves;
    FrontEndPassState state;
    std::atomic<bool> attract_allowed{false}, demo_active{false}, exit_to_menu{false};
    std::atomic<std::uint8_t> wipe{0};
    std::string new_game_hero;
    bool saves_before_profile = false;
    AttractCurtain curtain;
    FrontEndPass pass(state, host, input, saves,
                      FrontEndPass::Flags{&attract_allowed, &demo_active, &exit_to_menu, &wipe, &new_game_hero,
                                          &saves_before_profile},
                      curtain, nullptr, &log);
    auto main_loop_pass = [&] {
        live.poll_host();
        pass();
        platform.present_idle();
    };
    VirtualPads pads;
    const std::uint32_t pad = pads.attach("xbox");
    platform.show_title();
    platform.set_game_status(0x80000100u);  // the game runs its title modes
    front_end::Model& m = platform.front_end();
    ASSERT_TRUE(test::eventually([&] {
        main_loop_pass();
        return m.join_enabled();
    })) << "each drawn frame installs the demo context over the title";
    EXPECT_EQ(m.join().seats[0].state, front_end::kSeatFree);

    pads.set_button(pad, SDL_CONTROLLER_BUTTON_A, true);
    ASSERT_TRUE(test::eventually(
        [&] {
            main_loop_pass();
            return log.str().find("Front end: Start Game for player 1 (controller)\n") != std::string::npos;
        },
        std::chrono::milliseconds(2), 120))
        << log.str() << " seat 1 state " << m.join().seats[0].state;
    pads.set_button(pad, SDL_CONTROLLER_BUTTON_A, false);
    main_loop_pass();
    EXPECT_EQ(m.join().seats[0].state, front_end::kSeatStarting) << "its start is under way";
    EXPECT_EQ(m.join().seats[0].name, "Controller") << "a pad outside the demo's list";
    EXPECT_TRUE(m.starting()) << "the launch hold covers the picture";
    EXPECT_EQ(platform.front_end_screen(), 1);
    EXPECT_EQ(live.request().player, 0) << "the live input presses player 1's coin and START for the run thread";
    EXPECT_EQ(live.request().kind, 1) << "Start Game";
    EXPECT_EQ(host.title_join_slots()[1], 0) << "one pad, one seat";
}

}  // namespace
}  // namespace qel
