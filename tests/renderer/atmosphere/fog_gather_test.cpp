// Fast objects become fog actors (not on a first or paused frame, not when
// they jump or creep, one of two close ones, stronger beside a hero); combat
// accents and gore bursts become the four heaviest blasts and publish the
// heroes; a light that flares up in view makes a blast and, by colour, a
// smoke event, and blocks new flares near it for four seconds.
#include "runtime/renderer/atmosphere/fog_gather.h"

#include <gtest/gtest.h>

namespace qel::atmosphere {
namespace {

FogMover mover(std::uint64_t id, float x, float z, float scale = 2) {
    FogMover m;
    m.identity = id;
    m.scale = scale;
    m.pos[0] = x, m.pos[1] = 0, m.pos[2] = z;
    return m;
}

constexpr float kDt = 1.0f / 60;

TEST(FogActors, OnlyObjectsMovingAtAPlausibleSpeedStirTheFog) {
    const std::vector<FogMover> before = {mover(1, 0, 0), mover(2, 20, 0), mover(3, 40, 0), mover(4, 60, 0)};
    std::vector<FogMover> now = before;
    now[0].pos[0] += 0.1f;   // 6 units/s: an actor
    now[1].pos[0] += 8;      // jumped (teleport)
    now[2].pos[0] += 0.02f;  // 1.2 units/s: too slow
    now[3].pos[0] += 0.1f;
    now[3].attachment = 5;   // attached objects are skipped
    const std::span<const FogMover> prev(before);
    FogHeroes none;
    FogParams out;
    fog_gather_actors(now, &prev, none, kDt, 0, false, out);
    ASSERT_EQ(out.actor_count, 1u);
    EXPECT_FLOAT_EQ(out.actors[0].pos[0], 0.1f);
    EXPECT_FLOAT_EQ(out.actors[0].radius, 1.0f);
    EXPECT_NEAR(out.actors[0].vel[0], 6.0f, 1e-3f);
    EXPECT_FLOAT_EQ(out.actors[0].strength, 0.3f);

    fog_gather_actors(now, nullptr, none, kDt, 0, false, out);  // first frame
    EXPECT_EQ(out.actor_count, 0u);
    fog_gather_actors(now, &prev, none, 0.00005f, 0, false, out);  // paused
    EXPECT_EQ(out.actor_count, 0u);
    const std::span<const FogMover> same(now);
    fog_gather_actors(now, &same, none, kDt, 0, false, out);
    EXPECT_EQ(out.actor_count, 0u);
    fog_gather_actors(now, &prev, none, kDt, -10, true, out);  // far above the known floor
    EXPECT_EQ(out.actor_count, 0u);
}

TEST(FogActors, OfTwoCloseActorsTheHigherScoreWinsAndHeroesRaiseTheScore) {
    const std::vector<FogMover> before = {mover(1, 0, 0), mover(2, 1, 0)};
    std::vector<FogMover> now = before;
    now[0].pos[2] += 0.2f;  // faster
    now[1].pos[2] += 0.1f;
    const std::span<const FogMover> prev(before);
    FogHeroes heroes;
    FogParams out;
    fog_gather_actors(now, &prev, heroes, kDt, 0, false, out);
    ASSERT_EQ(out.actor_count, 1u);
    EXPECT_FLOAT_EQ(out.actors[0].pos[0], 0.0f);
    EXPECT_NEAR(out.actors[0].vel[2], 6.5f, 1e-3f);  // horizontal speed limited to 6.5

    heroes.valid = true;
    heroes.slot[2].present = true;
    heroes.slot[2].feet[0] = 2.5f;  // within 2.5 of the slower one only
    fog_gather_actors(now, &prev, heroes, kDt, 0, false, out);
    ASSERT_EQ(out.actor_count, 1u);
    EXPECT_FLOAT_EQ(out.actors[0].pos[0], 1.0f);
    EXPECT_FLOAT_EQ(out.actors[0].strength, 0.48f);
}

TEST(FogBlasts, TheFourHeaviestAccentsAndBurstsBecomeBlasts) {
    std::vector<CombatAccent> accents(5);
    for (int i = 0; i < 5; ++i) {
        accents[i].type = 3;
        accents[i].size = 1.5f + float(i);
        accents[i].age = 0.1f;
        accents[i].pos[0] = float(i);
    }
    accents.push_back(accents[0]);
    accents.back().type = 2;  // only type 3 counts
    FogHeroes heroes;
    heroes.valid = true;
    heroes.slot[1].present = true;
    heroes.slot[1].feet[1] = 4;
    heroes.slot[1].pos[1] = 5;
    FogParams out;
    fog_gather_blasts(accents, {}, heroes, 12.5f, out);
    ASSERT_EQ(out.blast_count, 4u);
    EXPECT_FLOAT_EQ(out.blasts[0].pos[0], 4.0f);
    EXPECT_FLOAT_EQ(out.blasts[3].pos[0], 1.0f);
    EXPECT_FLOAT_EQ(out.blasts[0].radius, 12.1f);  // 1.8 x 5.5 + 2.2
    EXPECT_FLOAT_EQ(out.blasts[0].strength, 0.32f);
    const FogHeroFrame& h = fog_hero_frame();
    EXPECT_DOUBLE_EQ(h.stamp, 12.5);
    EXPECT_TRUE(h.present[1]);
    EXPECT_FALSE(h.present[0]);
    EXPECT_FLOAT_EQ(h.height[1], 5.0f);

    GoreBurst g;
    g.type = 7, g.size = 2, g.time = 12.0f, g.duration = 1;
    FogParams burst;
    fog_gather_blasts({}, std::vector<GoreBurst>{g}, heroes, 12.75f, burst);
    ASSERT_EQ(burst.blast_count, 1u);
    EXPECT_FLOAT_EQ(burst.blasts[0].radius, 4.2f);
    EXPECT_FLOAT_EQ(burst.blasts[0].phase, 0.5f);  // 0.75 s of max(1.5, 1)
}

VolumeParams view_with_light(float intensity, float r, float g, float b, float x = 0, float z = 10) {
    VolumeParams vp;
    vp.viewp[0] = vp.viewp[1] = 256;
    vp.screen[0] = 512, vp.screen[1] = 384;
    vp.light_count = 1;
    vp.lights[0].pos[0] = x, vp.lights[0].pos[2] = z;
    vp.lights[0].range = 12;
    vp.lights[0].intensity = intensity;
    vp.lights[0].color[0] = r, vp.lights[0].color[1] = g, vp.lights[0].color[2] = b;
    return vp;
}

TEST(FogLightTracker, AFlareInViewMakesABlastAndAnEventByItsColour) {
    FogLightTracker t(0x7F);
    FogParams out;
    float time = 5;
    for (int i = 0; i < 3; ++i, time += kDt) t.update(view_with_light(1, 1, 0.6f, 0.2f), time, kDt, i == 0, out);
    EXPECT_TRUE(t.blasts().empty());  // a steady torch never flares
    t.update(view_with_light(3, 1, 0.6f, 0.2f), time, kDt, false, out);
    ASSERT_EQ(t.blasts().size(), 1u);
    EXPECT_FLOAT_EQ(t.blasts()[0].radius, 3.0f);
    ASSERT_EQ(t.events().size(), 1u);
    EXPECT_EQ(t.events()[0].kind, FogSourceKind::BigExplosion);
    EXPECT_EQ(out.blast_count, 1u);
    time += kDt;
    t.update(view_with_light(1, 1, 0.6f, 0.2f), time, kDt, false, out);
    time += kDt;
    t.update(view_with_light(3, 1, 0.6f, 0.2f, 2), time, kDt, false, out);  // again within 6 units
    EXPECT_EQ(t.blasts().size(), 1u);
    EXPECT_TRUE(t.events().empty());
}

TEST(FogLightTracker, FlaresOutOfViewOrOfMaskedColoursMakeNoEvents) {
    struct Case {
        VolumeParams vp;
        std::uint32_t mask;
        std::size_t blasts, events;
    };
    const Case cases[] = {
        {view_with_light(3, 0.2f, 1, 0.2f), 0x7F, 1, 1},           // acid green
        {view_with_light(3, 0.2f, 1, 0.2f), 0x7F & ~0x04u, 1, 0},
        {view_with_light(3, 0.2f, 0.4f, 1), 0x7F & ~0x08u, 1, 0},  // blue
        {view_with_light(3, 1, 0.6f, 0.2f, 8, 10), 0x7F, 0, 0},   // |x fx / z| = 204.8 >= 0.4 x 512
        {view_with_light(3, 1, 0.6f, 0.2f, 0, 1), 0x7F, 0, 0},    // z not above 1
    };
    for (const Case& c : cases) {
        FogLightTracker t(c.mask);
        FogParams out;
        VolumeParams dark = c.vp;
        dark.light_count = 0;
        t.update(dark, 5, kDt, true, out);
        t.update(c.vp, 5 + kDt, kDt, false, out);
        EXPECT_EQ(t.blasts().size(), c.blasts);
        EXPECT_EQ(t.events().size(), c.events);
    }
}

}  // namespace
}  // namespace qel::atmosphere
