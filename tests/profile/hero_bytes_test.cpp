// Passport block summaries, hero bytes and seat tables: what a party member
// sends is rebuilt exactly, and bytes from another machine that do not frame
// or do not decode are refused without touching anything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/profile/hero_bytes.h"

namespace qel::profile {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes block(unsigned current_class = 0) {
    Bytes b(512, 0);
    b[0] = 0x20;
    b[1] = 0x01;
    b[3] = std::uint8_t(current_class);
    b[4] = 0x00, b[5] = 0x01, b[6] = 0x02, b[7] = 0x03;  // gold 0x10203
    for (std::size_t i = 8; i < 512; ++i) b[i] = i < 64 || i >= 384 ? std::uint8_t(i) : 0;
    return b;
}
// Class k has a 20-byte record from offset 64, with its level in the first two bytes, high byte
// first. Class 5 at level 12 writes 0 at 164 and 12 at 165; a level of -1 writes 0xFF twice.
void set_level(Bytes& b, int k, int level) {
    b[64 + 20 * std::size_t(k)] = std::uint8_t(unsigned(level) >> 8);
    b[65 + 20 * std::size_t(k)] = std::uint8_t(level);
}
Hero hero(const std::string& name, Bytes passport = {}) {
    Hero h;
    h.name = name;
    h.block = std::move(passport);
    return h;
}

TEST(BlockSummary, FindsTheGreatestClassWithTheCurrentOneWinningATie) {
    // Level 0 counts only for the current class: with all zero and current 3 the answer is slot 3
    // at level 0. In a tie at 12 between slots 2 and 5, current 5 gives 5 and current 0 gives 2. A
    // current class of 16 matches none of the slots 0 to 15.
    struct Case {
        const char* what;
        unsigned current;
        std::vector<std::pair<int, int>> levels;
        int class_slot, level;
    } cases[] = {
        {"all zero, current 3", 3, {}, 3, 0},
        {"all zero, no current class", 16, {}, -1, 0},
        {"tie, current elsewhere: the earlier", 0, {{2, 12}, {5, 12}, {7, 3}}, 2, 12},
        {"tie, current among them", 5, {{2, 12}, {5, 12}, {7, 3}}, 5, 12},
        {"a level of -1 never counts", 16, {{4, -1}}, -1, 0},
        {"class 0 alone", 9, {{0, 7}}, 0, 7},
    };
    for (const Case& c : cases) {
        Bytes b = block(c.current);
        for (auto [k, level] : c.levels) set_level(b, k, level);
        const BlockSummary s = summarize(b);
        EXPECT_TRUE(s.valid) << c.what;
        EXPECT_EQ(s.class_slot, c.class_slot) << c.what;
        EXPECT_EQ(s.level, c.level) << c.what;
        EXPECT_EQ(s.gold, 0x10203u) << c.what;
    }
    // With the signature bytes swapped the gold bytes are still there, yet the summary reports 0
    // and no class, and the encoder sends the name with a block length of 0: four header bytes and
    // three letters.
    Bytes swapped = block();
    std::swap(swapped[0], swapped[1]);
    const BlockSummary bad = summarize(swapped);
    EXPECT_FALSE(bad.valid);
    EXPECT_EQ(bad.class_slot, -1);
    EXPECT_EQ(bad.gold, 0u);
    EXPECT_EQ(encode_hero(hero("ADA", swapped)).size(), 4u + 3u) << "an invalid block is not sent";
}

TEST(HeroBytes, CarryTheNameAndTheBlocksFirst384Bytes) {
    const Bytes sent = encode_hero(hero("ADA", block()));
    // Version, name length and a two-byte block length make up the four bytes; then come three
    // letters and 384 block bytes, the 64 at the front plus 16 class records of 20. The other 128
    // bytes are not sent and come back as zero.
    ASSERT_EQ(sent.size(), 4u + 3u + 384u);
    const std::optional<Hero> back = decode_hero(sent);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "ADA");
    EXPECT_EQ(back->initials, "ADA");
    EXPECT_TRUE(back->code.empty());
    ASSERT_EQ(back->block.size(), 512u);
    EXPECT_TRUE(std::equal(back->block.begin(), back->block.begin() + 384, block().begin()));
    EXPECT_TRUE(std::all_of(back->block.begin() + 384, back->block.end(), [](std::uint8_t b) { return b == 0; }));

    EXPECT_EQ(encode_hero(hero("LONGNAMEX")).at(1), 6u) << "the name is cut to six bytes";
    // A block length of 2 covers the signature alone; the decoder fills the block up to 512 bytes
    // and it passes as valid.
    const std::optional<Hero> short_block = decode_hero({1, 1, 'B', 0, 2, 0x20, 0x01});
    ASSERT_TRUE(short_block);
    EXPECT_EQ(short_block->block.size(), 512u) << "two signature bytes make a valid block";
    EXPECT_FALSE(decode_hero({1, 1, 'B', 0, 2, 0x01, 0x20})) << "a block that does not come out valid refuses the hero";
    const std::optional<Hero> no_block = decode_hero({1, 1, 'B', 0, 0});
    ASSERT_TRUE(no_block);
    EXPECT_TRUE(no_block->block.empty()) << "a hero sent without a block";
}

// Every byte of a record, and of a seat table, changed in turn by a table of
// patterns: what is taken is exactly what the bytes say (the same bytes come
// back out of the encoder), never a hero that silently lost its block or a
// table that silently lost a seat.
TEST(HeroBytes, AChangedByteIsRefusedOrTakenAsItStands) {
    const Bytes sent = encode_hero(hero("ADA", block()));
    const Bytes table = encode_seat_table({{0, sent}, {2, encode_hero(hero("BEX"))}});
    const std::uint8_t patterns[] = {0x01, 0x20, 0x80, 0xFF};
    int heroes_taken = 0, tables_taken = 0;
    for (std::size_t at = 0; at < sent.size(); ++at)
        for (std::uint8_t x : patterns) {
            Bytes b = sent;
            b[at] ^= x;
            const std::optional<Hero> h = decode_hero(b);
            if (!h) continue;
            ++heroes_taken;
            // For example 'D' ^ 0x01 = 'E' makes the good name AEA, which must encode to the
            // changed bytes, while 'A' ^ 0x20 = 'a' is refused. A changed block length no longer
            // fits the byte count, so that record is refused too.
            EXPECT_EQ(encode_hero(*h), b) << "byte " << at << " ^ " << int(x);
        }
    for (std::size_t at = 0; at < table.size(); ++at)
        for (std::uint8_t x : patterns) {
            Bytes b = table;
            b[at] ^= x;
            const auto seats = decode_seat_table(b);
            if (!seats) continue;
            ++tables_taken;
            // Byte 4 is the count in the changed table, so a decoder that skipped a bad entry
            // would return fewer seats than it says.
            EXPECT_EQ(seats->size(), std::size_t(b[4])) << "byte " << at << " ^ " << int(x) << " lost a seat";
            std::vector<std::pair<int, Bytes>> again;
            for (const auto& [slot, h] : *seats) again.emplace_back(slot, encode_hero(h));
            EXPECT_EQ(encode_seat_table(again), b) << "byte " << at << " ^ " << int(x);
        }
    // Changes inside the block's class records are the hero's own data.
    EXPECT_GT(heroes_taken, 0);
    // Without the two counts the loops would also pass if the decoders refused everything.
    EXPECT_GT(tables_taken, 0);
    // The two signature bytes of the block, damaged: refused.
    for (std::size_t at : {std::size_t(4 + 3), std::size_t(4 + 3 + 1)}) {
        Bytes b = sent;
        b[at] ^= 0x01;
        EXPECT_FALSE(decode_hero(b)) << "signature byte " << at;
        const Bytes damaged = encode_seat_table({{0, b}, {1, encode_hero(hero("BEX"))}});
        EXPECT_FALSE(decode_seat_table(damaged)) << "a table with a damaged hero";
    }
}

TEST(HeroBytes, RefuseAnythingThatIsNotExactlyARecord) {
    const Bytes good = encode_hero(hero("ADA"));
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"too short", {1, 0, 0}},
        {"version 2", {2, 3, 'A', 'D', 'A', 0, 0}},
        {"name length 7", {1, 7, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 0, 0}},
        {"lower case", {1, 3, 'A', 'd', 'a', 0, 0}},
        {"empty name", {1, 0, 0, 0}},
        {"starts with a digit", {1, 2, '1', 'A', 0, 0}},
        {"513 block bytes", [] {
             // The header "A" with a block length of 0x0102, then the bytes.
             Bytes b(5 + 513, 0);
             b[0] = 1;
             b[1] = 1;
             b[2] = 'A';
             // Read high byte first, 0x02 and 0x01 give 0x0201 = 513, which matches the bytes that
             // follow and is one over the size of a block.
             b[3] = 0x02;
             b[4] = 0x01;
             return b;
         }()},
        {"an extra byte", [&] {
             Bytes b = good;
             b.push_back(0);
             return b;
         }()},
        {"block bytes missing", {1, 1, 'A', 0, 4, 0x20, 0x01}},
    };
    for (const Case& c : cases) EXPECT_FALSE(decode_hero(c.bytes)) << c.what;
    EXPECT_TRUE(decode_hero(good));
}

TEST(SeatTable, RoundTripsAndLeavesOutSlotsOutsideTheParty) {
    const Bytes ada = encode_hero(hero("ADA", block())), bex = encode_hero(hero("BEX"));
    // Slots 4 and -1 are outside 0 to 3 and slot 1 has no hero bytes, so two entries remain, in
    // the order given: slot 2 before slot 0.
    const Bytes table = encode_seat_table({{4, ada}, {2, ada}, {-1, bex}, {0, bex}, {1, {}}});
    EXPECT_EQ(table.at(4), 2u) << "the count byte counts only the written entries";
    const Bytes oversized(65536, 1);
    EXPECT_EQ(encode_seat_table({{0, oversized}, {1, bex}}), encode_seat_table({{1, bex}}))
        << "hero bytes beyond 65,535 bytes are left out";
    // The encoder stops at 255 entries, the most the count byte can hold; a count of 300 would
    // wrap to 44 and leave the other entries as trailing bytes. The same slot in each entry does
    // not stop the table from decoding.
    const std::vector<std::pair<int, Bytes>> crowd(300, {1, bex});
    const Bytes full = encode_seat_table(crowd);
    EXPECT_EQ(full.at(4), 255u);
    const auto crowded = decode_seat_table(full);
    ASSERT_TRUE(crowded) << "more pairs than the count byte holds still make a table that frames";
    EXPECT_EQ(crowded->size(), 255u);
    const auto seats = decode_seat_table(table);
    ASSERT_TRUE(seats);
    ASSERT_EQ(seats->size(), 2u);
    EXPECT_EQ((*seats)[0].first, 2);
    EXPECT_EQ((*seats)[0].second.name, "ADA");
    EXPECT_EQ((*seats)[0].second.block.size(), 512u);
    EXPECT_EQ((*seats)[1].first, 0);
    EXPECT_EQ((*seats)[1].second.name, "BEX");

    const auto empty = decode_seat_table({'Q', 'S', 'T', '1', 0});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(SeatTable, AFramingFaultOrAHeroThatDoesNotDecodeCostsTheTable) {
    const Bytes ada = encode_hero(hero("ADA"));
    // Byte 2 is the first letter, after the version and the name length. The encoder does not
    // check the hero bytes it is given, so the bad name reaches the decoder.
    Bytes bad_name = ada;
    bad_name[2] = 'a';
    EXPECT_FALSE(decode_seat_table(encode_seat_table({{0, bad_name}, {1, ada}}))) << "a seat with a bad name";
    ASSERT_TRUE(decode_seat_table(encode_seat_table({{1, ada}})));

    const Bytes good = encode_seat_table({{1, ada}});
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"wrong magic", [&] { Bytes b = good; b[3] = '2'; return b; }()},
        {"slot above 3", [&] { Bytes b = good; b[5] = 4; return b; }()},
        {"a trailing byte", [&] { Bytes b = good; b.push_back(0); return b; }()},
        {"an empty table with a trailing byte", {'Q', 'S', 'T', '1', 0, 0}},
        {"cut inside the entry", Bytes(good.begin(), good.end() - 1)},
        {"more entries counted than sent", [&] { Bytes b = good; b[4] = 2; return b; }()},
        {"header only", {'Q', 'S', 'T', '1'}},
    };
    for (const Case& c : cases) EXPECT_FALSE(decode_seat_table(c.bytes)) << c.what;
}

TEST(SeatTrailer, IsTakenBackFromTheCheckpointsEnd) {
    const Bytes checkpoint = {9, 8, 7, 6, 5};
    const Bytes table = encode_seat_table({{3, encode_hero(hero("ADA"))}});
    Bytes buffer = checkpoint;
    append_seat_table(buffer, table);
    // The 12 extra bytes are a four-byte length, low byte first, and an eight-byte tag. Both
    // follow the table, so it can be found from the end of the buffer.
    EXPECT_EQ(buffer.size(), checkpoint.size() + table.size() + 12);
    const auto taken = take_seat_table(buffer);
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, table);
    EXPECT_EQ(buffer, checkpoint);

    Bytes empty_table = checkpoint;
    append_seat_table(empty_table, {});
    const auto none_seated = take_seat_table(empty_table);
    // A table of length 0 gives an engaged optional holding no bytes, unlike a buffer without the
    // tag, which gives an empty optional.
    ASSERT_TRUE(none_seated) << "an empty table is present";
    EXPECT_TRUE(none_seated->empty());

    Bytes untagged = checkpoint;
    EXPECT_FALSE(take_seat_table(untagged));
    EXPECT_EQ(untagged, checkpoint);
    // buffer is the bare checkpoint again here. Each pass keeps the last cut bytes of a tagged
    // buffer: below 8 the tag is incomplete, from 8 to 11 the length is, and at 12 the length
    // names table bytes that are gone.
    for (std::size_t cut = 1; cut <= 12; ++cut) {
        Bytes truncated(buffer.begin(), buffer.end());
        append_seat_table(truncated, table);
        truncated.erase(truncated.begin(), truncated.end() - std::ptrdiff_t(cut));  // the trailer's last bytes alone
        const Bytes kept = truncated;
        EXPECT_FALSE(take_seat_table(truncated)) << cut << " bytes";
        EXPECT_EQ(truncated, kept) << cut << " bytes";
    }
    // The length reads 255, but just 2 bytes stand before it; following it would place the table's
    // start before the buffer.
    Bytes overlong = {1, 2, 0xFF, 0, 0, 0, 'Q', 'E', 'L', 'S', 'E', 'A', 'T', '1'};
    const Bytes before = overlong;
    EXPECT_FALSE(take_seat_table(overlong)) << "a length beyond the buffer";
    EXPECT_EQ(overlong, before);
}

}  // namespace
}  // namespace qel::profile
