// Controller feedback: a small guest RAM with the players' records, stepped
// call by call; a fake target records the vibrations and cues asked for.
// The run hook asks for it at every slice boundary once both are given.
#include "runtime/session/input/controller_feedback.h"

#include <gtest/gtest.h>

#include "runtime/machine/machine.h"
#include "runtime/session/run_hook.h"
#include "tests/session/session_fakes.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace qel {
namespace {

namespace fr = feedback_ram;

// One rumble() call with its arguments as given, so that tests can check strength, length and kind
// together.
struct Request {
    int player;
    float low, high;
    unsigned ms, kind;
};

struct RecordingTarget : RumbleTarget {
    void rumble(int player, float low, float high, unsigned ms, unsigned kind) override {
        requests.push_back({player, low, high, ms, kind});
    }
    void turbo_cue(int player, int tier) override { cues.emplace_back(player, tier); }
    std::vector<Request> requests;
    std::vector<std::pair<int, int>> cues;
};

// Holds a zeroed guest RAM and the state kept between calls. A test changes some words, calls
// step() and looks at the requests, so what counts is the difference from the previous step().
class Feedback : public ::testing::Test {
protected:
    Feedback() : ram(0x21E3F0 + 4 * 2404 + 64, 0) {
        word(fr::kGameState, 0x4005);   // a level is being played
        word(fr::kPlayersInGame, 0b0001);
        // All four records look alive, though only player 0 is in the game. Setting another bit in
        // kPlayersInGame is then enough to add a player.
        for (int p = 0; p < 4; ++p) {
            player(p, fr::kState, 1);
            real(p, fr::kHealth, 500.0f);
        }
    }
    // No bounds check: the size given to ram in the constructor limits which addresses the tests
    // may write.
    void word(std::uint64_t at, std::uint32_t v) { std::memcpy(&ram[at], &v, 4); }
    void player(int p, std::uint64_t off, std::uint32_t v) { word(fr::kPlayerRecord + fr::kPlayerStride * p + off, v); }
    // Health, gauge and power-ups are floats in guest memory, so their bits are stored as a word.
    void real(int p, std::uint64_t off, float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        player(p, off, bits);
    }
    // One call; returns what it asked for.
    std::vector<Request> step(bool demo = false) {
        // Clears the requests but not the cues; a test that looks at cues clears them itself.
        target.requests.clear();
        controller_feedback(GuestRamWords(ram.data(), ram.size()), demo, state, target);
        return target.requests;
    }
    std::vector<std::uint8_t> ram;
    ControllerFeedbackState state;
    RecordingTarget target;
};

// Expects exactly one request, for player 0. The ASSERT leaves only this helper, which keeps
// got[0] from being read when the list is empty; the calling test goes on.
void expect_request(const std::vector<Request>& got, float low, float high, unsigned ms, unsigned kind) {
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].player, 0);
    EXPECT_NEAR(got[0].low, low, 1e-5);
    EXPECT_NEAR(got[0].high, high, 1e-5);
    EXPECT_EQ(got[0].ms, ms);
    EXPECT_EQ(got[0].kind, kind);
}

TEST_F(Feedback, HealthDropsAndHealsScaleTheirVibration) {
    struct Case {
        float from, to;
        bool fires;
        float low, high;
        unsigned ms, kind;
    };
    // A loss of 20 gives a middling vibration and one of 80 the full low motor, while a loss of 1
    // is ignored. Gains of 40 and 160 feel the same; 30 is too little and 200 too much.
    const Case cases[] = {
        {500, 499, false, 0, 0, 0, 0},
        {500, 480, true, 0.675f, 0.5f, 220, rumble_kind::kHits},
        {500, 420, true, 1.0f, 0.75f, 320, rumble_kind::kHits},
        {500, 540, true, 0.15f, 0.35f, 120, rumble_kind::kPickups},
        {500, 660, true, 0.15f, 0.35f, 120, rumble_kind::kPickups},
        {500, 700, false, 0, 0, 0, 0},   // more than 160 at once: no pickup
        {500, 530, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        // A fresh state forgets the row before, so the jump back to the starting health is not
        // taken for a hit or a heal.
        state = {};
        real(0, fr::kHealth, c.from);
        EXPECT_TRUE(step().empty()) << "the first call only stores";
        real(0, fr::kHealth, c.to);
        const auto got = step();
        if (c.fires)
            expect_request(got, c.low, c.high, c.ms, c.kind);
        else
            EXPECT_TRUE(got.empty());
    }
}

TEST_F(Feedback, EventsCompareWithThePreviousCall) {
    EXPECT_TRUE(step().empty());
    struct Case {
        const char* name;
        std::uint64_t offset;
        std::uint32_t before, after;
        float low, high;
        unsigned ms, kind;
    };
    // Most counters fire when they rise, potions when they fall, as one is used. More kills at
    // once strengthen only the low motor: 0.2 for one, 0.6 for ten.
    const Case cases[] = {
        {"one kill", fr::kKills, 5, 6, 0.2f, 0.45f, 60, rumble_kind::kCombat},
        {"ten kills", fr::kKills, 6, 16, 0.6f, 0.45f, 60, rumble_kind::kCombat},
        {"spawner", fr::kSpawners, 0, 1, 0.7f, 0.55f, 240, rumble_kind::kCombat},
        {"potion", fr::kPotions, 3, 2, 1.0f, 1.0f, 550, rumble_kind::kCombat},
        {"pickup 1", fr::kPickups, 0, 2, 0.0f, 0.3f, 45, rumble_kind::kPickups},
        {"pickup 2", fr::kPickups + 4, 0, 1, 0.1f, 0.45f, 80, rumble_kind::kPickups},
        {"pickup 3", fr::kPickups + 8, 7, 8, 0.2f, 0.5f, 100, rumble_kind::kPickups},
        {"rune", fr::kRunes, 0x1, 0x3, 0.4f, 0.6f, 250, rumble_kind::kPickups},
        {"level-up", fr::kLevel, 4, 5, 0.5f, 0.7f, 350, rumble_kind::kProgress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player(0, c.offset, c.before);
        // The result is dropped: this call only stores the "before" value, and writing that value
        // may itself count as an event.
        step();
        player(0, c.offset, c.after);
        expect_request(step(), c.low, c.high, c.ms, c.kind);
    }
    // Jumps that are not events: a count reset, a huge jump, potions bought,
    // a level past 99, runes traded for others.
    player(0, fr::kKills, 0);
    player(0, fr::kSpawners, 9000);
    player(0, fr::kPotions, 9);
    player(0, fr::kLevel, 150);
    // From 0x3 to 0x6002 two bits are gained but bit 0 is lost. The rune row above only gained a
    // bit, and that one fired.
    player(0, fr::kRunes, 0x6000 | 0x2);
    EXPECT_TRUE(step().empty());
}

TEST_F(Feedback, PowerUpsDeathRevivalAndTurboAttacks) {
    step();
    // The power-up entries lie 16 bytes apart; this one is number 3.
    real(0, fr::kPowerUps + 16 * 3, 1.0f);
    expect_request(step(), 0.2f, 0.55f, 150, rumble_kind::kPickups);
    real(0, fr::kPowerUps + 16 * 4, std::nanf(""));   // not finite: not active
    EXPECT_TRUE(step().empty());

    player(0, fr::kState, 10);
    real(0, fr::kHealth, 0.0f);
    // Health falls from 500 to 0 in the same step, yet a single request comes: the death vibration
    // takes the place of the hit.
    expect_request(step(), 1.0f, 0.8f, 650, rumble_kind::kHits);
    player(0, fr::kState, 11);
    EXPECT_TRUE(step().empty()) << "dead stays quiet";
    player(0, fr::kState, 1);
    real(0, fr::kHealth, 300.0f);
    // Likewise, coming back with 300 health counts as a revival alone and not as a pickup too.
    expect_request(step(), 0.25f, 0.5f, 180, rumble_kind::kHits);

    real(0, fr::kGauge, 90.0f);
    // Stores the full gauge first. The fall from 90 to 65 is then felt as a turbo attack.
    step();
    real(0, fr::kGauge, 65.0f);
    expect_request(step(), 0.9f, 0.9f, 400, rumble_kind::kCombat);
}

// The tier follows from the gauge: none at 10 and 20, first at 30, second at 61 and 70, third at
// 100. A rise that skips tiers cues only the one reached, so 10 to 61 gives tier 2 alone.
TEST_F(Feedback, GaugeTiersAreCuedOnEachRise) {
    const auto cue_at = [this](float gauge) {
        target.cues.clear();
        real(0, fr::kGauge, gauge);
        step();
        return target.cues;
    };
    using Cues = std::vector<std::pair<int, int>>;
    EXPECT_EQ(cue_at(10), Cues{});
    EXPECT_EQ(cue_at(61), (Cues{{0, 2}}));
    EXPECT_EQ(cue_at(70), Cues{}) << "once per tier";
    EXPECT_EQ(cue_at(20), Cues{});
    EXPECT_EQ(cue_at(30), (Cues{{0, 1}})) << "falling below and rising again cues again";
    EXPECT_EQ(cue_at(100), (Cues{{0, 3}}));
    EXPECT_EQ(state.turbo_level[0], 3);
    EXPECT_EQ(state.turbo_level[1], -1) << "players not in the game are not watched";
}

TEST_F(Feedback, APlayerWhoLeavesIsForgotten) {
    player(0, fr::kKills, 10);
    step();
    word(fr::kPlayersInGame, 0);
    // This call does the forgetting: it sees the player's bit gone and drops the stored values, so
    // the later rejoin starts from nothing.
    step();
    EXPECT_FALSE(state.feedback[0].valid);
    // NaN stands for "no health known"; it compares unequal to every value, so the test needs
    // isnan.
    EXPECT_TRUE(std::isnan(state.last_health[0]));
    EXPECT_EQ(state.turbo_level[0], -1);
    player(0, fr::kKills, 50);
    real(0, fr::kHealth, 100.0f);
    word(fr::kPlayersInGame, 1);
    EXPECT_TRUE(step().empty()) << "rejoining fires nothing for the jump";
    // A demo is never watched.
    player(0, fr::kKills, 51);
    // The kill count rose by one, which would fire outside a demo.
    EXPECT_TRUE(step(true).empty());
}

// The vibration comes on entering the end-of-level state, once for each player in the game, here 0
// and 2. Its strength depends on the level word: 900 ms with 35, 300 ms with 3.
TEST_F(Feedback, TheEndOfALevelVibratesEveryPlayerInTheGame) {
    word(fr::kPlayersInGame, 0b0101);
    step();
    word(fr::kGameState, fr::kEndOfLevel);
    word(fr::kLevelWord, 35);
    const auto got = step();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].player, 0);
    EXPECT_EQ(got[1].player, 2);
    EXPECT_EQ(got[1].ms, 900u);
    EXPECT_EQ(got[1].kind, rumble_kind::kProgress);
    EXPECT_TRUE(step().empty()) << "once per end";

    word(fr::kGameState, 0x4005);
    word(fr::kLevelWord, 3);
    // A step back in normal play is needed before the next end can count as new.
    step();
    word(fr::kGameState, fr::kEndOfLevel);
    const auto weak = step();
    ASSERT_EQ(weak.size(), 2u);
    EXPECT_EQ(weak[0].ms, 300u);
    EXPECT_NEAR(weak[0].low, 0.4f, 1e-6);

    word(fr::kGameState, 0x4005);
    step(true);
    word(fr::kGameState, fr::kEndOfLevel);
    EXPECT_TRUE(step(true).empty()) << "a demo reaching the end of a level gives none";
}

// The player records lie far beyond these 64 bytes, and the second view has no memory at all. Both
// calls must return without asking for anything.
TEST_F(Feedback, AShortRamReadsAsNothing) {
    std::vector<std::uint8_t> tiny(64, 0);
    controller_feedback(GuestRamWords(tiny.data(), tiny.size()), false, state, target);
    controller_feedback(GuestRamWords(nullptr, 0), false, state, target);
    EXPECT_TRUE(target.requests.empty());
    EXPECT_TRUE(target.cues.empty());
}

// A run hook over a machine whose one player is in play at full health.
struct HookedPlayer {
    // The members are already built when this body runs, so writing to machine here is fine
    // although it is declared further down.
    HookedPlayer() {
        put(fr::kGameState, 0x4005);
        put(fr::kPlayersInGame, 1);
        put(fr::kPlayerRecord + fr::kState, 1);
        health(100.0f);
    }
    void put(std::uint64_t at, std::uint32_t v) { std::memcpy(machine.ram.data() + at, &v, 4); }
    void health(float f) { put(fr::kPlayerRecord + fr::kHealth, std::bit_cast<std::uint32_t>(f)); }

    // Declared first because pause and hook are built from it; hook also takes machine, pause and
    // rebase, so it has to come after them.
    test::FakeClock clock;
    Machine machine{8 << 20};
    HostPause pause{clock};
    std::atomic<bool> rebase{false};
    RunHook hook{machine, pause, rebase, clock};
    ControllerFeedbackState state;
};

TEST(FeedbackInTheRunHook, EverySliceBoundaryWatchesThePlayers) {
    HookedPlayer p;
    RunHook& hook = p.hook;
    RecordingTarget target;
    EXPECT_TRUE(hook());
    // This drop from 100 to 60 happens before a target is set and must not be made up for later.
    // The first call with a target only stores 60; the next drop, 60 to 20, gives the one request.
    p.health(60.0f);
    EXPECT_TRUE(hook());
    EXPECT_TRUE(target.requests.empty()) << "not asked without a target";
    hook.rumble_target = &target;
    hook.feedback_state = &p.state;
    EXPECT_TRUE(hook());
    p.health(20.0f);
    EXPECT_TRUE(hook());
    ASSERT_EQ(target.requests.size(), 1u);
    EXPECT_EQ(target.requests[0].ms, 320u);
}

// The hook's order: the game state report, then the controller feedback,
// then the players reports.
TEST(FeedbackInTheRunHook, ComesBetweenTheStateReportAndThePlayersReports) {
    HookedPlayer p;
    RunHook& hook = p.hook;
    std::vector<std::string> order;
    // Both callbacks log the same word, as the order is of interest here and not the kind of
    // feedback. The list is held by reference, so that it is shared with the service callbacks
    // below.
    struct OrderTarget : RumbleTarget {
        explicit OrderTarget(std::vector<std::string>& o) : order(o) {}
        void rumble(int, float, float, unsigned, unsigned) override { order.push_back("feedback"); }
        void turbo_cue(int, int) override { order.push_back("feedback"); }
        std::vector<std::string>& order;
    } target{order};
    hook.rumble_target = &target;
    hook.feedback_state = &p.state;
    hook.services.before_game_rate = [&](std::uint64_t) { order.push_back("services"); };
    hook.services.before_feedback = [&](std::uint64_t) { order.push_back("state report"); };
    hook.services.after_feedback = [&](std::uint64_t) { order.push_back("players reports"); };
    hook.services.hand_over_inputs = [&](std::uint64_t) {
        order.push_back("inputs");
        return true;
    };
    ASSERT_TRUE(hook());
    // The first call only stored the health. Its entries are dropped so that the list shows a
    // single pass, the one in which the hit makes the feedback visible.
    order.clear();
    p.health(20.0f);   // a hit: one rumble
    ASSERT_TRUE(hook());
    EXPECT_EQ(order, (std::vector<std::string>{"services", "state report", "feedback", "players reports", "inputs"}));
}

}  // namespace
}  // namespace qel
