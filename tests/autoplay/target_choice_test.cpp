// Target choice: a near exit first, else the best-scored item, else a free
// point near the seat.
#include <gtest/gtest.h>

#include "runtime/autoplay/bot.h"
#include "tests/autoplay/bot_fixture.h"

namespace qel::autoplay {
namespace {

using testing::BotRig;

// With y and z left at 0 the items lie on the x axis, so x alone gives the distance from a seat at
// the origin. The index is the item's identity and need not match its place in the list.
Bot::Item item(std::int32_t index, std::int32_t type, std::int32_t subtype, float x, float y = 0, float z = 0) {
    Bot::Item it;
    it.index = index, it.type = type, it.subtype = subtype, it.x = x, it.y = y, it.z = z;
    it.name = "item" + std::to_string(index);
    return it;
}

TEST(AutoplayTargetChoice, ExitsItemsAndBonusesDecideTheTarget) {
    struct Case {
        const char* what;
        std::vector<Bot::Item> items;
        const char* goal;
        std::set<std::int32_t> taken;
        std::int32_t want;
    };
    // Distances are chosen so that one rule decides each case. Height: 1 across and 2 up weighs at
    // least 6 once height is tripled, so the item 4 away wins. Bonus: 5 less 4 is 1, which beats
    // 2. Near the exit at -30: the item at -3 is 27 from it and the one at 2 is 32, which
    // outweighs being one unit nearer the seat. Subtype 50: at 20 it wins as the nearer candidate,
    // where an exit that far off would lose to the item at 25.
    const Case cases[] = {
        {"a near exit beats a candidate", {item(0, 9, 0, 11.9f), item(1, 0, 0, 1)}, "exit", {}, 0},
        {"an exit at 12 exactly loses", {item(0, 9, 0, 12), item(1, 0, 0, 1)}, "exit", {}, 1},
        {"exploring takes the candidate", {item(0, 9, 0, 11.9f), item(1, 0, 0, 1)}, "explore", {}, 1},
        {"exploring takes the exit when nothing else is left", {item(0, 9, 0, 30), item(1, 3, 0, 1)}, "explore", {}, 0},
        {"a far exit is taken when no candidate is left", {item(0, 9, 0, 30), item(1, 4, 0, 1)}, "exit", {}, 0},
        {"height counts three times", {item(0, 0, 0, 1, 2), item(1, 0, 0, 4)}, "exit", {}, 1},
        {"subtype 50 is no exit but a candidate", {item(0, 9, 50, 20), item(1, 0, 0, 25)}, "exit", {}, 0},
        {"taken items are skipped", {item(0, 0, 0, 1), item(1, 0, 0, 9)}, "exit", {0}, 1},
        {"a taken exit is still an exit", {item(0, 9, 0, 5), item(1, 0, 0, 1)}, "exit", {0}, 0},
        {"equal scores: the earlier item", {item(4, 0, 0, 3), item(2, 0, 0, -3)}, "exit", {}, 4},
        {"a type 5 item on the seat's level beats a nearer plain one", {item(0, 0, 0, 4), item(1, 5, 0, 5)}, "exit", {}, 1},
        {"type 1 subtype 2 carries a bonus of 4", {item(0, 0, 0, 2), item(1, 1, 2, 5)}, "exit", {}, 1},
        {"items near the exit are preferred", {item(0, 9, 0, -30), item(1, 0, 0, 2), item(2, 0, 0, -3)}, "exit", {}, 2},
        {"types 3, 4, 8, 10 and 13 are never targets",
         {item(0, 3, 0, 1), item(1, 4, 0, 1), item(2, 8, 0, 1), item(3, 10, 0, 1), item(4, 13, 0, 1)}, "exit", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BotRig rig(std::string("players 1 goal ") + c.goal);
        rig.bot->items = c.items;
        rig.bot->taken = c.taken;
        Bot::Player& seat = rig.bot->player[0];
        // Stale values, so the checks below prove that a new choice clears the old path and step
        // count.
        seat.path = {1, 2, 3};
        seat.target_steps = 50;
        rig.bot->choose_target(seat, 0);
        EXPECT_EQ(seat.target, c.want);
        EXPECT_TRUE(seat.path.empty());
        EXPECT_EQ(seat.target_steps, 0);
        EXPECT_EQ(seat.target_best, 1e9f);
    }
}

TEST(AutoplayTargetChoice, AnIgnoredItemCountsAgainFromItsFrame) {
    BotRig rig("players 1");
    rig.bot->items = {item(0, 9, 0, 5), item(1, 0, 0, 40)};
    Bot::Player& seat = rig.bot->player[0];
    // The entry maps an item's index to the first frame on which it counts again: at 999 the exit
    // is passed over although it is only 5 away, at 1000 it is back.
    seat.ignored[0] = 1000;
    rig.bot->frames = 999;
    rig.bot->choose_target(seat, 0);
    EXPECT_EQ(seat.target, 1);
    rig.bot->frames = 1000;
    rig.bot->choose_target(seat, 0);
    EXPECT_EQ(seat.target, 0);
}

TEST(AutoplayTargetChoice, AFreePointLiesWithin20UnitsOnEachAxis) {
    BotRig rig("players 1");
    Bot::Player& seat = rig.bot->player[0];
    seat.pos[0] = 100, seat.pos[2] = -50;
    // The rig has no items, so the choice falls through to a free point, marked by target -1.
    rig.bot->choose_target(seat, 0);
    EXPECT_EQ(seat.target, -1);
    // target_pos holds x and z, so its second element is compared with pos[2]: -50 + 8 is -42.
    // Both figures depend on these being the first random draws from the seed.
    EXPECT_EQ(seat.target_pos[0], 108.0f);  // seed 1 gives +8, +8
    EXPECT_EQ(seat.target_pos[1], -42.0f);
    EXPECT_NE(rig.log_text().find(" P1 target -1 free (108 -42) from (100 0 -50)\n"), std::string::npos)
        << rig.log_text();
    // Repeated choices check the bound over many draws; the seat does not move, so the centre
    // stays at (100, -50).
    for (int k = 0; k < 200; ++k) {
        rig.bot->choose_target(seat, 0);
        EXPECT_LE(std::abs(seat.target_pos[0] - 100), 20.0f);
        EXPECT_LE(std::abs(seat.target_pos[1] + 50), 20.0f);
    }
}

}  // namespace
}  // namespace qel::autoplay
