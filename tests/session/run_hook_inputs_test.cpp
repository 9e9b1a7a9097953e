// Run hook inputs: the fast boot's Fight presses by start-up step and field,
// render options applied once per change and a refusal ending the run with
// the board's text, and the heroes of players who left a party.
#include "runtime/session/input/run_hook_inputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

namespace qel {
namespace {

// Words go through the runtime's own RAM helpers with the buffer's size, so the tests assume no
// byte order of their own.
void put(std::vector<std::uint8_t>& ram, std::uint64_t at, std::uint32_t v) {
    set_guest_ram_u32(ram.data(), ram.size(), at, v);
}
std::uint32_t get(const std::vector<std::uint8_t>& ram, std::uint64_t at) {
    return GuestRamWords(ram.data(), ram.size()).u32(at);
}
std::uint32_t bits_of(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST(FastBootFight, HeldSixFieldsOfTwelveOnTheChosenStartUpSteps) {
    std::vector<std::uint8_t> ram(0x21D100, 0);
    // Sets both words before asking; whatever else the test wrote to RAM stays for later calls.
    const auto fight = [&ram](std::uint32_t step, std::uint32_t field) {
        put(ram, 0x20170C, step);
        put(ram, 0x21CC94, field);
        return fast_boot_fight(GuestRamWords(ram.data(), ram.size()));
    };
    // Indexed by the step less 0x8000: 0x8003 and 0x8006 are the two steps in the range without a
    // press.
    const bool pressed_step[8] = {true, true, true, false, true, true, false, true};
    for (std::uint32_t s = 0; s < 8; ++s) {
        SCOPED_TRACE(s);
        // The press repeats every twelve fields: 0 and 5 bound the held half, 6 and 11 the
        // released half, and 12 starts the next round.
        EXPECT_EQ(fight(0x8000 + s, 0), pressed_step[s]);
        EXPECT_EQ(fight(0x8000 + s, 5), pressed_step[s]);
        EXPECT_FALSE(fight(0x8000 + s, 6));
        EXPECT_FALSE(fight(0x8000 + s, 11));
        EXPECT_EQ(fight(0x8000 + s, 12), pressed_step[s]);
    }
    EXPECT_FALSE(fight(0x8008, 0));
    EXPECT_FALSE(fight(0x7FFF, 0));
    put(ram, 0x21D048, 1);
    EXPECT_FALSE(fight(0x8000, 0)) << "the stop word ends the presses";

    // Without the field count (a short RAM) only the step decides.
    std::vector<std::uint8_t> short_ram(0x201710, 0);
    // This RAM ends right after the step word (0x20170C + 4 = 0x201710), so the field count at
    // 0x21CC94 lies outside it.
    put(short_ram, 0x20170C, 0x8001);
    EXPECT_TRUE(fast_boot_fight(GuestRamWords(short_ram.data(), short_ram.size())));
}

TEST(BoardRasterRequests, AreAppliedOncePerChangeAndARefusalEndsTheRun) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> applied;
    bool accept = true;
    // The callback captures by reference, so clearing accept later turns the same object's next
    // request into a refusal.
    BoardRaster options(
        [&](std::uint32_t workers, std::uint32_t aniso) {
            applied.emplace_back(workers, aniso);
            return accept;
        },
        [] { return "invalid host renderer options"; });
    options.apply({4, 8});
    options.apply({4, 8});
    EXPECT_EQ(applied, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{4, 8}}));
    EXPECT_EQ(options.applied(), (RasterOptions{4, 8}));
    accept = false;
    try {
        options.apply({9, 3});
        FAIL() << "a refused request went unreported";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid host renderer options");
    }
    EXPECT_EQ(options.applied(), (RasterOptions{4, 8})) << "the refused request is not recorded as applied";
}

class DepartedPlayers : public ::testing::Test {
protected:
    // The buffer ends exactly after four records of 2404 bytes. The mask 0b0110 puts players 2 and
    // 3 in the game, and each hero starts at 300.0.
    DepartedPlayers() : ram(0x21E3F0 + 4 * 2404, 0) {
        put(ram, 0x21CC00, 0x4005);
        put(ram, 0x21CC44, 0b0110);
        for (int p = 0; p < 4; ++p) {
            put(ram, record(p) + 0xC8, 1);
            put(ram, record(p) + 0x758, bits_of(300.0f));
        }
    }
    static std::uint64_t record(int p) { return 0x21E3F0 + 2404u * p; }
    void step(std::uint16_t mask) { fell_departed_players(ram.data(), ram.size(), mask, out); }
    std::vector<std::uint8_t> ram;
    std::ostringstream out;
};

TEST_F(DepartedPlayers, TheHeroOfAPlayerWhoLeftFallsOnce) {
    // Bit 2 of the mask is clear, which is record 2 and the printed player 3. The value drops to
    // 1.0, not to zero.
    step(0b1011);   // player 3 (in the game) left; player 4 is not in it
    EXPECT_EQ(get(ram, record(2) + 0x758), bits_of(1.0f));
    EXPECT_EQ(get(ram, record(3) + 0x758), bits_of(300.0f));
    EXPECT_EQ(get(ram, record(1) + 0x758), bits_of(300.0f));
    step(0b1011);
    EXPECT_EQ(out.str(), "Multiplayer: player 3 left; their hero falls\n") << "printed once";

    // The departure was already reported, so this shows that a later call still acts on the
    // record: both words are cleared.
    put(ram, record(2) + 0xC8, 11);
    put(ram, record(2) + 0x94C, 7);
    put(ram, record(2) + 0x950, 8);
    step(0b1011);
    EXPECT_EQ(get(ram, record(2) + 0x94C), 0u);
    EXPECT_EQ(get(ram, record(2) + 0x950), 0u);
}

TEST_F(DepartedPlayers, NothingHappensOutsideALevelOrWithEveryoneThere) {
    step(0b1111);
    put(ram, 0x21CC00, 0x8001);
    // Players 2 and 3 are in the game and missing from this mask, so the state word alone holds
    // the fall back.
    step(0b0001);
    EXPECT_EQ(get(ram, record(1) + 0x758), bits_of(300.0f));
    EXPECT_TRUE(out.str().empty());
    // Neither buffer reaches the words that would be read, and mask 0 reports everyone gone; the
    // call must return without touching memory or printing.
    std::vector<std::uint8_t> tiny(16, 0);
    fell_departed_players(tiny.data(), tiny.size(), 0, out);
    fell_departed_players(nullptr, 0, 0, out);
    EXPECT_TRUE(out.str().empty());
}

}  // namespace
}  // namespace qel
