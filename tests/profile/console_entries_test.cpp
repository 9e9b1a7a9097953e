// The heroes entered at the game's code entry, kept in heroes.txt: what a
// hand-edited file merges to, what a player's entry at the cabinet records
// (and the file written again), and the entry typed for a player.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "runtime/profile/console_entries.h"
#include "runtime/profile/guest_view.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_file.h"

namespace qel::console {
namespace {

namespace fs = std::filesystem;

// A rewritten file starts with this exact text, so a change to the wording must be made here too.
// The leading # lets the reader skip the line when the file is opened again.
const std::string kHeader =
    "# Heroes made or entered on this PC: initials, code, last use (Unix seconds), player slot (0-3, -1 none). "
    "docs/console_play.md\n";

// Guest RAM with the game's four player records.
struct Guest {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(0x230000, 0);
    // The view points into bytes, so it must not be used after this Guest is gone.
    Ram ram() { return {bytes.data(), bytes.size()}; }
    std::uint32_t r(int p) const { return player_record(unsigned(p)); }
    // The tests use state 2 for the entry of initials and state 3 for the entry of the code.
    // Changing the word has no effect until the next entries_poll compares it with the state seen
    // before.
    void state(int p, std::uint32_t s) { put32(ram(), r(p) + 0x0C8, s); }
    // No terminator is written, and a shorter text leaves the later characters of an earlier one
    // in place.
    void text(std::uint32_t at, const std::string& t) {
        for (std::size_t i = 0; i < t.size(); ++i) put8(ram(), at + std::uint32_t(i), std::uint8_t(t[i]));
    }
    std::string read(std::uint32_t at) {
        std::string s;
        // Three bytes are read whatever they hold, so an untouched field comes back as three NULs
        // and not as an empty string. That is why the checks for nothing typed compare with
        // std::string(3, '\0').
        for (std::uint32_t i = 0; i < 3; ++i) s += char(u8(ram(), at + i));
        return s;
    }
    // Player p leaves the code entry with this hero and entry result.
    void entered(int p, const std::string& initials, const std::string& code, std::uint16_t result) {
        // The hero and the result have to be in the record before the second poll, which sees the
        // player leave state 3 and reads them. The first poll is needed as well: without it state
        // 3 is never observed and there is no departure to record.
        text(r(p) + 0x208, initials);
        text(r(p) + 0x220, code);
        put16(ram(), r(p) + 0x20E, result);
        state(p, 3);
        entries_poll(ram(), false);
        state(p, 4);
        entries_poll(ram(), false);
    }
};

struct ConsoleEntries : ::testing::Test {
    void SetUp() override {
        // The clock reads the fixture's now at each call, so a test moves time by assigning to it.
        // Because the lambda holds this, TearDown has to remove it before the fixture is
        // destroyed.
        set_entries_clock([this] { return now; });
        Guest idle;
        entries_poll(idle.ram(), false);  // every player's last state 0
        (void)take_entry_notes();
    }
    void TearDown() override {
        // Opening with no path detaches the list from this test's file, so a later recording stays
        // in memory.
        heroes_open({});
        set_entries_clock({});
    }
    fs::path file() const { return dir.path() / "heroes.txt"; }
    // Binary mode keeps \r\n and \n as written on every platform. The temporary stream closes at
    // the end of the statement, so the text is on disk before heroes_open reads it.
    void write(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }
    // Joining the whole list into one string lets a single comparison check the order, the number
    // of heroes and the four fields of each.
    static std::string rows(const std::vector<HeroEntry>& list) {
        std::string out;
        for (const HeroEntry& e : list)
            out += e.initials + " " + e.code + " " + std::to_string(e.last_use) + " " + std::to_string(e.slot) + ";";
        return out;
    }
    test::ScratchDir dir;
    std::uint64_t now = 5000;
};

TEST_F(ConsoleEntries, AReadFileMergesRepeatsDropsBadHeroesAndGivesEachSlotOneHero) {
    // Initials and code together identify a hero. "ABC 123 10 1" followed by "ABC 123 70 3"
    // becomes one entry with use 70 and slot 3, while a repeat with an earlier use leaves both
    // values alone. A slot that is not a number from 0 to 3 becomes -1 and the hero is kept, but
    // bad initials or a code that is not three digits drop the line.
    const struct {
        const char* what;
        const char* text;
        const char* list;  // heroes_list(): most recently used first
    } cases[] = {
        {"a later hero takes the slot", "ABC 123 1000 2\nXYZ 456 2000 2\n", "XYZ 456 2000 2;ABC 123 1000 -1;"},
        {"bad initials and codes", "___ 111 5 0\nAB 111 5 1\nABC 12 5 2\nAB1 111 5 3\nABC 1234 5 0\n", ""},
        {"initials and code alone", "ABC 123\n", "ABC 123 0 -1;"},
        {"a repeat used earlier changes nothing", "ABC 123 1000 2\nABC 123 10 -1\n", "ABC 123 1000 2;"},
        {"a repeat used later raises the use and takes its slot", "ABC 123 10 1\nABC 123 70 3\n", "ABC 123 70 3;"},
        {"an unreadable use: 0, no slot", "ABC 123 soon 2\n", "ABC 123 0 -1;"},
        {"an unreadable slot", "ABC 123 7 two\nABD 124 8 9\n", "ABD 124 8 -1;ABC 123 7 -1;"},
        {"comments, blank lines, CR and spaces", "# note\n\r\n\n  A_C\t007   3 1\r\n#ZZZ 999 9 0\n",
         "A_C 007 3 1;"},
        {"equal uses keep the file order", "BBB 001 5 -1\nAAA 002 5 -1\nCCC 003 6 -1\n",
         "CCC 003 6 -1;BBB 001 5 -1;AAA 002 5 -1;"},
    };
    for (const auto& c : cases) {
        write(c.text);
        heroes_open(file().string());
        EXPECT_EQ(rows(heroes_list()), c.list) << c.what;
        EXPECT_EQ(testing::read_text(file()), c.text) << "opening never writes: " << c.what;
    }
    // The list still holds the three heroes of the last case, so this also shows that opening a
    // missing file clears what was loaded before.
    heroes_open((dir.path() / "none.txt").string());
    EXPECT_TRUE(heroes_list().empty()) << "a missing file";
}

TEST_F(ConsoleEntries, AHeroEnteredAtTheCabinetIsRecordedAndTheFileRewritten) {
    write("ABC 123 1000 2\nXYZ 456 2000 2\n");
    heroes_open(file().string());
    Guest g;
    g.entered(1, "QRS", "321", 1);
    EXPECT_EQ(testing::read_text(file()), "ABC 123 1000 2\nXYZ 456 2000 2\n") << "result 1: nothing entered";

    // Result 0 records the hero with the clock's 5000 and the player's index as slot. XYZ held
    // slot 2 after loading and must give it up, since a slot belongs to one hero at a time.
    g.entered(2, "DEF", "789", 0);
    EXPECT_EQ(testing::read_text(file()),
              kHeader + "ABC 123 1000 -1\nXYZ 456 2000 -1\nDEF 789 5000 2\n")
        << "file order kept, the new hero holds slot 2";
    now = 6000;
    // ABC 123 is already known, so its row is updated where it stands: use 6000, slot 0, no second
    // row. The file keeps its order, while heroes_list() puts the hero with the latest use first.
    g.entered(0, "ABC", "123", 2);
    EXPECT_EQ(testing::read_text(file()), kHeader + "ABC 123 6000 0\nXYZ 456 2000 -1\nDEF 789 5000 2\n");
    EXPECT_EQ(heroes_list().front().initials, "ABC");

    // Staying at the code entry, or entering nothing valid, records nothing.
    g.text(g.r(3) + 0x208, "___");
    // The first poll sees the player arrive and the second sees no change. Only the third sees a
    // departure, and there the result field is 0, so it is the invalid hero that prevents a
    // record.
    g.state(3, 3);
    entries_poll(g.ram(), false);
    entries_poll(g.ram(), false);
    g.state(3, 0);
    entries_poll(g.ram(), false);
    EXPECT_EQ(heroes_list().size(), 3u);
    EXPECT_TRUE(take_entry_notes().empty()) << "recording makes no notes";

    // Kept in memory only without a file.
    heroes_open({});
    g.entered(0, "MEM", "001", 0);
    EXPECT_EQ(heroes_list().size(), 1u);
}

TEST_F(ConsoleEntries, AListThatCannotBeReadIsNeverWrittenOver) {
    // The path exists but cannot be read as a file, unlike the missing file of the earlier test,
    // which gives an empty list that may be saved later.
    fs::create_directories(file());  // a folder where the list should be
    ::testing::internal::CaptureStderr();
    heroes_open(file().string());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Console heroes: " + file().string()), std::string::npos) << said;
    EXPECT_NE(said.find("not saved this run"), std::string::npos) << said;
    Guest g;
    // The hero is still recorded for this run, in memory, while the path on disk stays as it was.
    g.entered(0, "DEF", "789", 0);
    EXPECT_EQ(heroes_list().size(), 1u);
    EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(ConsoleEntries, ABoundPlayerGetsTheSlotsHeroTypedAndTheGameHurried) {
    // Slot 0 ties ABC 123 to player 0, so this is the hero to be typed; XYZ has no slot.
    write("ABC 123 1000 0\nXYZ 456 2000 -1\n");
    heroes_open(file().string());
    Guest g;
    g.state(0, 2);
    g.text(g.r(1) + 0x208, "ABC");  // player 2 plays another hero with the same initials
    // The different code makes this another hero, so it must not stop ABC 123 from being typed for
    // player 0.
    g.text(g.r(1) + 0x220, "999");
    entries_poll(g.ram(), false);
    EXPECT_EQ(g.read(g.r(0) + 0x208), std::string(3, '\0')) << "nothing typed without fill";

    put32(g.ram(), 0x8021CC00, 0x8000);
    entries_poll(g.ram(), true);
    EXPECT_EQ(g.read(g.r(0) + 0x208), std::string(3, '\0')) << "not while bit 15 of the game state is set";

    // 0x400A has bit 15 clear, so the same poll that held back before now types the initials.
    put32(g.ram(), 0x8021CC00, 0x400A);
    entries_poll(g.ram(), true);
    EXPECT_EQ(g.read(g.r(0) + 0x208), "ABC");
    // The byte after the third initial, 0x208 + 3, is a terminating zero, and the halfword at
    // 0x202 equals the number of characters typed. The code entry has its own such halfword at
    // 0x21A.
    EXPECT_EQ(u8(g.ram(), g.r(0) + 0x20B), 0);
    EXPECT_EQ(u16(g.ram(), g.r(0) + 0x202), 3);
    const std::vector<EntryNote> notes = take_entry_notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].player, 0);
    EXPECT_EQ(notes[0].initials, "ABC");
    EXPECT_TRUE(notes[0].continues);

    put8(g.ram(), g.r(0) + 0x20C, 1);  // the game took the initials
    put16(g.ram(), g.r(0) + 0x210, 90);
    entries_poll(g.ram(), true);
    EXPECT_EQ(u16(g.ram(), g.r(0) + 0x210), 10) << "the delay after the initials is cut to 10";
    // Both entries share this flag and the delay at 0x210, so the flag is cleared before the code
    // entry begins; it is set again once the code is in.
    put8(g.ram(), g.r(0) + 0x20C, 0);
    g.state(0, 3);
    entries_poll(g.ram(), true);
    EXPECT_EQ(g.read(g.r(0) + 0x220), "123");
    EXPECT_EQ(u16(g.ram(), g.r(0) + 0x21A), 3);
    put8(g.ram(), g.r(0) + 0x20C, 1);
    put16(g.ram(), g.r(0) + 0x210, 90);
    entries_poll(g.ram(), true);
    EXPECT_EQ(u16(g.ram(), g.r(0) + 0x210), 30) << "the delay after the code is cut to 30";
    EXPECT_TRUE(take_entry_notes().empty()) << "one note per entry";

    // The same hero already playing elsewhere is not entered twice.
    Guest twice;
    // Player 2 already holds both the initials and the code of slot 0's hero. Matching initials
    // alone did not block the entry above, but the full match does.
    twice.state(0, 2);
    twice.text(twice.r(2) + 0x208, "ABC");
    twice.text(twice.r(2) + 0x220, "123");
    entries_poll(twice.ram(), true);
    EXPECT_EQ(twice.read(twice.r(0) + 0x208), std::string(3, '\0'));
    EXPECT_TRUE(take_entry_notes().empty());
}

TEST_F(ConsoleEntries, TypedInitialsGetTheLatestKnownCodeOrAFreshOne) {
    std::string text;
    std::set<std::string> used;
    char code[8];
    // Stepping by 2 makes 500 codes known, 000 to 998, and leaves the 500 odd ones free. %03d
    // keeps the leading zeros, so 8 is written as 008.
    for (int v = 0; v < 1000; v += 2) {  // every even code of ABC is known
        std::snprintf(code, sizeof code, "%03d", v);
        used.insert(code);
        text += std::string("ABC ") + code + " 10 -1\n";
    }
    text += "XYZ 111 10 -1\nXYZ 222 20 -1\n";
    write(text);
    heroes_open(file().string());

    const struct {
        const char* initials;
        bool continues;
    } cases[] = {{"XYZ", true}, {"ABC", true}, {"NEW", false}};
    for (const auto& c : cases) {
        Guest g;
        // Starting in state 3 with the initials already present stands for a player who typed them
        // by hand, so the code alone is left to fill in.
        g.state(1, 3);
        g.text(g.r(1) + 0x208, c.initials);
        entries_poll(g.ram(), true);
        const std::vector<EntryNote> notes = take_entry_notes();
        ASSERT_EQ(notes.size(), 1u) << c.initials;
        // A code taken from the list continues a known hero. NEW has no entry, so it gets a drawn
        // code and the note says false.
        EXPECT_EQ(notes[0].continues, c.continues) << c.initials;
        const std::string typed = g.read(g.r(1) + 0x220);
        if (std::string(c.initials) == "XYZ") {
            EXPECT_EQ(typed, "222") << "the most recently used";
        }
        if (std::string(c.initials) == "ABC") {
            EXPECT_EQ(typed, "000") << "the first of equal uses";
        }
        EXPECT_TRUE(typed.find_first_not_of("0123456789") == std::string::npos) << typed;
        g.state(1, 0);  // leaves the entry: the fill ends
        entries_poll(g.ram(), true);
    }
    // A fresh code for ABC is none of the known ones.
    for (int i = 0; i < 20; ++i) {
        Guest g;
        // A requested entry is typed although the polls below pass false for fill.
        request_entry(0, "ABC", "");
        g.state(0, 2);
        entries_poll(g.ram(), false);
        EXPECT_EQ(g.read(g.r(0) + 0x208), "ABC");
        g.state(0, 3);
        entries_poll(g.ram(), false);
        const std::string drawn = g.read(g.r(0) + 0x220);
        ASSERT_EQ(drawn.find_first_not_of("0123456789"), std::string::npos) << drawn;
        // Half of the codes are known, so a draw that ignored the list would pass 20 rounds about
        // once in a million runs (2 to the power 20).
        EXPECT_EQ(used.count(drawn), 0u) << drawn;
        // The last state seen is kept outside the Guest, so the player must be seen leaving before
        // the next round starts with a new one.
        g.state(0, 0);
        entries_poll(g.ram(), false);
    }
}

}  // namespace
}  // namespace qel::console
