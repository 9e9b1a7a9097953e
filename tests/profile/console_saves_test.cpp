// Hero saves of the console play service over a small guest RAM: which
// players the game can save, the request taken by the per-slice upkeep, and
// the commit point sending the game through its own commit routine once per
// savable player, counting each commit when the routine returns.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "runtime/cpu/context.h"
#include "runtime/profile/console_service.h"

namespace qel::console {
namespace {

constexpr std::uint32_t kRecord0 = 0x21E3F0, kStride = 0x964;
constexpr std::uint32_t kCommitPc = 0x80020280, kCommitWord = 0x3C028022, kRoutine = 0x80064A8C;
constexpr std::uint64_t kCallerRa = 0xFFFFFFFF80012344ull;

std::uint64_t sext(std::uint32_t v) { return std::uint64_t(std::int64_t(std::int32_t(v))); }

// A game in progress with saving allowed; players 0 and 2 in play with codes
// of their own, player 1 in the game but on the character screen.
struct Guest {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(0x230000, 0);
    recomp_context ctx{};
    Ram ram() { return {bytes.data(), bytes.size()}; }
    void put32(std::uint32_t off, std::uint32_t v) { std::memcpy(bytes.data() + off, &v, 4); }
    static std::uint32_t player(unsigned p, std::uint32_t field) { return kRecord0 + kStride * p + field; }
    Guest() {
        put32(0x21CC00, 0x400F);
        put32(0x21CC44, 0b0111);
        bytes[0x21CBCB] = 1;
        std::memcpy(bytes.data() + 0x12BFC4, "999", 3);  // the never-saved code
        for (unsigned p = 0; p < 3; ++p) std::memcpy(bytes.data() + player(p, 0x220), "123", 3);
        put32(player(0, 0xC8), 1);
        put32(player(1, 0xC8), 2);
        put32(player(2, 0xC8), 11);
        ctx.gpr[31] = kCallerRa;
    }
    // The guest reaches the commit point; the step's answer: where to go on.
    std::uint32_t at_commit(std::uint32_t pc = kCommitPc, std::uint32_t word = kCommitWord) {
        return step(&ctx, ram(), pc, word);
    }
};

// Runs the service to idle so each test starts from nothing pending.
void drain(Guest& g) {
    for (int i = 0; i < 8 && (save_busy() || qel_console_save_armed); ++i) {
        hold(g.ram(), false, false, false);
        while (g.at_commit() != 0) {
        }
    }
}

struct ConsoleSaves : ::testing::Test {
    Guest g;
    void SetUp() override { drain(g); }
};

TEST_F(ConsoleSaves, OnlyPlayersTheGameCanSaveNowAreSavable) {
    EXPECT_EQ(savable_players(g.ram()), 0b101u);
    struct Case {
        const char* what;
        bool whole_game;  // else player 1's own record changed
        std::function<void(Guest&)> change;
    } cases[] = {
        {"not in the game", false, [](Guest& x) { x.put32(0x21CC44, 0b0110); }},
        {"no game in progress", true, [](Guest& x) { x.put32(0x21CC00, 0x800A); }},
        {"fallen and gone", false, [](Guest& x) { x.put32(Guest::player(0, 0xC8), 4); }},
        {"saving not allowed", true, [](Guest& x) { x.bytes[0x21CBCB] = 0xFE; }},
        {"the never-saved code", false,
         [](Guest& x) { std::memcpy(x.bytes.data() + Guest::player(0, 0x220), "999", 3); }},
        {"a code character", false, [](Guest& x) { x.put32(Guest::player(0, 0xD0), 0x80200000); }},
    };
    for (const Case& c : cases) {
        Guest x;
        c.change(x);
        EXPECT_FALSE(can_save(x.ram(), 0)) << c.what;
        EXPECT_EQ(can_save(x.ram(), 2), !c.whole_game) << c.what;
    }
    EXPECT_FALSE(can_save(g.ram(), -1));
    EXPECT_FALSE(can_save(g.ram(), 4));
    EXPECT_EQ(savable_players(Ram{g.bytes.data(), 0x21CC47}), 0u) << "too little RAM";
    EXPECT_EQ(savable_players(Ram{nullptr, 0}), 0u);
}

TEST_F(ConsoleSaves, ARequestRunsTheGamesCommitForEachSavablePlayerInTurn) {
    const std::uint64_t before = saves_completed();
    request_save(0b1111);
    EXPECT_TRUE(save_busy()) << "busy from the request on";
    EXPECT_FALSE(qel_console_save_armed) << "armed only by the next slice";
    EXPECT_EQ(g.at_commit(), 0u) << "not armed: the commit point runs as usual";

    hold(g.ram(), false, false, false);
    EXPECT_TRUE(qel_console_save_armed);

    // Player 0 first: the game's routine with a0 = its record, returning here.
    ASSERT_EQ(g.at_commit(), kRoutine);
    EXPECT_EQ(g.ctx.gpr[4], sext(0x8021E3F0));
    EXPECT_EQ(g.ctx.gpr[5], 0u);
    EXPECT_EQ(g.ctx.gpr[31], sext(kCommitPc));
    EXPECT_EQ(saves_completed(), before);

    // The routine returns: counted, then player 2 (players 1 and 3 dropped).
    g.ctx.gpr[4] = 0x1234;
    ASSERT_EQ(g.at_commit(), kRoutine);
    EXPECT_EQ(saves_completed(), before + 1);
    EXPECT_EQ(g.ctx.gpr[4], sext(0x8021E3F0 + 2 * kStride));
    EXPECT_TRUE(save_busy());

    // The last return: the caller's ra comes back and the service goes idle.
    EXPECT_EQ(g.at_commit(), 0u);
    EXPECT_EQ(saves_completed(), before + 2);
    EXPECT_EQ(g.ctx.gpr[31], kCallerRa);
    EXPECT_FALSE(qel_console_save_armed);
    EXPECT_FALSE(save_busy());
}

TEST_F(ConsoleSaves, RequestsThatCannotBeServedEndWithoutACommit) {
    const std::uint64_t before = saves_completed();
    request_save(0x10);  // no player bit
    EXPECT_FALSE(save_busy());

    request_save(0b0010);  // player 1 is not in play
    hold(g.ram(), false, false, false);
    EXPECT_FALSE(qel_console_save_armed);
    EXPECT_FALSE(save_busy());

    // A player who leaves play between the slice and the commit is skipped.
    request_save(0b0001);
    hold(g.ram(), false, false, false);
    ASSERT_TRUE(qel_console_save_armed);
    g.put32(Guest::player(0, 0xC8), 4);
    EXPECT_EQ(g.at_commit(), 0u);
    EXPECT_EQ(g.ctx.gpr[31], kCallerRa);
    EXPECT_FALSE(save_busy());
    EXPECT_EQ(saves_completed(), before);
}

TEST_F(ConsoleSaves, TheCommitPointMatchesItsUncachedMirrorAndOnlyItsOwnWord) {
    request_save(0b0001);
    hold(g.ram(), false, false, false);
    EXPECT_EQ(g.at_commit(kCommitPc, 0x3C028023), 0u) << "another instruction there";
    EXPECT_EQ(g.at_commit(kCommitPc + 4, kCommitWord), 0u);
    EXPECT_TRUE(qel_console_save_armed);
    EXPECT_EQ(g.at_commit(0xA0020280, kCommitWord), kRoutine);
    EXPECT_EQ(g.ctx.gpr[31], sext(0xA0020280)) << "returns to the address it came from";
    const std::uint64_t before = saves_completed();
    EXPECT_EQ(g.at_commit(0xA0020280, kCommitWord), 0u);
    EXPECT_EQ(saves_completed(), before + 1);
}

TEST_F(ConsoleSaves, ARequestDuringACommitWaitsForItsReturn) {
    request_save(0b0001);
    hold(g.ram(), false, false, false);
    ASSERT_EQ(g.at_commit(), kRoutine);
    // A new request while the game's routine runs: the slice keeps it pending
    // (no filtering while it runs) and the return goes on with it.
    request_save(0b0100);
    hold(g.ram(), false, false, false);
    const std::uint64_t before = saves_completed();
    ASSERT_EQ(g.at_commit(), kRoutine);
    EXPECT_EQ(g.ctx.gpr[4], sext(0x8021E3F0 + 2 * kStride));
    EXPECT_EQ(g.at_commit(), 0u);
    EXPECT_EQ(saves_completed(), before + 2);
    EXPECT_EQ(g.ctx.gpr[31], kCallerRa);
}

}  // namespace
}  // namespace qel::console
