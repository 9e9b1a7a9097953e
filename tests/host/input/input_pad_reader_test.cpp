// Pad reader: keyboard and controller bindings into pad states over a fake
// input source, with the START rules of free players, the South latch,
// the stick's threshold and sensitivity, gameplay suppression, the health
// key and the operator switches.
#include "runtime/host/input/input_pad_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "runtime/settings/pc_settings.h"

namespace qel {
namespace {

using namespace pad_bits;

struct FakeSource : InputSource {
    bool key_pressed(int scancode) override { return keys.count(scancode) > 0; }
    int scancode_of(const std::string& name) override {
        ++lookups;
        return name == "F2" ? 59 : name == "F3" ? 60 : 0;
    }
    int button(const SeatDevice& d, int b) override { return buttons.count({d.instance_id, b}) ? 1 : 0; }
    int axis(const SeatDevice& d, int a) override {
        const auto it = axes.find({d.instance_id, a});
        return it == axes.end() ? 0 : it->second;
    }
    std::set<int> keys;
    std::set<std::pair<std::uint32_t, int>> buttons;
    std::map<std::pair<std::uint32_t, int>, int> axes;
    int lookups = 0;
};

class PadReaderTest : public ::testing::Test {
protected:
    PadReaderTest() {
        s.key_test = "F2";
        s.key_service = "";
        s.key_tilt = "";
        // Player 1 on the keyboard: W S A D J K L Return 5 H as scancodes 1..10.
        std::array<std::array<int, 10>, 4> keys{};
        for (int a = 0; a < 10; ++a) keys[0][a] = 1 + a;
        reader.set_key_bindings(keys);
        seats.set_seat_settings({"none", "auto", "auto", "none"});
        seats.add_device(7, nullptr, {"g", "", "/a", "Pad"});
        seats.add_device(8, nullptr, {"g", "", "/b", "Pad"});
    }
    const Pads& pass() {
        reader.read(s, seats, source, state);
        return reader.pads();
    }

    PcSettings s;
    PlayerSeats seats{"1"};
    FakeSource source;
    PadReader reader;
    PadPassState state;
};

TEST_F(PadReaderTest, KeysAndButtonsSetActionBits) {
    source.keys = {3, 5, 8};                       // A (left), J (attack), Return (start)
    source.buttons = {{7, 11}, {7, 2}};            // pad 2: dpad up, west (turbo)
    s.start_opens_pause = false;
    const Pads& pads = pass();
    EXPECT_EQ(pads[0].buttons, kLeft | kAttack | kStart);
    EXPECT_EQ(pads[0].digital, pads[0].buttons);
    EXPECT_EQ(pads[0].has_controller, 0);
    EXPECT_EQ(pads[1].buttons, kUp | kTurbo);
    EXPECT_EQ(pads[1].has_controller, 1);
    EXPECT_EQ(pads[2].buttons, 0u);
    EXPECT_EQ(pads[2].has_controller, 1);
    EXPECT_EQ(pads[3].has_controller, 0);
}

TEST_F(PadReaderTest, StickThresholdIsStrictAndStickDirectionsStayOutOfDigital) {
    s.analog_deadzone[1] = 12000;
    source.axes[{7, 0}] = 12000;
    source.axes[{7, 1}] = -12001;
    const Pads& pads = pass();
    EXPECT_EQ(pads[1].buttons, kUp) << "exactly the dead zone sets no direction; one unit more does";
    EXPECT_EQ(pads[1].digital, 0u);
    EXPECT_EQ(pads[1].stick_x, 12000);
    EXPECT_EQ(pads[1].stick_y, -12001);

    s.stick_sensitivity[1] = 2.5f;
    source.axes[{7, 0}] = 20000;
    source.axes[{7, 1}] = -3;
    pass();
    EXPECT_EQ(reader.pads()[1].stick_x, 32767) << "clamped";
    EXPECT_EQ(reader.pads()[1].stick_y, -7) << "truncated toward zero";
}

TEST_F(PadReaderTest, TriggersAndStickButtons) {
    s.pad_bindings[1][4] = "right_trigger";
    s.pad_bindings[1][5] = "left_stick";
    source.axes[{7, 5}] = 16000;
    pass();
    EXPECT_EQ(reader.pads()[1].buttons & kAttack, 0u) << "16000 is not above the threshold";
    source.axes[{7, 5}] = 16001;
    source.buttons.insert({7, 7});
    seats.track_stick_click(7, 7, true, 1000, false);
    state.now_ticks = 1100;
    pass();
    EXPECT_EQ(reader.pads()[1].buttons, kAttack) << "a stick button counts only after 150 ms";
    state.now_ticks = 1150;
    pass();
    EXPECT_EQ(reader.pads()[1].buttons, kAttack | kMagic);
}

TEST_F(PadReaderTest, StartModeJoinsFreePlayersWithSouthOrStart) {
    s.start_opens_pause = true;
    // Player 2 may join (bit 1), a game with players runs.
    state.game_status = (1u << 31) | (1u << 9) | (1u << 1) | (1u << 4);
    source.buttons = {{7, 6}};
    pass();
    EXPECT_EQ(reader.pads()[1].buttons, kStart) << "Start of a free player is its START";
    source.buttons = {{7, 0}};
    pass();
    EXPECT_EQ(reader.pads()[1].buttons, kStart) << "South joins, and is not also the attack it is bound to";
    EXPECT_EQ(reader.south_latch(1), 1);
    // The player joined (bit 1 clear, playing); South held from the join
    // stays latched until released.
    state.game_status = (1u << 31) | (1u << 9) | (1u << 5) | (1u << 4);
    pass();
    EXPECT_EQ(reader.pads()[1].buttons, 0u);
    source.buttons.clear();
    pass();
    EXPECT_EQ(reader.south_latch(1), 0);
    source.buttons = {{7, 0}};
    pass();
    EXPECT_EQ(reader.pads()[1].buttons, kAttack);
    // A playing player's Start never acts as the arcade START in start mode.
    source.buttons = {{7, 6}};
    pass();
    EXPECT_EQ(reader.pads()[1].buttons, 0u);
    s.start_opens_pause = false;
    pass();
    EXPECT_EQ(reader.pads()[1].buttons, kStart);
}

// In a party seat 0's pad plays this PC's game player: its Start and South
// follow that player's seat, and the Start is the arcade START only when it
// can join the game (a credit, or free play: no coins go in for it); a
// Start that cannot join is the pause menu's, not the game's.
TEST_F(PadReaderTest, APartysPadFollowsThePartysPlayer) {
    PlayerSeats party_seats{"1"};
    party_seats.set_seat_settings({"auto", "none", "none", "none"});
    party_seats.add_device(9, nullptr, {"g", "", "/c", "Pad"});
    s.start_opens_pause = true;
    constexpr std::uint32_t kPlay = (1u << 31) | (1u << 9);
    struct Case {
        const char* name;
        int party_player;
        std::uint32_t status;
        int button;  // 6 Start, 0 South
        std::uint32_t buttons;
    };
    const Case cases[] = {
        {"player 2 out of play, no credit: Start is not START", 1, kPlay | (1u << 4) | (1u << 1), 6, 0},
        {"player 2 out of play with a credit: Start joins", 1, kPlay | (1u << 4) | (1u << 1) | (1u << 16), 6, kStart},
        {"player 2 out of play, free play: Start joins", 1, kPlay | (1u << 4) | (1u << 1) | (1u << 10), 6, kStart},
        {"player 2 out of play: South presses START", 1, kPlay | (1u << 4) | (1u << 1), 0, kStart},
        {"player 2 in play: South is its attack", 1, kPlay | (1u << 4) | (1u << 5) | (1u << 16), 0, kAttack},
        {"player 2's seat not open: Start is nothing", 1, kPlay | (1u << 4) | (1u << 16), 6, 0},
        {"player 1's seat open is not player 2's", 1, kPlay | (1u << 0) | (1u << 5) | (1u << 16), 6, 0},
        {"outside a party seat 0 is player 1", -1, kPlay | (1u << 0) | (1u << 5), 6, kStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.party_player = c.party_player;
        state.game_status = c.status;
        source.buttons = {{9, c.button}};
        reader.read(s, party_seats, source, state);
        EXPECT_EQ(reader.pads()[0].buttons, c.buttons);
        source.buttons.clear();
        reader.read(s, party_seats, source, state);  // released: the South latch lets go
    }
}

TEST_F(PadReaderTest, SuppressedGameplayWaitsUntilEveryPadIsAtRest) {
    source.keys = {5};
    reader.suppress_gameplay();
    pass();
    EXPECT_EQ(reader.pads()[0].buttons, 0u);
    EXPECT_TRUE(reader.gameplay_suppressed());
    source.keys.clear();
    source.axes[{8, 0}] = 30000;   // 8-way: a pushed stick is not at rest
    pass();
    EXPECT_TRUE(reader.gameplay_suppressed());
    source.axes[{8, 0}] = 0;
    pass();
    EXPECT_FALSE(reader.gameplay_suppressed());
    source.keys = {5};
    pass();
    EXPECT_EQ(reader.pads()[0].buttons, kAttack);
    state.focused = false;
    pass();
    EXPECT_EQ(reader.pads()[0].buttons, 0u) << "no focus, no input";
    EXPECT_EQ(reader.pads()[1].has_controller, 1);
    state.input_without_focus = true;
    pass();
    EXPECT_EQ(reader.pads()[0].buttons, kAttack);
    state.menu_open = true;
    pass();
    EXPECT_EQ(reader.pads()[0].buttons, 0u);
}

TEST(PadNeutral, FortyNineWayCentreZone) {
    Pads pads{};
    EXPECT_TRUE(PadReader::gameplay_neutral(pads, true));
    pads[2].stick_x = 3000;    // code 61: inside 0x30..0x3f
    pads[2].buttons = kRight;  // a stick direction only
    EXPECT_TRUE(PadReader::gameplay_neutral(pads, true));
    EXPECT_FALSE(PadReader::gameplay_neutral(pads, false));
    pads[2].stick_x = 6000;    // code 66
    EXPECT_FALSE(PadReader::gameplay_neutral(pads, true));
    pads[2] = {};
    pads[1].buttons = kCoin;
    EXPECT_FALSE(PadReader::gameplay_neutral(pads, true));
}

TEST_F(PadReaderTest, HealthPressAsksTheFrontEndOncePerPress) {
    state.game_status = (1u << 31) | (1u << 9) | (1u << 4);   // player 1 playing
    source.keys = {10};
    pass();
    pass();
    EXPECT_EQ(reader.take_health_request(), 0);
    EXPECT_EQ(reader.take_health_request(), -1);
    source.keys.clear();
    pass();
    state.menu_open = true;
    source.keys = {10};
    pass();
    EXPECT_EQ(reader.take_health_request(), -1) << "not while the menu is open";
}

TEST_F(PadReaderTest, OperatorSwitchesFromKeysAndAnyController) {
    s.pad_service = "back";
    source.keys = {59};
    source.buttons = {{8, 4}};
    pass();
    EXPECT_EQ(reader.operator_switches(), 0x3u);
    pass();
    EXPECT_EQ(source.lookups, 1) << "names are looked up only when they change";
    s.key_tilt = "F3";
    source.keys = {59, 60};
    pass();
    EXPECT_EQ(source.lookups, 2);
    EXPECT_EQ(reader.operator_switches(), 0x7u);
    state.focused = false;
    pass();
    EXPECT_EQ(reader.operator_switches(), 0x0u);
    state.input_without_focus = true;
    pass();
    EXPECT_EQ(reader.operator_switches(), 0x2u) << "keys need focus; controllers may act without it";
    state.focused = true;
    state.front_end_screen_open = true;
    pass();
    EXPECT_EQ(reader.operator_switches(), 0x0u);
}

// The operator menu's pulse: the test switch reads pressed until the
// deadline, without a key, but not while the menu, a front-end screen or a
// host screen is open.
TEST_F(PadReaderTest, OperatorTestPulseHoldsUntilItsDeadlineUnlessAScreenIsOpen) {
    struct Case {
        const char* what;
        std::uint64_t now;
        bool menu, front_end, host_screen;
        std::uint32_t expected;
    };
    for (const Case& c : {Case{"held before the deadline", 1499, false, false, false, 0x1},
                          Case{"over at the deadline", 1500, false, false, false, 0x0},
                          Case{"not while the menu is open", 100, true, false, false, 0x0},
                          Case{"not under a front-end screen", 100, false, true, false, 0x0},
                          Case{"not under a host screen", 100, false, false, true, 0x0}}) {
        state.now_ticks = c.now;
        state.operator_test_until = 1500;
        state.menu_open = c.menu;
        state.front_end_screen_open = c.front_end;
        state.host_screen_open = c.host_screen;
        pass();
        EXPECT_EQ(reader.operator_switches(), c.expected) << c.what;
    }
    state = PadPassState{};
    state.now_ticks = 100;
    pass();
    EXPECT_EQ(reader.operator_switches(), 0x0u) << "no pulse";
}

TEST(GamepadTokens, ButtonNumbers) {
    EXPECT_EQ(gamepad_button_of("south"), 0);
    EXPECT_EQ(gamepad_button_of("start"), 6);
    EXPECT_EQ(gamepad_button_of("right_shoulder"), 10);
    EXPECT_EQ(gamepad_button_of("left_paddle1"), 17);
    EXPECT_EQ(gamepad_button_of("misc6"), 25);
    EXPECT_EQ(gamepad_button_of("guide"), -1);
    EXPECT_EQ(gamepad_button_of(""), -1);
    EXPECT_EQ(gamepad_trigger_of("left_trigger"), 4);
    EXPECT_EQ(gamepad_trigger_of("right_trigger"), 5);
}

}  // namespace
}  // namespace qel
