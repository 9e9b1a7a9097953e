// A play run as a player starts one, the ROM set attached: the stand-in
// game plays while the sound board's boot loader waits for its start word,
// and the board's clock report shows that the wait cost the rest of the
// board no synchronisation per DSP word (it once cost one per word, which
// held the game at a fraction of its speed).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/app/child_process.h"
#include "tests/app/game_files_run.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// The number after `key` in the report, or -1 when it is missing.
long long figure(const std::string& report, const std::string& key) {
    const std::size_t at = report.find(key);
    if (at == std::string::npos) return -1;
    long long v = -1;
    return std::sscanf(report.c_str() + at + key.size(), "%lld", &v) == 1 ? v : -1;
}

class SoundBoardRun : public testing::GameFilesRun {};

TEST_F(SoundBoardRun, AWaitingBootLoaderCostsTheBoardNoSynchronisationPerDspWord) {
    ASSERT_NO_FATAL_FAILURE(write_game_files(QEL_TEST_KILL_PROBE_ELF));
    const fs::path saves = scratch.path() / "saves";
    fs::create_directories(saves);
    // A bounded stretch of play: 30 million guest instructions, some tenths
    // of a second of the game; the counters are printed as the run ends.
    const testing::ChildResult r = testing::run_child(
        QEL_PORT_BINARY,
        {"--play", "--headless", "--steps", "30000000", "--save-dir", saves.string(), "--disk", disk.string(),
         "--rom-zip", zip.string()},
        cwd,
        {{"XDG_CACHE_HOME", cache.string()}, {"SDL_AUDIODRIVER", "dummy"},
         {"QEL_NO_ATTRACT_DEMOS", "1"}, {"QEL_CLOCK_STATS", "1"}});
    ASSERT_NE(r.out.find("Attached original QSN2 ROM marlosio.bin from " + zip.string()), std::string::npos)
        << r.out << r.err;
    const long long syncs = figure(r.err, "CLOCK lazy sync_full="), events = figure(r.err, " events=");
    const long long words = figure(r.err, "QSN exec scalar=") + figure(r.err, " prefix=") +
                            figure(r.err, " polling_fold=") + 2 * figure(r.err, " self_jump_fold=") +
                            figure(r.err, " wait_fold=") + figure(r.err, " ahead_cycles=");
    ASSERT_GE(syncs, 0) << r.err;
    ASSERT_GE(events, 0) << r.err;
    EXPECT_GT(figure(r.err, " wait_fold="), 1000000) << "the boot loader's wait is folded\n" << r.err;
    EXPECT_GT(words, 1000000) << r.err;
    EXPECT_LT((syncs + events) * 1000, words) << "full synchronisations against DSP words\n" << r.err;
}

}  // namespace
}  // namespace qel
