// Two copies of the built program on one save folder, each started as a
// player starts it, in a window under a private X server: the first takes the
// folder (and clears the temporary files that killed saves left there), the
// second says once that another copy uses it (on standard error and in its
// window), plays with the saves as they
// are and writes none of them, also at its exit; once the first has ended,
// a third copy takes the folder again.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "tests/app/player_window_run.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

using testing::read_text;

std::string block_hex(char fill) {
    std::string hex = "2001";
    for (int i = 2; i < 512; ++i) hex += std::string(2, fill);
    return hex;
}

// What a file is: its inode, size and change time in nanoseconds.
struct Stamp {
    ino_t inode = 0;
    off_t size = -1;
    long long changed = 0;
    bool operator==(const Stamp&) const = default;
};
Stamp stamp_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {st.st_ino, st.st_size, static_cast<long long>(st.st_ctim.tv_sec) * 1000000000ll + st.st_ctim.tv_nsec};
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

using testing::PlayerCopy;

// Copies of the program started as a player starts them, over the title
// probe (a stand-in game on its title screen) as the game program, each in
// a working folder of its own (its output files lie beside it), all on one
// save folder.
class TwoCopies : public testing::PlayerWindowRun {
protected:
    void SetUp() override {
        testing::PlayerWindowRun::SetUp();
        if (IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(write_game_files(QEL_TEST_TITLE_PROBE_ELF));
        fs::create_directories(saves);
    }
    PlayerCopy& start_copy(const std::string& name) { return start(name, {"--save-dir", saves.string()}); }
    // Waits until the copy printed `text` (or ended).
    bool said(PlayerCopy& c, const std::string& text) { return until_said(c, text); }
    // Ends the copy as a desktop session does.
    testing::ChildResult end_copy(PlayerCopy& c) {
        // A desktop ends a program whose window is up: before that, SIGTERM
        // is not yet a quit request and ends the process outright.
        said(c, "Front end: title screen shown");
        return end(c);
    }

    fs::path saves = scratch.path() / "saves";
};

TEST_F(TwoCopies, TheSecondCopyOnASaveFolderReadsItsSavesAndWritesNone) {
    const std::string ann = "hero\tANN\tANN\t001\t5\t6\t0\t" + block_hex('3');
    {
        std::ofstream(saves / "profile.txt", std::ios::binary) << "qel-profile 1\nlast\tANN\n" << ann << "\n";
        std::ofstream(saves / "achievements.ini", std::ios::binary) << "kills=7\nunlocked.first_blood=1700000000\n";
        // What saves killed during their write left behind.
        for (const char* name : {".profile.txt.4242.7.tmp", ".achievements.ini.4242.8.tmp", "achievements.ini.tmp",
                                 ".qel-nvram-123456789.tmp"})
            std::ofstream(saves / name, std::ios::binary) << "half a save";
    }
    const fs::path unrelated = saves / ".notes.txt.1.2.tmp";  // no save's name: not ours to remove
    std::ofstream(unrelated) << "x";

    PlayerCopy& first = start_copy("first");
    ASSERT_TRUE(first.child.spawn_error.empty()) << first.child.spawn_error;
    const bool first_up = said(first, "Achievements: 1 of 40 unlocked (" + (saves / "achievements.ini").string() + ")");
    if (!first_up) {
        const testing::ChildResult r = end_copy(first);
        FAIL() << r.out << r.err;
    }
    const std::string first_out = read_text(first.child.out_file);
    EXPECT_NE(first_out.find("Saves: removed 4 temporary files that interrupted saves left in " + saves.string()),
              std::string::npos)
        << first_out;
    EXPECT_NE(first_out.find("Saves are kept in " + saves.string() + "\n"), std::string::npos) << first_out;
    EXPECT_EQ(names_in(saves).count(".profile.txt.4242.7.tmp"), 0u);
    EXPECT_TRUE(fs::exists(unrelated));

    const std::map<std::string, Stamp> before = {
        {"profile.txt", stamp_of(saves / "profile.txt")},
        {"achievements.ini", stamp_of(saves / "achievements.ini")},
    };
    const std::set<std::string> names_before = names_in(saves);

    PlayerCopy& second = start_copy("second");
    ASSERT_TRUE(second.child.spawn_error.empty()) << second.child.spawn_error;
    const bool second_up = said(second, "Achievements: 1 of 40 unlocked (not saved)");
    // The window says it too, once it shows (standard error alone said it).
    const std::string notice =
        "Window notice: This copy keeps no saves: another copy of the game is using the save folder\n";
    const bool noticed = said(second, notice);
    const testing::ChildResult second_run = end_copy(second);
    EXPECT_TRUE(noticed) << second_run.out;
    EXPECT_EQ(second_run.out.find(notice, second_run.out.find(notice) + 1), std::string::npos) << "said once";
    ASSERT_TRUE(second_up) << second_run.out << second_run.err;
    EXPECT_EQ(second_run.code, 0) << second_run.out << second_run.err;
    const std::string warning = "Saves: another copy of qel_port is using the save folder " + saves.string() +
                                "; this copy plays with its saves as they are and writes none of them\n";
    const std::size_t warned = second_run.err.find(warning);
    EXPECT_NE(warned, std::string::npos) << second_run.err;
    EXPECT_EQ(second_run.err.find(warning, warned + 1), std::string::npos) << "said once";
    EXPECT_NE(second_run.out.find("Saves are read from " + saves.string()), std::string::npos) << second_run.out;
    EXPECT_EQ(second_run.out.find("Saved CMOS image"), std::string::npos) << second_run.out;
    EXPECT_EQ(second_run.out.find("Saved completed disk-sector writes"), std::string::npos) << second_run.out;
    // The second copy changed nothing of the folder: no file replaced, none
    // added (not even a temporary one left).
    for (const auto& [name, was] : before) EXPECT_TRUE(stamp_of(saves / name) == was) << name;
    // The first copy's periodic saves and its attract-demo cache folder may
    // appear meanwhile.
    for (const std::string& name : names_in(saves))
        EXPECT_TRUE(names_before.count(name) != 0 || name.rfind("timekeeper.bin", 0) == 0 ||
                    name.rfind("disk.qelovl", 0) == 0 || name == "attract_demos")
            << name;

    const testing::ChildResult first_run = end_copy(first);
    EXPECT_EQ(first_run.code, 0) << first_run.out << first_run.err;
    EXPECT_EQ(first_run.err.find("another copy"), std::string::npos) << first_run.err;
    EXPECT_NE(first_run.out.find("Saved CMOS image: " + (saves / "timekeeper.bin").string()), std::string::npos)
        << first_run.out;
    EXPECT_NE(read_text(saves / "profile.txt").find("\n" + ann + "\n"), std::string::npos) << "ANN is kept";

    // The lock went with the first copy: the next copy writes again.
    PlayerCopy& third = start_copy("third");
    ASSERT_TRUE(third.child.spawn_error.empty()) << third.child.spawn_error;
    const bool third_up = said(third, "Saves are kept in " + saves.string() + "\n");
    const testing::ChildResult third_run = end_copy(third);
    ASSERT_TRUE(third_up) << third_run.out << third_run.err;
    EXPECT_EQ(third_run.err.find("another copy"), std::string::npos) << third_run.err;
    EXPECT_EQ(third_run.code, 0) << third_run.out << third_run.err;
}

}  // namespace
}  // namespace qel
