// The achievement table and the tracker's own operations: the 40 records in
// their order and tiers, lookups out of table order, a fresh snapshot, the
// unlock queue and the hero records.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "runtime/profile/achievements.h"

namespace qel::achievements {
namespace {

TEST(AchievementDefinitions, FortyRecordsWorth860PointsInTheirTiers) {
    const std::vector<Definition>& all = definitions();
    ASSERT_EQ(all.size(), 40u);
    std::uint32_t points = 0;
    int tiers[4] = {};
    std::set<std::uint32_t> ids;
    std::set<std::string> keys;
    int progression = 0, win = 0, plain = 0;
    // Points follow from the tier, whose integer value 0 to 3 indexes this array: 8 x 5 + 12 x 10
    // + 12 x 25 + 8 x 50 = 860, the total expected below. Moving a record to another tier
    // therefore changes two tier counts, its points and the total.
    const std::uint32_t tier_points[4] = {5, 10, 25, 50};
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Definition& d = all[i];
        SCOPED_TRACE(d.key);
        points += d.points;
        ++tiers[int(d.tier)];
        EXPECT_EQ(d.points, tier_points[int(d.tier)]);
        EXPECT_GE(d.target, 1u);
        EXPECT_TRUE(ids.insert(d.id).second) << "ids are unique";
        EXPECT_TRUE(keys.insert(d.key).second) << "keys are unique";
        // Forty distinct ids held between 1 and 40 must use each number exactly once, so a gap in
        // the numbering fails here or at the uniqueness check.
        EXPECT_GE(d.id, 1u);
        EXPECT_LE(d.id, 40u);
        if (i > 0) {
            // Equal neighbours pass and a drop fails, which with the counts below puts the tiers
            // at places 1-8, 9-20, 21-32 and 33-40.
            EXPECT_GE(int(d.tier), int(all[i - 1].tier)) << "grouped by tier";
        }
        // The copy into a string makes == compare characters instead of pointers. Each comparison
        // then adds 0 or 1, and 12 + 1 + 27 = 40 leaves no room for a fourth category.
        const std::string category = d.category;
        progression += category == "progression";
        win += category == "win";
        plain += category.empty();
    }
    EXPECT_EQ(points, 860u);
    EXPECT_EQ(tiers[0], 8);
    EXPECT_EQ(tiers[1], 12);
    EXPECT_EQ(tiers[2], 12);
    EXPECT_EQ(tiers[3], 8);
    EXPECT_EQ(progression, 12);
    EXPECT_EQ(win, 1);
    EXPECT_EQ(plain, 27);
}

TEST(AchievementDefinitions, LookupsByIdFindRecordsOutOfTableOrder) {
    const struct {
        std::uint32_t id;
        std::size_t place;  // 1-based place in the table
        const char* key;
        std::uint32_t target;
    } cases[] = {
        {1, 1, "first_blood", 1},   {37, 19, "alter_ego", 1}, {38, 20, "blitz", 1},
        {35, 36, "ashkeep", 1},     {40, 37, "godslayer", 1}, {36, 40, "living_legend", 99},
        {34, 39, "army_of_one", 10000}, {20, 22, "king_of_the_mountain", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const Definition* d = find_definition(c.id);
        ASSERT_NE(d, nullptr);
        // Comparing addresses requires the lookup to return the table's own record, not a copy. Id
        // 37 sits at place 19, index 18, so using the id as an index would give the wrong record.
        EXPECT_EQ(d, &definitions()[c.place - 1]);
        EXPECT_STREQ(d->key, c.key);
        EXPECT_EQ(d->target, c.target);
    }
    EXPECT_EQ(find_definition(0), nullptr);
    EXPECT_EQ(find_definition(41), nullptr);
    EXPECT_STREQ(find_definition(35)->category, "win");
}

TEST(AchievementDefinitions, TierNamesAndNothingAboveLegendary) {
    EXPECT_STREQ(tier_name(Tier::Quick), "Quick");
    EXPECT_STREQ(tier_name(Tier::Seasoned), "Seasoned");
    EXPECT_STREQ(tier_name(Tier::Heroic), "Heroic");
    EXPECT_STREQ(tier_name(Tier::Legendary), "Legendary");
    // A value past the last tier must give an empty string and not null, since EXPECT_STREQ treats
    // the two as different.
    EXPECT_STREQ(tier_name(Tier(4)), "");
    EXPECT_STREQ(tier_name(Tier(255)), "");
}

TEST(AchievementTracker, AFreshSnapshotHasFortyLockedEntriesAnd860PointsToEarn) {
    Tracker t;
    const Snapshot s = t.snapshot();
    ASSERT_EQ(s.entries.size(), 40u);
    EXPECT_EQ(s.unlocked_count, 0u);
    EXPECT_EQ(s.earned_points, 0u);
    EXPECT_EQ(s.total_points, 860u);
    EXPECT_TRUE(s.tracking);
    for (const Entry& e : s.entries) {
        EXPECT_FALSE(e.unlocked);
        EXPECT_EQ(e.unlocked_at, 0);
        EXPECT_EQ(e.progress, 0u);
    }
    // Snapshot entries keep the table's order, not id order: index 18 is place 19, which holds id
    // 37.
    EXPECT_EQ(s.entries[18].definition->id, 37u);
}

TEST(AchievementTracker, AnUnlockIsQueuedOnceStampedAndCountedWithItsPoints) {
    Tracker t;
    // Fixed clocks make the stamp predictable. The value of the second one is what unlocked_at
    // must hold below.
    t.set_clocks({[] { return std::int64_t{0}; }, [] { return std::int64_t{1700000000}; }});
    const Definition* ashkeep = find_definition(35);
    const Definition* blood = find_definition(1);
    t.unlock(ashkeep);
    t.unlock(blood);
    t.unlock(ashkeep);
    // Taking the queue also empties it, so the result is kept for the checks that follow. The
    // order is that of the first unlock of each achievement.
    const std::vector<const Definition*> queued = t.take_new_unlocks();
    ASSERT_EQ(queued.size(), 2u) << "an achievement unlocks once";
    EXPECT_EQ(queued[0], ashkeep);
    EXPECT_EQ(queued[1], blood);
    EXPECT_TRUE(t.take_new_unlocks().empty());
    const Snapshot s = t.snapshot();
    EXPECT_EQ(s.unlocked_count, 2u);
    // Id 35 stands at place 36, in the 50-point tier, and id 1 at place 1, in the 5-point tier: 50
    // + 5 = 55. Counting the repeated unlock would give 105.
    EXPECT_EQ(s.earned_points, 55u);
    // Index 35 is place 36, where id 35 happens to stand; the matching numbers are a coincidence
    // of the table's order.
    EXPECT_TRUE(s.entries[35].unlocked);
    EXPECT_EQ(s.entries[35].unlocked_at, 1700000000);
    EXPECT_EQ(s.entries[35].progress, 1u);
}

TEST(AchievementTracker, RecordingOffKeepsItsReasonUntilSwitchedOn) {
    Tracker t;
    t.set_tracking(false, "an input replay is playing");
    EXPECT_FALSE(t.snapshot().tracking);
    EXPECT_EQ(t.snapshot().reason, "an input replay is playing");
    // A reason passed while switching on is dropped, so the snapshot cannot show tracking as on
    // together with a reason for its being off.
    t.set_tracking(true, "ignored");
    EXPECT_TRUE(t.snapshot().tracking);
    EXPECT_EQ(t.snapshot().reason, "");
}

TEST(AchievementTracker, AHeroWithoutARecordReadsAsZeros) {
    Tracker t;
    const HeroRecord r = t.hero_record("ANN", 3);
    EXPECT_EQ(r.kills + r.generators + r.treasure + r.potions + r.levels, 0u);
    EXPECT_EQ(r.seconds, 0.0);
}

}  // namespace
}  // namespace qel::achievements
