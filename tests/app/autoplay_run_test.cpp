// Whole runs of the built program with the auto-player: QEL_AUTOPLAY names a
// small script, the program plays a stand-in game that lays out the game's
// state words (the auto-player coins up, starts, and steers its seat in the
// level), and writes the record; the record then replays through
// --input-replay, without the bot, to the same guest RAM. A script that
// cannot be opened is reported and the run goes on without the bot; a record
// path that names the replay itself is refused.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tests/app/child_process.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/app/snapshot_words.h"
#include "tests/settings/settings_test_util.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::le32;
using testing::read_bytes;
using testing::read_text;
using testing::snapshot_ram;

// The probe's log of port-word changes: (port << 16 | word) per change.
std::vector<std::uint32_t> probe_log(const Bytes& ram) {
    std::vector<std::uint32_t> log;
    if (ram.size() < 0x100000 + 4 * 257) return log;
    const std::uint32_t count = le32(ram, 0x100000);
    for (std::uint32_t i = 0; i < count && i < 256; ++i) log.push_back(le32(ram, 0x100004 + 4 * i));
    return log;
}

class AutoplayRun : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(cwd / "roms");
        const Bytes program = read_bytes(QEL_TEST_PROGRAM_ELF);
        ASSERT_FALSE(program.empty());
        testing::write_game_disk(cwd / "roms" / "tolvank.img", program);
        std::ofstream(no_inputs) << "QEL_INPUT_REPLAY_V1\n";
    }
    testing::ChildResult run(const fs::path& replay, const fs::path& snap, std::map<std::string, std::string> env) {
        env["XDG_CACHE_HOME"] = (scratch.path() / "cache").string();
        env["SDL_AUDIODRIVER"] = "dummy";
        return testing::run_child(QEL_PORT_BINARY,
                                  {"--elf", QEL_TEST_AUTOPLAY_PROBE_ELF, "--interpreter-costs", "--steps", "600000",
                                   "--input-replay", replay.string(), "--snapshot", snap.string()},
                                  cwd, env);
    }
    testing::ScratchDir scratch;
    fs::path cwd = scratch.path() / "cwd";
    fs::path no_inputs = scratch.path() / "none.inputs";
};

TEST_F(AutoplayRun, TheBotPlaysARunWhoseRecordReplaysToTheSameGuestRam) {
    const fs::path script = scratch.path() / "bot.json";
    std::ofstream(script) << "{\"players\": 1, \"seed\": 7, \"cell\": 2}\n";
    const fs::path record = scratch.path() / "record.inputs";
    const fs::path log = scratch.path() / "bot.log";
    const fs::path bot_snap = scratch.path() / "bot.snap";
    const testing::ChildResult played = run(no_inputs, bot_snap,
                                            {{"QEL_AUTOPLAY", script.string()},
                                             {"QEL_AUTOPLAY_RECORD", record.string()},
                                             {"QEL_AUTOPLAY_LOG", log.string()}});
    ASSERT_EQ(played.code, 2) << played.out << played.err;

    // The bot followed the game: the coin-up reached the level, where it
    // chose a free point and steered toward it.
    const std::string text = read_text(log);
    for (const char* line : {" game state ffffffff -> 0 level 0\n", " game state 0 -> 400f level 0\n",
                             " P1 state 0 -> 1 (game 400f)\n", " P1 target -1 free ("})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n---\n" << text;
    const Bytes bot_ram = snapshot_ram(bot_snap);
    ASSERT_FALSE(bot_ram.empty());
    EXPECT_EQ(le32(bot_ram, 0x21CC00), 0x400Fu) << "the start press reached the game";
    const std::vector<std::uint32_t> seen = probe_log(bot_ram);
    EXPECT_GT(seen.size(), 4u) << "coin, start and steering changed the port words";

    const std::string rows = read_text(record);
    EXPECT_EQ(rows.rfind("QEL_INPUT_REPLAY_V1\n# Recorded by the auto-player (QEL_AUTOPLAY_RECORD, script " +
                             script.string() + ").\n",
                         0),
              0u)
        << rows;

    const fs::path replay_snap = scratch.path() / "replay.snap";
    const testing::ChildResult replayed = run(record, replay_snap, {});
    ASSERT_EQ(replayed.code, 2) << replayed.out << replayed.err;
    const Bytes replay_ram = snapshot_ram(replay_snap);
    EXPECT_EQ(probe_log(replay_ram), seen);
    EXPECT_TRUE(replay_ram == bot_ram) << "the replay ends with the bot's run's guest RAM";
}

TEST_F(AutoplayRun, AScriptThatCannotBeOpenedLeavesTheRunWithoutTheBot) {
    const fs::path missing = scratch.path() / "missing.json";
    const fs::path snap = scratch.path() / "run.snap";
    const testing::ChildResult r = run(no_inputs, snap, {{"QEL_AUTOPLAY", missing.string()}});
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("cannot open QEL_AUTOPLAY script: " + missing.string()), std::string::npos)
        << r.out << r.err;
    // Nobody pressed anything: each port logged only its resting word.
    EXPECT_EQ(probe_log(snapshot_ram(snap)).size(), 3u);
}

// The record is truncated when the replay loads: a record path that is the
// replay being played is refused before anything is written.
TEST_F(AutoplayRun, ARecordThatWouldOverwriteTheReplayIsRefused) {
    const fs::path script = scratch.path() / "bot.txt";
    std::ofstream(script) << "players 1\n";
    const fs::path replay = scratch.path() / "mine.inputs";
    const std::string kept = "QEL_INPUT_REPLAY_V1\n# my own run\n100 1 128 0 0\n";
    std::ofstream(replay) << kept;
    const testing::ChildResult r = run(replay, scratch.path() / "run.snap",
                                       {{"QEL_AUTOPLAY", script.string()}, {"QEL_AUTOPLAY_RECORD", replay.string()}});
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.code, 2) << "no game ran";
    EXPECT_NE((r.out + r.err).find("auto-player record"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(read_text(replay), kept);
}

}  // namespace
}  // namespace qel
