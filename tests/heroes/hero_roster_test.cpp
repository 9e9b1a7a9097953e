// The hero roster over a synthetic 8 MiB guest RAM and a synthetic 32 KiB
// timekeeper image: saved-hero records, the settings field that counts them,
// the select screen, save notes with the player who saved, capture requests
// and the RAM dumps.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/heroes/hero_roster.h"
#include "tests/support/scratch_dir.h"

namespace qel::hero_roster {
namespace {

// Writes saved-hero records and player blocks, 0x964 bytes apart, into plain byte arrays and
// checks what the roster makes of them. Single records and whole images are decoded first, then
// the settings and the select screen. The last tests run polls in sequence: the first image sets a
// baseline, later images are compared with it, and differences become save notes and capture
// requests, which a caller takes and thereby removes. Time is an argument of the poll, so the
// waits of several seconds need no real delay.
constexpr std::uint32_t kStride = 0x964;

class HeroRoster : public ::testing::Test {
protected:
    // The variable is cleared before and after each test, so a folder set in the environment or by
    // the dump test can't cause dumps elsewhere.
    void SetUp() override {
        ::unsetenv("QEL_HERO_RAM_DUMP");
        reset_for_tests();
    }
    void TearDown() override {
        ::unsetenv("QEL_HERO_RAM_DUMP");
        reset_for_tests();
    }

    // The mask turns a guest address such as 0x8021CC00 into the offset 0x21CC00, which has to lie
    // inside the 8 MiB because nothing checks it here.
    void put32(std::uint32_t a, std::uint32_t v) { std::memcpy(ram.data() + (a & 0x1FFFFFFF), &v, 4); }
    void put16(std::uint32_t a, std::uint16_t v) { std::memcpy(ram.data() + (a & 0x1FFFFFFF), &v, 2); }
    void putf(std::uint32_t a, float v) { std::memcpy(ram.data() + (a & 0x1FFFFFFF), &v, 4); }
    // Copies no terminator, so a shorter text leaves the tail of a longer one behind; the texts
    // here go into zeroed memory.
    void put_text(std::uint32_t a, const char* t) { std::memcpy(ram.data() + (a & 0x1FFFFFFF), t, std::strlen(t)); }

    // Record k of the image: class, initials, code bytes, order, and the
    // level and attribute bytes of its own class.
    void record(std::vector<std::uint8_t>& image, int k, int hero_class, const char* initials, const char* code,
                std::uint32_t order, std::uint8_t level = 7) {
        std::uint8_t* r = image.data() + kRecordsAt + kRecordBytes * std::size_t(k);
        std::memset(r, 0, kRecordBytes);
        r[0] = std::uint8_t(hero_class);
        std::memcpy(r + 102, initials, 3);
        std::memcpy(r + 105, code, 3);
        // The order is stored with its high byte first, at bytes 108 to 111.
        for (int i = 0; i < 4; ++i) r[108 + i] = std::uint8_t(order >> (24 - 8 * i));
        // Each class has five bytes from byte 22 on, the level and four attributes. Class 15 ends
        // at byte 101, right before the initials at 102.
        r[22 + 5 * hero_class] = level;
        r[23 + 5 * hero_class] = 1;
        r[24 + 5 * hero_class] = 2;
        r[25 + 5 * hero_class] = 3;
        r[26 + 5 * hero_class] = 4;
    }

    // Settings field 76 (the hero count) as a two-nibble field at nibble 10.
    void hero_count(std::uint8_t count) {
        // Bits 14 and up hold the number of nibbles less one, bits 5 and up the first nibble.
        // Nibble 10 is the low half of byte 5 and nibble 11 the high half, so the count is simply
        // that byte.
        put32(0x8013DF68 + 4 * 76, (1u << 14) | (10u << 5));
        ram[0x20D7C0 + 5] = count;
    }

    // Player p on the select screen or in play with these initials, class and code.
    void player(int p, const char* initials, int hero_class, const char* code, std::uint32_t state = 4) {
        const std::uint32_t P = kStride * std::uint32_t(p);
        put_text(0x8021E5F8 + P, initials);
        put32(0x8021E3F8 + P, std::uint32_t(hero_class));
        put_text(0x8021E610 + P, code);
        put32(0x8021E4B8 + P, state);
    }

    // Polls with the timekeeper image; tests that call poll with a null image exercise the RAM
    // side alone.
    double poll_image(double now) { return poll(guest(), nvram.data(), nvram.size(), now); }
    Guest guest() const { return {ram.data(), ram.size()}; }

    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(8u << 20);
    std::vector<std::uint8_t> nvram = std::vector<std::uint8_t>(32768);
};

TEST_F(HeroRoster, ARecordDecodesWithItsFieldsAndBigEndianNumbers) {
    std::vector<std::uint8_t> image(32768);
    record(image, 0, 2, "AB?", "123", 0x01020304, 12);
    std::uint8_t* r = image.data() + kRecordsAt;
    // The low half of this byte stays the class, 2. Its high half goes above the next byte: 5 and
    // 0x81 make 0x581.
    r[0] |= 0x50;  // realm bits 8-11
    r[1] = 0x81;
    // 0xE3 without its top three bits is 3, which with the next byte gives 0x307.
    r[4] = 0xE3;   // top three bits not read
    r[5] = 0x07;
    r[7] = 0x01, r[8] = 0x02, r[9] = 0x03;
    r[10] = 0x01, r[11] = 0x02;
    r[20] = 0x00, r[21] = 0x09;
    SavedHero h;
    h.slot = 42;
    ASSERT_TRUE(parse_record(r, h));
    EXPECT_EQ(h.slot, 42) << "parse_record leaves the slot alone";
    EXPECT_EQ(h.initials, "AB?");
    EXPECT_EQ(h.hero_class, 2);
    EXPECT_EQ(h.level, 12);
    EXPECT_EQ(h.realms, 0x581u);
    EXPECT_EQ(h.runestones, 0x307u);
    EXPECT_EQ(h.play_seconds, 0x010203u);
    EXPECT_EQ(h.credits, 0x0102u);
    EXPECT_EQ(h.vharek_defeats, 9u);
    EXPECT_EQ(h.order, 0x01020304u);
    // Attribute bytes 2 and 3 trade places, each times 5.
    EXPECT_EQ(h.classes[2].attributes, (std::array<std::int32_t, 4>{5, 15, 10, 20}));
    // The question mark becomes an underscore, and a second underscore separates the initials from
    // the class tag.
    EXPECT_EQ(h.key(), "AB__WIZ");
}

TEST_F(HeroRoster, InitialsDecideWhetherARecordIsValidAndKeysMapOtherCharacters) {
    struct Case {
        const char* initials;
        int hero_class;
        bool valid;
        const char* key;
    } cases[] = {
        {"ABC", 0, true, "ABC_WAR"}, {"_?!", 15, true, "____HYE"}, {"?-.", 3, true, "____ARC"},
        {"!AB", 0, false, ""},       {"aBC", 0, false, ""},       {"A\0B", 0, false, ""},
        {"A B", 0, true, "A_B_WAR"},
    };
    // An exclamation mark is refused as the first character but accepted later, as "!AB" and "_?!"
    // show. Lower case and a zero byte make a record invalid.
    for (const Case& c : cases) {
        std::vector<std::uint8_t> image(32768);
        // Exactly three bytes are copied, so the zero inside "A\0B" reaches the record instead of
        // ending the text.
        record(image, 0, c.hero_class, c.initials, "000", 1);
        SavedHero h;
        EXPECT_EQ(parse_record(image.data() + kRecordsAt, h), c.valid) << c.initials;
        if (c.valid) {
            EXPECT_EQ(h.key(), c.key);
        }
    }
    SavedHero odd;
    odd.initials = "a-b";
    odd.hero_class = 0;
    // A key can also be asked of a hero that was never parsed, so odd characters are replaced here
    // too.
    EXPECT_EQ(odd.key(), "____WAR");
    odd.hero_class = 16;
    // Classes run from 0 to 15; anything beyond gets a placeholder tag.
    EXPECT_EQ(odd.key(), "____???");
}

TEST_F(HeroRoster, TheImageIsReadWithinItsRecordsAndTheGamesCount) {
    std::vector<std::uint8_t> image(32768);
    for (int k = 0; k < kMaxRecords; ++k) record(image, k, k % 16, "AAA", "000", std::uint32_t(k));
    // 271 records fill the area; the 32 KiB image has bytes for no more.
    EXPECT_EQ(parse_nvram(image.data(), image.size(), -1).size(), 271u);
    EXPECT_EQ(parse_nvram(image.data(), image.size(), 500).size(), 271u) << "a count above 271 reads only 271";
    // A count of 0 means no heroes, whereas -1 means that the count isn't known.
    EXPECT_EQ(parse_nvram(image.data(), image.size(), 0).size(), 0u);
    EXPECT_EQ(parse_nvram(image.data(), image.size(), 5).size(), 5u);
    // A record that runs past the end of the image is not read.
    const std::uint64_t cut = kRecordsAt + kRecordBytes * 3 + 111;
    // Record 3 has only 111 bytes left in the image, which is too few.
    EXPECT_EQ(parse_nvram(image.data(), cut, -1).size(), 3u);
    EXPECT_EQ(parse_nvram(image.data(), kRecordsAt + kRecordBytes - 1, -1).size(), 0u);
    EXPECT_TRUE(parse_nvram(nullptr, image.size(), -1).empty());
    // Without the game's count the walk ends at the first invalid record;
    // with it, invalid records are passed over.
    std::memset(image.data() + kRecordsAt + kRecordBytes * 2 + 102, 0, 3);
    EXPECT_EQ(parse_nvram(image.data(), image.size(), -1).size(), 2u);
    // The count limits the slots that are walked, not the heroes found: of slots 0 to 3 the broken
    // slot 2 is skipped, leaving three.
    const auto counted = parse_nvram(image.data(), image.size(), 4);
    ASSERT_EQ(counted.size(), 3u);
    EXPECT_EQ(counted[0].slot, 3) << "largest order first";
}

TEST_F(HeroRoster, OrderIsUnsignedAndEqualOrdersKeepSlotOrder) {
    std::vector<std::uint8_t> image(32768);
    record(image, 0, 0, "AAA", "000", 0x7FFFFFFF);
    record(image, 1, 1, "BBB", "000", 5);
    // Read as a signed number this order would be negative and sort last instead of first.
    record(image, 2, 2, "CCC", "000", 0x80000000u);
    record(image, 3, 3, "DDD", "000", 5);
    const auto heroes = parse_nvram(image.data(), image.size(), 4);
    ASSERT_EQ(heroes.size(), 4u);
    EXPECT_EQ(heroes[0].initials, "CCC");
    EXPECT_EQ(heroes[1].initials, "AAA");
    // BBB and DDD share order 5, so slot 1 stays ahead of slot 3. The sort has to be stable for
    // this.
    EXPECT_EQ(heroes[2].initials, "BBB");
    EXPECT_EQ(heroes[3].initials, "DDD");
}

TEST_F(HeroRoster, SettingsFieldsAreReadThroughTheGamesDescriptors) {
    // Field 3: three nibbles from nibble 5, then a low byte from slot 2.
    put32(0x8013DF68 + 4 * 3, (2u << 14) | (5u << 5) | 2u);
    ram[0x20D7C0 + 2] = 0xA0;  // nibble 5 (high half of byte 2) = 0xA
    ram[0x20D7C0 + 3] = 0xCB;  // nibbles 6 = 0xB, 7 = 0xC
    ram[0x20D847 + 2] = 0x5E;
    // The first nibble is the lowest: A, B, C read as 0xCBA, and the low byte 0x5E is appended
    // below them.
    EXPECT_EQ(eeprom_word(guest(), 3), 0xCBA5Eu);
    // Field 79 answers with all ones, while a guest without memory reads as 0.
    EXPECT_EQ(eeprom_word(guest(), 79), 0xFFFFFFFFu);
    EXPECT_EQ(eeprom_word(Guest{}, 3), 0u);
}

TEST_F(HeroRoster, TheSelectScreenGivesPlayersOnlyInItsMode) {
    // The three players differ in state: 5 is present and ready, 4 is present, and 3 isn't on the
    // select screen.
    player(0, "A!?", 2, "___", 5);
    player(1, "___", 3, "___", 4);
    player(2, "ABC", 4, "___", 3);
    put32(0x8021EB90, 0);
    put32(0x8021EB90 + kStride, 9);
    // The first attribute is at 0x8021E4C4 and the second at 0x8021E4D0, 12 bytes further on and
    // not 4.
    putf(0x8021E4C4, 11.0f);
    putf(0x8021E4D0, -1.0f);
    put32(0x8021CC00, 0x400F);
    SelectState s = read_select(guest());
    EXPECT_FALSE(s.active);
    EXPECT_EQ(s.mode, 0x400F);
    EXPECT_FALSE(s.players[0].present);
    // The stored level is 0; a level below 1 is reported as 1, even while the screen is inactive.
    EXPECT_EQ(s.players[0].level, 1);

    put32(0x8021CC00, 0x400A);
    s = read_select(guest());
    ASSERT_TRUE(s.active);
    EXPECT_TRUE(s.players[0].present);
    EXPECT_TRUE(s.players[0].ready);
    EXPECT_EQ(s.players[0].hero_class, 2);
    EXPECT_EQ(s.players[0].initials, "A!?");
    EXPECT_EQ(s.players[0].level, 1);
    // No class record: the player's own values, the second read from +0x0C,
    // a negative value made 0.
    EXPECT_EQ(s.players[0].attributes[0], 11.0f);
    EXPECT_EQ(s.players[0].attributes[1], 0.0f);
    EXPECT_TRUE(s.players[1].present);
    EXPECT_EQ(s.players[1].initials, "") << "all underscores are no initials";
    EXPECT_EQ(s.players[1].level, 9);
    EXPECT_FALSE(s.players[2].present);

    EXPECT_FALSE(read_select(Guest{}).active);
    // This memory ends exactly where the mode word would begin, so the mode can't be read.
    EXPECT_FALSE(read_select(Guest{ram.data(), 0x21CC00}).active);
}

TEST_F(HeroRoster, TheCaptionComesFromTheGamesTextTables) {
    player(0, "ABC", 0, "___", 4);
    put32(0x8021CC00, 0x400A);
    put32(0x8021E3F4, 1);  // choice 1
    // The caption is reached through a chain of tables: a choice gives a row, the row a text
    // record, the record its lines, and each line an offset into the text block.
    put32(0x8021CDF4, 0x80300000);
    put32(0x80300018, 3);  // three rows
    put32(0x8030001C, 2);  // first row
    put32(0x8021CDFC, 0x80301000);
    // First row 2 plus choice 1 is row 3, which names text record 4.
    put32(0x80301000 + 4 * 3, 4);  // text record 4
    put32(0x8021CE00, 0x80302000);
    put32(0x80302000 + 20 * 4, 2);  // two lines
    put32(0x80302000 + 20 * 4 + 4, 6);
    put32(0x8021CE04, 0x80303000);
    put32(0x80303000 + 4 * 6, 0x10);
    put32(0x80303000 + 4 * 7, 0x20);
    put32(0x8021CE0C, 0x80304000);
    // The control byte 0x01 has to vanish from the caption, while the space after it stays.
    put_text(0x80304010, "Fast\x01 blade");
    put_text(0x80304020, "Light armour");
    EXPECT_EQ(read_select(guest()).players[0].caption, "Fast blade\nLight armour");
    put32(0x80300018, 1);  // the choice lies past the rows
    // Choice 1 needs at least two rows, and now there is one.
    EXPECT_EQ(read_select(guest()).players[0].caption, "");
}

TEST_F(HeroRoster, AChangedRecordGivesASaveNoteWithThePlayerWhoSavedIt) {
    hero_count(2);
    record(nvram, 0, 1, "ZED", "456", 3);
    poll_image(1.0);
    EXPECT_TRUE(take_save_notes().empty()) << "the first image only sets the baseline";
    EXPECT_EQ(snapshot().heroes.size(), 1u);
    EXPECT_TRUE(snapshot().heroes_counted);

    // Player 2 plays ADA, class 5, code 789 with the code shift set: the
    // record keeps the first code byte plus 0x11.
    player(2, "ADA", 5, "789", 1);
    // This flag tells that the player's code is stored shifted in the record.
    put16(0x8021E604 + 2 * kStride, 1);
    // A separate block of 512 bytes per player; the gold is at bytes 4 to 7 with the high byte
    // first, so 0x012C reads as 300.
    std::uint8_t* block = ram.data() + 0x19E218 + 512 * 2;
    block[0] = 0x20, block[1] = 0x01;
    block[4] = 0, block[5] = 0, block[6] = 0x01, block[7] = 0x2C;  // 300 gold
    // The '7' becomes 'H', 0x37 + 0x11 = 0x48; the two other characters are stored as they are.
    const char shifted[3] = {char('7' + 0x11), '8', '9'};
    record(nvram, 1, 5, "ADA", shifted, 9);
    poll_image(1.5);
    const auto notes = take_save_notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].key, "ADA_KNI");
    // The player is found by comparing initials, class and the shifted code with the record.
    EXPECT_EQ(notes[0].player, 2);
    EXPECT_EQ(notes[0].gold, 300);
    EXPECT_EQ(notes[0].order, 9u);
    const CaptureRequest r = take_capture_request();
    EXPECT_TRUE(r.pending);
    EXPECT_TRUE(r.for_save);
    EXPECT_EQ(r.player, 2);
    EXPECT_EQ(r.keys, std::vector<std::string>{"ADA_KNI"});
    EXPECT_EQ(snapshot().heroes.size(), 2u);

    // The same record written with an unshifted code matches nobody.
    record(nvram, 1, 5, "ADA", "789", 10);
    poll_image(2.0);
    const auto unmatched = take_save_notes();
    ASSERT_EQ(unmatched.size(), 1u);
    // The save is still noted when no player fits; -1 marks both player and gold as unknown.
    EXPECT_EQ(unmatched[0].player, -1);
    EXPECT_EQ(unmatched[0].gold, -1);

    // A changed record with invalid initials gives nothing.
    record(nvram, 0, 1, "z!!", "456", 4);
    poll_image(2.5);
    take_capture_request();
    EXPECT_TRUE(take_save_notes().empty());
    EXPECT_FALSE(take_capture_request().pending);
}

TEST_F(HeroRoster, WithoutAnImagePollsCloserThanTwelveMillisecondsDoNothing) {
    // The return value is the wait in seconds before the next poll is of use. The sequence number
    // shows whether a poll did any work.
    EXPECT_DOUBLE_EQ(poll(guest(), nullptr, 0, 10.0), 0.012);
    EXPECT_EQ(snapshot().sequence, 1u);
    poll(guest(), nullptr, 0, 10.011);
    EXPECT_EQ(snapshot().sequence, 1u);
    // Exactly 12 ms after the last poll that worked, which is enough; the skipped one at 11 ms
    // didn't restart the wait.
    poll(guest(), nullptr, 0, 10.012);
    EXPECT_EQ(snapshot().sequence, 2u);
    poll_image(10.013);
    EXPECT_EQ(snapshot().sequence, 3u) << "a poll with an image is never held back";
    EXPECT_TRUE(snapshot().heroes_counted) << "field 76 of unset settings reads 0";
    EXPECT_TRUE(snapshot().heroes.empty());
}

TEST_F(HeroRoster, PlayAsksForOneCaptureWhenActiveAndOneAfterTwelveIdleSeconds) {
    put32(0x8021CC00, 0x400F);
    // The first poll in mode 0x400F starts the visit, so the idle time counts from 100.0.
    poll(guest(), nullptr, 0, 100.0);
    EXPECT_FALSE(take_capture_request().pending) << "idle, before 12 s";
    poll(guest(), nullptr, 0, 111.9);
    EXPECT_FALSE(take_capture_request().pending);
    // Twelve seconds to the dot are enough, where 11.9 were not.
    poll(guest(), nullptr, 0, 112.0);
    CaptureRequest idle = take_capture_request();
    EXPECT_TRUE(idle.pending);
    EXPECT_FALSE(idle.for_save);
    poll(guest(), nullptr, 0, 120.0);
    EXPECT_FALSE(take_capture_request().pending) << "the idle capture is made once per visit";
    put32(0x8021CC08, 1);  // activity
    poll(guest(), nullptr, 0, 121.0);
    const CaptureRequest active = take_capture_request();
    EXPECT_TRUE(active.pending);
    // Request numbers grow, so a caller can tell a new request from one it has handled.
    EXPECT_GT(active.id, idle.id);
    poll(guest(), nullptr, 0, 122.0);
    // The activity is still set, but its capture also comes once per visit.
    EXPECT_FALSE(take_capture_request().pending);

    // Leaving play and coming back starts a new visit.
    put32(0x8021CC00, 0x400A);
    // The roster notices the mode only in a poll, so one has to run while the game is out of play.
    poll(guest(), nullptr, 0, 123.0);
    put32(0x8021CC00, 0x400F);
    // Clearing the activity word leaves the player state as the only possible cause of the next
    // capture.
    put32(0x8021CC08, 0);
    put32(0x8021E4B8 + kStride, 6);  // a player state of 6 counts as activity
    poll(guest(), nullptr, 0, 124.0);
    EXPECT_TRUE(take_capture_request().pending);
    // Taking a request clears it, so a second take finds nothing.
    const CaptureRequest none = take_capture_request();
    EXPECT_FALSE(none.pending);
}

TEST_F(HeroRoster, ASaveWhileAnIdleRequestWaitsTurnsItIntoASaveRequest) {
    hero_count(2);
    poll_image(0.0);
    put32(0x8021CC00, 0x400F);
    poll(guest(), nullptr, 0, 1.0);
    // 12.5 s into the visit. The request is deliberately not taken, so it is still waiting when
    // the save arrives.
    poll(guest(), nullptr, 0, 13.5);  // the idle capture request waits
    record(nvram, 0, 0, "BOB", "111", 1);
    poll_image(14.0);
    const CaptureRequest r = take_capture_request();
    EXPECT_TRUE(r.pending);
    EXPECT_TRUE(r.for_save);
    // The idle request was number 1; becoming a save request gives it a new number, so it counts
    // as new.
    EXPECT_EQ(r.id, 2u);
    EXPECT_EQ(r.keys, std::vector<std::string>{"BOB_WAR"});
    // No player in RAM matches BOB, and the request names player 0 then, where a save note would
    // say -1.
    EXPECT_EQ(r.player, 0);
}

TEST_F(HeroRoster, TheDumpFolderGetsTheSelectAndSaveImages) {
    test::ScratchDir dir("qel-hero-dump");
    // The folder doesn't exist yet; the dump has to create it.
    const std::filesystem::path folder = dir.path() / "dumps";
    ::setenv("QEL_HERO_RAM_DUMP", folder.c_str(), 1);
    hero_count(2);
    // Sets the baseline, without which the record written below would not count as a save.
    poll_image(0.0);
    put32(0x8021CC00, 0x400A);
    player(1, "ABC", 0, "___", 4);
    poll(guest(), nullptr, 0, 1.0);
    // Exactly 2 s after the first poll on the select screen, still too early.
    poll(guest(), nullptr, 0, 3.0);
    EXPECT_FALSE(std::filesystem::exists(folder / "select.ram")) << "only after more than 2 s on the select screen";
    poll(guest(), nullptr, 0, 3.1);
    ASSERT_TRUE(std::filesystem::exists(folder / "select.ram"));
    EXPECT_EQ(std::filesystem::file_size(folder / "select.ram"), ram.size());
    record(nvram, 0, 0, "ABC", "___", 1);
    poll_image(4.0);
    // A save writes the pair, guest RAM and timekeeper image, so both can be looked at together.
    EXPECT_EQ(std::filesystem::file_size(folder / "save.ram"), ram.size());
    EXPECT_EQ(std::filesystem::file_size(folder / "save.nvram"), nvram.size());
}

}  // namespace
}  // namespace qel::hero_roster
