// Save folder of a run: the choice table, the set-up of a first start and of
// a folder with saves, the reset (done, refused half-way, in a preparer),
// the RTC seed's play default and the registration of the run's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/app/start/command_line.h"
#include "runtime/app/saves/saves.h"
#include "runtime/disk/disk_identity.h"
#include "runtime/platform/files/durable_file.h"
#include "tests/board/support/temp_dir.h"
#include "tests/support/error_text.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::error_of;

// The parent folders are made first because an ofstream creates a file but no folder. The stream
// is a temporary, so it is flushed and closed at the end of the statement and the code under test
// can read the file at once. Truncation makes a second call replace the earlier contents, which
// the damage cases rely on.
void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

using testing::read_text;

// Save files the set-up's check takes for whole: a CMOS image of its size,
// and an overlay of no sectors for a small disk.
const std::string kCmos(32768, 'c');
// Builds a 72-byte file: a 64-byte header and the 8-byte checksum of that header, with no sector
// records between or after them. The damage test counts on this layout: cutting to 71 bytes breaks
// the size, and changing byte 70 hits the checksum and not the header.
std::string empty_overlay() {
    std::string header(64, '\0');
    // Stores the lowest byte first, whatever the byte order of the host. For put(16, 512 * 1024,
    // 8) the value is 0x80000, so offset 18 gets 8 and the other seven bytes get 0.
    const auto put = [&](std::size_t at, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) header[at + i] = static_cast<char>(v >> (8 * i));
    };
    // The length 8 is given because the text ends in a zero byte of its own. Without it the string
    // would stop at seven characters, and replacing eight header bytes by seven would shrink the
    // header to 63.
    header.replace(0, 8, std::string("QELIDE1\0", 8));
    put(8, 1, 4);
    put(12, 64, 4);
    // This size has to agree with the numbers put below it: 16 * 4 * 16 is 1024, and 1024 times
    // 512 is the 512 * 1024 stored here. Change one of them and the others must follow.
    put(16, 512 * 1024, 8);
    put(32, 16, 4);
    put(36, 4, 4);
    put(40, 16, 4);
    put(44, 512, 4);
    std::string file = header;
    // The checksum is taken after the last put, over all 64 header bytes and with a start value of
    // 0. A field changed after this point would make the file count as damaged.
    const std::uint64_t crc = crc64(0, header.data(), header.size());
    // Appended lowest byte first, like the header fields, so the checksum fills offsets 64 to 71.
    for (int i = 0; i < 8; ++i) file += static_cast<char>(crc >> (8 * i));
    return file;
}

// Lists one level of the folder: a subfolder appears by its own name and its contents do not. The
// order of a directory_iterator is unspecified, so the names are sorted to let a test compare them
// with a fixed list.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The starting point of most cases: both flags are set, so the default places may be used. A case
// then changes what it is about, and a different result can be put down to that one change.
CommandLineOptions pure_play_options() {
    CommandLineOptions o;
    o.play_mode = true;
    o.pure_play = true;
    return o;
}

// Each row edits a fresh set of pure play options and states the folder that must come out. The
// rows go from the strongest source to the weakest, then through the options that switch the
// default places off although QEL_SAVE_DIR and all places are there.
TEST(SaveFolderChoice, Table) {
    // The order is data root, per-user folder, located disk, located ROM set. The first two are
    // folders that get "saves" appended. The last two are files, and the saves go beside the
    // folder that holds them: /opt/game/roms/tolvank.img gives /opt/game/saves.
    const SavePlaces all{"/data", "/home/u/TolvaneAK", "/opt/game/roms/tolvank.img", "/srv/zip/roms/tolvank.zip"};
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*edit)(CommandLineOptions&);
        // Unset and set to an empty text are kept apart here, and the table shows that both move
        // on to the next place.
        std::optional<std::string> env_dir;
        SavePlaces places;
        const char* expected;
    };
    // In the rows that end in an empty folder, except for the one without places, "/env" and all
    // places are given on purpose. The empty result then comes from the option and not from a lack
    // of somewhere to go.
    const Case cases[] = {
        {"--save-dir wins in a diagnostic run",
         [](CommandLineOptions& o) { o.save_dir = "/mine", o.play_mode = false, o.pure_play = false; }, "/env", all,
         "/mine"},
        {"QEL_SAVE_DIR first", [](CommandLineOptions&) {}, "/env", all, "/env"},
        {"empty QEL_SAVE_DIR falls through to the data root", [](CommandLineOptions&) {}, "", all, "/data/saves"},
        {"then the per-user folder", [](CommandLineOptions&) {}, std::nullopt,
         {"", "/home/u/TolvaneAK", "/opt/game/roms/tolvank.img", ""}, "/home/u/TolvaneAK/saves"},
        {"then above the located disk", [](CommandLineOptions&) {}, std::nullopt,
         {"", "", "/opt/game/roms/tolvank.img", "/srv/zip/roms/tolvank.zip"}, "/opt/game/saves"},
        {"then above the located ROM set", [](CommandLineOptions&) {}, std::nullopt,
         {"", "", "", "/srv/zip/roms/tolvank.zip"}, "/srv/zip/saves"},
        {"nowhere to keep them", [](CommandLineOptions&) {}, std::nullopt, {}, ""},
        {"a diagnostic option", [](CommandLineOptions& o) { o.pure_play = false; }, "/env", all, ""},
        {"play mode left", [](CommandLineOptions& o) { o.play_mode = false; }, "/env", all, ""},
        {"settings menu", [](CommandLineOptions& o) { o.settings_menu = true; }, "/env", all, ""},
        {"--no-saves", [](CommandLineOptions& o) { o.no_saves = true; }, "/env", all, ""},
        {"explicit --disk-overlay", [](CommandLineOptions& o) { o.disk_overlay = "/x.ovl"; }, "/env", all, ""},
        {"explicit --nvram-image", [](CommandLineOptions& o) { o.nvram_image = "/x.bin"; }, "/env", all, ""},
        {"explicit --save-nvram", [](CommandLineOptions& o) { o.save_nvram = "/x.bin"; }, "/env", all, ""},
    };
    for (const Case& c : cases) {
        CommandLineOptions o = pure_play_options();
        c.edit(o);
        SaveEnvironment env;
        env.save_dir = c.env_dir;
        // An expected "" becomes an empty path, which is how the choice says that the run keeps no
        // saves.
        EXPECT_EQ(choose_save_folder(o, c.places, env), fs::path(c.expected)) << c.what;
    }
}

// Every place a pure play run could keep the saves in is listed, in the
// order the choice takes the first of; the list does not depend on the run.
TEST(SaveFolderChoice, EveryPlaceThePlayersSavesMayBeInIsListed) {
    const SavePlaces all{"/data", "/home/u/TolvaneAK", "/opt/game/roms/tolvank.img", "/srv/zip/roms/tolvank.zip"};
    SaveEnvironment env;
    env.save_dir = "/env";
    const std::vector<fs::path> every = {"/env", "/data/saves", "/home/u/TolvaneAK/saves", "/opt/game/saves",
                                         "/srv/zip/saves"};
    EXPECT_EQ(default_save_folders(all, env), every);
    // From here on the variable is set but empty, so it adds no entry: the list must equal the
    // full one without its first element. The loop at the end runs with this same environment.
    env.save_dir = "";
    EXPECT_EQ(default_save_folders(all, env), std::vector<fs::path>(every.begin() + 1, every.end()));
    EXPECT_EQ(default_save_folders({"", "", "", "/srv/zip/roms/tolvank.zip"}, {}), std::vector<fs::path>{"/srv/zip/saves"});
    EXPECT_TRUE(default_save_folders({}, {}).empty());
    // The choice is the first of them.
    for (const SavePlaces& places : {all, SavePlaces{"", "/home/u/TolvaneAK", "", ""}, SavePlaces{}}) {
        // The three sets of places give a list of four folders, of one and of none. The empty list
        // is handled apart because front() of an empty vector is undefined, and the choice must
        // then be empty too.
        const std::vector<fs::path> listed = default_save_folders(places, env);
        EXPECT_EQ(choose_save_folder(pure_play_options(), places, env), listed.empty() ? fs::path() : listed.front());
    }
}

// Both conflicts are found although no place and no environment are passed, so the check does not
// depend on there being another folder to use.
TEST(SaveFolderChoice, ConflictingOptionsFail) {
    CommandLineOptions o = pure_play_options();
    o.no_saves = true;
    o.save_dir = "/mine";
    EXPECT_EQ(error_of([&] { choose_save_folder(o, {}, {}); }), "--no-saves and --save-dir are alternatives");
    // The first conflict is taken back before the second is set up. Left on, --no-saves would
    // still clash with --save-dir and could hide the message looked for next.
    o.no_saves = false;
    o.save_nvram = "/x.bin";
    // rfind with start 0 can match at position 0 and nowhere else, so a result of 0 means "starts
    // with". The same test for a prefix is used throughout this document.
    EXPECT_EQ(error_of([&] { choose_save_folder(o, {}, {}); }).rfind("--save-dir replaces", 0), 0u);
}

// A player's start whose save folder cannot be made: the box offers the
// session without saves (once there was only a message naming options a
// player at a desktop cannot add, and the exit); any other start, or a
// folder the player named, keeps the failure.
TEST(SaveFolderOffer, APlayersStartMayPlayWithoutSavesWhenTheFolderCannotBeMade) {
    // The text of the failure as the offer receives it. The first line has to reach the player,
    // put in the words of the box; the second line, with its command-line options, must not appear
    // there.
    const std::string reason =
        "cannot create the save folder /home/p/.local/share/TolvaneAK/saves: Read-only file system.\n"
        "Start qel_port with --save-dir DIR (or --data DIR for all of its files) to keep the saves elsewhere.";
    struct Case {
        const char* what;
        void (*edit)(CommandLineOptions&);
        int answer;  // the box's: 0 play without saves, 1 exit, -1 no box
        // Whether the box is put up, and whether the run goes on without saves. In the last two
        // rows the answer is 0, "play", yet both are false, so a start that must keep its failure
        // cannot slip through by way of the answer.
        bool asked, plays;
    };
    const Case cases[] = {
        {"the player plays without saves", [](CommandLineOptions&) {}, 0, true, true},
        {"the player exits", [](CommandLineOptions&) {}, 1, true, false},
        {"no box could be shown", [](CommandLineOptions&) {}, -1, true, false},
        {"a folder the player named", [](CommandLineOptions& o) { o.save_dir = "/mine"; }, 0, false, false},
        {"a diagnostic run", [](CommandLineOptions& o) { o.pure_play = false; }, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CommandLineOptions o = pure_play_options();
        c.edit(o);
        std::ostringstream out;
        std::string shown;
        bool asked = false;
        // The offer takes the box as a callback, which lets the test give the answer and look at
        // the text without a window. It returns whether to go on and also changes the options it
        // is given.
        const bool plays = offer_play_without_saves(
            reason, o,
            [&](const std::string& text) {
                asked = true;
                shown = text;
                return c.answer;
            },
            out);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(plays, c.plays);
        // The decision travels to the later set-up in the options: no_saves is switched on when
        // the player goes on, and stays off in the other outcomes.
        EXPECT_EQ(o.no_saves, c.plays);
        // The shown text can be checked just where the box was put up; otherwise it is still
        // empty.
        if (asked) {
            EXPECT_EQ(shown.rfind("The game cannot create the save folder /home/p/.local/share/TolvaneAK/saves: "
                                  "Read-only file system.\n\nYou can play without saves",
                                  0),
                      0u)
                << shown;
            EXPECT_EQ(shown.find("--save-dir"), std::string::npos) << "no options in the box: " << shown;
        }
        // The offer writes to the stream when the run goes on without saves, and stays silent when
        // the start keeps its failure.
        EXPECT_EQ(out.str().empty(), !c.plays) << out.str();
        if (c.plays) {
            // A data root is passed, so a folder could be found. The choice is empty all the same
            // because the offer left no_saves set.
            EXPECT_TRUE(choose_save_folder(o, {"/data", "", "", ""}, {}).empty()) << "the run keeps no saves";
        }
    }
}

// Hero files that record what the set-up asked of them.
class RecordingHeroFiles : public HeroFiles {
public:
    // The three recorded calls go into one list, so a test can compare their order as well as
    // their arguments.
    void heroes_open(const std::string& path) override { calls.push_back("heroes " + path); }
    void profile_open(const fs::path& folder) override { calls.push_back("open " + folder.string()); }
    void profile_wipe() override { calls.push_back("wipe"); }
    // The set-up tests look at opening and wiping alone, so polling reports no blocks and a noted
    // block is dropped.
    std::vector<HeroBlockReport> poll(Machine&, unsigned) override { return {}; }
    void note_block(const std::string&, const std::vector<std::uint8_t>&, bool) override {}
    std::vector<std::string> calls;
};

// Holds what the set-up takes and changes. It writes the chosen paths into options and switches
// saves on, so a test reads its results from these members after the call, and one that calls it
// for several independent cases has to put options back in between.
class SaveFolderSetUp : public ::testing::Test {
protected:
    // The rename hook and g_saves_before_profile are global and outlive the fixture. Without this
    // a rename made to fail in one test would fail the moves of the next one too.
    void TearDown() override {
        reset_save_reset_hooks();
        g_saves_before_profile = false;
    }
    // The time stamp is fixed so that folder names can be foretold: a backup goes to
    // autobackup/20261219-143005 and a reset to backup-20261219-143005.
    SaveFolderSetup set_up(const fs::path& folder, const SaveEnvironment& env = {}) {
        return set_up_save_folder(folder, options, saves, env, heroes, "20261219-143005", out, err);
    }
    test::TempDir dir;
    CommandLineOptions options = pure_play_options();
    PlaySaves saves{0};
    RecordingHeroFiles heroes;
    // Kept apart because tests check them against each other: an ordinary start must leave err
    // empty, and a reset that failed must be told in err and not claimed in out.
    std::ostringstream out, err;
};

// What killed saves leave in the folder goes at the writer's start; other
// files of the same look, and folders, stay.
TEST(SaveFolderLeftovers, OnlyTheTemporaryFilesOfTheFoldersSavesAreRemoved) {
    test::TempDir dir;
    const fs::path folder = dir.path();
    // A leftover of a save is a dot, the name of a kept file, two numbers and .tmp. The rows that
    // stay miss one part each: one number alone, a letter for a number, an unknown file name, or
    // no digits after ".qel-nvram-". The long number there is 2^64 - 1, so the full range of a
    // 64-bit value must be accepted.
    const struct {
        const char* name;
        bool removed;
    } cases[] = {
        {".profile.txt.4242.7.tmp", true},       {".achievements.ini.1.0.tmp", true},
        {".heroes.txt.99.3.tmp", true},          {".timekeeper.bin.5.5.tmp", true},
        {".disk.qelovl.5.6.tmp", true},          {"achievements.ini.tmp", true},
        {"timekeeper.bin.tmp", true},            {".qel-nvram-18446744073709551615.tmp", true},
        {"profile.txt", false},                  {".profile.txt.4242.tmp", false},
        {".profile.txt.x.7.tmp", false},         {".notes.txt.1.2.tmp", false},
        {".qel-nvram-.tmp", false},              {"profile.txt.bak", false},
        // The portraits' folder: its writes' own temporaries (unique names,
        // and the fixed ones of earlier versions) go, the portraits stay.
        {"heroes/.ADA_WAR.png.4242.7.tmp", true}, {"heroes/ADA_WAR.png.partial", true},
        {"heroes/ADA_WAR.png", false},           {"heroes/.ADA_WAR.png.x.7.tmp", false},
        {"heroes/ADA_WAR.txt", false},
    };
    // The portrait rows need this folder first, since the streams below do not create it.
    fs::create_directories(folder / "heroes");
    for (const auto& c : cases) std::ofstream(folder / c.name) << "x";
    fs::create_directories(folder / ".profile.txt.1.1.tmp");  // a folder of that name is not ours
    // The expected count comes from the table, 10 of its 19 rows, so a new row needs no second
    // change. The folder with the matching name is not in the table: removing it would make the
    // returned count too high.
    int removed = 0;
    for (const auto& c : cases) removed += c.removed ? 1 : 0;
    EXPECT_EQ(remove_leftover_temporaries(folder), removed);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(folder / ".profile.txt.1.1.tmp"));
}

// A temporary file marked whole (a save written to the end by a process
// that ended before the move) takes its save file's place when it is newer
// than that file, or the file is missing, and the start says so; an older
// one, and any temporary without the mark, goes.
TEST(SaveFolderLeftovers, AWholeNewerTemporaryTakesItsSaveFilesPlace) {
    // Sets the file's time relative to now. The clock moves on a little between two calls, but the
    // cases lie five seconds apart, so the order of the two files is not in doubt.
    const auto at = [](const fs::path& p, int seconds) {
        fs::last_write_time(p, fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
    };
    const struct Case {
        const char* what;
        const char* temporary;
        const char* target;
        bool target_there;
        int temporary_age;  // seconds, against the target's 0
        // The mark is the file's mode: kWholeSaveMode when the save was written to the end, an
        // ordinary 0644 when it was not.
        bool marked;
        const char* after;  // the target's contents after the start
        // An empty text stands for a leftover that is removed without a word. "took" means the
        // temporary became the save file, "kept" that the older temporary had to go.
        const char* note;   // the start's line, from its start
    } cases[] = {
        {"newer, marked", ".achievements.ini.4242.2.tmp", "achievements.ini", true, 5, true, "new", "Saves: took"},
        {"target missing", ".profile.txt.7.0.tmp", "profile.txt", false, 5, true, "new", "Saves: took"},
        {"older, marked", ".achievements.ini.4242.2.tmp", "achievements.ini", true, -5, true, "old", "Saves: kept"},
        {"newer, unmarked", ".achievements.ini.4242.2.tmp", "achievements.ini", true, 5, false, "old", ""},
        {"CMOS export", ".qel-nvram-99.tmp", "timekeeper.bin", true, 5, true, "new", "Saves: took"},
        {"overlay, staged", ".qel-save-123-0/overlay.tmp", "disk.qelovl", true, 5, true, "new", "Saves: took"},
        {"overlay, staged, unmarked", ".qel-save-123-0/overlay.tmp", "disk.qelovl", true, 5, false, "old", ""},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const fs::path folder = dir.path(), target = folder / c.target, temporary = folder / c.temporary;
        // For the staged overlay this makes the folder .qel-save-123-0; for the other cases it is
        // the save folder, which is there already.
        fs::create_directories(temporary.parent_path());
        if (c.target_there) {
            std::ofstream(target) << "old";
            // A mode that differs from both modes a temporary can have, so the check at the end
            // can tell whose mode the file carries after the move.
            fs::permissions(target, fs::perms(0640));
            at(target, 0);
        }
        std::ofstream(temporary) << "new";
        fs::permissions(temporary, fs::perms(c.marked ? kWholeSaveMode : 0644));
        // The time is set last because writing the file would set it to the present again.
        at(temporary, c.temporary_age);
        const LeftoverSaves settled = settle_leftover_temporaries(folder);
        EXPECT_FALSE(fs::exists(temporary)) << c.what << ": no temporary is left behind";
        // Holds for the staged overlay cases alone, where the temporary lies in a folder of its
        // own. That folder must go whether or not the overlay in it was taken.
        if (temporary.parent_path() != folder) {
            EXPECT_FALSE(fs::exists(temporary.parent_path())) << c.what << ": the emptied staging folder goes";
        }
        std::ifstream in(target);
        std::string text;
        in >> text;
        EXPECT_EQ(text, c.after) << c.what;
        // An unmarked temporary counts as one removal and gives no note, and the staged one also
        // counts once although its folder goes with it. The checks below need a note, so the case
        // ends here.
        if (*c.note == 0) {
            EXPECT_TRUE(settled.notes.empty()) << c.what;
            EXPECT_EQ(settled.removed, 1) << c.what;
            continue;
        }
        ASSERT_EQ(settled.notes.size(), 1u) << c.what;
        // The line names the save file directly after its verb and the temporary somewhere later,
        // so a player can tell which file was replaced and from what.
        EXPECT_EQ(settled.notes[0].rfind(std::string(c.note) + " " + c.target, 0), 0u) << settled.notes[0];
        EXPECT_NE(settled.notes[0].find(c.temporary), std::string::npos) << settled.notes[0];
        // The mark must not pass to the save file, neither when the temporary takes its place nor
        // when the older one is dropped.
        EXPECT_NE(fs::status(target).permissions(), fs::perms(kWholeSaveMode)) << c.what;
        // Two cases have no mode to compare: a target that was missing had none of its own, and
        // one that was kept was not replaced.
        if (c.target_there && std::string(c.after) == "new") {
            EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640)) << c.what << ": the file's own mode stays";
        }
    }
}

// A symbolic link that leads round to itself at any name the folder keeps is
// moved aside and named, and the start goes on with an output guard that
// takes the run's outputs (a loop at the CMOS once stopped the start as a
// damaged save, and one at any other name ended it in the guard with "cannot
// resolve file aliases").
TEST_F(SaveFolderSetUp, ALinkLoopAtAnyKeptNameIsMovedAsideAndTheStartGoesOn) {
    // The list holds files, the reset marker and folders, since a loop can stand at each of these
    // names and must be handled the same way.
    for (const char* name : {"profile.txt", "heroes.txt", "achievements.ini", "timekeeper.bin", "disk.qelovl",
                             "reset_on_next_start", "heroes", "autobackup"}) {
        SCOPED_TRACE(name);
        const fs::path folder = dir.path() / (std::string(name) + "-saves");
        fs::create_directories(folder);
        // With a profile there the folder is not a first start, except in the round for
        // profile.txt itself, where the next line takes the file away to make room for the link.
        write_text(folder / "profile.txt", "qel-profile 1\n");
        fs::remove(folder / name);
        // A relative link target is looked up in the folder of the link, so a link that holds its
        // own name leads back to itself, and opening it fails with too many levels of links.
        fs::create_symlink(name, folder / name);
        err.str("");
        // The set-up of the round before left its save paths in the options. Carried over, they
        // would count as explicit choices that point into another folder.
        options = pure_play_options();
        SaveFolderSetup setup;
        ASSERT_EQ(error_of([&] { setup = set_up(folder); }), "(no error)");
        EXPECT_EQ(setup.folder, folder);
        const std::string said = err.str();
        const std::string line = "Saves: " + (folder / name).string() +
                                 " is a symbolic link that leads round to itself (Too many levels of symbolic "
                                 "links); it is moved aside to " + (folder / name).string() + ".damaged-";
        EXPECT_NE(said.find(line), std::string::npos) << said;
        // symlink_status looks at the link itself. Following it, as status does, would run into
        // the loop. The start may have made a new file or folder of this name, so the check is
        // that no link is left, not that nothing is there.
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(folder / name)));
        std::vector<std::string> aside;
        // The moved link has a suffix after ".damaged-" that the test does not know, so it is
        // looked for by its prefix, and there must be exactly one.
        for (const std::string& entry : names_in(folder))
            if (entry.rfind(std::string(name) + ".damaged-", 0) == 0) aside.push_back(entry);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / aside[0]))) << "moved as it was";
        // The run's outputs are checked against a folder that holds no loop.
        CommandLineOptions run = options;
        // The trace file lies outside the save folder, so the guard has no reason of its own to
        // refuse it: an error here would come from resolving the names in the folder.
        run.trace_file = (dir.path() / "trace.bin").string();
        OutputPathGuard guard = make_output_path_guard();
        RunGameFiles files;
        files.save_folder = folder;
        EXPECT_EQ(error_of([&] { register_run_files(guard, run, (dir.path() / "settings.ini").string(), {}, files); }),
                  "(no error)");
    }
}

TEST_F(SaveFolderSetUp, FirstStartCreatesTheFolderAndWritesAnEmptyProfile) {
    const fs::path folder = dir.path() / "user" / "saves";
    SaveFolderSetup setup =
        set_up_save_folder(folder, options, saves, {}, hero_files(), "20261219-143005", out, err);
    EXPECT_EQ(setup.folder, folder);
    EXPECT_FALSE(setup.end_preparer);
    ASSERT_TRUE(fs::is_regular_file(folder / "profile.txt"));
    {
        std::ifstream in(folder / "profile.txt", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.rfind("qel-profile 1\n# ", 0), 0u) << "the empty store's two header lines";
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    }
    // The import path stays empty while the export path is set: there is no CMOS to read yet, but
    // the run must know where to write one.
    EXPECT_EQ(options.nvram_image, "") << "a first start imports no CMOS";
    EXPECT_EQ(options.save_nvram, (folder / "timekeeper.bin").string());
    EXPECT_EQ(options.disk_overlay, (folder / "disk.qelovl").string());
    EXPECT_TRUE(saves.on());
    EXPECT_EQ(saves.cmos_path(), options.save_nvram);
    EXPECT_EQ(saves.overlay_path(), options.disk_overlay);
    // Compared in full, so a line about a backup would fail the test as well.
    EXPECT_EQ(out.str(), "Saves are kept in " + folder.string() + "\n");
    EXPECT_EQ(err.str(), "");
    EXPECT_FALSE(g_saves_before_profile);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"profile.txt"}) << "no backup of nothing";
}

// The export alone does not show an import, so the test looks for the CMOS in nvram_image too. The
// backup has to hold the same bytes as the files, which stay where they are for the run.
TEST_F(SaveFolderSetUp, SavedFilesAreBackedUpAndImported) {
    const fs::path folder = dir.path() / "saves";
    write_text(folder / "timekeeper.bin", kCmos);
    write_text(folder / "disk.qelovl", empty_overlay());
    set_up(folder);
    EXPECT_EQ(options.nvram_image, (folder / "timekeeper.bin").string());
    EXPECT_TRUE(g_saves_before_profile) << "an overlay without profile.txt";
    const fs::path backup = folder / "autobackup" / "20261219-143005";
    EXPECT_EQ(read_text(backup / "timekeeper.bin"), kCmos);
    EXPECT_EQ(read_text(backup / "disk.qelovl"), empty_overlay());
    EXPECT_EQ(out.str(), "Play saves: backed up to " + backup.string() + "\nSaves are kept in " + folder.string() + "\n");
    // The order matters: the heroes' list and the profile are opened before the wipe is asked for.
    // The wipe comes because there is a disk overlay but no profile.txt beside it.
    const std::vector<std::string> calls = {"heroes " + (folder / "heroes.txt").string(), "open " + folder.string(),
                                            "wipe"};
    EXPECT_EQ(heroes.calls, calls);
}

// The counterpart of the case above: with a profile beside the overlay the last call is the
// opening, so no wipe follows it and the flag stays off.
TEST_F(SaveFolderSetUp, ExistingProfileIsNotWiped) {
    const fs::path folder = dir.path() / "saves";
    write_text(folder / "profile.txt", "hero");
    write_text(folder / "disk.qelovl", empty_overlay());
    set_up(folder);
    EXPECT_FALSE(g_saves_before_profile);
    EXPECT_EQ(heroes.calls.back(), "open " + folder.string());
}

// A reset concerns the CMOS and the disk overlay. The profile and the heroes' list stay in place
// with their contents, and the marker goes so that the next start does not reset again.
TEST_F(SaveFolderSetUp, ResetMovesTheSavesAside) {
    const fs::path folder = dir.path() / "saves";
    write_text(folder / "timekeeper.bin", kCmos);
    write_text(folder / "disk.qelovl", empty_overlay());
    write_text(folder / "profile.txt", "hero");
    write_text(folder / "heroes.txt", "list");
    // The marker is an empty file: that it exists is what asks for the reset.
    write_text(folder / "reset_on_next_start", "");
    set_up(folder);
    const fs::path moved = folder / "backup-20261219-143005";
    EXPECT_EQ(read_text(moved / "timekeeper.bin"), kCmos);
    EXPECT_EQ(read_text(moved / "disk.qelovl"), empty_overlay());
    EXPECT_FALSE(fs::exists(folder / "reset_on_next_start"));
    EXPECT_FALSE(fs::exists(folder / "timekeeper.bin"));
    EXPECT_FALSE(fs::exists(folder / "disk.qelovl"));
    EXPECT_EQ(read_text(folder / "profile.txt"), "hero");
    EXPECT_EQ(read_text(folder / "heroes.txt"), "list");
    EXPECT_EQ(options.nvram_image, "") << "the game boots without a CMOS image";
    // The line about the reset has to come first in the output, before the one that names the
    // folder.
    EXPECT_EQ(out.str().rfind("Saves reset (settings menu, General tab): the previous files are in " + moved.string() + "\n", 0), 0u);
}

TEST_F(SaveFolderSetUp, ResetThatCannotMoveKeepsSavesAndMarker) {
    // The second move fails: the first file comes back, the marker stays.
    save_reset_hooks().rename_file = [](const char* from, const char* to) {
        static int calls = 0;
        if (++calls == 2) {
            errno = EIO;
            return -1;
        }
        return std::rename(from, to);
    };
    const fs::path folder = dir.path() / "saves";
    write_text(folder / "timekeeper.bin", kCmos);
    write_text(folder / "disk.qelovl", empty_overlay());
    write_text(folder / "reset_on_next_start", "");
    set_up(folder);
    EXPECT_EQ(read_text(folder / "timekeeper.bin"), kCmos);
    EXPECT_EQ(read_text(folder / "disk.qelovl"), empty_overlay());
    EXPECT_TRUE(fs::exists(folder / "reset_on_next_start"));
    // The half-filled target folder must be gone too, or it would look like a reset that was done.
    EXPECT_FALSE(fs::exists(folder / "backup-20261219-143005"));
    EXPECT_NE(err.str().find("Saves reset (settings menu, General tab) did not happen: cannot move "), std::string::npos) << err.str();
    // The system's own text for the error has to be in the message, not just that a move failed.
    EXPECT_NE(err.str().find(std::strerror(EIO)), std::string::npos) << err.str();
    EXPECT_EQ(out.str().find("Saves reset (settings menu, General tab): the previous"), std::string::npos);
    EXPECT_EQ(options.nvram_image, (folder / "timekeeper.bin").string()) << "the run goes on with its saves";
}

// A reset --reset-saves asked for that cannot move the saves says so as
// that option, not as the menu's reset (regression: it named the menu).
TEST_F(SaveFolderSetUp, AResetTheOptionAskedForThatCannotMoveSaysItWasTheOption) {
    // Here each move fails, so no file has to be brought back. No marker is written either: the
    // option alone asks for the reset, and the message must name it.
    save_reset_hooks().rename_file = [](const char*, const char*) {
        errno = EIO;
        return -1;
    };
    const fs::path folder = dir.path() / "saves";
    write_text(folder / "timekeeper.bin", kCmos);
    options.reset_saves = true;
    set_up(folder);
    EXPECT_EQ(read_text(folder / "timekeeper.bin"), kCmos);
    EXPECT_NE(err.str().find("Saves reset (--reset-saves) did not happen: cannot move "), std::string::npos)
        << err.str();
    EXPECT_EQ(err.str().find("settings menu"), std::string::npos) << err.str();
}

// Each case damages one of two otherwise whole files and expects a refusal that names the file,
// the reason and the way out. The save must keep its bytes, damaged as they are, and no backup may
// be made of it.
TEST_F(SaveFolderSetUp, ADamagedSaveStopsTheStartBeforeAnyBackup) {
    const fs::path folder = dir.path() / "saves";
    const struct {
        const char* file;
        std::string bytes;
        const char* reason;
    } damages[] = {
        {"timekeeper.bin", "cmos", "M48T37 NVRAM seed must be exactly 32768 bytes"},
        {"disk.qelovl", empty_overlay().substr(0, 71), "invalid IDE save record count or file size"},
        {"disk.qelovl", empty_overlay().replace(70, 1, "!"), "IDE save overlay checksum mismatch"},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.reason);
        // Each round starts from an empty folder and a whole pair of files, so the damage of the
        // round before cannot be the one that is reported.
        fs::remove_all(folder);
        write_text(folder / "timekeeper.bin", kCmos);
        write_text(folder / "disk.qelovl", empty_overlay());
        write_text(folder / d.file, d.bytes);
        const std::string refused = test::error_of<std::runtime_error>([&] { set_up(folder); });
        EXPECT_EQ(refused.rfind("The save file " + (folder / d.file).string() + " is damaged (", 0), 0u) << refused;
        EXPECT_NE(refused.find(d.reason), std::string::npos) << refused;
        EXPECT_NE(refused.find("--reset-saves"), std::string::npos) << refused;
        EXPECT_FALSE(fs::exists(folder / "autobackup")) << "a refused start makes no backup";
        EXPECT_EQ(read_text(folder / d.file), d.bytes);
    }

    // --reset-saves moves the saves aside, damaged or not, and the start goes on.
    options.reset_saves = true;
    // The folder still holds the overlay with the wrong checksum from the last round, so this
    // reset really works on a damaged file.
    set_up(folder);
    const fs::path moved = folder / "backup-20261219-143005";
    EXPECT_TRUE(fs::exists(moved / "disk.qelovl"));
    EXPECT_FALSE(fs::exists(folder / "disk.qelovl"));
    // The output is not cleared after the refused starts, so finding this line at the very
    // beginning also shows that they printed nothing.
    EXPECT_EQ(out.str().rfind("Saves reset (--reset-saves): the previous files are in " + moved.string() + "\n", 0),
              0u)
        << out.str();
}

// A background preparer must not carry out a reset. It reports that it should end and leaves the
// marker and the saves for the player's next start, without opening the heroes or printing a line.
TEST_F(SaveFolderSetUp, PreparerEndsAtTheResetMarker) {
    const fs::path folder = dir.path() / "saves";
    write_text(folder / "timekeeper.bin", kCmos);
    write_text(folder / "reset_on_next_start", "");
    SaveEnvironment env;
    env.castle_preparer = true;
    EXPECT_TRUE(set_up(folder, env).end_preparer);
    EXPECT_TRUE(fs::exists(folder / "reset_on_next_start"));
    EXPECT_TRUE(fs::exists(folder / "timekeeper.bin"));
    EXPECT_FALSE(saves.on());
    EXPECT_TRUE(heroes.calls.empty());
    EXPECT_EQ(out.str(), "");
}

TEST_F(SaveFolderSetUp, FolderThatCannotBeCreatedFails) {
    // A plain file where a parent folder is needed makes the creation fail for every user. Taking
    // away permissions would not stop a run as root.
    write_text(dir.path() / "file", "x");
    const fs::path folder = dir.path() / "file" / "saves";
    const std::string text = error_of([&] { set_up(folder); });
    EXPECT_EQ(text.rfind("cannot create the save folder " + folder.string() + ": ", 0), 0u) << text;
    EXPECT_NE(text.find("Start qel_port with --save-dir DIR"), std::string::npos) << "the way out: " << text;
    // The failure must leave the saves switched off, not half set up with a folder that does not
    // exist.
    EXPECT_FALSE(saves.on());
}

// Without a folder nothing is kept, and a play run says so plainly, with
// why and how to keep the saves. Regression: it said nothing.
TEST_F(SaveFolderSetUp, NoFolderKeepsNothingAndAPlayRunSaysSo) {
    // The shared beginning of the message. Each play run adds its own reason to it, while the rows
    // with an empty text expect no output at all.
    const std::string none = "Saves: this run keeps none (no heroes, achievements or game saves are written): ";
    const struct {
        const char* what;
        void (*change)(CommandLineOptions&);
        SaveEnvironment env;
        std::string said;
    } cases[] = {
        {"a play run without a folder", [](CommandLineOptions&) {}, {},
         none + "no folder for them was found; --save-dir DIR names one\n"},
        {"--no-saves", [](CommandLineOptions& o) { o.no_saves = true; }, {}, none + "--no-saves was given\n"},
        {"diagnostic options", [](CommandLineOptions& o) { o.pure_play = false; }, {},
         none + "a run with diagnostic options keeps them only in a folder named with --save-dir DIR\n"},
        {"no play run", [](CommandLineOptions& o) { o.play_mode = false; }, {}, ""},
        {"a CMOS image of its own", [](CommandLineOptions& o) { o.save_nvram = "/x/cmos.bin"; }, {}, ""},
        {"a disk overlay of its own", [](CommandLineOptions& o) { o.disk_overlay = "/x/disk.qelovl"; }, {}, ""},
        {"a background preparer", [](CommandLineOptions&) {}, [] {
             // Built by a lambda called on the spot, since the row changes a single field of the
             // environment and leaves the others at their defaults.
             SaveEnvironment e;
             e.castle_preparer = true;
             return e;
         }(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        options = pure_play_options();
        c.change(options);
        // Remembered before the call because the rows differ: one has a CMOS path of its own, the
        // others have none. Either way the set-up must hand it back unchanged.
        const std::string nvram = options.save_nvram;
        out.str("");
        EXPECT_TRUE(set_up({}, c.env).folder.empty());
        EXPECT_FALSE(saves.on());
        EXPECT_EQ(out.str(), c.said);
        EXPECT_EQ(options.save_nvram, nvram);
    }
}

TEST(RtcSeed, PlayDefaultAndTestOverride) {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 mean December 2026 and the
    // expected text reads 2026-12-19T14:30:05.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 19;
    local.tm_hour = 14;
    local.tm_min = 30;
    local.tm_sec = 5;
    struct Case {
        const char* what;
        bool play;
        bool settings_menu;
        const char* rtc;  // null: not given
        const char* rtc_state;
        int year;
        const char* test_rtc;
        const char* expected;
    };
    // The year rows stand at the edges: 2099 is still taken from the local time, while 1999 and
    // 2100 fall back to the default seed. The last four show the rank of the test override: it
    // beats the local time and the default, even outside play mode, but gives way to --rtc and
    // --rtc-state.
    const Case cases[] = {
        {"play run: local time", true, false, nullptr, "", 2026, "", "2026-12-19T14:30:05"},
        {"year 2099 still taken", true, false, nullptr, "", 2099, "", "2099-12-19T14:30:05"},
        {"year 2100 keeps the default", true, false, nullptr, "", 2100, "", "2000-01-01T00:00:00"},
        {"year 1999 keeps the default", true, false, nullptr, "", 1999, "", "2000-01-01T00:00:00"},
        {"explicit --rtc", true, false, "2010-05-06T07:08:09", "", 2026, "", "2010-05-06T07:08:09"},
        {"--rtc-state", true, false, nullptr, "rtc.bin", 2026, "", "2000-01-01T00:00:00"},
        {"settings menu", true, true, nullptr, "", 2026, "", "2000-01-01T00:00:00"},
        {"diagnostic run", false, false, nullptr, "", 2026, "", "2000-01-01T00:00:00"},
        {"test override, diagnostic", false, false, nullptr, "", 2026, "2001-02-03T04:05:06", "2001-02-03T04:05:06"},
        {"test override, play", true, false, nullptr, "", 2100, "2001-02-03T04:05:06", "2001-02-03T04:05:06"},
        {"test override loses to --rtc", true, false, "2010-05-06T07:08:09", "", 2026, "2001-02-03T04:05:06",
         "2010-05-06T07:08:09"},
        {"test override loses to --rtc-state", true, false, nullptr, "rtc.bin", 2026, "2001-02-03T04:05:06",
         "2000-01-01T00:00:00"},
    };
    for (const Case& c : cases) {
        CommandLineOptions o;
        o.play_mode = c.play;
        o.settings_menu = c.settings_menu;
        // Both fields are set, as a given option would do. The seed has a default value, so its
        // text alone does not tell whether the player chose it.
        if (c.rtc) o.rtc_seed = c.rtc, o.rtc_given = true;
        o.rtc_state = c.rtc_state;
        SaveEnvironment env;
        env.test_local_rtc = c.test_rtc;
        // A copy for each case, so the changed year does not reach the next one.
        std::tm at = local;
        at.tm_year = c.year - 1900;
        EXPECT_EQ(rtc_seed_for(o, env, at), c.expected) << c.what;
    }
}

TEST(SaveEnvironmentReading, OnePlace) {
    struct Env : ProcessEnvironment {
        std::optional<std::string> get(const std::string& name) const override {
            // An empty string in an optional still has a value, which differs from the nullopt
            // returned for an unknown name.
            if (name == "QEL_SAVE_DIR") return std::string();
            if (name == "QEL_TEST_LOCAL_RTC") return std::string("2001-02-03T04:05:06");
            if (name == "QEL_PREPARE_CASTLE_CACHE") return std::string("background");
            return std::nullopt;
        }
        bool set(const std::string&, const std::string&) override { return false; }
        bool writable() const override { return false; }
    } env;
    const SaveEnvironment saves = read_save_environment(env);
    ASSERT_TRUE(saves.save_dir.has_value()) << "set to an empty text still counts as set";
    EXPECT_EQ(*saves.save_dir, "");
    // The fake environment does offer this variable, so an empty field shows that the reader
    // passes it over.
    EXPECT_EQ(saves.test_local_rtc, "") << "the RTC's test seed is a seam, not a variable";
    EXPECT_TRUE(saves.castle_preparer);
}

// Fixture for the check of the run's outputs against its inputs. The guard gathers what is
// registered with it, so a test that checks several sets of options makes a new guard for each
// one.
class RunFiles : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return dir.file(name); }
    test::TempDir dir;
    CommandLineOptions options;
    OutputPathGuard guard = make_output_path_guard();
};

// One path is used as disk input and as settings output. The refusal comes from the registration,
// before a writer has opened the file, and the contents read afterwards confirm it.
TEST_F(RunFiles, SettingsOverTheDiskIsRefusedBeforeAnythingIsWritten) {
    write_text(file("disk.img"), "disk");
    options.disk_image = file("disk.img");
    options.save_settings = file("disk.img");
    const std::string text = error_of([&] { register_run_files(guard, options, file("settings.ini")); });
    EXPECT_NE(text.find("settings output would overwrite immutable input: original disk image"), std::string::npos) << text;
    EXPECT_EQ(read_text(file("disk.img")), "disk");
}

TEST_F(RunFiles, NoOutputMayLandOnTheProgramOrTheGameFilesTheRunPlays) {
    // Each file holds its own name as its text, so the check after a refusal can compare the
    // contents with the target without a table of its own.
    for (const char* name : {"qel_port", "roms_tolvank.img", "roms_tolvank.zip", "game_data.ini", "tolvank.img",
                             "tolvank.zip", "vmunix.elf"})
        write_text(file(name), name);
    // Position decides the role named in the message: the program, the located disk, the located
    // ROM set, then the list of imported game files, which share one role.
    RunGameFiles game{file("qel_port"), file("roms_tolvank.img"), file("roms_tolvank.zip"),
                      {file("game_data.ini"), file("tolvank.img"), file("tolvank.zip"), file("vmunix.elf")}, {}, {}};
    struct Case {
        const char* target;
        std::string expected;
    };
    const Case cases[] = {
        {"qel_port", "frame capture output would overwrite immutable input: program"},
        {"roms_tolvank.img", "frame capture output would overwrite immutable input: located disk image"},
        {"roms_tolvank.zip", "frame capture output would overwrite immutable input: located ROM set"},
        {"game_data.ini", "frame capture output would overwrite immutable input: imported game files"},
        {"vmunix.elf", "frame capture output would overwrite immutable input: imported game files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        CommandLineOptions o;
        o.frame_capture = file(c.target);
        // A new guard for each case keeps the registrations of one target from taking part in the
        // check of the next.
        OutputPathGuard g = make_output_path_guard();
        EXPECT_EQ(error_of([&] { register_run_files(g, o, file("settings.ini"), {}, game); }),
                  c.expected + ": " + file(c.target));
        EXPECT_EQ(read_text(file(c.target)), c.target);
    }
    // The settings file is an input that only its own role writes back.
    CommandLineOptions o;
    // The settings file has not been written in this test. The guard knows the path as an input
    // all the same, so the refusal does not need the file to exist.
    o.trace_file = file("settings.ini");
    OutputPathGuard g = make_output_path_guard();
    EXPECT_EQ(error_of([&] { register_run_files(g, o, file("settings.ini"), {}, game); }),
              "trace output would overwrite another persistence input: settings: " + file("settings.ini"));
    o.trace_file.clear();
    // The same path under the settings role passes. The trace path was cleared first, because it
    // would still be refused.
    o.save_settings = file("settings.ini");
    OutputPathGuard h = make_output_path_guard();
    EXPECT_EQ(error_of([&] { register_run_files(h, o, file("settings.ini"), {}, game); }), "(no error)");
}

// The CMOS file is input and output of the same run here, which the registration has to accept.
TEST_F(RunFiles, PlaySavesMayWriteBackTheirOwnFiles) {
    options.disk_overlay = file("disk.qelovl");
    options.nvram_image = file("timekeeper.bin");
    options.save_nvram = file("timekeeper.bin");
    options.window_run = true;
    register_run_files(guard, options, file("settings.ini"));
    // The role passed with the path decides: the file may be written back as "CMOS", while the
    // same path as a "snapshot" is refused.
    EXPECT_EQ(error_of([&] { guard.validate_output(file("timekeeper.bin"), "CMOS"); }), "(no error)");
    EXPECT_NE(error_of([&] { guard.validate_output(file("timekeeper.bin"), "snapshot"); }), "(no error)");
}

// Two outputs on one new file: no input is involved, and the clash between them is enough for a
// refusal.
TEST_F(RunFiles, OutputsThatCollideAreRefused) {
    options.snapshot = file("out.bin");
    options.trace_file = file("out.bin");
    EXPECT_NE(error_of([&] { register_run_files(guard, options, ""); }).find("collides with"), std::string::npos);
}

TEST_F(RunFiles, PlannedOutputsTakePartInTheCheck) {
    options.snapshot = file("frame_0000.ppm");
    bool planned = false;
    const std::string text = error_of([&] {
        // The callback adds outputs that are not in the options to the same guard. They must be
        // known before the check is finished, or the snapshot would pass and later share a file
        // with the gallery.
        register_run_files(guard, options, "", [&](OutputPathGuard& g) {
            planned = true;
            g.add_output(file("frame_0000.ppm"), "frame gallery");
        });
    });
    // Shows that the callback did run, so the message below comes from the output it added.
    EXPECT_TRUE(planned);
    EXPECT_NE(text.find("collides with frame gallery output"), std::string::npos) << text;
}

// These two outputs are refused when their file exists, even though it is no input of the run, so
// an earlier report is not overwritten.
TEST_F(RunFiles, AuditsThatExistAlreadyAreRefused) {
    write_text(file("dsp.json"), "{}");
    options.dsp_profile = file("dsp.json");
    EXPECT_EQ(error_of([&] { register_run_files(guard, options, ""); }), "DSP profile output already exists");
    CommandLineOptions replay;
    replay.input_replay_audit = file("audit.json");
    // Written after the option was set but before the registration, which is when the existence of
    // the file is looked at.
    write_text(file("audit.json"), "{}");
    OutputPathGuard third = make_output_path_guard();
    EXPECT_EQ(error_of([&] { register_run_files(third, replay, ""); }), "input replay audit output already exists");
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// Every file the player keeps in the save folder, and the backups of them,
// is an input no writer of the run may replace: the command-line outputs
// are refused at the start, the diagnostic switches' writers (the roles
// they check under) by the published guard, each naming the file and why.
TEST_F(RunFiles, NoWriterReplacesAFileThePlayerKeeps) {
    const fs::path saves = dir.path() / "saves";
    // Both kinds of protection are covered: names without a slash are files guarded one by one,
    // and names with a slash lie in folders that are guarded as a whole.
    const std::vector<std::string> kept = {"profile.txt", "heroes.txt", "achievements.ini", "timekeeper.bin",
                                           "disk.qelovl", "reset_on_next_start", "autobackup/20260101-000000/profile.txt",
                                           "autobackup/20260101-000000/timekeeper.bin", "heroes/ADA_WAR.png",
                                           "backup-20260101-000000/timekeeper.bin"};
    // The text differs for each file, so the comparison at the end would also notice one kept file
    // written over another.
    for (const std::string& name : kept) write_text((saves / name).string(), "kept " + name);
    struct Writer {
        const char* role;
        std::string CommandLineOptions::*option;  // null: a switch's writer, checked through the guard
    };
    const Writer writers[] = {
        {"trace", &CommandLineOptions::trace_file},
        {"snapshot", &CommandLineOptions::snapshot},
        {"audio capture", &CommandLineOptions::audio_capture},
        {"live input audit", &CommandLineOptions::live_input_audit},
        {"coverage", nullptr},
        {"scene recording", nullptr},
        {"Voodoo dump", nullptr},
        {"presenter capture", nullptr},
        {"option preview child log", nullptr},
    };
    // The folder is the run's own, or a place the player's saves may be in
    // while the run keeps none or keeps them elsewhere (those were left
    // unguarded).
    struct Kind {
        const char* what;
        // The folder the run itself writes to, empty when it keeps no saves; places lists the
        // folders where the player's saves may lie.
        fs::path own;
        std::vector<fs::path> places;
    };
    const Kind kinds[] = {
        {"the run's own folder", saves, {saves}},
        {"a run that keeps no saves", {}, {dir.path() / "data" / "saves", saves}},
        {"a run that keeps them elsewhere", dir.path() / "other", {saves}},
    };
    // Three kinds, nine writers and ten names give 270 combinations. The trace therefore names the
    // kind, the role and the file, so a failure can be placed.
    for (const Kind& kind : kinds)
    for (const Writer& w : writers) {
        for (const std::string& name : kept) {
            SCOPED_TRACE(std::string(kind.what) + ": " + w.role + " at " + name);
            const std::string target = (saves / name).string();
            CommandLineOptions o;
            // The member pointer puts the target into the option of this writer. A switch's writer
            // leaves the options empty, so its registration has no such output to refuse.
            if (w.option) o.*(w.option) = target;
            OutputPathGuard g = make_output_path_guard();
            RunGameFiles files;
            files.save_folder = kind.own;
            files.player_save_folders = kind.places;
            std::string text = error_of([&] { register_run_files(g, o, file("settings.ini"), {}, files); });
            // The registration above has to come first, since it fills the guard with the
            // protected names. For a switch's writer its result is then replaced by that of the
            // check made under the writer's role.
            if (!w.option) text = error_of([&] { g.validate_output(target, w.role); });
            EXPECT_NE(text.find(target), std::string::npos) << text;
            // A name inside a subfolder is refused with the message about the protected folder, a
            // name directly in the save folder with the one about overwriting an input.
            const bool folder = name.find('/') != std::string::npos;
            EXPECT_NE(text.find(folder ? "names a file in protected folder of the player's" : "would overwrite"),
                      std::string::npos)
                << text;
            // The refusal must have come before any writing, so the kept file still has its own
            // text.
            EXPECT_EQ(read_text((saves / name).string()), "kept " + name);
        }
    }
    // The play saves still write the CMOS and the overlay under their roles.
    OutputPathGuard g = make_output_path_guard();
    // Registers the folder by itself, without options, so the result below rests on these inputs
    // and the role alone. "CMOS" and "disk overlay" are the roles that may write back their own
    // file.
    add_save_folder_inputs(g, saves);
    EXPECT_EQ(error_of([&] { g.validate_output((saves / "timekeeper.bin").string(), "CMOS"); }), "(no error)");
    EXPECT_EQ(error_of([&] { g.validate_output((saves / "disk.qelovl").string(), "disk overlay"); }), "(no error)");
    // And a run without saves guards nothing there.
    OutputPathGuard none = make_output_path_guard();
    // An empty folder must add no input. profile.txt does exist at the path checked next, so it
    // passes because nothing was registered and not because the file is missing.
    add_save_folder_inputs(none, {});
    EXPECT_EQ(error_of([&] { none.validate_output((saves / "profile.txt").string(), "trace"); }), "(no error)");
}

}  // namespace
}  // namespace qel
