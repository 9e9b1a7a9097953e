// The achievement poll over a synthetic guest RAM: a game whose words the
// test sets frame by frame, polled by a tracker that runs unsaved with a
// stepped clock. Each case plays a few frames and checks what unlocked and
// what was counted.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "runtime/profile/achievement_state.h"
#include "runtime/profile/achievements.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_file.h"

namespace qel::achievements {
namespace {

// Plays a made-up game against the tracker: guest words live in a map keyed by address, and each
// poll reads them through a callback. A case writes counters and states between frames; frame()
// then stamps the game time, advances the frame word and polls, so the tracker judges the change
// from one poll to the next. For counters the first poll only sets the baseline, so a case plays a
// frame before the rise it tests. New unlocks are drained as ids, while counts come from a
// snapshot. The player mask is static in Tracker, so each Game sets it afresh.
constexpr std::uint32_t kFrame = 0x8021CC18, kState = 0x8021CC00, kLevel = 0x8021CBE8, kPlayers = 0x8021CC44;
constexpr std::uint32_t kTime = 0x8021CF58, kKind = 0x8021D16C, kEnemies = 0x8021CD28;
constexpr std::uint32_t kObjects = 0x8021CDA8, kObjectCount = 0x8021CDA0;
constexpr std::uint32_t block(unsigned p) { return 0x8021E3F0 + 0x964 * p; }
constexpr std::uint32_t enemy(unsigned j) { return 0x80220BB0 + 0x368 * j; }
// Byte offsets into a player's block, added to block(p). kTimers is the first of several timers
// 0x10 apart.
enum : std::uint32_t { kClass = 0x008, kPlayerState = 0x0C8, kTimers = 0x108, kKills = 0x1CC, kHealth = 0x758,
                       kTurbo = 0x75C, kHeld = 0x778, kHeroLevel = 0x790, kRunes = 0x7B8 };

// Guest words are raw 32-bit values, so a float goes in by its bit pattern, not by conversion:
// 500.0f becomes 0x43FA0000, not 500.
std::uint32_t bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

struct Game {
    explicit Game(const std::string& path = "") {
        // The steady clock reads `now` through `this`, so a Game must stay where it was built; a
        // copy's tracker would still follow the first one's clock. The wall clock is fixed, which
        // makes unlock times predictable.
        tracker.set_clocks({[this] { return now; }, [] { return std::int64_t{1700000000}; }});
        ::testing::internal::CaptureStdout();
        // An empty path makes the tracker run without a file. The line printed here is captured
        // for the start line checks.
        tracker.load(path, "1.0");
        start_line = ::testing::internal::GetCapturedStdout();
        // The mask is static and outlives a tracker, so a value left by another case is
        // overwritten here.
        Tracker::set_player_mask(0xF);
        set(kState, 0x400F);
        set(kLevel, 0x0101);
        set(kKind, std::uint32_t(-1));
        join(0);
    }
    void set(std::uint32_t a, std::uint32_t v) { ram[a] = v; }
    void setf(std::uint32_t a, float f) { ram[a] = bits(f); }
    // Adds the player's bit to those already there: joining 1 after 0 turns 0x1 into 0x3. It also
    // writes health and held potions, so a case that wants other values sets them after joining.
    void join(unsigned p) {
        set(kPlayers, ram[kPlayers] | 1u << p);
        set(block(p) + kPlayerState, 1);
        set(block(p) + kClass, p);
        setf(block(p) + kHealth, 500.0f);
        set(block(p) + kHeld, 3);
    }
    // One game frame at game time `t`.
    void frame(float t) {
        setf(kTime, t);
        set(kFrame, ram[kFrame] + 1);
        tracker.poll([this](std::uint32_t a) {
            const auto it = ram.find(a);
            // A word the case never set reads as 0, and find() keeps the poll from adding entries
            // to the map.
            return it == ram.end() ? 0u : it->second;
        });
    }
    void kills(unsigned p, std::uint32_t n) { set(block(p) + kKills, n); }
    // Taking the unlocks also clears them, so a second call returns only what came since. Cases
    // use this to throw away unlocks of their setup.
    std::vector<std::uint32_t> unlocked_ids() {
        std::vector<std::uint32_t> ids;
        for (const Definition* d : tracker.take_new_unlocks()) ids.push_back(d->id);
        return ids;
    }
    // An id without an entry gives 0 as well, the same as one with no progress.
    std::uint32_t progress(std::uint32_t id) {
        for (const Entry& e : tracker.snapshot().entries)
            if (e.definition->id == id) return e.progress;
        return 0;
    }
    std::map<std::uint32_t, std::uint32_t> ram;
    // In nanoseconds: the clock starts at one second and moves only when a case changes it.
    std::int64_t now = 1'000'000'000;
    Tracker tracker;
    std::string start_line;
};

using Ids = std::vector<std::uint32_t>;

TEST(AchievementPoll, TheStartLineCountsTheUnlocksAndSaysWhereTheyAreKept) {
    Game g;
    EXPECT_EQ(g.start_line, "Achievements: 0 of 40 unlocked (not saved)\n");
}

TEST(AchievementPoll, AFirstSightingRecordsAndKillsCountFromTheSecondPoll) {
    Game g;
    g.kills(0, 7);
    g.frame(1.0f);
    EXPECT_EQ(g.unlocked_ids(), Ids{}) << "no rule on a first sighting";
    EXPECT_EQ(g.progress(9), 0u);
    // The 7 kills of the first poll are the baseline, so going to 8 counts one kill, not eight.
    g.kills(0, 8);
    g.frame(1.1f);
    EXPECT_EQ(g.unlocked_ids(), Ids{1});
    EXPECT_EQ(g.progress(9), 1u);
    g.kills(0, 9);  // the same frame word: nothing read
    // Polls directly because frame() would advance the frame word.
    g.tracker.poll([&g](std::uint32_t a) { return g.ram.count(a) ? g.ram[a] : 0u; });
    EXPECT_EQ(g.progress(9), 1u);
}

TEST(AchievementPoll, CountersGiveDeltasOnlyWhenTheyRiseByLessThan5000WhilePlaying) {
    const struct {
        const char* what;
        std::uint32_t state, from, to, counted;
    } cases[] = {
        {"a rise", 0x400F, 10, 14, 4},
        {"a rise of 4999", 0x400F, 10, 5009, 4999},
        {"a rise of 5000", 0x400F, 10, 5010, 0},
        {"a drop to 0 at a new game", 0x400F, 10, 0, 0},
        {"a rise outside a level", 0x4011, 10, 14, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Game g;
        g.kills(0, c.from);
        g.frame(1.0f);
        g.set(kState, c.state);
        g.kills(0, c.to);
        g.frame(1.1f);
        EXPECT_EQ(g.progress(34), c.counted);
        // Counting goes on from the new value.
        g.set(kState, 0x400F);
        // The baseline follows the counter even when a change was not counted: after the drop from
        // 10 to 0, going to 1 counts one kill.
        g.kills(0, c.to + 1);
        g.frame(1.2f);
        EXPECT_EQ(g.progress(34), c.counted + 1);
    }
}

TEST(AchievementPoll, FifteenKillsWithinFiveSecondsOfGameTimeBetweenTwoPlayers) {
    const struct {
        const char* what;
        float second_at;
        bool frenzy;
    } cases[] = {
        {"within 5 s", 5.0f, true},
        {"just beyond 5 s", 5.25f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Game g;
        g.join(1);
        g.frame(0.0f);
        g.kills(0, 8);
        // A hair after the first poll, which only records. The 8 kills here and the 7 at 5.0 are
        // 4.9999 s apart and make 15; at 5.25 the gap is about 5.2499 s.
        g.frame(0.0f + 0.0001f);
        g.kills(1, 7);
        g.frame(c.second_at);
        const Ids ids = g.unlocked_ids();
        // Other rules unlock on these kills too, so only id 10 is looked for.
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 10u), c.frenzy ? 1 : 0);
    }
}

TEST(AchievementPoll, KillsOfAnEarlierGameTimeLeaveTheFrenzyWindowWhenTheTimeStartsAgain) {
    Game g;
    g.frame(100.0f);
    g.kills(0, 10);
    g.frame(100.5f);
    g.kills(0, 0);  // a new game: counters and game time start again
    // Game time falls from 100.5 to 0. Were the ten old kills still in the window, the six to come
    // would make 16 and unlock the rule.
    g.frame(0.0f);
    g.frame(0.1f);
    g.kills(0, 6);
    g.frame(0.2f);
    const Ids ids = g.unlocked_ids();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 10u), 0) << "ten then six kills, a game apart";
}

TEST(AchievementPoll, APotionBlastCountsTheUsersKillsForTwoAndAHalfSeconds) {
    const struct {
        const char* what;
        unsigned killer;
        float kills_at;
        std::uint32_t held_after;
        bool nova;
    } cases[] = {
        {"the user's kills in time", 0, 2.4f, 2, true},
        {"two potions at once", 0, 2.4f, 1, true},
        {"three potions at once is no cast", 0, 2.4f, 0, false},
        {"the user's kills too late", 0, 2.6f, 2, false},
        {"another player's kills", 1, 2.4f, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Game g;
        g.join(1);
        g.frame(0.0f);
        g.frame(0.1f);
        // join() gave three potions, so 2, 1 and 0 left mean one, two and three used between two
        // polls.
        g.set(block(0) + kHeld, c.held_after);
        g.frame(1.0f);  // the cast: the blast runs to 3.5
        g.kills(c.killer, 5);
        // Kills at 2.4 s after the cast land at 3.4, inside the blast; at 2.6 s they land at 3.6,
        // after its end.
        g.frame(1.0f + c.kills_at);
        const Ids ids = g.unlocked_ids();
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 5u), c.nova ? 1 : 0);
    }
}

// Plays a level of realm 1 with the given level kind from game time 0 to
// `length`, then holds the completed state for three frames.
Ids complete_level(Game& g, std::int32_t kind, float length, bool fall, bool potion) {
    // Set before the first poll, so the whole level is played under this kind.
    g.set(kKind, std::uint32_t(kind));
    g.frame(0.0f);
    g.frame(0.5f);
    if (potion) {
        g.set(block(0) + kHeld, 2);
        g.frame(1.0f);
    }
    if (fall) {
        g.set(block(0) + kPlayerState, 10);
        g.frame(1.5f);
        g.set(block(0) + kPlayerState, 1);
        g.frame(2.0f);
    }
    // Drops what the play itself unlocked, leaving only the unlocks of the completion to be
    // returned.
    g.unlocked_ids();
    g.set(kState, 0x4011);
    for (int i = 0; i < 3; ++i) g.frame(length + float(i));
    return g.unlocked_ids();
}

// The lists are compared in order, and that order is not by id: 39 comes before 32 and 35. Against
// the clean run of kind 40, the fall costs 28 and 40 but leaves 39.
TEST(AchievementPoll, BossLevelsOfKinds30To40UnlockTheBossRulesInOrder) {
    const struct {
        const char* what;
        std::int32_t kind;
        bool fall, potion;
        Ids unlocked;
    } cases[] = {
        {"kind 39 clean", 39, false, false, {6, 11, 28, 39, 32, 40}},
        {"kind 40 clean", 40, false, false, {6, 11, 28, 39, 35, 40}},
        {"kind 40 with a fall", 40, true, false, {6, 11, 39, 35}},
        {"kind 30 with a potion", 30, false, true, {6, 11, 28}},
        {"kind 29 is no boss", 29, false, false, {6}},
        {"kind 41 is no boss", 41, false, false, {6}},
        {"no boss, under two minutes", -1, false, false, {6, 38}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Game g;
        EXPECT_EQ(complete_level(g, c.kind, 30.0f, c.fall, c.potion), c.unlocked);
    }
}

TEST(AchievementPoll, TheEndOfLevelRulesRunOnceWhileTheStateStaysCompleted) {
    Game g;
    g.tracker.set_name_source([](unsigned p) { return p == 0 ? std::string("ANN") : std::string(); });
    g.join(1);
    // After join(), which would otherwise put the health back to 500.
    g.setf(block(1) + kHealth, 20.0f);
    const Ids ids = complete_level(g, -1, 70.0f, false, false);
    EXPECT_EQ(ids, (Ids{6, 15, 16, 27, 38})) << "fellowship, close call, untouchable and blitz";
    EXPECT_EQ(g.tracker.hero_record("ANN", 0).levels, 1u) << "one completion for three frames of 0x4011";
    EXPECT_EQ(g.tracker.hero_record("", 1).levels, 0u) << "no record without a profile name";
    EXPECT_EQ(g.progress(19), 1u) << "level 1 of the Castle realm";
}

TEST(AchievementPoll, APlayerWithoutAProfileNameCountsForTheTotalsOnly) {
    Game g;
    g.tracker.set_name_source([](unsigned p) { return p == 0 ? std::string("ANN") : std::string(); });
    g.join(1);
    g.frame(0.0f);
    g.kills(0, 2);
    g.kills(1, 3);
    g.frame(0.5f);
    g.frame(0.75f);  // the time step from the second poll on
    EXPECT_EQ(g.progress(34), 5u);
    const HeroRecord ann = g.tracker.hero_record("ANN", 0);
    EXPECT_EQ(ann.kills, 2u);
    // Only the step from 0.5 to 0.75 counts; the half second between the first two polls does not.
    EXPECT_NEAR(ann.seconds, 0.25, 1e-6);
    EXPECT_EQ(g.tracker.hero_record("", 1).kills, 0u);
}

TEST(AchievementPoll, ASecretLevelUnlocksAtItsStart) {
    Game g;
    g.set(kLevel, 0x0C03);
    // Unlike the kill counters, this rule acts on the very first poll, so the level word must be
    // in place before it.
    g.frame(0.0f);
    EXPECT_EQ(g.unlocked_ids(), Ids{14});
    EXPECT_EQ(g.progress(33), 1u);
}

TEST(AchievementPoll, EventsOfOnePlayerBetweenTwoFrames) {
    const struct {
        const char* what;
        std::uint32_t word;
        std::uint32_t before, after;
        bool as_float;
        Ids unlocked;
    } cases[] = {
        {"food from below 100", kHealth, bits(60.0f), bits(120.0f), false, {3}},
        {"food from 100", kHealth, bits(100.0f), bits(160.0f), false, {}},
        {"too much food", kHealth, bits(50.0f), bits(211.0f), false, {}},
        {"turbo released", kTurbo, bits(100.0f), bits(70.0f), false, {4}},
        {"turbo drained slowly", kTurbo, bits(100.0f), bits(80.0f), false, {}},
        {"a runestone", kRunes, 0x1, 0x3, false, {13}},
        {"an alter ego", kClass, 2, 9, false, {37}},
        {"a class above 15", kClass, 2, 16, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Game g;
        // Written before the first poll, so the starting value is the baseline and not itself a
        // change.
        g.set(block(0) + c.word, c.before);
        g.frame(0.0f);
        g.frame(0.1f);
        // Clears anything the setup unlocked, so the check sees only the effect of the one changed
        // word.
        g.unlocked_ids();
        g.set(block(0) + c.word, c.after);
        g.frame(0.2f);
        EXPECT_EQ(g.unlocked_ids(), c.unlocked);
    }
}

TEST(AchievementPoll, ThreePowerUpsAtOnceAndEachOneTakenCounts) {
    Game g;
    g.frame(0.0f);
    g.frame(0.1f);
    // All three timers start between the same two polls.
    for (unsigned k = 0; k < 3; ++k) g.setf(block(0) + kTimers + 0x10 * k, 10.0f);
    g.frame(0.2f);
    EXPECT_EQ(g.unlocked_ids(), Ids{8});
}

TEST(AchievementPoll, DeathSlainInAnEnemySlotAndKindsForTheBestiary) {
    Game g;
    g.set(kEnemies, 41);  // more than 40 slots: 40 read
    for (unsigned j = 0; j < 40; ++j) {
        // Slots 0 to 19 hold twenty different kinds, 0 included; the rest share kind 24.
        g.set(enemy(j), j < 20 ? j : 24);
        g.set(enemy(j) + 0x9C, 1);
    }
    g.frame(0.0f);
    // State 1 to 10 is the change that adds a slot's kind to the bestiary.
    for (unsigned j = 0; j < 20; ++j) g.set(enemy(j) + 0x9C, 10);
    g.frame(0.1f);
    EXPECT_EQ(g.progress(29), 20u);
    g.set(enemy(39) + 0x9C, 0);
    g.set(enemy(39) + 0x1DC, 0x3FFFF);
    g.frame(0.2f);
    const Ids ids = g.unlocked_ids();
    // 29 was earned in the poll before and not yet taken, so it comes first although its id is
    // higher.
    EXPECT_EQ(ids, (Ids{29, 12})) << "the bestiary at twenty kinds, then Death";
}

TEST(AchievementPoll, ASmashedBreakableObjectCountsOnce) {
    Game g;
    const std::uint32_t first = 0x80300000, descriptor = 0x80310000;
    g.set(kObjects, first);
    g.set(kObjectCount, 2);
    g.set(descriptor, 2);
    g.set(first, descriptor);
    // Records are 0xD8 apart, and the first word of each points to its descriptor; both share one
    // here.
    g.set(first + 0xD8, descriptor);
    g.frame(0.0f);
    g.set(first + 0xAC, 0xFFFF);       // record 0 gone by its halfword
    // Memory is served in whole words, so the byte at +0xB7 is set as the top byte of the word at
    // +0xB4.
    g.set(first + 0xD8 + 0xB4, 0xFF000000);  // record 1 gone by its byte at +0xB7
    g.frame(0.1f);
    // Both records stay gone for another poll, which must not count them again.
    g.frame(0.2f);
    EXPECT_EQ(g.progress(7), 2u);
}

TEST(AchievementPoll, RecordingOffDoesNothing) {
    Game g;
    g.tracker.set_tracking(false, "the auto-player is running");
    g.frame(0.0f);
    g.kills(0, 5);
    g.frame(0.1f);
    EXPECT_EQ(g.unlocked_ids(), Ids{});
    EXPECT_EQ(g.progress(34), 0u);
}

TEST(AchievementPoll, OnlyThePlayersOfTheMaskCount) {
    Game g;
    g.join(1);
    // Has to follow the constructor, which sets the mask to 0xF. Of 0x12 only bit 1 counts, so
    // player 0's three kills are left out.
    Tracker::set_player_mask(0x12);  // player 2 only (bit 4 dropped)
    g.frame(0.0f);
    g.kills(0, 3);
    g.kills(1, 4);
    g.frame(0.1f);
    EXPECT_EQ(g.progress(34), 4u);
    Tracker::set_player_mask(0xF);
}

TEST(AchievementPoll, SeveralCountedUnlocksInOnePollComeInTableOrder) {
    Game g;
    g.frame(0.0f);
    g.set(block(0) + 0x1D0, 5);  // five generators
    g.kills(0, 1);
    g.set(block(0) + kHeroLevel, 20);
    g.frame(0.1f);
    // The words were set with generators first, yet the unlocks come out as 1, 2, 18.
    EXPECT_EQ(g.unlocked_ids(), (Ids{1, 2, 18}));
}

TEST(AchievementPoll, ChangesAreSavedAtMostEveryTenSecondsOfTheSteadyClock) {
    // Declared before the Game, so the folder is still there when the tracker is destroyed.
    test::ScratchDir dir;
    const std::string path = (dir.path() / "achievements.ini").string();
    Game g(path);
    EXPECT_EQ(g.start_line, "Achievements: 0 of 40 unlocked (" + path + ")\n");
    g.now = 20'000'000'000;
    g.frame(0.0f);
    g.kills(0, 1);
    ::testing::internal::CaptureStdout();
    g.frame(0.1f);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Achievement unlocked: First Blood (5)\n");
    // The line breaks on both sides pin the match to a whole line, so "kills=1" cannot match
    // "kills=12".
    EXPECT_NE(testing::read_text(path).find("\nunlocked.first_blood=1700000000\n"), std::string::npos);
    g.kills(0, 2);
    // Exactly ten seconds after the save is still too early; one nanosecond more lets the pending
    // change be written, with no new kill needed.
    g.now += 10'000'000'000;
    g.frame(0.2f);
    EXPECT_NE(testing::read_text(path).find("\nkills=1\n"), std::string::npos) << "not yet";
    g.now += 1;
    g.frame(0.3f);
    EXPECT_NE(testing::read_text(path).find("\nkills=2\n"), std::string::npos);
    g.kills(0, 3);
    g.frame(0.4f);
    // The clock has not moved since the last save, so the poll alone leaves the third kill
    // unwritten.
    g.tracker.flush();
    EXPECT_NE(testing::read_text(path).find("\nkills=3\n"), std::string::npos) << "flushed at once";
}

}  // namespace
}  // namespace qel::achievements
