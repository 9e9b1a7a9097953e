// Save backups: copies land whole, two backups in one second keep both,
// pruning keeps five of each kind in age order, and a backup that cannot be
// made says so without touching the saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/app/saves/save_backups.h"
#include "runtime/platform/files/durable_file.h"
#include "tests/board/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

using testing::read_text;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SaveBackups : public ::testing::Test {
protected:
    void SetUp() override {
        write_text(folder / "disk.qelovl", "overlay");
        write_text(folder / "timekeeper.bin", std::string(32768, '\x5a'));
        write_text(folder / "profile.txt", "hero");
        write_text(folder / "heroes.txt", "ADA 101\n");
        write_text(folder / "achievements.ini", "unlocked.first_blood=1700000000\n");
    }
    void backup(bool wipe, const std::string& stamp) { backup_play_saves(folder, wipe, stamp, out, err); }
    // A backup after the saves changed (one identical to the newest is not made).
    void backup_changed(bool wipe, const std::string& stamp) {
        write_text(folder / "profile.txt", "hero at " + stamp + std::to_string(++changes));
        backup(wipe, stamp);
    }
    int changes = 0;
    test::TempDir dir;
    fs::path folder = dir.path() / "saves";
    std::ostringstream out, err;
};

TEST_F(SaveBackups, CopiesTheSaveFilesWhole) {
    backup(false, "20261219-143005");
    const fs::path target = folder / "autobackup" / "20261219-143005";
    // Every file the player keeps: the hero list and the achievements too
    // (they were in no backup, and a damaged or replaced file was lost).
    const std::vector<std::string> expected = {"achievements.ini", "disk.qelovl", "heroes.txt", "profile.txt",
                                               "timekeeper.bin"};
    EXPECT_EQ(names_in(target), expected) << "no temporary file is left behind";
    EXPECT_EQ(read_text(target / "timekeeper.bin"), std::string(32768, '\x5a'));
    EXPECT_EQ(read_text(target / "disk.qelovl"), "overlay");
    EXPECT_EQ(read_text(target / "heroes.txt"), "ADA 101\n");
    EXPECT_EQ(read_text(target / "achievements.ini"), "unlocked.first_blood=1700000000\n");
    EXPECT_EQ(out.str(), "Play saves: backed up to " + target.string() + "\n");
    EXPECT_EQ(err.str(), "");
}

// Regression: a second backup in the same second used to copy over the first.
TEST_F(SaveBackups, TwoBackupsInOneSecondKeepBoth) {
    backup(false, "20261219-143005");
    write_text(folder / "profile.txt", "hero after a New Game");
    backup(false, "20261219-143005");
    const fs::path autobackup = folder / "autobackup";
    EXPECT_EQ(read_text(autobackup / "20261219-143005" / "profile.txt"), "hero");
    EXPECT_EQ(read_text(autobackup / "20261219-143005-01" / "profile.txt"), "hero after a New Game");
    EXPECT_NE(out.str().find("backed up to " + (autobackup / "20261219-143005-01").string()), std::string::npos);
}

TEST_F(SaveBackups, PruningKeepsTheFiveNewestOfEachKind) {
    for (const char* stamp : {"20261219-100000", "20261219-100001"}) backup_changed(true, stamp);
    for (const char* stamp : {"20261218-090000", "20261218-090001", "20261218-090002", "20261218-090003",
                              "20261218-090004", "20261218-090005", "20261218-090006"})
        backup_changed(false, stamp);
    std::vector<std::string> expected = {"20261218-090002", "20261218-090003", "20261218-090004", "20261218-090005",
                                         "20261218-090006", "wipe-20261219-100000", "wipe-20261219-100001"};
    EXPECT_EQ(names_in(folder / "autobackup"), expected) << "wipe backups are not counted against start-up ones";

    // Many within one second still go oldest first: the serial is zero-padded.
    for (int i = 0; i < 12; ++i) backup_changed(true, "20261219-110000");
    expected = {"20261218-090002", "20261218-090003", "20261218-090004", "20261218-090005",
                "20261218-090006", "wipe-20261219-110000-07", "wipe-20261219-110000-08", "wipe-20261219-110000-09",
                "wipe-20261219-110000-10", "wipe-20261219-110000-11"};
    EXPECT_EQ(names_in(folder / "autobackup"), expected);
}

TEST_F(SaveBackups, NothingToBackUpMakesNoFolder) {
    for (const char* name : {"disk.qelovl", "timekeeper.bin", "profile.txt", "heroes.txt", "achievements.ini"})
        fs::remove(folder / name);
    backup(false, "20261219-143005");
    EXPECT_FALSE(fs::exists(folder / "autobackup"));
    EXPECT_EQ(out.str(), "");
}

TEST_F(SaveBackups, FolderThatCannotBeMadeIsReportedAndSkipped) {
    write_text(folder / "autobackup", "a file in the way");
    backup(false, "20261219-143005");
    EXPECT_EQ(err.str().rfind("Save backup skipped: ", 0), 0u) << err.str();
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(read_text(folder / "autobackup"), "a file in the way");
    EXPECT_EQ(read_text(folder / "disk.qelovl"), "overlay");
}

// A backup missing a file (a full disk) used to stay and push a whole one out.
TEST_F(SaveBackups, FileThatCannotBeCopiedDropsThatBackupAndPrunesNothing) {
    for (const char* stamp : {"20261218-090000", "20261218-090001", "20261218-090002", "20261218-090003",
                              "20261218-090004"})
        backup_changed(false, stamp);
    const std::vector<std::string> kept = names_in(folder / "autobackup");
    write_text(folder / "profile.txt", "hero, changed once more");
    durable_file_hooks().rename_file = [](const char* from, const char* to) {
        if (std::string(to).find("profile.txt") != std::string::npos) {
            errno = ENOSPC;
            return -1;
        }
        return std::rename(from, to);
    };
    out.str("");
    backup(false, "20261219-143005");
    reset_durable_file_hooks();
    EXPECT_EQ(names_in(folder / "autobackup"), kept) << "no empty or partial backup, and the five kept stay";
    EXPECT_EQ(err.str().rfind("Save backup skipped: profile.txt: ", 0), 0u) << err.str();
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(read_text(folder / "profile.txt"), "hero, changed once more");
}

// Regression: a 3 GiB sparse profile.txt (or any save past what its reader
// takes) was copied whole into the backup. A save file larger than its kind
// holds is not read at all: no backup is made, the five kept stay, and the
// error names the file and its size; at its right size again, it is backed up.
TEST_F(SaveBackups, ASaveLargerThanItsKindHoldsIsNotCopiedAndPushesNoBackupOut) {
    for (const char* stamp : {"20261218-090000", "20261218-090001", "20261218-090002", "20261218-090003",
                              "20261218-090004"})
        backup_changed(false, stamp);
    const std::vector<std::string> kept = names_in(folder / "autobackup");
    const struct {
        const char* name;
        std::uintmax_t size;
    } cases[] = {
        {"profile.txt", 3221225472ull},
        {"timekeeper.bin", 32769},
        {"disk.qelovl", 1ull << 30},
        {"heroes.txt", (16ull << 20) + 1},
        {"achievements.ini", (4ull << 20) + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string was = read_text(folder / c.name);
        fs::resize_file(folder / c.name, c.size);
        out.str("");
        err.str("");
        backup(false, "20261219-143005");
        EXPECT_EQ(names_in(folder / "autobackup"), kept);
        EXPECT_EQ(err.str().rfind(std::string("Save backup skipped: ") + c.name + ": " + std::to_string(c.size) +
                                      " bytes, more than the ",
                                  0),
                  0u)
            << err.str();
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(fs::file_size(folder / c.name), c.size) << "the save itself is left as it is";
        write_text(folder / c.name, was);
    }
    backup_changed(false, "20261219-143006");
    EXPECT_NE(out.str().find("backed up to "), std::string::npos) << err.str();
}

TEST_F(SaveBackups, SavesEqualToTheNewestBackupAddNone) {
    backup(false, "20261219-143005");
    out.str("");
    backup(false, "20261219-150000");
    const fs::path autobackup = folder / "autobackup";
    EXPECT_EQ(names_in(autobackup), std::vector<std::string>{"20261219-143005"});
    EXPECT_EQ(out.str(), "Play saves: unchanged since the backup in " + (autobackup / "20261219-143005").string() + "\n");

    // Any difference makes one: a changed byte, a file more or a file less.
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"one byte of the CMOS", [&] { write_text(folder / "timekeeper.bin", std::string(32767, '\x5a') + "!"); }},
        {"a file less", [&] { fs::remove(folder / "disk.qelovl"); }},
        {"a file more", [&] { write_text(folder / "disk.qelovl", "overlay"); }},
        {"an unlock more",
         [&] {
             write_text(folder / "achievements.ini",
                        "unlocked.first_blood=1700000000\nunlocked.ashkeep=1700000001\n");
         }},
        {"a hero entered", [&] { write_text(folder / "heroes.txt", "ADA 101\nBOB 102\n"); }},
    };
    std::size_t expected = 1;
    for (const auto& c : cases) {
        c.change();
        backup(false, "20261219-160000");
        EXPECT_EQ(names_in(autobackup).size(), std::min<std::size_t>(++expected, 5)) << c.what;
    }
    // A wipe backup is compared with the newest wipe backup only.
    backup(true, "20261219-170000");
    EXPECT_TRUE(fs::exists(autobackup / "wipe-20261219-170000"));
}

TEST(UniqueFolder, NeverReusesATakenName) {
    test::TempDir dir;
    write_text(dir.path() / "b", "a file");
    fs::create_directory(dir.path() / "b-01");
    EXPECT_EQ(create_unique_folder(dir.path(), "b"), dir.path() / "b-02");
    EXPECT_EQ(read_text(dir.path() / "b"), "a file");
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

const std::string kTwoHeroes = "qel-profile 1\nhero\tADA\tADA\t101\t1\t2\t0\t\nhero\tBOB\tBOB\t102\t1\t3\t0\t\n";

// A profile replaced by something that is no profile (a writer's output),
// then six ordinary starts, each with a new CMOS: the backup holding the
// heroes is kept through them all, and the start says where the heroes are.
TEST_F(SaveBackups, ADamagedProfileNeverRotatesTheReadableHeroesAway) {
    write_text(folder / "profile.txt", kTwoHeroes);
    for (int i = 0; i < 5; ++i) {
        write_text(folder / "timekeeper.bin", std::string(32768, char('a' + i)));
        backup(false, "20261218-09000" + std::to_string(i));
    }
    const fs::path last_good = folder / "autobackup" / "20261218-090004";
    EXPECT_EQ(missing_heroes_note(folder), "");
    write_text(folder / "profile.txt", std::string("\x7f" "ELF coverage map\n", 18) + std::string(64, '\x01'));
    for (int start = 0; start < 6; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        write_text(folder / "timekeeper.bin", std::string(32768, char('k' + start)));
        backup(false, "20261219-10000" + std::to_string(start));
        EXPECT_EQ(read_text(last_good / "profile.txt"), kTwoHeroes);
        std::size_t with_heroes = 0;
        for (const std::string& name : names_in(folder / "autobackup"))
            if (read_text(folder / "autobackup" / name / "profile.txt") == kTwoHeroes) ++with_heroes;
        EXPECT_EQ(with_heroes, 5u) << "no backup whose heroes read was pushed out";
    }
    const std::string note = missing_heroes_note(folder);
    EXPECT_EQ(note.rfind("Profiles: no hero of " + (folder / "profile.txt").string() + " can be read; the heroes are in the backup " +
                             last_good.string(),
                         0),
              0u)
        << note;

    // Once the heroes read again, the backups rotate as before, but the
    // newest one whose heroes read stays however many come after it.
    write_text(folder / "profile.txt", "qel-profile 1\n");
    for (int start = 0; start < 12; ++start) {
        write_text(folder / "timekeeper.bin", std::string(32768, char('A' + start)));
        backup(false, "20261220-1100" + std::string(start < 10 ? "0" : "") + std::to_string(start));
    }
    EXPECT_TRUE(fs::exists(last_good / "profile.txt"));
    EXPECT_EQ(names_in(folder / "autobackup").size(), 6u) << "five newest and the one holding the heroes";
    // An empty profile reads, and holds none of the heroes the backup holds:
    // the start says where they are (it once said nothing).
    EXPECT_EQ(missing_heroes_note(folder),
              "Profiles: " + (folder / "profile.txt").string() + " holds no hero, and the save backups hold heroes: "
              "ADA and BOB in the backup " + last_good.string() + ". Copy the profile.txt of a backup into " +
                  folder.string() + " (with the game closed) to play its heroes again");
}

// A hero the backups hold and the profile lacks stays in a backup through
// ten more starts and each start names it, unless the player removed it:
// removed on the profile screen (its passport key retired) or erased by a
// New Game (a wipe backup made after). A profile that still read but had
// lost a hero once rotated it out of every backup in five starts, without a
// word; an empty profile, too.
TEST_F(SaveBackups, AHeroTheProfileLacksStaysInABackupUnlessThePlayerRemovedIt) {
    const std::string ada = "hero\tADA\tADA\t101\t1\t2\t0\t-\n", bob = "hero\tBOB\tBOB\t102\t1\t3\t0\t-\n";
    const std::string header = "qel-profile 1\n";
    struct Case {
        const char* what;
        std::string profile;  // what profile.txt holds after the loss
        bool wiped;           // a New Game erased the save after the backups
        bool kept;            // BOB stays in a backup and is named
        const char* note;     // how the note begins, after "Profiles: <file>"
    };
    const Case cases[] = {
        {"BOB's line dropped", header + ada, false, true, " lacks heroes that the save backups hold: BOB in the backup "},
        {"one byte of BOB's name damaged", header + ada + "hero\tB\x7f" "B\tBOB\t102\t1\t3\t0\t-\n", false, true,
         " lacks heroes that the save backups hold: BOB in the backup "},
        {"the profile emptied", "", false, true, " holds no hero, and the save backups hold heroes: ADA and BOB in the backup "},
        {"BOB removed on the profile screen", header + ada + "retired\tBOB 102\n", false, false, ""},
        {"a New Game", header, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder / "autobackup");
        write_text(folder / "profile.txt", header + ada + bob);
        write_text(folder / "timekeeper.bin", std::string(32768, 'a'));
        backup(false, "20261218-090000");
        const fs::path held = folder / "autobackup" / "20261218-090000";
        if (c.wiped) backup(true, "20261218-093000");
        write_text(folder / "profile.txt", c.profile);
        for (int start = 0; start < 10; ++start) {
            write_text(folder / "timekeeper.bin", std::string(32768, char('b' + start)));
            backup(false, "20261219-10000" + std::to_string(start));
        }
        EXPECT_EQ(fs::exists(held), c.kept) << "the backup holding BOB";
        const std::string note = missing_heroes_note(folder);
        if (!c.kept) {
            EXPECT_EQ(note, "");
            continue;
        }
        EXPECT_EQ(note.rfind("Profiles: " + (folder / "profile.txt").string() + c.note + held.string() + ". Copy ", 0),
                  0u)
            << note;
    }
}

TEST_F(SaveBackups, AProfileTooLargeToBackUpSaysItsHeroesWereNotRead) {
    write_text(folder / "profile.txt", kTwoHeroes);
    backup(false, "20261218-090000");
    fs::resize_file(folder / "profile.txt", 70ull << 20);
    err.str("");
    backup(false, "20261218-090001");
    EXPECT_NE(err.str().find("the heroes in it were not read, and the game starts without them (the backup " +
                             (folder / "autobackup" / "20261218-090000").string() + " holds heroes that read"),
              std::string::npos)
        << err.str();
    EXPECT_NE(missing_heroes_note(folder).find("the heroes are in the backup"), std::string::npos);
}

}  // namespace
}  // namespace qel
