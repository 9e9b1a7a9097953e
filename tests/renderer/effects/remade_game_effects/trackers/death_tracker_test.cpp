#include "runtime/renderer/effects/remade_game_effects/trackers/death_tracker.h"

#include <gtest/gtest.h>

#include "tests/renderer/effects/remade_game_effects/trackers/guest_tables.h"

namespace qel::effects {
namespace {

using testing::GuestTables;

// The actor type the tracker accepts; type 26 is turned away in the first test.
constexpr std::uint32_t kDeath = 27;

struct DeathFixture : ::testing::Test {
    GuestTables g;
    DeathFxTracker t;
    TrackerFrame f;
    std::vector<TrackerObject> objects;
    float time = 1.0f;

    DeathFixture() {
        t.set_force(0);
        f.mode = kModeGameplay;
    }
    // Hands over the objects anew each time, so a list replaced between steps is seen. The clock
    // moves before the update, making the first one run at 1.05.
    void step(float dt = 0.05f) {
        f.objects = objects;
        t.update(g.ram(), f, time += dt, true);
    }
};

TEST_F(DeathFixture, TableActorsNeedTypeStateIdAndAFinitePosition) {
    g.actor(0, kDeath, 0x11, 1, 0, 1, 3);
    g.actor(1, 26, 0x12, 1, 0, 1, 3);               // not Death
    g.actor(2, kDeath, 0x13, 1, 0, 1, 0);           // inactive
    g.actor(3, kDeath, 0, 1, 0, 1, 3);              // no id
    g.actor(4, kDeath, 0x15, NAN, 0, 1, 3);         // not finite
    g.actor(5, kDeath, 0x16, 2, 0, 2, 8);
    g.actor(6, kDeath, 0x17, 3, 0, 3, 10);
    step();
    ASSERT_EQ(t.actors.size(), 3u);
    const DeathActor& a = t.actors[0];
    // The key joins the table slot, shifted up 16 bits, with the id: slot 5 and id 0x16 give
    // 0xD1050016.
    EXPECT_EQ(a.key, ((0ull << 16) + 0x11u) | 0xD1000000u);
    EXPECT_EQ(a.source, 0x01FF);
    EXPECT_TRUE(a.other_state);
    EXPECT_FLOAT_EQ(a.strength, 1.05f);
    EXPECT_FLOAT_EQ(a.height, 5.8f);
    EXPECT_FLOAT_EQ(a.spread, 1.75f);
    EXPECT_FLOAT_EQ(a.centre[1], 0.52f * 5.8f);
    EXPECT_TRUE(t.actors[1].state8);
    EXPECT_FLOAT_EQ(t.actors[1].strength, 0.42f);
    EXPECT_EQ(t.actors[1].key, ((5ull << 16) + 0x16u) | 0xD1000000u);
    EXPECT_TRUE(t.actors[2].state10);
    EXPECT_TRUE(t.actors[2].entered10);
    EXPECT_FLOAT_EQ(t.actors[2].strength, 1.15f);
    // The actor is still in state 10, but entered10 holds only for the update that first sees it
    // there.
    step();
    EXPECT_FALSE(t.actors[2].entered10);
    // Only in gameplay and while enabled.
    f.mode = 0x4001;
    step();
    EXPECT_TRUE(t.actors.empty());
}

TEST_F(DeathFixture, AFarActorIsReportedOnlyWhenItsBodyIsDrawn) {
    const std::uint32_t id = 0x80300000u;
    g.actor(0, kDeath, id, 70, 0, 0, 3);
    // At 70 units the actor is too far from the camera target to be reported without a drawn body.
    step();
    EXPECT_TRUE(t.actors.empty());

    // Its body: a node whose parent chain reaches the actor, and a child of it.
    g.put32(0x300200 + 0x18, 0x80300300u);
    g.put32(0x300300 + 0x18, id);
    // The first object reaches the actor through the two links in guest RAM. The second names the
    // first as its parent, whose own link in RAM is zero, so it can only join through the ids
    // already found. The third is drawn earliest but must not supply the ground position.
    objects = {
        {0x80300100u, 0x80300200u, {71, 0.2f, 0}, 3},
        {0x80300400u, 0x80300100u, {71.5f, 3.0f, 0}, 5},
        {0x80300500u, 0x80300600u, {0, 0, 0}, 1},  // someone else
    };
    step();
    ASSERT_EQ(t.actors.size(), 1u);
    const DeathActor& a = t.actors[0];
    EXPECT_TRUE(a.matched);
    EXPECT_TRUE(a.current());
    EXPECT_FLOAT_EQ(a.ground[0], 71.0f);  // the body part drawn first
    // The height of the ground is not taken from the body part, whose y is 0.2.
    EXPECT_FLOAT_EQ(a.ground[1], 0.0f);
    EXPECT_FLOAT_EQ(a.height, 4.8f);      // 3.0 + 1.4, at least 4.8
    EXPECT_TRUE(t.ids.count(0x80300100u));
    EXPECT_TRUE(t.ids.count(0x80300400u));
    EXPECT_FALSE(t.ids.count(0x80300500u));
}

TEST_F(DeathFixture, VelocityIsSmoothedAndAJumpRestartsIt) {
    g.actor(0, kDeath, 9, 0, 0, 0, 3);
    step();
    EXPECT_FLOAT_EQ(t.actors[0].speed, 0.0f);
    g.actor(0, kDeath, 9, 1, 0, 0, 3);
    step(0.05f);
    const DeathActor& a = t.actors[0];
    EXPECT_NEAR(a.velocity[0], 10.0f, 1e-3f);  // 20 units/s, half way at dt 0.05
    EXPECT_NEAR(a.speed, 10.0f, 1e-3f);
    EXPECT_NEAR(a.moved, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(a.previous[0], 0.0f);
    // Same slot and id, so this is the same actor; 19 units in 0.05 s would be 380 units/s, so it
    // is taken as a jump and previous moves along with it.
    g.actor(0, kDeath, 9, 20, 0, 0, 3);
    step(0.05f);
    EXPECT_FLOAT_EQ(t.actors[0].previous[0], 20.0f);
    EXPECT_FLOAT_EQ(t.actors[0].speed, 0.0f);
}

TEST_F(DeathFixture, AForcedDeathWalksUpToHeroZero) {
    t.set_force(2);
    f.heroes_valid = true;
    f.heroes[0].valid = true;
    f.heroes[0].id = 5;
    f.heroes[0].pos[0] = 3;
    f.heroes[0].top = 6.0f;
    step();
    ASSERT_EQ(t.actors.size(), 1u);
    EXPECT_EQ(t.actors[0].key, 0xD0000000u);
    EXPECT_EQ(t.actors[0].source, 0);
    // 6 x 1.24 is 7.44, above the cap of 7.2.
    EXPECT_FLOAT_EQ(t.actors[0].height, 7.2f);  // 6 x 1.24 capped
    EXPECT_FLOAT_EQ(t.actors[0].ground[0], 3 - 0.9f * 14);
    EXPECT_FLOAT_EQ(t.actors[0].ground[2], -0.42f * 14);
    // With the step above, this loop brings the count to 84 frames.
    for (int i = 2; i < 85; ++i) step();
    step();  // frame 85: not there yet
    EXPECT_LT(t.actors[0].ground[0], 3.0f - 0.1f);
    step();  // frame 86
    EXPECT_FLOAT_EQ(t.actors[0].ground[0], 3.0f);
    EXPECT_FLOAT_EQ(t.actors[0].ground[2], 0.0f);

    // Without heroes in the frame, the first hero in guest RAM stands in.
    f.heroes_valid = false;
    g.put32(0x21E3FC, 77);
    g.put3(0x21E424, 1, 2, 3);
    // The hero stands at y = 2, so the top would have to exceed 3 to be used.
    g.putf(0x21E438, 2.5f);  // not above y + 1: the default height
    t.set_force(1);
    step();
    ASSERT_EQ(t.actors.size(), 1u);
    EXPECT_EQ(t.actors[0].id, 77u);
    EXPECT_FLOAT_EQ(t.actors[0].height, 5.4f);
    EXPECT_FLOAT_EQ(t.actors[0].ground[0], 1.0f);
}

}  // namespace
}  // namespace qel::effects
