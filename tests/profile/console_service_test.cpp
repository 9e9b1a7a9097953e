// The console play service over a small guest RAM: the price of health,
// free play, the game's purchase decisions charged in gold or refused, the
// free continue capped at half health, and the per-slice upkeep.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/cpu/context.h"
#include "runtime/profile/console_service.h"

namespace qel::console {
namespace {

// Player p's field f sits at kRecord0 + kStride * p + f, so the gold of player 1 is at 0x21E3F0 +
// 0x964 + 0x7B0 = 0x21F504. These are offsets into RAM, not guest addresses.
constexpr std::uint32_t kRecord0 = 0x21E3F0, kStride = 0x964;

struct Guest {
    // The put and get helpers do no bounds check, so an offset must stay below 0x230000. Player
    // 3's field 0x950, at 0x22096C, still fits.
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(0x230000, 0);
    recomp_context ctx{};
    Ram ram() { return {bytes.data(), bytes.size()}; }
    void put32(std::uint32_t off, std::uint32_t v) { std::memcpy(bytes.data() + off, &v, 4); }
    void putf(std::uint32_t off, float f) { std::memcpy(bytes.data() + off, &f, 4); }
    std::uint32_t get32(std::uint32_t off) const {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + off, 4);
        return v;
    }
    float getf(std::uint32_t off) const {
        float f;
        std::memcpy(&f, bytes.data() + off, 4);
        return f;
    }
    static std::uint32_t player(unsigned p, std::uint32_t field) { return kRecord0 + kStride * p + field; }
    // Free play on, 800 health a purchase (entry 2 of the table), gold per player.
    Guest(std::int32_t gold0 = 500, std::int32_t gold1 = 0) {
        bytes[0x20E1E8] = 1;
        bytes[0x20E214] = 1;
        // The entry number goes in from bit 3 up: 2 << 3 = 16 selects entry 2, and with four-byte
        // floats that entry is at 0x157000 + 8.
        put32(0x21CBC8, 2u << 3);
        putf(0x157000 + 8, 800.0f);
        put32(player(0, 0x7B0), std::uint32_t(gold0));
        put32(player(1, 0x7B0), std::uint32_t(gold1));
    }
    // The game reaches a purchase decision about to grant it (v0 = 1).
    void decide(std::uint32_t pc, std::uint32_t word, unsigned player_reg, std::uint64_t player) {
        // step may clear v0 to refuse, so a test reads gpr[2] afterwards to see the outcome. The
        // player number travels in a register that depends on the decision: 17 for a buy, 19 for a
        // continue.
        ctx.gpr[2] = 1;
        ctx.gpr[player_reg] = player;
        step(&ctx, ram(), pc, word);
    }
    void buy(std::uint64_t player, std::uint32_t pc = 0x8001841C) { decide(pc, 0x1040001E, 17, player); }
    void continue_(std::uint64_t player) { decide(0x8002115C, 0x10400003, 19, player); }
};

// The gold price setting and a pending refusal outlive a test, so SetUp switches the setting on at
// 0.5 gold a point and drops any refusal left behind, and TearDown switches it off for the tests
// without this fixture.
struct GoldHealthOn : ::testing::Test {
    void SetUp() override {
        set_gold_health(true, 0.5f);
        take_refusal();
    }
    void TearDown() override { set_gold_health(false, 0.5f); }
};

TEST(HealthPrice, IsTheRoundedUpGoldForOnePurchase) {
    // 801 * 0.3 = 240.3 rounds up to 241; a health or cost of zero or less prices at 0; 3e9 * 4
    // would overflow an int32 and is held at 1000000000.
    struct Case {
        float health, gold_per_point;
        std::int32_t price;
    } cases[] = {
        {800, 0.5f, 400}, {801, 0.3f, 241}, {800, 0, 0}, {800, -1, 0}, {0, 0.5f, 0}, {-5, 0.5f, 0}, {3e9f, 4, 1000000000},
    };
    for (const Case& c : cases) {
        Guest g;
        g.putf(0x157000 + 8, c.health);
        EXPECT_EQ(health_price(g.ram(), c.gold_per_point), c.price) << c.health << " x " << c.gold_per_point;
    }
    Guest g;
    // A view that ends at 0x157000 leaves out the table and also the selector at 0x21CBC8, and the
    // price must come out as 0.
    EXPECT_EQ(health_price(Ram{g.bytes.data(), 0x157000}, 0.5f), 0) << "the table outside RAM";
    EXPECT_EQ(health_price(Ram{nullptr, 0}, 0.5f), 0);
}

TEST(FreePlay, IsTheFreePlayBitOnceTheCreditDataIsValid) {
    Guest g;
    EXPECT_TRUE(free_play(g.ram()));
    g.bytes[0x20E1E8] = 0;
    EXPECT_FALSE(free_play(g.ram()));
    g.bytes[0x20E1E8] = 1;
    // 0x1E sets the four bits next to the free play bit, so a check for a nonzero byte would
    // wrongly pass. hold then adds bit 0 and keeps the rest, giving 0x1F.
    g.bytes[0x20E214] = 0x1E;
    EXPECT_FALSE(free_play(g.ram()));
    hold(g.ram(), true, false, false);
    EXPECT_TRUE(free_play(g.ram())) << "hold sets the bit";
    EXPECT_EQ(g.bytes[0x20E214], 0x1F);
    g.bytes[0x20E1E8] = 0;
    g.bytes[0x20E214] = 0;
    hold(g.ram(), true, false, false);
    EXPECT_EQ(g.bytes[0x20E214], 0) << "not before the credit data is valid";
}

TEST(GoldHealth, NeedsAPositiveCost) {
    set_gold_health(true, 0);
    EXPECT_FALSE(qel_console_gold_health);
    set_gold_health(true, 0.25f);
    EXPECT_TRUE(qel_console_gold_health);
    set_gold_health(false, 0.25f);
    EXPECT_FALSE(qel_console_gold_health);
}

TEST_F(GoldHealthOn, ABuyIsChargedOrRefusedWithItsPriceAndGold) {
    Guest g(500, 0);
    g.buy(0);
    EXPECT_EQ(g.get32(Guest::player(0, 0x7B0)), 100u) << "charged 400";
    EXPECT_EQ(g.ctx.gpr[2], 1u) << "granted";
    EXPECT_EQ(take_refusal().player, -1);

    g.buy(4);  // the player register is taken modulo 4: player 0 again, 100 gold
    EXPECT_EQ(g.ctx.gpr[2], 0u) << "refused";
    EXPECT_EQ(g.get32(Guest::player(0, 0x7B0)), 100u);
    const Refusal r = take_refusal();
    EXPECT_EQ(r.player, 0);
    EXPECT_EQ(r.price, 400);
    EXPECT_EQ(r.gold, 100);
    EXPECT_EQ(take_refusal().player, -1) << "taken once";

    // Compared as unsigned, this would look like 4294967295 gold and the buy would be granted.
    g.put32(Guest::player(1, 0x7B0), 0xFFFFFFFFu);  // -1 gold
    g.buy(1, 0xA001841C);                              // through kseg1
    EXPECT_EQ(take_refusal().gold, -1);
}

TEST_F(GoldHealthOn, OtherInstructionsAndStatesAreLeftAlone) {
    // Each case changes one condition of a buy that would otherwise be refused, 100 gold against a
    // price of 400, so a hook that acted here would show in v0, in the gold or as a refusal.
    struct Case {
        const char* what;
        std::uint32_t pc, word;
        std::uint64_t v0;
        bool free_play;
        bool gold_health;
    } cases[] = {
        {"another word at the buy pc", 0x8001841C, 0x10400003, 1, true, true},
        {"another pc", 0x80018420, 0x1040001E, 1, true, true},
        {"the game is not granting it", 0x8001841C, 0x1040001E, 0, true, true},
        {"v0 is 1 only in its high half", 0x8001841C, 0x1040001E, 0x100000000ull, true, true},
        {"no free play", 0x8001841C, 0x1040001E, 1, false, true},
        {"gold-priced health off", 0x8001841C, 0x1040001E, 1, true, false},
    };
    for (const Case& c : cases) {
        Guest g(100, 0);
        if (!c.free_play) g.bytes[0x20E214] = 0;
        set_gold_health(c.gold_health, 0.5f);
        g.ctx.gpr[2] = c.v0;
        g.ctx.gpr[17] = 0;
        step(&g.ctx, g.ram(), c.pc, c.word);
        EXPECT_EQ(g.ctx.gpr[2], c.v0) << c.what;
        EXPECT_EQ(g.get32(Guest::player(0, 0x7B0)), 100u) << c.what;
        EXPECT_EQ(take_refusal().player, -1) << c.what;
    }
}

TEST_F(GoldHealthOn, AContinueIsPaidOrGivenFreeAtHalfHealthOnceThePlayerIsBack) {
    Guest g(450, 399);
    // The counts run on across tests, hence the difference. Paid continues are in the low 32 bits
    // and free ones in the high 32.
    const std::uint64_t before = continue_counts();
    g.continue_(0);
    EXPECT_EQ(g.get32(Guest::player(0, 0x7B0)), 50u);
    EXPECT_EQ(continue_counts() - before, 1u) << "one paid";

    // 399 gold is one short of the price of 400, so this continue goes through free, and the
    // health cap waits until hold sees the player back in play.
    g.continue_(1);
    EXPECT_EQ(g.ctx.gpr[2], 1u) << "a continue is never refused";
    EXPECT_EQ(g.get32(Guest::player(1, 0x7B0)), 399u);
    EXPECT_EQ(take_refusal().player, -1);
    g.put32(Guest::player(1, 0xC8), 11);  // the offer still shows
    g.putf(Guest::player(1, 0x758), 1000.0f);
    hold(g.ram(), true, false, false);
    EXPECT_EQ(g.getf(Guest::player(1, 0x758)), 1000.0f);
    g.put32(Guest::player(1, 0xC8), 1);  // back in play
    hold(g.ram(), true, false, false);
    EXPECT_EQ(g.getf(Guest::player(1, 0x758)), 400.0f) << "half of one purchase";
    EXPECT_EQ((continue_counts() - before) >> 32, 1u) << "one free";
    g.putf(Guest::player(1, 0x758), 1000.0f);
    hold(g.ram(), true, false, false);
    EXPECT_EQ(g.getf(Guest::player(1, 0x758)), 1000.0f) << "capped once";
}

TEST(ConsoleHold, HoldsTheContinueOfferAndTheBannersAsAsked) {
    Guest g;
    g.put32(0x21CC00, 0x4003);  // a game in progress
    g.put32(Guest::player(2, 0xC8), 11);
    g.put32(Guest::player(2, 0x94C), 5);
    // Field 0x94C is left at 0 here, and that is what keeps hold from writing 0x950.
    g.put32(Guest::player(3, 0xC8), 11);  // countdown over
    hold(g.ram(), false, true, false);
    EXPECT_EQ(g.get32(Guest::player(2, 0x950)), 59u);
    EXPECT_EQ(g.get32(Guest::player(3, 0x950)), 0u);

    g.put32(0x21D0C8, 0x80);
    g.put32(0x21D09C, 1);
    g.put32(0x21D0A8, 7);
    g.put32(0x21D0C4, 8);
    hold(g.ram(), false, false, true);
    EXPECT_EQ(g.get32(0x21D0C8), 0u);
    EXPECT_EQ(g.get32(0x21D0A8), 0u);
    EXPECT_EQ(g.get32(0x21D0C4), 0u);
    // A second held slice finds 0 in the word; saving that over the 0x80 from the first would lose
    // the value to give back.
    hold(g.ram(), false, false, true);
    EXPECT_EQ(g.get32(0x21D0C8), 0u) << "stays held";
    hold(g.ram(), false, false, false);
    EXPECT_EQ(g.get32(0x21D0C8), 0x80u) << "given back";
    g.put32(0x21D0C8, 0);
    hold(g.ram(), false, false, false);
    EXPECT_EQ(g.get32(0x21D0C8), 0u) << "once";
}

}  // namespace
}  // namespace qel::console
