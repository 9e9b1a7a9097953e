// Parties that end and begin again, with two copies of the program started
// as a player starts them (party_copies.h). The host hosts with Quick Play
// and starts the game alone; the member, started once the host plays, drops
// in. Then the party ends one of the ways a party ends: the member's Leave
// Party, a leave forged in the member's name (the host drops it), the host's
// Leave Party, or the host's window closed. Every copy the end sends back to
// its title restarts its board ("Board reset") before anything else, and a
// second party plays in lockstep: a member that left drops in again to the
// host that plays on; a member whose host is gone hosts a game of its own,
// and a copy started on the host's machine joins it. The member's script
// holds both stages on guest time: its second stage begins long after the
// end, on its title.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/party_copies.h"

namespace qel {
namespace {

using testing::ChildResult;
using testing::Copy;
using testing::Press;
using testing::tick_reports;

enum class End { member_leaves, member_dropped, host_leaves, host_closed };

struct EndCase {
    const char* name;
    End end;
};

// The 20 bytes of a LAN leave datagram: "QEL4", version 1, kind 8 (leave),
// unreliable, a sequence number, no payload, and the empty payload's
// FNV-1a checksum.
std::vector<std::uint8_t> leave_datagram() {
    std::vector<std::uint8_t> d = {'Q', 'E', 'L', '4', 1, 8, 0, 0, 0x39, 0x31, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<std::uint8_t>(0x811C9DC5u >> (8 * i)));
    return d;
}

constexpr const char* kSynced = "Multiplayer: Party synchronized - play resumed";

std::size_t count(const std::string& out, const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
}

// The last tick of a run's last epoch.
std::uint64_t last_tick(const std::string& out) {
    const auto reports = tick_reports(out);
    return reports.empty() ? 0 : reports.rbegin()->first;
}

// Whether the copy restarted its board after `after` and before any later
// synchronization.
bool reset_before_next_party(const std::string& out, const std::string& after) {
    const std::size_t end = out.find(after);
    if (end == std::string::npos) return false;
    const std::size_t reset = out.find("Board reset ", end);
    const std::size_t next = out.find("Multiplayer: Party synchronized - play resumed", end + 1);
    return reset != std::string::npos && (next == std::string::npos || reset < next);
}

class PartyAgain : public ::testing::TestWithParam<EndCase> {
protected:
    testing::PartyRig rig;
};

TEST_P(PartyAgain, EveryEndRestartsTheBoardsAndASecondPartyPlaysInLockstep) {
    const End end = GetParam().end;
    const bool host_gone = end == End::host_leaves || end == End::host_closed;
    if (const std::string why = rig.link.make(); !why.empty()) GTEST_SKIP() << why;

    std::vector<Press> host = testing::host_and_play(), member = testing::join_the_room();
    if (end == End::host_leaves) testing::leave_from_the_pause_menu(host, 1, 60000, 0);
    if (end == End::member_leaves) testing::leave_from_the_pause_menu(member, 1, 35000, 0);
    // The member's second stage, on its title after the end (which now
    // offers its hero to continue): drop in again to the host that plays
    // on, or host a game of its own. The restarted
    // board fast-boots again (180 s of guest time from the restart, which
    // every end here reaches between 200 and 260 s of the member's guest
    // time), and the stage's first press falls due inside that fast boot:
    // it comes at its end, the others after it on the clock.
    const std::uint64_t second_at = testing::kAfterTheFastBootMs + 140000;
    const std::string member_script =
        testing::pad_script(member, second_at,
                            host_gone ? testing::host_and_play(true) : testing::join_the_room(true), 40000);

    Copy h = rig.start(0, "host", host);
    if (!rig.said(h, "Multiplayer: starting as player 1")) {
        const ChildResult r = rig.end(h);
        FAIL() << "the host never started its game\n" << r.out << r.err;
    }
    Copy m = rig.start_script(1, "member", member_script);
    const bool synced = rig.said(m, "Multiplayer: Party synchronized - play resumed");
    const auto played = [&](Copy& c, std::uint64_t ticks) {
        return rig.said(c, [&](const std::string& out) { return last_tick(out) >= ticks; });
    };

    // The end.
    std::string ended = "not ended", host_end_text;
    ChildResult h_first;
    bool h_ended = false;
    if (synced) switch (end) {
        case End::member_leaves:
            if (rig.said(m, "Front end: Exit to Menu confirmed; the board restarts") && rig.said(h, "Multiplayer: BBB left the party")) ended.clear();
            break;
        case End::member_dropped:
            if (played(m, 100)) {
                ended = rig.link.forge(1, 0, 47891, leave_datagram());
                if (ended.empty() && !rig.said(h, "Multiplayer: BBB left the party")) ended = "the host kept BBB";
            }
            break;
        case End::host_leaves:
            host_end_text = "Front end: Exit to Menu confirmed; the board restarts";
            if (rig.said(h, host_end_text)) ended.clear();
            break;
        case End::host_closed:
            if (played(m, 100)) {
                h_first = rig.end(h);
                h_ended = true;
                ended.clear();
            }
            break;
        }

    // The boards restart before anything else.
    const bool member_reset = ended.empty() && rig.said(m, [&](const std::string& out) {
                                  return reset_before_next_party(out, kSynced);
                              });
    bool host_reset = true;
    if (ended.empty() && end == End::host_leaves) {
        host_reset = rig.said(h, [&](const std::string& out) { return reset_before_next_party(out, host_end_text); });
        h_first = rig.end(h);
        h_ended = true;
    }

    // The second party.
    bool second_synced = false, second_played = false;
    Copy j;
    Copy& joiner = host_gone ? j : m;
    if (member_reset && host_reset) {
        if (host_gone) {
            if (rig.said(m, [](const std::string& out) { return count(out, "Multiplayer: starting as player 1") >= 1; }))
                j = rig.start(0, "joiner", testing::join_the_room());
        }
        if (!host_gone || j.child.pid > 0) {
            second_synced = rig.said(joiner, [&](const std::string& out) {
                return count(out, "Multiplayer: Party synchronized - play resumed") >= (host_gone ? 1u : 2u);
            });
            second_played = second_synced && played(joiner, 300);
        }
    }
    const ChildResult m_end = rig.end(m);
    const ChildResult h_end = h_ended ? h_first : rig.end(h);
    const ChildResult j_end = j.child.pid > 0 ? rig.end(j) : ChildResult{};
    ASSERT_TRUE(synced) << m_end.out << m_end.err << "\n---host---\n" << h_end.out;
    ASSERT_EQ(ended, "") << m_end.out << "\n---host---\n" << h_end.out;
    EXPECT_TRUE(member_reset) << m_end.out;
    EXPECT_TRUE(host_reset) << h_end.out;
    EXPECT_TRUE(second_synced) << m_end.out << "\n---other---\n" << (host_gone ? j_end.out : h_end.out);
    EXPECT_TRUE(second_played) << m_end.out;
    for (const ChildResult* r : {&h_end, &m_end}) {
        EXPECT_EQ(r->code, 0) << r->out << r->err;
        EXPECT_EQ(r->out.find("STOP network_checkpoint"), std::string::npos) << r->out;
    }
    // The second party: the same inputs and the same game at every tick both
    // reported, up to the 300th at least.
    const ChildResult& other = host_gone ? j_end : h_end;
    const bool before = ::testing::Test::HasFailure();
    EXPECT_GE(testing::same_ticks(tick_reports(m_end.out), tick_reports(other.out)), 300u);
    if (!before && ::testing::Test::HasFailure()) ADD_FAILURE() << m_end.out << "\n---other---\n" << other.out;
}

INSTANTIATE_TEST_SUITE_P(Ends, PartyAgain,
                         ::testing::Values(EndCase{"TheMemberLeaves", End::member_leaves},
                                           EndCase{"TheHostDropsTheMember", End::member_dropped},
                                           EndCase{"TheHostLeaves", End::host_leaves},
                                           EndCase{"TheHostsWindowCloses", End::host_closed}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// A LAN join datagram as a copy of this build sends it ("QEL4", version 1,
// kind 3 (join), reliable, a sequence number, the payload's length and
// FNV-1a checksum; the payload: no room id, the build id, the name), played
// again from a machine of the LAN that is no copy of the program.
std::vector<std::uint8_t> join_datagram(const std::string& name, std::uint32_t sequence) {
    std::vector<std::uint8_t> payload;
    for (const std::string& text : {std::string(), std::string("QELNative-0.1.0"), name}) {
        payload.push_back(static_cast<std::uint8_t>(text.size()));
        payload.push_back(static_cast<std::uint8_t>(text.size() >> 8));
        payload.insert(payload.end(), text.begin(), text.end());
    }
    std::uint32_t sum = 0x811C9DC5u;
    for (std::uint8_t b : payload) sum = (sum ^ b) * 0x01000193u;
    std::vector<std::uint8_t> d = {'Q', 'E', 'L', '4', 1, 3, 1, 0};
    for (const std::uint32_t word : {sequence, static_cast<std::uint32_t>(payload.size()), sum})
        for (int i = 0; i < 4; ++i) d.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

struct JoinCase {
    const char* name;
    bool in_play;
};

class PartyReplayedJoin : public ::testing::TestWithParam<JoinCase> {
protected:
    testing::PartyRig rig;
};

// Joins in the seated member's name and in a new one, from an address of
// the LAN where no copy runs (the datagrams carry no proof of their
// sender): the host seats nobody, the party never stops for a drop-in, and
// the member plays (or waits in the lobby) on.
TEST_P(PartyReplayedJoin, SeatsNoPhantomAndNeverStopsTheParty) {
    const bool in_play = GetParam().in_play;
    if (const std::string why = rig.link.make(); !why.empty()) GTEST_SKIP() << why;
    Copy h = rig.start(0, "host", in_play ? testing::host_and_play() : testing::host_a_room());
    if (!rig.said(h, in_play ? "Multiplayer: starting as player 1" : "Multiplayer: Joined multiplayer lobby")) {
        const ChildResult r = rig.end(h);
        FAIL() << "the host never got its room\n" << r.out << r.err;
    }
    Copy m = rig.start(1, "member", testing::join_the_room());
    const auto played = [&](Copy& c, std::uint64_t ticks) {
        return rig.said(c, [&](const std::string& out) { return last_tick(out) >= ticks; });
    };
    const bool seated = in_play ? rig.said(m, kSynced) && played(m, 100)
                                : rig.said(h, "Multiplayer: BBB joined the party") &&
                                      rig.said(m, "Multiplayer: Joined multiplayer lobby");
    std::string forged = "not sent";
    std::size_t host_before = 0;
    bool played_on = false, phantom = true;
    if (seated) {
        host_before = h.out().size();
        forged = rig.link.forge(2, 0, 47891, join_datagram("BBB", 0x5151));
        if (forged.empty()) forged = rig.link.forge(2, 0, 47891, join_datagram("CCC", 0x5152));
        const auto phantom_seen = [&](const std::string& out) {
            const std::string after = out.substr(std::min(host_before, out.size()));
            return after.find("dropped in") != std::string::npos || after.find("joined the party") != std::string::npos ||
                   after.find("Player dropping in") != std::string::npos;
        };
        if (in_play) {
            // 300 more ticks (10 s of the game) after the datagrams: longer
            // than a phantom's drop-in would hold the party.
            const std::uint64_t from = last_tick(m.out());
            played_on = forged.empty() && played(m, from + 300);
        } else {
            // The host runs on for a while of its own CPU time: a phantom
            // would have its seat at once.
            played_on = forged.empty() && !rig.said(h, phantom_seen, 20);
        }
        phantom = phantom_seen(h.out());
    }
    // What the host said while both ran (the member's close below makes it
    // name the member as gone).
    const std::string host_while = h.out();
    const ChildResult m_end = rig.end(m), h_end = rig.end(h);
    ASSERT_TRUE(seated) << m_end.out << m_end.err << "\n---host---\n" << h_end.out;
    ASSERT_EQ(forged, "");
    EXPECT_TRUE(played_on) << m_end.out << "\n---host---\n" << h_end.out;
    EXPECT_FALSE(phantom) << h_end.out.substr(host_before);
    const std::string after = host_while.substr(std::min(host_before, host_while.size()));
    EXPECT_EQ(after.find("is not responding"), std::string::npos) << after;
    EXPECT_EQ(after.find("left the party"), std::string::npos) << after;
    EXPECT_EQ(m_end.out.find("left the party"), std::string::npos) << m_end.out;
    if (in_play) {
        EXPECT_EQ(count(m_end.out, kSynced), 1u) << "one synchronization: " << m_end.out;
        EXPECT_GE(testing::same_ticks(tick_reports(h_end.out), tick_reports(m_end.out)), 300u);
    }
}

INSTANTIATE_TEST_SUITE_P(Where, PartyReplayedJoin,
                         ::testing::Values(JoinCase{"DuringPlay", true}, JoinCase{"InTheLobby", false}),
                         [](const ::testing::TestParamInfo<JoinCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qel
