// A whole headless window run of the built program that rewrites the save's
// profile.txt as a player's run does: the title offers to continue with the
// save's last hero, a pad takes it, and starting the hero's game stamps the
// hero as played, which writes profile.txt again. The file holds damaged
// lines; each is named at start and written back as it was, the good heroes
// keep their passport blocks, and the file is replaced whole (a new file
// renamed over the old one, no working file left in the save folder).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

using testing::read_text;

// A passport block the store takes: 512 bytes starting 0x20 0x01.
std::string block_hex(char fill) {
    std::string hex = "2001";
    for (int i = 2; i < 512; ++i) hex += std::string(2, fill);
    return hex;
}

// Every file name below `folder`, relative to it.
std::set<std::string> names_below(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory()) names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

TEST(ProfileRewriteRun, ContinuingTheLastHeroRewritesTheProfileAndKeepsItsDamagedLines) {
    test::ScratchDir scratch;
    const fs::path cwd = scratch.path() / "cwd";
    const fs::path saves = scratch.path() / "saves";
    fs::create_directories(cwd / "roms");
    fs::create_directories(saves);
    const std::vector<std::uint8_t> program = testing::read_bytes(QEL_TEST_PROGRAM_ELF);
    ASSERT_FALSE(program.empty());
    testing::write_game_disk(cwd / "roms" / "tolvank.img", program);

    const std::string ann_block = block_hex('3');
    std::string bent = block_hex('5');
    bent[700] = 'G';  // one changed byte in BOB's passport block
    const std::string ann = "hero\tANN\tANN\t001\t5\t6\t0\t" + ann_block;
    const struct {
        std::string line;
        const char* reason;
    } damaged[] = {
        {"hero\tBOB\tBOB\t002\t5\t7\t0\t" + bent, "the hero's passport block is damaged; the hero plays without it"},
        {"herp\tCAT\tCAT\t003\t5\t8\t0\t" + block_hex('4'), "not a line of a hero profile"},
        {"hero\tDAN\tDAN\t004\t5", "a hero line with 5 fields; it needs 8"},
    };
    const fs::path profile = saves / "profile.txt";
    {
        std::string text = "qel-profile 1\nlast\tANN\n" + ann + "\n";
        for (const auto& d : damaged) text += d.line + "\n";
        std::ofstream(profile, std::ios::binary) << text;
    }
    struct stat before {};
    ASSERT_EQ(::stat(profile.c_str(), &before), 0);

    // The pad presses A (south) on the title, where the first entry,
    // Continue, is chosen; a press each tenth of a guest second until the
    // run is ended, so one that meets the title before it takes input (or
    // only wakes it) is repeated. Pressing and letting go 50 guest ms apart
    // puts frames between them however fast the guest runs.
    const fs::path script = scratch.path() / "pads.txt";
    {
        std::ofstream out(script);
        for (int ms = 100; ms < 600000; ms += 100) out << ms << " button south 1\n" << ms + 50 << " button south 0\n";
    }
    testing::StartedChild child = testing::start_child(
        QEL_PORT_BINARY,
        {"--elf", QEL_TEST_TITLE_PROBE_ELF, "--interpreter-costs", "--native-boot", "--steps", "400000000000",
         "--window", "--headless", "--title-screen", "--input-without-focus", "--virtual-pad-script",
         script.string(), "--save-dir", saves.string()},
        cwd, {{"XDG_CACHE_HOME", (scratch.path() / "cache").string()}, {"SDL_AUDIODRIVER", "dummy"}});
    ASSERT_TRUE(child.spawn_error.empty()) << child.spawn_error;
    const bool started = test::eventually(
        [&] {
            return !testing::child_running(child.pid) ||
                   testing::read_child_file(child.out_file).find("Front end: Start Game as ANN\n") !=
                       std::string::npos;
        },
        std::chrono::milliseconds(50));
    // The run ends as a desktop session ends it.
    if (testing::child_running(child.pid)) ::kill(child.pid, SIGTERM);
    const testing::ChildResult r = testing::finish_child(child);
    ASSERT_TRUE(started) << r.out << r.err;
    EXPECT_NE(r.out.find("Front end: Continue as ANN\n"), std::string::npos) << r.out;
    ASSERT_NE(r.out.find("Front end: Start Game as ANN\n"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.code, 0) << r.out << r.err;

    for (std::size_t i = 0; i < std::size(damaged); ++i) {
        SCOPED_TRACE(damaged[i].reason);
        EXPECT_NE(r.err.find("Profiles: line " + std::to_string(i + 4) + " of " + profile.string() +
                             " cannot be read (" + damaged[i].reason + "); it is kept in the file as it was\n"),
                  std::string::npos)
            << r.err;
    }

    // Rewritten: ANN is stamped as played now, her block kept; every
    // damaged line is there once, as it was.
    const std::string after = read_text(profile);
    ASSERT_EQ(after.rfind("qel-profile 1\n", 0), 0u) << after.substr(0, 200);
    EXPECT_EQ(after.find("\n" + ann + "\n"), std::string::npos) << "ANN's old time stamp";
    const std::size_t ann_at = after.find("\nhero\tANN\tANN\t001\t5\t");
    ASSERT_NE(ann_at, std::string::npos) << after.substr(0, 400);
    EXPECT_NE(after.find("\t0\t" + ann_block + "\n", ann_at), std::string::npos) << "ANN's passport block";
    EXPECT_NE(after.find("\nlast\tANN\n"), std::string::npos);
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.reason);
        const std::size_t at = after.find("\n" + d.line + "\n");
        EXPECT_NE(at, std::string::npos);
        EXPECT_EQ(after.find("\n" + d.line + "\n", at + 1), std::string::npos) << "kept once";
    }

    // Replaced whole: a new file took the old one's name, and nothing but
    // the saves (and their backups) is left in the folder.
    struct stat now {};
    ASSERT_EQ(::stat(profile.c_str(), &now), 0);
    EXPECT_NE(now.st_ino, before.st_ino) << "written in place rather than renamed over";
    for (const std::string& name : names_below(saves))
        EXPECT_TRUE(name == "profile.txt" || name == "disk.qelovl" || name == "timekeeper.bin" ||
                    name.rfind("autobackup/", 0) == 0)
            << name;
}

}  // namespace
}  // namespace qel
