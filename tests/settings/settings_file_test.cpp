// Settings file: golden output, round trips, line syntax, legacy values,
// migrations of older files, errors, the durable replace and damaged input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>

#include "runtime/platform/files/output_path_guard.h"
#include "runtime/settings/durable_file.h"
#include "runtime/settings/enhancement_levels.h"
#include "runtime/settings/pc_settings.h"
#include "runtime/settings/presets/profile_store.h"
#include "runtime/settings/settings_file_report.h"
#include "runtime/settings/settings_text.h"
#include "tests/settings/settings_test_util.h"
#include "tests/support/error_text.h"
#include "tests/support/hostile_files.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// What the start says after the reason a settings file is refused.
const std::string kLeftAsItIs =
    "; it is left as it is. Move it away to start with the default settings, or name another settings file with "
    "--settings FILE";

// Runs the strict read and turns its exception into text, so that tests can compare whole messages
// with EXPECT_EQ. A load that succeeds gives "(no error)", which makes a missing failure show up
// as a readable mismatch.
std::string load_error(const std::string& path) {
    try {
        PcSettings::load(path);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// Each test gets its own scratch folder and one settings path in it. The path is only a name at
// first: a test that needs a file writes it, so a save in a fresh test starts with no file there.
class SettingsFile : public ::testing::Test {
protected:
    // Replaces the file at path and reads it back strictly, so one test can call this repeatedly
    // and each call sees only its own text. A refused text throws out of here; use error_of where
    // a refusal is expected.
    PcSettings load_text(const std::string& text) {
        write_file(path, text);
        return PcSettings::load(path);
    }
    // The counterpart of load_text for texts that must be refused. It returns the message, or "(no
    // error)" if the text loaded after all.
    std::string error_of(const std::string& text) {
        write_file(path, text);
        return load_error(path);
    }
    // Must stay declared before path: members are initialised in order of declaration, and path's
    // initialiser calls dir.file().
    ScratchDir dir;
    std::string path = dir.file("qel_settings.ini");
};

// Compares byte for byte, so a new setting, a changed default or a reworded comment in the output
// needs the golden file updated with it. QEL_SETTINGS_TEST_DATA has to be a string literal, as it
// is joined to the file name by literal concatenation.
TEST_F(SettingsFile, DefaultRecordMatchesTheGoldenFile) {
    PcSettings().save(path);
    EXPECT_EQ(read_file(path), read_file(QEL_SETTINGS_TEST_DATA "/default_settings.ini"));
    // Only the settings file remains: the staging folder is gone.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"qel_settings.ini"});
}

// The cleanup must go by the folder's name, age and contents together. Each entry below fails at
// most one of these conditions, so a rule dropped from the cleanup shows up as one particular name
// missing from the final list.
TEST_F(SettingsFile, ASaveRemovesStagingFoldersThatKilledSavesLeft) {
    // What a kill during the write leaves, and entries that only look alike.
    auto staging = [&](const std::string& name, const std::vector<std::string>& files, bool old) {
        const fs::path folder = dir.path() / name;
        fs::create_directories(folder);
        for (const std::string& f : files) write_file((folder / f).string(), "x");
        // Set after the files are written, because creating a file in a folder renews the folder's
        // modification time. Done earlier, the folder would look fresh and be kept for the wrong
        // reason.
        if (old) fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::hours(1));
    };
    staging(".qel-settings-12-34", {"new.ini"}, true);     // a killed save: removed
    staging(".qel-settings-5-6", {}, true);                // killed before the file: removed
    staging(".qel-settings-7-8", {"new.ini"}, false);      // may be another save in progress: kept
    staging(".qel-settings-9-10", {"new.ini", "notes.txt"}, true);  // holds more than ours: kept
    staging(".qel-settings-x-1", {"new.ini"}, true);       // not our name: kept
    // Has the right form of name but is a plain file, so a cleanup that looked at names alone
    // would delete it.
    write_file(dir.file(".qel-settings-1-2"), "a file, not a folder");
    PcSettings().save(path);
    std::vector<std::string> names = dir.entries();
    // Sorted so that the comparison does not depend on directory order. In byte order '.' comes
    // before 'q' and digits before 'x', which gives the order of the list below.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".qel-settings-1-2", ".qel-settings-7-8", ".qel-settings-9-10",
                                               ".qel-settings-x-1", "qel_settings.ini"}));
}

TEST_F(SettingsFile, EveryKeyRoundTripsAndSavesAreRepeatable) {
    PcSettings s;
    // Starts from the defaults and moves the keys away from them. A key that the save forgets to
    // write, or the load forgets to read, then comes back as its default and the records differ.
    for (const auto& [key, value] : testing::every_key_changed()) s.set(key, value);
    s.unknown_lines = {{"future_key", "some value = 2"}};
    // One entry with a reason and one without. The text expected below shows the difference: a
    // reason adds a "# Not read:" line above the "#!" line, while an empty reason adds nothing.
    s.unread_lines = {{"vsync=maybe", "invalid boolean: maybe"}, {"a line without a reason", ""}};
    s.save(path);
    const std::string first = read_file(path);
    const PcSettings back = PcSettings::load(path);
    EXPECT_TRUE(back == s);
    // Saves the record that was read, not the original, so a load that reordered or altered the
    // kept lines would change the bytes compared next.
    back.save(path);
    EXPECT_EQ(read_file(path), first);
    EXPECT_NE(first.find("# Lines this build does not use, kept for the build that wrote them\nfuture_key=some value = 2\n"),
              std::string::npos);
    EXPECT_NE(first.find("# Not read: invalid boolean: maybe\n#! vsync=maybe\n#! a line without a reason\n"),
              std::string::npos);
}

// Nothing at the path means a first start and gives the defaults. Something there that is not a
// regular file is an error, because going on with defaults would hide the player's mistake.
TEST_F(SettingsFile, MissingFileGivesDefaultsAndAFolderIsRefused) {
    EXPECT_TRUE(PcSettings::load(dir.file("absent.ini")) == PcSettings());
    EXPECT_TRUE(PcSettings::load(dir.file("absent/deeper.ini")) == PcSettings());
    write_file(dir.file("plain"), "x");
    // A path that runs through a plain file fails on POSIX with ENOTDIR, not with the ENOENT of a
    // missing file. Both have to count as missing.
    EXPECT_TRUE(PcSettings::load(dir.file("plain/under_a_file.ini")) == PcSettings());
    fs::create_directory(dir.file("folder.ini"));
    EXPECT_EQ(load_error(dir.file("folder.ini")), "cannot read PC settings: " + dir.file("folder.ini") +
                                                      " is not a regular file" + kLeftAsItIs);
}

// Regression: a FIFO, a folder or a link to /dev/zero in the settings
// file's place stopped the start with "cannot read PC settings: <path>"
// alone. The message says why and what the player can do; the file is left
// as it is, and nothing waits on the FIFO or reads the sparse file.
TEST_F(SettingsFile, WhatIsNoSettingsFileIsRefusedWithWhyAndWhatToDo) {
    for (const test::Hostile kind : test::kHostileKinds) {
        if (kind == test::Hostile::dangling_link) continue;  // as missing: the defaults
        SCOPED_TRACE(test::hostile_name(kind));
        // Hides the fixture's member of the same name and holds the same value, so each kind is
        // made in the same place as the one before.
        const std::string path = dir.file("qel_settings.ini");
        test::make_hostile(path, kind);
        // A baseline for the bytes read by this process. The difference is taken after both reads
        // below, so the limit of 1 << 20 bytes (1 MiB) covers the strict and the forgiving read
        // together.
        const std::uint64_t read_before = test::bytes_read_so_far();
        // The sparse file is a regular file, so it is refused for its size: the limit of 16777216
        // bytes is 16 MiB, and the message also gives the actual size. The other kinds are refused
        // for their type.
        const std::string why = kind == test::Hostile::sparse_3gib
                                    ? " is larger than 16777216 bytes (" + std::to_string(test::kSparseBytes) + " bytes)"
                                    : std::string(" is not a regular file");
        EXPECT_EQ(load_error(path), "cannot read PC settings: " + path + why + kLeftAsItIs);
        SettingsLoadReport report;
        // The forgiving read forgives lines, not the kind of file: it must refuse with the same
        // words as the strict read.
        EXPECT_EQ(test::error_of([&] { PcSettings::load(path, report); }),
                  "cannot read PC settings: " + path + why + kLeftAsItIs);
        EXPECT_TRUE(test::still_hostile(path, kind));
        // Reading the sparse file up to the 16 MiB limit before refusing it would already break
        // this bound, so the size has to be checked before the contents are read.
        EXPECT_LT(test::bytes_read_so_far() - read_before, std::uint64_t(1) << 20);
    }
    const std::string link = dir.file("dangling.ini");
    // A link whose target is absent counts as a missing file and gives the defaults. Loading must
    // neither create the target nor remove the link.
    test::make_hostile(link, test::Hostile::dangling_link);
    EXPECT_TRUE(PcSettings::load(link) == PcSettings());
    EXPECT_TRUE(test::still_hostile(link, test::Hostile::dangling_link));
}

TEST_F(SettingsFile, BlankAndCommentOnlyFilesLoadAsDefaults) {
    EXPECT_TRUE(load_text("") == PcSettings());
    // Both '#' and ';' start a comment. If either line were read as a setting, 640 or 480 would
    // replace a default and the records would differ.
    EXPECT_TRUE(load_text("\n   \n# width=640\n; height=480\n\t\n") == PcSettings());
}

TEST_F(SettingsFile, LineEndsBlanksAndByteOrderMarkDoNotMatter) {
    // The last line has no line end, so this also checks that the final line is not lost without
    // one.
    const PcSettings plain = load_text("width=1280\nwindow_mode=borderless\nvolume=0.5");
    // The three bytes at the start are the UTF-8 byte order mark. Left in place they would become
    // part of the first key, and width would be stored as an unknown key. Blanks and tabs are
    // trimmed on both sides of the '=', and the '\r' goes with the line end.
    const PcSettings decorated = load_text("\xEF\xBB\xBF  width = 1280 \r\n\twindow_mode\t=\tborderless\r\nvolume =0.5\r\n");
    EXPECT_TRUE(plain == decorated);
    EXPECT_EQ(plain.width, 1280);
}

// The message starts with the line number, so each case checks the counting along with the reason.
struct LineErrorCase {
    const char* text;
    const char* message;  // after "settings file PATH, line "
};

TEST_F(SettingsFile, LineErrorsNameTheFileAndTheLine) {
    const LineErrorCase cases[] = {
        {"width=640\nheight=480\n=5\n", "3: settings line has no key"},
        {"# c\n\nvsync\n", "3: settings line missing '='"},
        {"volume=0 # quiet\n", "1: invalid decimal value: 0 # quiet"},
        {"\n\nx=1\nvsync=yes\n", "4: invalid boolean: yes"},
        {"vsync=True\n", "1: invalid boolean: True"},
        {"width=12px\n", "1: invalid integer: 12px"},
        {"width=px\n", "1: invalid integer: px"},
        {"width=99999999999\n", "1: integer out of range: 99999999999"},
        {"anisotropy=-4\n", "1: negative value: -4"},
        {"render_cap=-1\n", "1: negative frame cap"},
        {"gamma=inf\n", "1: invalid decimal value: inf"},
        {"gamma= 1.0x\n", "1: invalid decimal value: 1.0x"},
        {"crt_param.=1\n", "1: crt_param name must be letters, digits and _"},
        {"crt_param.a-b=1\n", "1: crt_param name must be letters, digits and _"},
        {"hud_scale=3\n", "1: hud_scale must be fit or integer"},
        {"hud_scale=1.5.5\n", "1: hud_scale must be fit or integer"},
        {"p2_hold_to_attack_rate=-2\n", "1: negative value: -2"},
    };
    for (const LineErrorCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(error_of(c.text), "settings file " + path + ", line " + c.message);
    }
    // All 65 characters are allowed ones, so it is the length that is refused here, under the same
    // message as a bad character.
    EXPECT_EQ(error_of("crt_param." + std::string(65, 'a') + "=1\n"),
              "settings file " + path + ", line 1: crt_param name must be letters, digits and _");
}

// These values pass the reading of their line and fail only when the whole record is checked,
// after the last line. No single line is to blame at that point, so the message carries neither
// file nor line number.
TEST_F(SettingsFile, ValidationErrorsAreNotWrapped) {
    EXPECT_EQ(error_of("hud_scale=-1\n"), "hud_scale must be one of: fit, integer");
    // 100 is a well-formed integer, but below the smallest width of 320.
    EXPECT_EQ(error_of("width=100\n"), "resolution outside supported bounds (320x240 to 16384x16384)");
}

TEST_F(SettingsFile, ParsersAcceptSignsAndExponents) {
    // The exponents work out as -5e-1 = -0.5 and .4e1 = 4. The results are exactly representable
    // as floats, so they can be compared with EXPECT_EQ.
    const PcSettings s = load_text("width=+1280\nbrightness=-5e-1\ngamma=+2\ncustom_aspect=.4e1\n");
    EXPECT_EQ(s.width, 1280);
    EXPECT_EQ(s.brightness, -0.5f);
    EXPECT_EQ(s.gamma, 2.0f);
    EXPECT_EQ(s.custom_aspect, 4.0f);
}

TEST_F(SettingsFile, UnknownKeysAreKeptInFirstPlaceWithTheLastValue) {
    const PcSettings s = load_text("Width=640\nzeta=1\nalpha=2\nzeta=3\n");
    // Keys are case-sensitive: "Width" is an unknown key, and the real width stays at its default
    // of 1920.
    EXPECT_EQ(s.width, 1920);
    // Four lines give three entries, because the second zeta overwrites the value of the first and
    // keeps its place ahead of alpha.
    ASSERT_EQ(s.unknown_lines.size(), 3u);
    EXPECT_EQ(s.unknown_lines[0].key, "Width");
    EXPECT_EQ(s.unknown_lines[1].key, "zeta");
    EXPECT_EQ(s.unknown_lines[1].value, "3");
    s.save(path);
    const std::string text = read_file(path);
    const std::size_t comment = text.find("# Lines this build does not use");
    ASSERT_NE(comment, std::string::npos);
    // Searched from the comment onwards, so the line has to stand in the block of kept lines and
    // not among the settings.
    EXPECT_NE(text.find("Width=640\n", comment), std::string::npos);
}

// Regression: a file of 32,000 unknown lines took seconds to load, for the
// nearest known key was searched once per line and a line that broke the
// record read every line before it again. Each line is still reported, with
// its nearest key; the kept lines and the settings are as one pass gives.
TEST_F(SettingsFile, ThirtyTwoThousandUnknownLinesLoadEachReported) {
    // For each text: how many lines are reported as unknown, how many distinct keys the record
    // keeps, and how many bad lines are skipped. Reports count lines, the record counts keys, so
    // repeats raise only the first number.
    struct Case {
        const char* what;
        std::string text;
        std::size_t unknown, kept, skipped;
    };
    std::string same, many, broken;
    // i % 500 gives 500 different keys, which stays under the 512 unknown lines that a settings
    // file keeps. The bad width follows i = 0, 100, ... 31900, which makes 32000 / 100 = 320 of
    // them.
    for (int i = 0; i < 32000; ++i) {
        same += "mystery_key=" + std::to_string(i) + "\n";
        many += "unknown_" + std::to_string(i % 500) + "=" + std::to_string(i) + "\n";
        broken += "unknown_" + std::to_string(i % 500) + "=" + std::to_string(i) + "\n";
        if (i % 100 == 0) broken += "width=-5\n";
    }
    const Case cases[] = {
        {"one key on every line", same, 32000, 1, 0},
        {"500 keys in turn", many, 32000, 500, 0},
        {"500 keys in turn and a bad width every 100 lines", broken, 32000, 500, 320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, c.text);
        SettingsLoadReport report;
        const PcSettings s = PcSettings::load(path, report);
        ASSERT_EQ(report.unknown.size(), c.unknown);
        for (const UnknownSettingsKey& u : report.unknown) ASSERT_FALSE(u.nearest.empty()) << u.line;
        // In all three texts the last line is an unknown one, since 31999 is not a multiple of
        // 100. Its number therefore equals the count of line ends, for example 32000 + 320 = 32320
        // in the third text.
        EXPECT_EQ(report.unknown.back().line, std::size_t(std::count(c.text.begin(), c.text.end(), '\n')));
        // However the load speeds up its search, it must give the same answer as a direct call for
        // the same key.
        EXPECT_EQ(report.unknown.front().nearest, nearest_settings_key(report.unknown.front().key));
        ASSERT_EQ(s.unknown_lines.size(), c.kept);
        // The key that was first seen last is unknown_499, and 31999 % 500 = 499, so it also
        // received the last value. With a single key the same value stands in the only entry.
        EXPECT_EQ(s.unknown_lines.back().value, "31999");
        EXPECT_EQ(report.skipped.size(), c.skipped);
        EXPECT_EQ(s.width, PcSettings{}.width);  // each bad width skipped
    }
}

TEST_F(SettingsFile, KnownKeyLastOccurrenceWins) {
    EXPECT_EQ(load_text("width=800\nwidth=1024\n").width, 1024);
    // Repeated crt_param names follow the same rule as unknown keys: gain keeps its first place
    // and takes the last value, so there are two entries and not three.
    const PcSettings s = load_text("crt_param.gain=1\ncrt_param.bias=2\ncrt_param.gain=3\n");
    ASSERT_EQ(s.crt_params.size(), 2u);
    EXPECT_EQ(s.crt_params[0].name, "gain");
    EXPECT_EQ(s.crt_params[0].value, 3.0f);
}

// Retired keys are recognised and then discarded. Treated as unknown they would be kept and
// written back by every later save.
TEST_F(SettingsFile, RetiredKeysAreDroppedAndPresetIsIgnored) {
    const PcSettings s = load_text("preset=high\nbeam_gain=2\nmovies=1\n");
    EXPECT_TRUE(s == PcSettings());
    EXPECT_TRUE(s.unknown_lines.empty());
    s.save(path);
    // The leading line end matters: crt_preset= is a valid key, and a search for "preset=" alone
    // would find it.
    EXPECT_EQ(read_file(path).find("\npreset="), std::string::npos);
    PcSettings t;
    // set() takes the key without an error, so callers that still pass it go on working, but the
    // value has no effect.
    EXPECT_NO_THROW(t.set("preset", "maximum"));
    EXPECT_EQ(t.preset, "custom");
}

// The check is a predicate and not an expected value, because some old lines change two settings
// at once.
struct LegacyCase {
    const char* line;
    std::function<bool(const PcSettings&)> check;
};

TEST_F(SettingsFile, LegacyValuesAreTranslated) {
    // Old values with no exact equal today are split over two settings. ray_traced_lighting=path
    // becomes ultra with ray_traced_gi high, and extreme becomes ultra with ray_traced_gi off.
    // Fractional hud_scale numbers such as 1.5 and .5 become fit.
    const LegacyCase cases[] = {
        {"gore=1", [](const PcSettings& s) { return s.gore == "medium"; }},
        {"gore=0", [](const PcSettings& s) { return s.gore == "off"; }},
        {"crt_preset=arcade_medium_res_hdr", [](const PcSettings& s) { return s.crt_preset == "arcade_cabinet"; }},
        {"crt_preset=none", [](const PcSettings& s) { return s.crt_preset == "off"; }},
        {"hud_scale=1.5", [](const PcSettings& s) { return s.hud_scale == "fit"; }},
        {"hud_scale=.5", [](const PcSettings& s) { return s.hud_scale == "fit"; }},
        {"ray_traced_lighting=path",
         [](const PcSettings& s) { return s.ray_traced_lighting == "ultra" && s.ray_traced_gi == "high"; }},
        {"ray_traced_lighting=extreme",
         [](const PcSettings& s) { return s.ray_traced_lighting == "ultra" && s.ray_traced_gi == "off"; }},
        {"ray_traced_gi=ultra", [](const PcSettings& s) { return s.ray_traced_gi == "high"; }},
        {"lighting_mood=faithful", [](const PcSettings& s) { return s.lighting_mood == "arcade"; }},
        {"lighting_mood=moody", [](const PcSettings& s) { return s.lighting_mood == "enhanced"; }},
        {"geometry_detail=1", [](const PcSettings& s) { return s.geometry_detail == "enhanced"; }},
        {"frame_generation=interpolation",
         [](const PcSettings& s) { return s.frame_generation == "off" && s.interpolation; }},
    };
    // In each text interpolation=0 stands before the old line. For frame_generation=interpolation
    // the setting can therefore end up on only if translating that line turned it on.
    for (const LegacyCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Later lines of the file keep the migrations out of the way.
        EXPECT_TRUE(c.check(load_text(std::string("interpolation=0\n") + c.line + "\nprojectile_feedback=off\n"
                                      "summoning_effects=off\nspecial_fx_tiered=1\nkeep_hero_weapon=off\n"
                                      "pickup_models=off\n")));
    }
}

TEST_F(SettingsFile, CrtParamLinesAppendAndWriteBack) {
    // The name is kept as typed, capitals and digits included. 0.125 is exact in binary, so it is
    // written back with the same digits.
    const PcSettings s = load_text("crt_param.Curvature_2=0.125\n");
    ASSERT_EQ(s.crt_params.size(), 1u);
    s.save(path);
    EXPECT_NE(read_file(path).find("\ncrt_param.Curvature_2=0.125\n"), std::string::npos);
}

// A file without a widescreen line gets the setting from its aspect ratio. For a custom ratio the
// switch lies between 1.34 and 1.35, just above 4:3 (1.333...). An explicit widescreen line wins
// over the ratio, as the last case shows.
TEST_F(SettingsFile, AspectRatioOfOldFilesDecidesWidescreen) {
    EXPECT_FALSE(load_text("aspect_ratio=4:3\n").widescreen);
    EXPECT_FALSE(load_text("aspect_ratio=custom\ncustom_aspect=1.34\n").widescreen);
    EXPECT_TRUE(load_text("aspect_ratio=custom\ncustom_aspect=1.35\n").widescreen);
    EXPECT_TRUE(load_text("aspect_ratio=16:9\n").widescreen);
    EXPECT_TRUE(load_text("aspect_ratio=4:3\nwidescreen=1\n").widescreen);
}

// One old setting was split in two, so its value is passed on to both. A successor with a line of
// its own keeps that value: projectile_feedback=off is not overwritten by damage_reactions=on.
TEST_F(SettingsFile, DamageReactionsSeedItsSuccessors) {
    const PcSettings s = load_text("damage_reactions=on\n");
    EXPECT_EQ(s.projectile_feedback, "on");
    EXPECT_EQ(s.summoning_effects, "on");
    const PcSettings kept = load_text("damage_reactions=on\nprojectile_feedback=off\n");
    EXPECT_EQ(kept.projectile_feedback, "off");
}

// A file of an older build that held an enhancement level before special_fx
// had tiers, keep_hero_weapon and pickup_models.
std::string older_level_file(int level) {
    // Built from today's preset and today's writer, then cut down, so the text keeps up with new
    // settings without a stored sample file.
    PcSettings s;
    apply_enhancement_preset(s, level);
    std::string full = settings_text(s);
    std::string out;
    std::size_t pos = 0;
    while (pos < full.size()) {
        // Relies on settings_text ending each line, the last one included, with a line end, so
        // that a search from the start of a line finds one.
        std::size_t end = full.find('\n', pos);
        std::string line = full.substr(pos, end - pos);
        pos = end + 1;
        // These keys are removed and not set to off, since an older file had no such lines. Their
        // absence is what the load can tell the file's age by.
        if (line.rfind("special_fx_tiered=", 0) == 0 || line.rfind("keep_hero_weapon=", 0) == 0 ||
            line.rfind("pickup_models=", 0) == 0)
            continue;
        // The '=' in the prefix keeps this from matching special_fx_tiered. The value is forced to
        // off so that the load itself has to work out the tier.
        if (line.rfind("special_fx=", 0) == 0) line = "special_fx=off";
        out += line + "\n";
    }
    return out;
}

// The file says special_fx=off although its other settings are those of a level. The load must
// recognise the level regardless and raise special_fx to that level's tier: standard for 2, high
// for 4.
TEST_F(SettingsFile, OlderEnhancementFilesAreLiftedToTheirLevel) {
    for (int level : {2, 4}) {
        SCOPED_TRACE(level);
        const PcSettings s = load_text(older_level_file(level));
        EXPECT_EQ(matching_enhancement_preset(s), level);
        EXPECT_EQ(s.special_fx, level == 2 ? "standard" : "high");
        EXPECT_TRUE(s.special_fx_tiered);
    }
    // A file that matches no level keeps its special_fx.
    const PcSettings custom = load_text("special_fx=off\ngore=extreme\n");
    // The old value is raised only as part of a recognised level. Here off may be the player's own
    // choice, so it must survive.
    EXPECT_EQ(custom.special_fx, "off");
    EXPECT_EQ(custom.keep_hero_weapon, "off");
}

// Floats near 123456789 are 8 apart, so the stored value is really 123456792 and that is what gets
// written. 0.7f is written as 0.7 and not with the extra digits it has as a double. Large and tiny
// values switch to exponents, as in 1e+09 and 1e-05.
TEST_F(SettingsFile, FloatsAreWrittenAsTheShortestTextThatReadsBackTheSameValue) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {{1.0f, "1"},          {80.0f, "80"},       {0.7f, "0.7"},
                          {1.7777778f, "1.7777778"}, {0.00001f, "1e-05"}, {-0.25f, "-0.25"},
                          {123456789.0f, "123456792"}, {1e9f, "1e+09"},   {3.4028235e38f, "3.4028235e+38"}};
    for (const Case& c : cases) EXPECT_EQ(settings_float_text(c.value), c.text);
    // Every written value reads back as the same float, through the file.
    PcSettings s;
    for (const float v : {0.7f, 0.1f, 0.35f, 0.9999999f, 0.00001f, 0.123456789f}) {
        SCOPED_TRACE(v);
        s.rumble_strength = v;
        s.save(path);
        // Compared exactly on purpose: a tolerance would hide the loss of the last bit, and a
        // setting would then drift a little with each save.
        EXPECT_EQ(PcSettings::load(path).rumble_strength, v);
        // The line end is part of the search, so a value written with extra digits after the
        // expected ones does not pass.
        EXPECT_NE(read_file(path).find("rumble_strength=" + settings_float_text(v) + "\n"), std::string::npos);
    }
}

// set() is stricter than a load about unknown keys: it throws and does not keep the key in
// unknown_lines, since there is no file line to preserve.
TEST(SettingsSet, TrimsAndRejectsUnknownKeysUnchanged) {
    PcSettings s;
    s.set("  width ", " 1280\t");
    EXPECT_EQ(s.width, 1280);
    try {
        s.set(" no_such_key ", "1");
        FAIL();
    } catch (const std::runtime_error& e) {
        // The message quotes the key as it was passed, before trimming, which accounts for the two
        // blanks after the colon and the one at the end.
        EXPECT_STREQ(e.what(), "unknown settings key:  no_such_key ");
    }
    EXPECT_TRUE(s.unknown_lines.empty());
    // A copy taken before the failing calls. Comparing with it shows that a refused value leaves
    // no partial change behind.
    const PcSettings before = s;
    EXPECT_THROW(s.set("vsync", "maybe"), std::runtime_error);
    EXPECT_THROW(s.set("crt_param.x-y", "1"), std::runtime_error);
    EXPECT_TRUE(s == before);
    s.set("width", "1");  // set never validates
    EXPECT_EQ(s.width, 1);
}

// For tests that replace the rename and sleep hooks, which are shared by the whole process.
// TearDown also runs after a failed assertion, so the hooks cannot leak into the next test and
// make its saves fail.
class SettingsSave : public SettingsFile {
protected:
    void TearDown() override { settings_io::reset_file_system_hooks(); }
};

// Counters at namespace scope, because the hooks are plain function pointers and cannot carry
// captured state. They outlive a test, so each test that uses them sets them again first.
int g_rename_calls = 0;
int g_sleeps = 0;
int g_rename_errno = EBUSY;
// Behaves as rename() does on failure: it returns -1 with the reason in errno. The caller reads
// errno to decide whether to try again.
int failing_rename(const char*, const char*) {
    ++g_rename_calls;
    errno = g_rename_errno;
    return -1;
}
// Takes the place of the real wait, so the test does not spend 40 x 50 ms = 2 seconds asleep, and
// still checks the length of each pause.
void counting_sleep(unsigned ms) {
    EXPECT_EQ(ms, 50u);
    ++g_sleeps;
}

// EBUSY may pass, for instance while another program holds the file, so the replace is tried again
// before giving up. The old file has to stay whole throughout.
TEST_F(SettingsSave, BusyTargetIsRetriedFortyTimesThenLeftAlone) {
    write_file(path, "width=800\n");
    g_rename_calls = g_sleeps = 0;
    g_rename_errno = EBUSY;
    settings_io::file_system_hooks() = {&failing_rename, &counting_sleep};
    try {
        PcSettings().save(path);
        FAIL();
    } catch (const std::runtime_error& e) {
        // rfind with position 0 looks only at the start of the text, so this is a "starts with"
        // check. The system's own wording after the bracket is left out of the comparison.
        EXPECT_EQ(std::string(e.what()).rfind("cannot replace PC settings: " + path + " (", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find(". Nothing was changed; make sure " + path + " is a file you may replace"),
                  std::string::npos)
            << e.what();
    }
    // The first attempt plus 40 retries, with one pause before each retry: 41 calls and 40 sleeps.
    EXPECT_EQ(g_rename_calls, 41);
    EXPECT_EQ(g_sleeps, 40);
    EXPECT_EQ(read_file(path), "width=800\n");
    // The staging folder has to be removed after a failed replace too, not only after a good one.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"qel_settings.ini"});
}

// Waiting does not help against EACCES, so the save fails on the first call without a pause.
// Retrying would only hold the player up for two seconds.
TEST_F(SettingsSave, PermanentReplaceErrorsAreNotRetried) {
    g_rename_calls = g_sleeps = 0;
    g_rename_errno = EACCES;
    settings_io::file_system_hooks() = {&failing_rename, &counting_sleep};
    EXPECT_THROW(PcSettings().save(path), std::runtime_error);
    EXPECT_EQ(g_rename_calls, 1);
    EXPECT_EQ(g_sleeps, 0);
}

TEST_F(SettingsSave, FailuresSayWhatFailedAndWhatToDo) {
    // The parts of the message around the operating system's text. That text differs between
    // systems, so the two parts are checked separately and it is not.
    struct Case {
        const char* name;
        fs::path folder;
        std::string failed;  // after "cannot save PC settings to TARGET: "
        std::string advice;  // after the system's text
    };
    // A vector and not an array, because the read-only case is added only where the permissions
    // would really stop the write.
    std::vector<Case> cases = {
        {"missing folder", dir.path() / "gone", "its folder " + (dir.path() / "gone").string() + " cannot be opened",
         "). Nothing was changed; create that folder or name another settings file with --settings PATH."},
    };
    // Root writes into read-only folders.
    if (::geteuid() != 0) {
        fs::create_directory(dir.path() / "locked");
        // Read and search permission without write: the folder can still be opened, so the save
        // gets past that step and fails only when it makes its new file. That gives a different
        // message from the missing folder.
        fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({"read-only folder", dir.path() / "locked",
                         "no new file can be made in its folder " + (dir.path() / "locked").string(),
                         "). Nothing was changed; make the folder writable or name another settings file with "
                         "--settings PATH (or another data folder with --data DIR)."});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = (c.folder / "qel_settings.ini").string();
        std::string message;
        try {
            PcSettings().save(target);
            ADD_FAILURE() << "saved";
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        EXPECT_EQ(message.rfind("cannot save PC settings to " + target + ": " + c.failed + " (", 0), 0u) << message;
        EXPECT_NE(message.find(c.advice), std::string::npos) << message;
        // The staging folder's made-up name is nothing the user could act on.
        EXPECT_EQ(message.find(".qel-settings-"), std::string::npos) << message;
        EXPECT_EQ(message.find("new.ini"), std::string::npos) << message;
    }
    // Write permission is given back so that the test does not leave a locked folder behind.
    if (::geteuid() != 0) fs::permissions(dir.path() / "locked", fs::perms::owner_all);
}

// Three refusals that must come before the old file is touched: a record that does not validate,
// an empty path and a target registered with the guard as an input.
TEST_F(SettingsSave, InvalidRecordEmptyPathAndGuardRefusalsWriteNothing) {
    write_file(path, "width=800\n");
    PcSettings bad;
    bad.volume = 3.0f;
    EXPECT_THROW(bad.save(path), std::runtime_error);
    // An empty path is a caller's mistake, not a failure of the file system, so it has an
    // exception type of its own.
    EXPECT_THROW(PcSettings().save(""), std::invalid_argument);
    OutputPathGuard guard;
    // Marks the very file the save would replace as one of the run's inputs. Without the guard
    // argument the same save would be allowed.
    guard.add_input(path, "game data", false);
    EXPECT_THROW(PcSettings().save(path, &guard), std::runtime_error);
    EXPECT_EQ(read_file(path), "width=800\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"qel_settings.ini"});
}

// Regression: a settings file that is a symbolic link to a good file was
// refused ("output target must not be a symbolic link"). It is read through
// the link, and a save replaces the file it names, staged in that file's
// own folder, the link kept; a chain of links and a relative link alike. A
// link to a file the run must not write is still refused, nothing changed.
TEST_F(SettingsSave, ASaveThroughASymbolicLinkReplacesTheFileItNamesAndKeepsTheLink) {
    // The real file and the links live in different folders. Staging beside the link and staging
    // beside the real file can thus be told apart, and only the second keeps the final rename
    // inside the file's own folder.
    const fs::path synced = dir.path() / "synced";
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directories(synced);
    fs::create_directories(elsewhere);
    const fs::path real = synced / "qel_settings.ini";
    // Holds a function and not a ready path, because the folder of links is emptied before each
    // case and the link has to be made after that.
    struct Case {
        const char* what;
        std::function<fs::path()> link;  // made over a fresh good file
    };
    const Case cases[] = {
        {"an absolute link", [&] { fs::create_symlink(real, elsewhere / "a.ini"); return elsewhere / "a.ini"; }},
        {"a relative link", [&] { fs::create_symlink("../synced/qel_settings.ini", elsewhere / "r.ini"); return elsewhere / "r.ini"; }},
        {"a link to a link", [&] {
             fs::create_symlink(real, elsewhere / "first.ini");
             // A relative target is resolved from the folder of the link that holds it, not from
             // the working folder, so the bare name finds first.ini next to it.
             fs::create_symlink("first.ini", elsewhere / "second.ini");
             return elsewhere / "second.ini";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        // Written anew for each case, since the case before left width=1024 in it. Otherwise the
        // check for 800 would fail from the second case on.
        write_file(real.string(), "width=800\n");
        const fs::path link = c.link();
        PcSettings s = PcSettings::load(link.string());
        EXPECT_EQ(s.width, 800);
        s.width = 1024;
        s.save(link.string());
        // Renaming onto the link's own path would replace the link with a regular file. The
        // settings would still load through that path, so only this check and the one on the real
        // file notice it.
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(PcSettings::load(real.string()).width, 1024);
        EXPECT_EQ(PcSettings::load(link.string()).width, 1024);
        // Staged beside the file it replaced and gone again.
        std::vector<std::string> in_synced;
        for (const auto& e : fs::directory_iterator(synced)) in_synced.push_back(e.path().filename().string());
        EXPECT_EQ(in_synced, std::vector<std::string>{"qel_settings.ini"});
    }
    // A loop of links leads to no file: the save says so and what to do.
    fs::create_symlink("loop_b.ini", elsewhere / "loop_a.ini");
    // Each link names the other, so following them never ends at a file, and the system reports an
    // error instead of a target.
    fs::create_symlink("loop_a.ini", elsewhere / "loop_b.ini");
    const std::string loop = (elsewhere / "loop_a.ini").string();
    EXPECT_EQ(test::error_of<std::runtime_error>([&] { PcSettings().save(loop); })
                  .rfind("cannot save PC settings to " + loop + ": it is a symbolic link that leads to no file (", 0),
              0u);
    // Puts 800 back, because the last case above saved 1024, and the final check needs a known
    // text.
    write_file(real.string(), "width=800\n");
    const fs::path link = elsewhere / "guarded.ini";
    fs::create_symlink(real, link);
    OutputPathGuard guard;
    // The guard is told of the real file and not of the link. A save that checked only the path it
    // was given would see no match and overwrite the input.
    guard.add_input(real, "original disk image", false);
    EXPECT_THROW(PcSettings().save(link.string(), &guard), std::runtime_error);
    EXPECT_EQ(read_file(real.string()), "width=800\n");
}

// A bare file name has no folder part, so the save has to use the working folder for its staging
// folder instead of failing on an empty folder name.
TEST_F(SettingsSave, SavesBesideAPortableProgramInTheWorkingFolder) {
    // The working folder belongs to the whole process, so it is put back before the test ends. The
    // saves in between use EXPECT and not ASSERT, because a failing ASSERT would return before
    // that line.
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_NO_THROW(PcSettings().save("qel_settings.ini"));
    // Built from the bare name while the scratch folder is the working folder. Its folder is
    // compared below, after the working folder has changed back, with the full path of the scratch
    // folder.
    ProfileStore profiles("qel_settings.ini");
    EXPECT_NO_THROW(profiles.save("Portable", PcSettings(), false));
    fs::current_path(old);
    EXPECT_TRUE(PcSettings::load(path) == PcSettings());
    EXPECT_EQ(profiles.folder, dir.path().string());
    // The profile's name "Portable" appears in lower case in its file name.
    EXPECT_TRUE(fs::is_regular_file(dir.file("qel_profile.portable.ini")));
}

TEST_F(SettingsFile, HostileListsStopGrowingAndFailValidation) {
    std::string many;
    // The keys are all different, since repeats would share one entry and never reach the limit.
    // The message names no line, because the limit is a rule about the whole record.
    for (int i = 0; i < 2000; ++i) many += "unknown_" + std::to_string(i) + "=x\n";
    EXPECT_EQ(error_of(many), "too many unrecognised settings lines");
    std::string params;
    for (int i = 0; i < 2000; ++i) params += "crt_param.p" + std::to_string(i) + "=1\n";
    EXPECT_EQ(error_of(params), "too many crt_param lines");
}

// The forgiving read: the lines it cannot read are skipped (their settings
// keep their defaults) and kept; unknown keys are reported with the nearest
// known key; a save writes the unread lines back as marked comments, which
// the next read keeps again.
TEST_F(SettingsFile, ForgivingReadSkipsBadLinesAndASaveKeepsThemCommented) {
    // One line for each outcome: good values, an unreadable value, no key, no '=', a known key in
    // the wrong case, an unknown key, a readable value out of range, and a key that belongs to
    // another part of the program. Further down, line numbers and counts depend on this order.
    const std::string text =
        "width=1280\n"
        "vsync=maybe\n"
        "=5\n"
        "just words\n"
        "WIDTH=1600\n"
        "nosuch=1\n"
        "gamma=9\n"
        "volume=0.5\n"
        "update_endpoint=https://updates.example/latest\n";
    write_file(path, text);
    EXPECT_EQ(load_error(path), "settings file " + path + ", line 2: invalid boolean: maybe")
        << "the strict read still refuses the file";

    SettingsLoadReport report;
    const PcSettings s = PcSettings::load(path, report);
    EXPECT_EQ(s.width, 1280);
    EXPECT_TRUE(s.vsync) << "default";
    EXPECT_FLOAT_EQ(s.gamma, 1.0f) << "a value the record cannot take is skipped like a bad one";
    EXPECT_FLOAT_EQ(s.volume, 0.5f);
    EXPECT_EQ(report.path, path);
    struct Skip {
        std::size_t line;
        const char* text;
        const char* reason;
    };
    const Skip skips[] = {{2, "vsync=maybe", "invalid boolean: maybe"},
                          {3, "=5", "settings line has no key"},
                          {4, "just words", "settings line missing '='"},
                          {7, "gamma=9", "gamma must be between 0.5 and 2.5"}};
    // ASSERT and not EXPECT, because the loop below indexes both lists up to this size.
    ASSERT_EQ(report.skipped.size(), std::size(skips));
    ASSERT_EQ(s.unread_lines.size(), std::size(skips));
    for (std::size_t i = 0; i < std::size(skips); ++i) {
        EXPECT_EQ(report.skipped[i].line, skips[i].line);
        EXPECT_EQ(report.skipped[i].text, skips[i].text);
        EXPECT_EQ(report.skipped[i].reason, skips[i].reason);
        EXPECT_EQ(s.unread_lines[i].text, skips[i].text);
        EXPECT_EQ(s.unread_lines[i].reason, skips[i].reason);
    }
    // Two reports but three kept lines: update_endpoint is kept like WIDTH and nosuch, yet draws
    // no warning because something else reads it.
    ASSERT_EQ(report.unknown.size(), 2u) << "the update endpoint is read by the release check";
    EXPECT_EQ(report.unknown[0].line, 5u);
    EXPECT_EQ(report.unknown[0].key, "WIDTH");
    EXPECT_EQ(report.unknown[0].nearest, "width");
    EXPECT_EQ(report.unknown[1].key, "nosuch");
    EXPECT_FALSE(report.unknown[1].nearest.empty());
    ASSERT_EQ(s.unknown_lines.size(), 3u) << "unknown lines are kept as before";

    const std::vector<std::string> warnings = settings_load_warnings(report);
    // The four skipped lines come first and the two unknown keys after them, so index 4 is the
    // first unknown key, WIDTH.
    ASSERT_EQ(warnings.size(), 6u);
    EXPECT_EQ(warnings[0], "settings file " + path +
                               ", line 2 skipped (invalid boolean: maybe): vsync=maybe. Its setting keeps its "
                               "default; the line is kept, commented out, when the settings are saved.");
    EXPECT_EQ(warnings[4], "settings file " + path +
                               ", line 5: unknown key WIDTH (the nearest known key is width); the line is kept but "
                               "not used.");
    const std::vector<std::string> notes = settings_load_menu_notes(report);
    // The menu shows the path once as a heading, so its notes do not repeat it on each line as the
    // console warnings do.
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ(notes[0], "Settings file " + path + ":");
    EXPECT_EQ(notes[1], "Line 2 skipped (invalid boolean: maybe): vsync=maybe");

    s.save(path);
    const std::string saved = read_file(path);
    EXPECT_NE(saved.find("# Not read: invalid boolean: maybe\n#! vsync=maybe\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("# Not read: settings line missing '='\n#! just words\n"), std::string::npos) << saved;
    // The saved file reads without complaint, keeps the unread lines, and a
    // second save writes the same bytes.
    SettingsLoadReport again;
    const PcSettings back = PcSettings::load(path, again);
    // The bad lines now stand behind "#!" marks. They are read back as kept lines and not reported
    // again, so the player is warned once and not at each start.
    EXPECT_TRUE(again.skipped.empty());
    EXPECT_TRUE(back == s);
    EXPECT_TRUE(PcSettings::load(path) == s) << "the strict read takes the saved file too";
    // If the marks were treated as ordinary text, each save would add another layer of them. Equal
    // bytes show that this does not happen.
    back.save(path);
    EXPECT_EQ(read_file(path), saved);
}

// Regression: the warnings printed a line's bytes as they were, so a file
// could send terminal control sequences (or megabytes) to the console.
TEST_F(SettingsFile, WarningsShowTheFilesBytesEscapedAndCut) {
    // The first line holds an escape sequence that clears a terminal, a byte that is not valid
    // UTF-8 and 500 letters. The second holds one that sets the window title. Neither can be read
    // as a setting, so both end up in the warnings with their text.
    write_file(path, "vsync=\x1b[2J\xff" + std::string(500, 'y') + "\n\x1b]0;title\x07=1\n");
    SettingsLoadReport report;
    (void)PcSettings::load(path, report);
    std::vector<std::string> shown = settings_load_warnings(report);
    const std::vector<std::string> notes = settings_load_menu_notes(report);
    shown.insert(shown.end(), notes.begin(), notes.end());
    ASSERT_GE(shown.size(), 2u);
    for (const std::string& line : shown) {
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        EXPECT_EQ(line.find('\xff'), std::string::npos) << line;
        EXPECT_EQ(line.find('\x07'), std::string::npos) << line;
        // The bound covers the path and the fixed wording as well as the quoted text, which has to
        // be cut for the line to stay under it.
        EXPECT_LT(line.size(), 700u) << line;
    }
    // Escaped as visible characters: a backslash, 'x' and two hex digits for each byte, so the
    // player can still see what the file holds.
    EXPECT_NE(shown[0].find("vsync=\\x1b[2J\\xffyyy"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("yyy..."), std::string::npos) << shown[0];
    EXPECT_NE(shown[1].find("): \\x1b]0;title\\x07=1."), std::string::npos) << shown[1];
}

TEST_F(SettingsFile, ForgivingReadBlamesOnlyLinesThatBreakTheRecord) {
    // Player 2 takes player 1's controller, which player 1 then gives up: the
    // record is valid once all lines are read, so only the unreadable line
    // is skipped.
    write_file(path, "vsync=maybe\np1_gamepad_device=pad-a\np2_gamepad_device=pad-a\np1_gamepad_device=pad-b\n");
    SettingsLoadReport report;
    PcSettings s = PcSettings::load(path, report);
    EXPECT_EQ(report.skipped.size(), 1u);
    EXPECT_EQ(s.gamepad_device[0], "pad-b");
    EXPECT_EQ(s.gamepad_device[1], "pad-a");

    // When the record does not validate, the line that breaks it is found.
    write_file(path, "p1_gamepad_device=pad-a\np2_gamepad_device=pad-a\nwindow_mode=full\nkey_test=F1\np1_attack=Escape\n");
    // The same report is passed again. The count of 4 below shows that a load replaces the earlier
    // contents and does not add to them.
    s = PcSettings::load(path, report);
    ASSERT_EQ(report.skipped.size(), 4u);
    EXPECT_EQ(report.skipped[0].line, 2u);
    EXPECT_EQ(report.skipped[0].reason, "a gamepad device is assigned to more than one player");
    EXPECT_EQ(report.skipped[1].reason, "window mode must be windowed, borderless, or fullscreen");
    EXPECT_EQ(report.skipped[2].reason, "F1 and Escape are reserved for the PC settings menu");
    EXPECT_EQ(report.skipped[3].reason, "F1 and Escape are reserved for the PC settings menu");
    EXPECT_EQ(s.key_bindings[0][4], "J") << "the menu's own key never became a player's";
    EXPECT_EQ(s.gamepad_device[0], "pad-a");
    // The refused line leaves player 2 at the default, not at some value tried along the way.
    EXPECT_EQ(s.gamepad_device[1], "auto");
    EXPECT_NO_THROW(s.validate());

    // A missing file is the defaults with nothing to report.
    s = PcSettings::load(dir.file("absent.ini"), report);
    EXPECT_TRUE(s == PcSettings());
    EXPECT_TRUE(report.empty());
    EXPECT_EQ(report.path, dir.file("absent.ini"));
}

TEST_F(SettingsFile, ForgivingReadRefusesWhatIsNoSettingsFileAndLeavesIt) {
    std::string words;
    // 600 lines without '=', more than the 512 unreadable lines allowed. Skipping them all and
    // then saving would turn someone's document into a settings file.
    for (int i = 0; i < 600; ++i) words += "This is a line of some other document number " + std::to_string(i) + "\n";
    write_file(path, words);
    SettingsLoadReport report;
    try {
        PcSettings::load(path, report);
        ADD_FAILURE() << "a document of 600 unreadable lines loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot read PC settings: " + path +
                                             " has more than 512 lines that cannot be read; it does not look like a "
                                             "settings file" + kLeftAsItIs);
    }
    EXPECT_EQ(read_file(path), words);
    // Unknown settings past the 512 a file keeps count among the lines not
    // read, and the refusal says how many of them there were.
    std::string mixed;
    // Of the 700 unknown settings 512 are kept and 700 - 512 = 188 count as not read. The 400
    // lines of text alone would stay under the limit, but 188 + 400 = 588 goes past it.
    for (int i = 0; i < 700; ++i) mixed += "later_setting_" + std::to_string(i) + "=on\n";
    for (int i = 0; i < 400; ++i) mixed += "A line of a letter " + std::to_string(i) + "\n";
    write_file(path, mixed);
    EXPECT_EQ(test::error_of([&] { PcSettings::load(path, report); }),
              "cannot read PC settings: " + path +
                  " has more than 512 lines that cannot be read (188 of them name settings this program does not "
                  "know, past the 512 such lines a settings file keeps); it does not look like a settings file" +
                  kLeftAsItIs);
    EXPECT_EQ(read_file(path), mixed);
    fs::create_directory(dir.file("folder.ini"));
    EXPECT_THROW(PcSettings::load(dir.file("folder.ini"), report), std::runtime_error);
}

TEST_F(SettingsFile, ALineTooLongToKeepIsRefusedAloneAndTheRestLoads) {
    // A line over 64 KiB, with or without '=', between two good lines.
    for (const std::string& long_line : {"gamma=" + std::string(70000, '1'), std::string(70000, 'x')}) {
        SCOPED_TRACE(long_line.substr(0, 8));
        // The good line after the long one checks that reading goes on at the next line end, and
        // not somewhere inside the long line.
        const std::string text = "width=800\n" + long_line + "\nheight=600\n";
        write_file(path, text);
        SettingsLoadReport report;
        PcSettings s;
        ASSERT_NO_THROW(s = PcSettings::load(path, report));
        EXPECT_EQ(s.width, 800);
        EXPECT_EQ(s.height, 600);
        ASSERT_EQ(report.skipped.size(), 1u);
        EXPECT_EQ(report.skipped[0].line, 2u);
        // Tells this skip apart from the others: the line will not be written back by a save, so
        // its warning asks the player to edit or remove it in the file.
        EXPECT_FALSE(report.skipped[0].kept);
        EXPECT_LT(report.skipped[0].text.size(), 100u) << "named by its start, not copied whole";
        const std::vector<std::string> warnings = settings_load_warnings(report);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("line 2 skipped (longer than 65536 bytes)"), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find("edit or remove line 2 of " + path), std::string::npos) << warnings[0];
        EXPECT_TRUE(s.unread_lines.empty()) << "too long to keep for the next save";
        EXPECT_NO_THROW(s.validate());
        EXPECT_EQ(read_file(path), text) << "reading never writes";
    }
}

TEST(SettingsKeys, TheNearestKnownKeyOfAMistypedOne) {
    // Covers a wrong case, a doubled letter, a missing letter, two letters swapped and '-' in
    // place of '_'.
    const std::pair<const char*, const char*> cases[] = {
        {"WIDTH", "width"},     {"Gamma", "gamma"},         {"vsyncc", "vsync"},
        {"p1_attak", "p1_attack"}, {"hud_opactiy", "hud_opacity"}, {"window-mode", "window_mode"},
    };
    for (const auto& [typed, known] : cases) EXPECT_EQ(nearest_settings_key(typed), known) << typed;
}

// Damaged copies of a valid file: truncated, bytes flipped, bytes inserted.
// Loading must either fail with an exception or give a valid record, and it
// never writes to the file; the forgiving read keeps every line it skipped.
TEST_F(SettingsFile, DamagedFilesNeverCrashAndAreNeverRewritten) {
    PcSettings s;
    for (const auto& [key, value] : testing::every_key_changed()) s.set(key, value);
    s.unknown_lines = {{"kept", "line"}};
    const std::string good = settings_text(s);
    // The seed is fixed and the standard defines the sequence of mt19937, so a failing round fails
    // again on the next run. Adding or removing a call to random() changes all the copies made
    // after it.
    std::mt19937 random(20261219);
    int refused = 0, forgiving_refused = 0;
    for (int round = 0; round < 1500; ++round) {
        std::string bad = good;
        switch (round % 3) {
        case 0:
            // The remainder is less than the size, so the copy is always shorter than the
            // original, down to an empty file.
            bad.resize(random() % bad.size());
            break;
        case 1:
            // The limit is drawn again each time the condition is tested, which gives from 1 to 8
            // changes a copy.
            for (int i = 0; i < 1 + static_cast<int>(random() % 8); ++i)
                bad[random() % bad.size()] = static_cast<char>(random() & 0xFF);
            break;
        case 2:
            for (int i = 0; i < 1 + static_cast<int>(random() % 8); ++i)
                bad.insert(bad.begin() + static_cast<long>(random() % bad.size()),
                           static_cast<char>(random() & 0xFF));
            break;
        }
        write_file(path, bad);
        try {
            // An exception from the load or from the check counts as a refusal, and both outcomes
            // are acceptable.
            PcSettings::load(path).validate();
        } catch (const std::exception&) {
            ++refused;
        }
        // Compared on each round, refused or not, since a load that repaired or rewrote the file
        // would destroy what the player could still rescue.
        ASSERT_EQ(read_file(path), bad);
        // The forgiving read takes nearly every damaged copy; what it could
        // not read comes back from a save of the record, line for line
        // (checked on a third of the copies, each kind of damage among them).
        if (round % 9 >= 3) continue;
        // Rounds with round % 9 of 0, 1 or 2 get here, which are also the three values of round %
        // 3, so the kinds of damage are evenly mixed: 501 of the 1500 rounds.
        SettingsLoadReport report;
        PcSettings forgiven;
        try {
            forgiven = PcSettings::load(path, report);
        } catch (const std::exception&) {
            ++forgiving_refused;
            continue;
        }
        ASSERT_EQ(read_file(path), bad);
        ASSERT_NO_THROW(forgiven.validate());
        const std::string again = settings_text(forgiven);  // what a save writes
        // Goes to a second file, so that path still holds the damaged copy.
        write_file(dir.file("again.ini"), again);
        for (const SkippedSettingsLine& skipped : report.skipped)
            ASSERT_NE(again.find("\n#! " + skipped.text + "\n"), std::string::npos) << skipped.text;
        SettingsLoadReport second;
        // What a save writes must give back the same record with nothing left to complain about,
        // however odd the bytes in the kept lines are.
        ASSERT_TRUE(PcSettings::load(dir.file("again.ini"), second) == forgiven);
        ASSERT_TRUE(second.skipped.empty());
    }
    // Shows that the damage really reaches values the strict read checks. With harmless changes
    // only, the loop would prove nothing.
    EXPECT_GT(refused, 0);
    // Fewer than 5 of the 501 copies may be refused outright. A rise here means that the forgiving
    // read gives up on whole files for faults that it should confine to a line.
    EXPECT_LT(forgiving_refused, 5);
}

}  // namespace
}  // namespace qel
