// Whole runs of the built program as a player starts it (--play --headless
// over the game disk and ROM set, a fresh home and an empty cache folder),
// over the game-work probe: a stand-in game that each frame passes hooked
// pcs, takes the timer and vertical-blank interrupts, reads the board's
// inputs and timekeeper, does its own work on the CPU, draws through the
// Voodoo2 and talks to the sound board. Player 1's kills rise every 16 frames only while both interrupts
// keep coming, so kills that go on rising in the totals file show the
// frames' work going on in the program as played. Once in the interpreter
// (qel_port) and once as tools/run.sh builds the program for that disk, the
// probe translated (qel_port_game_work). A headless run shows its pictures
// to nobody: its presentations draw only what a capture reads.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/app/child_process.h"
#include "tests/app/game_files_run.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

struct Program {
    const char* what;
    const char* binary;
    const char* native_line;   // what its start says of native code
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.what; }

class GameWorkRun : public testing::GameFilesRun, public ::testing::WithParamInterface<Program> {};

unsigned long long kills_in(const fs::path& totals) {
    const std::string text = testing::read_text(totals);
    const std::size_t at = text.find("\nkills=");
    return at == std::string::npos ? 0ull : std::strtoull(text.c_str() + at + 7, nullptr, 10);
}

// The number after `key` in `text`, or -1.
long long number_after(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::strtoll(text.c_str() + at + key.size(), nullptr, 10);
}

// The interface captures the run saved (each draws a picture to read).
long long captures_saved(const std::string& out) {
    long long n = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("UI capture ", 0) == 0 && line.size() >= 7 && line.compare(line.size() - 7, 7, ": saved") == 0)
            ++n;
    return n;
}

TEST_P(GameWorkRun, TheFramesWorkGoesOnAndNothingIsDrawnThatNobodySees) {
    const Program& program = GetParam();
    ASSERT_NO_FATAL_FAILURE(write_game_files(QEL_TEST_GAME_WORK_PROBE_ELF));
    const fs::path saves = scratch.path() / "saves";
    fs::create_directories(saves);
    const fs::path totals = saves / "achievements.ini";
    testing::StartedChild child =
        testing::start_child(program.binary,
                             {"--play", "--headless", "--save-dir", saves.string(), "--disk", disk.string(),
                              "--rom-zip", zip.string()},
                             cwd, {{"XDG_CACHE_HOME", cache.string()}});
    ASSERT_TRUE(child.spawn_error.empty()) << child.spawn_error;
    testing::RunBound bound(child.pid);
    const bool unlocked = testing::until_child(child.pid, bound, [&] {
        return testing::read_text(totals).find("\nunlocked.first_blood=") != std::string::npos;
    }, 120);
    const unsigned long long first = kills_in(totals);
    // Two seconds of the program's CPU time more: frames by the hundred.
    testing::until_child(child.pid, bound, [] { return false; }, 2.0);
    if (testing::child_running(child.pid)) ::kill(child.pid, SIGTERM);
    const testing::ChildResult r = testing::finish_child(child, bound);
    ASSERT_TRUE(unlocked) << r.ended_by << "\n" << r.out << r.err;
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("STOP user_exit"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(program.native_line), std::string::npos) << r.out;
    EXPECT_GT(kills_in(totals), first) << "the kills stopped rising: a frame's work stopped\n"
                                       << testing::read_text(totals);
    // The guest's time went to its own work, as a game's does, not to waits
    // on the board's status (each Voodoo2 status read costs 1,000 cycles).
    const long long instructions = number_after(r.out, " instructions="), cycles = number_after(r.out, " cycles=");
    EXPECT_GT(instructions, 0) << r.out;
    EXPECT_LT(cycles, 3 * instructions) << "guest cycles an instruction: " << double(cycles) / double(instructions);
    // The hooks of the play session acted at the probe's hooked pcs.
    EXPECT_NE(r.out.find("Game hooks: the instruction at 0x80017248 is 0x03E00008"), std::string::npos) << r.out;
    // The Voodoo2 scanned its pictures out.
    EXPECT_GT(number_after(r.out, "GPU actual frames="), 100) << r.out;
    EXPECT_NE(r.out.find("timing=configured dimensions=640x480"), std::string::npos) << r.out;
    // Presented often, drawn only for the captures (a hero's portrait).
    const long long presented = number_after(r.out, "Host presentation count=");
    const long long drawn = number_after(r.out, "Host pictures drawn=");
    EXPECT_GT(presented, 10) << r.out;
    EXPECT_EQ(drawn, captures_saved(r.out)) << r.out;
    EXPECT_LT(drawn, presented / 4) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, GameWorkRun,
    ::testing::Values(Program{"Interpreted", QEL_PORT_BINARY, "Native code: none in this build"},
                      Program{"Native", QEL_NATIVE_PORT_BINARY, " translated functions for this disk's program"}),
    [](const ::testing::TestParamInfo<Program>& i) { return std::string(i.param.what); });

}  // namespace
}  // namespace qel
