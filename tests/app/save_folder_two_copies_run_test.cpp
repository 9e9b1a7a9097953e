// Two copies of the built program on one save folder: the first takes the
// folder (and clears the temporary files that killed saves left there), the
// second says once that another copy uses it, plays with the saves as they
// are and writes none of them, also at its exit; once the first has ended,
// a third copy takes the folder again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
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

struct Copy {
    fs::path cwd;
    testing::StartedChild child;
};

class TwoCopies : public ::testing::Test {
protected:
    void SetUp() override {
        saves = scratch.path() / "saves";
        fs::create_directories(saves);
        program = testing::read_bytes(QEL_TEST_PROGRAM_ELF);
        ASSERT_FALSE(program.empty());
    }
    // A copy of the program in a folder of its own (its output files lie
    // beside it), on the shared save folder.
    Copy start(const std::string& name) {
        Copy c;
        c.cwd = scratch.path() / name;
        fs::create_directories(c.cwd / "roms");
        testing::write_game_disk(c.cwd / "roms" / "tolvank.img", program);
        const char* cache = std::getenv("XDG_CACHE_HOME");
        c.child = testing::start_child(
            QEL_PORT_BINARY,
            {"--elf", QEL_TEST_TITLE_PROBE_ELF, "--interpreter-costs", "--native-boot", "--steps", "400000000000",
             "--window", "--headless", "--title-screen", "--input-without-focus", "--save-dir", saves.string()},
            c.cwd, {{"XDG_CACHE_HOME", cache ? cache : (scratch.path() / "cache").string()}, {"SDL_AUDIODRIVER", "dummy"}});
        return c;
    }
    // Waits until the copy printed `text` (or ended).
    bool said(Copy& c, const std::string& text) {
        return test::eventually(
            [&] {
                return !testing::child_running(c.child.pid) ||
                       testing::read_child_file(c.child.out_file).find(text) != std::string::npos;
            },
            std::chrono::milliseconds(50)) &&
               testing::read_child_file(c.child.out_file).find(text) != std::string::npos;
    }
    // Ends the copy as a desktop session does.
    testing::ChildResult end(Copy& c) {
        // A desktop ends a program whose window is up: before that, SIGTERM
        // is not yet a quit request and ends the process outright.
        said(c, "Front end: title screen shown");
        if (testing::child_running(c.child.pid)) ::kill(c.child.pid, SIGTERM);
        return testing::finish_child(c.child);
    }

    test::ScratchDir scratch;
    fs::path saves;
    std::vector<std::uint8_t> program;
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

    Copy first = start("first");
    ASSERT_TRUE(first.child.spawn_error.empty()) << first.child.spawn_error;
    const bool first_up = said(first, "Achievements: 1 of 40 unlocked (" + (saves / "achievements.ini").string() + ")");
    if (!first_up) {
        const testing::ChildResult r = end(first);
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

    Copy second = start("second");
    ASSERT_TRUE(second.child.spawn_error.empty()) << second.child.spawn_error;
    const bool second_up = said(second, "Achievements: 1 of 40 unlocked (not saved)");
    const testing::ChildResult second_run = end(second);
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

    const testing::ChildResult first_run = end(first);
    EXPECT_EQ(first_run.code, 0) << first_run.out << first_run.err;
    EXPECT_EQ(first_run.err.find("another copy"), std::string::npos) << first_run.err;
    EXPECT_NE(first_run.out.find("Saved CMOS image: " + (saves / "timekeeper.bin").string()), std::string::npos)
        << first_run.out;
    EXPECT_NE(read_text(saves / "profile.txt").find("\n" + ann + "\n"), std::string::npos) << "ANN is kept";

    // The lock went with the first copy: the next copy writes again.
    Copy third = start("third");
    ASSERT_TRUE(third.child.spawn_error.empty()) << third.child.spawn_error;
    const bool third_up = said(third, "Saves are kept in " + saves.string() + "\n");
    const testing::ChildResult third_run = end(third);
    ASSERT_TRUE(third_up) << third_run.out << third_run.err;
    EXPECT_EQ(third_run.err.find("another copy"), std::string::npos) << third_run.err;
    EXPECT_EQ(third_run.code, 0) << third_run.out << third_run.err;
}

}  // namespace
}  // namespace qel
