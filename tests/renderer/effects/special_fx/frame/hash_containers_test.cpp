/*
 * Exercises the two hash tables used by the effect frame, mostly around their edge cases. The set
 * is driven through its zero key and past its growth threshold. The map is filled, cleared and
 * refilled, because clearing moves to a new generation and leaves old entries in the slots, where
 * lookups must ignore them. Several tests read or write the slots, count and generation directly,
 * so they depend on the layout as well as the calls.
 */
#include "runtime/renderer/effects/special_fx/frame/hash_containers.h"

#include <gtest/gtest.h>

namespace qel::spfx {
namespace {

TEST(SpfxFlatSet, EmptyZeroKeyAndGrowthThreshold) {
    SpfxFlatSet set;
    EXPECT_FALSE(set.contains(0));
    EXPECT_FALSE(set.contains(7));

    set.insert(0);
    EXPECT_EQ(set.slots.size(), 1024u);
    EXPECT_TRUE(set.contains(0));
    // The key 0 is stored as the stand-in, so the stand-in reads as present.
    EXPECT_TRUE(set.contains(SpfxFlatSet::kZeroKey));
    set.insert(SpfxFlatSet::kZeroKey);
    EXPECT_EQ(set.count, 1u);

    // The count starts at 1 for key 0, so this inserts 1 to 511; that is why 512 is absent below.
    for (std::uint64_t k = 1; set.count < 512; ++k) set.insert(k);
    EXPECT_EQ(set.slots.size(), 1024u);  // 512 keys fit in 1024 slots
    set.insert(100000);
    EXPECT_EQ(set.slots.size(), 2048u);
    EXPECT_EQ(set.count, 513u);
    for (std::uint64_t k = 1; k < 512; ++k) ASSERT_TRUE(set.contains(k)) << k;
    EXPECT_TRUE(set.contains(0));
    EXPECT_TRUE(set.contains(100000));
    EXPECT_FALSE(set.contains(512));
}

TEST(SpfxFrameMap, FirstIndexStaysAndGenerationBumpForgets) {
    SpfxFrameMap map;
    EXPECT_EQ(map.find(5), nullptr);
    EXPECT_TRUE(map.insert(5, 3));
    EXPECT_FALSE(map.insert(5, 9));
    ASSERT_NE(map.find(5), nullptr);
    EXPECT_EQ(*map.find(5), 3);

    map.clear();
    EXPECT_EQ(map.find(5), nullptr);
    EXPECT_EQ(map.count, 0u);
    EXPECT_TRUE(map.insert(5, 4));
    EXPECT_EQ(*map.find(5), 4);
}

TEST(SpfxFrameMap, FullMapIsReusableAfterClearWithoutGrowing) {
    SpfxFrameMap map;
    for (std::uint64_t k = 0; k < 511; ++k) map.insert(k * 977, static_cast<std::uint16_t>(k));
    ASSERT_EQ(map.slots.size(), 1024u);
    map.clear();
    for (std::uint64_t k = 0; k < 511; ++k) map.insert(k * 31 + 1, static_cast<std::uint16_t>(k));
    EXPECT_EQ(map.slots.size(), 1024u);
    EXPECT_EQ(*map.find(31 * 10 + 1), 10);
    // 2931 was a key of the first round and is not of the form 31k + 1, so a hit could only come
    // from a stale slot.
    EXPECT_EQ(map.find(977 * 3), nullptr);
}

TEST(SpfxFrameMap, GrowthKeepsOnlyTheCurrentGeneration) {
    SpfxFrameMap map;
    for (std::uint64_t k = 1; k <= 300; ++k) map.insert(k, static_cast<std::uint16_t>(k));
    map.clear();
    for (std::uint64_t k = 1001; k <= 1200; ++k) map.insert(k, static_cast<std::uint16_t>(k));
    // Growing copies the 200 live keys, drops the 300 stale ones and restarts the generation at 1.
    map.grow();
    EXPECT_EQ(map.slots.size(), 2048u);
    EXPECT_EQ(map.generation, 1u);
    EXPECT_EQ(map.count, 200u);
    EXPECT_EQ(map.find(7), nullptr);
    EXPECT_EQ(*map.find(1100), 1100);
}

TEST(SpfxFrameMap, GenerationWrapResetsTheSlots) {
    SpfxFrameMap map;
    map.insert(42, 1);
    map.generation = 0xFFFFFFFFu;
    // Used slots are retagged along with the map, so key 42 is still live just before the wrap.
    // The next clear would step to 0, the mark of an unused slot, so it has to wipe the slots and
    // resume at 1.
    for (auto& s : map.slots) {
        if (s.generation != 0) s.generation = 0xFFFFFFFFu;
    }
    ASSERT_NE(map.find(42), nullptr);
    map.clear();
    EXPECT_EQ(map.generation, 1u);
    EXPECT_EQ(map.find(42), nullptr);
    for (const auto& s : map.slots) ASSERT_EQ(s.generation, 0u);
}

}  // namespace
}  // namespace qel::spfx
