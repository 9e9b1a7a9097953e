// The hero profile store over a scratch save folder, with a stepped clock
// and a fixed random source: creation and its refusals, the order of the
// heroes, the last hero, removal with retired keys, the file written and
// read back, and the lines a damaged file loses.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "runtime/profile/profile_store.h"
#include "tests/support/scratch_dir.h"

namespace qel::profile {
namespace {

namespace fs = std::filesystem;

// The store is shared by the whole process, so the fixture lends it a folder, a clock and a random
// source and takes them back afterwards. Codes are drawn from the random value and the creation
// time, so with both fixed a test gets the same codes on each run.
struct ProfileStore : ::testing::Test {
    void SetUp() override {
        // The clock source captures this and must not outlive the fixture, which is why TearDown
        // puts the default sources back.
        set_store_sources({[this] { return clock; }, [] { return 7u; }});
        open(dir.path());
        // Clears heroes and retired keys left by an earlier test, so the tests start from an empty
        // store.
        wipe();
    }
    void TearDown() override {
        // Detaches the store while the folder still exists; dir is destroyed after TearDown.
        open({});
        set_store_sources({});
    }
    // Binary mode keeps CR and LF as they stand on each platform. A missing file reads as an empty
    // string.
    std::string file_text() const {
        std::ifstream in(dir.path() / "profile.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The stream is a temporary, so the file is closed before the next statement opens the store
    // on it. Earlier contents are replaced.
    void write_file(const std::string& text) const { std::ofstream(dir.path() / "profile.txt", std::ios::binary) << text; }
    // Gives 1024 upper-case digits for a 512-byte block: 2001, then 510 pairs. Fill 10 gives
    // 20010A0A and so on; a fill of 16 or more gives FF pairs whatever its value.
    static std::string block_hex(std::uint8_t fill) {
        std::string hex = "2001";
        for (int i = 2; i < 512; ++i) hex += fill < 16 ? "0" + std::string(1, "0123456789ABCDEF"[fill]) : "FF";
        return hex;
    }
    test::ScratchDir dir;
    std::uint64_t clock = 1000;
};

TEST_F(ProfileStore, CreatesNormalisedHeroesWithFreeCodesAndRefusesBadOrTakenNames) {
    const CreateResult al = create("  al ");
    ASSERT_TRUE(al.ok) << al.error;
    EXPECT_EQ(al.hero.name, "AL");
    // Initials are filled up to three characters with underscores.
    EXPECT_EQ(al.hero.initials, "AL_");
    ASSERT_EQ(al.hero.code.size(), 3u);
    // Stored heroes get codes from 000 to 899. The codes 900 to 999 are the ones online_code
    // gives, so the two kinds cannot clash.
    EXPECT_LT(std::stoi(al.hero.code), 900);
    EXPECT_EQ(al.hero.created, 1000u);
    EXPECT_EQ(last()->name, "AL") << "the first hero becomes the last one";

    struct Case {
        const char* name;
        const char* error;
    } refused[] = {
        {"al", "There is already a hero called AL."},
        {"", "Type a name first."},
        {"SEVENTH", "A name has at most 6 characters."},
        {"9LIVES", "A name starts with a letter."},
        {"BOB!", "Use the letters A-Z, the digits 0-9 and spaces."},
    };
    // A successful create raises the generation, so an equal value afterwards shows that the
    // refusals left the store alone. The name al is refused because create normalises it before
    // looking for AL.
    const std::uint64_t before = generation();
    for (const Case& c : refused) {
        const CreateResult r = create(c.name);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
    }
    EXPECT_EQ(generation(), before) << "nothing saved";
    EXPECT_EQ(heroes().size(), 1u);
}

TEST_F(ProfileStore, TheLastPassportOfASetOfInitialsIsTakenAndThenNoneIsLeft) {
    // Every code 000..899 that is not held back goes to a hero with the
    // initials ABC, each once (in memory: no file written each time).
    open({});
    // The built-in list is wanted here. Free codes are counted by asking reserved_code about all
    // 900, so the test does not depend on which codes the list holds.
    reset_reserved_codes();
    std::set<std::string> codes;
    const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::size_t free_codes = 0;
    char code[8];
    for (unsigned v = 0; v < 900; ++v) {
        std::snprintf(code, sizeof code, "%03u", v);
        free_codes += reserved_code(code) ? 0 : 1;
    }
    ASSERT_LT(free_codes, 900u) << "the built-in list holds codes below 900";
    for (std::size_t i = 0; i < free_codes; ++i) {
        // Writes i as three letters in base 26: 0 gives ABCAAA, 27 gives ABCABB, and 899 would
        // give ABCBIP. The names differ while the initials stay ABC. ABCZZZ is thus still unused
        // below, and its refusal is about codes, not about a taken name.
        const std::string name = std::string("ABC") + letters[i / 676] + letters[i / 26 % 26] + letters[i % 26];
        const CreateResult c = create(name);
        ASSERT_TRUE(c.ok) << name << ": " << c.error;
        EXPECT_FALSE(reserved_code(c.hero.code)) << c.hero.code;
        EXPECT_LT(std::stoi(c.hero.code), 900) << c.hero.code;
        codes.insert(c.hero.code);
    }
    // As many different codes as there were free ones: each free code was given exactly once.
    EXPECT_EQ(codes.size(), free_codes) << "no key given twice";
    const CreateResult none = create("ABCZZZ");
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error, "No passport is left for names starting ABC.");
    EXPECT_TRUE(create("ABD").ok) << "other initials still have codes";
}

// When every draw of the creation's random sequence meets a taken key, the
// codes are tried in order from 000 and the first free one is given.
TEST_F(ProfileStore, WhenNoDrawIsFreeTheFirstFreeCodeInOrderIsGiven) {
    set_reserved_codes({"005"});
    // Repeats the draws of create: seed 7 ^ 1000 = 1007, each value taken % 900, 4,000 draws. The
    // standard fixes the output of std::mt19937, so this holds on every platform. A change to the
    // seed, the range or the number of draws in create has to be made here too.
    std::mt19937 twister(7u ^ 1000u);  // the fixed random source and creation time
    std::set<unsigned> drawn;
    for (int i = 0; i < 4000; ++i) drawn.insert(unsigned(twister() % 900u));
    std::vector<unsigned> never;
    for (unsigned v = 0; v < 900; ++v)
        if (drawn.count(v) == 0 && v != 5) never.push_back(v);
    // A given code is missed by all draws with a chance of (899/900)^4000, about 1.2 percent, so
    // around ten of the 900 are to be expected and two are enough.
    ASSERT_GE(never.size(), 2u) << "4,000 draws leave codes undrawn";
    // Every key of the initials AL_ is retired except two codes the draws
    // never reach (and the reserved 005, which stays free but is never given).
    std::string text = "qel-profile 1\n";
    char code[8];
    for (unsigned v = 0; v < 900; ++v) {
        if (v == never[0] || v == never[1] || v == 5) continue;
        std::snprintf(code, sizeof code, "%03u", v);
        text += std::string("retired\tAL_ ") + code + "\n";
    }
    write_file(text);
    open(dir.path());
    std::vector<std::string> expected;
    for (unsigned v : {never[0], never[1]}) {
        std::snprintf(code, sizeof code, "%03u", v);
        expected.push_back(code);
    }
    // The clock stays at 1000, so all three creates go through the same draws, meet taken keys
    // throughout and fall back to the ordered search. AL, AL 2 and AL 3 share the initials AL_,
    // since a space becomes an underscore.
    const CreateResult first = create("AL");
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.hero.code, expected[0]) << "the lowest free code";
    const CreateResult second = create("AL 2");
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(second.hero.code, expected[1]);
    const CreateResult third = create("AL 3");
    EXPECT_FALSE(third.ok) << third.hero.code;
    // The message shows the first three characters of the name itself, so it has the space of AL 3
    // and not the underscore of the initials.
    EXPECT_EQ(third.error, "No passport is left for names starting AL .");
    // The reserved list is shared by the process, so the built-in one is put back for the tests
    // that follow.
    reset_reserved_codes();
}

TEST_F(ProfileStore, TouchedHeroesComeFirstAndTheLastHeroFollowsRemoval) {
    ASSERT_TRUE(create("ANN").ok);
    clock = 2000;
    ASSERT_TRUE(create("BEN").ok);
    clock = 3000;
    ASSERT_TRUE(create("CAL").ok);
    auto names = [] {
        std::string out;
        for (const Hero& h : heroes()) out += h.name + " ";
        return out;
    };
    EXPECT_EQ(names(), "CAL BEN ANN ");
    clock = 10;  // the clock reads earlier than every hero's time
    // touch cannot simply store the clock here: with 10, ANN would sort behind CAL at 3000 and BEN
    // at 2000. The touched hero must get a time that puts it first.
    touch("ANN", false);
    EXPECT_EQ(names(), "ANN CAL BEN ");
    EXPECT_EQ(last()->name, "ANN") << "first created, and still the last one";
    // The second argument also makes the hero the last one; with false, as above, the order alone
    // changes.
    touch("BEN", true);
    EXPECT_EQ(last()->name, "BEN");
    touch("ben", true);  // exact names only
    EXPECT_EQ(names(), "BEN ANN CAL ");

    // Built before the removal, as find has no BEN to give afterwards.
    const std::string ben_key = find("BEN")->initials + " " + find("BEN")->code;
    // remove normalises the name it is given, so " ben" finds BEN; the second call has nothing
    // left to remove and says so.
    EXPECT_TRUE(remove(" ben"));
    EXPECT_FALSE(remove("BEN"));
    EXPECT_EQ(last()->name, "ANN") << "the most recently played of the rest";
    EXPECT_NE(file_text().find("retired\t" + ben_key + "\n"), std::string::npos) << file_text();
}

TEST_F(ProfileStore, WhatIsSavedLoadsBackAfterARestart) {
    ASSERT_TRUE(create("ANN").ok);
    ASSERT_TRUE(create("A B").ok);
    std::vector<std::uint8_t> block(512, 0x11);
    block[0] = 0x20;
    block[1] = 0x01;
    // This block belongs to the first ANN. The name is used again below, and the new hero must not
    // inherit it.
    note_block("ANN", block, true);
    note_block("ANN", std::vector<std::uint8_t>(512, 0), false);  // not a block: ignored
    touch("A B", true);
    ASSERT_TRUE(remove("ANN"));
    ASSERT_TRUE(create("ANN").ok);
    const Hero before = *find("ANN");
    const std::string text = file_text();
    // rfind with position 0 tests the start of the text alone.
    EXPECT_EQ(text.rfind("qel-profile 1\n# The save's heroes", 0), 0u) << text;

    open(dir.path());  // a restart
    // Loading an undamaged file must leave its bytes as they were.
    EXPECT_EQ(file_text(), text);
    ASSERT_EQ(heroes().size(), 2u);
    EXPECT_EQ(last()->name, "A B");
    EXPECT_EQ(find("A B")->initials, "A_B");
    EXPECT_EQ(find("ANN")->code, before.code);
    EXPECT_TRUE(find("ANN")->block.empty()) << "the new ANN has no block";
    // The store is detached first, so wipe empties the memory and leaves the file alone. What the
    // next open finds can then have come from the file only.
    open({});
    wipe();
    open(dir.path());
    // The removed ANN's key stays retired: a fresh ANN never gets its code.
    ASSERT_TRUE(remove("ANN"));
    const std::string retired_ann = before.initials + " " + before.code;
    // With fixed sources the creates go through the same draws, so a forgotten key would soon be
    // given again. The removal in each round retires one more key.
    for (int i = 0; i < 20; ++i) {
        const CreateResult again = create("ANN");
        ASSERT_TRUE(again.ok);
        EXPECT_NE(again.hero.initials + " " + again.hero.code, retired_ann);
        ASSERT_TRUE(remove("ANN"));
    }
}

TEST_F(ProfileStore, TheFileHoldsTheHeaderTheLastHeroEveryHeroAndTheRetiredKeysInOrder) {
    // The input has the last line at the end and the retired keys out of order, so the expected
    // text shows what a save arranges: the last hero first, heroes by time played, keys sorted.
    write_file("qel-profile 1\n"
               "hero\tZED\tZED\t042\t100\t200\t1\t" + block_hex(10) + "\n"
               "hero\tA B\tA_B\t007\t300\t400\t0\t-\n"
               "retired\tQQQ 123\n"
               "retired\tBBB 001\n"
               "last\tA B\n");
    open(dir.path());
    // ZED's time goes from 200 to the clock's 1000, and false keeps A B as the last hero.
    touch("ZED", false);  // a save: ZED played after A B's 400
    const std::string expected =
        "qel-profile 1\n"
        "# The save's heroes (docs/save_game.md): name, initials, code, created, last played, pending, passport "
        "block.\n"
        "last\tA B\n"
        "hero\tZED\tZED\t042\t100\t1000\t1\t" + block_hex(10) + "\n"
        "hero\tA B\tA_B\t007\t300\t400\t0\t-\n"
        "retired\tBBB 001\n"
        "retired\tQQQ 123\n";
    EXPECT_EQ(file_text(), expected);
    EXPECT_NE(block_hex(10).find("0A"), std::string::npos) << "upper-case digits";
    wipe();
    // The TAB in the search matters: without it the words "last played" in the header comment
    // would match first. The retired keys are gone as well after a wipe.
    EXPECT_EQ(file_text(), expected.substr(0, expected.find("last\t"))) << "an empty store: the two header lines";
}

TEST_F(ProfileStore, DamagedLinesAreSkippedOneByOne) {
    const std::string good = block_hex(3);
    // There is no header line and the first line ends in CR LF; neither may stop the lines below
    // from loading.
    write_file("last\tZED\r\n"
               "hero\tANN\tANN\t001\t5\t6\t1\t" + good + "\n"
               "hero\tann\tANN\t002\t5\t6\t0\t-\n"          // lower case
               "hero\tBOB\tBOX\t003\t5\t6\t0\t-\n"          // initials do not match
               "hero\tCAT\tCAT\t04\t5\t6\t0\t-\n"           // two-digit code
               "hero\tCAT\tCAT\t0004\t5\t6\t0\t-\n"         // four-digit code
               "hero\tANN\tANN\t009\t5\t6\t0\t-\n"          // name repeats
               "hero\tANNA\tANN\t001\t5\t6\t0\t-\n"         // key repeats
               "retired\tDAN 007\n"
               "hero\tDAN\tDAN\t007\t5\t6\t0\t-\n"          // key retired earlier
               "hero\tEVE\tEVE\t010\tx\t6\t1\t-\n"          // pending without a block
               "hero\tFAY\tFAY\t011\t5\t6\t1\t" + good.substr(2) + "\n"   // 1022 digits
               "hero\tGUS\tGUS\t012\t5\t6\t1\t" + good.substr(0, 1022) + "G" + good.substr(1023) + "\n"
               "hero\tHAL\tHAL\t013\t5\t6\n");               // too few fields
    open(dir.path());
    std::vector<std::string> names;
    for (const Hero& h : heroes()) names.push_back(h.name);
    // A damaged passport does not cost the hero: FAY and GUS stay, without their blocks. A bad
    // name, initials, code or field count, or a repeated name or key, loses the whole line.
    EXPECT_EQ(names, (std::vector<std::string>{"ANN", "EVE", "FAY", "GUS"}));
    const Hero ann = *find("ANN");
    EXPECT_TRUE(ann.pending);
    EXPECT_EQ(ann.block.size(), 512u);
    // The first fill byte, right after 0x20 0x01.
    EXPECT_EQ(ann.block[2], 0x03);
    EXPECT_EQ(find("EVE")->created, 0u) << "text that is no number";
    EXPECT_FALSE(find("EVE")->pending);
    EXPECT_TRUE(find("FAY")->block.empty());
    EXPECT_TRUE(find("GUS")->block.empty());
    // All four heroes were last played at 6, so the order of the file decides between them.
    EXPECT_EQ(last()->name, "ANN") << "the last line named nobody stored; the first most recently played";
}

// Regression: a line with one changed byte used to vanish without a word, and
// the next write took the hero or its passport progress away for good.
TEST_F(ProfileStore, DamagedLinesAreReportedAndSurviveEveryRewrite) {
    const std::string good = block_hex(3);
    std::string bent = good;
    // Digit 700 is the high digit of byte 350. The length stays 1024, so the bad digit alone makes
    // the block unreadable.
    bent[700] = 'G';  // one changed byte in BOB's passport block
    const std::string bob = "hero\tBOB\tBOB\t002\t5\t6\t0\t" + bent;
    const std::string cat = "herp\tCAT\tCAT\t003\t5\t6\t0\t" + good;  // one changed byte in the keyword
    const std::string dan = "hero\tDAN\tDAN\t004\t5";                      // cut short
    write_file("qel-profile 1\n# comment\nhero\tANN\tANN\t001\t5\t6\t0\t" + good + "\n" + bob + "\n" + cat +
               "\n" + dan + "\n");
    ::testing::internal::CaptureStderr();
    open(dir.path());
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string path = (dir.path() / "profile.txt").string();
    for (const std::string& line : {"Profiles: line 4 of " + path + " cannot be read (the hero's passport block is "
                                                                     "damaged; the hero plays without it)",
                                    "Profiles: line 5 of " + path + " cannot be read (not a line of a hero profile)",
                                    "Profiles: line 6 of " + path + " cannot be read (a hero line with 5 fields; it "
                                                                     "needs 8)"})
        EXPECT_NE(said.find(line + "; it is kept in the file as it was\n"), std::string::npos) << said;
    // CAT's line holds this block unchanged, so the check would catch that line being echoed.
    EXPECT_EQ(said.find(good), std::string::npos) << "no line is printed";
    std::vector<std::string> names;
    for (const Hero& h : heroes()) names.push_back(h.name);
    // BOB plays on without a passport, while CAT and DAN are no heroes at all and live on merely
    // as text in the file.
    EXPECT_EQ(names, (std::vector<std::string>{"ANN", "BOB"}));

    // Rewrites keep the three lines as they were, once each.
    for (int rewrite = 0; rewrite < 3; ++rewrite) {
        // create writes the file and open reads it back, so a kept line that got lost or doubled
        // on the way would show after three rounds.
        ASSERT_TRUE(create("EVE" + std::to_string(rewrite)).ok);
        ::testing::internal::CaptureStderr();
        open(dir.path());
        (void)::testing::internal::GetCapturedStderr();
    }
    const std::string text = file_text();
    for (const std::string& line : {bob, cat, dan}) {
        // The LF on both sides makes this a match of the whole line; the second search starts one
        // further on to find a copy.
        const std::size_t at = text.find("\n" + line + "\n");
        EXPECT_NE(at, std::string::npos) << line.substr(0, 20);
        EXPECT_EQ(text.find("\n" + line + "\n", at + 1), std::string::npos) << line.substr(0, 20);
    }
    EXPECT_EQ(heroes().size(), 5u);
}

// Regression: a damaged line end (a TAB or a space in place of the LF, or
// none) joined two lines, and the next save dropped a whole hero with its
// passport block. Every damage of every line end round a hero line is saved
// and read back: all heroes come back with their blocks, marks, the last
// hero and the retired key.
TEST_F(ProfileStore, ADamagedLineEndNeverCostsAHeroAcrossASaveAndARestart) {
    const std::string header =
        "qel-profile 1\n"
        "# The save's heroes (docs/save_game.md): name, initials, code, created, last played, pending, passport "
        "block.\n";
    const std::string last_line = "last\tBOB\n";
    const std::string ann = "hero\tANN\tANN\t001\t5\t6\t1\t" + block_hex(3) + "\n";
    const std::string bob = "hero\tBOB\tBOB\t002\t7\t8\t0\t-\n";
    const std::string cat = "hero\tCAT\tCAT\t003\t9\t10\t1\t" + block_hex(4) + "\n";
    const std::string retired = "retired\tDAN 004\n";
    const std::string with_key = header + last_line + ann + bob + cat + retired;
    const std::string without_key = header + last_line + ann + bob + cat;
    // The pointer says which of the two files is damaged. A line end lies at the sizes of all
    // lines up to and including its own, less one. with_key starts with the whole of without_key,
    // so the LF after CAT has the same offset in both.
    const struct Position {
        const char* name;
        const std::string* file;
        std::size_t line_end;  // offset of the LF that is damaged
    } positions[] = {
        {"before the first hero", &with_key, header.size() + last_line.size() - 1},
        {"between the first two heroes", &with_key, header.size() + last_line.size() + ann.size() - 1},
        {"between the last two heroes", &with_key, header.size() + last_line.size() + ann.size() + bob.size() - 1},
        {"after the last hero, before a retired key", &with_key, without_key.size() - 1},
        {"after the last hero, ending the file", &without_key, without_key.size() - 1},
    };
    const struct Damage {
        const char* name;
        // The NUL case needs the counted constructor: a plain literal would stop at the NUL and
        // give an empty string, the same as the removed case.
        std::string replacement;  // what stands in place of the LF
    } damages[] = {
        {"removed", ""},          {"doubled", "\n\n"},         {"CR before it", "\r\n"},
        {"a CR", "\r"},           {"a TAB", "\t"},             {"a space", " "},
        {"a NUL", std::string(1, '\0')}, {"a #", "#"},          {"a letter", "x"},
    };
    // Five positions by nine damages make 45 files, each built anew from an intact text.
    for (const Position& position : positions)
        for (const Damage& damage : damages) {
            SCOPED_TRACE(std::string(position.name) + ", the line end " + damage.name);
            std::string text = *position.file;
            // Guards the offset sums: if one were off, the test would damage some other byte and
            // prove nothing about line ends.
            ASSERT_EQ(text[position.line_end], '\n');
            text.replace(position.line_end, 1, damage.replacement);
            write_file(text);
            ::testing::internal::CaptureStderr();
            open(dir.path());
            // The second round matters: it loads and rewrites a file that the store itself wrote
            // after the damage, so a loss in that first save shows here.
            for (int save = 0; save < 2; ++save) {
                ASSERT_TRUE(create("EVE" + std::to_string(save)).ok);  // a save
                open(dir.path());                                     // a restart reads it back
            }
            (void)::testing::internal::GetCapturedStderr();
            std::vector<std::string> names;
            for (const Hero& h : heroes()) names.push_back(h.name);
            // Latest played first: the two EVE heroes at 1000 in the order they were made, then
            // CAT at 10, BOB at 8 and ANN at 6.
            EXPECT_EQ(names, (std::vector<std::string>{"EVE0", "EVE1", "CAT", "BOB", "ANN"}));
            // A missing hero has already failed the check of the names; the condition keeps the
            // loop going without dereferencing nothing.
            if (const auto a = find("ANN")) {
                EXPECT_EQ(a->code, "001");
                EXPECT_TRUE(a->pending);
                EXPECT_EQ(a->block.size(), 512u);
                // EXPECT_EQ carries on after a failure, so the size is tested again before the
                // block is indexed.
                if (a->block.size() == 512u) {
                    EXPECT_EQ(a->block[5], 0x03);
                }
            }
            if (const auto b = find("BOB")) {
                EXPECT_EQ(b->last_played, 8u);
                EXPECT_TRUE(b->block.empty());
            }
            if (const auto c = find("CAT")) {
                EXPECT_TRUE(c->pending);
                EXPECT_EQ(c->block.size(), 512u);
                if (c->block.size() == 512u) {
                    EXPECT_EQ(c->block[5], 0x04);
                }
            }
            // This holds even when the damaged line end is that of the last line itself. If its
            // name were lost, the most recently played EVE0 would stand here instead of BOB.
            EXPECT_EQ(last()->name, "BOB");
            // Only this file has a retired key to lose, and one of its positions damages the line
            // end right before it.
            if (position.file == &with_key) {
                EXPECT_NE(file_text().find("\nretired\tDAN 004\n"), std::string::npos) << file_text();
            }
        }
}

TEST(ProfileNames, NormalisedNamesAndTheFirstRuleANameBreaks) {
    const struct {
        const char* typed;
        const char* normalised;
    } names[] = {
        {"  bo\tb  ", "BO B"}, {"al", "AL"}, {"\t\t", ""}, {"A  B   C", "A B C"}, {"bob!", "BOB!"},
    };
    // Blanks at the ends go, a TAB counts as a space, runs of blanks shrink to one and letters
    // become upper case. Forbidden characters stay in, so that name_error can refuse them.
    for (const auto& n : names) EXPECT_EQ(normalize_name(n.typed), n.normalised) << n.typed;
    const struct {
        const char* name;
        const char* error;
    } rules[] = {
        {"", "Type a name first."},
        {"SEVENTH", "A name has at most 6 characters."},
        {"SEVEN!!", "A name has at most 6 characters."},
        {"bob", "A name starts with a letter."},
        {"9LIVES", "A name starts with a letter."},
        {" BOB", "A name starts with a letter."},
        {"BOB!", "Use the letters A-Z, the digits 0-9 and spaces."},
        {"Bob", "Use the letters A-Z, the digits 0-9 and spaces."},
        {"A\tB", "Use the letters A-Z, the digits 0-9 and spaces."},
        {"A B 9", ""},
        {"Z", ""},
    };
    // name_error takes the name as it stands, without normalising. It checks for an empty name,
    // then the length, the first character and the rest: SEVEN!! gets the length message, bob the
    // one about the first letter, and Bob the one about allowed characters.
    for (const auto& r : rules) EXPECT_EQ(name_error(r.name), r.error) << "[" << r.name << "]";
    // Stops at 126 so that c does not step past 127, the highest value of a signed char.
    for (char c = 1; c < 127; ++c)
        EXPECT_EQ(name_char(c), (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') << int(c);
}

TEST(ProfileNames, InitialsOnlineCodesAndShownNames) {
    // A space turns into an underscore, short names are filled up with underscores, and longer
    // ones are cut after three characters.
    EXPECT_EQ(initials_of("A B"), "A_B");
    EXPECT_EQ(initials_of("Q"), "Q__");
    EXPECT_EQ(initials_of(""), "___");
    EXPECT_EQ(initials_of("ABCDEF"), "ABC");
    set_reserved_codes({});
    for (const char* name : {"ANN", "BOB", "ZED 9"}) {
        const std::string code = online_code(name);
        ASSERT_EQ(code.size(), 3u);
        EXPECT_EQ(code[0], '9');
        EXPECT_EQ(online_code(name), code) << "the same for the same name";
        // Held back: the next value of the hash gives the code.
        set_reserved_codes({code});
        char next[8];
        // One further within the two digits, going round at the end: after 942 comes 943, after
        // 999 comes 900.
        std::snprintf(next, sizeof next, "9%02d", (std::stoi(code.substr(1)) + 1) % 100);
        EXPECT_EQ(online_code(name), next) << name;
        // Emptied again so that the next name shows its own code and not one pushed on by this
        // reservation.
        set_reserved_codes({});
    }
    std::vector<std::string> all;
    char c9[8];
    for (int v = 0; v < 100; ++v) {
        std::snprintf(c9, sizeof c9, "9%02d", v);
        all.push_back(c9);
    }
    set_reserved_codes(all);
    // With all 100 codes held back the search must still end, and it then gives this fixed code
    // although it is reserved too.
    EXPECT_EQ(online_code("ANN"), "990") << "every 9nn held back";
    reset_reserved_codes();
    set_shown_name(1, "ANN");
    // Slots outside 0 to 3 hold no name: setting one has no effect, and reading one gives an empty
    // string, also for a negative slot.
    set_shown_name(7, "BOB");
    EXPECT_EQ(shown_name(1), "ANN");
    EXPECT_EQ(shown_name(-1), "");
    EXPECT_EQ(shown_name(4), "");
    EXPECT_EQ(shown_name(7), "");
    // Shown names outlive the test, so slot 1 is cleared for the ones that follow.
    set_shown_name(1, "");
}

TEST(ProfileStoreMemory, WithoutASaveFolderHeroesLiveInMemoryAndTheGenerationGrows) {
    // Without the fixture, the default clock and random source are in use. The store is detached
    // from any folder before the wipe, so this test writes no file.
    open({});
    wipe();
    const std::uint64_t g = generation();
    ASSERT_TRUE(create("MEM").ok);
    // Growth is what is asked for, not a step of exactly one.
    EXPECT_GT(generation(), g);
    EXPECT_TRUE(has_save());
    wipe();
    // has_save follows the heroes held in memory, not a file on disk: it turns true with the first
    // hero and false after the wipe.
    EXPECT_FALSE(has_save());
    EXPECT_FALSE(last());
}

}  // namespace
}  // namespace qel::profile
