// Two copies of the program in one party, started as a player starts them
// (party_copies.h: fresh homes, the title probe as the game beside the ROM
// set, headless windows, network namespaces of the test's own). The host
// takes the title's Multiplayer entry, types its hero's name on the name
// keyboard, hosts with Quick Play and starts the game alone; the member,
// started once the host plays, does the same up to the lobby browser, where
// Quick Play finds the host's game and drops in. The party synchronizes and
// both play on, the pads of both scripts moving their heroes, until the
// member has played past its 300th tick; the member's window is then closed
// (it leaves the party) and the host names it as gone. Both machines report
// the same input digest and state checksum for every tick both reached. The
// second run does it over a lossy, slow link (5 % loss, 40 ms delay) cut for
// 2 s while they play.
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/app/party_copies.h"

namespace qel {
namespace {

using testing::Copy;
using testing::Press;
using testing::tick_reports;

// One run: the link, and whether the host runs the stand-in as native code
// (the member always runs it in the interpreter).
struct RunCase {
    const char* name;
    bool impaired;
    bool native_host;
};

class PartyCopies : public ::testing::TestWithParam<RunCase> {
protected:
    Copy start(int i, const std::string& name, const std::vector<Press>& presses, bool native = false) {
        return rig.start(i, name, presses, native);
    }
    bool said(Copy& c, const std::function<bool(const std::string&)>& seen) { return rig.said(c, seen); }
    bool said(Copy& c, const std::string& text) { return rig.said(c, text); }
    testing::ChildResult end(Copy& c) { return rig.end(c); }

    testing::PartyRig rig;
    testing::PartyLink& link = rig.link;
};

TEST_P(PartyCopies, HostJoinPlayAndLeaveWithTheSameTicksOnBothMachines) {
    const bool impaired = GetParam().impaired;
    if (const std::string why = link.make(); !why.empty()) GTEST_SKIP() << why;
    if (impaired) {
        ASSERT_EQ(link.impair(), "");
    }

    // The host hosts and starts the game alone; the member starts once it
    // plays, and drops in.
    const std::vector<Press> host_presses = testing::host_and_play();
    Copy host = start(0, "host", host_presses, GetParam().native_host);
    const bool host_plays = said(host, "Multiplayer: starting as player 1");
    if (!host_plays) {
        const testing::ChildResult r = end(host);
        FAIL() << "the host never started its game\n" << r.out << r.err;
    }

    const std::vector<Press> member_presses = testing::join_the_room();
    Copy member = start(1, "member", member_presses);
    const bool synced = said(member, "Multiplayer: Party synchronized - play resumed");
    if (synced && impaired) {
        EXPECT_TRUE(said(member, "Multiplayer: tick 100 "));
        EXPECT_EQ(link.cut(2), "");
    }
    const bool played = synced && said(member, [](const std::string& out) {
                            const auto reports = tick_reports(out);
                            return !reports.empty() && reports.rbegin()->first >= 300;
                        });
    const testing::ChildResult member_end = end(member);
    const bool named = said(host, "Multiplayer: BBB left the party");
    const testing::ChildResult host_end = end(host);
    ASSERT_TRUE(synced) << member_end.out << member_end.err << "\n---host---\n" << host_end.out;
    EXPECT_TRUE(played) << member_end.out;
    EXPECT_TRUE(named) << host_end.out;

    if (GetParam().native_host) {
        EXPECT_NE(host_end.out.find(" for this disk's program"), std::string::npos) << host_end.out;
    }
    EXPECT_NE(member_end.out.find("Native code: none in this build"), std::string::npos) << member_end.out;
    for (const testing::ChildResult* r : {&host_end, &member_end}) {
        EXPECT_EQ(r->code, 0) << r->out << r->err;
        EXPECT_EQ(r->out.find("STOP network_checkpoint"), std::string::npos) << r->out;
        EXPECT_NE(r->out.find("STOP user_exit: ended by a signal"), std::string::npos) << "ended by SIGTERM\n" << r->out;
    }
    EXPECT_NE(host_end.out.find("Front end: AAA made for player 1"), std::string::npos) << host_end.out;
    EXPECT_NE(member_end.out.find("Front end: BBB made for player 1"), std::string::npos) << member_end.out;
    EXPECT_NE(member_end.out.find("Multiplayer: starting as player 2"), std::string::npos) << member_end.out;
    EXPECT_NE(host_end.out.find("Multiplayer: Player dropping in - syncing the game"), std::string::npos)
        << host_end.out;

    // The same inputs and the same game on both machines at every tick
    // both reported, up to the 300th at least.
    const std::uint64_t common = testing::same_ticks(tick_reports(host_end.out), tick_reports(member_end.out));
    EXPECT_GE(common, 300u) << host_end.out << "\n---member---\n" << member_end.out;
}

INSTANTIATE_TEST_SUITE_P(Link, PartyCopies,
                         ::testing::Values(RunCase{"CleanNativeHost", false, true},
                                           RunCase{"LossyDelayedAndCut", true, false}),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qel
