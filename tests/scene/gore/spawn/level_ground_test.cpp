// Ground placement of new gore against the level's own collision data in
// guest RAM, through the services' ground probe: pools on the floor, over a
// pit, across a ledge and on a platform, and fragments that land or fall.
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/scene/gore/gore_tracker.h"
#include "tests/scene/collision_fixture.h"

namespace qel::gore {
namespace {

constexpr uint32_t kPlatform = 0x80200000u;

// Floors 0..10 and 12..20 at height 0 with a pit between, a ledge 20..30 one
// unit up, and a platform square 40..48 carried by a scene node.
struct Level {
    scene::test::CollisionRam ram;
    GoreServices services;  // the services' own probe over the level's data
    GoreTracker tracker;
    Level() {
        ram.object(0, 0x4, 10, 10, 100, ram.floor_square(0, 0, 10, 20, 0), 2);
        ram.object(1, 0x4, 10, 10, 100, ram.floor_square(12, 0, 20, 20, 0), 2);
        ram.object(2, 0x4, 25, 10, 100, ram.floor_square(20, 0, 30, 20, 1), 2);
        ram.node(kPlatform, 0, 40, 0, 40);
        ram.object(3, 0x4 | 0x1000 | 0x1, 4, 4, 8, ram.floor_square(0, 0, 8, 8, 0), 2, kPlatform);
        for (int16_t i = 0; i < 4; ++i) ram.in_global(i);
        tracker.set_services(&services);
    }
};

GorePool pool_at(float x, float z, float radius, float radius2) {
    GorePool p;
    p.pos[0] = x, p.pos[1] = 2, p.pos[2] = z;
    p.radius = radius;
    p.radius2 = radius2;
    return p;
}

TEST(LevelGround, PoolsSettleOnTheLevelsFloor) {
    const struct {
        const char* what;
        GorePool pool;
        bool kept;
        float y, radius;
        uint32_t carrier;
    } cases[] = {
        {"on the floor", pool_at(5, 5, 1, 1), true, 0.018f, 1, 0},
        {"over the pit", pool_at(11, 5, 0.3f, 0.3f), false, 0, 0, 0},
        {"on the ledge with its rim over the drop shrinks twice", pool_at(21, 5, 2.5f, 1), true, 1.018f,
         2.5f * 0.65f * 0.65f, 0},
        {"on the platform takes its node", pool_at(44, 44, 1, 1), true, 0.018f, 1, kPlatform},
    };
    for (const auto& c : cases) {
        Level l;
        l.tracker.state().pools = {c.pool};
        l.tracker.ground_new(l.ram.view(), 0, 0, 0, 0);
        const auto& pools = l.tracker.state().pools;
        ASSERT_EQ(pools.size(), c.kept ? 1u : 0u) << c.what;
        if (!c.kept) continue;
        EXPECT_NEAR(pools[0].pos[1], c.y, 1e-5f) << c.what;
        EXPECT_NEAR(pools[0].radius, c.radius, 1e-5f) << c.what;
        EXPECT_EQ(pools[0].carrier, c.carrier) << c.what;
    }
    // Two pools on the platform register it as a carrier once.
    Level l;
    l.tracker.state().pools = {pool_at(44, 44, 1, 1), pool_at(46, 42, 1, 1)};
    l.tracker.ground_new(l.ram.view(), 0, 0, 0, 0);
    ASSERT_EQ(l.tracker.carriers().size(), 1u);
    EXPECT_EQ(l.tracker.carriers()[0].node, kPlatform);
    // Without collision data the pools stay as they were.
    Level none;
    none.ram.put(scene::collision::kColumns, 0u);
    none.tracker.state().pools = {pool_at(11, 5, 0.3f, 0.3f)};
    none.tracker.ground_new(none.ram.view(), 0, 0, 0, 0);
    ASSERT_EQ(none.tracker.state().pools.size(), 1u);
    EXPECT_EQ(none.tracker.state().pools[0].pos[1], 2.0f);
}

TEST(LevelGround, FragmentsLandOnTheFloorOrFallIntoThePit) {
    const struct {
        const char* what;
        float x;
        uint8_t fell;
        float ground;
    } cases[] = {
        {"above the floor", 5, 0, 0.012f},
        {"above the pit", 11, 1, 3 - 120.0f},
    };
    for (const auto& c : cases) {
        Level l;
        GoreFragment f;
        f.pos[0] = c.x, f.pos[1] = 3, f.pos[2] = 5;
        f.size = 0.2f;
        f.bounce = 0.3f;
        l.tracker.state().fragments = {f};
        l.tracker.ground_new(l.ram.view(), 0, 0, 0, 0);
        const GoreFragment& g = l.tracker.state().fragments[0];
        EXPECT_EQ(g.transient, c.fell) << c.what;
        EXPECT_NEAR(g.ground, c.ground, 1e-4f) << c.what;
        EXPECT_GT(g.settle, 0.0f) << c.what;
    }
}

}  // namespace
}  // namespace qel::gore
