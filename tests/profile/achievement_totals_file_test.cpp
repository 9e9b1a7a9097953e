// The totals file achievements.ini: written and read back, its numbers with
// the base taken from the text, the lines it skips, and a file that cannot
// be taken kept as it was rather than overwritten by empty totals.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/platform/files/durable_file.h"
#include "runtime/profile/achievement_state.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_file.h"

namespace qel::achievements {
namespace {

namespace fs = std::filesystem;
using State = Tracker::State;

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
        {"kills=010", 8, 0},        {"kills=0x10", 16, 0},   {"kills=12abc", 12, 0}, {"kills=", 0, 0},
        {"classes=0x1f", 0, 31},    {"classes=31", 0, 31},   {"kills=18446744073709551615", ~0ull, 0},
        {"kills=7\r", 7, 0},        {"kills=09", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        State s;
        read(s, std::string("kills=1\n") + c.line + "\n");
        EXPECT_FALSE(s.refused);
        if (std::string(c.line).rfind("kills", 0) == 0) {
            EXPECT_EQ(s.kills, c.kills);
        } else
            EXPECT_EQ(s.classes, c.classes);
    }
}

TEST_F(TotalsFile, LinesThatDoNotParseAreSkippedOneByOne) {
    State s;
    read(s,
        "# Tolvane Ashkeep: Velquor achievements. Lifetime totals; edit at your own risk.\n"
        "kills=5\n"
        "hero.ANN#1=1,2,3,4,5\n"          // five values: skipped whole
        "hero.BOB#2=1,2,3,4,5,6.5\n"
        "unlocked.first_blood=\n"          // time 0, still unlocked
        "completed.abc=0x3\n"              // realm 0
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
    EXPECT_EQ(s.completed.at(0), 3u);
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

TEST_F(TotalsFile, ADamagedFileIsNamedKeptAndNeverOverwritten) {
    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        {"bytes that are not text", std::string("kills=5\n\0\0\0\0", 12)},
        {"none of its lines", "garbage\nmore garbage\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        write(c.text);
        ::testing::internal::CaptureStderr();
        State s;
        stepped(s);
        s.load_file();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(s.refused);
        EXPECT_NE(err.find("Achievements: " + path + " cannot be used ("), std::string::npos) << err;
        EXPECT_NE(err.find(c.why), std::string::npos) << err;
        s.kills = 1;
        s.dirty = true;
        s.save_file();
        EXPECT_EQ(testing::read_text(path), c.text) << "the user's file is kept";
        EXPECT_TRUE(s.dirty);
    }
}

TEST_F(TotalsFile, AFileThatCannotBeReadIsRefused) {
    fs::create_directories(path);  // a folder where the file belongs
    ::testing::internal::CaptureStderr();
    State s;
    stepped(s);
    s.load_file();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(s.refused);
    EXPECT_NE(err.find("cannot be read"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_directory(path));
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

}  // namespace
}  // namespace qel::achievements
