// Title joins: which seat a pad may take, claims by pads and join keys, the
// seats following the game's status, releases ending the launch hold, and
// the diagnostic demo contexts.
#include <gtest/gtest.h>

#include "world_fixture.h"

namespace qel::front_end::test {
namespace {

// The three pads cover the naming fallbacks: 11 has both name and label, 12 has neither, and 13
// has a name but no label.
JoinContext pads_context(JoinDevices devices = auto_devices()) {
    JoinContext c;
    c.enabled = true;
    c.devices = std::move(devices);
    c.pads = {{11, "id-a", "Pad A", "A"}, {12, "id-b", "", ""}, {13, "id-c", "Pad C", ""}};
    return c;
}

// A seat assigned to the pad's identity is the only one it may take, even if others are open.
// Without an assignment it gets the first free seat whose device is exactly "auto".
TEST(TitleJoin, ChoosingASeatFollowsOwnSeatAssignmentThenFirstAutoSeat) {
    struct Case {
        const char* what;
        JoinDevices devices;
        // These are seat states, and anything but 0 counts as taken, as the 1 and 3 in the "no
        // auto seat left" row show.
        std::array<std::uint32_t, 4> taken;  // seats already claimed (by pad 99)
        std::string identity;
        int seat;
    } cases[] = {
        {"first auto seat", auto_devices(), {0, 0, 0, 0}, "x", 0},
        {"skips taken seats", auto_devices(), {1, 1, 0, 0}, "x", 2},
        {"assigned seat when free", {"auto", "x", "auto", "auto"}, {0, 0, 0, 0}, "x", 1},
        {"assigned seat taken: refused though others are free", {"auto", "x", "auto", "auto"}, {0, 1, 0, 0}, "x", -1},
        {"letter case is not auto", {"Auto", "auto ", "auto", "auto"}, {0, 0, 0, 0}, "y", 2},
        {"no auto seat left", {"p", "q", "auto", "auto"}, {0, 0, 1, 3}, "y", -1},
        {"empty identity never matches an assignment", {"", "auto", "auto", "auto"}, {0, 0, 0, 0}, "", 1},
    };
    for (const Case& c : cases) {
        TitleJoin j;
        for (int i = 0; i < 4; ++i) {
            j.seats[std::size_t(i)].state = c.taken[std::size_t(i)];
            // Pad 99 is written to free seats as well, so a leftover pad number must not make a
            // seat count as taken. Pad 5 holds no seat, so the assignment rules decide.
            j.seats[std::size_t(i)].pad = 99;
        }
        EXPECT_EQ(j.choose_pad_slot(c.devices, 5, c.identity), c.seat) << c.what;
    }
}

TEST(TitleJoin, PadJoinsClaimOnceFallBackOnNamesAndRefuseWhenFull) {
    World w;
    Model m(w);
    reveal_title(w, m);
    m.set_join_context(pads_context());
    w.sounds.clear();
    EXPECT_TRUE(m.join_pad(12));
    EXPECT_EQ(m.join().seats[0].state, kSeatClaimed);
    EXPECT_EQ(m.join().seats[0].name, "Controller") << "an empty name joins as Controller";
    EXPECT_EQ(m.join().seats[0].label, "Controller") << "an empty label falls back on the name";
    EXPECT_EQ(w.sounds, (std::vector<int>{3}));
    EXPECT_TRUE(m.starting()) << "the first join begins the launch hold";
    EXPECT_EQ(m.take_action(), Action::start_game);
    // Kept to show later that further joins don't restart the curtain. The clock moves on below,
    // so a restarted ramp would have a different start.
    const double ramp_start = m.curtain().start;

    // The same pad again: its seat, no request, no sound, no second start.
    w.sounds.clear();
    w.t += 0.1;
    EXPECT_TRUE(m.join_pad(12));
    EXPECT_TRUE(w.sounds.empty());
    EXPECT_EQ(m.join().requests.size(), 1u);
    EXPECT_EQ(m.take_action(), Action::none);

    EXPECT_TRUE(m.join_pad(11));
    EXPECT_EQ(m.join().seats[1].label, "A");
    EXPECT_EQ(m.curtain().start, ramp_start) << "later joins only add seats";
    EXPECT_TRUE(m.join_pad(13));
    EXPECT_EQ(m.join().seats[2].label, "Pad C");
    // Pad 77 isn't in the context's list, so it has no identity to match and takes the last auto
    // seat under the default name.
    EXPECT_TRUE(m.join_pad(77)) << "an unknown pad still joins";
    EXPECT_EQ(m.join().seats[3].name, "Controller");
    w.sounds.clear();
    // All four seats are now held. The refused press still returns true, so it is consumed, but it
    // adds no request and only sets the status and plays a sound.
    EXPECT_TRUE(m.join_pad(78));
    EXPECT_EQ(m.status, "Every player slot is taken or kept for another controller.");
    EXPECT_EQ(w.sounds, (std::vector<int>{2}));
    ASSERT_EQ(m.join().requests.size(), 4u);
    EXPECT_EQ(m.join().requests[1].seat, 1);
    EXPECT_EQ(m.join().requests[1].pad, 11u);
}

TEST(TitleJoin, KeyboardJoinsOwnTheirSeatAndATakenSeatSwallowsTheKey) {
    World w;
    Model m(w);
    reveal_title(w, m);
    // Seats run from 0 to 3; an index outside that range returns false and claims nothing.
    EXPECT_FALSE(m.join_keyboard(4));
    EXPECT_FALSE(m.join_keyboard(-1));
    EXPECT_TRUE(m.join_keyboard(2));
    EXPECT_TRUE(m.join().seats[2].keyboard);
    EXPECT_EQ(m.join().seats[2].name, "Keyboard");
    EXPECT_EQ(w.sounds.back(), 5);
    w.sounds.clear();
    // The seat is already claimed, so the key is swallowed without a second request or sound.
    EXPECT_TRUE(m.join_keyboard(2));
    EXPECT_TRUE(w.sounds.empty());
    EXPECT_EQ(m.join().requests.size(), 1u);
    EXPECT_TRUE(m.join().requests[0].keyboard);
}

// Only seat 0 is set up, so the low status bits are its own: 0x1 marks its slot open and 0x10 its
// player in play. A progress of -1 means no start is under way, and a status of 0 lacks the valid
// bit.
TEST(TitleJoin, SeatsFollowTheStartProgressAndTheGameStatus) {
    constexpr std::uint32_t V = kStatusValid, G = kStatusGameplay;
    struct Case {
        const char* what;
        std::uint32_t before;
        int progress;
        std::uint32_t status;
        std::uint32_t after;
    } cases[] = {
        {"claimed seat's start begins", kSeatClaimed, 0, 0, kSeatStarting},
        {"invalid status, no progress: starting is done", kSeatStarting, -1, 0, kSeatDone},
        {"invalid status, no progress: claimed stays", kSeatClaimed, -1, 0, kSeatClaimed},
        {"gameplay, player in play: done", kSeatClaimed, 0, V | G | 0x1u | 0x10u, kSeatDone},
        {"gameplay, slot not open: done", kSeatClaimed, 0, V | G, kSeatDone},
        {"gameplay, slot open and not in play: progress rules", kSeatClaimed, 0, V | G | 0x1u, kSeatStarting},
        {"no gameplay, in play: done", kSeatClaimed, -1, V | 0x10u, kSeatDone},
        {"no gameplay, not in play: progress rules", kSeatStarting, 0, V, kSeatStarting},
        {"free never changes", kSeatFree, 0, V | G, kSeatFree},
        {"done never changes", kSeatDone, 0, 0, kSeatDone},
    };
    for (const Case& c : cases) {
        TitleJoin j;
        j.seats[0].state = c.before;
        j.update(c.progress, c.status, 5.0);
        EXPECT_EQ(j.seats[0].state, c.after) << c.what;
        // The time stamp moves only when the state does: a change at time 5 stores 5, and an
        // unchanged seat keeps 0.
        EXPECT_EQ(j.seats[0].claimed_at, c.after != c.before ? 5.0 : 0.0) << c.what;
    }
}

TEST(TitleJoin, ReleasingTheLastBusySeatLiftsTheHoldAndTheMenuEntersAgain) {
    World w;
    Model m(w);
    reveal_title(w, m);
    m.set_join_context(pads_context());
    m.join_pad(11);
    m.join_pad(13);
    // Moving the clock on separates the join time from the release time, so the entered_at() check
    // below can tell them apart.
    w.t += 1;
    ASSERT_TRUE(m.starting());
    // Clearing the hold directly has no effect while a seat is still busy; the hold ends with the
    // release of the last one.
    m.hold_start(false);
    EXPECT_TRUE(m.starting()) << "busy seats keep the hold";
    m.release_join(0);
    EXPECT_TRUE(m.starting());
    m.release_join(7);  // ignored
    // Seat 0 is already free, so this release lifts the hold, sends the curtain back towards clear
    // and restarts the menu's entrance at the current time.
    m.release_join(1);
    EXPECT_FALSE(m.starting());
    EXPECT_EQ(m.curtain().to, 0.0f);
    EXPECT_EQ(m.entered_at(), w.t);
    EXPECT_EQ(m.join().seats[1].state, kSeatFree);
    EXPECT_TRUE(m.join().seats[1].name.empty());
}

TEST(TitleJoin, DemoContextsInstallOverTheTitleAndMixedShowsEveryState) {
    World w;
    Model m(w);
    // The title is shown but not revealed, so the checks below prove that the demo itself lifts
    // the black and dates the menu's entrance ten seconds back.
    m.show_title();  // still boot black
    m.install_demo("mixed");
    EXPECT_TRUE(m.join_enabled());
    EXPECT_FALSE(m.boot_black());
    EXPECT_EQ(m.curtain_level(), 0.0);
    EXPECT_EQ(m.entered_at(), w.t - 10);
    const auto& seats = m.join().seats;
    EXPECT_EQ(seats[0].state, kSeatDone);
    EXPECT_EQ(seats[1].state, kSeatStarting);
    EXPECT_EQ(seats[2].state, kSeatClaimed);
    EXPECT_EQ(seats[3].state, kSeatFree);
    EXPECT_EQ(seats[1].label, "DualSense");
    // The demo writes the seat states directly, so nothing is queued for the game to act on.
    EXPECT_TRUE(m.join().requests.empty());

    JoinContext keys;
    EXPECT_TRUE(demo_context("keys", keys));
    EXPECT_TRUE(keys.pads.empty());
    EXPECT_EQ(keys.join_keys, (std::array<std::uint32_t, 4>{40, 88, 229, 0}));
    // Demo names must match exactly: "Mixed" is not "mixed", and an empty name selects none.
    EXPECT_FALSE(demo_context("Mixed", keys));
    EXPECT_FALSE(demo_context("", keys));

    // Enabled joins (the demo is back until the next pump) or another
    // screen install nothing.
    Model p(w);
    // The pause is up instead of the title, so installing a demo leaves joins off.
    p.show_pause(0);
    p.install_demo("open");
    EXPECT_FALSE(p.join_enabled());
}

}  // namespace
}  // namespace qel::front_end::test
