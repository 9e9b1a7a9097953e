// A party of copies of the program started as players start them
// (party_copies.h), on a LAN whose third machine (m2) means it harm with the
// program's own datagram kinds (party_stranger_main.cpp): a join in the
// seated member's name under the member's own address and port, three
// leaves under the host's address to the member, a joiner that asks for the
// game and accepts its synchronization but never loads it while the member
// presses its health button on the clock, the same machine joining from a
// new port five times and never asking for the game, and a flood under
// addresses nobody holds of every kind that draws an answer while a third
// copy, on a fourth machine (m3), searches and drops in (in the lobby:
// joins). The party goes on
// as a party that got none of it: nobody renamed or taken out, no stall
// notice, the member's pad never acting as player 1's, the same ticks on
// every machine, the searcher in the party.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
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
    std::uint32_t flood_per_second;
    std::uint64_t flood_ticks;  // in play: the member's ticks in the flood before the searcher starts
};

// When the test saw each new tick report of a copy, whatever its epoch:
// how far apart they came while the flood ran (for the notes only).
struct ReportClock {
    std::vector<double> at;
    void note(const std::string& out) {
        const std::size_t n = testing::times_said(out, "Multiplayer: tick ");
        while (at.size() < n) at.push_back(testing::ReportTimes::now());
    }
    std::size_t count() const { return at.size(); }
    double largest_gap(std::size_t from, std::size_t to) const {
        double gap = 0;
        for (std::size_t i = from + 1; i < std::min(to, at.size()); ++i) gap = std::max(gap, at[i] - at[i - 1]);
        return gap;
    }
};

// The member's guest-time part: the way into the room and some play.
std::string member_guest_script() { return testing::pad_script(testing::join_the_room(), 0, {}, 40000); }

// In play, then the health button pressed on the clock (a guest stopped for
// a synchronization still sees those presses), for a long while.
std::string member_script(bool in_play) {
    std::string s = member_guest_script();
    if (in_play)
        for (int i = 0; i < 3000; ++i) s += "+300 button north 1\n+60 button north 0\n";
    return s;
}

// The searcher: CCC, the browser's search, Quick Play.
std::vector<testing::Press> search_and_join() {
    std::vector<testing::Press> p = testing::to_the_browser(2);
    p.insert(p.end(), {{1000, "north"}, {1000, "north"}, {8000, "west"}});
    return p;
}

// What a party that got none of it never shows. A member's own pad acting
// as player 1's shows as an Add Health or a coin for player 1.
std::vector<std::string> troubles(const std::string& out, std::size_t from, bool host) {
    const std::string after = out.substr(std::min(from, out.size()));
    std::vector<std::string> seen;
    std::vector<const char*> texts = {"Waiting for ", "Connection recovered", "connection is lagging",
                                      "The host ended the session", "MALLORY", "The host removed you",
                                      "is not responding", "lost connection"};
    if (host) texts.insert(texts.end(), {"left the party", "dropped out", "EVE dropped in", "EVE joined"});
    else texts.insert(texts.end(), {"Add Health for player 1", "for player 1 (credits"});
    for (const char* text : texts)
        if (after.find(text) != std::string::npos) seen.push_back(text);
    return seen;
}

// The rig, and the third machine's helper (party_stranger_main.cpp) run in
// m2's namespace.
class LanWithStranger {
protected:
    // Runs the stranger helper in m2's namespace.
    testing::StartedChild stranger(const std::vector<std::string>& args, const std::string& name) {
        const std::filesystem::path folder = rig.scratch.path() / name;
        std::filesystem::create_directories(folder);
        return testing::start_child(rig.link.ns.ip, rig.link.inside(2, QEL_PARTY_STRANGER, args), folder);
    }
    bool helper_said(testing::StartedChild& c, const std::string& text) {
        testing::RunBound bound(c.pid);
        return testing::until_child(
            c.pid, bound, [&] { return testing::read_child_file(c.out_file).find(text) != std::string::npos; }, 60);
    }
    // A joiner from m2 that asks for the game and accepts its
    // synchronization but never loads it; what it said.
    // A joiner that asks for the game and accepts every synchronization it
    // is offered, and loads none (or, with `load_first`, says it loaded the
    // first, which the party offers while it plays on).
    std::string never_loading_joiner(std::uint16_t port, bool load_first = false) {
        std::vector<std::string> args{"join", "--to",  "10.78.0.1:47891", "--port",   std::to_string(port),
                                      "--name", "EVE", "--ask",           "--accept", "--stay-ms"};
        args.push_back(load_first ? "15000" : "6000");
        if (load_first) args.push_back("--load-first");
        testing::StartedChild taker = stranger(args, "taker" + std::to_string(port));
        const bool ended = helper_said(taker, "stranger: done");
        const std::string out = testing::read_child_file(taker.out_file);
        testing::finish_child(taker);
        return ended ? out : "never ended: " + out;
    }
    testing::PartyRig rig;
};

class PartyHostileLan : public ::testing::TestWithParam<Moment>, protected LanWithStranger {};

TEST_P(PartyHostileLan, NothingAMachineOfTheLanSendsSlowsRenamesOrStopsTheParty) {
    const Moment moment = GetParam();
    if (const std::string why = rig.link.make(4); !why.empty()) GTEST_SKIP() << why;
    Copy h = rig.start(0, "host", moment.in_play ? testing::host_and_play() : testing::host_a_room());
    if (!rig.said(h, moment.in_play ? "Multiplayer: starting as player 1" : "Multiplayer: Joined multiplayer lobby")) {
        const ChildResult r = rig.end(h);
        FAIL() << "the host never got its room\n" << r.out << r.err;
    }
    Copy m = rig.start_script(1, "member", member_script(moment.in_play));
    ReportClock reports;
    const auto played = [&](Copy& c, std::uint64_t ticks) {
        return rig.said(c, [&](const std::string& out) {
            reports.note(&c == &m ? out : m.out());
            return last_tick(out) >= ticks;
        });
    };
    const auto more = [&](std::uint64_t ticks) { return played(m, last_tick(m.out()) + ticks); };
    // In the lobby the host idles: a few seconds of its CPU time, or a
    // trouble it shows, say whether it stays as it is.
    const auto host_stays = [&](double cpu_seconds) {
        const std::size_t from = h.out().size();
        return !rig.said(h, [&](const std::string& out) { return !troubles(out, from, true).empty(); }, cpu_seconds);
    };
    const bool seated = moment.in_play ? rig.said(m, testing::kPartySynced) && played(m, 100)
                                       : rig.said(h, "Multiplayer: BBB joined the party") &&
                                             rig.said(m, "Multiplayer: Joined multiplayer lobby");
    const std::size_t host_from = h.out().size(), member_from = m.out().size();
    std::string step = seated ? "" : "the member never got into the party";

    // The forged join in BBB's seat and the forged leaves from the host.
    if (step.empty()) {
        step = rig.link.send_raw(2, 1, 47891, 0, 47891, {testing::join_datagram("MALLORY", 0x6001)});
        if (step.empty())
            step = rig.link.send_raw(2, 0, 47891, 1, 47891,
                                     {testing::leave_datagram(0x6002), testing::leave_datagram(0x6003),
                                      testing::leave_datagram(0x6004)});
        if (step.empty() && !(moment.in_play ? more(100) : host_stays(3)))
            step = "the party stopped after the forged join and leaves";
    }

    // In play: a joiner that takes the synchronization and never loads,
    // while the member presses its health button; then the same machine
    // joining five times from new ports, never asking for the game.
    std::vector<std::string> joins;
    if (step.empty() && moment.in_play) {
        const std::size_t guest_events = testing::times_said(member_guest_script(), "\n");
        if (!rig.said(m, [&](const std::string& out) {
                return testing::times_said(out, "Virtual pad 1 event at guest ms") >= guest_events + 4;
            }))
            step = "the member's presses on the clock never began";
        const std::string taker_out = never_loading_joiner(41000);
        if (step.empty() && taker_out.rfind("never ended", 0) == 0) step = "the taker never ended";
        if (step.empty() && taker_out.find("stranger: accepted a begin") == std::string::npos)
            step = "the taker got no begin: " + taker_out;
        if (step.empty() && !more(100)) step = "the party stopped after the taker";
        for (int i = 1; i <= 5 && step.empty(); ++i) {
            testing::StartedChild idle = stranger({"join", "--to", "10.78.0.1:47891", "--port",
                                                   std::to_string(41000 + i), "--name", "EVE", "--stay-ms", "4000"},
                                                  "idle" + std::to_string(i));
            if (!helper_said(idle, "stranger: done")) step = "an idle joiner never ended";
            const std::string out = testing::read_child_file(idle.out_file);
            testing::finish_child(idle);
            joins.push_back(out.find("stranger: seated") != std::string::npos    ? "seated"
                            : out.find("stranger: refused") != std::string::npos ? "refused"
                                                                                 : out);
            if (step.empty() && !more(30)) step = "the party stopped after an idle joiner";
        }
    }

    // The flood, and a third copy on m3 searching and dropping in meanwhile
    // (m2's address is refused seats for a while now).
    Copy third;
    std::size_t flood_from = 0, flood_to = 0;
    double flood_seconds = 0;
    std::string flood_out;
    if (step.empty()) {
        const std::filesystem::path folder = rig.scratch.path() / "datagrams";
        std::filesystem::create_directories(folder);
        const std::vector<std::vector<std::uint8_t>> kinds = {
            testing::lan_datagram(1, false, 0x7001, {1, 2, 3, 4}),  // a query
            testing::join_datagram("EVE", 0x7002),                   // a join
            testing::lan_datagram(0, true, 0x7003, {1, 2, 3}),      // a reliable packet
            testing::heartbeat_datagram(0x7004),                    // a member's heartbeat
            testing::lan_datagram(7, true, 0x7005, {1, 2, 3}),      // a reliable roster
        };
        std::vector<std::string> args = {"flood", "--to", "10.78.0.1:47891", "--from", "10.78.0.100", "--sources",
                                         "150", "--rate", std::to_string(moment.flood_per_second)};
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            const std::filesystem::path file = folder / ("kind" + std::to_string(k) + ".bin");
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(kinds[k].data()),
                                                         static_cast<std::streamsize>(kinds[k].size()));
            args.insert(args.end(), {"--datagram", file.string()});
        }
        testing::StartedChild flood = stranger(args, "flood");
        if (!helper_said(flood, "stranger: sent")) step = "the flood never began";
        reports.note(m.out());
        flood_from = reports.count();
        const double began = testing::ReportTimes::now();
        if (step.empty() && moment.in_play && !more(moment.flood_ticks)) step = "the party stopped in the flood";
        reports.note(m.out());
        flood_to = reports.count();
        flood_seconds = testing::ReportTimes::now() - began;
        third = rig.start(3, "third", search_and_join());
        const auto watching = [&](const std::string& text) {
            return [&, text](const std::string& out) {
                reports.note(m.out());
                return out.find(text) != std::string::npos;
            };
        };
        const bool third_in = step.empty() && (moment.in_play ? rig.said(third, watching(testing::kPartySynced)) &&
                                                                    played(third, 100)
                                                              : rig.said(h, watching("Multiplayer: CCC joined the party")));
        if (step.empty() && !third_in) step = "the searcher never got into the party";
        if (step.empty() && moment.in_play && !more(100)) step = "the party stopped after the drop-in";
        ::kill(flood.pid, SIGTERM);
        flood_out = testing::finish_child(flood).out;
    }

    const std::string host_while = h.out(), member_while = m.out();
    const ChildResult t_end = third.child.pid > 0 ? rig.end(third) : ChildResult{};
    const ChildResult m_end = rig.end(m), h_end = rig.end(h);
    ASSERT_EQ(step, "") << m_end.out << "\n---host---\n" << h_end.out << "\n---third---\n" << t_end.out;
    EXPECT_EQ(troubles(host_while, host_from, true), std::vector<std::string>{}) << host_while.substr(host_from);
    EXPECT_EQ(troubles(member_while, member_from, false), std::vector<std::string>{})
        << member_while.substr(member_from);
    EXPECT_EQ(h_end.out.find("MALLORY"), std::string::npos);
    if (moment.in_play) {
        EXPECT_EQ(joins, (std::vector<std::string>{"seated", "refused", "refused", "refused", "refused"}))
            << "turned away once for the synchronization, once for never asking, then refused";
        EXPECT_EQ(testing::times_said(m_end.out, "Multiplayer: Player dropping in - syncing the game"), 1u)
            << "the searcher's: the party never stood still for the taker";
        EXPECT_EQ(testing::times_said(h_end.out, "Multiplayer: EVE could not drop in - the party plays on"), 1u)
            << "the taker, cut alone";
        EXPECT_GE(testing::same_ticks(tick_reports(h_end.out), tick_reports(m_end.out)), 100u)
            << "host and member in lockstep";
        EXPECT_GE(testing::same_ticks(tick_reports(h_end.out), tick_reports(t_end.out)), 100u) << "and the searcher";
        // A report every 100 ticks, 30 ticks a second: the pace is the
        // reports' share of what the flood's time would hold.
        const double pace = flood_seconds > 0 ? 100.0 * static_cast<double>(flood_to - flood_from) / (30.0 * flood_seconds) : 0;
        std::printf("note: %u datagrams a second for %.1f s: pace %.2f, the member's tick reports at most %.1f s "
                    "apart; %s",
                    moment.flood_per_second, flood_seconds, pace, reports.largest_gap(flood_from, flood_to),
                    flood_out.substr(flood_out.rfind("stranger: sent")).c_str());
    }
}

// The longest stand between ticks a copy's own report gave after `from`.
std::uint64_t longest_reported_gap(const std::string& out, std::size_t from) {
    static const std::regex line(R"(Multiplayer: longest gap between ticks (\d+) ms)");
    const std::string after = out.substr(std::min(from, out.size()));
    std::uint64_t longest = 0;
    for (auto it = std::sregex_iterator(after.begin(), after.end(), line); it != std::sregex_iterator(); ++it)
        longest = std::max<std::uint64_t>(longest, std::stoull((*it)[1].str()));
    return longest;
}

// A party in play and a machine of the LAN (m2) that joins, asks for the
// game, accepts its synchronization and never loads it: the joiner is cut
// alone and the party plays on, never standing still for it. Then the
// member leaves from the pause menu and drops in again, and the same
// machine joins this second party and says it loaded what the party offers
// while it plays on, and nothing after: the party stops for it once, a
// moment (the member's own report gives how long, in the note), and it is
// cut again, and the second party plays on in lockstep.
class PartyNeverLoadingJoiner : public ::testing::Test, protected LanWithStranger {};

TEST_F(PartyNeverLoadingJoiner, IsCutAloneAndThePartyAndASecondPartyPlayOn) {
    if (const std::string why = rig.link.make(3); !why.empty()) GTEST_SKIP() << why;
    std::vector<testing::Press> member = testing::join_the_room();
    testing::leave_from_the_pause_menu(member, 1, 50000, 0);
    const std::uint64_t second_at = testing::kAfterTheFastBootMs + 140000;
    Copy h = rig.start(0, "host", testing::host_and_play());
    if (!rig.said(h, "Multiplayer: starting as player 1")) {
        const ChildResult r = rig.end(h);
        FAIL() << "the host never started its game\n" << r.out << r.err;
    }
    Copy m = rig.start_script(1, "member", testing::pad_script(member, second_at, testing::join_the_room(true), 40000));
    const auto played = [&](std::uint64_t ticks) {
        return rig.said(m, [&](const std::string& out) { return last_tick(out) >= ticks; });
    };
    const auto more = [&](std::uint64_t ticks) { return played(last_tick(m.out()) + ticks); };
    std::uint64_t held[2] = {};
    // The joiner comes to party `n` (to the second saying it loaded what the
    // party offered it while it played on); what went wrong, if anything.
    const auto joiner_comes = [&](int n, std::uint16_t port) -> std::string {
        const std::size_t from = m.out().size();
        const std::string out = never_loading_joiner(port, n == 1);
        if (out.find("stranger: accepted a begin") == std::string::npos) return "the joiner got no begin: " + out;
        if (n == 1 && out.find("stranger: said it loaded") == std::string::npos) return "the joiner loaded nothing: " + out;
        if (!more(100)) return "the party stopped after the joiner";
        if (!rig.said(h, [&](const std::string& out) {
                return testing::times_said(out, "Multiplayer: EVE could not drop in - the party plays on") >=
                       static_cast<std::size_t>(n + 1);
            }))
            return "the joiner was never cut";
        // Caught: the party stood still for a joiner that never loaded (2.6 s,
        // 8 s before); one that loaded the first stops it once.
        if (testing::times_said(m.out().substr(from), "Player dropping in - syncing the game") != (n == 1 ? 1u : 0u))
            return "the party stopped for the joiner: " + m.out().substr(from);
        held[n] = longest_reported_gap(m.out(), from);
        return "";
    };
    std::string step = rig.said(m, testing::kPartySynced) && played(100) ? "" : "the member never got into the party";
    if (step.empty()) step = joiner_comes(0, 41000);
    std::size_t left_at = std::string::npos;
    if (step.empty()) {
        if (rig.said(m, "Front end: Exit to Menu confirmed; the board restarts") &&
            rig.said(h, "Multiplayer: BBB left the party"))
            left_at = m.out().find("Front end: Exit to Menu confirmed");
        else
            step = "the member never left";
    }
    if (step.empty() && !(rig.said(m, [&](const std::string& out) {
                              return out.find(testing::kPartySynced, left_at) != std::string::npos;
                          }) && played(100)))
        step = "the member never dropped in again";
    if (step.empty()) step = joiner_comes(1, 41001);
    if (step.empty() && !more(200)) step = "the second party stopped";
    const ChildResult m_end = rig.end(m), h_end = rig.end(h);
    ASSERT_EQ(step, "") << m_end.out << "\n---host---\n" << h_end.out;
    EXPECT_EQ(testing::times_said(h_end.out, "Multiplayer: EVE could not drop in - the party plays on"), 2u)
        << "cut alone, in each party";
    EXPECT_EQ(h_end.out.find("EVE dropped in"), std::string::npos);
    EXPECT_EQ(testing::times_said(m_end.out.substr(left_at), "Board reset "), 1u) << "the member's board restarted";
    EXPECT_GE(testing::same_ticks(tick_reports(h_end.out), tick_reports(m_end.out)), 300u)
        << "the second party in lockstep";
    for (const ChildResult* r : {&h_end, &m_end}) EXPECT_EQ(r->code, 0) << r->out << r->err;
    // The host's own report up to the first cut holds the member's first
    // drop-in: what a real joiner's synchronization costs, for the note.
    const std::size_t first_cut = h_end.out.find("Multiplayer: EVE could not drop in");
    std::printf("note: the joiner that never loads held the party at most %llu ms, the one that loads only what it "
                "is offered while the party plays %llu ms in the second party (the member's own report); the member's "
                "own drop-in held the host at most %llu ms\n",
                static_cast<unsigned long long>(held[0]), static_cast<unsigned long long>(held[1]),
                static_cast<unsigned long long>(longest_reported_gap(h_end.out.substr(0, first_cut), 0)));
}

INSTANTIATE_TEST_SUITE_P(Where, PartyHostileLan,
                         ::testing::Values(Moment{"DuringPlay", true, 1000, 150}, Moment{"InTheLobby", false, 1000, 0}),
                         [](const ::testing::TestParamInfo<Moment>& info) { return info.param.name; });

// Floods of 100, 1,000 and 10,000 datagrams a second for the 900 ticks (30 s)
// of play the notes measure (run by hand with --gtest_also_run_disabled_tests).
INSTANTIATE_TEST_SUITE_P(DISABLED_Figures, PartyHostileLan,
                         ::testing::Values(Moment{"At100", true, 100, 900}, Moment{"At1000", true, 1000, 900},
                                           Moment{"At10000", true, 10000, 900}),
                         [](const ::testing::TestParamInfo<Moment>& info) { return info.param.name; });

}  // namespace
}  // namespace qel
