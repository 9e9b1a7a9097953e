// Game hooks of the step on synthetic guest RAM: the unlock cheat and its
// turbo toggle, code-character browsing and HUD names, the 60 Hz game-rate
// corrections and the analog movement calls, stepped at their guest pcs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/machine/machine.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/hooks/game_hooks.h"
#include "runtime/cpu/stop.h"
#include "runtime/platform/input/analog_movement.h"
#include "runtime/profile/console_service.h"

namespace qel {
namespace {

enum Reg : unsigned { V0 = 2, V1 = 3, A0 = 4, A2 = 6, S0 = 16, S1 = 17, S2 = 18, S3 = 19, S4 = 20, S6 = 22, S7 = 23, SP = 29 };

// Physical address of the code records, 36 bytes each: owner at +0, id at +4, two texts at +8 and
// +12, HUD code at +16 and a restriction word at +32.
constexpr uint32_t kTable = 0x152F4C;
constexpr uint32_t kInputWord = 0x100000;   // where s7 points: the seat's input bits

// Switches, browsing positions and toggles are process globals, while the machine is new for each
// test. They are reset before and after, so that no state passes from one test to the next.
class GameHooks : public ::testing::Test {
protected:
    void SetUp() override { reset_flags(); }
    void TearDown() override { reset_flags(); }

    static void reset_flags() {
        qel_code_characters = 0;
        qel_cheat_unlock_characters = false;
        qel_game_rate_60 = false;
        qel_profile_hooks = false;
        qel_cheat_turbo_reset();
        // -1 means that the seat is not browsing; otherwise the value is the index of its code
        // record.
        code_characters::state().fill(-1);
        g_code_name_pending = -1;
        set_analog_movement({});
    }

    void put32(uint32_t physical, uint32_t v) { std::memcpy(m.ram.data() + physical, &v, 4); }
    uint32_t get32(uint32_t physical) const {
        uint32_t v;
        std::memcpy(&v, m.ram.data() + physical, 4);
        return v;
    }
    void put_text(uint32_t physical, const char* text) { std::memcpy(m.ram.data() + physical, text, std::strlen(text) + 1); }
    float get_float(uint32_t physical) const {
        float v;
        std::memcpy(&v, m.ram.data() + physical, 4);
        return v;
    }
    void put_float(uint32_t physical, float v) { std::memcpy(m.ram.data() + physical, &v, 4); }

    uint64_t& r(unsigned n) { return m.ctx.gpr[n]; }
    // The step runs the hooks but does not execute the word: with v0 = 11, 0x2842000A (slti v0,
    // v0, 10) leaves 11 in place. The expectations therefore show the registers as the instruction
    // will find them.
    void step(uint32_t pc, uint32_t word) { qel_step_predecoded(&m.ctx, pc, word, 1); }

    // Code record i: owner seat, character id, and its HUD code.
    void code_record(int i, uint32_t owner, uint32_t id, const char* code = "") {
        uint32_t a = kTable + 36 * i;
        put32(a, owner);
        put32(a + 4, id);
        std::memset(m.ram.data() + a + 16, 0, 4);
        std::memcpy(m.ram.data() + a + 16, code, std::strlen(code));
    }
    // Seat p browses at the select cursor test with this input and cursor.
    void at_cursor(int seat, uint32_t input, int32_t cursor) {
        // s3 holds the seat number and s6 the address of that seat's word, four bytes a seat. The
        // cheat hook works from the address, so both have to name the same seat.
        r(S3) = seat;
        r(S7) = 0x80000000u + kInputWord;
        put32(kInputWord, input);
        r(S1) = static_cast<uint64_t>(static_cast<int64_t>(cursor));
        r(S6) = 0x8021D6F0u + 4 * seat;
    }

    Machine m{8 << 20};
    // Bytes 0 to 3 are the seats' toggles and 4 to 7 their remembered inputs: seat 2 uses 2 and 6.
    uint8_t* toggle = g_cheat_turbo;
};

// ---- Cheat hooks ---------------------------------------------------------

TEST_F(GameHooks, UnlockRaisesTheRosterCountOnlyWithTheExpectedWord) {
    struct Case {
        const char* what;
        bool cheat;
        uint32_t pc, word;
        int64_t v0, expected;
    };
    // Flag, pc and exact word have to agree, so the hook does nothing if other code occupies that
    // address. 0xA00841A4 names the same physical memory as 0x800841A4 and counts as the same pc.
    const Case cases[] = {
        {"below 11 becomes 10", true, 0x800841A4, 0x2842000A, 3, 10},
        {"negative becomes 10", true, 0x8008427C, 0x2842000A, -5, 10},
        {"11 stays", true, 0x800841A4, 0x2842000A, 11, 11},
        {"kseg1 alias acts", true, 0xA00841A4, 0x2842000A, 0, 10},
        {"other word", true, 0x800841A4, 0x2842000B, 3, 3},
        {"cheat off", false, 0x800841A4, 0x2842000A, 3, 3},
        {"other pc", true, 0x800841A8, 0x2842000A, 3, 3},
    };
    for (const Case& c : cases) {
        qel_cheat_unlock_characters = c.cheat;
        r(V0) = static_cast<uint64_t>(c.v0);
        step(c.pc, c.word);
        EXPECT_EQ(static_cast<int64_t>(r(V0)), c.expected) << c.what;
    }
}

// The guest test at this pc is slti v0, s1, 8, so cursors 0 to 7 are on the roster and 8 or -1 is
// past an end. The seat is the word offset from 0x21D6F0: s6 = 0x8021D6FC is 12 bytes in, seat 3,
// while 0x8021D700 would be seat 4 and is refused.
TEST_F(GameHooks, CursorPastEitherEndFlipsTheSeatToggle) {
    qel_cheat_unlock_characters = true;
    struct Case {
        const char* what;
        uint64_t s1, s6;
        int seat;   // the toggle expected to flip, -1 none
    };
    const Case cases[] = {
        {"cursor 8, seat 1", 8, 0x8021D6F4, 1},
        {"cursor -1, seat 3", 0xFFFFFFFFFFFFFFFFull, 0x8021D6FC, 3},
        {"cursor -1 as a 32-bit value", 0xFFFFFFFFull, 0x8021D6F0, 0},
        {"cursor 8 through kseg1 s6", 8, 0xA021D6F8, 2},
        {"cursor 7", 7, 0x8021D6F4, -1},
        {"s6 not word-aligned", 8, 0x8021D6F5, -1},
        {"s6 past the seats", 8, 0x8021D700, -1},
    };
    for (const Case& c : cases) {
        qel_cheat_turbo_reset();
        r(S1) = c.s1;
        r(S6) = c.s6;
        step(0x80084174, 0x2A220008);
        for (int p = 0; p < 4; ++p) EXPECT_EQ(toggle[p], p == c.seat ? 1 : 0) << c.what << " seat " << p;
    }
}

TEST_F(GameHooks, TurboInputTogglesOnItsRisingEdge) {
    qel_cheat_unlock_characters = true;
    r(S6) = 0x8021D6F8;   // seat 2
    struct Press {
        bool held;
        uint8_t toggle_after;
    };
    // One press flips once: the first held step turns the toggle on, the second sees the
    // remembered input and does nothing, and the release changes nothing either. The next press
    // turns it off.
    const Press presses[] = {{true, 1}, {true, 1}, {false, 1}, {true, 0}, {false, 0}};
    for (const Press& p : presses) {
        r(V1) = p.held ? 0x800 : 0;
        step(0x8008418C, 0x30630800);
        EXPECT_EQ(toggle[2], p.toggle_after);
        EXPECT_EQ(toggle[6], p.held ? 1 : 0) << "remembered input";
        EXPECT_EQ(r(V1), p.toggle_after ? 0x800u : 0u) << "the game sees the toggle";
    }
    toggle[1] = 1;
    r(S6) = 0x8021D6F4;
    r(V0) = 0x12345;
    // This second site changes only bit 0x800 of v0: 0x12345 becomes 0x12B45 with the toggle on
    // and stays 0x12345 with it off.
    step(0x8008425C, 0x30420800);
    EXPECT_EQ(r(V0), 0x12345u | 0x800u);
    toggle[1] = 0;
    step(0x8008425C, 0x30420800);
    EXPECT_EQ(r(V0), 0x12345u & ~0x800u);
}

// ---- Code characters -------------------------------------------------------

TEST_F(GameHooks, CursorPastTheRosterEntersTheCodeCharacters) {
    struct Case {
        uint32_t id0;
        int32_t cursor;
    };
    // The cursor follows the record's character id when that is on the roster: id 5 gives cursor
    // 5, while id 12 is outside 0 to 7 and gives 0.
    for (Case c : {Case{5, 5}, Case{12, 0}}) {
        code_characters::state().fill(-1);
        qel_code_characters = 1;
        code_record(0, 0, c.id0);
        at_cursor(0, 0, 8);
        step(0x80084174, 0x2A220008);
        EXPECT_EQ(code_characters::state()[0], 0);
        EXPECT_EQ(r(S1), static_cast<uint64_t>(c.cursor)) << "id " << c.id0;
    }
}

TEST_F(GameHooks, BrowsingRules) {
    for (int i = 0; i < 26; ++i) code_record(i, 0, i % 10);   // base(i): id below 8, else 0
    struct Case {
        const char* what;
        bool cheat;
        uint8_t toggle_before;
        int32_t state_before, cursor_before;
        uint32_t input;
        int32_t state_after, cursor_after;
        uint8_t toggle_after;
    };
    // With the cheat on, moving right runs through the roster with toggle 0, the roster with
    // toggle 1, then the 26 code characters, and back. So cursor 8 enters them from toggle 1 but
    // not from toggle 0. Leaving past the last gives cursor 0 and toggle 0; leaving past the first
    // gives cursor 7 and toggle 1. Record 25 has id 5, hence its cursor 5.
    const Case cases[] = {
        {"right moves on", false, 0, 3, 3, 0x80, 4, 4, 0},
        {"left moves back", false, 0, 9, 9, 0x20, 8, 0, 0},
        {"other input leaves, cursor kept", false, 0, 4, 6, 0x08, -1, 6, 0},
        {"past the last, cheat off", false, 0, 25, 5, 0x80, -1, 0, 0},
        {"past the last, cheat on: cursor 0, toggle 0", true, 1, 25, 5, 0x80, -1, 0, 0},
        {"past the first, cheat on: cursor 7, toggle 1", true, 0, 0, 0, 0x20, -1, 7, 1},
        {"past the first, cheat off keeps the toggle", false, 0, 0, 0, 0x20, -1, 7, 0},
        {"cursor -1 enters at the last", false, 0, -1, -1, 0, 25, 5, 0},
        {"cursor -1 with the cheat's toggle set stays", true, 1, -1, -1, 0, -1, -1, 1},
        {"cursor 8, cheat on, toggle 1 enters at the first", true, 1, -1, 8, 0, 0, 0, 0},
        {"cursor 8, cheat on, toggle 0 stays", true, 0, -1, 8, 0, -1, 8, 0},
        {"any other cursor", false, 0, -1, 3, 0x80, -1, 3, 0},
    };
    for (const Case& c : cases) {
        // The mask has one bit per seat, and 0x4 enables seat 2.
        qel_code_characters = 0x4;
        qel_cheat_unlock_characters = false;   // only the code-character hook runs here
        toggle[2] = c.toggle_before;
        code_characters::state()[2] = c.state_before;
        at_cursor(2, c.input, c.cursor_before);
        // The hook reads the cheat flag itself; call it directly to see it alone.
        qel_cheat_unlock_characters = c.cheat;
        code_characters_step(m, &m.ctx, 0x80084174, 0x2A220008, true);
        EXPECT_EQ(code_characters::state()[2], c.state_after) << c.what;
        EXPECT_EQ(static_cast<int64_t>(r(S1)), c.cursor_after) << c.what;
        EXPECT_EQ(toggle[2], c.toggle_after) << c.what;
    }
}

TEST_F(GameHooks, CheatHookSeesTheCursorTheCodeCharacterHookLeft) {
    for (int i = 0; i < 26; ++i) code_record(i, 0, 1);
    qel_code_characters = 0x1;
    qel_cheat_unlock_characters = true;
    // Leaving past the last code character: cursor 0, so the cheat does not flip.
    code_characters::state()[0] = 25;
    toggle[0] = 1;
    at_cursor(0, 0x80, 8);
    // Both hooks act at this pc, and the code-character hook has to go first. It turns cursor 8
    // into 0 on leaving; were the cheat hook to see the 8, it would flip the toggle as well.
    step(0x80084174, 0x2A220008);
    EXPECT_EQ(r(S1), 0u);
    EXPECT_EQ(toggle[0], 0);
    // Cursor 8 with toggle 0: the code hook leaves 8, and the cheat flips the toggle.
    at_cursor(0, 0, 8);
    step(0x80084174, 0x2A220008);
    EXPECT_EQ(r(S1), 8u);
    EXPECT_EQ(toggle[0], 1);
    EXPECT_EQ(code_characters::state()[0], -1);
    // Next time through, toggle 1 enters the code characters.
    step(0x80084174, 0x2A220008);
    EXPECT_EQ(code_characters::state()[0], 0);
    EXPECT_EQ(r(S1), 1u);
    EXPECT_EQ(toggle[0], 0);
}

TEST_F(GameHooks, SeatWithoutItsBitIsLeftAlone) {
    qel_code_characters = 0x2;
    at_cursor(0, 0, 8);
    step(0x80084174, 0x2A220008);
    EXPECT_EQ(code_characters::state()[0], -1);
    EXPECT_EQ(r(S1), 8u);
    at_cursor(0, 0, 8);
    r(S3) = 4;   // not a seat
    step(0x80084174, 0x2A220008);
    EXPECT_EQ(r(S1), 8u);
}

TEST_F(GameHooks, PickingAnotherSeatsCodeCharacterPassesThatSeatsArgument) {
    qel_code_characters = 0xF;
    const uint32_t player1 = 0x21E4C0 + 2404;
    put32(0x152E0C + 4 * 3, 0x8000ABCD);
    code_record(4, 3, 0);
    struct Case {
        const char* what;
        uint32_t pointer;
        uint32_t owner;
        uint64_t a2;
    };
    // A pointer counts when it is exactly the +16 field of a record: 0x80152F5C is the table base
    // plus 16, and + 36 * 4 selects record 4. For owner 3, a2 becomes the word at 0x152E0C + 4 *
    // 3, sign-extended to 64 bits. The player's own record, owner 7, a pointer 4 bytes off or
    // record 26 leaves a2 at 0x77.
    const Case cases[] = {
        {"another seat's record", 0x80152F5C + 36 * 4, 3, 0xFFFFFFFF8000ABCDull},
        {"own record", 0x80152F5C + 36 * 4, 1, 0x77},
        {"owner not a seat", 0x80152F5C + 36 * 4, 7, 0x77},
        {"not a record's +16 field", 0x80152F5C + 36 * 4 + 4, 3, 0x77},
        {"past the table", 0x80152F5C + 36 * 26, 3, 0x77},
    };
    for (const Case& c : cases) {
        put32(kTable + 36 * 4, c.owner);
        put32(player1, c.pointer);
        r(S4) = 1;
        r(A2) = 0x77;
        step(0x80022578, 0x0C046E88);
        EXPECT_EQ(r(A2), c.a2) << c.what;
    }
}

TEST_F(GameHooks, BrowsingHidesTheTurboBitAndDownLeavesBrowsing) {
    qel_code_characters = 0x1;
    code_characters::state()[0] = 5;
    at_cursor(0, 0, 0);
    // While seat 0 browses, bit 0x800 is hidden at both sites: 0x8FF becomes 0xFF. Input 0x08 ends
    // browsing first, so in that same step the bit reaches the game.
    r(V1) = 0x8FF;
    step(0x8008418C, 0x30630800);
    EXPECT_EQ(r(V1), 0xFFu);
    r(V0) = 0x800;
    step(0x8008425C, 0x30420800);
    EXPECT_EQ(r(V0), 0u);
    put32(kInputWord, 0x08);
    r(V1) = 0x800;
    step(0x8008418C, 0x30630800);
    EXPECT_EQ(code_characters::state()[0], -1);
    EXPECT_EQ(r(V1), 0x800u);
}

TEST_F(GameHooks, ChosenCodeCharacterReachesThePlayersRecord) {
    qel_code_characters = 0x1;
    code_record(7, 0, 3);
    code_characters::state()[0] = 7;
    r(S6) = 0;
    r(S2) = 0x80300000;
    put32(0x300008, 3);
    // The word is lw a3, 0xD0(s2), so the hook has to store the pointer before the load reads it.
    // It does so when the id at s2 + 8 matches the record's; 4 against 3 leaves the field at 0.
    step(0x8001D7E0, 0x8E4700D0);
    EXPECT_EQ(get32(0x3000D0), 0x80152F5Cu + 36 * 7);

    put32(0x3000D0, 0);
    put32(0x300008, 4);   // another character
    step(0x8001D7E0, 0x8E4700D0);
    EXPECT_EQ(get32(0x3000D0), 0u);

    put32(0x21CC00, 0x8123);   // the game returned to its attract mode
    code_characters::state() = {1, 2, 3, 4};
    step(0x8001D7E0, 0x8E4700D0);
    for (int32_t s : code_characters::state()) EXPECT_EQ(s, -1);
}

// ---- HUD names -------------------------------------------------------------

class HudNames : public GameHooks {
protected:
    void SetUp() override {
        GameHooks::SetUp();
        // A HUD font whose glyphs are all 10 wide, a space of 4, and a text list.
        const uint32_t font = 0x400000;
        put32(0x204354, 0x80000000u + font);
        put32(font + 8, 128);
        // Each glyph takes 40 bytes with its width at +12, so subtracting 12 puts the widths at
        // font + 0x100 + 40 * d. The space glyph has width 0 here, and the word at 0x2043A4
        // supplies its 4.
        put32(font + 4, 0x80000000u + font + 0x100 - 12);
        for (int d = 0; d < 128; ++d) {
            int16_t w = d == ' ' ? 0 : 10;
            std::memcpy(m.ram.data() + font + 0x100 + 40 * d, &w, 2);
        }
        put32(0x2043A4, 4);
        put32(0x21CE00, 0x80000000u + 0x410000);
        put32(0x21CE04, 0x80000000u + 0x411000);
        put32(0x21CE0C, 0x80000000u + 0x412000);
        code_record(2, 0, 6, "FRM");   // Frost Marshal, Frost Mrshl, Frost
        code_characters::state()[0] = 2;
        qel_code_characters = 0x1;
        r(S0) = 0;
        r(V0) = 6;
    }
    // The list header holds the count at +80 and the first index at +84, here 2. Texts lie 100
    // bytes apart, so a string with its terminator must fit in 100.
    void text_list(std::initializer_list<const char*> strings) {
        put32(0x410000 + 80, static_cast<uint32_t>(strings.size()));
        put32(0x410000 + 84, 2);
        uint32_t off = 0;
        int k = 0;
        for (const char* s : strings) {
            put32(0x411000 + 4 * (2 + k++), off);
            put_text(0x412000 + off, s);
            off += 100;
        }
    }
    std::string name_written() { return reinterpret_cast<const char*>(m.ram.data() + 0x22BAF0); }
    // Drawing passes two sites: the first notes the record in g_code_name_pending, the second
    // writes its name and sets the index back to -1.
    void draw() {
        step(0x80083338, 0x0C0131C4);
        step(0x8004C834, 0x0C013007);
    }
};

TEST_F(HudNames, NameFitsTheWidestHudString) {
    struct Case {
        const char* what;
        std::initializer_list<const char*> list;
        const char* name;
    };
    // The limit is the widest string in the list, and a name may equal it. "12345678901" is 110,
    // so 124 is too wide and 104 fits. "1234567890 " is 100 + 4 = 104, which still admits the
    // second name; a space counted as 0 would give 100 and "Frost". With no strings there is no
    // limit.
    const Case cases[] = {
        {"no strings: the first name", {}, "Frost Marshal"},
        {"wide enough for all", {"123456789012345"}, "Frost Marshal"},
        // "Frost Marshal" is 12 glyphs + a space of 4 = 124; "Frost Mrshl" 104.
        {"exactly the second", {"1234567890", "12345678901"}, "Frost Mrshl"},
        {"spaces count their own width", {"1234567890 "}, "Frost Mrshl"},
        {"narrower than every name: the last", {"1234"}, "Frost"},
    };
    for (const Case& c : cases) {
        std::memset(m.ram.data() + 0x22BAF0, 0x55, 80);
        text_list(c.list);
        draw();
        EXPECT_EQ(name_written(), c.name) << c.what;
        EXPECT_EQ(g_code_name_pending, -1) << c.what;
    }
}

TEST_F(HudNames, UnknownCodeWritesNothing) {
    code_record(2, 0, 6, "ZZZ");
    put_text(0x22BAF0, "before");
    draw();
    EXPECT_EQ(name_written(), "before");
}

TEST_F(HudNames, ReturnFromTheLookupForgetsThePendingName) {
    put_text(0x22BAF0, "before");
    step(0x80083338, 0x0C0131C4);
    EXPECT_EQ(g_code_name_pending, 2);
    // A pending index that outlived the lookup would be used by the next pass of 0x8004C834; here
    // that step leaves the buffer as it was.
    step(0x80083340, 0x8FBF0054);
    EXPECT_EQ(g_code_name_pending, -1);
    step(0x8004C834, 0x0C013007);
    EXPECT_EQ(name_written(), "before");
}

TEST_F(HudNames, NameOfARecordFoundByTheTableSearch) {
    code_characters::state()[0] = -1;   // not browsing: the game's own code entry
    const uint32_t player = 0x21E4C0;
    // Without a browsing position the record is searched for: owner, the id in v0 and both texts
    // have to match, the player's texts being at +0x138 and +0x150. Record 2 shares id 6 but
    // belongs to seat 1, so it is passed over.
    code_record(9, 0, 6, "BRV");
    put_text(kTable + 36 * 9 + 8, "AB");
    put_text(kTable + 36 * 9 + 12, "XYZ");
    put_text(player + 0x138, "AB");
    put_text(player + 0x150, "XYZ");
    code_record(2, 1, 6, "FRM");   // same id, another seat
    // The word at 0x21CC64 steers the search: 2 accepts the record, 1 turns it down once its +32
    // word is set, and 0 skips the search.
    put32(0x21CC64, 2);
    step(0x80083338, 0x0C0131C4);
    EXPECT_EQ(g_code_name_pending, 9);

    put32(kTable + 36 * 9 + 32, 1);   // restricted, and the game asks for unrestricted ones
    put32(0x21CC64, 1);
    step(0x80083338, 0x0C0131C4);
    EXPECT_EQ(g_code_name_pending, -1);

    put32(0x21CC64, 0);
    put32(kTable + 36 * 9 + 32, 0);
    step(0x80083338, 0x0C0131C4);
    EXPECT_EQ(g_code_name_pending, -1) << "no search unless the game's count is positive";
}

TEST_F(HudNames, LongNameIsCutTo79Characters) {
    const std::string long_name(100, 'x');
    std::memset(m.ram.data() + 0x22BAF0, 0x55, 100);
    code_characters::store_hud_name(m.ram.data(), m.ram.size(), long_name.c_str());
    EXPECT_EQ(name_written(), std::string(79, 'x'));
    // The name buffer takes 79 characters and a zero, so it ends at 0x22BAF0 + 80 = 0x22BB40. This
    // RAM is one byte shorter, and even a name of six letters is then not written.
    std::vector<uint8_t> small(0x22BB3F, 0x55);
    code_characters::store_hud_name(small.data(), small.size(), "Brevin");
    EXPECT_EQ(small[0x22BAF0], 0x55) << "the buffer must fit whole";
}

TEST_F(HudNames, EveryRowHasACodeAndShrinkingNames) {
    const char* codes[] = {"FRM", "BRV", "TWG"};
    for (const char* code : codes) {
        // A row is the code, then up to three names, with entry 4 null. The names have to get
        // shorter because the choice falls back from the first towards the last as the room
        // shrinks.
        const char* const* row = code_characters::hud_names(code);
        ASSERT_NE(row, nullptr) << code;
        EXPECT_STREQ(row[0], code);
        ASSERT_NE(row[1], nullptr) << code;
        for (int i = 2; i < 4 && row[i]; ++i) EXPECT_LT(std::strlen(row[i]), std::strlen(row[i - 1])) << code;
        EXPECT_EQ(row[4], nullptr) << code;
    }
    EXPECT_EQ(code_characters::hud_names("FR"), nullptr);
    EXPECT_EQ(code_characters::hud_names(nullptr), nullptr);
}

// ---- Game rate -------------------------------------------------------------

TEST_F(GameHooks, FrameStepOfTheTickWaitIsHalvedInBothFpModes) {
    qel_game_rate_60 = true;
    put32(0x21CC98, 1);
    for (bool fr : {false, true}) {
        // The word is a MADD.S with single f3 as one factor, and the hook puts 0.5 there. FR
        // decides which register that touches: the upper half of fpr[2] with FR=0, the lower half
        // of fpr[3] with FR=1. The other half has to survive.
        m.ctx.cp0[kCp0Status] = fr ? (1u << 26) : 0;
        qel_refresh_status_caches(&m.ctx);
        m.ctx.fpr[2] = 0x1111111122222222ull;
        m.ctx.fpr[3] = 0x3333333344444444ull;
        step(0x80076514, 0x4C230020);
        float half = 0.5f;
        uint32_t bits;
        std::memcpy(&bits, &half, 4);
        if (fr) {
            EXPECT_EQ(m.ctx.fpr[3], 0x3333333300000000ull | bits);
            EXPECT_EQ(m.ctx.fpr[2], 0x1111111122222222ull);
        } else {
            EXPECT_EQ(m.ctx.fpr[2], (uint64_t{bits} << 32) | 0x22222222u) << "upper half of the even pair";
            EXPECT_EQ(m.ctx.fpr[3], 0x3333333344444444ull);
        }
    }
    m.ctx.cp0[kCp0Status] = 0;
    qel_refresh_status_caches(&m.ctx);
    put32(0x21CC98, 2);
    m.ctx.fpr[2] = 0;
    step(0x80076514, 0x4C230020);
    EXPECT_EQ(m.ctx.fpr[2], 0u) << "only a tick difference of 1";
}

TEST_F(GameHooks, PerFrameQuantitiesScaleAroundTheCall) {
    qel_game_rate_60 = true;
    r(SP) = 0x801F0000;
    struct Case {
        uint32_t pc, word;
        float factor;
    };
    // Values are doubled at the call and halved at call + 8, where it returns after the delay
    // slot: 1.5 goes to 3.0 and back. The call sites check the word, so 0x0C00C5C4 does nothing,
    // while the return sites accept different words.
    const Case cases[] = {
        {0x8003480C, 0x0C00C5C3, 2.0f}, {0x80034FB0, 0x0C00C5C3, 2.0f}, {0x80034814, 0x12345678, 0.5f},
        {0x80034FB8, 0x00000000, 0.5f}, {0x8003480C, 0x0C00C5C4, 1.0f}, {0xA0034814, 0x0, 0.5f},
    };
    for (const Case& c : cases) {
        for (int k = 0; k < 3; ++k) put_float(0x1F0030 + 4 * k, 1.5f + k);
        put_float(0x1F003C, 9.0f);
        step(c.pc, c.word);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(get_float(0x1F0030 + 4 * k), (1.5f + k) * c.factor) << std::hex << c.pc;
        EXPECT_FLOAT_EQ(get_float(0x1F003C), 9.0f) << "only three floats";
    }
    qel_game_rate_60 = false;
    put_float(0x1F0030, 1.0f);
    step(0x8003480C, 0x0C00C5C3);
    EXPECT_FLOAT_EQ(get_float(0x1F0030), 1.0f) << "flag off";
}

TEST(GameRateSmallRam, ScalingNeedsEightMegabytesTheTickStepDoesNot) {
    // This test does not use the fixture, so it clears the flag itself at the end. The stack at
    // 0x100000 lies well inside 4 MB, so the float stays unscaled because of the RAM size and not
    // because its address is out of range.
    Machine m(4 << 20);
    qel_game_rate_60 = true;
    m.ctx.gpr[SP] = 0x80100000;
    float one = 1.0f;
    std::memcpy(m.ram.data() + 0x100030, &one, 4);
    qel_step_predecoded(&m.ctx, 0x8003480C, 0x0C00C5C3, 1);
    float after;
    std::memcpy(&after, m.ram.data() + 0x100030, 4);
    EXPECT_FLOAT_EQ(after, 1.0f);
    uint32_t tick = 1;
    std::memcpy(m.ram.data() + 0x21CC98, &tick, 4);
    m.ctx.fpr[2] = 0;
    qel_step_predecoded(&m.ctx, 0x80076514, 0x4C230020, 1);
    EXPECT_NE(m.ctx.fpr[2], 0u);
    qel_game_rate_60 = false;
}

// ---- Analog movement -------------------------------------------------------

TEST_F(GameHooks, AnalogHooksActAfterTheStepAtTheirKseg0PcsOnly) {
    put32(0x21CC00, 0x4000);   // in play
    put32(0x21CC44, 0x1);
    std::array<AnalogMovement, 4> rec{};
    rec[0] = {true, 1.25f, 0.5f};
    set_analog_movement(rec);
    // The steps that must do nothing come first, while the target still holds 0; after the real
    // one their effect could not be told apart.
    step(0xA0019A74, 0x8FBF0030);
    EXPECT_EQ(get32(0x21D734), 0u) << "kseg1 alias";
    step(0x80019A74, 0x8FBF0031);
    EXPECT_EQ(get32(0x21D734), 0u) << "other word";
    step(0x80019A74, 0x8FBF0030);
    EXPECT_FLOAT_EQ(get_float(0x21D734), 1.25f);
    EXPECT_FLOAT_EQ(get_float(0x21D738), 0.5f);

    // The locomotion hook gets a0: the hero object.
    const uint32_t hero = 0x500000;
    put32(hero, 0);
    put32(hero + 0x228, 9);
    uint16_t live = 1;
    std::memcpy(m.ram.data() + hero + 0x7E, &live, 2);
    put_float(hero + 0x90, 10.0f);
    put_float(0x21CF4C, 10.1f);
    put_float(hero + 0x80, 0.0f);
    r(A0) = 0x80000000u + hero;
    step(0xA006F820, 0x27BDFFA8);
    EXPECT_FLOAT_EQ(get_float(hero + 0x80), 0.0f);
    step(0x8006F820, 0x27BDFFA8);
    EXPECT_NEAR(get_float(hero + 0x80), 0.05f, 1e-5f);
}

// ---- Once per retired instruction --------------------------------------------

TEST_F(GameHooks, StepThatStopsHasNotRunTheHooks) {
    qel_cheat_unlock_characters = true;
    r(S1) = 8;
    r(S6) = 0x8021D6F0;
    m.executing = true;
    // A budget without end leaves stop_pc as the reason for the stop. The throw has to come before
    // the hooks: the same instruction is stepped again on resume, and a hook that had already run
    // would flip the toggle back to 0.
    m.instruction_budget_end = ~uint64_t{0};
    m.options.stop_pc = 0x80084174;
    EXPECT_THROW(step(0x80084174, 0x2A220008), Stop);
    EXPECT_EQ(toggle[0], 0) << "the slice ended before the instruction";
    m.options.stop_pc = ~uint64_t{0};
    step(0x80084174, 0x2A220008);
    EXPECT_EQ(toggle[0], 1) << "the resumed step flips it once";
    m.executing = false;
}

// ---- Hooks that move the guest elsewhere ----------------------------------------

TEST_F(GameHooks, AnArmedHeroSaveSendsTheCommitPointThroughTheGamesCommitRoutine) {
    // Player 1 in play in a game in progress, saving allowed.
    put32(0x21CC00, 0x400F);
    put32(0x21CC44, 1);
    m.ram[0x21CBCB] = 1;
    put32(0x21E3F0 + 0xC8, 1);
    put_text(0x21E3F0 + 0x220, "123");
    console::request_save(1);
    console::hold(console::Ram{m.ram.data(), m.ram.size()}, false, false, false);
    ASSERT_TRUE(qel_console_save_armed);
    const std::uint64_t before = console::saves_completed();
    // A recognisable return address: the detour needs ra to come back to the commit point, so this
    // value has to be put back afterwards.
    r(31) = 0xFFFFFFFF80012340ull;
    // GuestTransfer leaves the step as an exception, so the caller cannot go on with the
    // instruction at the old pc. By then ctx.pc holds the new address and a0 the player's record,
    // 0x8021E3F0 sign-extended.
    try {
        step(0x80020280, 0x3C028022);
        FAIL() << "the step went on with the instruction";
    } catch (const GuestTransfer& t) {
        EXPECT_EQ(t.pc, 0x80064A8Cu);
    }
    EXPECT_EQ(m.ctx.pc, 0x80064A8Cu);
    EXPECT_EQ(r(A0), 0xFFFFFFFF8021E3F0ull);
    // The routine returns to the commit point: counted, the instruction runs.
    step(0x80020280, 0x3C028022);
    EXPECT_EQ(console::saves_completed(), before + 1);
    EXPECT_EQ(r(31), 0xFFFFFFFF80012340ull);
    EXPECT_FALSE(qel_console_save_armed);
}

}  // namespace
}  // namespace qel
