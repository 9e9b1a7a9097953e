/*
 * Drives a stain cache through sample and begin, with no renderer or device. Each test builds a
 * splash list and an object, samples at a chosen time, and reads the returned records and the
 * entry count. A cache carries its entries from one sample to the next, so the order of calls
 * within a test matters.
 */
#include "runtime/renderer/effects/remade_game_effects/gore/gore_stains.h"

#include <gtest/gtest.h>

namespace qel::effects {
namespace {

// The sequence number goes into seed, so a splash that must count as new to an existing entry
// needs a different one.
gore::GoreSplash splash(float x, float y, float z, float time, std::uint32_t seq, float radius = 0.5f) {
    gore::GoreSplash s;
    s.pos[0] = x, s.pos[1] = y, s.pos[2] = z;
    s.colour[0] = 0.7f;
    s.size = radius;
    s.birth = time;
    s.seed = seq;
    return s;
}

StainObject object_at(float x, float y, float z) {
    StainObject o;
    o.key = 42;
    o.node = 0x80001000u;
    o.radius = 1;
    o.world[9] = x, o.world[10] = y, o.world[11] = z;
    return o;
}

bool all_empty(const StainSet& s) {
    for (const StainRecord& r : s)
        if (r.strength != 0 || r.radius != 0) return false;
    return true;
}

TEST(GoreStains, NoSplashesAndNoEntryGiveZerosWithoutAnEntry) {
    GoreStains c;
    gore::GoreState g;
    EXPECT_TRUE(all_empty(c.sample(object_at(0, 0, 0), g, 1)));
    EXPECT_EQ(c.size(), 0u);
}

TEST(GoreStains, OnlyFreshSplashesWithinReachAreApplied) {
    struct Case {
        float age;
        float dist;
        bool applied;
    } cases[] = {
        {0.3f, 1.0f, true}, {0.4f, 1.0f, false}, {-0.1f, 1.0f, false}, {0.0f, 1.49f, true}, {0.0f, 1.51f, false},
    };
    for (const Case& c : cases) {
        // The cases share one key and one sequence number, so a cache kept between them would
        // still hold the earlier stain.
        GoreStains s;
        gore::GoreState g;
        // Birth is now minus age: -0.1 gives 5.1, a splash not yet born. Reach is object radius 1
        // plus splash radius 0.5.
        g.splashes = {splash(c.dist, 0, 0, 5.0f - c.age, 1)};
        const StainSet r = s.sample(object_at(0, 0, 0), g, 5.0f);
        EXPECT_EQ(!all_empty(r), c.applied) << c.age << " " << c.dist;
        if (c.applied) {
            EXPECT_FLOAT_EQ(r[0].strength, 0.78f);
            EXPECT_FLOAT_EQ(r[0].centre[0], c.dist);
            EXPECT_FLOAT_EQ(r[0].colour[0], 0.7f);
        }
    }
}

TEST(GoreStains, NineSplashesKeepTheLastEightAndEachIsAppliedOnce) {
    GoreStains s;
    gore::GoreState g;
    const StainObject o = object_at(0, 0, 0);
    for (std::uint32_t i = 1; i <= 9; ++i) {
        g.splashes = {splash(0.1f * static_cast<float>(i), 0, 0, static_cast<float>(i), i)};
        s.sample(o, g, static_cast<float>(i));
        const StainSet again = s.sample(o, g, static_cast<float>(i) + 0.01f);  // the same splash next frame
        // Had the repeat taken a slot too, splash 1 would fill slots 0 and 1, and slot 1 would
        // read 0.1 here instead of 0.2.
        EXPECT_FLOAT_EQ(again[(i - 1) % 8].centre[0], 0.1f * static_cast<float>(i));
    }
    const StainSet r = s.sample(o, g, 9.2f);
    EXPECT_FLOAT_EQ(r[0].centre[0], 0.9f);  // the ninth took the first one's slot
    EXPECT_FLOAT_EQ(r[1].centre[0], 0.2f);
    EXPECT_FLOAT_EQ(r[0].time, 9.0f);
}

TEST(GoreStains, ScaledAndTurnedObjectsStoreLocalCentresAndRadii) {
    GoreStains s;
    gore::GoreState g;
    StainObject o = object_at(10, 0, 0);
    // Scaled by 2 and turned a quarter about y: local x -> world -z, local z -> world x.
    o.world = {0, 0, -2, 0, 2, 0, 2, 0, 0, 10, 0, 0};
    g.splashes = {splash(12.5f, 0, 0, 1, 1)};  // 2.5 from T: within 1 x 2 + 0.5
    // The world offset 2.5 lies along local z, whose axis has length 2, so the centre is 2.5 / 2 =
    // 1.25 and the radius 0.5 / 2 = 0.25.
    const StainSet r = s.sample(o, g, 1);
    EXPECT_FLOAT_EQ(r[0].radius, 0.25f);
    EXPECT_NEAR(r[0].centre[0], 0.0f, 1e-6f);
    EXPECT_NEAR(r[0].centre[2], 1.25f, 1e-6f);
    // A degenerate transform yields nothing and leaves the entry.
    o.world = {0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0};
    EXPECT_TRUE(all_empty(s.sample(o, g, 1)));
    EXPECT_EQ(s.size(), 1u);
}

TEST(GoreStains, ANewEpochANewNodeOrGoreOffStartAfresh) {
    GoreStains s;
    gore::GoreState g;
    StainObject o = object_at(0, 0, 0);
    g.splashes = {splash(0, 0, 0, 1, 5)};
    s.begin(7, true);
    s.sample(o, g, 1);
    s.begin(7, true);
    EXPECT_EQ(s.size(), 1u);
    s.begin(8, true);
    EXPECT_EQ(s.size(), 0u);
    // After the new epoch, an old sequence number applies again to the fresh entry.
    EXPECT_FALSE(all_empty(s.sample(o, g, 1)));
    o.node = 0x80002000u;  // another node under the same key
    // With no splash left, any stain returned could only come from the old node's entry.
    g.splashes.clear();
    EXPECT_TRUE(all_empty(s.sample(o, g, 1.1f)));
    // The epoch stays 8, so only the off flag can empty the cache.
    s.begin(8, false);
    EXPECT_EQ(s.size(), 0u);
}

TEST(GoreStains, AFullCacheGivesNewObjectsNoEntry) {
    GoreStains s;
    gore::GoreState g;
    g.splashes = {splash(0, 0, 0, 1, 1)};
    StainObject o = object_at(0, 0, 0);
    // The splash must reach the object, since sampling without one adds no entry. Key 99999 below
    // is new only while kMaxEntries does not exceed it.
    for (std::uint64_t k = 0; k < GoreStains::kMaxEntries; ++k) {
        o.key = k;
        s.sample(o, g, 1);
    }
    EXPECT_EQ(s.size(), GoreStains::kMaxEntries);
    o.key = 99999;
    EXPECT_TRUE(all_empty(s.sample(o, g, 1)));
    EXPECT_EQ(s.size(), GoreStains::kMaxEntries);
}

}  // namespace
}  // namespace qel::effects
