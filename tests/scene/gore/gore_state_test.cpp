/*
 * Checks the lifetime rules of the container that holds all gore of a level and is copied out for
 * a frame. Clearing and copying must reuse storage that is already allocated, so the tests compare
 * capacities and data addresses as well as contents. A cleared state differs from a default one:
 * its wounds have size 2 and its level number is -1, where a fresh state has 0 for both.
 */
#include "runtime/scene/gore/gore_state.h"

#include <gtest/gtest.h>

#include <utility>

namespace qel::gore {
namespace {

// Gives each vector at least one element and sets scalars and array entries to values that differ
// from both the default and the cleared state, so a field that a clear or copy forgets can be
// noticed.
GoreState filled() {
    GoreState g;
    g.generation = 7;
    g.pools.resize(3);
    g.pools[1].radius = 1.5f;
    g.fragments.resize(2);
    g.drops.resize(5);
    g.ribbons.resize(1);
    g.bursts.resize(2);
    g.flashes.resize(1);
    g.splashes.resize(4);
    g.hidden_objects = {1, 5, 9};
    g.impact_pools.resize(2);
    g.accents.resize(1);
    g.generator_glows.resize(1);
    g.elemental_deaths.resize(1);
    g.summons.resize(1);
    g.slot_nodes[3] = 0x80100000u;
    g.hero_nodes[1] = 0x80200000u;
    g.wounds[4].strength = 0.5f;
    g.wounds[4].size = 7.0f;
    g.level_id = 12;
    g.ground_y = 3.5f;
    g.ground_valid = true;
    g.accent_flags = 0x204;
    return g;
}

TEST(GoreState, DefaultIsAllZero) {
    const GoreState g;
    EXPECT_EQ(g.generation, 0u);
    EXPECT_TRUE(g.pools.empty() && g.drops.empty() && g.hidden_objects.empty());
    // Building a state must not allocate; the storage comes with reserve_default.
    EXPECT_EQ(g.pools.capacity(), 0u);
    EXPECT_EQ(g.wounds[0].size, 0.0f);
    EXPECT_EQ(g.level_id, 0);
}

TEST(GoreState, ClearEmptiesButKeepsCapacityAndGeneration) {
    GoreState g = filled();
    g.reserve_default();
    // The capacities are read after the reserve and before the clear, so the comparison below sees
    // only what the clear does.
    const auto pools_cap = g.pools.capacity();
    const auto splash_cap = g.splashes.capacity();
    g.clear();
    EXPECT_TRUE(g.pools.empty() && g.fragments.empty() && g.drops.empty() && g.ribbons.empty() && g.bursts.empty() &&
                g.flashes.empty() && g.splashes.empty() && g.hidden_objects.empty() && g.impact_pools.empty() &&
                g.accents.empty() && g.generator_glows.empty() && g.elemental_deaths.empty() && g.summons.empty());
    EXPECT_EQ(g.pools.capacity(), pools_cap);
    EXPECT_EQ(g.splashes.capacity(), splash_cap);
    // The generation outlives the clear. Resetting it to 0 would let a reader mistake new contents
    // for ones it has already seen.
    EXPECT_EQ(g.generation, 7u);
    for (const GoreWound& w : g.wounds) {
        EXPECT_EQ(w.size, 2.0f);
        EXPECT_EQ(w.strength, 0.0f);
    }
    EXPECT_EQ(g.slot_nodes[3], 0u);
    EXPECT_EQ(g.hero_nodes[1], 0u);
    // -1 means no known level, since 0 could be a real level number.
    EXPECT_EQ(g.level_id, -1);
    EXPECT_EQ(g.ground_y, 0.0f);
    EXPECT_FALSE(g.ground_valid);
    EXPECT_EQ(g.accent_flags, 0u);
}

TEST(GoreState, ReserveDefaultAllocatesOnlyOnce) {
    GoreState g;
    g.reserve_default();
    EXPECT_GE(g.pools.capacity(), 1536u);
    EXPECT_GE(g.fragments.capacity(), 2048u);
    EXPECT_GE(g.drops.capacity(), 16384u);
    EXPECT_GE(g.ribbons.capacity(), 384u);
    EXPECT_GE(g.bursts.capacity(), 128u);
    EXPECT_EQ(g.splashes.capacity(), 0u);  // the small vectors are left alone
    // An unchanged data address shows that the second call did not reallocate, which the capacity
    // alone would not prove.
    const void* pools = g.pools.data();
    const void* drops = g.drops.data();
    g.reserve_default();
    EXPECT_EQ(g.pools.data(), pools);
    EXPECT_EQ(g.drops.data(), drops);
}

TEST(GoreState, CopyReusesTargetStorage) {
    const GoreState src = filled();
    GoreState dst;
    dst.reserve_default();
    const void* pools = dst.pools.data();
    const void* drops = dst.drops.data();
    // The source's few elements fit the reserved storage, so the copy must fill it in place;
    // swapping in a fresh copy would change the addresses and allocate on each use.
    dst = src;
    EXPECT_EQ(dst.pools.data(), pools);
    EXPECT_EQ(dst.drops.data(), drops);
    EXPECT_EQ(dst.generation, 7u);
    ASSERT_EQ(dst.pools.size(), 3u);
    EXPECT_EQ(dst.pools[1].radius, 1.5f);
    EXPECT_EQ(dst.hidden_objects, src.hidden_objects);
    EXPECT_EQ(dst.slot_nodes, src.slot_nodes);
    EXPECT_EQ(dst.wounds[4].size, 7.0f);
    EXPECT_EQ(dst.accent_flags, 0x204u);
    EXPECT_TRUE(dst.ground_valid);
}

TEST(GoreState, SelfCopyLeavesStateUnchanged) {
    GoreState g = filled();
    const GoreState& alias = g;
    // Source and target are one object here. A copy that emptied its target before reading the
    // source would lose the three pools.
    g = alias;
    EXPECT_EQ(g.pools.size(), 3u);
    EXPECT_EQ(g.pools[1].radius, 1.5f);
    EXPECT_EQ(g.hidden_objects.size(), 3u);
    EXPECT_EQ(g.generation, 7u);
}

TEST(GoreState, MovesEmptyTheSourceWhichStaysUsable) {
    GoreState a = filled();
    GoreState b(std::move(a));
    EXPECT_EQ(b.pools.size(), 3u);
    EXPECT_EQ(b.level_id, 12);
    EXPECT_TRUE(a.pools.empty() && a.drops.empty() && a.hidden_objects.empty());  // NOLINT(bugprone-use-after-move)

    GoreState c;
    c = std::move(b);
    EXPECT_EQ(c.drops.size(), 5u);
    EXPECT_EQ(c.wounds[4].size, 7.0f);
    EXPECT_TRUE(b.pools.empty() && b.bursts.empty() && b.splashes.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(b.level_id, 12);  // scalars are copied, not reset

    // A state that has been moved from must still accept an assignment: b takes a move here, and a
    // takes a copy below.
    b = filled();
    EXPECT_EQ(b.pools.size(), 3u);
    a = c;
    EXPECT_EQ(a.drops.size(), 5u);
}

}  // namespace
}  // namespace qel::gore
