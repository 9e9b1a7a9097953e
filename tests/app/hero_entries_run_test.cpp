// A whole play run of the built program as a player starts it, over the hero
// entry probe (a stand-in game on its character-select screen whose player 1
// enters the hero KAI 123 at the game's code entry, with the game's
// code-character table in its data). heroes.txt in the save folder, which
// held another hero in player slot 1, is written again with KAI in that slot
// and the time of the entry; the codes of the game's code characters are
// held back from new heroes once the game runs.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/app/child_process.h"
#include "tests/app/headless_play_run.h"
#include "tests/app/kill_probe_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

std::uint64_t wall_seconds() {
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

TEST(HeroEntriesRun, AHeroEnteredAtTheGamesCodeEntryIsWrittenToHeroesTxt) {
    const testing::HeadlessPlayRun run;
    ASSERT_NO_FATAL_FAILURE(testing::write_probe_game_files(QEL_TEST_HERO_ENTRY_PROBE_ELF, run.disk, run.zip));
    const fs::path heroes = run.saves / "heroes.txt";
    std::ofstream(heroes, std::ios::binary) << "ABC 123 1000 0\n# a note\nXYZ 456 900 -1\n";

    const std::uint64_t started = wall_seconds();
    testing::StartedChild child = run.start(QEL_PORT_BINARY);
    ASSERT_TRUE(child.spawn_error.empty()) << child.spawn_error;
    testing::RunBound bound(child.pid);
    const bool recorded = testing::until_child(child.pid, bound, [&] {
        return testing::read_text(heroes).find("\nKAI 123 ") != std::string::npos;
    });
    if (testing::child_running(child.pid)) ::kill(child.pid, SIGTERM);
    const testing::ChildResult r = testing::finish_child(child, bound);
    const std::uint64_t ended = wall_seconds();
    ASSERT_TRUE(recorded) << r.ended_by << "\n" << r.out << r.err;

    const std::vector<std::string> lines = testing::lines_of(testing::read_text(heroes));
    ASSERT_EQ(lines.size(), 4u) << testing::read_text(heroes);
    EXPECT_EQ(lines[0],
              "# Heroes made or entered on this PC: initials, code, last use (Unix seconds), player slot (0-3, -1 "
              "none). docs/console_play.md");
    EXPECT_EQ(lines[1], "ABC 123 1000 -1") << "KAI took player slot 1 from ABC";
    EXPECT_EQ(lines[2], "XYZ 456 900 -1");
    ASSERT_EQ(lines[3].rfind("KAI 123 ", 0), 0u) << lines[3];
    const std::uint64_t used = std::strtoull(lines[3].c_str() + 8, nullptr, 10);
    EXPECT_GE(used, started);
    EXPECT_LE(used, ended);
    EXPECT_EQ(lines[3], "KAI 123 " + std::to_string(used) + " 0");
    for (const auto& entry : fs::directory_iterator(run.saves))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path() << ": no working file is left";

    EXPECT_NE(r.out.find("Profiles: 26 passport codes are held back for the game's code characters\n"),
              std::string::npos)
        << r.out;
}

}  // namespace
}  // namespace qel
