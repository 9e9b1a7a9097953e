// The hub journey: the first seat turns the hub to the wanted realm's portal
// and confirms it, the other seats confirm now and then, and the assist mode
// sets the portal its level request needs.
#include <gtest/gtest.h>

#include "runtime/autoplay/bot.h"
#include "tests/autoplay/bot_fixture.h"

namespace qel::autoplay {
namespace {

using testing::BotRig;
using testing::frames_with;

// A hub of four portals (realms 1, 3, 5, 7), the hub offering portal 0; a
// right press turns the hub to the next portal, as the game would.
struct Hub {
    explicit Hub(const std::string& script, int players = 1) : rig(script) {
        rig.ram.game_state(game::hub);
        rig.ram.put32(guest::hub_selection, 2);
        for (std::uint32_t k = 0; k < 12; ++k) rig.ram.put32(guest::portal_realms + 36 * k, k < 4 ? 1 + 2 * k : 99);
        for (int i = 0; i < players; ++i) rig.ram.seat_state(i, 7);
    }
    // Runs n frames; returns seat 0's pads.
    std::vector<std::uint32_t> run(int n, std::vector<std::uint32_t>* others = nullptr) {
        std::vector<std::uint32_t> pads;
        std::uint32_t last = 0;
        for (int f = 0; f < n; ++f) {
            rig.frame();
            const std::uint32_t p = rig.bot->player[0].pad;
            if ((p & pad::right) && !(last & pad::right))
                rig.ram.put32(guest::hub_portal, rig.ram.get32(guest::hub_portal) + 1);
            last = p;
            pads.push_back(p);
            if (others)
                for (int i = 1; i < 4; ++i) others[i - 1].push_back(rig.bot->player[i].pad);
        }
        return pads;
    }
    BotRig rig;
};

TEST(AutoplayJourney, TheFirstSeatTurnsToTheWantedRealmThenConfirms) {
    struct Case {
        int realm;
        int turns;
    };
    for (const Case c : {Case{-1, 0}, Case{1, 0}, Case{5, 2}}) {
        SCOPED_TRACE(c.realm);
        Hub hub("players 1 realm " + std::to_string(c.realm));
        const std::vector<std::uint32_t> pads = hub.run(45 + 31 * c.turns + 6);
        // The first call comes on the 45th frame in the hub; a turn's 30
        // frames of steps start after the frame that queued them.
        std::vector<int> rights;
        for (int n = 0; n < c.turns; ++n)
            for (int f = 46 + 31 * n; f <= 50 + 31 * n; ++f) rights.push_back(f);
        EXPECT_EQ(frames_with(pads, pad::right), rights);
        const int confirm = 46 + 31 * c.turns;
        EXPECT_EQ(frames_with(pads, pad::attack), (std::vector<int>{confirm, confirm + 1, confirm + 2, confirm + 3, confirm + 4}));
        const int offered = c.realm < 0 ? 1 : c.realm;
        EXPECT_NE(hub.rig.log_text().find(" journey: offered realm " + std::to_string(offered) + " wanted " +
                                          std::to_string(c.realm) + " after " + std::to_string(c.turns) + " steps\n"),
                  std::string::npos)
            << hub.rig.log_text();
    }
}

TEST(AutoplayJourney, AWantedRealmNoPortalOffersEndsAfter24Turns) {
    // 24 turns bring the hub round twice, to portal 0 again (index 24 modulo 12).
    Hub hub("players 1 realm 42");
    const std::vector<std::uint32_t> pads = hub.run(45 + 31 * 24 + 6);
    EXPECT_EQ(frames_with(pads, pad::right).size(), 24u * 5);
    EXPECT_EQ(frames_with(pads, pad::attack).size(), 5u);
    EXPECT_NE(hub.rig.log_text().find("journey: offered realm 1 wanted 42 after 24 steps"), std::string::npos);
}

TEST(AutoplayJourney, OtherSeatsConfirmOnlyAfter601FramesInTheHub) {
    Hub hub("players 4 realm 1", 4);
    std::vector<std::uint32_t> others[3];
    hub.run(700, others);
    for (int i = 0; i < 3; ++i) {
        // The seat state began on frame 1, so its age is the frame number:
        // presses are queued on frames 630 and 690.
        const std::vector<int> presses = frames_with(others[i], pad::attack);
        ASSERT_EQ(presses.size(), 10u) << "seat " << i + 2;
        EXPECT_EQ(presses.front(), 631) << "seat " << i + 2;
        EXPECT_EQ(presses[5], 691) << "seat " << i + 2;
    }
}

TEST(AutoplayJourney, TheHubSelectionWordMustHold2) {
    Hub hub("players 1");
    hub.rig.ram.put32(guest::hub_selection, 1);
    const std::vector<std::uint32_t> pads = hub.run(200);
    EXPECT_TRUE(frames_with(pads, pad::attack).empty());
}

TEST(AutoplayJourney, TheAssistSetsThePortalOfTheRequestedRealm) {
    struct Case {
        const char* level;
        std::uint32_t portal;  // the portal word after the first call
        bool logged;
    };
    for (const Case c : {Case{"0x501", 2, true}, Case{"0x101", 0, false}, Case{"0x3301", 0, false}}) {
        SCOPED_TRACE(c.level);
        Hub hub(std::string("players 1 diagnostic_assist_writes_guest_ram 1 levels ") + c.level);
        const std::vector<std::uint32_t> pads = hub.run(46);
        EXPECT_EQ(hub.rig.ram.get32(guest::hub_portal), c.portal);
        EXPECT_EQ(hub.rig.log_text().find(" ASSIST hub: portal index 0 -> 2 (realm 5)\n") != std::string::npos, c.logged);
        EXPECT_EQ(frames_with(pads, pad::attack), std::vector<int>{46});
        EXPECT_TRUE(frames_with(pads, pad::right).empty());
    }
}

}  // namespace
}  // namespace qel::autoplay
