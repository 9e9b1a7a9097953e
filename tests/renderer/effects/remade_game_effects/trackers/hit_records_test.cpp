// The frame's hit records from the gore record's wounds: every field of a
// wound lands where the hit record keeps it, a frame without gore has 25
// empty slots, a wound's size is the reach the attack scale reads, and the
// reactions' frame takes the heroes' presence and table x, z and the
// frame's objects.
#include "runtime/renderer/effects/remade_game_effects/trackers/hit_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "runtime/scene/gore/gore_state.h"

namespace qel::effects {
namespace {

TEST(HitRecords, EachWoundIsItsSlotsHitRecord) {
    gore::GoreState g;
    gore::GoreWound& w = g.wounds[24];
    w = {0x80345678u, 3.5f, {0.1f, 0.2f, 0.3f}, {0.6f, -0.8f}, {1, 2, 3}, 4.5f, 0.75f};
    const auto hits = hit_records(&g);
    const SceneHit& h = hits[24];
    // The record's byte layout is the wound's.
    static_assert(sizeof(gore::GoreWound) == sizeof(SceneHit));
    EXPECT_EQ(std::memcmp(&h, &w, sizeof h), 0);
    EXPECT_EQ(h.victim, 0x80345678u);
    EXPECT_EQ(h.reach, 4.5f);
    EXPECT_EQ(h.strength, 0.75f);
    EXPECT_EQ(hits[0].victim, 0u);
    for (const SceneHit& e : hit_records(nullptr)) {
        EXPECT_EQ(e.victim, 0u);
        EXPECT_EQ(e.strength, 0.0f);
    }
}

TEST(HitRecords, TheReactionsFrameTakesHeroesObjectsAndHits) {
    scene::SceneFrame frame;
    auto g = std::make_shared<gore::GoreState>();
    g->wounds[3].node = 0x80200000u;
    frame.gore.full = g;
    frame.heroes_valid = true;
    frame.heroes[1].valid = 1;
    frame.heroes[1].b_34[0] = 7.0f;  // x at +0x34
    frame.heroes[1].b_3c = -2.0f;    // z at +0x3C
    frame.heroes[1].position[0] = 99.0f;
    frame.objects.resize(2);
    const scene::Mat34 view = {1, 0, 0, 0, 1, 0, 0, 0, 1, 4, 5, 6};
    const HitFrame f = hit_frame(frame, 12.5f, view);
    EXPECT_EQ(f.time, 12.5f);
    EXPECT_EQ(f.view, view);
    EXPECT_EQ(f.hits[3].victim, 0x80200000u);
    EXPECT_TRUE(f.heroes_valid);
    EXPECT_FALSE(f.heroes[0].valid);
    EXPECT_TRUE(f.heroes[1].valid);
    EXPECT_EQ(f.heroes[1].x, 7.0f);
    EXPECT_EQ(f.heroes[1].z, -2.0f);
    EXPECT_EQ(f.heroes[1].action, 0u) << "no action in the record";
    EXPECT_EQ(f.objects.data(), frame.objects.data()) << "the reactor rewrites the frame's own objects";
    EXPECT_EQ(f.objects.size(), 2u);
}


// A wound's size is the reach the attack scale measures the striking hero's
// distance in: b = max(size / 2, 1) widens the 30 units of a heavy move.
TEST(HitRecords, TheWoundsSizeIsTheReachOfTheAttackScale) {
    struct Case {
        const char* name;
        float size, hero_distance;
        float scale;
    };
    const Case cases[] = {
        {"size 2: 30 units", 2.0f, 29.0f, 1.8f},
        {"size 2: beyond 30", 2.0f, 45.0f, 1.0f},
        {"size 3: 45 units", 3.0f, 45.0f, 1.8f},
        {"size 10: 150 units", 10.0f, 149.0f, 1.8f},
        {"size 0.5: still 30", 0.5f, 29.0f, 1.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gore::GoreState g;
        gore::GoreWound& w = g.wounds[0];
        w.node = 0x80200000u;
        w.dir[0] = 1.0f;  // the blow travels along +x, away from the hero
        w.pos[0] = 100.0f;
        w.size = c.size;
        w.strength = 1.0f;
        HitFrame f;
        f.hits = hit_records(&g);
        f.heroes_valid = true;
        f.heroes[2] = {true, 100.0f - c.hero_distance, 0.0f, 70};  // a class-4 move
        EXPECT_FLOAT_EQ(hit_attack_scale(f, f.hits[0]), c.scale);
    }
}

// The striking hero's move comes from its captured record (+0xC8): the
// heaviest move right behind the blow scales the reaction by 1.8, a light
// one by 0.5, a hero that is not attacking leaves it at 1.
TEST(HitRecords, TheAttackScaleReadsTheHerosActionFromItsRecord) {
    const struct {
        std::uint32_t action;
        float scale;
    } cases[] = {{70, 1.8f}, {113, 1.8f}, {74, 0.5f}, {1, 1.0f}, {0, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        scene::SceneFrame frame;
        auto g = std::make_shared<gore::GoreState>();
        g->wounds[0].node = 0x80200000u;
        g->wounds[0].dir[0] = 1.0f;  // the blow travels along +x, away from the hero
        g->wounds[0].pos[0] = 100.0f;
        g->wounds[0].size = 2.0f;
        g->wounds[0].strength = 1.0f;
        frame.gore.full = g;
        frame.heroes_valid = true;
        frame.heroes[2].valid = 1;
        frame.heroes[2].b_34[0] = 90.0f;
        frame.heroes[2].b_c8 = c.action;
        const HitFrame f = hit_frame(frame, 1.0f, scene::Mat34{});
        EXPECT_FLOAT_EQ(hit_attack_scale(f, f.hits[0]), c.scale);
    }
}

}  // namespace
}  // namespace qel::effects
