// Tests that start the built qel_port as a child process: help and setting
// listing, exit codes and messages of failing runs, the session log with its
// rotation under the data root, boot-probe timing lines and saved settings.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/app/start/command_line.h"
#include "runtime/app/start/version_text.h"
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/settings/settings_catalog.h"
#include "tests/app/child_process.h"
#include "tests/settings/settings_test_util.h"
#include "tests/support/hostile_files.h"

extern char** environ;

namespace qel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// An `extra` value that removes the variable from the child's environment.
using testing::kUnset;
using Result = testing::ChildResult;

// Runs qel_port with `args` in `cwd`.
Result run_port(const std::vector<std::string>& args, const fs::path& cwd,
                const std::map<std::string, std::string>& extra = {}) {
    return testing::run_child(QEL_PORT_BINARY, args, cwd, extra);
}

// qel.log as a run wrote it, each line starting with its time stamp and the
// first line naming the version: the text after that line, unstamped.
std::string logged_text(const fs::path& file) {
    const std::string text = read_file(file.string());
    const std::string version = version_text().substr(0, version_text().find('\n') + 1);
    constexpr std::size_t kStamp = 24;  // "YYYY-MM-DD HH:MM:SS.mmm "
    std::string lines;
    for (std::size_t at = 0, n = 0; at < text.size(); ++n) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        at = end;
        if (line.size() < kStamp || line[4] != '-' || line[19] != '.' || line[kStamp - 1] != ' ') {
            ADD_FAILURE() << "unstamped log line: " << line;
            return text;
        }
        if (n == 0) {
            EXPECT_EQ(line.substr(kStamp), version);
        } else {
            lines += line.substr(kStamp);
        }
    }
    return lines;
}

class Port : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(cwd); }
    ScratchDir scratch;
    fs::path cwd = scratch.path() / "cwd";
    fs::path data = scratch.path() / "data";
};

TEST_F(Port, HelpPrintsTheUsageText) {
    const Result r = run_port({"--help"}, cwd);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, usage_text());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(run_port({"-h", "--bogus"}, cwd).code, 0);
}

TEST_F(Port, VersionNamesTheReleaseTheBuildAndTheNativeCode) {
    const Result r = run_port({"--version"}, cwd);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    // The first two lines are this library's; the native code is the
    // program's own (the test is linked without a translation).
    const std::string ours = version_text();
    const std::size_t two_lines = ours.find('\n', ours.find('\n') + 1) + 1;
    EXPECT_EQ(r.out.substr(0, two_lines), ours.substr(0, two_lines)) << r.out;
    EXPECT_EQ(r.out.rfind("qel_port v", 0), 0u);
    EXPECT_NE(r.out.find("\nBuild type: "), std::string::npos);
    EXPECT_NE(r.out.find("\nNative code: "), std::string::npos);
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(run_port({"--version", "--bogus"}, cwd).code, 0);
}

TEST_F(Port, ListSettingsPrintsTheCatalog) {
    const Result r = run_port({"--list-settings"}, cwd);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, pc_menu::settings_listing());
    // No data root: nothing is written beside the run; the log goes to the
    // per-user folder.
    EXPECT_FALSE(fs::exists(cwd / "logs"));
    EXPECT_FALSE(fs::exists(cwd / "cache"));
    EXPECT_EQ(logged_text(cwd / "xdg" / "TolvaneAK" / "logs" / "qel.log"), pc_menu::settings_listing());
    // A per-user folder that cannot be made costs the log alone.
    const fs::path blocked = scratch.path() / "blocked";
    write_file(blocked.string(), "a file where the data home should be");
    const Result without = run_port({"--list-settings"}, cwd, {{"XDG_DATA_HOME", blocked.string()}});
    EXPECT_EQ(without.code, 0);
    EXPECT_EQ(without.out, pc_menu::settings_listing());
    EXPECT_EQ(without.err, "");
}

TEST_F(Port, FailingCommandLinesEndWithCodeOne) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{"--bogus"}, "ERROR: unknown option: --bogus (see --help)\n"},
        {{"--steps"}, "ERROR: missing value for --steps\n"},
        {{"--width", "16385"},
         "ERROR: --width 16385: value outside supported bounds: 16385 (allowed: 320-16384 pixels)\n"},
        {{"--width", "abc"}, "ERROR: --width abc: invalid number: abc (allowed: 320-16384 pixels)\n"},
        {{"--width=100"}, "ERROR: --width 100: resolution outside supported bounds (320x240 to 16384x16384)\n"},
        {{"--steps", "-1"},
         "ERROR: --steps -1: invalid nonnegative number: -1 (allowed: a whole number: decimal, 0x hexadecimal or 0 "
         "octal)\n"},
        {{"--steps", "abc"},
         "ERROR: --steps abc: invalid number: abc (allowed: a whole number: decimal, 0x hexadecimal or 0 octal)\n"},
        {{"--steps=99999999999999999999"},
         "ERROR: --steps 99999999999999999999: number beyond 64 bits: 99999999999999999999 (allowed: a whole "
         "number: decimal, 0x hexadecimal or 0 octal)\n"},
        {{"--vsync", "yes"}, "ERROR: --vsync yes: vsync must be 0 or 1\n"},
        {{"--preset", "best"},
         "ERROR: --preset best: unknown preset: best (allowed: off, low, medium, high, maximum, arcade_original, "
         "arcade_clean, enhanced, enhanced_crt, custom)\n"},
        {{"--window=1"}, "ERROR: --window takes no value: --window=1\n"},
        {{"--data"}, "ERROR: missing data path\n"},
        {{"--settings"}, "ERROR: missing settings path\n"},
        {{"--set", "width"}, "ERROR: --set width: --set needs KEY=VALUE\n"},
        {{"--gamma", "3"}, "ERROR: --gamma 3: gamma must be between 0.5 and 2.5\n"},
        {{"--drc-hotspots", "--play"},
         "ERROR: --drc-hotspots requires --interpreter-costs and cannot use --diagnostic-clock\n"},
        {{"--import-roms", "a.zip"}, "ERROR: --import-roms and --import-disk go together\n"},
        {{"--rom-zip", "a", "--qsn-rom", "b"}, "ERROR: --rom-zip and --qsn-rom are alternatives\n"},
        {{"--bogus", "--help"}, "ERROR: unknown option: --bogus (see --help)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const Result r = run_port(c.args, cwd);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, c.error);
    }
}

TEST_F(Port, MissingGameFilesSayWhatAndWhere) {
    const Result r = run_port({"--data", data.string()}, cwd);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.rfind("ERROR: The game disk image was not found:\nroms/tolvank.img\n", 0), 0u) << r.err;
    // Where the program looked, under its own name.
    EXPECT_NE(r.err.find("\n\nqel_port takes the game files imported into its data folder (" +
                         (data / "game").string() + ") or, without an import, roms/tolvank.img and roms/tolvank.zip "
                         "from a folder named \"roms\" in the folder it was started from (" +
                         fs::canonical(cwd).string() + "), beside the program (" +
                         fs::canonical(QEL_PORT_BINARY).parent_path().string() + ") or up to four folders above it"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("qel_port.exe"), std::string::npos);
    EXPECT_EQ(logged_text(data / "logs" / "qel.log"), r.err);
}

TEST_F(Port, ChdOwnersAreToldTheImportCommand) {
    // A first start without a display, the CHD and the ROM set in roms/.
    const fs::path roms = fs::canonical(cwd) / "roms";
    fs::create_directories(roms);
    write_file((roms / "tolvank.chd").string(), "MComprHD");
    write_file((roms / "tolvank.zip").string(), "PK");
    const std::string program = fs::canonical(QEL_PORT_BINARY).string();
    const std::string chd = (roms / "tolvank.chd").string(), zip = (roms / "tolvank.zip").string();
    const Result found = run_port({}, cwd);
    EXPECT_EQ(found.code, 1);
    EXPECT_NE(found.err.find("\n\nYour disk is a CHD: " + chd + "\nA CHD must be imported once"), std::string::npos)
        << found.err;
    EXPECT_NE(found.err.find("\n    " + program + " --import-roms " + zip + " --import-disk " + chd +
                             "\nthen start qel_port again."),
              std::string::npos)
        << found.err;
    // --disk naming a CHD: the import command names it and the run's data folder.
    const Result given = run_port({"--disk", "roms/tolvank.chd", "--data", data.string()}, cwd);
    EXPECT_EQ(given.code, 1);
    EXPECT_EQ(given.err.rfind("ERROR: The game disk image is a CHD:\nroms/tolvank.chd\n", 0), 0u) << given.err;
    EXPECT_NE(given.err.find("\n    " + program + " --data " + data.string() + " --import-roms " + zip +
                             " --import-disk " + chd + "\n"),
              std::string::npos)
        << given.err;
    // The command does what it says: the import runs and judges the files.
    const Result import = run_port({"--import-roms", zip, "--import-disk", chd, "--data", data.string()}, cwd);
    EXPECT_EQ(import.code, 3) << import.out << import.err;
    EXPECT_NE(import.out.find("Import: REJECTED\n"), std::string::npos) << import.out;
}

TEST_F(Port, AFileNamedLikeACHDIsNotCalledOne) {
    // A text file under the CHD's name, given or found: the advice says what
    // it is, not "Your disk is a CHD".
    const fs::path roms = fs::canonical(cwd) / "roms";
    fs::create_directories(roms);
    write_file((roms / "tolvank.chd").string(), "my notes\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"--disk", "roms/tolvank.chd"}}) {
        const Result r = run_port(args, cwd);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err.find("Your disk is a CHD"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find((roms / "tolvank.chd").string() +
                             " is named like a CHD but is not one (it does not start with a CHD header), so it is "
                             "not the game's disk."),
                  std::string::npos)
            << r.err;
    }
}

// Regression: a FIFO, a folder or a link to /dev/zero as the data folder's
// settings file ended a player's start with "cannot read PC settings:
// <path>" and no reason. The start says why and what the player can do, and
// leaves the file as it is.
TEST_F(Port, ASettingsFileThatIsNoFileEndsTheStartSayingWhyAndWhatToDo) {
    for (const test::Hostile kind : {test::Hostile::fifo, test::Hostile::folder, test::Hostile::dev_zero_link}) {
        SCOPED_TRACE(test::hostile_name(kind));
        fs::create_directories(data);
        const fs::path settings = data / "qel_settings.ini";
        test::make_hostile(settings, kind);
        const Result r = run_port({"--data", data.string()}, cwd, {{"DISPLAY", kUnset}, {"WAYLAND_DISPLAY", kUnset}});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("ERROR: cannot read PC settings: " + settings.string() +
                             " is not a regular file; it is left as it is. Move it away to start with the default "
                             "settings, or name another settings file with --settings FILE\n"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(test::still_hostile(settings, kind));
    }
}

TEST_F(Port, DataRootKeepsRotatedLogs) {
    fs::create_directories(data / "logs");
    for (const char* name : {"qel.log", "qel.1.log", "qel.2.log", "qel.3.log"})
        write_file((data / "logs" / name).string(), name);
    const Result r = run_port({"--data", data.string(), "--list-settings"}, cwd);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(logged_text(data / "logs" / "qel.log"), pc_menu::settings_listing());
    EXPECT_EQ(read_file((data / "logs" / "qel.1.log").string()), "qel.log");
    EXPECT_EQ(read_file((data / "logs" / "qel.2.log").string()), "qel.1.log");
    EXPECT_EQ(read_file((data / "logs" / "qel.3.log").string()), "qel.2.log");
    EXPECT_EQ(std::distance(fs::directory_iterator(data / "logs"), fs::directory_iterator()), 4);
    EXPECT_TRUE(fs::is_directory(data / "cache"));
}

TEST_F(Port, DataRootFromTheEnvironment) {
    const fs::path launcher = scratch.path() / "launcher";
    const Result r = run_port({"--list-settings"}, cwd, {{"QUILLFEN_DATA", launcher.string()},
                                                         {"QEL_DATA_ROOT", data.string()}});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(launcher / "logs" / "qel.log"));
    EXPECT_FALSE(fs::exists(data));
    // A parent's export reaches the child as QEL_DATA_ROOT.
    const Result child = run_port({"--list-settings"}, cwd, {{"QEL_DATA_ROOT", data.string()}});
    ASSERT_EQ(child.code, 0) << child.err;
    EXPECT_TRUE(fs::exists(data / "logs" / "qel.log"));
}

TEST_F(Port, FailureIsLoggedAfterTheTeeStarts) {
    const Result r = run_port({"--data", data.string(), "--bogus"}, cwd);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(logged_text(data / "logs" / "qel.log"), "ERROR: unknown option: --bogus (see --help)\n");
}

TEST_F(Port, DataFolderThatCannotBeWritten) {
    // A file where the data folder's log folder, or the data folder itself,
    // should be (a read-only folder fails the same way, but not for root).
    const fs::path file_root = scratch.path() / "file";
    write_file(file_root.string(), "in the way");
    fs::create_directories(data);
    write_file((data / "logs").string(), "in the way");
    struct Case {
        fs::path root;
        fs::path failed;
    };
    for (const Case& c : {Case{data, data / "logs"}, Case{file_root, file_root / "cache"}}) {
        SCOPED_TRACE(c.root.string());
        const std::string problem = "The data folder " + c.root.string() +
                                    " cannot be used: cannot create the folder " + c.failed.string() +
                                    " (Not a directory).\nqel_port keeps its settings, saves, caches and logs there: "
                                    "make it a folder you can write to, or choose another one with --data DIR.";
        // Help and the setting catalog need no data folder.
        const Result list = run_port({"--data", c.root.string(), "--list-settings"}, cwd);
        EXPECT_EQ(list.code, 0);
        EXPECT_EQ(list.out, pc_menu::settings_listing());
        EXPECT_EQ(list.err, "Note: " + problem + " This run writes no log.\n");
        const Result help = run_port({"--data", c.root.string(), "--help"}, cwd);
        EXPECT_EQ(help.code, 0);
        EXPECT_EQ(help.out, usage_text());
        // A run that needs it stops with what failed, where, and what to do.
        const Result play = run_port({"--data", c.root.string()}, cwd);
        EXPECT_EQ(play.code, 1);
        EXPECT_EQ(play.err, "ERROR: " + problem + "\n");
        EXPECT_EQ(play.err.find("filesystem error"), std::string::npos);
        // An option error still comes first.
        EXPECT_EQ(run_port({"--data", c.root.string(), "--bogus"}, cwd).err.rfind("ERROR: unknown option: --bogus", 0),
                  0u);
    }
}

TEST_F(Port, BootProbePhaseLines) {
    const Result on = run_port({"--list-settings"}, cwd, {{"QEL_BOOT_PROBE", "1"}});
    EXPECT_EQ(on.out.rfind("Timing: phase settings_loaded ", 0), 0u);
    const std::string first = on.out.substr(0, on.out.find('\n'));
    EXPECT_EQ(first.substr(first.size() - 3), " ms");
    const Result off = run_port({"--list-settings"}, cwd, {{"QEL_BOOT_PROBE", "0"}});
    EXPECT_EQ(off.out, pc_menu::settings_listing());
}

TEST_F(Port, SaveSettingsWritesTheValidatedSettings) {
    const fs::path target = scratch.path() / "saved.ini";
    const Result r = run_port({"--set", "width=800", "--save-settings", target.string()}, cwd);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Saved PC settings: " + target.string() + "\n");
    EXPECT_NE(read_file(target.string()).find("width=800"), std::string::npos);

    // Settings that fail validation are never written over the target.
    const Result refused = run_port({"--gamma", "3", "--save-settings", target.string()}, cwd);
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, "ERROR: --gamma 3: gamma must be between 0.5 and 2.5\n");
    EXPECT_NE(read_file(target.string()).find("width=800"), std::string::npos);

    // The settings file named after "=" is the one read.
    const fs::path source = scratch.path() / "source.ini";
    write_file(source.string(), "height=700\n");
    const fs::path copy = scratch.path() / "copy.ini";
    const Result joined = run_port({"--settings=" + source.string(), "--save-settings=" + copy.string()}, cwd);
    ASSERT_EQ(joined.code, 0) << joined.err;
    EXPECT_NE(read_file(copy.string()).find("height=700"), std::string::npos);
}

TEST_F(Port, SetRefusesUnknownKeysWarnsOfRepeatsAndTheFileKeepsShortFloats) {
    const fs::path target = scratch.path() / "set.ini";
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    const Case cases[] = {
        {{"--set", "no_such_key=1", "--save-settings", target.string()},
         1,
         "ERROR: --set no_such_key=1: unknown settings key: no_such_key (--list-settings lists every key)\n"},
        {{"--set", "preset=high", "--save-settings", target.string()},
         1,
         "ERROR: --set preset=high: unknown settings key: preset (no longer a setting; --list-settings lists every "
         "key)\n"},
        {{"--set", "p1_up=NoSuchKey", "--save-settings", target.string()},
         1,
         "ERROR: --set p1_up=NoSuchKey: Unknown keyboard binding: NoSuchKey (allowed for p1_up: SDL key name or "
         "empty)\n"},
        {{"--set", "rumble_strength=0.3", "--set", "rumble_strength=0.7", "--save-settings", target.string()},
         0,
         "WARNING: --set gives rumble_strength more than once; the last value (0.7) is used\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const Result r = run_port(c.args, cwd);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err, c.err);
    }
    const std::string saved = read_file(target.string());
    EXPECT_NE(saved.find("\nrumble_strength=0.7\n"), std::string::npos) << "the shortest text of the value";
    EXPECT_EQ(saved.find("\npreset="), std::string::npos);
    EXPECT_EQ(saved.find("NoSuchKey"), std::string::npos);

    // A settings line over 64 KiB is refused alone; the rest of the file loads.
    const fs::path source = scratch.path() / "long.ini";
    write_file(source.string(), "height=700\ngamma=" + std::string(70000, '1') + "\nwidth=900\n");
    const fs::path copy = scratch.path() / "long-copy.ini";
    const Result r = run_port({"--settings", source.string(), "--save-settings", copy.string()}, cwd);
    ASSERT_EQ(r.code, 0) << r.err.substr(0, 400);
    EXPECT_NE(r.err.find("line 2 skipped (longer than 65536 bytes)"), std::string::npos) << r.err.substr(0, 400);
    EXPECT_NE(r.err.find("edit or remove line 2 of " + source.string()), std::string::npos);
    EXPECT_LT(r.err.size(), 2000u) << "the line is named, not printed";
    const std::string copied = read_file(copy.string());
    EXPECT_NE(copied.find("height=700"), std::string::npos);
    EXPECT_NE(copied.find("width=900"), std::string::npos);
}

// Every setting of the file given at once with --set, as a player may write
// them on the command line: each is saved under its own key with the value
// given, and the next start reads that file back to the same settings.
TEST_F(Port, EverySettingGivenWithSetIsSavedUnderItsKeyAndReadBackAtTheNextStart) {
    const fs::path target = scratch.path() / "every.ini";
    const auto every = testing::every_key_changed();
    std::vector<std::string> args;
    for (const auto& [key, value] : every) {
        args.push_back("--set");
        args.push_back(key + "=" + value);
    }
    args.push_back("--save-settings");
    args.push_back(target.string());
    const Result r = run_port(args, cwd);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string saved = read_file(target.string());
    for (const auto& [key, value] : every)
        EXPECT_NE(saved.find("\n" + key + "=" + value + "\n"), std::string::npos) << key << "=" << value;

    const fs::path copy = scratch.path() / "every-again.ini";
    const Result again = run_port({"--settings", target.string(), "--save-settings", copy.string()}, cwd);
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(read_file(copy.string()), saved);
}

TEST_F(Port, WithoutADisplayTheErrorIsNotRepeated) {
    // Play mode, boxes allowed, but nothing to show a box on: the "ERROR: "
    // line is the whole report.
    const Result r = run_port({"--bogus"}, cwd, {{"QEL_NO_MESSAGE_BOX", kUnset}});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "ERROR: unknown option: --bogus (see --help)\n");
}

TEST_F(Port, SettingsMenuWithoutADisplaySaysSoAndEnds) {
    // No DISPLAY, no WAYLAND_DISPLAY (or a video driver that shows nothing):
    // the window could never be seen or closed.
    struct Case {
        std::map<std::string, std::string> env;
        const char* why;
    };
    const Case cases[] = {
        {{}, "DISPLAY and WAYLAND_DISPLAY are not set"},
        {{{"DISPLAY", ":77"}, {"SDL_VIDEODRIVER", "offscreen"}}, "SDL_VIDEODRIVER=offscreen shows no window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Result r = run_port({"--settings-menu", "--data", data.string()}, cwd, c.env);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, std::string("ERROR: --settings-menu needs a display, and this session has none (") + c.why +
                             "). Start it from the desktop, or change settings without a window with --set "
                             "KEY=VALUE --save-settings FILE.\n");
    }
    // Its test forms draw offscreen and need none.
    const Result render = run_port({"--settings-menu", "--menu-render-test", "2", "--data", data.string()}, cwd);
    EXPECT_EQ(render.code, 0) << render.err;
}

TEST_F(Port, BackgroundPreparerWritesNoLog) {
    const Result r = run_port({"--data", data.string(), "--list-settings"}, cwd,
                              {{"QEL_PREPARE_CASTLE_CACHE", "background"}});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::is_directory(data / "cache"));
    EXPECT_FALSE(fs::exists(data / "logs"));
    const Result other = run_port({"--data", data.string(), "--list-settings"}, cwd,
                                  {{"QEL_PREPARE_CASTLE_CACHE", "1"}});
    ASSERT_EQ(other.code, 0) << other.err;
    EXPECT_TRUE(fs::exists(data / "logs" / "qel.log"));
}

}  // namespace
}  // namespace qel
