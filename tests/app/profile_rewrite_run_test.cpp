// A whole window run of the built program, started as a player starts it
// over the title probe (a stand-in game on its title screen) as the game
// program, that rewrites the save's profile.txt as a player's run does: the
// title offers to continue with the save's last hero, Return takes it, and
// starting the hero's game stamps the hero as played, which writes
// profile.txt again. The file holds damaged lines; each is named at start
// and written back as it was, the good heroes keep their passport blocks,
// and the file is replaced whole (a new file renamed over the old one, no
// working file left in the save folder).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/app/player_window_run.h"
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

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

class ProfileRewriteRun : public testing::PlayerWindowRun {};

TEST_F(ProfileRewriteRun, ContinuingTheLastHeroRewritesTheProfileAndKeepsItsDamagedLines) {
    ASSERT_NO_FATAL_FAILURE(write_game_files(QEL_TEST_TITLE_PROBE_ELF));
    const fs::path saves = scratch.path() / "saves";
    fs::create_directories(saves);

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

    testing::PlayerCopy& run = start("cwd", {"--save-dir", saves.string()});
    ASSERT_TRUE(window_up(run)) << run.out();
    ASSERT_TRUE(until_said(run, "Front end: title screen shown")) << run.out();
    // Return on the title takes its first entry, Continue, and then starts
    // the hero's game; a press each CPU second of the program until the game
    // starts, so one that meets the title before its entries take input is
    // repeated.
    const bool started = until(run, [&, last = -1.0]() mutable {
        if (run.said("Front end: Start Game as ANN\n")) return true;
        const double cpu = testing::child_cpu_seconds(run.child.pid);
        if (last < 0 || cpu > last + 1) {
            view.tap(*run.window, XK_Return);
            last = cpu;
        }
        return false;
    });
    const testing::ChildResult r = end(run);
    ASSERT_TRUE(started) << r.ended_by << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("Front end: Continue as ANN\n"), std::string::npos) << r.out;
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
