// Ground placement of new gore on a floor of flat pieces: pools set on the
// floor or removed, drops that find where their arc meets the floor or fall
// away over a pit, carriers registered once, and nothing touched before the
// given indices or when the floor data cannot be read.
#include <gtest/gtest.h>

#include "tests/scene/gore/spawn/spawn_fixture.h"

namespace qel::gore {
namespace {

struct Ground {
    test::Ram ram;
    test::FlatProbe probe;
    test::Services services;
    GoreTracker tracker;
    Ground() {
        services.ground = &probe;
        tracker.set_services(&services);
        probe.floors.push_back(test::Floor{-10, -10, 10, 10, 0.5f, 0});           // the level floor
        probe.floors.push_back(test::Floor{20, -2, 24, 2, 1.0f, 0x80400000u});  // a platform
    }
    GoreState& s() { return tracker.state(); }
    void place(size_t pools = 0, size_t impacts = 0, size_t fragments = 0, size_t drops = 0) {
        tracker.ground_new(ram.view(), pools, impacts, fragments, drops);
    }
};

GoreDrop drop_at(float x, float y, float z, float vx = 0) {
    GoreDrop d;
    d.pos[0] = x, d.pos[1] = y, d.pos[2] = z;
    d.vel[0] = vx;
    d.gravity = 20;
    d.ground = y - 3;  // the spawner's guess
    return d;
}

TEST(GroundNew, DropsFindTheFloorTheirArcMeets) {
    Ground g;
    g.s().drops = {drop_at(0, 2, 0), drop_at(21, 3, 0), drop_at(40, 2, 0, 0.5f), drop_at(8, 2, 0, 10)};
    g.place();
    const auto& d = g.s().drops;
    EXPECT_FLOAT_EQ(d[0].ground, 0.5f + 0.024f) << "straight down onto the level floor";
    EXPECT_EQ(d[0].carrier, 0u);
    EXPECT_NEAR(d[0].flight, std::sqrt(2 * (2 - 0.524f) / 20.0f), 1e-5);
    EXPECT_FLOAT_EQ(d[1].ground, 1.024f);
    EXPECT_EQ(d[1].carrier, 0x80400000u) << "on the platform";
    EXPECT_EQ(d[2].transient, 1) << "over a pit";
    EXPECT_FLOAT_EQ(d[2].ground, 2 - 120.0f);
    EXPECT_EQ(d[2].carrier, 0u);
    EXPECT_EQ(d[3].transient, 1) << "its arc leaves the floor's edge";
    ASSERT_EQ(g.tracker.carriers().size(), 1u);
    EXPECT_EQ(g.tracker.carriers()[0].node, 0x80400000u);
    // More drops landing on the platform register it only once.
    g.s().drops.push_back(drop_at(22, 3, 1));
    g.place(0, 0, 0, 4);
    EXPECT_EQ(g.tracker.carriers().size(), 1u);
    EXPECT_EQ(g.services.world_asked.size(), 1u);
}

TEST(GroundNew, PoolsSitOnTheFloorShrinkAtEdgesOrGo) {
    Ground g;
    GorePool p;
    p.radius = p.radius2 = 0.5f;
    p.pos[1] = 3;
    GorePool edge = p;
    edge.pos[0] = 9.8f;  // overhangs the floor's edge
    edge.radius = edge.radius2 = 4;
    GorePool pit = p;
    pit.pos[0] = 40;
    g.s().pools = {p, edge, pit};
    g.s().impact_pools = {p};
    g.place();
    ASSERT_EQ(g.s().pools.size(), 2u) << "the pool over the pit is removed";
    EXPECT_FLOAT_EQ(g.s().pools[0].pos[1], 0.5f + 0.018f);
    EXPECT_FLOAT_EQ(g.s().pools[0].radius, 0.5f);
    EXPECT_LT(g.s().pools[1].radius, 4.0f) << "shrunk";
    EXPECT_GE(g.s().pools[1].radius, 4.0f * 0.65f * 0.65f * 0.65f * 0.65f - 1e-5f) << "at most four times";
    EXPECT_FLOAT_EQ(g.s().impact_pools[0].pos[1], 0.5f + 0.025f);
}

TEST(GroundNew, OnlyNewElementsAreTouchedAndAnUnreadableFloorMovesNothing) {
    Ground g;
    GoreDrop transient = drop_at(0, 2, 0);
    transient.transient = 1;
    g.s().drops = {drop_at(0, 2, 0), transient};
    g.place(0, 0, 0, 2);  // all indices at the end
    EXPECT_EQ(g.probe.queries, 0);
    EXPECT_FLOAT_EQ(g.s().drops[0].ground, -1.0f);
    g.place(0, 0, 0, 1);
    EXPECT_FLOAT_EQ(g.s().drops[1].ground, -1.0f) << "a transient drop stays as it is";
    g.probe.ok = false;
    g.place();
    EXPECT_FLOAT_EQ(g.s().drops[0].ground, -1.0f);
}

}  // namespace
}  // namespace qel::gore
