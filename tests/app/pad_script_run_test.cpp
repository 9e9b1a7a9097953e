// A virtual pad script drives a headless window run of the input probe (a
// MIPS program that reads its input ports in a loop): the port words the
// guest reads change at the scripted guest times, the executed events leave
// their lines, and a script that does not parse stops the run before the
// game starts.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>

#include "runtime/host/input/tolvank_inputs.h"
#include "tests/app/child_process.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/app/headless_play_run.h"
#include "tests/app/kill_probe_fixture.h"
#include "tests/settings/settings_test_util.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::read_bytes;

constexpr std::uint64_t kCyclesPerMs = 250000;

using testing::read_text;

struct Change {
    std::uint64_t cycle;
    std::uint32_t port;
    std::uint32_t value;
};

std::vector<Change> audit_changes(const std::string& json) {
    std::vector<Change> out;
    const std::regex entry(R"(\{"cycle":(\d+),"port":(\d+),"value":(\d+)\})");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), entry); it != std::sregex_iterator(); ++it)
        out.push_back({std::stoull((*it)[1].str()), static_cast<std::uint32_t>(std::stoul((*it)[2].str())),
                       static_cast<std::uint32_t>(std::stoul((*it)[3].str()))});
    return out;
}

class PadScriptRun : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(cwd / "roms");
        const Bytes program = read_bytes(QEL_TEST_PROGRAM_ELF);
        ASSERT_FALSE(program.empty());
        testing::write_game_disk(cwd / "roms" / "tolvank.img", program);
    }
    testing::ChildResult run(const std::vector<std::string>& args) {
        return testing::run_child(QEL_PORT_BINARY, args, cwd,
                                  {{"XDG_CACHE_HOME", (scratch.path() / "cache").string()}, {"SDL_AUDIODRIVER", "dummy"}});
    }
    testing::ScratchDir scratch;
    fs::path cwd = scratch.path() / "cwd";
};

// Player 1's pad (the generic virtual pad) presses West (turbo) at guest
// ms 4 and lets go at 10; then it pushes the stick right at 16. The guest
// sees each change at or after its time, within a few slices.
TEST_F(PadScriptRun, TheGuestReadsTheScriptedPressesAtTheirGuestTimes) {
    const fs::path script = scratch.path() / "pads.txt";
    std::ofstream(script) << "# turbo, release, then right\n"
                             "4 button west 1\n"
                             "10 button west 0\n"
                             "16 axis leftx 32767\n";
    const fs::path audit = scratch.path() / "live.json";
    const testing::ChildResult r =
        run({"--elf", QEL_TEST_INPUT_PROBE_ELF, "--interpreter-costs", "--steps", "5500000",
             "--virtual-pad-script", script.string(), "--live-input-audit", audit.string(), "--window",
             "--headless"});
    ASSERT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("Diagnostic virtual gamepads attached: 1; 3 scripted events"), std::string::npos) << r.out;
    for (const char* line : {"Virtual pad 1 event at guest ms ", ": button 2 = 1; window focused=1 menu_open=0",
                             ": button 2 = 0;", ": axis 0 = 32767;"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out << r.err;

    Pads rest{};
    rest[0].has_controller = 1;
    Pads turbo = rest;
    turbo[0].buttons = turbo[0].digital = pad_bits::kTurbo;
    Pads right = rest;
    right[0].buttons = pad_bits::kRight;
    right[0].stick_x = 32767;
    const CabinetInputs words_rest = map_pad_inputs(rest, false);
    const CabinetInputs words_turbo = map_pad_inputs(turbo, false);
    const CabinetInputs words_right = map_pad_inputs(right, false);

    const std::vector<Change> changes = audit_changes(read_text(audit));
    ASSERT_FALSE(changes.empty()) << read_text(audit);
    // Each step: the port that changes, its new word and the scripted time.
    struct Step {
        const CabinetInputs* before;
        const CabinetInputs* after;
        std::uint64_t ms;
    };
    std::size_t from = 0;
    for (const Step& step : {Step{&words_rest, &words_turbo, 4}, Step{&words_turbo, &words_rest, 10},
                             Step{&words_rest, &words_right, 16}}) {
        SCOPED_TRACE(step.ms);
        std::uint32_t port = 0;
        for (std::uint32_t p = 1; p <= 3 && port == 0; ++p)
            if (step.before->port(p) != step.after->port(p)) port = p;
        ASSERT_NE(port, 0u);
        std::size_t i = from;
        while (i < changes.size() && !(changes[i].port == port && changes[i].value == step.after->port(port))) ++i;
        ASSERT_LT(i, changes.size()) << "the guest never read the word " << step.after->port(port) << " of port "
                                      << port << "\n" << read_text(audit);
        EXPECT_GE(changes[i].cycle, step.ms * kCyclesPerMs);
        EXPECT_LT(changes[i].cycle, (step.ms + 4) * kCyclesPerMs);
        from = i + 1;
    }
}

// Host actions of a script are the platform's: the players and
// achievements screens open, a name the platform does not know fails with
// its reason and the script goes on; the virtual pad's player is reported.
// The run starts as a player's does, the game files with their ROM set, and
// ends at the window's close once the script's last event has run.
TEST_F(PadScriptRun, HostActionsOpenThePlatformsScreens) {
    testing::HeadlessPlayRun play;
    testing::write_kill_probe_files(play.disk, play.zip);
    const fs::path script = play.scratch.path() / "host.txt";
    std::ofstream(script) << "2 host players 0\n"
                             "4 host achievements 0\n"
                             "6 host nosuch 0\n"
                             "8 button south 1\n";
    testing::StartedChild child = play.start(QEL_PORT_BINARY, {}, {"--virtual-pad-script", script.string()});
    testing::RunBound bound(child.pid);
    const auto out = [&] { return testing::read_child_file(child.out_file); };
    const bool scripted = testing::until_child(child.pid, bound, [&] {
        return out().find("Virtual pad 1 event at guest ms ") != std::string::npos;
    }, 120);
    ::kill(child.pid, SIGTERM);
    const testing::ChildResult r = testing::finish_child(child, bound);
    ASSERT_TRUE(scripted) << r.out << r.err;
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    for (const char* line : {"Players screen opened\n", "Virtual pad script: host action players at guest ms ",
                             "Achievements screen opened\n", "Virtual pad script: host action achievements at guest ms ",
                             "Host action nosuch failed: unknown action nosuch\n",
                             "Virtual pad script: host action nosuch at guest ms ", "Virtual pad 1 event at guest ms ",
                             "\" assigned to player "})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out << r.err;
    EXPECT_EQ(r.out.find("not available in this build"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Host action players failed"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Virtual gamepad \""), r.out.rfind("Virtual gamepad \"")) << "reported once\n" << r.out;
}

// A bad line stops the run before the board runs, naming the line.
TEST_F(PadScriptRun, AScriptThatDoesNotParseStopsTheRunWithItsLine) {
    const fs::path script = scratch.path() / "bad.txt";
    std::ofstream(script) << "10 button south 1\n20 button SOUTH 1\n";
    const testing::ChildResult r = run({"--elf", QEL_TEST_INPUT_PROBE_ELF, "--interpreter-costs", "--steps",
                                        "1000", "--virtual-pad-script", script.string(), "--window", "--headless"});
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.code, 2) << "no game ran, so no stop code";
    EXPECT_NE((r.out + r.err).find("virtual pad script line 2: unknown virtual pad button: SOUTH"), std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(r.out.find("Diagnostic virtual gamepads attached"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace qel
