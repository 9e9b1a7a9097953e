// A title join over a real platform (SDL's offscreen video, dummy audio)
// and the real live input, in the diagnostic join context of
// QEL_FRONT_END_DEMO_SLOTS=open: a virtual pad's South on the title claims
// seat 1, the launch hold begins, and the front-end pass starts that
// player's Start Game in the live input, which the run thread presses in.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/host/input/virtual_pads.h"
#include "runtime/host/ui/front_end/front_end_model.h"
#include "tests/app/front_end_rig.h"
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
    test::FrontEndRig<NoHeroSaves> rig(false, false);
    rig.platform.set_input_without_focus(true);  // the offscreen window never has focus
    auto main_loop_pass = [&] {
        rig.main_loop_pass();
        rig.platform.present_idle();
    };
    VirtualPads pads;
    const std::uint32_t pad = pads.attach("xbox");
    rig.platform.show_title();
    rig.platform.set_game_status(0x80000100u);  // the game runs its title modes
    front_end::Model& m = rig.platform.front_end();
    ASSERT_TRUE(test::eventually([&] {
        main_loop_pass();
        return m.join_enabled();
    })) << "each drawn frame installs the demo context over the title";
    EXPECT_EQ(m.join().seats[0].state, front_end::kSeatFree);

    pads.set_button(pad, SDL_CONTROLLER_BUTTON_A, true);
    ASSERT_TRUE(test::eventually(
        [&] {
            main_loop_pass();
            return rig.log.str().find("Front end: Start Game for player 1 (controller)\n") != std::string::npos;
        },
        std::chrono::milliseconds(2), 120))
        << rig.log.str() << " seat 1 state " << m.join().seats[0].state;
    pads.set_button(pad, SDL_CONTROLLER_BUTTON_A, false);
    main_loop_pass();
    EXPECT_EQ(m.join().seats[0].state, front_end::kSeatStarting) << "its start is under way";
    EXPECT_EQ(m.join().seats[0].name, "Controller") << "a pad outside the demo's list";
    EXPECT_TRUE(m.starting()) << "the launch hold covers the picture";
    EXPECT_EQ(rig.platform.front_end_screen(), 1);
    EXPECT_EQ(rig.live.request().player, 0) << "the live input presses player 1's coin and START for the run thread";
    EXPECT_EQ(rig.live.request().kind, 1) << "Start Game";
    EXPECT_EQ(rig.host.title_join_slots()[1], 0) << "one pad, one seat";
}

}  // namespace
}  // namespace qel
