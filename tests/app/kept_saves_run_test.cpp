// Whole runs of the built program as a player starts it, over the kill
// probe (a stand-in game playing a level whose player 1 slays an enemy
// every 16 frames), on a save folder a player keeps: the hero profiles and
// list, the achievements' totals, the CMOS and the disk overlay, a portrait,
// a backup of the saves and the folder a reset moved earlier saves into.
//
// Every file writer a play run reaches, aimed at one of those files, is
// refused naming the file and why, and the file keeps its bytes: the
// options that name an output end the start before the run (which leaves
// no more than its backup of the saves), the diagnostic switches' writers
// say so and the run plays on (a coverage map once replaced the totals, a
// scene stream the two-hero profile). The run still saves what it played:
// its unlocks reach the totals, which keep the earlier ones.
//
// Six later starts over a profile.txt that no longer reads keep the backup
// that holds the heroes, and the last of them names it.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/app/headless_play_run.h"
#include "tests/app/kill_probe_fixture.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

const std::string kTwoHeroes = "qel-profile 1\nhero\tADA\tADA\t101\t1\t2\t0\t\nhero\tBOB\tBOB\t102\t1\t3\t0\t\n";
const std::string kTotals = "best_level=010\nunlocked.ashkeep=1600000000\n";

// A start until its saves are backed up (or found unchanged) and the
// probe's first kill is saved in the totals (and, with `until_said` set,
// until its standard error says that), then ended as a desktop session
// ends it.
testing::ChildResult play(const testing::HeadlessPlayRun& run, const std::map<std::string, std::string>& env = {},
                          const std::vector<std::string>& args = {}, const std::vector<std::string>& until_said = {}) {
    testing::StartedChild child = run.start(QEL_PORT_BINARY, env, args);
    EXPECT_TRUE(child.spawn_error.empty()) << child.spawn_error;
    testing::RunBound bound(child.pid);
    const fs::path totals = run.saves / "achievements.ini";
    testing::until_child(
        child.pid, bound,
        [&] {
            if (testing::read_text(totals).find("\nunlocked.first_blood=") == std::string::npos) return false;
            if (testing::read_child_file(child.out_file).find("Play saves: ") == std::string::npos) return false;
            const std::string err = testing::read_child_file(child.err_file);
            for (const std::string& text : until_said)
                if (err.find(text) == std::string::npos) return false;
            return true;
        },
        60);
    if (testing::child_running(child.pid)) ::kill(child.pid, SIGTERM);
    return testing::finish_child(child, bound);
}

// The saves folder's files, path below it -> bytes.
std::map<std::string, std::string> files_below(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files[e.path().lexically_relative(folder).generic_string()] = testing::read_text(e.path());
    return files;
}

// The probe's game files and a save folder with the two heroes' profile
// and the totals of earlier play.
class KeptSavesRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(testing::write_kill_probe_files(run.disk, run.zip));
        std::ofstream(saves / "achievements.ini", std::ios::binary) << kTotals;
        std::ofstream(saves / "profile.txt", std::ios::binary) << kTwoHeroes;
    }
    const testing::HeadlessPlayRun run;
    const fs::path& saves = run.saves;
};

TEST_F(KeptSavesRun, NoWriterOfAPlayRunReplacesAFileThePlayerKeeps) {
    // A first start makes the CMOS and its backup.
    const testing::ChildResult first = play(run);
    ASSERT_NE(first.out.find("Play saves: backed up to "), std::string::npos) << first.out << first.err;
    ASSERT_TRUE(fs::is_regular_file(saves / "timekeeper.bin")) << first.out << first.err;
    std::vector<std::string> backups;
    for (const fs::directory_entry& e : fs::directory_iterator(saves / "autobackup"))
        backups.push_back(e.path().filename().string());
    ASSERT_EQ(backups.size(), 1u);
    const std::string backup = "autobackup/" + backups[0];
    // What else a player's folder holds: the hero list, a portrait, the
    // saves an earlier reset kept.
    std::ofstream(saves / "heroes.txt", std::ios::binary) << "ADA\nBOB\n";
    fs::create_directories(saves / "heroes");
    std::ofstream(saves / "heroes" / "ADA_WAR.png", std::ios::binary) << "\x89PNG portrait";
    fs::create_directories(saves / "backup-20260101-000000");
    fs::copy_file(saves / "timekeeper.bin", saves / "backup-20260101-000000" / "timekeeper.bin");
    fs::copy_file(saves / "profile.txt", saves / "backup-20260101-000000" / "profile.txt");

    // How a refusal says why: a file the run reads and keeps, or one in a
    // folder of the player's.
    const std::string kept = " would overwrite another persistence input: ";
    const std::string in_folder = " names a file in protected folder of the player's ";
    struct Target {
        std::string name;  // below the save folder
        std::string why;   // the refusal's words, before the path
    };
    const Target profile{"profile.txt", kept + "the player's hero profiles"};
    const Target heroes{"heroes.txt", kept + "the player's hero list"};
    const Target achievements{"achievements.ini", kept + "the player's achievements"};
    const Target cmos{"timekeeper.bin", kept + "CMOS"};
    const Target overlay{"disk.qelovl", kept + "disk overlay"};
    const Target backed_up{backup + "/profile.txt", in_folder + "save backups"};
    const Target backed_up_cmos{backup + "/timekeeper.bin", in_folder + "save backups"};
    const Target portrait{"heroes/ADA_WAR.png", in_folder + "hero portraits"};
    const Target reset{"backup-20260101-000000/profile.txt", in_folder + "reset saves"};
    const Target reset_cmos{"backup-20260101-000000/timekeeper.bin", in_folder + "reset saves"};
    const auto at = [&](const Target& t) { return (saves / t.name).string(); };

    // The options: refused at the start, which ends before the run.
    struct Option {
        const char* option;
        const char* role;
        Target target;
    };
    const Option options[] = {
        {"--trace", "trace", backed_up},
        {"--snapshot", "snapshot", reset},
        {"--audio-capture", "audio capture", reset_cmos},
        {"--live-input-audit", "live input audit", overlay},
    };
    for (const Option& o : options) {
        SCOPED_TRACE(o.option);
        const std::map<std::string, std::string> before = files_below(saves);
        testing::StartedChild child = run.start(QEL_PORT_BINARY, {}, {o.option, at(o.target)});
        testing::RunBound bound(child.pid);
        const testing::ChildResult r = testing::finish_child(child, bound);
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(std::string(o.role) + " output" + o.target.why), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(at(o.target)), std::string::npos) << r.err;
        const std::map<std::string, std::string> after = files_below(saves);
        for (const auto& [name, bytes] : before) EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name;
    }

    // The switches' writers: each refused with its line, in two starts
    // whose targets together take in every kept file, and the run plays on
    // and saves what it played.
    struct Switch {
        const char* variable;
        std::string refusal;  // the start of its line, before the path
    };
    const Switch switches[] = {
        {"QEL_COVERAGE_OUT", "coverage "},
        {"QEL_SCENE_RECORD", "scene record: scene recording output"},
        {"QEL_VOODOO_DUMP", "Voodoo2 device: QEL_VOODOO_DUMP file refused: Voodoo dump output"},
    };
    const std::vector<std::vector<Target>> rounds = {
        {achievements, profile, heroes},
        {cmos, portrait, backed_up_cmos},
    };
    for (const std::vector<Target>& targets : rounds) {
        SCOPED_TRACE(targets[0].name);
        std::map<std::string, std::string> env;
        std::vector<std::string> said;
        // The coverage map is written as the run ends: its refusal is
        // looked for once it has.
        for (std::size_t i = 0; i < targets.size(); ++i) {
            env[switches[i].variable] = at(targets[i]);
            if (i > 0) said.push_back(switches[i].refusal);
        }
        // The stems' files start with a name in the folder of the backups.
        const fs::path stems = saves / backup / "stems";
        env["QEL_STEM_CAPTURE"] = stems.string();
        said.push_back("stem capture " + stems.string() + ".music.qelpcm not written: stem capture output" + in_folder +
                       "save backups");
        const std::map<std::string, std::string> before = files_below(saves);
        const testing::ChildResult r = play(run, env, {}, said);
        EXPECT_NE(testing::read_text(saves / "achievements.ini").find("\nunlocked.first_blood="), std::string::npos)
            << r.out << r.err;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            SCOPED_TRACE(switches[i].variable);
            const std::size_t line = r.err.find(switches[i].refusal);
            ASSERT_NE(line, std::string::npos) << r.err;
            const std::string text = r.err.substr(line, r.err.find('\n', line) - line);
            EXPECT_NE(text.find(targets[i].why + ": " + at(targets[i])), std::string::npos) << text;
        }
        EXPECT_NE(r.err.find(said.back()), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(stems.string() + ".music.qelpcm"));
        // Every kept file holds what it held, but for what the run saves
        // itself: its CMOS, its totals and a new backup.
        const std::map<std::string, std::string> after = files_below(saves);
        for (const auto& [name, bytes] : before) {
            if (name == "timekeeper.bin" || name == "achievements.ini") continue;
            SCOPED_TRACE(name);
            ASSERT_EQ(after.count(name), 1u);
            EXPECT_TRUE(after.at(name) == bytes);
        }
        const std::string totals = after.at("achievements.ini");
        EXPECT_NE(totals.find("\nbest_level="), std::string::npos) << totals;
        EXPECT_NE(totals.find("\nunlocked.ashkeep=1600000000\n"), std::string::npos) << totals;
    }
    EXPECT_EQ(testing::read_text(saves / "profile.txt"), kTwoHeroes);
}

// The backups that hold the two heroes.
std::vector<std::string> backups_with_heroes(const fs::path& saves) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(saves / "autobackup"))
        if (testing::read_text(e.path() / "profile.txt") == kTwoHeroes) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A profile.txt replaced by what is no profile (the bytes a writer once put
// there), then six ordinary starts, each with its saves backed up as the
// CMOS changes: the backups that hold the heroes are never pushed out by
// backups of the damaged file, and the last start names the newest of them.
TEST_F(KeptSavesRun, SixStartsOverADamagedProfileKeepTheBackupThatHoldsTheHeroes) {
    // Two starts with the heroes: their backups hold them.
    for (int start = 0; start < 2; ++start) play(run);
    const std::vector<std::string> good = backups_with_heroes(saves);
    ASSERT_FALSE(good.empty());
    const std::string damaged = std::string("\x7f" "ELF coverage map\n", 18) + std::string(64, '\x01');
    std::ofstream(saves / "profile.txt", std::ios::binary) << damaged;
    std::string last;
    for (int start = 0; start < 6; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        // The CMOS the game saved differs at each start, as a game's does.
        {
            std::fstream cmos(saves / "timekeeper.bin", std::ios::in | std::ios::out | std::ios::binary);
            cmos.seekp(64);
            cmos.put(char(0x40 + start));
        }
        const testing::ChildResult r = play(run);
        EXPECT_NE(r.out.find("Play saves: backed up to "), std::string::npos)
            << r.code << " " << r.ended_by << "\n" << r.out << r.err;
        EXPECT_EQ(backups_with_heroes(saves), good) << "no backup holding the heroes was pushed out";
        EXPECT_EQ(testing::read_text(saves / "profile.txt"), damaged) << "the damaged file is left as it was";
        last = r.err;
    }
    const fs::path newest = saves / "autobackup" / good.back();
    EXPECT_NE(last.find("Profiles: no hero of " + (saves / "profile.txt").string() + " can be read; the heroes are in "
                        "the backup " + newest.string() + ": copy its profile.txt into " + saves.string()),
              std::string::npos)
        << last;
    EXPECT_EQ(testing::read_text(newest / "profile.txt"), kTwoHeroes);
}

}  // namespace
}  // namespace qel
