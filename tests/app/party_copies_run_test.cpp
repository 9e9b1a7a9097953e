// Two copies of the program in one party, started as a player starts them
// (each in a fresh home of its own with a stand-in game disk, the title
// probe as the game, a headless window), each in a network namespace of the
// test's own on a bridge of its own, their LAN searches on that network's
// broadcast address. Both are driven by virtual pad scripts only. The host
// takes the title's Multiplayer entry, types its hero's name on the name
// keyboard, hosts with Quick Play and starts the game alone; the member,
// started once the host plays, does the same up to the lobby browser, where
// Quick Play finds the host's game and drops in. The party synchronizes and
// both play on, the pads of both scripts moving their heroes, until the
// member has played past its 300th tick; the member's window is then closed
// (it leaves the party) and the host names it as gone. Both machines report
// the same input digest and state checksum for every tick both reached. The
// second run does it over a lossy, slow link (5 % loss, 40 ms delay) cut for
// 2 s while they play. Waits are bounded by the copies' progress and CPU
// time; the scripts run on guest time.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/app/party_link.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// One press of a pad button: down, and up again 60 guest ms later.
struct Press {
    std::uint64_t after_ms;  // guest ms after the press before
    const char* button;
};

// The title's way to the lobby browser: two presses that only wake the
// menu (the shoulder buttons do nothing on the title), down to Multiplayer
// (the third entry of a title without heroes), open the name keyboard,
// type the name's letters (the keyboard's cursor starts on A; `letter_moves`
// Right presses move it on) and finish it with Start, which opens the
// browser. The guest runs at most at real speed, so a gap of guest time is
// at least as long on the clock: time for the window's frames to take each
// press, however slow the guest.
std::vector<Press> to_the_browser(int letter_moves) {
    std::vector<Press> p = {{2000, "left_shoulder"}, {400, "left_shoulder"}, {600, "dpad_down"},
                            {300, "dpad_down"},      {400, "south"}};
    for (int i = 0; i < letter_moves; ++i) p.push_back({i == 0 ? 1000u : 300u, "dpad_right"});
    p.push_back({letter_moves == 0 ? 1000u : 300u, "south"});
    p.push_back({300, "south"});
    p.push_back({300, "south"});
    p.push_back({400, "start"});
    return p;
}

// The program's fast boot runs the game unpaced behind the title (its
// start-up screens hidden) for at most 180 s of guest time, many times
// faster than real time while the game waits in the board's fast-forwarded
// loops; the scripts' presses begin after it, where the guest runs at real
// speed.
constexpr std::uint64_t kAfterTheFastBootMs = 181000;

// A script of the presses, then the hero's play, for a long stretch of
// guest time: the stick swept left and right and the north button pressed,
// which the multiplayer screen, should it still be up, takes for a search
// at most.
std::string pad_script(const std::vector<Press>& presses) {
    std::string s;
    std::uint64_t at = kAfterTheFastBootMs;
    for (const Press& p : presses) {
        at += p.after_ms;
        s += std::to_string(at) + " button " + p.button + " 1\n" + std::to_string(at + 60) + " button " + p.button +
             " 0\n";
    }
    at += 3000;
    for (int i = 0; i < 2000; ++i, at += 300) {
        s += std::to_string(at) + " axis leftx " + (i % 4 < 2 ? "24000" : "-24000") + "\n";
        if (i % 3 == 0)
            s += std::to_string(at + 100) + " button north 1\n" + std::to_string(at + 160) + " button north 0\n";
    }
    return s;
}

// The tick reports of the party's last epoch (from its last
// synchronization on): tick -> "inputs ... state ...".
std::map<std::uint64_t, std::string> tick_reports(const std::string& whole) {
    const std::size_t synced = whole.rfind("Multiplayer: Party synchronized - play resumed");
    const std::string out = synced == std::string::npos ? std::string() : whole.substr(synced);
    std::map<std::uint64_t, std::string> reports;
    static const std::regex line(R"(Multiplayer: tick (\d+) (inputs [0-9a-f]{16} state [0-9a-f]{16})\n)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        reports[std::stoull((*it)[1].str())] = (*it)[2].str();
    return reports;
}

struct Copy {
    fs::path cwd;
    testing::StartedChild child;
    std::string out() const { return testing::read_child_file(child.out_file); }
};

// One run: the link, and whether the host runs the stand-in as native code
// (the member always runs it in the interpreter).
struct RunCase {
    const char* name;
    bool impaired;
    bool native_host;
};

class PartyCopies : public ::testing::TestWithParam<RunCase> {
protected:
    // A copy in machine `i`'s namespace, in a fresh home with its own disk.
    Copy start(int i, const std::string& name, const std::vector<Press>& presses, bool native = false) {
        Copy c;
        c.cwd = scratch.path() / name;
        fs::create_directories(c.cwd / "roms");
        testing::write_game_disk(c.cwd / "roms" / "tolvank.img", testing::read_bytes(QEL_TEST_TITLE_PROBE_ELF));
        const fs::path script = scratch.path() / (name + ".pad");
        std::ofstream(script) << pad_script(presses);
        const char* cache = std::getenv("XDG_CACHE_HOME");
        c.child = testing::start_child(
            link.ns.ip,
            link.inside(i, native ? QEL_NATIVE_PORT_BINARY : QEL_PORT_BINARY,
                        {"--elf", QEL_TEST_TITLE_PROBE_ELF, "--interpreter-costs", "--native-boot", "--steps",
                         "400000000000", "--window", "--headless", "--title-screen", "--input-without-focus",
                         "--virtual-pad-script", script.string(), "--set",
                         std::string("lan_discovery_address=") + link.kBroadcast}),
            c.cwd,
            {{"XDG_CACHE_HOME", cache ? cache : (scratch.path() / "cache").string()}, {"SDL_AUDIODRIVER", "dummy"}});
        return c;
    }
    // Whether the copy said `text` (false once it ended without), within
    // its progress.
    bool said(Copy& c, const std::function<bool(const std::string&)>& seen, double cpu_seconds = 900) {
        testing::RunBound bound(c.child.pid);
        return testing::until_child(c.child.pid, bound, [&] { return seen(c.out()); }, cpu_seconds) && seen(c.out());
    }
    bool said(Copy& c, const std::string& text) {
        return said(c, [&](const std::string& out) { return out.find(text) != std::string::npos; });
    }
    // Ends the copy as a desktop session does.
    testing::ChildResult end(Copy& c) {
        if (c.child.pid > 0 && testing::child_running(c.child.pid)) ::kill(c.child.pid, SIGTERM);
        return testing::finish_child(c.child);
    }

    test::ScratchDir scratch;
    testing::PartyLink link{scratch.path()};
};

TEST_P(PartyCopies, HostJoinPlayAndLeaveWithTheSameTicksOnBothMachines) {
    const bool impaired = GetParam().impaired;
    if (const std::string why = link.make(); !why.empty()) GTEST_SKIP() << why;
    if (impaired) {
        ASSERT_EQ(link.impair(), "");
    }

    // The host: AAA; Quick Play (the pad's west button, repeated: the
    // screen sends none from a room) finds no game and hosts; the pad's
    // Start in the lobby starts the party's game with the host alone. A
    // second Start, in case the first came before the lobby took input,
    // opens the pause menu in the game, and East closes it again.
    std::vector<Press> host_presses = to_the_browser(0);
    host_presses.push_back({1500, "west"});
    host_presses.push_back({700, "west"});
    host_presses.push_back({1000, "start"});
    host_presses.push_back({3000, "start"});
    host_presses.push_back({1500, "east"});
    Copy host = start(0, "host", host_presses, GetParam().native_host);
    const bool host_plays = said(host, "Multiplayer: starting as player 1");
    if (!host_plays) {
        const testing::ChildResult r = end(host);
        FAIL() << "the host never started its game\n" << r.out << r.err;
    }

    // The member: BBB; the browser's search (North) lists the host's room,
    // whose game runs; Quick Play then drops in to it. Quick Play comes once,
    // after the search (a query a second) has found the room: without one
    // it would host a room of its own. The guest runs at real speed here, so
    // the searches have several seconds of the clock.
    std::vector<Press> member_presses = to_the_browser(1);
    member_presses.push_back({1000, "north"});
    member_presses.push_back({1000, "north"});
    member_presses.push_back({8000, "west"});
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
        EXPECT_NE(r->out.find("STOP user_exit: host window closed"), std::string::npos) << r->out;
    }
    EXPECT_NE(host_end.out.find("Front end: AAA made for player 1"), std::string::npos) << host_end.out;
    EXPECT_NE(member_end.out.find("Front end: BBB made for player 1"), std::string::npos) << member_end.out;
    EXPECT_NE(member_end.out.find("Multiplayer: starting as player 2"), std::string::npos) << member_end.out;
    EXPECT_NE(host_end.out.find("Multiplayer: Player dropping in - syncing the game"), std::string::npos)
        << host_end.out;

    // The same inputs and the same game on both machines at every tick
    // both reported, up to the 300th at least.
    const std::map<std::uint64_t, std::string> a = tick_reports(host_end.out), b = tick_reports(member_end.out);
    std::uint64_t common = 0;
    for (const auto& [tick, values] : b) {
        const auto it = a.find(tick);
        if (it == a.end()) continue;
        EXPECT_EQ(it->second, values) << "tick " << tick;
        common = std::max(common, tick);
    }
    EXPECT_GE(common, 300u) << host_end.out << "\n---member---\n" << member_end.out;
}

INSTANTIATE_TEST_SUITE_P(Link, PartyCopies,
                         ::testing::Values(RunCase{"CleanNativeHost", false, true},
                                           RunCase{"LossyDelayedAndCut", true, false}),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qel
