// Slot moves: shoulder presses become move requests, acknowledgements swap
// the seats, and unanswered requests time out.
#include "runtime/host/input/input_slot_moves.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "runtime/settings/pc_settings.h"

namespace qel {
namespace {

// Plays both sides of a slot move: the tests press a shoulder in a fake source, call service, read
// the request word and write the acknowledgement that the run thread would store in done.
// SlotMoves then swaps the controllers in PlayerSeats and the configured players with them.
// PadReader shares the same seats and source, which shows how a pending move affects the pads.
// Time comes only from pass.now_ticks, so no test waits.
struct Buttons : InputSource {
    bool key_pressed(int) override { return false; }
    int scancode_of(const std::string&) override { return 0; }
    int button(const SeatDevice& d, int b) override { return held.count({d.instance_id, b}) ? 1 : 0; }
    int axis(const SeatDevice&, int) override { return 0; }
    std::set<std::pair<std::uint32_t, int>> held;
};

// The flag that must accompany a player bit in select_players; with 0x4 alone, no move starts.
constexpr std::uint32_t kSelect = 1u << 24;

// Two pads are seated in the order they are added, 7 in seat 0 and 8 in seat 1. The pass starts
// out allowing moves, so each test changes only what it is about.
class SlotMovesTest : public ::testing::Test {
protected:
    SlotMovesTest() {
        seats.add_device(7, nullptr, {"g", "", "/a", "Left Pad"});
        seats.add_device(8, nullptr, {"g", "", "/b", "Right Pad"});
        pass.moves_possible = true;
        pass.select_players = kSelect | 0x4;   // player 1 on the select, ready to move
    }
    int service() { return moves.service(seats, reader, settings, source, pass); }
    void press_right(std::uint32_t id) { source.held.insert({id, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER}); }

    std::atomic<std::uint32_t> request{0}, done{0};
    std::ostringstream out;
    SlotMoves moves{request, done, out};
    PlayerSeats seats{"1"};
    PadReader reader;
    PcSettings settings;
    Buttons source;
    SlotMovePass pass;
};

TEST_F(SlotMovesTest, ShoulderPressRequestsAndAcknowledgementSwapsTheSeats) {
    // Gives west a different action for player 1 than for player 2, so the last read can tell
    // whose bindings were used.
    settings.pad_bindings[0][4] = "west";
    EXPECT_EQ(service(), -1);
    press_right(7);
    pass.now_ticks = 100;
    EXPECT_EQ(service(), -1);
    // 256 + 0 + 1 = 257, the value the timeout test waits on too.
    EXPECT_EQ(request.load(), 256u + 0u + 1u);
    EXPECT_TRUE(moves.pending());
    // Both seats stand still while the move is in flight.
    source.held.insert({8, 2});
    reader.read(settings, seats, source, PadPassState{});
    EXPECT_EQ(reader.pads()[1].buttons, 0u);
    EXPECT_EQ(reader.pads()[1].has_controller, 1);

    // The run thread serves the request and acknowledges the move 0 -> 1.
    request.store(0);
    // 256 + 16 + 0 + 1 = 273: the source slot is shifted left by two, with the target slot below
    // it.
    done.store((1u << 8) | 0x10u | (0u << 2) | 1u);
    pass.now_ticks = 200;
    EXPECT_EQ(service(), 4) << "the sound of slot 2";
    EXPECT_FALSE(moves.pending());
    EXPECT_EQ(seats.seat_devices()[0], 8u);
    EXPECT_EQ(seats.seat_devices()[1], 7u);
    // Indexed by seat: seat 0 now uses the bindings of player index 1 and the reverse, so bindings
    // travel with the controllers.
    EXPECT_EQ(moves.config_players(), (std::array<int, 4>{1, 0, 2, 3}));
    EXPECT_EQ(out.str(), "Player slot: Left Pad now plays player 2 (was player 1)\n");
    EXPECT_EQ(request.load(), 0u) << "the still-held shoulder is no new press";
    PadPassState state;
    state.config_players = moves.config_players();
    reader.read(settings, seats, source, state);
    EXPECT_EQ(reader.pads()[0].buttons, pad_bits::kTurbo)
        << "the moved controller acts again, with its player's bindings (west: turbo; player 1 binds it to attack too)";

    // No players on the select any more: configured players reset.
    pass.select_players = 0;
    service();
    EXPECT_EQ(moves.config_players(), (std::array<int, 4>{0, 1, 2, 3}));
}

TEST_F(SlotMovesTest, UnansweredRequestIsDroppedAfter600Ms) {
    press_right(7);
    pass.now_ticks = 1000;
    service();
    ASSERT_EQ(request.load(), 257u);
    pass.now_ticks = 1600;
    service();
    // Exactly 600 ms after the request it still stands; at 1601, with 601 ms gone, it is withdrawn
    // and the word returns to 0.
    EXPECT_EQ(request.load(), 257u);
    pass.now_ticks = 1601;
    service();
    EXPECT_EQ(request.load(), 0u);
    EXPECT_FALSE(moves.pending());
}

TEST_F(SlotMovesTest, BlockedBoundOrBusyMovesNothing) {
    struct Case {
        const char* what;
        bool blocked, possible;
        std::uint32_t select;
        const char* binding;
        std::uint32_t busy;
    };
    const Case cases[] = {
        {"a menu is open", true, true, kSelect | 0x4, "", 0},
        {"a party", false, false, kSelect | 0x4, "", 0},
        {"select screen not up", false, true, 0x4, "", 0},
        {"right shoulder bound to an action", false, true, kSelect | 0x4, "right_shoulder", 0},
        {"a request is already waiting", false, true, kSelect | 0x4, "", 999},
    };
    for (const Case& c : cases) {
        // A new SlotMoves for each case, so no button state or pending move carries over from the
        // previous one.
        SlotMoves fresh(request, done, out);
        // Preloads the request word. The check afterwards expects this same value, so a waiting
        // 999 must be neither overwritten nor cleared.
        request.store(c.busy);
        // Releases the shoulder of the previous case, so that the press below is a new one.
        source.held.clear();
        settings.pad_bindings[0][6] = c.binding;
        pass.blocked = c.blocked;
        pass.moves_possible = c.possible;
        pass.select_players = c.select;
        fresh.service(seats, reader, settings, source, pass);
        press_right(7);
        fresh.service(seats, reader, settings, source, pass);
        EXPECT_EQ(request.load(), c.busy) << c.what;
        EXPECT_FALSE(fresh.pending()) << c.what;
    }
}

}  // namespace
}  // namespace qel
