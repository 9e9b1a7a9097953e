// Tests of the data folder and launcher hand-off: the play-mode pre-scans,
// the search folders, the data root and its export, the settings file's place.
#include "runtime/app/start/data_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "tests/app/app_test_util.h"
#include "tests/settings/settings_test_util.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using testing::FakeEnvironment;
using testing::ScratchDir;
using testing::write_file;

// Puts a program name in front of the given words, so the scans get a vector laid out like argv:
// line({"--steps", "5"}) yields {"qel_port", "--steps", "5"}. The words are copied into strings,
// so the result does not depend on the argument list staying alive.
std::vector<std::string> line(std::initializer_list<const char*> args) {
    std::vector<std::string> words{"qel_port"};
    for (const char* a : args) words.emplace_back(a);
    return words;
}

TEST(PlayModeScan, DiagnosticWordsAndPlay) {
    // An initializer_list does not own its words; it refers to an array that lives as long as the
    // table it is written in. Keep rows inside the local table, because a Case copied out of it
    // would be left with dangling args.
    struct Case {
        std::initializer_list<const char*> args;
        // Handed to both scans as their last argument. With it set, --headless no longer stops a
        // play start, as the two --headless rows show.
        bool exempt;
        bool play;
        bool pure;
    };
    // play and pure part ways where a diagnostic word meets --play: "--steps 5 --play" starts play
    // in either word order, yet is not pure. An option's name must match completely up to the
    // equals sign, so --stepsize=5 is not taken for --steps and leaves both true.
    const Case cases[] = {
        {{}, false, true, true},
        {{"--steps", "5"}, false, false, false},
        {{"--steps", "5", "--play"}, false, true, false},
        {{"--play", "--steps", "5"}, false, true, false},
        {{"--width", "800", "--rtc", "x", "--drc-hotspots"}, false, true, true},
        {{"--disk", "--steps"}, false, false, false},  // whole words count, values included
        // The one-word form of an option counts as that option.
        {{"--steps=5"}, false, false, false},
        {{"--steps=5", "--play"}, false, true, false},
        {{"--width=800", "--rtc=x"}, false, true, true},
        {{"--stepsize=5"}, false, true, true},
        {{"--headless"}, false, false, false},
        {{"--headless"}, true, true, true},
        {{"--help"}, false, false, false},
        // The import screen belongs to a play start.
        {{"--import-screen"}, false, true, true},
        {{"--import-screen", "--steps", "5"}, false, false, false},
        // A test's hooks leave a player's start as it is.
        {{"--test-runnable-clock", "--test-quality-ms", "30,20"}, false, true, true},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> words = line(c.args);
        SCOPED_TRACE(::testing::PrintToString(words));
        // The result is passed on to the second scan, so the pure check is tested on the answer a
        // real start would give it.
        const bool play = prescan_play_mode(words, c.exempt);
        EXPECT_EQ(play, c.play);
        EXPECT_EQ(prescan_pure_play(words, play, c.exempt), c.pure);
    }
}

TEST(SearchFolders, CurrentFirstThenProgramAndFourAbove) {
    const auto folders = search_folders("/cwd", "/a/b/c/d/e/f/qel_port");
    // The program's own folder is /a/b/c/d/e/f and the four above it end at /a/b, so /a is left
    // out. The program's file name itself is dropped before the walk.
    const std::vector<fs::path> expected{"/cwd", "/a/b/c/d/e/f", "/a/b/c/d/e", "/a/b/c/d", "/a/b/c", "/a/b"};
    EXPECT_EQ(folders, expected);
    // The root folder is its own parent, so the climb has to stop there: the result is /cwd and /
    // with no repeated entries.
    EXPECT_EQ(search_folders("/cwd", "/qel_port").size(), 2u);
}

TEST(SearchFolders, LocateTakesFirstRegularFile) {
    ScratchDir dir;
    const fs::path cwd = dir.path() / "cwd";
    // The program sits in bin, so the four folders above are 5, 4, 3 and 2. Folder 1 is the fifth,
    // which makes it the first one out of reach.
    const fs::path deep = dir.path() / "1" / "2" / "3" / "4" / "5" / "bin";
    fs::create_directories(cwd / "roms");
    fs::create_directories(deep);
    const auto folders = search_folders(cwd, deep / "qel_port");
    const fs::path rel = "roms/tolvank.img";
    // Nothing has been written yet; an empty path is how locate reports that no folder holds the
    // file.
    EXPECT_TRUE(locate(folders, rel).empty());
    // Five folders above the program is beyond the search.
    fs::create_directories(dir.path() / "1" / "roms");
    write_file((dir.path() / "1" / rel).string(), "x");
    EXPECT_TRUE(locate(folders, rel).empty());
    // Four above is found.
    fs::create_directories(dir.path() / "1" / "2" / "roms");
    write_file((dir.path() / "1" / "2" / rel).string(), "x");
    EXPECT_EQ(locate(folders, rel), dir.path() / "1" / "2" / rel);
    // A folder of that name does not count; a file in the current folder wins.
    fs::create_directories(cwd / rel);
    EXPECT_EQ(locate(folders, rel), dir.path() / "1" / "2" / rel);
    // The folder has to go before a file can be written under the same name; remove succeeds
    // because the folder is empty.
    fs::remove(cwd / rel);
    write_file((cwd / rel).string(), "x");
    EXPECT_EQ(locate(folders, rel), cwd / rel);
}

TEST(DataRoot, OrderOfSources) {
    ScratchDir dir;
    const fs::path program = dir.path() / "qel_port";
    // Both variables are set, so a row that uses this environment shows which source wins: the
    // last --data first, then QUILLFEN_DATA, then QEL_DATA_ROOT.
    const FakeEnvironment both{{"QUILLFEN_DATA", "/q"}, {"QEL_DATA_ROOT", "/e"}};
    struct Case {
        std::initializer_list<const char*> args;
        const FakeEnvironment* env;
        fs::path root;
    };
    const FakeEnvironment none;
    const FakeEnvironment root_only{{"QEL_DATA_ROOT", "/e"}};
    // An empty QUILLFEN_DATA counts as not set, and the search moves on to /e. An empty --data=
    // differs: it settles the question with an empty root, even where the environment offers /q.
    const FakeEnvironment empty_launcher{{"QUILLFEN_DATA", ""}, {"QEL_DATA_ROOT", "/e"}};
    const Case cases[] = {
        {{"--data", "/a", "--data", "/b"}, &both, "/b"},
        {{"--data=/c"}, &both, "/c"},
        {{"--data=/c", "--data", "/d"}, &none, "/d"},
        {{"--data="}, &both, ""},
        {{"--database=/x"}, &none, ""},
        {{}, &both, "/q"},
        {{}, &root_only, "/e"},
        {{}, &empty_launcher, "/e"},
        {{}, &none, ""},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> words = line(c.args);
        SCOPED_TRACE(::testing::PrintToString(words));
        EXPECT_EQ(find_data_root(words, *c.env, program), c.root);
    }
    try {
        // --data as the last word has no value to take. Returning normally would reach
        // ADD_FAILURE, so the test insists on the exception as well as its text.
        find_data_root(line({"--data"}), none, program);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "missing data path");
    }
}

TEST(DataRoot, PortableNeedsARegularFile) {
    ScratchDir dir;
    const fs::path program = dir.path() / "qel_port";
    const FakeEnvironment none;
    // A folder called portable.txt must not turn on portable mode. The empty file written later
    // does, so its presence counts and its content does not; the root is then the folder holding
    // the program.
    fs::create_directory(dir.path() / "portable.txt");
    EXPECT_TRUE(find_data_root(line({}), none, program).empty());
    fs::remove(dir.path() / "portable.txt");
    write_file((dir.path() / "portable.txt").string(), "");
    EXPECT_EQ(find_data_root(line({}), none, program), dir.path());
}

TEST(DataRoot, SettleMakesAbsoluteCreatesCacheAndExports) {
    ScratchDir dir;
    FakeEnvironment env;
    // The folder x is not created, and the expected root has neither x nor the dot-dot. Path
    // equality compares element by element, so an unnormalized result would fail here.
    const fs::path given = dir.path() / "x" / ".." / "data";
    const fs::path root = settle_data_root(given, env);
    EXPECT_EQ(root, dir.path() / "data");
    EXPECT_TRUE(fs::is_directory(root / "cache"));
    EXPECT_EQ(env.get("QEL_DATA_ROOT").value_or(""), root.string());
    // A child reading it back finds the same folder.
    EXPECT_EQ(find_data_root(line({}), env, "/nowhere/qel_port"), root);

    FakeEnvironment untouched;
    // An empty root means no data folder was chosen: it comes back empty and nothing is exported.
    EXPECT_TRUE(settle_data_root({}, untouched).empty());
    EXPECT_FALSE(untouched.get("QEL_DATA_ROOT"));

    FakeEnvironment refusing;
    refusing.refuse_writes = true;
    try {
        settle_data_root(dir.path() / "other", refusing);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot set QEL_DATA_ROOT");
    }

    // Once other threads run, the environment is not written at all.
    FakeEnvironment threaded;
    threaded.single_thread = false;
    EXPECT_THROW(settle_data_root(dir.path() / "late", threaded), std::runtime_error);
    EXPECT_FALSE(threaded.get("QEL_DATA_ROOT"));
}

TEST(DataRoot, CacheFolderThatCannotBeMadeFails) {
    ScratchDir dir;
    // A regular file stands where the data root should be, so creating cache beneath it fails
    // whatever rights the user has.
    write_file((dir.path() / "file").string(), "x");
    FakeEnvironment env;
    const fs::path root = dir.path() / "file";
    try {
        settle_data_root(root, env);
        ADD_FAILURE() << "settled";
    } catch (const DataFolderError& e) {
        EXPECT_EQ(e.root(), root);
        // The whole message is compared, including the system's own text for the error, so a
        // change of wording must be made here too.
        EXPECT_EQ(std::string(e.what()),
                  "The data folder " + root.string() + " cannot be used: cannot create the folder " +
                      (root / "cache").string() +
                      " (Not a directory).\nqel_port keeps its settings, saves, caches and logs there: make it a "
                      "folder you can write to, or choose another one with --data DIR.");
    }
    // The export has to come after the cache folder is made; otherwise a child process would
    // inherit a root that has just been rejected.
    EXPECT_FALSE(env.get("QEL_DATA_ROOT"));
}

TEST(DataRoot, ExportReachesTheProcessEnvironment) {
    ScratchDir dir;
    ::unsetenv("QEL_DATA_ROOT");
    // This test changes the real process environment. The variable is cleared beforehand so an
    // inherited value cannot pass for the export, and afterwards so later tests in the same
    // process do not pick it up.
    const fs::path root = settle_data_root(dir.path(), process_environment());
    const char* exported = std::getenv("QEL_DATA_ROOT");
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(fs::path(exported), root);
    ::unsetenv("QEL_DATA_ROOT");
}

TEST(SettingsPath, SearchOrder) {
    ScratchDir dir;
    const FakeEnvironment none;
    // Neither image is created, so the paths are worked out from the names alone. The settings
    // file goes beside the roms folder: game/roms/tolvank.img leads to game/qel_settings.ini.
    const fs::path disk = dir.path() / "game" / "roms" / "tolvank.img";
    const fs::path zip = dir.path() / "other" / "roms" / "tolvank.zip";
    struct Case {
        std::initializer_list<const char*> args;
        fs::path data_root;
        bool play;
        fs::path disk;
        fs::path zip;
        std::string expected;
        bool explicit_path;
    };
    // The last --settings wins in either spelling, and the value starts after the first equals
    // sign, so --settings=b=c.ini names b=c.ini. Without the option the data root decides, then in
    // play mode the disk's place, then the zip's. Outside play mode both images are ignored and
    // the bare file name is left.
    const Case cases[] = {
        {{"--settings", "a.ini", "--settings", "b.ini"}, "/d", true, disk, zip, "b.ini", true},
        {{"--settings=a.ini"}, "/d", true, disk, zip, "a.ini", true},
        {{"--settings", "a.ini", "--settings=b=c.ini"}, "/d", true, disk, zip, "b=c.ini", true},
        {{"--settings=c.ini", "--settings", "d.ini"}, "/d", true, disk, zip, "d.ini", true},
        {{"--settings-menu"}, "/d", true, disk, zip, "/d/qel_settings.ini", false},
        {{}, "/d", true, disk, zip, "/d/qel_settings.ini", false},
        {{}, "", false, disk, zip, "qel_settings.ini", false},
        {{}, "", true, disk, zip, (dir.path() / "game" / "qel_settings.ini").string(), false},
        {{}, "", true, "", zip, (dir.path() / "other" / "qel_settings.ini").string(), false},
        {{}, "", true, "", "", "qel_settings.ini", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const SettingsLocation where = find_settings_path(line(c.args), c.data_root, c.play, c.disk, c.zip, none);
        EXPECT_EQ(where.path, c.expected);
        EXPECT_EQ(where.explicit_path, c.explicit_path);
    }
    // QEL_SETTINGS_FILE ranks between the two: it beats the data root /d but gives way to
    // --settings.
    const FakeEnvironment file{{"QEL_SETTINGS_FILE", "/env.ini"}};
    EXPECT_EQ(find_settings_path(line({}), "/d", true, disk, zip, file).path, "/env.ini");
    EXPECT_EQ(find_settings_path(line({"--settings", "x.ini"}), "/d", true, disk, zip, file).path, "x.ini");
    EXPECT_THROW(find_settings_path(line({"--settings"}), "", true, disk, zip, none), std::runtime_error);
}

// A settings file named through a symbolic link is the file the link names,
// whichever way it was found; the link is kept to be told.
TEST(SettingsPath, ALinkIsFollowedToTheFileItNames) {
    ScratchDir dir;
    const FakeEnvironment none;
    const fs::path real = dir.path() / "synced" / "qel_settings.ini";
    fs::create_directories(real.parent_path());
    std::ofstream(real) << "width=800\n";
    const fs::path root = dir.path() / "data";
    fs::create_directories(root);
    fs::create_symlink(real, root / "qel_settings.ini");
    const fs::path named = dir.path() / "named.ini";
    // The target is relative, so it must be resolved against the folder holding the link.
    // Resolving it against the current folder would miss the real file.
    fs::create_symlink("synced/qel_settings.ini", named);
    const std::string named_text = named.string(), real_text = real.string();
    for (const SettingsLocation& where :
         {find_settings_path(line({}), root, true, "", "", none),
          find_settings_path(line({"--settings", named_text.c_str()}), "", true, "", "", none)}) {
        SCOPED_TRACE(where.link);
        EXPECT_EQ(fs::path(where.path), real);
        EXPECT_FALSE(where.link.empty());
    }
    // Naming the real file directly leaves link empty, which is how a caller can tell that no link
    // was followed.
    EXPECT_EQ(find_settings_path(line({"--settings", real_text.c_str()}), "", true, "", "", none).link, "");
}

TEST(SettingsPath, QualityDetectionWanted) {
    ScratchDir dir;
    const std::string path = dir.file("qel_settings.ini");
    // The file does not exist yet, and a missing file counts as wanting detection.
    EXPECT_TRUE(quality_detection_wanted(path));
    write_file(path, "width=800\r\nquality_source=default\r\n");
    EXPECT_TRUE(quality_detection_wanted(path));
    write_file(path, "quality_source=detected\n");
    EXPECT_FALSE(quality_detection_wanted(path));
    // The carriage return of a Windows line ending is tolerated above, but a trailing space is
    // part of the value: "default " is not "default", so detection is off.
    write_file(path, "quality_source=default \n");
    EXPECT_FALSE(quality_detection_wanted(path));
}

TEST(LauncherHandOff, WindowModeAndGlyphStyle) {
    PcSettings s;
    apply_launcher_hand_off(s, false, FakeEnvironment{{"QUILLFEN_MODE", "bigpicture"}, {"QUILLFEN_PAD", "xbox"}});
    EXPECT_EQ(s.window_mode, "borderless");
    EXPECT_EQ(s.glyph_style, "xbox");

    PcSettings kept;
    kept.glyph_style = "playstation";
    // With the second argument true, the window mode stays windowed although bigpicture is asked
    // for, and the glyph style already set survives.
    apply_launcher_hand_off(kept, true, FakeEnvironment{{"QUILLFEN_MODE", "bigpicture"}, {"QUILLFEN_PAD", "xbox"}});
    EXPECT_EQ(kept.window_mode, "windowed");
    EXPECT_EQ(kept.glyph_style, "playstation");

    PcSettings other;
    // Values without a mapping, here desktop and switch, leave the defaults in place.
    apply_launcher_hand_off(other, false, FakeEnvironment{{"QUILLFEN_MODE", "desktop"}, {"QUILLFEN_PAD", "switch"}});
    EXPECT_EQ(other.window_mode, "windowed");
    EXPECT_EQ(other.glyph_style, "auto");
}

TEST(SharedHelpers, SamePathAndLaunchConfig) {
    // An empty path equals nothing, not even another empty one, so two unset paths do not count as
    // the same file.
    EXPECT_FALSE(same_path("", ""));
    EXPECT_FALSE(same_path("/a", ""));
    EXPECT_TRUE(same_path("/a/b.img", "/a/b.img"));
    EXPECT_TRUE(same_path("b.img", (fs::current_path() / "b.img").string()));
    // Relative paths are completed from the current folder, but dot segments are not collapsed, so
    // two spellings of one file can compare as different.
    EXPECT_FALSE(same_path("/a/./b.img", "/a/b.img"));

    PcSettings s;
    EXPECT_EQ(launch_config_text(s), "8way|1|v2");
    s.anisotropy = 8;
    // The middle field stays 1 while scene_source keeps its default, so changing anisotropy alone
    // leaves the text as it was. Once scene_source is off, the 8 set above shows up.
    EXPECT_EQ(launch_config_text(s), "8way|1|v2");
    s.scene_source = false;
    s.joystick_mode = "49way";
    EXPECT_EQ(launch_config_text(s), "49way|8|v2");
}

}  // namespace
}  // namespace qel
