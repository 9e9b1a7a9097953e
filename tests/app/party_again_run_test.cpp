// Parties that end and begin again, with two copies of the program started
// as a player starts them (party_copies.h). The host hosts with Quick Play
// and starts the game alone; the member, started once the host plays, drops
// in. Then the party ends one of the ways a party ends: the member's Leave
// Party, the member's link cut past the host's wait (the host drops it), the
// host's Leave Party, or the host's window closed. Every copy the end sends back to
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
using testing::last_tick;
using testing::tick_reports;

enum class End { member_leaves, member_dropped, host_leaves, host_closed };

struct EndCase {
    const char* name;
    End end;
};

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
                // Longer than the host waits for a silent member (8 s), shorter
                // than the member waits for its host (15 s).
                ended = rig.link.cut(10);
                if (ended.empty() && !rig.said(h, [](const std::string& out) {
                        return out.find("Multiplayer: BBB left the party") != std::string::npos ||
                               out.find("Multiplayer: BBB dropped out") != std::string::npos;
                    }))
                    ended = "the host kept BBB";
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
                                  return reset_before_next_party(out, testing::kPartySynced);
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
            if (rig.said(m, [](const std::string& out) { return testing::times_said(out, "Multiplayer: starting as player 1") >= 1; }))
                j = rig.start(0, "joiner", testing::join_the_room());
        }
        if (!host_gone || j.child.pid > 0) {
            second_synced = rig.said(joiner, [&](const std::string& out) {
                return testing::times_said(out, "Multiplayer: Party synchronized - play resumed") >= (host_gone ? 1u : 2u);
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

}  // namespace
}  // namespace qel
