// Copies of the program in one party, started as a player starts them: each
// in a fresh home of its own with the title probe as the game on a stand-in
// disk beside the ROM set (no --elf), a headless window, in a network
// namespace of the test's own on a bridge of its own (party_link.h), its LAN
// searches on that network's broadcast address, driven by a virtual pad
// script only. The scripts run on guest time; waits are bounded by the
// copies' progress and CPU time.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/app/kill_probe_fixture.h"
#include "tests/app/party_link.h"
#include "tests/app/party_ticks.h"
#include "tests/support/scratch_dir.h"

namespace qel::testing {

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
// A title the board restart brought back after a party (`continues`) may
// list "Continue" first, for the hero played: the way there counts from the
// list's end instead. East (back) selects Exit, the last entry, and five Ups
// reach Multiplayer above Hall of Heroes and Quick Join (listed also when
// it is off); Multiplayer then opens the browser at once for that hero (no
// name keyboard).
inline std::vector<Press> to_the_browser(int letter_moves, bool continues = false) {
    std::vector<Press> p = {{2000, "left_shoulder"}, {400, "left_shoulder"}};
    if (continues) {
        p.insert(p.end(), {{600, "east"}, {300, "east"}});
        for (int i = 0; i < 5; ++i) p.push_back({i == 0 ? 500u : 300u, "dpad_up"});
        p.push_back({400, "south"});
        return p;
    }
    p.insert(p.end(), {{600, "dpad_down"}, {300, "dpad_down"}, {400, "south"}});
    for (int i = 0; i < letter_moves; ++i) p.push_back({i == 0 ? 1000u : 300u, "dpad_right"});
    p.push_back({letter_moves == 0 ? 1000u : 300u, "south"});
    p.push_back({300, "south"});
    p.push_back({300, "south"});
    p.push_back({400, "start"});
    return p;
}

// The host's way to a room of its own: AAA, then Quick Play (the pad's
// west button, repeated: the screen sends none from a room) finds no game
// and hosts.
inline std::vector<Press> host_a_room(bool continues = false) {
    std::vector<Press> p = to_the_browser(0, continues);
    p.push_back({1500, "west"});
    p.push_back({700, "west"});
    return p;
}

// The host's way into its party's game: a room, then the pad's Start in the
// lobby starts the game with the host alone. A second Start, in case the
// first came before the lobby took input, opens the pause menu in the game,
// and East closes it again.
inline std::vector<Press> host_and_play(bool continues = false) {
    std::vector<Press> p = host_a_room(continues);
    p.push_back({1000, "start"});
    p.push_back({3000, "start"});
    p.push_back({1500, "east"});
    return p;
}

// The member's way in: BBB; the browser's search (North) lists the host's
// room; Quick Play then joins it, or drops in to its game. Quick Play comes
// once, after the search (a query a second) has found the room: without one
// it would host a room of its own. So a member starts once its host has its
// room (the copies' fast boots take their own time, and a member started
// with its host could reach Quick Play first); the guest runs at real speed
// from there, so the searches have several seconds of the clock.
inline std::vector<Press> join_the_room(bool continues = false) {
    std::vector<Press> p = to_the_browser(1, continues);
    p.push_back({1000, "north"});
    p.push_back({1000, "north"});
    p.push_back({8000, "west"});
    return p;
}

// Leaving from the pause menu, `times` times over, `every_ms` apart: Start
// opens the pause menu (East first closes one left open), Up twice goes
// round to "Leave Party", South asks, Left picks the leave button and South
// confirms. Over the running game the same presses only move the hero.
inline void leave_from_the_pause_menu(std::vector<Press>& p, int times, std::uint64_t first_after_ms,
                                      std::uint64_t every_ms) {
    for (int i = 0; i < times; ++i) {
        const std::uint64_t gap = i == 0 ? first_after_ms : every_ms;
        for (const Press& q : {Press{gap, "east"}, Press{500, "start"}, Press{500, "dpad_up"}, Press{300, "dpad_up"},
                               Press{400, "south"}, Press{500, "dpad_left"}, Press{400, "south"}})
            p.push_back(q);
    }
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
// The same in two stages: the first presses and the hero's play for at most
// `first_play_ms`, then, from guest ms `second_at` on, the second presses
// and the play again. A copy that went back to its title between the
// stages takes the second presses there. The first play ends early so that
// few of its events are still due when a restarted board's fast boot ends
// (they are all played at once then).
inline std::string pad_script(const std::vector<Press>& presses, std::uint64_t second_at,
                              const std::vector<Press>& second, std::uint64_t first_play_ms = UINT64_MAX) {
    std::string s;
    const auto stage = [&](std::uint64_t at, const std::vector<Press>& stage_presses, std::uint64_t until,
                           std::uint64_t play_ms) {
        for (const Press& p : stage_presses) {
            at += p.after_ms;
            s += std::to_string(at) + " button " + p.button + " 1\n" + std::to_string(at + 60) + " button " +
                 p.button + " 0\n";
        }
        at += 3000;
        if (play_ms != UINT64_MAX) until = std::min(until, at + play_ms + 3000);
        for (int i = 0; i < 2000 && at + 3000 < until; ++i, at += 300) {
            s += std::to_string(at) + " axis leftx " + (i % 4 < 2 ? "24000" : "-24000") + "\n";
            if (i % 3 == 0)
                s += std::to_string(at + 100) + " button north 1\n" + std::to_string(at + 160) + " button north 0\n";
        }
        if (until != UINT64_MAX) s += std::to_string(until - 2500) + " axis leftx 0\n";
    };
    stage(kAfterTheFastBootMs, presses, second.empty() ? UINT64_MAX : second_at - 3000, first_play_ms);
    if (second.empty()) return s;
    // The second stage's first press falls due at `second_at`, inside the
    // fast boot of the board the end restarted (events due while a fast
    // boot runs wait for its end); the rest follow on the clock, as many
    // milliseconds after the event before as their gaps say, so the title
    // takes them as it took the first stage's.
    // A fast boot runs the script's events slowly, so the stage begins with
    // a press that does nothing on the title (a shoulder button), and the
    // stage's own presses follow 5 s later on the clock, after the fast
    // boot's end.
    s += std::to_string(second_at) + " button left_shoulder 1\n";
    const auto event = [&](std::uint64_t gap, const std::string& what) {
        s += "+" + std::to_string(gap) + " " + what + "\n";
    };
    event(60, "button left_shoulder 0");
    for (std::size_t i = 0; i < second.size(); ++i) {
        event(i == 0 ? 5000 : second[i].after_ms, std::string("button ") + second[i].button + " 1");
        event(60, std::string("button ") + second[i].button + " 0");
    }
    event(3000, "axis leftx 0");
    for (int i = 0; i < 2000; ++i) {
        event(i == 0 ? 60 : 200, std::string("axis leftx ") + (i % 4 < 2 ? "24000" : "-24000"));
        if (i % 3 == 0) {
            event(100, "button north 1");
            event(60, "button north 0");
        }
    }
    return s;
}

inline std::string pad_script(const std::vector<Press>& presses) { return pad_script(presses, 0, {}); }

constexpr const char* kPartySynced = "Multiplayer: Party synchronized - play resumed";

// How many times a copy's output holds `text`.
inline std::size_t times_said(const std::string& out, const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
}

struct Copy {
    std::filesystem::path cwd;
    StartedChild child;
    std::string out() const { return read_child_file(child.out_file); }
};

// The test's copies and their network.
class PartyRig {
public:
    // A copy in machine `i`'s namespace, in a fresh home with its own game
    // files; `native` runs the program with the stand-in's translation in
    // place of the game's; `layout_log`: the interface's layout log goes to
    // the home's ui_layout.txt.
    Copy start(int i, const std::string& name, const std::vector<Press>& presses, bool native = false,
               bool layout_log = false) {
        return start_script(i, name, pad_script(presses), native, layout_log);
    }
    // A copy driven by a script of its own (pad_script's stages).
    Copy start_script(int i, const std::string& name, const std::string& script_text, bool native = false,
                      bool layout_log = false) {
        Copy c;
        c.cwd = scratch.path() / name;
        std::filesystem::create_directories(c.cwd / "roms");
        const std::filesystem::path disk = c.cwd / "roms" / "tolvank.img", zip = c.cwd / "roms" / "tolvank.zip";
        write_probe_game_files(game_program, disk, zip);
        const std::filesystem::path script = scratch.path() / (name + ".pad");
        std::ofstream(script) << script_text;
        const char* cache = std::getenv("XDG_CACHE_HOME");
        std::map<std::string, std::string> env = {
            {"XDG_CACHE_HOME", cache ? cache : (scratch.path() / "cache").string()}, {"SDL_AUDIODRIVER", "dummy"}};
        if (layout_log) env["QEL_UI_LAYOUT_LOG"] = (c.cwd / "ui_layout.txt").string();
        c.child = start_child(link.ns.ip,
                              link.inside(i, native ? QEL_NATIVE_PORT_BINARY : QEL_PORT_BINARY,
                                          {"--play", "--disk", disk.string(), "--rom-zip", zip.string(), "--headless",
                                           "--title-screen", "--input-without-focus", "--virtual-pad-script",
                                           script.string(), "--set",
                                           std::string("lan_discovery_address=") + PartyLink::kBroadcast}),
                              c.cwd, env);
        return c;
    }
    // Whether `seen` holds for the copy's output (false once it ended
    // without), within its progress.
    bool said(Copy& c, const std::function<bool(const std::string&)>& seen, double cpu_seconds = 900) {
        RunBound bound(c.child.pid);
        return until_child(c.child.pid, bound, [&] { return seen(c.out()); }, cpu_seconds) && seen(c.out());
    }
    bool said(Copy& c, const std::string& text) {
        return said(c, [&](const std::string& out) { return out.find(text) != std::string::npos; });
    }
    // Ends the copy as a desktop session does.
    ChildResult end(Copy& c) {
        if (c.child.pid > 0 && child_running(c.child.pid)) ::kill(c.child.pid, SIGTERM);
        return finish_child(c.child);
    }

    // The stand-in game on the copies' disks.
    std::string game_program = QEL_TEST_TITLE_PROBE_ELF;
    test::ScratchDir scratch;
    PartyLink link{scratch.path()};
};

}  // namespace qel::testing
