// Leaving a party as players leave it, with two copies of the program
// started as a player starts them (party_copies.h). Each types its hero's
// name; the host hosts with Quick Play and starts the game alone; the
// member, started once the host plays, drops in with Quick Play. Then one
// of them leaves from the pause menu (Start, up to "Leave Party", confirm):
// a member that leaves restarts its board to the title and the host plays
// on, naming it as gone; a host that leaves ends the LAN game, and the
// member goes back to its title too. Both report the same ticks while they
// played together. A third run shows a member the host no longer holds: a
// leave datagram forged in the seated member's name drops it on the host,
// and the member, told so at its next heartbeat, leaves its lobby for the
// browser. A fourth: a member whose hero never got into the game leaves
// with the pad it plays with.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "tests/app/party_copies.h"

namespace qel {
namespace {

using testing::Copy;
using testing::host_a_room;
using testing::join_the_room;
using testing::Press;
using testing::tick_reports;

struct LeaveCase {
    const char* name;
    bool host_leaves;
};

class PartyLeave : public ::testing::TestWithParam<LeaveCase> {
protected:
    testing::PartyRig rig;
};

TEST_P(PartyLeave, FromThePauseMenu) {
    const bool host_leaves = GetParam().host_leaves;
    if (const std::string why = rig.link.make(); !why.empty()) GTEST_SKIP() << why;

    // The host starts the game alone; the member starts once the host plays
    // and drops in. The one who leaves tries it a while after that (the
    // host's tries count from its own start: long enough for the member's
    // start-up and drop-in), and again a few times should a try fall while
    // the screens still change.
    std::vector<Press> host = testing::host_and_play(), member = join_the_room();
    testing::leave_from_the_pause_menu(host_leaves ? host : member, 6, host_leaves ? 60000 : 35000, 8000);
    Copy h = rig.start(0, "host", host);
    if (!rig.said(h, "Multiplayer: starting as player 1")) {
        const testing::ChildResult r = rig.end(h);
        FAIL() << "the host never started its game\n" << r.out << r.err;
    }
    Copy m = rig.start(1, "member", member);
    Copy& leaver = host_leaves ? h : m;
    Copy& stayer = host_leaves ? m : h;

    const bool synced = rig.said(m, "Multiplayer: Party synchronized - play resumed");
    const bool left = synced && rig.said(leaver, "Front end: Exit to Menu confirmed; the board restarts");
    bool told = false, played_on = false;
    if (left && host_leaves) {
        told = rig.said(stayer, "Multiplayer: The host ended the session") &&
               rig.said(stayer, "Multiplayer: the party's game ended; back to the title menu");
    } else if (left) {
        told = rig.said(stayer, "Multiplayer: BBB left the party");
        // The host plays on: 90 more ticks (3 s of the game) after the
        // member's last.
        const auto last = tick_reports(m.out());
        const std::uint64_t member_last = last.empty() ? 0 : last.rbegin()->first;
        played_on = told && rig.said(stayer, [&](const std::string& out) {
                        const auto reports = tick_reports(out);
                        return !reports.empty() && reports.rbegin()->first >= member_last + 90;
                    });
    }
    const testing::ChildResult m_end = rig.end(m), h_end = rig.end(h);
    const testing::ChildResult& leaver_end = host_leaves ? h_end : m_end;
    const testing::ChildResult& stayer_end = host_leaves ? m_end : h_end;
    ASSERT_TRUE(synced) << m_end.out << m_end.err << "\n---host---\n" << h_end.out;
    ASSERT_TRUE(left) << leaver_end.out << leaver_end.err;
    EXPECT_TRUE(told) << stayer_end.out;
    if (!host_leaves) {
        EXPECT_TRUE(played_on) << stayer_end.out;
    }
    EXPECT_NE(leaver_end.out.find("Multiplayer: leaving the party"), std::string::npos) << leaver_end.out;
    // The leaver is out of the party: no tick of it after its exit.
    const std::string after_exit =
        leaver_end.out.substr(leaver_end.out.find("Front end: Exit to Menu confirmed; the board restarts"));
    EXPECT_EQ(after_exit.find("Multiplayer: tick "), std::string::npos) << after_exit;
    for (const testing::ChildResult* r : {&h_end, &m_end}) {
        EXPECT_EQ(r->code, 0) << r->out << r->err;
        EXPECT_EQ(r->out.find("STOP network_checkpoint"), std::string::npos) << r->out;
    }
    EXPECT_GE(testing::same_ticks(tick_reports(h_end.out), tick_reports(m_end.out)), 60u)
        << h_end.out << "\n---member---\n" << m_end.out;
}

INSTANTIATE_TEST_SUITE_P(Who, PartyLeave,
                         ::testing::Values(LeaveCase{"AMemberLeaves", false}, LeaveCase{"TheHostLeaves", true}),
                         [](const ::testing::TestParamInfo<LeaveCase>& info) { return info.param.name; });

// The member's link is cut longer than the host waits for a silent member
// (8 s) and shorter than the member waits for its host (15 s): the host
// drops it, and the member, heard again, is told so at once.
TEST(PartyDroppedMember, ASeatedMemberTheHostDroppedLeavesItsLobbyForTheBrowser) {
    testing::PartyRig rig;
    if (const std::string why = rig.link.make(); !why.empty()) GTEST_SKIP() << why;
    Copy h = rig.start(0, "host", host_a_room());
    if (!rig.said(h, "Multiplayer: Joined multiplayer lobby")) {
        const testing::ChildResult r = rig.end(h);
        FAIL() << "the host never hosted its room\n" << r.out << r.err;
    }
    Copy m = rig.start(1, "member", join_the_room(), false, true);

    const bool seated = rig.said(h, "Multiplayer: BBB joined the party") &&
                        rig.said(m, "Multiplayer: Joined multiplayer lobby");
    std::string forged = "not cut";
    bool dropped = false, told = false, browsing = false;
    if (seated) {
        forged = rig.link.cut(10);
        dropped = forged.empty() && rig.said(h, "Multiplayer: BBB left the party");
        told = dropped && rig.said(m, "Multiplayer: Left multiplayer lobby");
        // The member's screen shows the lobby browser again: its action
        // cards, not the lobby's footer.
        const std::filesystem::path layout = m.cwd / "ui_layout.txt";
        browsing = told && rig.said(m, [&](const std::string&) {
                       const std::string frame = testing::read_child_file(layout);
                       return frame.find("card:Quick Play") != std::string::npos &&
                              frame.find("button:Leave") == std::string::npos;
                   });
    }
    const testing::ChildResult m_end = rig.end(m), h_end = rig.end(h);
    ASSERT_TRUE(seated) << m_end.out << m_end.err << "\n---host---\n" << h_end.out;
    ASSERT_EQ(forged, "");
    EXPECT_TRUE(dropped) << h_end.out;
    EXPECT_TRUE(told) << m_end.out;
    EXPECT_TRUE(browsing) << testing::read_child_file(m.cwd / "ui_layout.txt");
    EXPECT_EQ(m_end.out.find("Multiplayer: BBB"), std::string::npos) << "the member never names itself";
    EXPECT_EQ(h_end.out.find("Multiplayer: starting as player"), std::string::npos) << "nobody started a game";
}

// A member that plays with a pad alone and whose hero never got into the
// party's game leaves with that pad. The game (the party play probe) plays
// with the host's player 1 alone and books no credit for anyone else; the
// member drops in, its press-in as player 2 gives up without a credit, and
// its pad's Start, which cannot join the game, opens the pause menu: up to
// "Leave Party" and confirmed, the member restarts its board to the title
// and the host plays on, naming it as gone.
TEST(PartyLeaveOutOfPlay, APadOnlyMemberWhoseHeroIsOutOfPlayLeavesWithItsPad) {
    testing::PartyRig rig;
    rig.game_program = QEL_TEST_PARTY_PLAY_PROBE_ELF;
    if (const std::string why = rig.link.make(); !why.empty()) GTEST_SKIP() << why;
    std::vector<Press> member = join_the_room();
    testing::leave_from_the_pause_menu(member, 6, 45000, 8000);
    Copy h = rig.start(0, "host", testing::host_and_play());
    if (!rig.said(h, "Start Game: player joined (player 1")) {
        const testing::ChildResult r = rig.end(h);
        FAIL() << "the host's hero never got into its game\n" << r.out << r.err;
    }
    Copy m = rig.start(1, "member", member);
    const bool synced = rig.said(m, testing::kPartySynced);
    const bool out_of_play = synced && rig.said(m, "Start Game: no credit after 16 coins; given up (player 2");
    const bool paused = out_of_play && rig.said(m, "Front end: pause menu opened by player 2");
    const bool left = paused && rig.said(m, "Front end: Exit to Menu confirmed; the board restarts");
    const bool named = left && rig.said(h, "Multiplayer: BBB left the party");
    const std::uint64_t member_last = testing::last_tick(m.out());
    const bool played_on = named && rig.said(h, [&](const std::string& out) {
                               return testing::last_tick(out) >= member_last + 90;
                           });
    const testing::ChildResult m_end = rig.end(m), h_end = rig.end(h);
    ASSERT_TRUE(synced) << m_end.out << m_end.err << "\n---host---\n" << h_end.out;
    ASSERT_TRUE(out_of_play) << m_end.out;
    EXPECT_TRUE(paused) << m_end.out;
    EXPECT_TRUE(left) << m_end.out;
    EXPECT_TRUE(named) << h_end.out;
    EXPECT_TRUE(played_on) << h_end.out;
    EXPECT_NE(m_end.out.find("Multiplayer: leaving the party"), std::string::npos) << m_end.out;
    EXPECT_EQ(m_end.out.find("Start Game: player joined (player 2"), std::string::npos) << "the hero never played";
    for (const testing::ChildResult* r : {&h_end, &m_end}) {
        EXPECT_EQ(r->code, 0) << r->out << r->err;
        EXPECT_EQ(r->out.find("STOP network_checkpoint"), std::string::npos) << r->out;
    }
    EXPECT_GE(testing::same_ticks(tick_reports(h_end.out), tick_reports(m_end.out)), 100u)
        << h_end.out << "\n---member---\n" << m_end.out;
}

}  // namespace
}  // namespace qel
