// A party of two copies of the program started as a player starts them
// (party_copies.h), in the lobby or in play, and a third machine of the LAN
// where no copy runs (m2) that sends the host what could buy a seat: a join
// followed by one heartbeat from its own address, then the member's own
// join and one of its heartbeats, captured as they crossed the switch,
// played again under the member's address from a new port, then a join in
// the seated member's own name from m2's address. The host answers
// each join, but neither sender reads the answer: nobody is seated, the
// party never stops for a drop-in (the member's game goes on in the epoch
// it synchronized, 300 ticks after each sending; the lobby stays as it is),
// and both machines report the same ticks before and after. The member's
// own drop-in, through the answer the host now asks for, is the party's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/app/lan_datagrams.h"
#include "tests/app/party_copies.h"

namespace qel {
namespace {

using testing::ChildResult;
using testing::Copy;
using testing::last_tick;
using testing::tick_reports;

struct Moment {
    const char* name;
    bool in_play;
};

class PartyStrangers : public ::testing::TestWithParam<Moment> {
protected:
    testing::PartyRig rig;
};

TEST_P(PartyStrangers, SeatNoPhantomAndNeverStopTheParty) {
    const bool in_play = GetParam().in_play;
    if (const std::string why = rig.link.make(3); !why.empty()) GTEST_SKIP() << why;
    // The member's join (kind 3) and its first heartbeat (kind 6) after it.
    const std::filesystem::path captured = rig.scratch.path() / "captured";
    ASSERT_EQ(rig.link.capture(1, 0, 47891, "QEL4", 5, {3, 6}, captured), "");

    Copy h = rig.start(0, "host", in_play ? testing::host_and_play() : testing::host_a_room());
    if (!rig.said(h, in_play ? "Multiplayer: starting as player 1" : "Multiplayer: Joined multiplayer lobby")) {
        const ChildResult r = rig.end(h);
        FAIL() << "the host never got its room\n" << r.out << r.err;
    }
    Copy m = rig.start(1, "member", testing::join_the_room());
    testing::ReportTimes times;
    const auto played = [&](std::uint64_t ticks) {
        return rig.said(m, [&](const std::string& out) {
            times.note(out);
            return last_tick(out) >= ticks;
        });
    };
    const bool seated = in_play ? rig.said(m, testing::kPartySynced) && played(100)
                                : rig.said(h, "Multiplayer: BBB joined the party") &&
                                      rig.said(m, "Multiplayer: Joined multiplayer lobby");
    bool heard = seated && rig.said(m, [&](const std::string&) {
                           return !testing::PartyLink::captured(captured, 3).empty() &&
                                  !testing::PartyLink::captured(captured, 6).empty();
                       });

    // The three sendings, each from m2's namespace, each a join then one
    // heartbeat, each followed by 300 ticks of play (10 s of the game,
    // longer than a phantom's drop-in would hold the party) or 6 s of the
    // host's CPU time in the lobby, where it idles at a tenth of a core (a
    // phantom would have its seat at once).
    std::string sent = "not sent";
    std::size_t host_before = 0, member_before = 0;
    std::uint64_t forged_at_tick = 0;
    bool played_on = false;
    const auto phantom_seen = [&](const std::string& out, std::size_t before) {
        const std::string after = out.substr(std::min(before, out.size()));
        for (const char* text : {"dropped in", "joined the party", "Player dropping in", "left the party",
                                 "Synchronizing party", "is not responding", "Waiting for "})
            if (after.find(text) != std::string::npos) return true;
        return false;
    };
    // In play, 200 ticks watched first: the usual spacing of the reports.
    if (heard && in_play) heard = played(last_tick(m.out()) + 200);
    if (heard) {
        host_before = h.out().size();
        member_before = m.out().size();
        forged_at_tick = last_tick(m.out());
        const std::vector<std::vector<std::vector<std::uint8_t>>> sendings = {
            {testing::join_datagram("CCC", 0x5152), testing::heartbeat_datagram(0x5153)},
            {testing::PartyLink::captured(captured, 3), testing::PartyLink::captured(captured, 6)},
            {testing::join_datagram("BBB", 0x5154), testing::heartbeat_datagram(0x5155)},
        };
        // From m2's own address and the LAN port; then under the member's
        // address from a port where it does not listen; then a join in the
        // seated member's own name from m2's address.
        const int from[] = {2, 1, 2};
        const std::uint16_t from_port[] = {47891, 40111, 47891};
        played_on = true;
        for (std::size_t i = 0; i < sendings.size() && played_on; ++i) {
            sent = rig.link.send_raw(2, from[i], from_port[i], 0, 47891, sendings[i]);
            if (!sent.empty()) break;
            played_on = in_play ? played(last_tick(m.out()) + 300)
                                : !rig.said(h, [&](const std::string& out) { return phantom_seen(out, host_before); },
                                            6);
        }
    }
    // What the copies said while both ran (the member's close below makes
    // the host name it as gone).
    const std::string host_while = h.out(), member_while = m.out();
    const ChildResult m_end = rig.end(m), h_end = rig.end(h);
    ASSERT_TRUE(seated) << m_end.out << m_end.err << "\n---host---\n" << h_end.out;
    ASSERT_TRUE(heard) << "the member's join and heartbeat were not captured";
    ASSERT_EQ(sent, "");
    EXPECT_TRUE(played_on) << m_end.out << "\n---host---\n" << h_end.out;
    EXPECT_FALSE(phantom_seen(host_while, host_before)) << host_while.substr(host_before);
    EXPECT_FALSE(phantom_seen(member_while, member_before)) << member_while.substr(member_before);
    EXPECT_EQ(h_end.out.find("CCC"), std::string::npos) << h_end.out;
    EXPECT_EQ(h_end.out.find("BBB (2)"), std::string::npos) << h_end.out;
    if (in_play) {
        EXPECT_EQ(testing::times_said(m_end.out, testing::kPartySynced), 1u) << "one synchronization: " << m_end.out;
        EXPECT_EQ(testing::times_said(h_end.out, "Multiplayer: Player dropping in - syncing the game"), 1u)
            << "the member's own drop-in only: " << h_end.out;
        const std::uint64_t common = testing::same_ticks(tick_reports(h_end.out), tick_reports(m_end.out));
        EXPECT_GE(common, forged_at_tick + 600) << "the same ticks before and after";
        const auto [after, usual] = times.gaps(forged_at_tick);
        std::printf("note: the member's tick reports came at most %.1f s apart after the datagrams (%.1f s before)\n",
                    after, usual);
    }
}

INSTANTIATE_TEST_SUITE_P(Where, PartyStrangers,
                         ::testing::Values(Moment{"DuringPlay", true}, Moment{"InTheLobby", false}),
                         [](const ::testing::TestParamInfo<Moment>& info) { return info.param.name; });

}  // namespace
}  // namespace qel
