// Named settings profiles: names, slugs, save, list, load, rename, remove.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "runtime/settings/durable_file.h"
#include "runtime/settings/presets/profile_store.h"
#include "tests/settings/settings_test_util.h"
#include "tests/support/error_text.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

using qel::test::error_of;

// A name is trimmed at both ends and then refused when it is empty, too long, holds a control
// character or has no letter or digit. A letter outside ASCII counts as a letter, so "\xc3\xa9"
// passes by itself.
TEST(ProfileNames, CleanNameRules) {
    struct Case {
        std::string name;
        // Null asks for acceptance alone: the call must not throw, and the returned text is not
        // compared.
        const char* result;  // cleaned name, or the error text
    };
    const Case cases[] = {
        {"  Night Mode  ", "Night Mode"},
        {"\t\v\f\r\n", "a profile needs a name"},
        {std::string(32, 'a'), nullptr},
        {std::string(33, 'a'), "a profile name has at most 32 characters"},
        {"\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82"
         "\xe3\x81\x82\xe3\x81\x82",
         nullptr},
        {"bad\x01name", "a profile name cannot contain control characters"},
        {"bad\x7fname", "a profile name cannot contain control characters"},
        {"!!!", "a profile name needs a letter or digit"},
        {"\xc3\xa9", "\xc3\xa9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first call finds out whether the name is refused; error_of gives "(no error)" when
        // nothing is thrown. An accepted name is then cleaned a second time to compare the result,
        // so a wrong refusal shows its error text in the failure.
        const std::string got = error_of([&] { ProfileStore::clean_name(c.name); });
        if (!c.result) {
            EXPECT_EQ(got, "(no error)");
        } else if (got == "(no error)") {
            EXPECT_EQ(ProfileStore::clean_name(c.name), c.result);
        } else {
            EXPECT_EQ(got, c.result);
        }
    }
    // The limit of 32 counts bytes. Ten of these three-byte letters make 30 bytes and pass in the
    // table above; eleven make 33 and are refused.
    std::string eleven_letters;
    for (int i = 0; i < 11; ++i) eleven_letters += "\xe3\x81\x82";
    EXPECT_THROW(ProfileStore::clean_name(eleven_letters), std::invalid_argument);
}

// A slug lowers ASCII letters, turns a run of other ASCII characters into one dash, drops dashes
// at the ends and writes bytes above ASCII as two hex digits. When nothing is left, as with "!!",
// it falls back to "profile".
TEST(ProfileNames, Slugs) {
    // The literal "\xc3\x9c" "ber 2" is split because a hex escape takes in all hex digits that
    // follow; joined, the b and e would become part of the escape.
    const std::pair<const char*, const char*> cases[] = {
        {"Night Mode", "night-mode"}, {"  --Loud!! 2--", "loud-2"}, {"\xc3\x9c" "ber 2", "c39cber-2"},
        {"NIGHT MODE", "night-mode"}, {"night-mode", "night-mode"}, {"\xc3\xa9", "c3a9"}, {"!!", "profile"},
    };
    for (const auto& [name, slug] : cases) EXPECT_EQ(ProfileStore::slug(name), slug) << name;
}

// Two settings count as the same profile when they differ just in kept unknown lines or in who
// chose the quality; the volume change proves that a real setting still counts.
TEST(ProfileNames, SameIgnoresKeptLinesAndQualitySource) {
    PcSettings a, b;
    a.quality_source = "detected";
    b.unknown_lines = {{"x", "y"}};
    EXPECT_TRUE(ProfileStore::same(a, b));
    b.volume = 0.5f;
    EXPECT_FALSE(ProfileStore::same(a, b));
}

class Profiles : public ::testing::Test {
protected:
    // The file system hooks are shared by the whole process, so they are put back here even when a
    // test stops early at a failed ASSERT.
    void TearDown() override { settings_io::reset_file_system_hooks(); }
    ScratchDir dir;
    // The store takes the path of the settings file and keeps its profiles beside it. It must stay
    // declared after dir, whose path it needs while it is being built.
    ProfileStore store{dir.file("qel_settings.ini")};
};

TEST_F(Profiles, SaveWritesHeaderAndSettingsBody) {
    PcSettings s;
    s.volume = 0.25f;
    // An unknown line is given so the test can show that it is left out of the saved profile.
    s.unknown_lines = {{"x", "y"}};
    store.save("  Night Mode  ", s, false);
    const std::string path = dir.file("qel_profile.night-mode.ini");
    EXPECT_EQ(store.path_of("Night Mode"), path);
    const std::string text = read_file(path);
    // Searching backwards from position 0 can match there alone, so this checks that the text
    // starts with the name line followed directly by the settings body.
    EXPECT_EQ(text.rfind("# QEL settings profile: Night Mode\n# PC presentation/input options.", 0), 0u);
    EXPECT_EQ(text.find("x=y"), std::string::npos);
    EXPECT_NE(text.find("\nquality_source=player\n"), std::string::npos);
    // Only the profile remains: no body, staging file or folder.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"qel_profile.night-mode.ini"});
    // Loading goes by slug, so another spelling of the name finds the same file.
    const PcSettings back = store.load("night mode");
    EXPECT_EQ(back.volume, 0.25f);
    EXPECT_EQ(back.quality_source, "player");
    EXPECT_TRUE(back.unknown_lines.empty());
    EXPECT_TRUE(ProfileStore::same(back, s));
}

// Both names have the slug night-mode and therefore share one file. Saving over it needs the
// replace flag, and the list then shows the newer spelling.
TEST_F(Profiles, SharedSlugNeedsReplace) {
    store.save("Night Mode", PcSettings(), false);
    EXPECT_EQ(error_of([&] { store.save("night-mode", PcSettings(), false); }),
              "a profile named \"night-mode\" exists already");
    store.save("night-mode", PcSettings(), true);
    const auto list = store.list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "night-mode");
    EXPECT_EQ(list[0].error, "");
}

// Settings are validated before anything reaches the folder, so a refused save leaves no file
// behind.
TEST_F(Profiles, InvalidSettingsAreNotSaved) {
    PcSettings bad;
    bad.width = 1;
    EXPECT_THROW(store.save("x", bad, false), std::runtime_error);
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(Profiles, ListingFindsProfilesCaseInsensitivelyAndSortsByName) {
    for (const char* n : {"gamma", "Beta", "alpha", "beta2"}) store.save(n, PcSettings(), false);
    // This file lacks the name line, so its listed name has to come from the file name, and the
    // entry carries an error.
    write_file(dir.file("QEL_Profile.Foo.INI"), "width=800\n");
    // Nothing stands between the two dots, so there is no slug and the file is left out of the
    // list in spite of its name line.
    write_file(dir.file("qel_profile..ini"), "# QEL settings profile: short\n");
    write_file(dir.file("qel_profile.broken.ini"), "# QEL settings profile: Broken\nwidth=abc\n");
    fs::create_directory(dir.file("qel_profile.folder.ini"));
    const auto list = store.list();
    std::vector<std::string> names;
    for (const auto& p : list) names.push_back(p.name);
    // The order ignores case: "Beta" falls between "alpha" and "beta2". Unreadable profiles are
    // listed too, while the folder is not.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "beta2", "Broken", "Foo", "gamma"}));
    EXPECT_EQ(list[3].error, "settings file " + dir.file("qel_profile.broken.ini") + ", line 2: invalid integer: abc");
    EXPECT_EQ(list[4].error, "not a settings profile (no profile name line)");
    EXPECT_EQ(list[4].path, dir.file("QEL_Profile.Foo.INI"));
    // The folder is missing from the list but still occupies its slug.
    EXPECT_TRUE(store.exists("folder"));
    EXPECT_EQ(error_of([&] { store.load("folder"); }),
              "settings profile " + dir.file("qel_profile.folder.ini") + " is not a regular file");
}

TEST_F(Profiles, FilesWithoutHeaderAreNotProfiles) {
    write_file(dir.file("qel_profile.plain.ini"), "width=800\n");
    EXPECT_EQ(error_of([&] { store.load("plain"); }), dir.file("qel_profile.plain.ini") + " is not a settings profile");
    // The name line has to begin at the first byte; a byte order mark in front of it makes the
    // file no profile.
    write_file(dir.file("qel_profile.bom.ini"), "\xEF\xBB\xBF# QEL settings profile: Bom\n");
    EXPECT_THROW(store.load("bom"), std::runtime_error);
    write_file(dir.file("qel_profile.crlf.ini"), "# QEL settings profile: Crlf\r\nwidth=800\r\n");
    // Index 1 follows from the sorting: the bom file comes first, then "Crlf", then the plain one.
    // The name must come back without its carriage return.
    EXPECT_EQ(store.list()[1].name, "Crlf");
    EXPECT_EQ(store.load("crlf").width, 800);
    write_file(dir.file("qel_profile.empty.ini"), "# QEL settings profile: \n");
    EXPECT_THROW(store.load("empty"), std::runtime_error);
}

TEST_F(Profiles, RenameKeepsOneFilePerSlug) {
    PcSettings s;
    s.gamma = 1.4f;
    store.save("Night Mode", s, false);
    // Old and new name share a slug, so the profile is rewritten in place and does not collide
    // with itself.
    store.rename("Night Mode", "NIGHT MODE");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"qel_profile.night-mode.ini"});
    EXPECT_EQ(store.list()[0].name, "NIGHT MODE");
    store.rename("night mode", "Day");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"qel_profile.day.ini"});
    EXPECT_EQ(store.load("day").gamma, 1.4f);
    store.save("Dusk", PcSettings(), false);
    // A different profile already holds the slug "dusk", so this rename is refused.
    EXPECT_EQ(error_of([&] { store.rename("Day", "dusk"); }), "a profile named \"dusk\" exists already");
    EXPECT_EQ(error_of([&] { store.rename("Nothing", "Other"); }), "no profile named \"Nothing\"");
}

TEST_F(Profiles, RemoveAndMissingProfiles) {
    store.save("Keep", PcSettings(), false);
    store.remove(" keep ");
    EXPECT_FALSE(store.exists("Keep"));
    EXPECT_EQ(error_of([&] { store.remove("Keep"); }), "cannot delete the profile \"Keep\"");
    EXPECT_EQ(error_of([&] { store.load("Keep"); }), "no profile named \"Keep\"");
    // The name is cleaned first, so "!!" is refused and not turned into the fallback slug
    // "profile".
    EXPECT_THROW(store.remove("!!"), std::invalid_argument);
}

// Stands in for the rename call and fails the way it does, with -1 and a reason in errno.
int refuse_rename(const char*, const char*) {
    errno = EXDEV;
    return -1;
}

// Lets the body through and refuses the final move of the staged profile.
int refuse_profile_rename(const char* from, const char* to) {
    const std::string source = from;
    // The length test comes first because size() - 4 would wrap around for a shorter name.
    if (source.size() > 4 && source.compare(source.size() - 4, 4, ".tmp") == 0) return refuse_rename(from, to);
    return std::rename(from, to);
}

// A save renames twice: the body to its .body name, then the staged .tmp file onto the profile.
// Each step is made to fail in turn, and the old profile must survive both.
TEST_F(Profiles, FailedReplaceKeepsTheOldProfile) {
    PcSettings s;
    s.volume = 0.5f;
    store.save("Night", s, false);
    const std::string before = read_file(dir.file("qel_profile.night.ini"));
    settings_io::file_system_hooks().rename_file = &refuse_rename;
    EXPECT_EQ(error_of([&] { store.save("Night", PcSettings(), true); })
                  .rfind("cannot replace PC settings: " + dir.file("qel_profile.night.ini.body"), 0),
              0u);
    settings_io::file_system_hooks().rename_file = &refuse_profile_rename;
    EXPECT_EQ(error_of([&] { store.save("Night", PcSettings(), true); })
                  .rfind("cannot replace " + dir.file("qel_profile.night.ini") + ": ", 0),
              0u);
    settings_io::reset_file_system_hooks();
    // The bytes are unchanged, and the folder holds neither body nor staging file after the two
    // failures.
    EXPECT_EQ(read_file(dir.file("qel_profile.night.ini")), before);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"qel_profile.night.ini"});
}

// With no settings path there is no folder. Asking whether a profile exists or listing them gives
// an empty answer, while calls that need a file report that profiles are unavailable.
TEST(ProfilesWithoutSettingsFile, AreUnavailable) {
    ProfileStore store{""};
    EXPECT_EQ(store.folder, "");
    EXPECT_FALSE(store.exists("x"));
    EXPECT_TRUE(store.list().empty());
    const std::string text = "profiles are not available in this session (no settings file)";
    // Even a name that clean_name refuses gets this text, so the missing folder is reported first.
    EXPECT_EQ(error_of([&] { store.path_of("!!"); }), text);
    EXPECT_EQ(error_of([&] { store.save("x", PcSettings(), false); }), text);
    EXPECT_EQ(error_of([&] { store.load("x"); }), text);
    EXPECT_EQ(error_of([&] { store.remove("x"); }), text);
}

}  // namespace
}  // namespace qel
