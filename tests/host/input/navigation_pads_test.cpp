// Interface navigation over a fake input source: a page opening latches
// exactly the navigation inputs held then (the listed buttons, the left
// stick past 8000 either way), the navigation pads leave a latched input out
// (a stick only in the direction it was held), and an input counts again
// once the release check dropped it.
#include "runtime/host/input/navigation_pads.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "runtime/host/input/input_pad_reader.h"
#include "runtime/host/input/player_seats.h"

namespace qel {
namespace {

using namespace pad_bits;

struct FakeSource : InputSource {
    bool key_pressed(int) override { return false; }
    int scancode_of(const std::string&) override { return 0; }
    int button(const SeatDevice& d, int b) override { return buttons.count({d.instance_id, b}) ? 1 : 0; }
    int axis(const SeatDevice& d, int a) override {
        const auto it = axes.find({d.instance_id, a});
        return it == axes.end() ? 0 : it->second;
    }
    std::set<std::pair<std::uint32_t, int>> buttons;
    std::map<std::pair<std::uint32_t, int>, int> axes;
};

struct Rig {
    PlayerSeats seats{"1"};
    FakeSource source;
    Rig() {
        seats.add_device(7, nullptr, {"g", "", "/a", "Pad"});  // seat 0
        seats.add_device(8, nullptr, {"g", "", "/b", "Pad"});  // seat 1
    }
};

TEST(NavigationLatch, APageOpeningLatchesTheNavigationInputsHeldThen) {
    struct Row {
        const char* what;
        int button;       // -1: the stick
        int axis, value;  // the stick's axis and position
        bool latched;
    };
    const Row rows[] = {
        {"South", SDL_CONTROLLER_BUTTON_A, 0, 0, true},
        {"East", SDL_CONTROLLER_BUTTON_B, 0, 0, true},
        {"West", SDL_CONTROLLER_BUTTON_X, 0, 0, true},
        {"North", SDL_CONTROLLER_BUTTON_Y, 0, 0, true},
        {"Start", SDL_CONTROLLER_BUTTON_START, 0, 0, true},
        {"Back", SDL_CONTROLLER_BUTTON_BACK, 0, 0, true},
        {"Guide", SDL_CONTROLLER_BUTTON_GUIDE, 0, 0, true},
        {"d-pad up", SDL_CONTROLLER_BUTTON_DPAD_UP, 0, 0, true},
        {"d-pad right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0, 0, true},
        {"left shoulder", SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0, 0, true},
        {"right shoulder", SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0, 0, true},
        {"a stick button is no navigation", SDL_CONTROLLER_BUTTON_LEFTSTICK, 0, 0, false},
        {"stick X at 8000 rests", -1, SDL_CONTROLLER_AXIS_LEFTX, 8000, false},
        {"stick X past 8000", -1, SDL_CONTROLLER_AXIS_LEFTX, 8001, true},
        {"stick Y past -8000", -1, SDL_CONTROLLER_AXIS_LEFTY, -8001, true},
        {"the right stick is no navigation", -1, SDL_CONTROLLER_AXIS_RIGHTX, 30000, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Rig g;
        if (r.button >= 0)
            g.source.buttons.insert({8, r.button});
        else
            g.source.axes[{8, r.axis}] = r.value;
        latch_held_navigation(g.seats, g.source);
        EXPECT_EQ(g.seats.navigation_latched(), r.latched);
        if (r.button >= 0) {
            EXPECT_EQ(g.seats.navigation_button_latched(8, r.button), r.latched);
            EXPECT_FALSE(g.seats.navigation_button_latched(7, r.button)) << "the other pad holds nothing";
        } else if (r.latched) {
            EXPECT_TRUE(g.seats.navigation_axis_latched(8, r.axis, r.value < 0 ? -1 : 1));
            EXPECT_FALSE(g.seats.navigation_axis_latched(8, r.axis, r.value < 0 ? 1 : -1));
        }
    }
}

TEST(NavigationLatch, TheListStartsAgainAtEveryPageOpening) {
    Rig g;
    g.seats.latch_navigation_release(7, SDL_CONTROLLER_BUTTON_A, -1, 0);  // a press that ended a capture
    latch_held_navigation(g.seats, g.source);
    EXPECT_FALSE(g.seats.navigation_latched()) << "nothing is held now";
}

TEST(NavigationPads, ALatchedInputIsLeftOutUntilItWasReleased) {
    Rig g;
    g.source.buttons.insert({7, SDL_CONTROLLER_BUTTON_A});           // accepted the page
    g.source.axes[{8, SDL_CONTROLLER_AXIS_LEFTX}] = 20000;          // pushed right
    latch_held_navigation(g.seats, g.source);

    Pads pads = navigation_pads(g.seats, g.source);
    EXPECT_EQ(pads[0].buttons, 0u) << "the South that opened the page does not accept in it";
    EXPECT_EQ(pads[1].buttons, 0u) << "the stick held right does not move";
    EXPECT_EQ(pads[0].has_controller, 1);

    // Other inputs navigate meanwhile; the stick counts the other way.
    g.source.buttons.insert({7, SDL_CONTROLLER_BUTTON_B});
    g.source.buttons.insert({7, SDL_CONTROLLER_BUTTON_DPAD_DOWN});
    g.source.axes[{8, SDL_CONTROLLER_AXIS_LEFTX}] = -20000;
    g.source.axes[{8, SDL_CONTROLLER_AXIS_LEFTY}] = -20000;
    pads = navigation_pads(g.seats, g.source);
    EXPECT_EQ(pads[0].buttons, kMagic | kDown);
    EXPECT_EQ(pads[1].buttons, kLeft | kUp);

    // The release check drops the entries (these pads have no SDL handle,
    // so they read as released): everything counts again.
    g.source.axes[{8, SDL_CONTROLLER_AXIS_LEFTX}] = 20000;
    EXPECT_FALSE(g.seats.navigation_released_pass());
    pads = navigation_pads(g.seats, g.source);
    EXPECT_EQ(pads[0].buttons, kAttack | kMagic | kDown);
    EXPECT_EQ(pads[1].buttons, kRight | kUp);
}

TEST(NavigationPads, TheStickMovesOnlyPast16000AndUnseatedPadsDoNotNavigate) {
    Rig g;
    g.seats.set_seat_settings({"none", "auto", "auto", "auto"});  // pad 8 keeps seat 1, pad 7 moves to seat 2
    ASSERT_EQ(g.seats.seat_devices()[1], 8u);
    ASSERT_EQ(g.seats.seat_devices()[2], 7u);
    g.source.axes[{7, SDL_CONTROLLER_AXIS_LEFTY}] = 16000;
    g.source.axes[{8, SDL_CONTROLLER_AXIS_LEFTY}] = 16001;
    const Pads pads = navigation_pads(g.seats, g.source);
    EXPECT_EQ(pads[0].has_controller, 0) << "seat 0 holds no pad";
    EXPECT_EQ(pads[1].buttons, kDown);
    EXPECT_EQ(pads[2].buttons, 0u);
    EXPECT_EQ(pads[3].has_controller, 0);
}

}  // namespace
}  // namespace qel
