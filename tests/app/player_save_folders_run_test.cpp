// Whole runs of the built program started as a player's start is, over the
// kill probe (a stand-in game playing a level whose player 1 slays an enemy
// every 16 frames), with the player's own save folder where a window start
// keeps it ($XDG_DATA_HOME/TolvaneAK/saves): two heroes, the hero list, the
// achievements with their unlocks, the CMOS, a backup of the saves, a
// portrait and the folder a reset moved earlier saves into.
//
// A run that keeps no saves (a diagnostic option, --no-saves) or keeps them
// elsewhere (--save-dir OTHER) guards that folder as its own: every writer
// aimed at every file there is refused, naming the file and why, and the
// folder keeps every byte (such runs once replaced or created 137 of 162
// aimed files there). The runs of a player's own folder keep what the
// player did not let go: a hero dropped from the profile stays in a backup
// and is named at every start, the unlocks a damaged achievements file lost
// come back from the backups, and an empty or non-file profile says where the
// heroes are at every start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/app/kill_probe_fixture.h"
#include "tests/app/player_save_folder.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// The kinds of run that keep no saves in the player's folder, by the words
// of their command line after the game files.
struct RunKind {
    const char* what;
    std::vector<std::string> words;
};

class PlayerSaveFolders : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(cwd);
        ASSERT_NO_FATAL_FAILURE(testing::write_kill_probe_files(disk, zip));
    }

    void seed_player_folder() { testing::seed_player_save_folder(saves); }

    // A player's environment: the data and cache folders of the player's
    // home (the cache empty at the first start), no sound device, no online
    // presence, no fast boot or attract demos to prepare.
    std::map<std::string, std::string> environment(std::map<std::string, std::string> extra = {}) const {
        extra.emplace("XDG_DATA_HOME", user.string());
        extra.emplace("XDG_CACHE_HOME", (scratch.path() / "cache").string());
        extra.emplace("SDL_AUDIODRIVER", "dummy");
        extra.emplace("QEL_NO_FAST_BOOT", "1");
        extra.emplace("QEL_NO_ATTRACT_DEMOS", "1");
        extra.emplace("QEL_ONLINE_PRESENCE", "0");
        extra.emplace("QEL_SAVE_DIR", testing::kUnset);
        return extra;
    }

    testing::StartedChild start(const std::vector<std::string>& words, std::map<std::string, std::string> extra = {}) {
        std::vector<std::string> args = {"--disk", disk.string(), "--rom-zip", zip.string()};
        args.insert(args.end(), words.begin(), words.end());
        testing::StartedChild child = testing::start_child(QEL_PORT_BINARY, args, cwd, environment(std::move(extra)));
        EXPECT_TRUE(child.spawn_error.empty()) << child.spawn_error;
        return child;
    }

    // A start played until its standard error says each of `said` and
    // `done` holds, then ended as a desktop session ends it.
    testing::ChildResult play(const std::vector<std::string>& words, const std::vector<std::string>& said,
                              const std::function<bool()>& done = {}, std::map<std::string, std::string> extra = {}) {
        testing::StartedChild child = start(words, std::move(extra));
        testing::RunBound bound(child.pid);
        const bool reached = testing::until_child(
            child.pid, bound,
            [&] {
                const std::string err = testing::read_child_file(child.err_file);
                for (const std::string& text : said)
                    if (err.find(text) == std::string::npos) return false;
                return !done || done();
            },
            60);
        if (testing::child_running(child.pid)) ::kill(child.pid, SIGTERM);
        testing::ChildResult r = testing::finish_child(child, bound);
        EXPECT_TRUE(reached) << r.ended_by << "\n" << r.out << r.err;
        return r;
    }

    // The line of `err` that holds `text`, from it to its end.
    static std::string line_of(const std::string& err, const std::string& text) {
        const std::size_t at = err.find(text);
        return at == std::string::npos ? std::string() : err.substr(at, err.find('\n', at) - at);
    }

    test::ScratchDir scratch;
    fs::path cwd = scratch.path() / "cwd";
    fs::path user = scratch.path() / "user";
    fs::path saves = user / "TolvaneAK" / "saves";
    fs::path other = scratch.path() / "other saves";
    fs::path disk = scratch.path() / "disk.img", zip = scratch.path() / "set.zip";
};

const std::vector<RunKind>& run_kinds(const fs::path& other) {
    static const std::vector<RunKind> kinds = {
        {"a run with a diagnostic option", {"--play", "--headless"}},
        {"--no-saves", {"--play", "--headless", "--no-saves"}},
        {"--save-dir OTHER", {"--play", "--headless", "--save-dir", other.string()}},
    };
    return kinds;
}

// The options that name an output, each aimed at every file of the
// player's folder in every kind of run: a start names every refused output
// at once, before it plays, and ends; the folder keeps every byte. Each
// start aims the four options at four of the files, the next start at the
// next four.
TEST_F(PlayerSaveFolders, EveryOptionsOutputAimedAtThePlayersFolderIsRefusedInEveryRunKind) {
    seed_player_folder();
    const std::map<std::string, std::string> before = testing::tree(saves);
    const std::vector<testing::Kept> kept = testing::kept_files();
    const std::pair<const char*, const char*> options[] = {
        {"--trace", "trace"}, {"--snapshot", "snapshot"}, {"--audio-capture", "audio capture"},
        {"--live-input-audit", "live input audit"}};
    for (const RunKind& kind : run_kinds(other)) {
        for (std::size_t round = 0; round < kept.size(); ++round) {
            SCOPED_TRACE(std::string(kind.what) + ", round " + std::to_string(round));
            std::vector<std::string> words = kind.words;
            for (std::size_t i = 0; i < std::size(options); ++i)
                words.insert(words.end(), {options[i].first, (saves / kept[(round + i) % kept.size()].name).string()});
            // A start that would play is ended once it is ready to run.
            testing::StartedChild child = start(words);
            testing::RunBound bound(child.pid);
            testing::until_child(child.pid, bound, [&] {
                return testing::read_child_file(child.out_file).find("Timing: ready to run") != std::string::npos;
            });
            if (testing::child_running(child.pid)) ::kill(child.pid, SIGTERM);
            const testing::ChildResult r = testing::finish_child(child, bound);
            EXPECT_EQ(r.code, 1) << r.out << r.err;
            for (std::size_t i = 0; i < std::size(options); ++i) {
                const testing::Kept& k = kept[(round + i) % kept.size()];
                EXPECT_NE(r.err.find(std::string(options[i].second) + " output" + k.why + ": " + (saves / k.name).string()),
                          std::string::npos)
                    << options[i].first << " at " << k.name << "\n" << r.err;
            }
            EXPECT_EQ(r.out.find("Timing: ready to run"), std::string::npos) << "the start ends before it plays";
        }
        EXPECT_EQ(testing::tree(saves), before) << kind.what << ": the player's folder keeps every byte, and gains nothing";
    }
}

// The diagnostic switches' writers, each aimed at every file of the
// player's folder in every kind of run: each is refused with its line and
// the run plays on; the folder keeps every byte. Each start aims the three
// at three of the files, the next start at the next three.
TEST_F(PlayerSaveFolders, EverySwitchsWriterAimedAtThePlayersFolderIsRefusedInEveryRunKind) {
    seed_player_folder();
    const std::map<std::string, std::string> before = testing::tree(saves);
    const std::vector<testing::Kept> kept = testing::kept_files();
    const std::pair<const char*, const char*> switches[] = {
        {"QEL_SCENE_RECORD", "scene record: scene recording output"},
        {"QEL_VOODOO_DUMP", "Voodoo2 device: QEL_VOODOO_DUMP file refused: Voodoo dump output"},
        {"QEL_COVERAGE_OUT", "coverage output"},
    };
    for (const RunKind& kind : run_kinds(other)) {
        for (std::size_t round = 0; round < kept.size(); ++round) {
            SCOPED_TRACE(std::string(kind.what) + ", round " + std::to_string(round));
            std::map<std::string, std::string> env;
            std::vector<std::string> said;
            for (std::size_t i = 0; i < std::size(switches); ++i) {
                env[switches[i].first] = (saves / kept[(round + i) % kept.size()].name).string();
                // The coverage map is written as the run ends: its refusal is
                // looked for once it has.
                if (i + 1 < std::size(switches)) said.push_back(switches[i].second);
            }
            const testing::ChildResult r = play(kind.words, said, {}, env);
            for (std::size_t i = 0; i < std::size(switches); ++i) {
                const testing::Kept& k = kept[(round + i) % kept.size()];
                const std::string line = line_of(r.err, switches[i].second);
                EXPECT_NE(line.find(k.why + ": " + (saves / k.name).string()), std::string::npos)
                    << switches[i].first << " at " << k.name << "\n" << r.err;
            }
        }
        EXPECT_EQ(testing::tree(saves), before) << kind.what << ": the player's folder keeps every byte, and gains nothing";
    }
}

// A profile that holds no hero where a backup holds some says where they
// are at every start until the player acts, however it came to hold none:
// an empty file, or a folder, a FIFO or a link loop in its place (each moved
// aside at the first start, which writes an empty profile). An empty file
// said nothing at any start; the others only at the first.
TEST_F(PlayerSaveFolders, AProfileWithoutHeroesWhereABackupHoldsSomeSaysWhereTheyAreAtEveryStart) {
    const struct {
        const char* what;
        std::function<void(const fs::path& profile)> make;
        const char* first;  // what the first start says of the profile itself
    } cases[] = {
        {"an empty profile", [](const fs::path& p) { std::ofstream(p, std::ios::binary); }, ""},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "it is moved aside to "},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "it is moved aside to "},
        {"a link loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
         "is a symbolic link that leads round to itself"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = scratch.path() / (std::string("saves of ") + c.what);
        const fs::path backup = folder / testing::kEarlierBackup;
        fs::create_directories(backup);
        std::ofstream(backup / "profile.txt", std::ios::binary) << testing::kTwoHeroes;
        c.make(folder / "profile.txt");
        const std::string note = "Profiles: " + (folder / "profile.txt").string() +
                                 " holds no hero, and the save backups hold heroes: ADA and BOB in the backup " +
                                 backup.string() + ". Copy the profile.txt of a backup into " + folder.string();
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            const testing::ChildResult r =
                play({"--play", "--headless", "--save-dir", folder.string()}, {note},
                     [&] { return testing::read_child_file(cwd.parent_path() / "cwd.out").find("Saves are kept in ") !=
                                  std::string::npos; });
            EXPECT_NE(r.err.find(note), std::string::npos) << r.err;
            if (start == 0 && *c.first) {
                EXPECT_NE(r.err.find(c.first), std::string::npos) << r.err;
            }
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "profile.txt"))) << "an empty profile is written";
        }
        EXPECT_EQ(testing::read_text(backup / "profile.txt"), testing::kTwoHeroes);
    }
}

}  // namespace
}  // namespace qel
