// Attract demos as a player meets them, in a window under a private X
// server: the built program installed in a folder of its own with a demo
// beside it (its spec and inputs in "attract_demos"), started as a player
// starts it over the attract probe's game files (a stand-in game in its
// attract rotation of fly-overs) with the ROM set, the fast boot on as every
// player has it. The first start prepares the demo in the background; the
// next one, left on its title, plays the demo in place of fly-overs, again
// and again. Each time it keeps the game's state while the demo plays: the
// first keeping copies the memories whole, the next only the pages the game
// wrote since the last one came back. The preparer, a copy of the program,
// leaves the diagnostic file a start's switch names to the start. Every wait
// is bounded by the program's CPU time.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "runtime/platform/memory/guest_ram.h"
#include "tests/app/child_process.h"
#include "tests/app/game_files_run.h"
#include "tests/app/player_window_environment.h"
#include "tests/app/preparer_processes.h"
#include "tests/host/xvfb_server.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x800x24");

constexpr std::uint64_t kSecond = 250000000;  // guest cycles

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The bytes each keeping of the game's state copied, in the order said.
std::vector<std::uint64_t> kept_bytes(const std::string& out) {
    static const std::regex line("Attract: the game's state kept for the demo, ([0-9]+) bytes of memory copied");
    std::vector<std::uint64_t> bytes;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        bytes.push_back(std::stoull((*it)[1].str()));
    return bytes;
}

// Whether this machine's kernel tracks guest RAM writes, as it does for the
// program's (without it every keeping compares and copies everything).
bool kernel_tracks_writes() {
    void* ram = qel_guest_ram_allocate(1 << 20);
    const bool tracked = qel_guest_ram_kernel_tracked(ram);
    qel_guest_ram_release(ram);
    return tracked;
}

// The demo's cache wherever the player's data folder keeps its saves.
bool cache_made(const fs::path& home) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename() == "rotation.cache") return true;
    return false;
}

class AttractDemoRun : public testing::GameFilesRun {
protected:
    void TearDown() override {
        if (child_.pid > 0 && testing::child_running(child_.pid)) ::kill(child_.pid, SIGKILL);
        if (child_.pid > 0) testing::finish_child(child_);
    }
    // Starts the installed program as a player does, and ends it with the
    // window's close once `done` holds (or its bound passes).
    // `extra` goes over the player's environment.
    std::string play(const fs::path& program, const std::function<bool(const std::string&)>& done, double cpu,
                     const std::map<std::string, std::string>& extra = {}) {
        child_ = testing::start_child(program.string(), {"--disk", disk.string(), "--rom-zip", zip.string()}, cwd,
                                      environment(extra));
        EXPECT_TRUE(child_.spawn_error.empty()) << child_.spawn_error;
        testing::RunBound bound(child_.pid);
        const auto out = [&] { return testing::read_child_file(child_.out_file); };
        EXPECT_TRUE(testing::until_child(child_.pid, bound, [&] { return done(out()); }, cpu)) << out();
        if (testing::child_running(child_.pid)) ::kill(child_.pid, SIGTERM);
        const testing::ChildResult r = testing::finish_child(child_, bound);
        testing::expect_presenter_line(r.err, testing::WindowPresenter::vulkan);
        child_ = {};
        EXPECT_EQ(r.ended_by, "") << r.out << r.err;
        return r.out;
    }

    // A player's environment with `extra` over it.
    std::map<std::string, std::string> environment(const std::map<std::string, std::string>& extra) const {
        std::map<std::string, std::string> env = testing::player_window_environment(home, cache, home / "layout.txt");
        for (const auto& [name, value] : extra) env[name] = value;
        return env;
    }

    // The program as a player installs it, its demo beside it: a second of
    // the rotation, shown from its first second on, no buttons pressed, its
    // recording one sample long (the first sample is never held against a
    // run, so any run reproduces it).
    fs::path install() {
        const fs::path folder = scratch.path() / "install", program = folder / "qel_port";
        fs::create_directories(folder / "attract_demos");
        std::error_code ec;
        fs::create_hard_link(QEL_PORT_BINARY, program, ec);
        if (ec) fs::copy_file(QEL_PORT_BINARY, program);
        write_text(folder / "attract_demos" / "rotation.inputs", "QEL_INPUT_REPLAY_V1\n0 1 0 0 0\n");
        write_text(folder / "attract_demos" / "rotation.demo",
                   "QEL_ATTRACT_DEMO_V1\ntitle The rotation\nshow_from " + std::to_string(kSecond) + "\nshow_to " +
                       std::to_string(2 * kSecond) + "\naxes 0\nsample 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
        return program;
    }

    fs::path home = scratch.path() / "home";
    testing::StartedChild child_;
};

TEST_F(AttractDemoRun, TheTitlePlaysTheDemoAgainAndKeepsTheGamesStateByThePagesWrittenSince) {
    QEL_REQUIRE_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(write_game_files(QEL_TEST_ATTRACT_PROBE_ELF));
    fs::create_directories(home);
    const fs::path program = install();

    // The first start finds the demo unprepared and prepares it in the
    // background.
    const std::string first = play(
        program,
        [&](const std::string& out) {
            return out.find("Attract demo runs: 0 ready, 1 being prepared in the background") != std::string::npos &&
                   cache_made(home);
        },
        600);
    ASSERT_TRUE(cache_made(home)) << first;

    // The next start has it ready; left on its title, the game's rotation
    // gives way to the demo twice.
    const std::string out = play(
        program, [](const std::string& o) { return kept_bytes(o).size() >= 2; }, 900);
    EXPECT_NE(out.find("Attract demo runs: 1 ready\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Attract: demo run rotation (The rotation)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Attract demo run skipped"), std::string::npos) << out;
    // The game came back after the first demo: its rotation went on to a
    // fly-over shown as the game's own.
    const std::size_t demo = out.find("Attract: demo run rotation");
    EXPECT_NE(out.find("Attract: fly-over of level 0x", demo), std::string::npos) << out;
    const std::vector<std::uint64_t> kept = kept_bytes(out);
    ASSERT_GE(kept.size(), 2u) << out;
    EXPECT_GE(kept[0], std::uint64_t{8} << 20) << "the first keeping copies the memories whole";
    if (kernel_tracks_writes()) {
        EXPECT_LT(kept[1] * 16, kept[0]) << "the next copies only what the game wrote since\n" << out;
    }
}

// A file below `home` by its name; empty when there is none.
fs::path found_below(const fs::path& home, const std::string& name) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename() == name) return it->path();
    return {};
}

// A developer's starts with a diagnostic switch, QEL_COVERAGE_OUT: each
// start writes the executed-code map it names as it ends. The first start
// prepares the demo in a copy of the program, which inherits the start's
// environment; the copy makes the demo's cache and ends while the start
// plays on, and the start's map is not there: the copy never wrote it. Once
// the start ends the map is there, the start's own. The next start plays
// the demo from the copy's cache and starts no copy.
TEST_F(AttractDemoRun, TheDemoPreparerLeavesTheStartsDiagnosticFileToTheStart) {
    QEL_REQUIRE_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(write_game_files(QEL_TEST_ATTRACT_PROBE_ELF));
    fs::create_directories(home);
    const fs::path program = install();
    const fs::path maps = scratch.path() / "maps";
    fs::create_directories(maps);
    const fs::path first_map = maps / "1.map", second_map = maps / "2.map";

    child_ = testing::start_child(program.string(), {"--disk", disk.string(), "--rom-zip", zip.string()}, cwd,
                                  environment({{"QEL_COVERAGE_OUT", first_map.string()}}));
    ASSERT_TRUE(child_.spawn_error.empty()) << child_.spawn_error;
    testing::RunBound bound(child_.pid);
    const auto out = [&] { return testing::read_child_file(child_.out_file); };
    // The preparer, marked pending with its id once it is started.
    fs::path mark;
    EXPECT_TRUE(testing::until_child(
        child_.pid, bound,
        [&] {
            return out().find("Attract demo runs: 0 ready, 1 being prepared in the background") != std::string::npos &&
                   !(mark = found_below(home, "preparing.pending")).empty();
        },
        120))
        << out();
    ASSERT_FALSE(mark.empty()) << out();
    const long long preparer = testing::read_preparer_mark(mark.parent_path() / "preparing").pid;
    ASSERT_GT(preparer, 0);
    EXPECT_TRUE(testing::wait_for_process_end(preparer)) << "the preparer did not end";
    EXPECT_TRUE(cache_made(home)) << "the preparer made no demo cache\n" << out();
    EXPECT_TRUE(testing::child_running(child_.pid)) << out();
    EXPECT_FALSE(fs::exists(first_map)) << "the preparer wrote the start's executed-code map";
    ::kill(child_.pid, SIGTERM);
    const testing::ChildResult first = testing::finish_child(child_, bound);
    child_ = {};
    EXPECT_EQ(first.ended_by, "") << first.out << first.err;
    std::error_code ec;
    EXPECT_GT(fs::file_size(first_map, ec), 0u) << "the start wrote its own map as it ended\n" << first.err;

    // The next start plays the demo from what the preparer left, and
    // starts no copy.
    const std::string next = play(
        program,
        [](const std::string& o) { return o.find("Attract: demo run rotation (The rotation)\n") != std::string::npos; },
        900, {{"QEL_COVERAGE_OUT", second_map.string()}});
    EXPECT_NE(next.find("Attract demo runs: 1 ready\n"), std::string::npos) << next;
    EXPECT_EQ(next.find("being prepared in the background"), std::string::npos) << next;
    EXPECT_GT(fs::file_size(second_map, ec), 0u);
}

}  // namespace
}  // namespace qel
