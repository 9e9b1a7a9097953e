// Player seats: controller identities, seat assignment, the join list, stick
// clicks and slot-move targets, over listed facts and over SDL's virtual
// game controllers (no window needed).
#include "runtime/host/input/player_seats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace qel {
namespace {

// Checks how controllers get identities and seats, and the helpers around that: labels, the join
// list, stick clicks, slot moves and latched navigation. Most tests add devices from plain facts
// with a null handle, so identity and seating run without hardware; the VirtualControllers tests
// go through SDL and open real handles. A device's facts and the run's session token make its
// identity, seat settings name controllers by that identity, and each add, removal or change of
// settings is followed by a look at the seats. The facts share this GUID, so devices differ only
// by serial, path, name and instance id.
const std::string kGuid = "03000000de280000ff11000001000000";

ControllerFacts facts(const std::string& serial, const std::string& path, const std::string& name = "Pad") {
    return {kGuid, serial, path, name};
}

// Identities contain these hashes and seat settings are compared with identities, so a different
// hash would leave explicit seats without their controller.
TEST(IdentityHash, FnvOneA64InHexadecimal) {
    EXPECT_EQ(identity_hash(""), "cbf29ce484222325");
    EXPECT_EQ(identity_hash("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(identity_hash("foobar"), "85944171f73967e8");
}

// The identity uses whatever lasting facts exist: serial and path, or one of them alone. Only when
// both are missing does it fall back to the session token and instance id, as in ":session:77:3".
TEST(PlayerSeatsIdentity, SerialPathOrSession) {
    PlayerSeats seats("77");
    seats.add_device(1, nullptr, facts("SN1", "/dev/input/event3"));
    seats.add_device(2, nullptr, facts("", "/dev/input/event4", ""));
    seats.add_device(3, nullptr, facts("", ""));
    seats.add_device(3, nullptr, facts("other", "")) ;   // already listed: ignored
    ASSERT_EQ(seats.devices().size(), 3u);
    EXPECT_EQ(seats.devices()[0].identity,
              kGuid + ":serial:" + identity_hash("SN1") + ":path:" + identity_hash("/dev/input/event3"));
    EXPECT_EQ(seats.devices()[0].name, "Pad");
    EXPECT_FALSE(seats.devices()[0].session_only);
    EXPECT_EQ(seats.devices()[1].identity, kGuid + ":path:" + identity_hash("/dev/input/event4"));
    EXPECT_EQ(seats.devices()[1].name, "Controller");
    // No serial and no path: an identity for this run only.
    EXPECT_EQ(seats.devices()[2].identity, kGuid + ":session:77:3");
    EXPECT_EQ(seats.devices()[2].name, "Pad (session only)");
    EXPECT_TRUE(seats.devices()[2].session_only);
}

TEST(PlayerSeatsIdentity, IdenticalControllersBothGetSessionIdentities) {
    PlayerSeats seats("9");
    seats.add_device(5, nullptr, facts("SAME", "/p"));
    // Copied before the twin arrives, because adding the twin rewrites the identity of the device
    // that is already listed.
    const std::string lasting = seats.devices()[0].identity;
    seats.add_device(6, nullptr, facts("SAME", "/p"));
    // The third twin must still be recognised after the first two were renamed; base_identity
    // keeps the shared value for all of them.
    seats.add_device(8, nullptr, facts("SAME", "/p"));
    ASSERT_EQ(seats.devices().size(), 3u);
    EXPECT_EQ(seats.devices()[0].identity, lasting + ":session:9:5") << "the first one's identity changes";
    EXPECT_EQ(seats.devices()[1].identity, lasting + ":session:9:6");
    EXPECT_EQ(seats.devices()[2].identity, lasting + ":session:9:8");
    for (const SeatDevice& d : seats.devices()) {
        EXPECT_EQ(d.base_identity, lasting);
        EXPECT_EQ(d.name, "Pad (session only)") << "suffix added once";
        EXPECT_TRUE(d.session_only);
    }
}

// Instance ids are given out anew in each run, so a session identity means something only under
// its own token. Anything without a session part passes through unchanged, connected or not.
TEST(SeatSettings, SessionIdentitiesOfAnotherRunReadAsAuto) {
    EXPECT_EQ(normalise_seat_setting("g:session:123:4", "123"), "g:session:123:4");
    EXPECT_EQ(normalise_seat_setting("g:session:999:4", "123"), "auto");
    // "1234" begins with the current token "123", so a prefix comparison would wrongly accept it.
    EXPECT_EQ(normalise_seat_setting("g:session:1234:4", "123"), "auto") << "the token is matched whole";
    EXPECT_EQ(normalise_seat_setting("g:serial:ab", "123"), "g:serial:ab");
    EXPECT_EQ(normalise_seat_setting("none", "123"), "none");
}

class SeatAssignment : public ::testing::Test {
protected:
    // Without a path the identity has only its serial part, which is exactly what id_of()
    // rebuilds.
    void add(std::uint32_t id, const std::string& serial) { seats.add_device(id, nullptr, facts(serial, "")); }
    std::string id_of(const std::string& serial) const { return kGuid + ":serial:" + identity_hash(serial); }
    using Seats = std::array<std::uint32_t, 4>;
    PlayerSeats seats{"5"};
};

TEST_F(SeatAssignment, AutoSeatsKeepTheirControllerAndTakeNewOnesInOrder) {
    seats.set_seat_settings({"auto", "auto", "none", "none"});
    add(10, "A");
    EXPECT_EQ(seats.seat_devices(), (Seats{10, 0, 0, 0}));
    add(11, "B");
    EXPECT_EQ(seats.seat_devices(), (Seats{10, 11, 0, 0}));
    // Removal does not move the remaining controllers up: device 11 stays in seat 2, so a player
    // keeps the seat when another one unplugs.
    seats.remove(10);
    EXPECT_EQ(seats.seat_devices(), (Seats{0, 11, 0, 0})) << "seat 2 keeps its controller; seat 1 stays empty";
    add(12, "C");
    EXPECT_EQ(seats.seat_devices(), (Seats{12, 11, 0, 0})) << "the empty seat takes the next free controller";
    EXPECT_EQ(seats.seat_device(0)->identity, id_of("C"));
    // Seat 3 is set to "none", so it has no device to return.
    EXPECT_EQ(seats.seat_device(2), nullptr);
    seats.remove(99);   // unknown: assigns again, changes nothing
    EXPECT_EQ(seats.seat_devices(), (Seats{12, 11, 0, 0}));
}

TEST_F(SeatAssignment, ExplicitIdentitiesClaimFirstAndNeverFallBack) {
    add(10, "A");
    add(11, "B");
    // No settings were given yet, so the seats act as auto and fill in the order the controllers
    // were added.
    EXPECT_EQ(seats.seat_devices(), (Seats{10, 11, 0, 0}));
    // Seat 2 names A: it takes A although auto seat 1 had it.
    seats.set_seat_settings({"auto", id_of("A"), "auto", "auto"});
    // Explicit seats are served before auto ones: seat 2 takes device 10, and seat 1, which had
    // it, gets the free device 11.
    EXPECT_EQ(seats.seat_devices(), (Seats{11, 10, 0, 0}));
    // An identity that is not connected leaves its seat empty.
    seats.set_seat_settings({id_of("C"), "auto", "none", "auto"});
    // Seat 1 waits for the absent C and takes no substitute. Seat 2, now auto, keeps device 10,
    // and seat 4 takes 11 because seat 3 is "none".
    EXPECT_EQ(seats.seat_devices(), (Seats{0, 10, 0, 11}));
    EXPECT_FALSE(seats.automatic_slot(0));
    EXPECT_TRUE(seats.automatic_slot(1));
    EXPECT_FALSE(seats.automatic_slot(2));
    // A session identity of an earlier run acts as auto.
    seats.set_seat_settings({kGuid + ":session:4:10", "none", "none", "none"});
    // The fixture's token is "5", so the identity from session 4 is read as auto and seat 1 may
    // take the first free controller.
    EXPECT_TRUE(seats.automatic_slot(0));
    EXPECT_EQ(seats.seat_devices(), (Seats{10, 0, 0, 0}));
    // Two seats naming the same controller: the first one gets it.
    seats.set_seat_settings({id_of("B"), id_of("B"), "none", "none"});
    EXPECT_EQ(seats.seat_devices(), (Seats{11, 0, 0, 0}));
    // The swap carries device 11 from seat 1 to seat 4. Seat 2 also names B but does not get it,
    // although it comes before seat 4.
    seats.swap_seats(0, 3);
    EXPECT_EQ(seats.seat_devices(), (Seats{0, 0, 0, 11}));
}

TEST(SeatPadInfo, TypeLabelsAndGlyphStyles) {
    struct Case {
        int type;
        const char* label;
        int style;
    };
    // Style 0 goes with the Xbox types, 1 with the PlayStation types, 2 with the Switch types and
    // 3 with types that have no family here.
    const Case cases[] = {
        {SDL_CONTROLLER_TYPE_XBOX360, "Xbox 360 controller", 0},
        {SDL_CONTROLLER_TYPE_XBOXONE, "Xbox controller", 0},
        {SDL_CONTROLLER_TYPE_PS3, "DualShock 3", 1},
        {SDL_CONTROLLER_TYPE_PS4, "DualShock 4", 1},
        {SDL_CONTROLLER_TYPE_PS5, "DualSense", 1},
        {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO, "Switch Pro", 2},
        {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT, "Joy-Con", 2},
        {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR, "Joy-Con", 2},
        {SDL_CONTROLLER_TYPE_VIRTUAL, "Controller", 3},
        {SDL_CONTROLLER_TYPE_UNKNOWN, "Controller", 3},
    };
    for (const Case& c : cases) {
        const SeatPadInfo info = controller_type(c.type);
        EXPECT_EQ(info.type_label, c.label) << c.type;
        EXPECT_EQ(info.glyph_style, c.style) << c.type;
    }
}

TEST(SeatPadInfo, JoinListDropsTheSessionSuffix) {
    PlayerSeats seats("1");
    seats.add_device(1, nullptr, facts("", "", "Gamepad"));
    // This name carries the suffix itself while the path gives the device a lasting identity, so
    // the join list strips the text whatever put it there.
    seats.add_device(2, nullptr, facts("", "/p", "x (session only)"));
    seats.add_device(3, nullptr, facts("", "/q", ""));
    // -1 lets the controller type choose the glyph style; the null handles yield no known type,
    // hence style 3. A value such as 1 overrides it for each pad listed.
    const std::vector<SeatPadInfo> pads = seats.join_pads(-1);
    ASSERT_EQ(pads.size(), 3u);
    EXPECT_EQ(pads[0].name, "Gamepad");
    EXPECT_EQ(pads[0].identity, seats.devices()[0].identity);
    EXPECT_EQ(pads[1].name, "x");
    EXPECT_EQ(pads[2].name, "Controller");
    EXPECT_EQ(pads[0].glyph_style, 3);
    EXPECT_EQ(seats.join_pads(1)[2].glyph_style, 1) << "a forced glyph style wins";
}

// Arguments of track_stick_click are the instance id, the button (7 left stick, 8 right stick),
// whether it went down, the time in milliseconds and whether it completed the chord. The delay
// leaves time for the second stick to arrive before the first one acts as a bound button.
TEST(StickClicks, ABoundStickButtonCountsAfter150MsOutsideTheChord) {
    PlayerSeats seats("1");
    EXPECT_TRUE(seats.stick_button_counts(4, 7, 1000)) << "no record: SDL's state decides";
    seats.track_stick_click(4, 7, true, 1000, false);
    // Pressed at 1000, the click counts from 1000 + 150 = 1150 on, that moment included.
    EXPECT_FALSE(seats.stick_button_counts(4, 7, 1149));
    EXPECT_TRUE(seats.stick_button_counts(4, 7, 1150));
    EXPECT_FALSE(seats.stick_button_counts(4, 8, 1150)) << "the right stick is up";
    // R3 completes the menu chord: neither stick counts until both are up.
    seats.track_stick_click(4, 8, true, 1200, true);
    EXPECT_FALSE(seats.stick_button_counts(4, 7, 5000));
    seats.track_stick_click(4, 7, false, 5000, false);
    // The left stick is up but the right one has been held since the chord, so its long hold still
    // must not trigger its binding.
    EXPECT_FALSE(seats.stick_button_counts(4, 8, 5000));
    seats.track_stick_click(4, 8, false, 5001, false);
    seats.track_stick_click(4, 8, true, 6000, false);
    EXPECT_TRUE(seats.stick_button_counts(4, 8, 6200)) << "the chord cleared once both were up";
    seats.track_stick_click(4, 3, true, 7000, true);   // not a stick button: ignored
    // Had button 3 been recorded, its chord flag would have blocked the right stick, which has
    // been held since 6000.
    EXPECT_TRUE(seats.stick_button_counts(4, 8, 7000));
    seats.forget_stick_clicks(4);
    // With the record forgotten, the answer no longer depends on the time, so even tick 0 counts.
    EXPECT_TRUE(seats.stick_button_counts(4, 8, 0));
    // A press at tick 0 is stored as 1.
    seats.track_stick_click(5, 7, true, 0, false);
    // Counted from the stored 1, the delay ends at 1 + 150 = 151.
    EXPECT_TRUE(seats.stick_button_counts(5, 7, 151));
}

// Slots are tried from the neighbour in the given direction, then the one across, then the other
// side; -1 means no move. From seat 0 going right that is 1, 2, 3.
TEST(SlotMoves, TargetsOnTheCharacterSelect) {
    SlotMoveContext c;
    c.moves_possible = true;
    c.automatic = {true, true, true, true};
    c.has_gamepad = {true, true, true, true};
    // This bit marks the select screen as up; without it no move is allowed, whatever the rest of
    // the word says.
    const std::uint32_t on = 1u << 24;
    struct Case {
        const char* what;
        std::uint32_t word;
        int seat, direction, target;
    };
    // Each seat has four bits at the bottom of the word: 4 lets its player move, 3 does not, and a
    // non-zero value makes the slot taken. So 0x114 is seat 0 ready with slots 1 and 2 taken,
    // which leaves 3. Bits 16 to 19 and 20 to 23 hold two masks with one bit per slot, and either
    // blocks it: bit 21 rules out slot 1 and bit 18 slot 2.
    const Case cases[] = {
        {"right into an empty slot", on | 0x4, 0, 1, 1},
        {"left wraps to slot 4", on | 0x4, 0, -1, 3},
        {"neighbour taken: across", on | 0x14, 0, 1, 2},
        {"neighbour and across taken: other side", on | 0x114, 0, 1, 3},
        {"all taken", on | 0x1114, 0, 1, -1},
        {"slot of a player in the game", on | 0x4 | (1u << 17), 0, 1, 2},
        {"slot blocked by the second mask", on | 0x4 | (1u << 21) | (1u << 18), 0, 1, 3},
        {"select screen not up", 0x4, 0, 1, -1},
        {"player not ready to move", on | 0x3, 0, 1, -1},
        {"seat 3 right", on | 0x400, 2, 1, 3},
    };
    for (const Case& k : cases) {
        c.select_players = k.word;
        EXPECT_EQ(slot_move_target(k.seat, k.direction, c), k.target) << k.what;
    }
    // Back to the plain case where slot 1 would be chosen, so each refusal below comes from the
    // one field that was changed.
    c.select_players = on | 0x4;
    c.automatic[1] = false;
    EXPECT_EQ(slot_move_target(0, 1, c), 2) << "a seat with an explicit controller is no target";
    c.automatic[0] = false;
    EXPECT_EQ(slot_move_target(0, 1, c), -1) << "an explicit seat does not move";
    // The explicit seats are undone first; otherwise the -1 below would not show that the missing
    // gamepad alone stops the move.
    c.automatic = {true, true, true, true};
    c.has_gamepad[0] = false;
    EXPECT_EQ(slot_move_target(0, 1, c), -1);
    c.has_gamepad[0] = true;
    c.moves_possible = false;
    EXPECT_EQ(slot_move_target(0, 1, c), -1);
}

TEST(SlotMoves, ShoulderBoundToAnActionMovesNothing) {
    // Seven bindings are given and the other three are empty strings. The flag picks the shoulder
    // to ask about, true for the right one, which the seventh entry uses.
    std::array<std::string, 10> bindings{"dpad_up", "dpad_down", "", "", "south", "east", "right_shoulder"};
    EXPECT_FALSE(shoulder_free(bindings, true));
    EXPECT_TRUE(shoulder_free(bindings, false));
}

// Virtual game controllers of SDL's own joystick driver.
class VirtualControllers : public ::testing::Test {
protected:
    // Runs once for the whole suite. The 0 passed to setenv keeps a video driver that is already
    // set in the environment. A failed start is only recorded in ready, so the tests are skipped
    // rather than failed.
    static void SetUpTestSuite() {
        ::setenv("SDL_VIDEODRIVER", "dummy", 0);
        sdl::prepare_gamepads();
        ready = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    }
    static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER); }
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the bodies can rely on the
        // subsystem being up.
        if (!ready) GTEST_SKIP() << "SDL game controllers unavailable: " << SDL_GetError();
    }
    void TearDown() override {
        for (int index : attached) SDL_JoystickDetachVirtual(index);
    }
    // Attaches an Xbox-like virtual controller; returns its instance id.
    std::uint32_t attach(const char* name) {
        // Value-initialised, so fields not set below, callbacks included, are zero or null. SDL
        // checks the version field before it accepts the description.
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.vendor_id = 0x045e;
        desc.product_id = 0x028e;
        desc.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
        // cannot be used in a function that returns one.
        EXPECT_GE(index, 0) << SDL_GetError();
        attached.push_back(index);
        // Callers get the instance id, which stays with the controller; the index kept in attached
        // can shift when another device goes away.
        return static_cast<std::uint32_t>(SDL_JoystickGetDeviceInstanceID(index));
    }
    static bool ready;
    std::vector<int> attached;
};
bool VirtualControllers::ready = false;

// Two pads with the same name, vendor and product force the session identities. The test then
// follows the first pad through seating, reading, latching and removal.
TEST_F(VirtualControllers, SeatsControllersAndReadsTheirButtons) {
    const std::uint32_t first = attach("Test Pad");
    const std::uint32_t second = attach("Test Pad");
    // Controllers plugged into the machine may be listed too, so the test searches for its own
    // pads and compares counts with this list.
    const std::vector<std::uint32_t> listed = sdl::gamepads();
    ASSERT_NE(std::find(listed.begin(), listed.end(), first), listed.end());
    ASSERT_NE(std::find(listed.begin(), listed.end(), second), listed.end());
    EXPECT_EQ(sdl::gamepad_guid_for_id(first).size(), 32u);

    PlayerSeats seats("42");
    std::ostringstream errors;
    for (std::uint32_t id : listed) seats.add(id, errors);
    seats.add(123456, errors);
    // rfind with position 0 finds only a match at the very start, so this is a prefix check. The
    // failed add also leaves no device behind, as the count below shows.
    EXPECT_EQ(errors.str().rfind("Cannot open controller: ", 0), 0u) << errors.str();
    ASSERT_EQ(seats.devices().size(), listed.size());
    const SeatDevice* a = seats.find(first);
    const SeatDevice* b = seats.find(second);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->identity, b->identity) << "identical controllers never share an identity";
    EXPECT_TRUE(a->session_only);
    EXPECT_NE(a->name.find("(session only)"), std::string::npos);
    EXPECT_EQ(seats.seat_devices()[0], listed[0]);

    // Buttons and axes in SDL3's numbering; SDL2 lacks misc2..misc6.
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(static_cast<SDL_JoystickID>(first));
    ASSERT_NE(joystick, nullptr);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, -20000);
    // Values set on a virtual joystick become visible to readers only with the next update, so
    // each change below is followed by one.
    SDL_JoystickUpdate();
    EXPECT_EQ(sdl::gamepad_button(a->gamepad, 0), 1);
    EXPECT_EQ(sdl::gamepad_button(a->gamepad, 1), 0);
    // Numbers that SDL2 has no button for must read as released instead of reaching SDL as an
    // invalid index.
    EXPECT_EQ(sdl::gamepad_button(a->gamepad, 21), 0);
    EXPECT_EQ(sdl::gamepad_button(a->gamepad, 25), 0);
    EXPECT_EQ(sdl::gamepad_axis(a->gamepad, 0), -20000);
    EXPECT_EQ(sdl::gamepad_instance_id(a->gamepad), first);

    // Navigation held after a menu action stays latched until released.
    seats.latch_navigation_release(first, 0, -1, 0);
    seats.latch_navigation_release(first, -1, 0, -20000);
    // True means that something latched is still held; despite the name, false is the answer once
    // all of it was released.
    EXPECT_TRUE(seats.navigation_released_pass());
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 0);
    SDL_JoystickUpdate();
    EXPECT_TRUE(seats.navigation_released_pass()) << "the stick is still pushed";
    // The stick need not return to exactly zero: -3999 already counts as released, so slight drift
    // cannot hold the latch.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, -3999);
    SDL_JoystickUpdate();
    EXPECT_FALSE(seats.navigation_released_pass());
    // The pass that found everything released also dropped the entries, so pushing the stick again
    // would not revive the latch.
    EXPECT_FALSE(seats.navigation_latched());

    seats.remove(first);
    EXPECT_EQ(seats.find(first), nullptr);
    seats.latch_navigation_release(first, 0, -1, 0);
    EXPECT_FALSE(seats.navigation_released_pass()) << "a controller that left releases its entries";
}

TEST_F(VirtualControllers, InstanceIdsNotDeviceIndicesNameTheControllers) {
    const std::uint32_t first = attach("Gone Pad");
    const std::uint32_t second = attach("Kept Pad");
    // Detaching the first moves the second to a lower device index; its
    // instance id still finds it.
    SDL_JoystickDetachVirtual(attached.front());
    attached.erase(attached.begin());
    EXPECT_EQ(sdl::open_gamepad(first), nullptr);
    // Opened directly and not through PlayerSeats, so the test owns this handle and has to close
    // it.
    sdl::Gamepad* pad = sdl::open_gamepad(second);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    EXPECT_EQ(sdl::gamepad_instance_id(pad), second);
    EXPECT_EQ(sdl::gamepad_guid_for_id(first), "");
    sdl::close_gamepad(pad);
}

}  // namespace
}  // namespace qel
