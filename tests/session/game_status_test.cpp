// Game status word: seats, title, play and credits folded from the game's
// RAM words, and reads that reach beyond the RAM.
#include "runtime/session/game_status.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "runtime/machine/machine.h"

namespace qel {
namespace {

// 8 MiB, comfortably above the last byte the fixture writes: player 4's state ends at 0x21E4B8 + 3
// * 0x964 + 4 = 0x2200E8.
constexpr std::size_t kRamBytes = 8u << 20;

// Stores the low `width` bytes of the value, lowest byte first, so 0x4000 becomes 00 40 00 00. The
// index is unchecked: offset + width must fit in the vector.
void put(std::vector<std::uint8_t>& ram, std::size_t offset, std::uint32_t value, unsigned width = 4) {
    for (unsigned i = 0; i < width; ++i) ram[offset + i] = std::uint8_t(value >> (8 * i));
}

// Bit k of `exclusion` drops counter k from the coin sum. In `mode`, bit 0 means free play and the
// field from bit 5 holds coins per credit minus one, so 1 << 5 asks for two coins.
struct Credits {
    bool valid = false;
    std::array<std::uint16_t, 6> counters{};
    std::uint32_t exclusion = 0;
    std::uint32_t mode = 0;
};

// The test tables fill this by position, so reordering the members changes what the cases mean.
// Bit n of `players` goes with player_states[n].
struct Guest {
    std::uint32_t state = 0;
    std::uint32_t players = 0;
    std::array<std::uint32_t, 4> player_states{};
    Credits credits{};
};

// Builds the image at full size and cuts it last, so a small `size` can end in the middle of a
// word without any write going out of bounds.
std::vector<std::uint8_t> ram_of(const Guest& g, std::size_t size = kRamBytes) {
    std::vector<std::uint8_t> ram(kRamBytes, 0);
    put(ram, 0x21CC00, g.state);
    put(ram, 0x21CC44, g.players);
    for (std::size_t n = 0; n < 4; ++n) put(ram, 0x21E4B8 + n * 0x964, g.player_states[n]);
    put(ram, 0x20E1E8, g.credits.valid ? 1 : 0, 1);
    for (std::size_t k = 0; k < 6; ++k) put(ram, 0x20E200 + 2 * k, g.credits.counters[k], 2);
    put(ram, 0x20E20C, g.credits.exclusion);
    put(ram, 0x20E214, g.credits.mode);
    ram.resize(size);
    return ram;
}

std::uint32_t status_of(const Guest& g, bool hiding = false, std::size_t size = kRamBytes) {
    const std::vector<std::uint8_t> ram = ram_of(g, size);
    return game_status(ram.data(), ram.size(), hiding);
}

TEST(GameStatus, StatesSeatsAndPlay) {
    struct Case {
        const char* what;
        Guest guest;
        bool hiding;
        std::uint32_t expected;
    };
    // Bits 0..3 mark open seats, 4..7 who plays, 8 the title, 9 gameplay and 31 a valid word. For
    // mask 0b0101 with states {1, 0, 11, 0}, player 1 plays (0x10) and state 11 leaves player 3's
    // seat open, so the open seats are 0xE and the word is 0x8000021E.
    const Case cases[] = {
        {"title, start-up shown", {0x8003}, false, 0x8000010F},
        {"title, start-up hidden", {0x8003}, true, 0x8000000F},
        {"title range ends", {0x8000}, false, 0x8000010F},
        {"title range ends", {0x8008, 0xF, {1, 1, 1, 1}}, false, 0x8000010F},
        {"0x8009 is valid only", {0x8009, 0xF, {1, 1, 1, 1}}, false, 0x80000000},
        {"gameplay with seats in and out", {0x4000, 0b0101, {1, 0, 11, 0}}, false, 0x8000021E},
        {"every seat playing", {0x4001, 0xF, {1, 1, 1, 1}}, false, 0x800002F0},
        {"other player states keep the seat taken", {0x4000, 0b0011, {5, 1, 0, 0}}, false, 0x8000022C},
        {"0x4014 leaves every seat open", {0x4014, 0b0010, {0, 1, 0, 0}}, false, 0x8000022F},
        {"0x4014 without players", {0x4014, 0, {1, 1, 1, 1}}, false, 0x8000000F},
        {"no gameplay: nobody plays", {0x0123, 0b0001, {1, 0, 0, 0}}, false, 0x8000000E},
        {"gameplay with an empty mask", {0x4000, 0, {1, 1, 1, 1}}, false, 0x8000000F},
        {"high bits outside the mode test", {0xC000, 0b0001, {1, 0, 0, 0}}, false, 0x8000000E},
    };
    for (const Case& c : cases) EXPECT_EQ(status_of(c.guest, c.hiding), c.expected) << c.what;
}

TEST(GameStatus, Credits) {
    struct Case {
        const char* what;
        Credits credits;
        std::uint32_t bits;  // bits 10 and 16..23
    };
    // Credits are the included coins divided by the coins per credit, rounded down: 3 / 2 gives 1.
    // Excluding counters 0 and 5 from {2, 1, 0, 0, 0, 4} leaves 1.
    const Case cases[] = {
        {"no credit data", {false, {9, 9, 9, 9, 9, 9}, 0, 0}, 0},
        {"three coins at two per credit", {true, {3, 0, 0, 0, 0, 0}, 0, 1u << 5}, 1u << 16},
        {"one coin per credit", {true, {2, 1, 0, 0, 0, 4}, 0, 0}, 7u << 16},
        {"excluded counters left out", {true, {2, 1, 0, 0, 0, 4}, 0b100001, 0}, 1u << 16},
        {"sixteen coins per credit", {true, {31, 0, 0, 0, 0, 0}, 0, 0xFu << 5}, 1u << 16},
        {"capped at 255", {true, {60000, 60000, 0, 0, 0, 0}, 0, 0}, 255u << 16},
        {"free play whatever the counters hold", {true, {3, 0, 0, 0, 0, 0}, 0, 1}, (1u << 10) | (255u << 16)},
    };
    // The title state fixes the other bits at 0x8000010F, which overlap none of the credit bits,
    // so each case can simply be OR-ed in.
    for (const Case& c : cases) {
        Guest g{0x8001};
        g.credits = c.credits;
        EXPECT_EQ(status_of(g), 0x8000010Fu | c.bits) << c.what;
    }
}

// Each size cuts the same guest at a different word. Credits lie below the game state, so their 4
// << 16 survives the later cuts but is dropped when the state itself is unreadable.
TEST(GameStatus, ReadsBeyondTheRamYieldZero) {
    Guest g{0x4000, 0b0001, {1, 1, 1, 1}, {true, {4, 0, 0, 0, 0, 0}, 0, 0}};
    EXPECT_EQ(status_of(g), 0x8004021Eu);
    // RAM too small for the game state: valid, every seat open, nothing else.
    EXPECT_EQ(status_of(g, false, 0x21CC03), 0x8000000Fu);
    EXPECT_EQ(game_status(nullptr, 0, false), 0x8000000Fu);
    // The players mask half inside the RAM reads 0: nobody is in the game.
    EXPECT_EQ(status_of(g, false, 0x21CC46), 0x8004000Fu);
    // Player states beyond the RAM read 0: the seat is open, nobody plays,
    // though player 1 is in the game.
    EXPECT_EQ(status_of(g, false, 0x21E4B8), 0x8004020Fu);
}

// The overload taking a Machine must give the same word as the raw-pointer one does for this guest
// in the table above.
TEST(GameStatus, ReadsTheMachinesRam) {
    Machine machine(kRamBytes);
    const std::vector<std::uint8_t> ram = ram_of({0x4000, 0b0101, {1, 0, 11, 0}});
    std::copy(ram.begin(), ram.end(), machine.ram.begin());
    EXPECT_EQ(game_status(machine, false), 0x8000021Eu);
}

}  // namespace
}  // namespace qel
