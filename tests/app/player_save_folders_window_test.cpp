// Whole window runs of the built program started as a player starts it
// (`qel_port --disk D --rom-zip Z`, an empty cache folder, the Vulkan
// presenter on the CPU device), over the kill probe (a stand-in game playing
// a level whose player 1 slays an enemy every 16 frames), with the player's
// own save folder where a window start keeps it ($XDG_DATA_HOME/TolvaneAK/
// saves).
//
// The presenter's timed captures, the writer only a window run reaches,
// aimed at every file of that folder are refused in every kind of run, the
// player's own start and the runs that keep their saves elsewhere or not at
// all; a hero dropped from the profile stays in a backup and is named at
// every one of ten starts and the player's next window start; the unlocks a
// damaged achievements file lost come back from the backups; and a
// symbolic-link loop at any name the folder keeps is moved aside and named,
// and the game starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/app/player_save_folder.h"
#include "tests/app/player_window_run.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

using testing::read_text;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

class PlayerSaveFoldersWindow : public testing::PlayerWindowRun {
protected:
    void SetUp() override {
        testing::PlayerWindowRun::SetUp();
        if (IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(write_game_files(QEL_TEST_KILL_PROBE_ELF));
    }
    // The player's folder: where a window start with no folder named keeps
    // its saves.
    fs::path saves = scratch.path() / "data" / "TolvaneAK" / "saves";
    fs::path other = scratch.path() / "other saves";
    // The drawing of the game by the plain renderer: the runs are about the
    // saves, not the scene.
    const std::map<std::string, std::string> soft{{"QEL_RENDERER", "soft"}};

    // How many times `text` is in `all`.
    static std::size_t count(const std::string& all, const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }
    // A start on the player's folder (--save-dir names it, as a headless run
    // needs) played until it says `said` (on either output) and its tracker
    // is loaded, then ended.
    testing::ChildResult headless_start(const std::string& name, const std::string& said) {
        testing::PlayerCopy& run =
            start(name, {"--play", "--headless", "--save-dir", saves.string()}, player_settings(), soft);
        const auto err = [&] { return testing::read_child_file(run.child.err_file); };
        EXPECT_TRUE(until(run, [&] {
            return (err().find(said) != std::string::npos || run.said(said)) && run.said(" of 40 unlocked (");
        })) << run.out() << err();
        return end(run);
    }
};

// The presenter's captures aimed at every file of the player's folder, in a
// player's own start and in the runs that keep their saves elsewhere, none or
// with a diagnostic option: each capture is refused naming the file and why,
// the run plays on, and every file keeps its bytes (but for what a player's
// own start saves itself: its CMOS, its achievements with the unlocks they
// held, a new backup and the disk overlay).
TEST_F(PlayerSaveFoldersWindow, EveryPresentersCaptureAimedAtThePlayersFolderIsRefusedInEveryRunKind) {
    testing::seed_player_save_folder(saves);
    const std::vector<testing::Kept> kept = testing::kept_files();
    std::string captures;
    for (const testing::Kept& k : kept) captures += (captures.empty() ? "" : ";") + (saves / k.name).string() + "@0";
    std::map<std::string, std::string> env = soft;
    env["QEL_PRESENT_CAPTURE"] = captures;
    const struct {
        const char* what;
        std::vector<std::string> words;
        bool own;  // the run keeps its saves in the player's folder
    } kinds[] = {
        {"the player's own start", {}, true},
        {"--no-saves", {"--no-saves"}, false},
        {"a run with a diagnostic option", {"--play", "--input-without-focus"}, false},
        {"--save-dir OTHER", {"--save-dir", other.string()}, false},
    };
    int copy = 0;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        const std::map<std::string, std::string> before = testing::tree(saves);
        testing::PlayerCopy& run = start("copy" + std::to_string(copy++), kind.words, player_settings(), env);
        ASSERT_TRUE(window_up(run)) << run.out();
        const auto err = [&] { return testing::read_child_file(run.child.err_file); };
        EXPECT_TRUE(until(run, [&] { return count(err(), "PRESENTER capture ") >= kept.size(); }))
            << "the presenter took no capture\n" << err();
        const testing::ChildResult r = end(run);
        for (const testing::Kept& k : kept) {
            SCOPED_TRACE(k.name);
            const std::string path = (saves / k.name).string();
            const std::size_t refusal = r.err.find("presenter: capture " + path + " not written: ");
            ASSERT_NE(refusal, std::string::npos) << r.err;
            const std::string line = r.err.substr(refusal, r.err.find('\n', refusal) - refusal);
            EXPECT_NE(line.find(k.why + ": " + path), std::string::npos) << line;
        }
        const std::map<std::string, std::string> after = testing::tree(saves);
        for (const auto& [name, bytes] : before) {
            SCOPED_TRACE(name);
            if (kind.own && (name == "timekeeper.bin" || name == "achievements.ini")) continue;
            ASSERT_EQ(after.count(name), 1u);
            EXPECT_TRUE(after.at(name) == bytes);
        }
        for (const auto& [name, bytes] : after) {
            if (before.count(name)) continue;
            // Only a player's own start adds to the folder: its backup, its
            // disk overlay and its attract demos.
            EXPECT_TRUE(kind.own && (name.rfind("autobackup/", 0) == 0 || name.rfind("attract_demos", 0) == 0 ||
                                     name == "disk.qelovl"))
                << name;
        }
        EXPECT_NE(read_text(saves / "achievements.ini").find("unlocked.ashkeep=1600000000"), std::string::npos);
        EXPECT_FALSE(fs::exists(saves / "reset_on_next_start"));
    }
}

// A hero dropped from the profile (its line lost, not removed by the
// player): ten starts later it is still in the backup that held it, and each
// start names it and where it is, as does the player's next window start.
// On the way the achievements file is damaged: that start takes its unlocks
// and totals back from the backups. (The hero was rotated out of every
// backup in five starts without a word, and the unlocks were in no backup.)
TEST_F(PlayerSaveFoldersWindow, AHeroDroppedFromTheProfileStaysInABackupAndIsNamedAtEveryStart) {
    testing::seed_player_save_folder(saves);
    fs::remove_all(saves / "autobackup");
    fs::remove(saves / "heroes.txt");
    // A first start: its backup holds both heroes and the unlocks.
    testing::ChildResult first = headless_start("first", "Achievements: ");
    ASSERT_NE(first.out.find("Play saves: backed up to "), std::string::npos) << first.out << first.err;
    std::vector<fs::path> backups;
    for (const auto& e : fs::directory_iterator(saves / "autobackup")) backups.push_back(e.path());
    ASSERT_EQ(backups.size(), 1u);
    const fs::path held = backups[0];
    ASSERT_EQ(read_text(held / "profile.txt"), testing::kTwoHeroes);
    ASSERT_NE(read_text(held / "achievements.ini").find("unlocked.ashkeep="), std::string::npos);

    // BOB's line is lost.
    const std::string ada_only = "qel-profile 1\nhero\tADA\tADA\t101\t1\t2\t0\t-\n";
    std::ofstream(saves / "profile.txt", std::ios::binary) << ada_only;
    const std::string named = "Profiles: " + (saves / "profile.txt").string() +
                              " lacks heroes that the save backups hold: BOB in the backup " + held.string() +
                              ". Copy a hero's line from that backup's profile.txt into ";
    const std::string taken_back = "Achievements: " + (saves / "achievements.ini").string() +
                                   " had lost what the save backups hold; taken back from them: ";
    for (int start = 0; start < 10; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        // The CMOS the game saved differs at each start, as a game's does:
        // each start makes a backup of its own.
        {
            std::fstream cmos(saves / "timekeeper.bin", std::ios::in | std::ios::out | std::ios::binary);
            cmos.seekp(64);
            cmos.put(char(0x40 + start));
        }
        const bool damaged = start == 6;
        if (damaged) std::ofstream(saves / "achievements.ini", std::ios::binary) << std::string("\x7f" "ELF\x01\x01\n", 7);
        const testing::ChildResult r = headless_start("start" + std::to_string(start), named);
        EXPECT_NE(r.out.find("Play saves: backed up to "), std::string::npos) << r.out << r.err;
        EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
        EXPECT_TRUE(fs::exists(held / "profile.txt")) << "the backup that holds BOB is kept";
        const std::size_t took = r.err.find(taken_back);
        EXPECT_EQ(took != std::string::npos, damaged) << r.err;
        if (damaged && took != std::string::npos) {
            const std::string line = r.err.substr(took, r.err.find('\n', took) - took);
            for (const char* unlock : {"ashkeep", "crate_cracker", "rune_seeker", "spawn_killer", "and larger totals"})
                EXPECT_NE(line.find(unlock), std::string::npos) << line;
        }
        const std::string totals = read_text(saves / "achievements.ini");
        for (const char* unlock : {"ashkeep=1600000000", "spawn_killer=1600000001", "crate_cracker=1600000002",
                                   "rune_seeker=1600000003"})
            EXPECT_NE(totals.find(std::string("\nunlocked.") + unlock + "\n"), std::string::npos) << unlock << "\n"
                                                                                                  << totals;
        EXPECT_NE(totals.find("kills="), std::string::npos) << totals;
        EXPECT_EQ(read_text(saves / "profile.txt"), ada_only) << "the profile is left as it is";
    }
    EXPECT_GE(std::distance(fs::directory_iterator(saves / "autobackup"), fs::directory_iterator()), 6);

    // The player's next start, in a window.
    testing::PlayerCopy& run = start("window", {}, player_settings(), soft);
    ASSERT_TRUE(window_up(run)) << run.out();
    const auto err = [&] { return testing::read_child_file(run.child.err_file); };
    EXPECT_TRUE(until(run, [&] { return err().find(named) != std::string::npos; })) << err();
    const testing::ChildResult r = end(run);
    EXPECT_NE(r.out.find("Saves are kept in " + saves.string() + "\n"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(held / "profile.txt"));
    EXPECT_EQ(read_text(held / "profile.txt"), testing::kTwoHeroes);
}

// A symbolic link that leads round to itself at every name the player's
// folder keeps, files and folders: the player's start moves each aside and
// names it, and the game starts and saves (it ended every start with "cannot
// resolve file aliases"); the next start finds nothing to move.
TEST_F(PlayerSaveFoldersWindow, ALinkLoopAtAnyNameThePlayersFolderKeepsIsMovedAsideAndTheGameStarts) {
    fs::create_directories(saves);
    const std::vector<std::string> names = {"profile.txt",   "heroes.txt",  "achievements.ini",
                                            "timekeeper.bin", "disk.qelovl", "reset_on_next_start",
                                            "heroes",         "autobackup"};
    for (const std::string& name : names) fs::create_symlink(name, saves / name);
    testing::PlayerCopy& run = start("window", {}, player_settings(), soft);
    ASSERT_TRUE(window_up(run)) << run.out();
    // The game plays: the probe's first kill unlocks First Blood.
    EXPECT_TRUE(until(run, [&] {
        return read_text(saves / "achievements.ini").find("\nunlocked.first_blood=") != std::string::npos;
    })) << run.out();
    const testing::ChildResult r = end(run);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = (saves / name).string();
        EXPECT_NE(r.err.find("Saves: " + path + " is a symbolic link that leads round to itself (Too many levels of "
                             "symbolic links); it is moved aside to " + path + ".damaged-"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(saves / name)));
    }
    EXPECT_EQ(r.err.find("cannot resolve file aliases"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Saves are kept in " + saves.string() + "\n"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_regular_file(saves / "profile.txt"));

    const testing::ChildResult next = headless_start("next", "Achievements: ");
    EXPECT_EQ(next.err.find("symbolic link"), std::string::npos) << next.err;
}

}  // namespace
}  // namespace qel
