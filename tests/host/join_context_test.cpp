// The title's join context as the platform rebuilds it at every pump: joins
// off, the players' controller assignments ("auto" for an unset one and for
// one bound to a session that is gone), the connected pads with their
// family labels, and each player's START key as their join key.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/host/input/virtual_pads.h"
#include "runtime/host/platform.h"
#include "runtime/host/ui/front_end/front_end_model.h"
#include "tests/host/window_fixture.h"

namespace qel {
namespace {

// Set before SDL starts and before any thread exists.
[[maybe_unused]] const bool g_drivers = [] {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    return true;
}();

TEST(JoinContext, EveryPumpHandsAFreshContextWithJoinsOff) {
    PcSettings settings = test::window_settings(320, 240);
    settings.gamepad_device = {"auto", "pad-b", "pad-c:session:gone:3", "none"};
    settings.key_bindings[0][7] = "Return";
    settings.key_bindings[1][7] = "Keypad Enter";
    settings.key_bindings[2][7] = "";
    Platform platform(settings, nullptr, false, true, test::sdl_window_options());
    VirtualPads pads;
    const std::uint32_t pad_id = pads.attach("xbox");  // the seats' id, as the front end knows pads
    platform.pump();
    platform.pump();
    front_end::Model& m = platform.front_end();
    EXPECT_FALSE(m.join_enabled());
    EXPECT_EQ(m.join_devices(), (front_end::JoinDevices{"auto", "pad-b", "auto", "none"}));
    EXPECT_EQ(m.join_keys(), (std::array<std::uint32_t, 4>{SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER, 0, 0}));
    const front_end::JoinPadInfo* pad = m.pad_info(pad_id);
    ASSERT_NE(pad, nullptr) << "the connected pad";
    EXPECT_FALSE(pad->identity.empty());
    EXPECT_FALSE(pad->label.empty());

    // A context switched on (as the diagnostic demo's is) lasts until the next pump.
    front_end::JoinContext on;
    on.enabled = true;
    on.join_keys = {1, 2, 3, 4};
    m.set_join_context(on);
    ASSERT_TRUE(m.join_enabled());
    platform.pump();
    EXPECT_FALSE(m.join_enabled());
    EXPECT_EQ(m.join_keys()[2], 0u);
}

}  // namespace
}  // namespace qel
