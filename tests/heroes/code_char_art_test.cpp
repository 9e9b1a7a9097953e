// Code-character art over a synthetic guest RAM: rows of "codechars.txt",
// the passport, shown and loaded models, the alias map of a captured frame,
// the shown table and its icons, and the provider the poll installs.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/cpu/hooks/code_characters.h"
#include "runtime/heroes/code_char_art.h"
#include "runtime/scene/texture_packs/texture_packs.h"
#include "tests/support/scratch_dir.h"

namespace qel::code_char_art {
namespace {

// Builds the game's memory by hand, a table of code characters and four player blocks 0x964 bytes
// apart, and checks which character each player is taken to be. A remembered choice, a search by
// initials and code, and a loaded model pointer are the three ways to an entry. The poll reads the
// pack's rows and installs the alias provider, and a captured frame then turns the players'
// characters into texture aliases. Player indices run from 0 here, while player numbers in the
// pack's rows run from 1.
constexpr std::uint32_t kStride = 0x964;
const std::string kTex = "00000000000000a1", kTex2 = "00000000000000b2";
const std::string kAlias = "aaaaaaaaaaaaaaaa", kAlias2 = "bbbbbbbbbbbbbbbb";

// The remembered choices, the alias provider and the module's own state are global to the process,
// so they are reset on both sides of each test.
class CodeCharArt : public ::testing::Test {
protected:
    // The HD packs' switches the polls are handed (a new revision reads
    // the HUD pack's table again).
    PackSwitches packs;
    void SetUp() override {
        reset_for_tests();
        // -1 means that no choice is remembered, since 0 is a valid entry.
        code_characters::state().fill(-1);
        textures::hud_alias_provider.store(nullptr);
    }
    void TearDown() override {
        ::unsetenv("QEL_HUD_TEXTURE_DIR");
        reset_for_tests();
        code_characters::state().fill(-1);
        textures::hud_alias_provider.store(nullptr);
    }

    // The mask turns a guest address into an offset: 0x8021E4B8 becomes 0x21E4B8. There is no
    // bounds check, so the masked address must lie inside the 8 MiB.
    void put32(std::uint32_t a, std::uint32_t v) { std::memcpy(ram.data() + (a & 0x1FFFFFFF), &v, 4); }
    // Copies the terminator as well, so a shorter text fully replaces a longer one.
    void put_text(std::uint32_t a, const char* t) { std::memcpy(ram.data() + (a & 0x1FFFFFFF), t, std::strlen(t) + 1); }
    hero_roster::Guest guest() const { return {ram.data(), ram.size()}; }

    // Entry i of the game's table.
    void entry(int i, std::uint32_t player, std::uint32_t class_word, const char* initials, const char* code,
               const char* model, std::uint32_t excluded = 0) {
        // Fields sit at fixed offsets: initials and code have four bytes each, three characters
        // and a terminator, so a longer text would run into the next field.
        const std::uint32_t e = kTable + kEntryBytes * std::uint32_t(i);
        put32(e, player);
        put32(e + 4, class_word);
        put_text(e + 8, initials);
        put_text(e + 12, code);
        put_text(e + 16, model);
        put32(e + 32, excluded);
    }
    // Fills only the fields the lookups compare. State 4 or 5 puts the player on the select
    // screen, 1 means in play and 0 an empty slot.
    void player(int p, std::uint32_t state, std::uint32_t class_word, const char* initials, const char* code) {
        const std::uint32_t P = kStride * std::uint32_t(p);
        put32(0x8021E4B8 + P, state);
        put32(0x8021E3F8 + P, class_word);
        put_text(0x8021E5F8 + P, initials);
        put_text(0x8021E610 + P, code);
    }

    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(8u << 20);
};

TEST_F(CodeCharArt, OnlyWellFormedRowsAreKept) {
    std::istringstream in("FRM 1 " + kTex + " " + kAlias + " icon extra\r\n" +  // kept, kind icon
                          "\n"
                          "FRM 0 " + kTex + " " + kAlias + "\n" +
                          "FRM 5 " + kTex + " " + kAlias + "\n" +
                          "FRM 1x " + kTex + " " + kAlias + "\n" +
                          "FRM 1 " + kTex.substr(1) + " " + kAlias + "\n" +
                          "FRM 1 00000000000000g1 " + kAlias + "\n" +
                          "FRM 1 " + kTex + " " + kAlias + "a\n" +
                          "FRM 1 " + kTex + "\n" +
                          "BRV 4 00000000000000FF " + kAlias2 + "\n");
    const auto rows = parse_table(in);
    // Only the first and last rows survive. Refused are the empty line, players 0 and 5, the
    // number "1x", a texture of 15 digits, one with a letter that isn't hex, an alias of 17
    // characters and a row without alias. A carriage return and extra words do no harm.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].model, "FRM");
    EXPECT_EQ(rows[0].player, 1);
    EXPECT_EQ(rows[0].texture, 0xA1u);
    EXPECT_EQ(rows[0].kind, "icon");
    EXPECT_EQ(rows[1].texture, 0xFFu);
    EXPECT_EQ(rows[1].kind, "");
}

TEST_F(CodeCharArt, InitialsAndCodeSelectAnEntryUnlessItIsExcluded) {
    put32(0x8021CC64, 1);
    player(1, 4, 0x23, "AB", "123");
    entry(0, 1, 0x23, "AB", "999", "FRM");
    entry(1, 1, 0x23, "AB", "123", "BRV", 1);  // excluded while the word is 1
    entry(2, 1, 0x23, "AB", "123", "TWG");
    std::string model;
    // Entry 0 has another code and entry 1 is excluded by the word 1, which leaves entry 2.
    EXPECT_EQ(passport_model(guest(), 1, &model), 2);
    EXPECT_EQ(model, "TWG");
    put32(0x8021CC64, 2);
    // With the word at 2 entry 1 is allowed again and wins as the first match.
    EXPECT_EQ(passport_model(guest(), 1, &model), 1);
    EXPECT_EQ(model, "BRV");
    put32(0x8021CC64, 0);
    // A word of 0 selects nothing, not even entry 1, whose exclusion value is 1. The model output
    // may be null.
    EXPECT_EQ(passport_model(guest(), 1, nullptr), -1);
    put32(0x8021CC64, 2);
    player(0, 4, 0x23, "AB", "123");
    EXPECT_EQ(passport_model(guest(), 0, nullptr), -1) << "the entries name player 1";
    // Valid players are 0 to 3.
    EXPECT_EQ(passport_model(guest(), 4, nullptr), -1);
}

TEST_F(CodeCharArt, TheRememberedChoiceWinsWhileItFitsTheClassWord) {
    put32(0x8021CC64, 2);
    player(0, 4, 0x10, "XY", "000");
    entry(3, 0, 0x11, "QQ", "QQQ", "ASH");
    entry(4, 0, 0x10, "XY", "000", "BOG");
    // Entry 3 shares neither initials nor code with the player; only the class word can confirm
    // it.
    code_characters::state()[0] = 3;
    std::string model;
    EXPECT_EQ(shown_model(guest(), 0, &model), 4) << "entry 3's class word differs: the passport search decides";
    put32(0x8021E3F8, 0x11);
    // Once the class word is 0x11 the remembered entry is believed, although the passport would
    // not match it.
    EXPECT_EQ(shown_model(guest(), 0, &model), 3);
    EXPECT_EQ(model, "ASH");
}

TEST_F(CodeCharArt, TheLoadedPointerNamesAnEntryOnlyAtAnEntrysModelName) {
    entry(0, 0, 0, "", "", "FRM");
    entry(25, 0, 0, "", "", "WSP");
    struct Case {
        std::uint32_t pointer;
        int entry;
    } cases[] = {{0x80152F5C, 0}, {0x80152F5D, -1}, {0x80152F5C + 36 * 25, 25}, {0x80152F5C + 936, -1}, {0, -1}};
    // The model names start at 0x80152F5C and repeat every 36 bytes. One byte off is refused, and
    // 936 is 26 * 36, one entry past the last.
    for (const Case& c : cases) {
        put32(0x8021E4C0, c.pointer);
        EXPECT_EQ(loaded_model(guest(), 0, nullptr), c.entry) << std::hex << c.pointer;
    }
}

TEST_F(CodeCharArt, ACapturedFrameGetsTheAliasesOfThePlayersCharacters) {
    test::ScratchDir pack("qel-hud-pack");
    ::setenv("QEL_HUD_TEXTURE_DIR", pack.path().c_str(), 1);
    std::ofstream(pack.file("index.txt")) << "\n";
    std::ofstream(pack.file("codechars.txt")) << "FRM 1 " << kTex << " " << kAlias << " icon\n"
                                              << "FRM 1 " << kTex << " " << kAlias2 << " icon\n"
                                              << "FRM 2 " << kTex2 << " " << kAlias2 << "\n"
                                              << "BRV 2 " << kTex2 << " " << kAlias << "\n";
    packs.revision += 1;
    put32(0x8021CC64, 2);
    entry(0, 0, 0x20, "AA", "111", "FRM");
    player(0, 5, 0x20, "AA", "111");  // on the select screen
    player(1, 1, 0x21, "BB", "222");   // in play as entry 1 through its pointer
    entry(1, 1, 0x21, "", "", "BRV");
    // Points at the model name of entry 1. Its empty initials can't match "BB", so the pointer is
    // the only way to this character.
    put32(0x8021E4C0 + kStride, 0x80152F5C + 36);
    poll(guest(), packs);
    ASSERT_EQ(textures::hud_alias_provider.load(), &capture_aliases);

    const auto map = capture_aliases(ram.data(), ram.size());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->at(0xA1), kAlias) << "the first row for a texture wins";
    // Player index 1 is player 2 in the rows. The FRM row for the same texture is passed over,
    // because that player has BRV.
    EXPECT_EQ(map->at(0xB2), kAlias) << "player 2's row of BRV";
    // The pointers are compared, so an unchanged result must return the same object and not an
    // equal copy.
    EXPECT_EQ(capture_aliases(ram.data(), ram.size()), map) << "the same aliases are the same map";

    const Shown s = shown(0);
    EXPECT_EQ(s.entry, 0);
    EXPECT_EQ(s.model, "FRM");
    EXPECT_EQ(s.name, "Frost Marshal");
    // The icon follows the opposite rule to the alias map, where the first row for a texture
    // counts.
    EXPECT_EQ(s.icon, kAlias2) << "the last icon row wins";
    EXPECT_EQ(shown(1).entry, -1) << "not on the select screen";
    EXPECT_EQ(shown(7).entry, -1);

    // Nobody left: no aliases, and the map is forgotten.
    player(0, 0, 0, "", "");
    player(1, 0, 0, "", "");
    EXPECT_FALSE(capture_aliases(ram.data(), ram.size()));
}

TEST_F(CodeCharArt, A8xxxModeForgetsEveryChoiceAndAnEmptySlotItsOwn) {
    code_characters::state() = {1, 2, 3, 4};
    player(0, 4, 0, "", "");
    player(2, 4, 0, "", "");
    poll(guest(), packs);
    // Slots 1 and 3 have state 0 and lose their choice; slots 0 and 2 are occupied and keep
    // theirs.
    EXPECT_EQ(code_characters::state(), (std::array<std::int32_t, 4>{1, -1, 3, -1}));
    put32(0x8021CC00, 0x8123);
    capture_aliases(ram.data(), ram.size());
    EXPECT_EQ(code_characters::state(), (std::array<std::int32_t, 4>{1, -1, 3, -1})) << "no art table: nothing read";
    poll(guest(), packs);
    // In the 8xxx mode even the occupied slots 0 and 2 are cleared.
    EXPECT_EQ(code_characters::state(), (std::array<std::int32_t, 4>{-1, -1, -1, -1}));
}

TEST_F(CodeCharArt, ThePollKeepsTheGamesTableAndTheCharactersItGaveAPlayer) {
    poll(guest(), packs);
    EXPECT_TRUE(table().empty()) << "no models in the table yet";
    put32(0x8021CC64, 2);
    entry(0, 0, 0x20, "AA", "111", "FRM");
    entry(1, 1, 0x21, "", "", "BRV");
    entry(25, 0, 0x22, "ZED", "999", "WSP");
    player(1, 1, 0x21, "BB", "222");  // in play, not on the select screen
    poll(guest(), packs);
    const std::vector<TableRow> rows = table();
    // The rows cover the whole table, blank entries included, so that a row's index is its entry
    // number.
    ASSERT_EQ(rows.size(), 26u);
    EXPECT_EQ(rows[0].initials, "AA");
    EXPECT_EQ(rows[0].code, "111");
    EXPECT_EQ(rows[0].model, "FRM");
    EXPECT_EQ(rows[25].initials, "ZED");
    EXPECT_EQ(rows[25].model, "WSP");
    EXPECT_FALSE(given("FRM")) << "nobody was shown it yet";
    player(0, 5, 0x20, "AA", "111");  // on the select screen with FRM's initials and code
    poll(guest(), packs);
    EXPECT_TRUE(given("FRM"));
    EXPECT_TRUE(given("frm")) << "any case";
    // Player 1 is in play with that entry's class word, but was never seen with it on the select
    // screen.
    EXPECT_FALSE(given("BRV"));
    // Once given it stays given after the player leaves, and a cleared
    // table keeps the one read before.
    player(0, 0, 0, "", "");
    std::fill(ram.begin(), ram.end(), 0);
    poll(guest(), packs);
    EXPECT_TRUE(given("FRM"));
    // The zeroed RAM would read as an empty table; it must not replace the good one.
    EXPECT_EQ(table().size(), 26u);
}

TEST_F(CodeCharArt, DisplayNamesAreTheLongestHudNamesOfTheCodeCharacters) {
    EXPECT_EQ(name_of("WSP"), "Wisp Lantern");
    // Unlike given(), the name lookup respects case.
    EXPECT_EQ(name_of("wsp"), "");
    EXPECT_EQ(name_of(""), "");
}

}  // namespace
}  // namespace qel::code_char_art
