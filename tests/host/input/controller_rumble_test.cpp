// Controller rumble: requests merge field by field into one word per player,
// groups switched off leave the word alone, a pass plays each word once on
// the player's seat at the strength setting (or drops it), controllers
// without motors are reported every time, turbo cues replace the word and
// the full tier pulses twice, and the operator-test pulse lasts its time.
#include "runtime/host/input/controller_rumble.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

#include "runtime/host/input/player_seats.h"
#include "runtime/settings/pc_settings.h"

namespace qel {
namespace {

TEST(RumbleWords, MergeKeepsTheStrongestAndLongest) {
    struct Case {
        std::uint32_t a, b, merged;
    };
    const Case cases[] = {
        {0, rumble_word(10, 20, 30), rumble_word(10, 20, 30)},
        {rumble_word(127, 127, 100), rumble_word(255, 255, 50), rumble_word(255, 255, 100)},
        {rumble_word(200, 0, 10), rumble_word(0, 90, 400), rumble_word(200, 90, 400)},
        {0, 0, 1},   // a request of nothing still marks the word as pending
    };
    for (const Case& c : cases) EXPECT_EQ(merge_rumble_words(c.a, c.b), c.merged) << std::hex << c.a << " " << c.b;
    EXPECT_EQ(rumble_word(255, 128, 65535), 0xFF80FFFFu);
}

TEST(ControllerRumbleRequests, AreMergedScaledAndFilteredByGroup) {
    ControllerRumble r;
    r.rumble(1, 0.5f, 0.5f, 100, rumble_kind::kHits);
    r.rumble(1, 1.0f, 1.0f, 50, rumble_kind::kCombat);
    EXPECT_EQ(r.pending(1), rumble_word(255, 255, 100)) << "plays as strength 1.0 for 100 ms";
    r.rumble(2, 2.0f, -1.0f, 70000, rumble_kind::kPickups);
    EXPECT_EQ(r.pending(2), rumble_word(255, 0, 65535)) << "strengths clamped, duration capped";
    r.rumble(4, 1.0f, 1.0f, 10, rumble_kind::kHits);   // no such player
    r.rumble(-1, 1.0f, 1.0f, 10, rumble_kind::kHits);
    EXPECT_EQ(r.pending(0), 0u);
}

TEST(ControllerRumbleRequests, ConcurrentRequestsAreNeverLost) {
    ControllerRumble r;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&r, t] {
            for (int i = 0; i < 2000; ++i) r.rumble(0, (t + 1) / 4.0f, 0.1f, static_cast<unsigned>(i), 1);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(r.pending(0), rumble_word(255, 25, 1999));
}

// A pass over a seat list made without SDL, with recorded motors.
class RumblePass : public ::testing::Test {
protected:
    void SetUp() override {
        seats.add_device(1, nullptr, {"guid-a", "", "/a", "Pad A"});
        seats.add_device(2, nullptr, {"guid-b", "", "/b", "Pad B"});
        settings.rumble_strength = 1.0f;
        pass.settings = &settings;
        pass.seats = &seats;
    }
    void play() {
        rumble.play_rumble(pass, [this](const SeatDevice& d, std::uint16_t low, std::uint16_t high, std::uint32_t ms) {
            played.push_back(d.name + " " + std::to_string(low) + " " + std::to_string(high) + " " + std::to_string(ms));
            return motors;
        }, log);
    }
    PlayerSeats seats{"7"};
    PcSettings settings;
    ControllerRumble rumble;
    ControllerRumble::Pass pass;
    std::vector<std::string> played;
    bool motors = true;
    std::ostringstream log;
};

TEST_F(RumblePass, PlaysEachWordOnceOnThePlayersSeat) {
    settings.rumble_strength = 0.5f;
    rumble.rumble(1, 1.0f, 0.2f, 80, rumble_kind::kCombat);
    play();
    EXPECT_EQ(played, std::vector<std::string>{"Pad B 32767 6553 80"});
    EXPECT_EQ(rumble.pending(1), 0u);
    play();
    EXPECT_EQ(played.size(), 1u) << "a word is played once";
    // The seat of player 3 has no controller: the word is taken and dropped.
    rumble.rumble(2, 1.0f, 1.0f, 80, rumble_kind::kCombat);
    play();
    EXPECT_EQ(played.size(), 1u);
    EXPECT_EQ(rumble.pending(2), 0u);
}

TEST_F(RumblePass, AVibrationSwitchedOffIsDroppedNotKept) {
    settings.rumble[0] = false;
    rumble.rumble(0, 1.0f, 1.0f, 100, rumble_kind::kHits);
    play();
    EXPECT_TRUE(played.empty());
    settings.rumble[0] = true;
    play();
    EXPECT_TRUE(played.empty()) << "nothing plays later when it is switched on";
}

TEST_F(RumblePass, AGroupSwitchedOffInTheSettingsStopsLaterRequests) {
    settings.rumble_pickups = false;
    EXPECT_EQ(rumble.enabled_kinds(), 15u) << "all groups until the first pass";
    play();
    EXPECT_EQ(rumble.enabled_kinds(), 11u);
    rumble.rumble(0, 1.0f, 1.0f, 100, rumble_kind::kPickups);
    EXPECT_EQ(rumble.pending(0), 0u) << "a disabled kind leaves the word untouched";
    rumble.rumble(0, 1.0f, 1.0f, 100, rumble_kind::kProgress);
    EXPECT_NE(rumble.pending(0), 0u);
}

TEST_F(RumblePass, TheFirstSuccessIsReportedOnceAndMissingMotorsEveryTime) {
    // Player 4's first success in this process (the record is process-wide).
    seats.add_device(3, nullptr, {"guid-c", "", "/c", "Pad C"});
    seats.add_device(4, nullptr, {"guid-d", "", "/d", "Pad D"});
    for (int i = 0; i < 2; ++i) {
        rumble.rumble(3, 1.0f, 1.0f, 30, rumble_kind::kHits);
        play();
    }
    EXPECT_EQ(log.str(), "Rumble: player 4 low 65535 high 65535 for 30 ms on Pad D\n");
    log.str("");
    motors = false;
    for (int i = 0; i < 2; ++i) {
        rumble.rumble(0, 1.0f, 0.0f, 30, rumble_kind::kHits);
        play();
    }
    EXPECT_EQ(log.str(),
              "Rumble: player 1 low 65535 high 0 for 30 ms on Pad A (the controller has no motors)\n"
              "Rumble: player 1 low 65535 high 0 for 30 ms on Pad A (the controller has no motors)\n");
}

TEST_F(RumblePass, InAPartyOnlyTheLocalPlayerVibratesOnSeatOne) {
    pass.party_player = 2;
    settings.rumble[2] = false;   // player 3's own setting does not count in a party
    rumble.rumble(1, 1.0f, 1.0f, 40, rumble_kind::kHits);
    rumble.rumble(2, 1.0f, 1.0f, 50, rumble_kind::kHits);
    play();
    EXPECT_EQ(played, std::vector<std::string>{"Pad A 65535 65535 50"});
    EXPECT_EQ(rumble.pending(1), 0u) << "the other words are taken and dropped";
}

TEST_F(RumblePass, TurboCuesChimeAndTheFullTierPulsesTwice) {
    std::vector<int> sounds;
    const auto sound = [&sounds](int s) { sounds.push_back(s); };
    rumble.rumble(0, 0.1f, 0.1f, 10, rumble_kind::kHits);
    rumble.turbo_cue(0, 3);
    rumble.turbo_cue(1, 4);   // no such tier
    rumble.turbo_cue(5, 1);   // no such player
    pass.now_ticks = 1000;
    rumble.play_turbo_cues(pass, sound);
    EXPECT_EQ(sounds, std::vector<int>{9});
    EXPECT_EQ(rumble.pending(0), 0xAA6E005Au) << "the pattern replaces the pending request";
    play();
    pass.now_ticks = 1169;
    rumble.play_turbo_cues(pass, sound);
    EXPECT_EQ(rumble.pending(0), 0u);
    pass.now_ticks = 1170;
    rumble.play_turbo_cues(pass, sound);
    EXPECT_EQ(rumble.pending(0), kTurboSecondPulse);
    play();
    EXPECT_EQ(played, (std::vector<std::string>{"Pad A 43690 28270 90", "Pad A 59110 35980 140"}));
    EXPECT_EQ(sounds.size(), 1u);

    // Cues switched off for the player: taken, no chime, no vibration.
    settings.turbo_cues[1] = false;
    rumble.turbo_cue(1, 2);
    rumble.play_turbo_cues(pass, sound);
    EXPECT_EQ(rumble.pending(1), 0u);
    rumble.turbo_cue(1, 1);
    settings.turbo_cues[1] = true;
    rumble.play_turbo_cues(pass, sound);
    EXPECT_EQ(rumble.pending(1), 0x2873003Cu);
    EXPECT_EQ(sounds, (std::vector<int>{9, 7}));
}

}  // namespace
}  // namespace qel
