// Profile play over a small guest RAM: seats, the hero typed into the game's
// entry and its block brought in, the poll of changed blocks with their
// pending mark, a party's seat table with codes made unique, the routine,
// timer and name rows of the step, and moving a player to another slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/cpu/context.h"
#include "runtime/profile/hero_bytes.h"
#include "runtime/profile/profile_play.h"
#include "runtime/profile/profile_store.h"

namespace qel::profile_play {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Offsets into guest RAM, without the 0x80000000 of a guest address. Slot s has its record at
// kRecord0 + 0x964 * s, so rec(1) is 0x21ED54, and its 512-byte block at kBlock0 + 0x200 * s, so
// blk(1) is 0x19E418.
constexpr std::uint32_t kRecord0 = 0x21E3F0, kStride = 0x964, kBlock0 = 0x19E218;

std::uint32_t rec(unsigned s, std::uint32_t field = 0) { return kRecord0 + kStride * s + field; }
std::uint32_t blk(unsigned s) { return kBlock0 + 0x200 * s; }

// The leading bytes 0x20 0x01 are needed for poll to accept a block: with the second one zeroed,
// the poll test gets no capture. The mark fills the rest, so blocks with different marks compare
// unequal.
Bytes passport(std::uint8_t mark) {
    Bytes b(512, mark);
    b[0] = 0x20;
    b[1] = 0x01;
    return b;
}

// Zero-filled guest RAM and the processor context that step reads and changes. Words go in and out
// through memcpy in the host's byte order with no bounds check, so offsets must stay below
// 0x230000. A new Guest starts with no text, state or block in any slot.
struct Guest {
    Bytes bytes = Bytes(0x230000, 0);
    recomp_context ctx{};
    console::Ram ram() { return {bytes.data(), bytes.size()}; }
    void put32(std::uint32_t off, std::uint32_t v) { std::memcpy(bytes.data() + off, &v, 4); }
    void put16(std::uint32_t off, std::uint16_t v) { std::memcpy(bytes.data() + off, &v, 2); }
    std::uint32_t get32(std::uint32_t off) const {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + off, 4);
        return v;
    }
    std::uint16_t get16(std::uint32_t off) const {
        std::uint16_t v;
        std::memcpy(&v, bytes.data() + off, 2);
        return v;
    }
    // Reads up to the first zero byte, so a terminator has to be there; untouched RAM gives an
    // empty string.
    std::string text(std::uint32_t off) const { return std::string(reinterpret_cast<const char*>(bytes.data() + off)); }
    void put_block(unsigned s, const Bytes& b) { std::memcpy(bytes.data() + blk(s), b.data(), b.size()); }
    Bytes block(unsigned s) const { return Bytes(bytes.begin() + blk(s), bytes.begin() + blk(s) + 512); }
    // The answer of step is the address to go on at, or 0 when the instruction at pc is to run as
    // usual.
    std::uint32_t at(std::uint32_t pc, std::uint32_t word = 0) { return profile_play::step(&ctx, ram(), pc, word); }
    // The game asks slot s for its initials (state 2) or code (state 3).
    void entry(unsigned s, std::uint32_t state, std::uint8_t accepted, std::uint16_t result = 0) {
        put32(rec(s, 0xC8), state);
        bytes[rec(s, 0x20C)] = accepted;
        put16(rec(s, 0x20E), result);
        // Register 4 carries the slot at both entry addresses; the state picks which of the two is
        // stepped.
        ctx.gpr[4] = s;
        at(state == 2 ? 0x8006594C : 0x80066048);
    }
    // A hero through both entries, as the game sees it.
    void enter(unsigned s, std::uint16_t result) {
        // The order matters: the initials entry allows the seat's block to be brought once more,
        // and the accepted code with its result brings it. State 1 comes last because poll reports
        // nothing for a slot left at state 3.
        entry(s, 2, 0);
        entry(s, 3, 0);
        entry(s, 3, 1, result);
        put32(rec(s, 0xC8), 1);  // in play
    }
};

// An empty block means a hero without a passport. With bring set, the block also comes in on entry
// results 0 and 1, not just on 2.
Seat hero_seat(const std::string& name, const std::string& initials, const std::string& code, Bytes block = {},
               bool bring = false) {
    Seat s;
    s.name = name;
    s.initials = initials;
    s.code = code;
    s.block = std::move(block);
    s.bring = bring;
    return s;
}

// The seats, tracking, timer switch, move request and reserved codes belong to the whole process,
// so SetUp sets them before each test. move_done is not reset, which is why the move tests compare
// it with the value they read first.
struct ProfilePlay : ::testing::Test {
    Guest g;
    void SetUp() override {
        clear_seats();
        reset_tracking();
        qel_profile_no_timers = true;
        move_request = 0;
        // No code is held back here, so online_code gives the plain code of a name; TearDown goes
        // back to the built-in list.
        profile::set_reserved_codes({});
    }
    void TearDown() override {
        clear_seats();
        reset_tracking();
        qel_profile_no_timers = false;
        profile::reset_reserved_codes();
    }
};

TEST_F(ProfilePlay, SeatsAreSeatedWhateverTheyCarryAndNameTheSlot) {
    Seat s = hero_seat("ADA", "ADA", "123");
    s.seated = false;
    set_seat(1, s);
    // There is no slot 7: seating a hero there has no effect, and seated answers false for it.
    set_seat(7, s);
    EXPECT_TRUE(seated(1));
    EXPECT_FALSE(seated(0));
    EXPECT_FALSE(seated(7));
    EXPECT_EQ(seat_name(1), "ADA");
    EXPECT_EQ(profile::shown_name(1), "ADA");
    clear_seats();
    EXPECT_FALSE(seated(1));
    EXPECT_EQ(seat_name(1), "");
    EXPECT_EQ(profile::shown_name(1), "");
}

TEST_F(ProfilePlay, TheSeatedHeroIsTypedIntoTheGamesEntry) {
    set_seat(2, hero_seat("ADA", "ADA", "123"));
    g.entry(2, 2, 0);
    EXPECT_EQ(g.text(rec(2, 0x208)), "ADA");
    // The initials and the code have the same three fields, 0x18 apart: 0x202, 0x206 and 0x208 for
    // the initials, 0x21A, 0x21E and 0x220 for the code.
    EXPECT_EQ(g.get16(rec(2, 0x202)), 3u);
    EXPECT_EQ(g.get16(rec(2, 0x206)), 30u);
    g.entry(2, 3, 0);
    EXPECT_EQ(g.text(rec(2, 0x220)), "123");
    EXPECT_EQ(g.get16(rec(2, 0x21A)), 3u);
    EXPECT_EQ(g.get16(rec(2, 0x21E)), 30u);

    // Slots without a seat, or not at that question, are left alone.
    g.entry(1, 2, 0);
    EXPECT_EQ(g.text(rec(1, 0x208)), "");
    g.put32(rec(2, 0xC8), 3);
    g.ctx.gpr[4] = 2;
    // The earlier pass left ADA here. It is cleared so that an empty string proves this pass wrote
    // nothing.
    std::memset(g.bytes.data() + rec(2, 0x208), 0, 4);
    g.at(0x8006594C);
    EXPECT_EQ(g.text(rec(2, 0x208)), "") << "the initials only while the game asks for them";

    g.put16(rec(2, 0x210), 77);
    g.entry(2, 2, 1);
    EXPECT_EQ(g.get16(rec(2, 0x210)), 0u) << "once accepted, the entry delay is cut";
}

TEST_F(ProfilePlay, TheSeatsBlockIsBroughtInByTheEntryResult) {
    // Result 2 brings whatever block the seat has, results 0 and 1 do so only with bring set, and
    // a seat without a block leaves the game's own in place.
    struct Case {
        std::uint16_t result;
        bool bring, has_block, brought;
    } cases[] = {
        {2, false, true, true}, {1, false, true, false}, {0, false, true, false},
        {1, true, true, true},  {0, true, true, true},   {2, true, false, false},
    };
    for (const Case& c : cases) {
        reset_tracking();
        Guest x;
        set_seat(0, hero_seat("ADA", "ADA", "123", c.has_block ? passport(0x44) : Bytes{}, c.bring));
        // The game's block is filled differently from the seat's, so the fill found after the
        // entry tells whether the seat's block came in.
        x.put_block(0, passport(0x11));
        x.enter(0, c.result);
        EXPECT_EQ(x.block(0) == passport(0x44), c.brought) << "result " << c.result << " bring " << c.bring;
    }
    // Brought once per entry: the game's own later block is not overwritten
    // by a second pass of the code entry, only after the next initials entry.
    reset_tracking();
    set_seat(0, hero_seat("ADA", "ADA", "123", passport(0x44)));
    g.enter(0, 2);
    g.put_block(0, passport(0x55));
    g.entry(0, 3, 1, 2);
    EXPECT_EQ(g.block(0), passport(0x55));
    g.enter(0, 2);
    EXPECT_EQ(g.block(0), passport(0x44));
}

TEST_F(ProfilePlay, PollReportsChangedBlocksOfTheSeatedHeroOnly) {
    set_seat(0, hero_seat("ADA", "ADA", "123"));
    set_seat(1, hero_seat("BEX", "BEX", "456"));
    g.enter(0, 0);
    g.enter(1, 0);
    g.put_block(0, passport(0x11));
    g.put_block(1, passport(0x22));
    // Three bytes are enough, as the terminator from typing BEX still stands. The initials in the
    // record no longer match the seat, so slot 1 is left out although its block is new and valid.
    std::memcpy(g.bytes.data() + rec(1, 0x208), "ZED", 3);  // another hero plays slot 1

    // The mask has one bit per slot: 0xF asks for all four, 0xE leaves out slot 0, and 8 asks for
    // slot 3 alone.
    std::vector<Capture> c = poll(g.ram(), 0xF);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].slot, 0);
    EXPECT_EQ(c[0].name, "ADA");
    EXPECT_EQ(c[0].block, passport(0x11));
    EXPECT_FALSE(c[0].pending);

    EXPECT_TRUE(poll(g.ram(), 0xF).empty()) << "unchanged";
    g.put_block(0, passport(0x12));
    EXPECT_TRUE(poll(g.ram(), 0xE).empty()) << "slot 0 is not asked for";
    Bytes invalid = passport(0x13);
    invalid[1] = 0;
    g.put_block(0, invalid);
    EXPECT_TRUE(poll(g.ram(), 0xF).empty()) << "an invalid block is no capture";
    g.put32(rec(0, 0xC8), 3);
    g.put_block(0, passport(0x14));
    EXPECT_TRUE(poll(g.ram(), 0xF).empty()) << "not in play";
    // Back in play, the block marked 0x14 differs from 0x11, the last one reported, so it counts
    // as a change.
    g.put32(rec(0, 0xC8), 1);
    EXPECT_EQ(poll(g.ram(), 0xF).size(), 1u);
    reset_tracking();
    EXPECT_EQ(poll(g.ram(), 0xF).size(), 1u) << "the first valid block after a reset is always reported";
    EXPECT_TRUE(poll(console::Ram{nullptr, 0}, 0xF).empty());
}

TEST_F(ProfilePlay, ABroughtBlockStaysPendingUntilTheGameWritesItsOwn) {
    set_seat(0, hero_seat("ADA", "ADA", "123", passport(0x44)));
    // The game's 0x11 gives way to the seat's 0x44 on result 2, so the first poll finds the very
    // block that was brought.
    g.put_block(0, passport(0x11));
    g.enter(0, 2);
    std::vector<Capture> c = poll(g.ram(), 1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_TRUE(c[0].pending) << "the brought block, unchanged in the game";

    g.put_block(0, passport(0x45));  // the game saved its own progress
    c = poll(g.ram(), 1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_FALSE(c[0].pending);
    // The bytes equal the brought block again, yet the mark stays off: it ended with the first
    // different block and is not worked out anew from the contents.
    g.put_block(0, passport(0x44));
    c = poll(g.ram(), 1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_FALSE(c[0].pending) << "nothing is pending until the next entry brings a block";

    Seat party = hero_seat("BEX", "BEX", "901");
    party.party = true;
    set_seat(3, party);
    g.enter(3, 0);
    g.put_block(3, passport(0x66));
    c = poll(g.ram(), 8);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_TRUE(c[0].pending) << "a party's seat always reports pending";
}

TEST_F(ProfilePlay, APartysTableSeatsItsHeroesUnderUniqueCodes) {
    // Three members whose names share initials and party code.
    profile::Hero a, b, c;
    a.name = "ADAM";
    b.name = "ADAM";
    c.name = "ADAM";
    a.block = passport(0x31);
    // Taken before anything is reserved, so this is the code the name gives by itself.
    const std::string base = profile::online_code("ADAM");
    const int n = std::stoi(base);
    // Wraps within 900 to 999. With a base of 998 the reserved code is "999", slot 1 gets
    // code(1000) = "900" and slot 3 gets code(1001) = "901".
    auto code = [](int v) {
        char t[8];
        std::snprintf(t, sizeof t, "9%02d", ((v - 900) % 100 + 100) % 100);
        return std::string(t);
    };
    profile::set_reserved_codes({code(n + 1)});
    set_seat(2, hero_seat("OLD", "OLD", "111"));
    ASSERT_TRUE(apply_table(profile::encode_seat_table(
        {{0, profile::encode_hero(a)}, {1, profile::encode_hero(b)}, {3, profile::encode_hero(c)}})));
    EXPECT_EQ(seat_name(0), "ADAM");
    EXPECT_FALSE(seated(2)) << "the table replaces every seat";
    EXPECT_EQ(profile::shown_name(2), "");

    // Slot 0 keeps the code, 1 skips the reserved next one, 3 takes the one after.
    for (unsigned s : {0u, 1u, 3u}) g.enter(s, 2);
    EXPECT_EQ(g.text(rec(0, 0x208)), "ADA");
    EXPECT_EQ(g.text(rec(0, 0x220)), base);
    EXPECT_EQ(g.text(rec(1, 0x220)), code(n + 2));
    EXPECT_EQ(g.text(rec(3, 0x220)), code(n + 3));
    // The comparison covers the first 384 of the 512 bytes; the last 128 are not compared here.
    const Bytes sent = passport(0x31), in_game = g.block(0);
    EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + 384, in_game.begin()))
        << "the member's block comes in with the party";
}

TEST_F(ProfilePlay, AnUndecodableTableLeavesTheSeats) {
    // This seat has to outlive both calls, so apply_table must not clear the seats before it knows
    // that the table decodes.
    set_seat(1, hero_seat("ADA", "ADA", "123"));
    EXPECT_FALSE(apply_table({'Q', 'S', 'T', '1', 1, 9, 0, 0}));
    EXPECT_FALSE(apply_table({}));
    EXPECT_TRUE(seated(1));
    EXPECT_EQ(seat_name(1), "ADA");
}

TEST_F(ProfilePlay, RoutineTimerAndNameRowsOfTheStep) {
    set_seat(1, hero_seat("BARTHOLOMEW", "BAR", "123"));
    constexpr std::uint32_t kRa = 0x80030000, kPc = 0x80020DD8;
    // Register 31 is the MIPS return address. A skipped routine therefore goes on at kRa, while a
    // skipped call goes on 8 bytes further, past the call and its delay slot.
    g.ctx.gpr[31] = kRa;
    struct Case {
        const char* what;
        std::uint32_t pc, word;
        unsigned reg;
        std::uint64_t value;
        std::uint32_t to;
    } cases[] = {
        {"routine returns at once", 0x80048B3C, 0, 4, 0, kRa},
        {"its uncached mirror", 0xA0048BA8, 0, 4, 0, kRa},
        {"seated slot skips its routine", 0x80048C80, 0, 4, 1, kRa},
        {"unseated slot runs it", 0x80048C80, 0, 4, 2, 0},
        {"seated slot skips the call", kPc, 0x0C006876, 19, 5, kPc + 8},
        {"another word there", kPc, 0x0C006877, 19, 1, 0},
        {"unseated slot keeps the call", 0x80020F3C, 0x0C006876, 19, 0, 0},
        {"timer call skipped for any slot", 0x80021048, 0x0C006876, 19, 2, 0x80021048 + 8},
        {"an address of no row", 0x80021050, 0, 4, 1, 0},
    };
    for (const Case& c : cases) {
        // The routine rows find the slot in register 4, the call rows in register 19. The value 5
        // acts as the seated slot 1, so the register is not taken as a plain slot number.
        g.ctx.gpr[c.reg] = c.value;
        EXPECT_EQ(g.at(c.pc, c.word), c.to) << c.what;
    }
    // Slot 2 has no seat, so the timer row alone skipped that call, and it wrote the 9 into this
    // record on the way.
    EXPECT_EQ(g.get32(rec(2, 0x958)), 9u) << "the timer is raised to 9";
    qel_profile_no_timers = false;
    EXPECT_EQ(g.at(0x80021048, 0x0C006876), 0u) << "timer rows need their switch";
    qel_profile_no_timers = true;

    // Names: the seated hero's name replaces the game's in its stack buffer.
    g.ctx.gpr[29] = 0x80100000;
    g.ctx.gpr[16] = 0x80000000u + rec(1);
    g.at(0x80017248, 0x0C013094);
    EXPECT_EQ(g.text(0x100018), "BARTHOLOMEW");
    // 0xA0000000 is the uncached view of the same RAM and must match the record too. The longer
    // name is still in the buffer, so reading exactly seven characters shows that the shortened
    // one is terminated.
    g.ctx.gpr[4] = 0xA0000000u + rec(1);
    g.at(0x800201F8, 0xC4800830);
    EXPECT_EQ(g.text(0x100018), "BARTHOL") << "seven characters there";
    // Cleared so that the name from the step before cannot pass for a new write.
    std::memset(g.bytes.data() + 0x100018, 0, 16);
    g.ctx.gpr[4] = 0x80000000u + rec(1) + 4;
    g.at(0x800201F8, 0xC4800830);
    EXPECT_EQ(g.text(0x100018), "") << "not a player record";

    // The deadline and the stored word of the no-timers rows.
    g.put32(0x21D05C, 6);
    float now = 12.5f;
    std::memcpy(g.bytes.data() + 0x21CF58, &now, 4);
    g.at(0x800853A4);
    float deadline;
    std::memcpy(&deadline, g.bytes.data() + 0x21D074, 4);
    EXPECT_FLOAT_EQ(deadline, 42.5f);
    g.at(0x80085768, 0x0C013071);
    EXPECT_EQ(g.get32(0x100010), 0x80130366u);
}

TEST_F(ProfilePlay, AForeignWordAtAHookedPcLeavesTheGameAloneAndIsSaidOnce) {
    // Reported words are remembered across steps; a report made by an earlier test would keep its
    // line out of the output compared below.
    forget_reported_words();
    set_seat(1, hero_seat("BARTHOLOMEW", "BAR", "123"));
    g.ctx.gpr[29] = 0x80100000;
    // The registers name the seated slot 1 throughout, so the foreign word is the one reason left
    // for the name and call hooks to do nothing.
    g.ctx.gpr[16] = 0x80000000u + rec(1);
    g.ctx.gpr[19] = 1;
    testing::internal::CaptureStdout();
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(g.at(0x80017248, 0x0C013095), 0u);
        EXPECT_EQ(g.at(0x80020DD8, 0x00000000), 0u) << "the call is not skipped";
        EXPECT_EQ(g.at(0x80085A80, 0x0C013070), 0u);
    }
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g.text(0x100018), "") << "no name written";
    EXPECT_EQ(g.get32(0x100010), 0u) << "no word stored";
    // The whole output is compared, so a line repeated by the second or third pass would fail
    // here.
    EXPECT_EQ(said,
              "Game hooks: the instruction at 0x80017248 is 0x0C013095, not the game's 0x0C013094; its hook does nothing\n"
              "Game hooks: the instruction at 0x80020DD8 is 0x00000000, not the game's 0x0C006876; its hook does nothing\n"
              "Game hooks: the instruction at 0x80085A80 is 0x0C013070, not the game's 0x0C013071; its hook does nothing\n");
    // The game's own word there still works.
    g.at(0x80017248, 0x0C013094);
    EXPECT_EQ(g.text(0x100018), "BARTHOLOMEW");
    forget_reported_words();
}

struct Moves : ProfilePlay {
    // Slot 0 chooses on the character-select screen; slot 2 is free.
    void SetUp() override {
        ProfilePlay::SetUp();
        g.put32(0x21CC00, 0x400A);
        // One bit per slot for the players in the game: 0b0001 is slot 0, and the move to slot 2
        // turns it into 0b0100.
        g.put32(0x21CC44, 0b0001);
        g.put32(rec(0, 0xC8), 4);
        g.put32(rec(0, 0x10), 0x80000000u + rec(0, 0x100));  // a pointer into its own record
        g.put32(rec(0, 0x14), 0x80000000u + rec(1, 0x100));  // and one elsewhere
        g.put_block(0, passport(0x44));
        // Words kept per slot, 4 bytes apart. The 0xAAAA of slot 0 must follow the player to
        // offset 8, while the 5 of slot 0 and the 6 of slot 2 must both end up zero.
        g.put32(0x21D710, 0xAAAA);
        g.put32(0x21D790, 5);
        g.put32(0x21D6E0 + 8, 6);
        // Registers 4 and 31 get values that are easy to recognise, because the routines run after
        // a move borrow both and the hook has to put them back.
        g.ctx.gpr[4] = 0x1111;
        g.ctx.gpr[31] = 0x80099990;
        set_seat(0, hero_seat("ADA", "ADA", "123"));
    }
};

TEST_F(Moves, APlayerMovesWithSeatBlockAndRecordAndTheGameIsToldInTurn) {
    const std::uint32_t done = move_done.load();
    testing::internal::CaptureStdout();
    // A request is 0x100 + 4 * from + to, so 0 to 2 is 0x102. The hook sets it back to 0 once
    // handled.
    move_request = 0x100 + 4 * 0 + 2;
    EXPECT_EQ(g.at(0x800838F0), 0x80021FE0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Player slot: player 1 now plays as player 3\n");
    // The low byte holds the outcome and the rest counts requests. Starting from 0, this success
    // gives 0x100 + 0x10 + 2 = 0x112; a refusal lacks the 0x10.
    EXPECT_EQ(move_done.load(), (done & 0xFFFFFF00u) + 0x100u + 0x10u + 2u);
    EXPECT_EQ(move_request.load(), 0u);

    EXPECT_EQ(g.get32(0x21CC44), 0b0100u);
    EXPECT_EQ(g.get32(rec(2, 0xC8)), 4u);
    // The first word of a record is its slot number, so a plain copy is not enough: the 0 must
    // become 2.
    EXPECT_EQ(g.get32(rec(2)), 2u);
    EXPECT_EQ(g.get32(rec(0)), 0u);
    // Moved by two strides, 2 * 0x964 = 0x12C8; the pointer to record 1 must keep its value.
    EXPECT_EQ(g.get32(rec(2, 0x10)), 0x80000000u + rec(2, 0x100)) << "its own pointers follow it";
    EXPECT_EQ(g.get32(rec(2, 0x14)), 0x80000000u + rec(1, 0x100));
    EXPECT_EQ(g.block(2), passport(0x44));
    EXPECT_EQ(g.get32(0x21D710 + 8), 0xAAAAu);
    EXPECT_EQ(g.get32(0x21D790), 0u);
    EXPECT_EQ(g.get32(0x21D6E0 + 8), 0u);
    EXPECT_TRUE(seated(2));
    EXPECT_FALSE(seated(0));
    EXPECT_EQ(profile::shown_name(2), "ADA");

    // The three routines run in turn, each returning to the hook.
    EXPECT_EQ(g.ctx.gpr[4], 0u);
    // The return address is the hook's own pc, sign-extended as 64-bit MIPS registers hold 32-bit
    // addresses. Coming back here lets the next step start the next routine, so the hook has to
    // remember how far it got.
    EXPECT_EQ(g.ctx.gpr[31], 0xFFFFFFFF800838F0ull);
    EXPECT_EQ(g.at(0x800838F0), 0x80082B50u);
    EXPECT_EQ(g.ctx.gpr[4], 0u);
    EXPECT_EQ(g.at(0x800838F0), 0x80021FE0u);
    EXPECT_EQ(g.ctx.gpr[4], 2u);
    EXPECT_EQ(g.at(0x800838F0), 0u) << "then the instruction runs";
    EXPECT_EQ(g.ctx.gpr[4], 0x1111u);
    EXPECT_EQ(g.ctx.gpr[31], 0x80099990u);
}

TEST_F(Moves, RefusedMovesStillCountAndSaySo) {
    struct Case {
        std::uint32_t request;
        const char* line;
    } cases[] = {
        {0x100 + 4 * 1 + 1, "Player slot: player 2 could not move to player 2\n"},
        {0x100 + 4 * 2 + 3, "Player slot: player 3 could not move to player 4\n"},  // slot 2 not in the game
    };
    for (const Case& c : cases) {
        const std::uint32_t done = move_done.load();
        testing::internal::CaptureStdout();
        move_request = c.request;
        EXPECT_EQ(g.at(0x800838F0), 0u);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        // The count rises for a refusal too, so a waiting caller sees an answer. Player 2 to
        // player 2 is request 0x105, which leaves 5 in the low byte.
        EXPECT_EQ(move_done.load(), (done & 0xFFFFFF00u) + 0x100u + (c.request & 0xFu));
    }
    // Bit 2 closes slot 2. The same request succeeds in the test above, where this word is 0.
    g.put32(0x21CC20, 0b0100);
    testing::internal::CaptureStdout();
    move_request = 0x100 + 2;
    g.at(0x800838F0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Player slot: player 1 could not move to player 3\n")
        << "a closed slot";
    EXPECT_EQ(g.get32(0x21CC44), 0b0001u);
    EXPECT_TRUE(seated(0));
}

}  // namespace
}  // namespace qel::profile_play
