// The answers to addresses outside a room: bounded per address and per
// class of address, stopped while the socket holds many unsent bytes, and a
// flood under addresses the system cannot find never spends the budget of
// the addresses it knows.
#include "runtime/net/lan/answer_budget.h"

#include <gtest/gtest.h>

namespace qel::net {
namespace {

constexpr std::size_t kBuffer = 212992;

// How many of `count` answers, one every `every_ms` from `at`, go.
int allowed(AnswerBudget& b, std::uint32_t ip, bool known, int count, std::uint64_t at, std::uint64_t every_ms,
            std::size_t queued = 0) {
    int n = 0;
    for (int i = 0; i < count; ++i) n += b.allow(ip, known, queued, kBuffer, at + i * every_ms) ? 1 : 0;
    return n;
}

TEST(AnswerBudget, OneAddressGetsItsBurstThenItsRate) {
    struct Case {
        const char* what;
        int count;
        std::uint64_t every_ms;
        int expected;
    };
    const Case cases[] = {
        {"a burst of 20 at once", 20, 0, 8},
        {"ten seconds at 100 a second", 1001, 10, 8 + 40},
        {"a searcher's query a second", 30, 1000, 30},
    };
    for (const Case& c : cases) {
        AnswerBudget b(7);
        EXPECT_EQ(allowed(b, 0x0A000009, true, c.count, 1000, c.every_ms), c.expected) << c.what;
    }
}

TEST(AnswerBudget, AFloodOfAddressesNobodyHoldsLeavesTheKnownAddressesTheirs) {
    AnswerBudget b(7);
    int unknown = 0, known = 0;
    // 10,000 a second for 10 s, each from another address nobody holds, and
    // a searcher's query every second.
    for (std::uint64_t t = 0; t < 10000; ++t) {
        for (std::uint32_t i = 0; i < 10; ++i)
            unknown += b.allow(0x0A000100 + static_cast<std::uint32_t>((t * 10 + i) % 150), false, 0, kBuffer, t) ? 1 : 0;
        if (t % 1000 == 0) known += b.allow(0x0A000002, true, 0, kBuffer, t) ? 1 : 0;
    }
    EXPECT_LE(unknown, 8 + 4 * 10) << "a burst and 4 a second in all";
    EXPECT_EQ(known, 10) << "every query of the searcher answered";
}

TEST(AnswerBudget, NothingGoesWhileTheSocketHoldsAnEighthOfItsBuffer) {
    struct Case {
        std::size_t queued;
        bool goes;
    };
    for (const Case c : {Case{0, true}, Case{kBuffer / 8 - 1, true}, Case{kBuffer / 8, false}, Case{kBuffer, false}}) {
        AnswerBudget b(7);
        EXPECT_EQ(b.allow(0x0A000002, true, c.queued, kBuffer, 0), c.goes) << c.queued;
    }
    AnswerBudget none(7);
    EXPECT_TRUE(none.allow(0x0A000002, true, 5000000, 0, 0)) << "a socket that holds nothing has no buffer to fill";
}

TEST(AnswerBudget, RepliesToTheWholeLanComeAFewTimesASecond) {
    AnswerBudget b(7);
    int n = 0;
    for (std::uint64_t t = 0; t < 10000; ++t) n += b.allow_broadcast(t) ? 1 : 0;
    EXPECT_LE(n, 2 + 40);
    EXPECT_GE(n, 40);
}

}  // namespace
}  // namespace qel::net
