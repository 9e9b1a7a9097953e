// First-fit allocation, merging frees and the 4 MiB rule of the structure pool.
#include "runtime/rt/blas_pool.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace qel::rt {
namespace {

using Free = BlasPool::Free;
constexpr std::uint64_t MiB = 1u << 20;

struct PoolFixture : ::testing::Test {
    std::vector<std::uint32_t> made;
    bool refuse = false;
    BlasPool pool{[this](std::uint32_t i) {
        if (refuse) throw std::runtime_error("out of memory");
        made.push_back(i);
    }};
    PoolRange take(std::uint64_t size) {
        PoolRange r;
        EXPECT_TRUE(pool.alloc(size, r));
        return r;
    }
};

TEST_F(PoolFixture, FirstFitShrinksTheFirstPairThatFitsAndOpensChunksOnDemand) {
    EXPECT_EQ(pool.chunks(), 0u);
    const PoolRange a = take(256);
    EXPECT_EQ(made, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(a.chunk, 0);
    EXPECT_EQ(a.offset, 0u);
    const PoolRange b = take(4 * MiB);
    const PoolRange c = take(512);
    EXPECT_EQ(b.offset, 256u);
    EXPECT_EQ(c.offset, 256 + 4 * MiB);
    EXPECT_EQ(pool.free_list(0), (std::vector<Free>{{4 * MiB + 768, 4 * MiB - 768}}));
    // A hole at the front is taken before the larger tail.
    pool.free(a);
    EXPECT_EQ(take(256).offset, 0u);
    // Nothing in chunk 0 holds 4 MiB any more: a second chunk is made.
    const PoolRange d = take(4 * MiB);
    EXPECT_EQ(d.chunk, 1);
    EXPECT_EQ(d.offset, 0u);
    EXPECT_EQ(made, (std::vector<std::uint32_t>{0, 1}));
    // A small request still fits chunk 0 first.
    EXPECT_EQ(take(1024).chunk, 0);
}

TEST_F(PoolFixture, ExactlyFourMibIsPooledAndLargerOrEmptyRequestsAreRefused) {
    PoolRange r{7, 1, 1};
    EXPECT_FALSE(pool.alloc(4 * MiB + 256, r));
    EXPECT_FALSE(pool.alloc(0, r));
    EXPECT_EQ(r.chunk, 7);  // untouched
    EXPECT_EQ(pool.chunks(), 0u);
    EXPECT_TRUE(pool.alloc(4 * MiB, r));
    EXPECT_EQ(r.chunk, 0);
}

TEST_F(PoolFixture, FreeingTheMiddleOfThreeNeighboursMergesAllThree) {
    const PoolRange a = take(256), b = take(512), c = take(768);
    const PoolRange tail = take(4 * MiB), end = take(4 * MiB - 1536);  // chunk 0 is full
    EXPECT_TRUE(pool.free_list(0).empty());
    pool.free(a);
    pool.free(c);
    EXPECT_EQ(pool.free_list(0), (std::vector<Free>{{0, 256}, {768, 768}}));
    pool.free(b);
    EXPECT_EQ(pool.free_list(0), (std::vector<Free>{{0, 1536}}));
    pool.free(end);
    pool.free(tail);
    EXPECT_EQ(pool.free_list(0), (std::vector<Free>{{0, BlasPool::kChunkBytes}}));
}

TEST_F(PoolFixture, FreesMergeWithOneNeighbourOnlyWhenTheyTouch) {
    const PoolRange a = take(256), b = take(256), c = take(256), d = take(256);
    (void)d;
    pool.free(b);  // touches neither a nor c free: stays alone
    EXPECT_EQ(pool.free_list(0).front(), (Free{256, 256}));
    pool.free(a);  // merges with the following pair
    EXPECT_EQ(pool.free_list(0).front(), (Free{0, 512}));
    pool.free(c);  // merges with the preceding pair
    EXPECT_EQ(pool.free_list(0).front(), (Free{0, 768}));
    EXPECT_EQ(pool.free_list(0).size(), 2u);  // and the chunk's tail after d
}

TEST_F(PoolFixture, OwnBufferRangesAreNotThePools) {
    take(256);
    pool.free(PoolRange{-1, 0, 4096});
    EXPECT_EQ(pool.free_list(0), (std::vector<Free>{{256, BlasPool::kChunkBytes - 256}}));
}

TEST_F(PoolFixture, ADoubleFreeOrAForeignRangeIsRefusedAndChangesNothing) {
    const PoolRange a = take(256);
    take(256);
    pool.free(a);
    const std::vector<Free> before = pool.free_list(0);
    EXPECT_THROW(pool.free(a), std::logic_error);
    EXPECT_THROW(pool.free(PoolRange{3, 0, 256}), std::logic_error);
    EXPECT_EQ(pool.free_list(0), before);
}

TEST_F(PoolFixture, AChunkThatCannotBeMadeAddsNothing) {
    refuse = true;
    PoolRange r;
    EXPECT_THROW(pool.alloc(256, r), std::runtime_error);
    EXPECT_EQ(pool.chunks(), 0u);
    refuse = false;
    EXPECT_TRUE(pool.alloc(256, r));
    EXPECT_EQ(pool.chunks(), 1u);
}

}  // namespace
}  // namespace qel::rt
