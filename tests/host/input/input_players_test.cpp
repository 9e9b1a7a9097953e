// Player inputs: controller events reach the seats and stick clicks, and the
// input pass joins slot moves and the pad reader.
#include "runtime/host/input/input_players.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "runtime/settings/pc_settings.h"

namespace qel {
namespace {

// Feeds PlayerInputs controller events through on_event and polled state through read, then checks
// the pads and seats that result. The first two tests add a device with a null handle and answer
// button polls from a fake source, so they need no controller. The last one attaches an SDL
// virtual joystick, so that start, apply_settings and the added and removed events work on a
// device SDL itself lists.
struct Buttons : InputSource {
    bool key_pressed(int) override { return false; }
    int scancode_of(const std::string&) override { return 0; }
    int button(const SeatDevice& d, int b) override { return held.count({d.instance_id, b}) ? 1 : 0; }
    int axis(const SeatDevice&, int) override { return 0; }
    std::set<std::pair<std::uint32_t, int>> held;
};

// An event of the controller the seats list as `id` (SDL2's id + 1).
sdl::Event button_event(std::uint32_t id, int button, bool down) {
    sdl::Event e;
    e.type = down ? sdl::EventType::gamepad_button_down : sdl::EventType::gamepad_button_up;
    // Takes the seats' offset off again: id 3 is sent as which 2.
    e.which = static_cast<std::int32_t>(id) - 1;
    e.raw.cbutton.button = static_cast<Uint8>(button);
    return e;
}

class PlayerInputsTest : public ::testing::Test {
protected:
    // The atomics and streams stand before inputs because members are built in declaration order
    // and its constructor takes all four.
    std::atomic<std::uint32_t> request{0}, done{0};
    std::ostringstream log, errors;
    PlayerInputs inputs{request, done, log, errors};
    PcSettings settings;
    Buttons source;
};

TEST_F(PlayerInputsTest, StickChordNeverReachesTheGame) {
    settings.pad_bindings[0][4] = "left_stick";
    settings.pad_bindings[0][5] = "right_stick";
    inputs.seats().add_device(3, nullptr, {"g", "", "/p", "Pad"});
    // Buttons 7 and 8 are SDL's left and right stick clicks. The source reports both as held, so
    // the zero checked below comes from the chord, not from a missing press.
    source.held = {{3, 7}, {3, 8}};
    inputs.on_event(button_event(3, 7, true), 1000);
    inputs.on_event(button_event(3, 8, true), 1010);   // completes L3+R3
    PadPassState state;
    state.now_ticks = 2000;
    inputs.read(settings, source, state, SlotMovePass{});
    EXPECT_EQ(inputs.pads()[0].buttons, 0u);
    inputs.on_event(button_event(3, 7, false), 2100);
    inputs.on_event(button_event(3, 8, false), 2100);
    inputs.on_event(button_event(3, 7, true), 3000);   // a lone L3
    source.held = {{3, 7}};
    // With the chord released, the click counts as its binding again 200 ticks after the press.
    state.now_ticks = 3200;
    inputs.read(settings, source, state, SlotMovePass{});
    EXPECT_EQ(inputs.pads()[0].buttons, pad_bits::kAttack);
    EXPECT_EQ(inputs.config_player(0), 0);
    // Index 7 lies beyond the four seats and still answers 0.
    EXPECT_EQ(inputs.config_player(7), 0);
}

TEST_F(PlayerInputsTest, NavigationHeldAfterAMenuActionIsLatched) {
    inputs.seats().add_device(3, nullptr, {"g", "", "/p", "Pad"});
    inputs.latch_navigation_release(button_event(3, 0, true));
    EXPECT_TRUE(inputs.seats().navigation_latched());
    // The latch is dropped inside read; no other call stands between the two checks.
    inputs.read(settings, source, PadPassState{}, SlotMovePass{});
    EXPECT_FALSE(inputs.seats().navigation_latched()) << "a device without a gamepad handle releases at once";
}

TEST_F(PlayerInputsTest, ControllersFollowTheAddedAndRemovedEvents) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    sdl::prepare_gamepads();
    // Without a working controller subsystem the test is skipped, not failed.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << SDL_GetError();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Seat Pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    const auto id = static_cast<std::uint32_t>(SDL_JoystickGetDeviceInstanceID(index));
    // Only the second seat accepts a controller, so the pad must pass over seat 0.
    settings.gamepad_device = {"none", "auto", "none", "none"};
    inputs.start(settings);
    // SDL2 numbers the first joystick 0; the seats list it from 1.
    EXPECT_EQ(inputs.seats().seat_devices()[1], PlayerSeats::seat_id(static_cast<std::int32_t>(id)));
    sdl::Event added;
    added.type = sdl::EventType::gamepad_added;
    // A raw SDL id, without the one that seat_id adds.
    added.which = static_cast<std::int32_t>(id);
    inputs.on_event(added, 0);   // already listed: nothing changes
    EXPECT_EQ(inputs.seats().devices().size(), 1u);
    settings.gamepad_device = {"auto", "none", "none", "none"};
    // The pad changes seats through the settings alone, without being reconnected.
    inputs.apply_settings(settings);
    EXPECT_EQ(inputs.seats().seat_devices()[0], PlayerSeats::seat_id(static_cast<std::int32_t>(id)));
    sdl::Event removed = added;
    removed.type = sdl::EventType::gamepad_removed;
    inputs.on_event(removed, 0);
    EXPECT_TRUE(inputs.seats().devices().empty());
    // 0 marks an empty seat, so a listed id can't be 0.
    EXPECT_EQ(inputs.seats().seat_devices()[0], 0u);
    EXPECT_TRUE(errors.str().empty()) << errors.str();
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

}  // namespace
}  // namespace qel
