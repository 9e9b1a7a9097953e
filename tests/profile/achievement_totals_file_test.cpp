// The totals file achievements.ini: written and read back, its numbers with
// the base taken from the text, the damaged lines it keeps as they were, the
// values it clamps, the records it takes through damaged line ends and
// comment marks, and a file that cannot be read moved aside whole rather
// than overwritten by empty totals, while saving goes on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

#include "runtime/platform/files/durable_file.h"
#include "runtime/profile/achievement_state.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_file.h"

namespace qel::achievements {
namespace {

namespace fs = std::filesystem;
using State = Tracker::State;

std::set<std::string>& temporaries() {
    static std::set<std::string> names;
    return names;
}

struct TotalsFile : ::testing::Test {
    void SetUp() override { path = (dir.path() / "saves" / "achievements.ini").string(); }
    void stepped(State& s) {
        s.clocks = {[this] { return now; }, [] { return std::int64_t{1700000000}; }};
        s.path = path;
    }
    void write(const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    void read(State& s, const std::string& text) {
        write(text);
        stepped(s);
        s.load_file();
    }
    test::ScratchDir dir;
    std::string path;
    std::int64_t now = 5'000'000'000;
};

TEST_F(TotalsFile, WrittenAndReadBackGivesTheSameTotalsButWholeSeconds) {
    State s;
    stepped(s);
    s.kills = 12345678901ull, s.generators = 2, s.treasure = 3, s.keys = 4, s.potions = 5, s.crates = 6;
    s.powerups = 7, s.classes = 0x1f, s.kinds = 0x20000001, s.bosses = 0x7ff, s.secrets = 0x1ff, s.realms = 0xffe;
    s.best_runes = 13, s.best_level = 99;
    s.completed[1] = 0x3b;
    s.completed[11] = 0x1e;
    s.unlocked["first_blood"] = 1700000001;
    s.unlocked["ashkeep"] = -5;
    s.heroes["ANN#3"] = HeroRecord{10, 1, 2, 3, 4, 61.75};
    s.dirty = true;
    s.save_file();
    EXPECT_FALSE(s.dirty);
    EXPECT_EQ(s.last_save, now);
    const std::string text = testing::read_text(path);
    EXPECT_EQ(text.rfind("# Tolvane Ashkeep: Velquor achievements. Lifetime totals; edit at your own risk.\n"
                         "kills=12345678901\ngenerators=2\ntreasure=3\nkeys=4\npotions=5\ncrates=6\npowerups=7\n"
                         "classes=0x1f\nkinds=0x20000001\nbosses=0x7ff\nsecrets=0x1ff\nrealms=0xffe\n"
                         "best_runes=13\nbest_level=99\ncompleted.1=0x3b\ncompleted.11=0x1e\n"
                         "unlocked.ashkeep=-5\nunlocked.first_blood=1700000001\nhero.ANN#3=10,1,2,3,4,61\n",
                         0),
              0u)
        << text;
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    State back;
    stepped(back);
    back.load_file();
    EXPECT_FALSE(back.refused);
    EXPECT_EQ(back.kills, s.kills);
    EXPECT_EQ(back.powerups, 7u);
    EXPECT_EQ(back.classes, 0x1fu);
    EXPECT_EQ(back.kinds, 0x20000001u);
    EXPECT_EQ(back.realms, 0xffeu);
    EXPECT_EQ(back.best_level, 99u);
    EXPECT_EQ(back.completed, s.completed);
    EXPECT_EQ(back.unlocked, s.unlocked);
    ASSERT_EQ(back.heroes.count("ANN#3"), 1u);
    EXPECT_EQ(back.heroes["ANN#3"].levels, 4u);
    EXPECT_EQ(back.heroes["ANN#3"].seconds, 61.0) << "the fraction is lost";
}

TEST_F(TotalsFile, NumbersTakeTheirBaseFromTheText) {
    const struct {
        const char* line;
        std::uint64_t kills;
        std::uint32_t classes;
    } cases[] = {
        {"kills=010", 8, 0},        {"kills=0x10", 16, 0},   {"kills=", 0, 0},
        {"classes=0x1f", 0, 31},    {"classes=31", 0, 31},   {"kills=18446744073709551615", ~0ull, 0},
        {"kills=7\r", 7, 0},        {"kills= 9 ", 9, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        State s;
        read(s, std::string("kills=1\n") + c.line + "\n");
        EXPECT_FALSE(s.refused);
        EXPECT_TRUE(s.kept.empty());
        if (std::string(c.line).rfind("kills", 0) == 0) {
            EXPECT_EQ(s.kills, c.kills);
        } else
            EXPECT_EQ(s.classes, c.classes);
    }
}

// Regression: damaged lines were read in part ("kills=12x4" as 12) or
// dropped (a hero record with a field cut, an unknown key), and the next
// save made the loss permanent; "kills=-5" came back as 18446744073709551611.
// Each damage is read, saved and read and saved again: what the file then
// holds, and that the second save writes the same text.
TEST_F(TotalsFile, DamagedLinesAreKeptAsTheyWereAndValuesBeyondTheirFieldAreClamped) {
    // kept: the line is written back as it was, after the entries.
    enum class Read { kept, clamped, taken };
    const struct {
        std::string line;
        std::vector<std::string> saved;  // lines the next save writes
        Read read;
    } cases[] = {
        {"kills=12x4", {"kills=0"}, Read::kept},
        {"kills=09", {"kills=0"}, Read::kept},
        {"kills=0x", {"kills=0"}, Read::kept},
        {"kills=--5", {"kills=0"}, Read::kept},
        {"hero.ANN#1=1,2,3,4,5", {}, Read::kept},
        {"hero.ANN#1=1,2,,4,5,6", {}, Read::kept},
        {"hero.ANN#1=1,2,3,4,5,6,7", {}, Read::kept},
        {"unlocked.slayer=17000O0500", {}, Read::kept},
        {"completed.x=0x3f", {}, Read::kept},
        {"completed.=0x3f", {}, Read::kept},
        {"mystery=4", {}, Read::kept},
        {"no equals sign", {}, Read::kept},
        {"unlocked.=5", {}, Read::kept},
        {std::string("kil\0s=5", 7), {"kills=0"}, Read::kept},
        {std::string("kills=5\0", 8), {"kills=0"}, Read::kept},
        {"kills=-5", {"kills=0"}, Read::clamped},
        {"kills=99999999999999999999999", {"kills=18446744073709551615"}, Read::clamped},
        {"classes=0x1ffffffff", {"classes=0xffffffff"}, Read::clamped},
        {"best_level=-1", {"best_level=0"}, Read::clamped},
        {"completed.2=0x100000000", {"completed.2=0xffffffff"}, Read::clamped},
        {"unlocked.slayer=-5", {"unlocked.slayer=-5"}, Read::taken},
        {"unlocked.slayer=99999999999999999999", {"unlocked.slayer=9223372036854775807"}, Read::clamped},
        {"hero.ANN#1=-1,2,3,4,5,6.5", {"hero.ANN#1=0,2,3,4,5,6"}, Read::clamped},
        {"completed.-3=0x3f", {"completed.-3=0x3f"}, Read::taken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.line));
        ::testing::internal::CaptureStderr();
        State s;
        read(s, "treasure=7\n" + c.line + "\n");
        EXPECT_FALSE(s.refused);
        EXPECT_EQ(s.treasure, 7u) << "the rest of the file loads";
        s.dirty = true;
        s.save_file();
        EXPECT_FALSE(s.dirty) << "saving goes on";
        const std::string first = testing::read_text(path);
        EXPECT_NE(first.find("\ntreasure=7\n"), std::string::npos) << first;
        for (const std::string& line : c.saved) EXPECT_NE(first.find("\n" + line + "\n"), std::string::npos) << first;
        const std::string kept = "\n# Lines that could not be read, kept as they were:\n" + c.line + "\n";
        if (c.read == Read::kept)
            EXPECT_NE(first.find(kept), std::string::npos) << first;
        else
            EXPECT_EQ(first.find("# Lines that could not be read"), std::string::npos) << first;
        State again;
        stepped(again);
        again.load_file();
        again.dirty = true;
        again.save_file();
        EXPECT_EQ(testing::read_text(path), first) << "nothing grows or goes at the next save";
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (c.read == Read::kept)
            EXPECT_NE(err.find("Achievements: 1 line of " + path + " cannot be read (line 2: "), std::string::npos)
                << err;
        else if (c.read == Read::clamped)
            EXPECT_NE(err.find("Achievements: 1 value of " + path + " beyond what the total can hold (line 2: "),
                      std::string::npos)
                << err;
        else
            EXPECT_EQ(err, "");
    }
}

TEST_F(TotalsFile, ADamagedLineBesideGoodOnesCostsNothingElse) {
    State s;
    read(s,
        "# Tolvane Ashkeep: Velquor achievements. Lifetime totals; edit at your own risk.\n"
        "kills=5\n"
        "hero.ANN#1=1,2,3,4,5\n"          // five values: kept, not taken
        "hero.BOB#2=1,2,3,4,5,6.5\n"
        "unlocked.first_blood=\n"          // time 0, still unlocked
        "completed.abc=0x3\n"              // no realm: kept, not taken
        "no equals sign\n"
        "mystery=4\n"
        "kills=6\n");                      // a later line replaces an earlier one
    EXPECT_FALSE(s.refused);
    EXPECT_EQ(s.kills, 6u);
    EXPECT_EQ(s.heroes.count("ANN#1"), 0u);
    ASSERT_EQ(s.heroes.count("BOB#2"), 1u);
    EXPECT_EQ(s.heroes.at("BOB#2").seconds, 6.5);
    ASSERT_EQ(s.unlocked.count("first_blood"), 1u);
    EXPECT_EQ(s.unlocked.at("first_blood"), 0);
    EXPECT_TRUE(s.completed.empty());
    EXPECT_EQ(s.kept, (std::vector<std::string>{"hero.ANN#1=1,2,3,4,5", "completed.abc=0x3", "no equals sign",
                                                "mystery=4"}));
}

TEST_F(TotalsFile, SecondsEditedOutOfRangeAreWrittenBackClamped) {
    const struct {
        const char* seconds;
        const char* written;
    } cases[] = {
        {"12.9", "12"}, {"-4", "0"}, {"nan", "0"}, {"inf", "18446744073709549568"}, {"1e300", "18446744073709549568"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        State s;
        read(s, std::string("hero.ANN#1=1,2,3,4,5,") + c.seconds + "\n");
        ASSERT_EQ(s.heroes.count("ANN#1"), 1u);
        s.dirty = true;
        s.save_file();
        EXPECT_NE(testing::read_text(path).find(std::string("\nhero.ANN#1=1,2,3,4,5,") + c.written + "\n"),
                  std::string::npos)
            << testing::read_text(path);
    }
}

TEST_F(TotalsFile, AMissingFileStartsFromZeroAndIsCreatedAtTheFirstSave) {
    State s;
    stepped(s);
    s.load_file();
    EXPECT_FALSE(s.refused);
    EXPECT_EQ(s.kills, 0u);
    s.kills = 1;
    s.dirty = true;
    s.save_file();
    EXPECT_FALSE(s.dirty);
    EXPECT_NE(testing::read_text(path).find("\nkills=1\n"), std::string::npos);
}

// Regression: one NUL byte, or no line the reader knew, stopped every save
// of the run, so every unlock from then on was lost at exit.
TEST_F(TotalsFile, NoByteOfTheFileStopsSaving) {
    const struct {
        const char* why;
        std::string text;
        std::vector<std::string> kept;
    } cases[] = {
        {"NUL bytes", std::string("kills=5\n\0\0\0\0", 12), {std::string("\0\0\0\0", 4)}},
        {"a NUL in place of a byte", std::string("kills=5\nunlocked.slay\0r=17\n", 27),
         {std::string("unlocked.slay\0r=17", 18)}},
        {"no line it knows", "garbage\nmore garbage\n", {"garbage", "more garbage"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        write(c.text);
        ::testing::internal::CaptureStderr();
        State s;
        stepped(s);
        s.load_file();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(s.refused);
        EXPECT_EQ(s.kept, c.kept);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "said once: " << err;
        s.unlocked["first_blood"] = 1700000001;
        s.dirty = true;
        s.save_file();
        EXPECT_FALSE(s.dirty);
        const std::string text = testing::read_text(path);
        EXPECT_NE(text.find("\nunlocked.first_blood=1700000001\n"), std::string::npos) << text;
        for (const std::string& line : c.kept) EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos);
    }
}

// Regression: a file over the bound (or no regular file) stopped every save
// of the run ("kept as it is, and this run's achievements are not saved"),
// so an unlock of that run was in no file. Now it is moved aside whole to
// its name + ".damaged-<time>", what its whole lines within the bound hold
// is taken, and the run's totals are saved.
TEST_F(TotalsFile, AFileThatCannotBeReadIsMovedAsideAndSavingGoesOn) {
    const std::string good = "kills=120\nunlocked.ashkeep=1600000000\n";
    // Garbage lines past the bound, the last one cut by it.
    std::string oversized = good;
    while (oversized.size() <= (4u << 20)) oversized += "padding line of a file grown too large\n";
    const struct {
        const char* why;
        std::function<void()> make;
        std::uint64_t kills;  // taken from it
        const char* said;
    } cases[] = {
        {"a folder", [this] { fs::create_directories(fs::path(path) / "inside"); }, 0, " is not a regular file"},
        {"larger than the bound", [&] { write(oversized); }, 120, " is larger than 4194304 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove_all(dir.path() / "saves");
        fs::create_directories(dir.path() / "saves");
        c.make();
        ::testing::internal::CaptureStderr();
        State s;
        stepped(s);
        s.load_file();
        EXPECT_FALSE(s.refused);
        EXPECT_EQ(s.kills, c.kills);
        EXPECT_EQ(s.unlocked.count("ashkeep"), c.kills != 0 ? 1u : 0u);
        EXPECT_TRUE(s.kept.empty()) << "the file moved aside keeps them";
        s.kills += 17;
        s.unlocked["first_blood"] = 1700000001;
        s.dirty = true;
        s.save_file();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Achievements: " + path + c.said), std::string::npos) << err;
        EXPECT_NE(err.find("it is moved aside to " + path + ".damaged-<time> before this run's achievements are saved"),
                  std::string::npos)
            << err;
        EXPECT_FALSE(s.dirty) << "saved";
        const std::string text = testing::read_text(path);
        EXPECT_NE(text.find("\nkills=" + std::to_string(c.kills + 17) + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nunlocked.first_blood=1700000001\n"), std::string::npos) << text;
        const fs::path aside = path + ".damaged-1700000000";
        if (c.kills != 0)
            EXPECT_EQ(testing::read_text(aside), oversized) << "moved aside byte for byte";
        else
            EXPECT_TRUE(fs::is_directory(aside / "inside"));
    }
}

// Regression: one damaged byte at the header's line end joined the first
// total to the comment ("kills=120" lost, for good at the next save), a
// '#' in place of a line's first byte dropped that line silently, and a
// file with CR line ends read as one comment line: every value lost. Each
// damage is read and saved; the totals and unlocks all come back.
TEST_F(TotalsFile, LineEndAndCommentDamagesKeepEveryTotalAndUnlock) {
    const std::string header = "# Tolvane Ashkeep: Velquor achievements. Lifetime totals; edit at your own risk.";
    const std::string body = "kills=120\ntreasure=9\nunlocked.first_blood=1700000001\nhero.ANN#1=1,2,3,4,5,6\n";
    const auto joined = [&](const std::string& end) { return header + end + body; };
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = header + "\n" + body;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const struct {
        const char* why;
        std::string text;
        bool said;  // a line that held a record as a comment is named
    } cases[] = {
        {"the header's line end an X", joined("X"), false},
        {"the header's line end a TAB", joined("\t"), false},
        {"the header's line end a space", joined(" "), false},
        {"the header's line end a NUL", joined(std::string(1, '\0')), false},
        {"the header's line end lost", joined(""), false},
        {"CR line ends", [&] {
             std::string t = header + "\n" + body;
             std::replace(t.begin(), t.end(), '\n', '\r');
             return t;
         }(), false},
        {"CR LF line ends", [&] {
             std::string t;
             for (char ch : header + "\n" + body) t += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
             return t;
         }(), false},
        {"an unlock's first byte a #", replaced("\nunlocked.", "\n#nlocked."), true},
        {"a total's first byte a #", replaced("\nkills=", "\n#ills="), true},
        {"a # put before a total", replaced("\ntreasure=", "\n#treasure="), true},
        {"a hero record's first byte a #", replaced("\nhero.", "\n#ero."), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ::testing::internal::CaptureStderr();
        State s;
        read(s, c.text);
        s.dirty = true;
        s.save_file();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.kills, 120u);
        EXPECT_EQ(s.treasure, 9u);
        ASSERT_EQ(s.unlocked.count("first_blood"), 1u);
        EXPECT_EQ(s.unlocked.at("first_blood"), 1700000001);
        ASSERT_EQ(s.heroes.count("ANN#1"), 1u);
        EXPECT_EQ(s.heroes.at("ANN#1").levels, 5u);
        EXPECT_TRUE(s.kept.empty()) << s.kept.front();
        if (c.said)
            EXPECT_NE(err.find(" is a comment holding the record "), std::string::npos) << err;
        else
            EXPECT_EQ(err, "");
        State again;
        stepped(again);
        again.load_file();
        EXPECT_EQ(again.kills, 120u) << testing::read_text(path);
        EXPECT_EQ(again.unlocked.count("first_blood"), 1u);
    }
    // A comment that holds no record stays a comment, unsaid.
    ::testing::internal::CaptureStderr();
    State s;
    read(s, header + "\n# a note of my own: kills are counted\nkills=3\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(s.kills, 3u);
    EXPECT_TRUE(s.kept.empty());
}

// Regression: a damaged line end between two records ("kills=120X"
// "generators=4" as one line) dropped both from the totals, and a header
// with a damaged byte whose own line end was lost dropped the record joined
// to it silently. Every whole record in a damaged line is taken and said,
// and the line is not kept (kept, it would take them again at the next start
// over the newer totals).
TEST_F(TotalsFile, EveryWholeRecordInADamagedLineCounts) {
    const std::string header = "# Tolvane Ashkeep: Velquor achievements. Lifetime totals; edit at your own risk.";
    std::string bad_header = header;
    bad_header[10] ^= 0x20;
    const struct {
        const char* why;
        std::string text;
        std::uint64_t kills, generators;
        std::string said;
    } cases[] = {
        {"an X for the line end", header + "\nkills=120Xgenerators=4\ntreasure=9\n", 120, 4,
         "line 2 of " + path + " is damaged; the 2 records in it (kills=120, generators=4) are taken"},
        {"an X and a space", header + "\nkills=120X generators=4\ntreasure=9\n", 120, 4, "(kills=120, generators=4)"},
        {"a lost line end", header + "\nkills=120generators=4\ntreasure=9\n", 120, 4, "(kills=120, generators=4)"},
        {"three records, an unlock among them",
         header + "\nkills=120\x01unlocked.first_kills=1700000001\x7fgenerators=4\ntreasure=9\n", 120, 4,
         "the 3 records in it"},
        {"damage before a good record", header + "\n\x05kills=120\ngenerators=4\ntreasure=9\n", 120, 4,
         "the record in it (kills=120) is taken"},
        {"a damaged header joined to a record", bad_header + "kills=120\ngenerators=4\ntreasure=9\n", 120, 4,
         "line 1 of " + path + " is damaged; the record in it (kills=120) is taken"},
        {"a damaged header, a damaged end, joined to two",
         bad_header + "Xkills=120Xgenerators=4\ntreasure=9\n", 120, 4, "(kills=120, generators=4)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ::testing::internal::CaptureStderr();
        State s;
        read(s, c.text);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.kills, c.kills);
        EXPECT_EQ(s.generators, c.generators);
        EXPECT_EQ(s.treasure, 9u);
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        EXPECT_TRUE(s.kept.empty()) << s.kept.front();
        // Newer totals saved over them are what the next start reads.
        s.kills = 130;
        s.dirty = true;
        s.save_file();
        State again;
        stepped(again);
        again.load_file();
        EXPECT_EQ(again.kills, 130u) << testing::read_text(path);
        EXPECT_EQ(again.generators, c.generators);
    }
    // A line with no whole record in it is kept as it was, and a note of the
    // player's own that names a total stays a comment.
    ::testing::internal::CaptureStderr();
    State s;
    read(s, header + "\nkills=12a4\n# my kills=5 at the start\ngenerators=2\n");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.kills, 0u);
    EXPECT_EQ(s.generators, 2u);
    EXPECT_EQ(s.kept, std::vector<std::string>{"kills=12a4"});
    EXPECT_EQ(err.find("is damaged"), std::string::npos) << err;
}

// Regression: every save went through the one name "achievements.ini.tmp",
// so two writers took each other's half-written file.
TEST_F(TotalsFile, EachSaveWritesUnderAFreshTemporaryName) {
    State s;
    stepped(s);
    durable_file_hooks().rename_file = [](const char* from, const char*) {
        temporaries().insert(fs::path(from).filename().string());
        errno = EIO;
        return -1;
    };
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        s.dirty = true;
        s.save_file();
    }
    (void)::testing::internal::GetCapturedStderr();
    reset_durable_file_hooks();
    EXPECT_EQ(temporaries().size(), 3u);
    for (const std::string& name : temporaries()) {
        EXPECT_EQ(name.rfind(".achievements.ini." + std::to_string(::getpid()) + ".", 0), 0u) << name;
        EXPECT_FALSE(fs::exists(fs::path(path).parent_path() / name)) << "cleaned up";
    }
}

TEST_F(TotalsFile, WithoutAPathNothingIsWrittenAndTheChangesStayUnsaved) {
    State s;
    stepped(s);
    s.path.clear();
    s.load_file();
    s.dirty = true;
    s.save_file();
    EXPECT_TRUE(s.dirty);
    EXPECT_EQ(s.last_save, 0);
    EXPECT_FALSE(fs::exists(dir.path() / "saves"));
}

TEST_F(TotalsFile, AFailedMoveIsReportedAndLeavesTheOldFileAndTheChangesUnsaved) {
    write("kills=3\n");
    State s;
    stepped(s);
    s.load_file();
    s.kills = 4;
    s.dirty = true;
    durable_file_hooks().rename_file = [](const char*, const char*) {
        errno = EIO;
        return -1;
    };
    ::testing::internal::CaptureStderr();
    s.save_file();
    const std::string err = ::testing::internal::GetCapturedStderr();
    reset_durable_file_hooks();
    EXPECT_TRUE(s.dirty);
    EXPECT_EQ(s.last_save, now) << "tried again ten seconds later";
    EXPECT_NE(err.find("Achievements: cannot save " + path + ": "), std::string::npos) << err;
    EXPECT_EQ(testing::read_text(path), "kills=3\n");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

// What a copy of the file (a save backup's) holds and the file lost is taken
// back, and nothing else: unlocks the file lacks with the copy's times,
// counters and bests up to the copy's, the masks' missing bits and the hero
// records; what the file holds beyond the copy stays as it is.
TEST_F(TotalsFile, WhatACopyHoldsAndTheFileLostIsTakenBackAndNothingElse) {
    const std::string copy_text =
        "kills=409\ngenerators=3\nclasses=0x5\nbest_level=12\ncompleted.2=0x3\nunlocked.first_blood=1600000000\n"
        "unlocked.ashkeep=1600000001\nhero.ADA#1=7,1,2,3,4,60\n";
    const struct {
        const char* what;
        std::string file;
        std::vector<std::string> unlocks;  // taken back
        bool totals;                       // a total taken back
        std::string after;                 // lines the file then holds
    } cases[] = {
        {"the file replaced by other bytes", std::string("\x7f" "ELF\x01\x02\n", 8), {"ashkeep", "first_blood"}, true,
         "kills=409\n"},
        {"the file lost its unlocks only", "kills=409\ngenerators=3\nclasses=0x5\nbest_level=12\ncompleted.2=0x3\n"
         "hero.ADA#1=7,1,2,3,4,60\nunlocked.first_blood=1600000000\n", {"ashkeep"}, false,
         "unlocked.ashkeep=1600000001\n"},
        {"the file went on past the copy",
         "kills=500\ngenerators=3\nclasses=0x6\nbest_level=20\ncompleted.2=0x4\nunlocked.first_blood=1650000000\n"
         "unlocked.ashkeep=1600000001\nhero.ADA#1=9,1,2,3,4,90\n", {}, true,
         "kills=500\n"},
        {"the file holds all the copy does", copy_text, {}, false, "kills=409\n"},
    };
    const std::string copy = (dir.path() / "copy.ini").string();
    std::ofstream(copy, std::ios::binary) << copy_text;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        State s, held;
        ::testing::internal::CaptureStderr();
        read(s, c.file);
        held.path = copy;
        held.load_file(true);
        ::testing::internal::GetCapturedStderr();
        std::vector<std::string> unlocks;
        EXPECT_EQ(s.take_back(held, unlocks), c.totals);
        std::sort(unlocks.begin(), unlocks.end());
        EXPECT_EQ(unlocks, c.unlocks);
        EXPECT_EQ(s.dirty, c.totals || !c.unlocks.empty());
        s.save_file();
        const std::string text = testing::read_text(path);
        EXPECT_NE(text.find("\n" + c.after), std::string::npos) << text;
        EXPECT_EQ(s.classes & 0x5u, 0x5u);
        EXPECT_GE(s.best_level, 12u);
        EXPECT_EQ(s.completed[2] & 0x3u, 0x3u);
        EXPECT_GE(s.heroes["ADA#1"].kills, 7u);
        EXPECT_EQ(s.unlocked.count("ashkeep"), 1u);
    }
    // A copy read for what it holds says nothing of what it cannot read.
    std::ofstream(copy, std::ios::binary) << "no record\n";
    State held;
    held.path = copy;
    ::testing::internal::CaptureStderr();
    held.load_file(true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(unlocked_in(copy), std::vector<std::string>{});
}

// The tracker of a start takes back what the backups' copies hold and says
// so, and the file holds it at once; a tracker that writes no file (another
// copy of the program keeps the folder) takes nothing back.
TEST_F(TotalsFile, AStartTakesBackWhatTheBackupsHoldAndTheFileLost) {
    write("kills=2\n");
    const std::string copy = (dir.path() / "autobackup" / "20260101-000000" / "achievements.ini").string();
    fs::create_directories(fs::path(copy).parent_path());
    std::ofstream(copy, std::ios::binary) << "kills=409\nunlocked.first_blood=1600000000\n";
    for (const bool write_file : {false, true}) {
        SCOPED_TRACE(write_file);
        Tracker t;
        t.set_clocks({[] { return std::int64_t{0}; }, [] { return std::int64_t{1700000000}; }});
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        t.load(path, "1.0", write_file, {copy});
        const std::string out = ::testing::internal::GetCapturedStdout(), err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(t.snapshot().unlocked_count, write_file ? 1u : 0u);
        if (!write_file) {
            EXPECT_EQ(err, "");
            EXPECT_EQ(testing::read_text(path), "kills=2\n");
            continue;
        }
        EXPECT_EQ(err, "Achievements: " + path +
                           " had lost what the save backups hold; taken back from them: 1 unlock (first_blood) and "
                           "larger totals\n");
        EXPECT_NE(out.find("Achievements: 1 of 40 unlocked"), std::string::npos) << out;
        const std::string text = testing::read_text(path);
        EXPECT_NE(text.find("\nkills=409\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nunlocked.first_blood=1600000000\n"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace qel::achievements
