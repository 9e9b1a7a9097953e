#include "runtime/renderer/effects/remade_game_effects/trackers/hit_reactor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/renderer/effects/remade_game_effects/trackers/guest_tables.h"

namespace qel::effects {
namespace {

using testing::GuestTables;

constexpr std::uint32_t kVictim = 0x80300000u;

SceneHit hit_at(float time, float strength, float dx = 1, float dz = 0) {
    SceneHit h;
    h.victim = kVictim;
    h.time = time;
    h.dir[0] = dx;
    h.dir[1] = dz;
    h.point[0] = 10;
    h.point[2] = 0;
    h.reach = 2;
    h.strength = strength;
    return h;
}

TEST(HitShapes, WithoutSpecialEffectsAStrengthOneHitPushesHoldsAndWobbles) {
    HitReactor r;
    r.special_fx = 0;
    HitFrame f;
    f.hits[3] = hit_at(1.0f, 1.0f);  // L = 0.08, m = 0.13
    struct Case {
        float g;
        bool active;
        float hold, jolt;
    } cases[] = {
        {-0.01f, false, 0, 0},
        {0.0f, true, 1, 0.5f * 0.13f},
        {0.008f, true, 1, 0.13f},
        {0.079f, true, 1, 0.13f},
        {0.08f, true, 1, 0.13f},                                           // wobble starts at full
        {0.11f, true, 0.5f, 0.13f * std::cos(0.78f) * std::exp(-0.03f / 0.07f)},
        {0.14f, true, 0, 0.13f * std::cos(1.56f) * std::exp(-0.06f / 0.07f)},
        {0.319f, true, 0, 0.13f * std::cos(26 * 0.239f) * std::exp(-0.239f / 0.07f)},
        {0.321f, false, 0, 0},  // past 0.24 + L
    };
    for (const Case& c : cases) {
        f.time = 1.0f + c.g;
        const auto s = r.shapes(f);
        EXPECT_EQ(s[3].active, c.active) << c.g;
        EXPECT_NEAR(s[3].hold, c.hold, 1e-4f) << c.g;
        EXPECT_NEAR(s[3].jolt, c.jolt, 1e-4f) << c.g;
        EXPECT_FALSE(s[0].active);
    }
}

TEST(HitShapes, AttackScaleComesFromTheNearestHeroBehindTheBlow) {
    HitFrame f;
    f.heroes_valid = true;
    SceneHit h = hit_at(0, 1);  // blow along +x at (10, 0), b = 1
    struct Case {
        float x, z;
        std::uint32_t action;
        float want;
    } cases[] = {
        {0, 0, 70, 1.8f},    // behind the blow, within 30
        {20, 0, 70, 1.0f},   // in front of it
        {-25, 0, 70, 1.0f},  // 35 away: beyond the reach
        {-25, 0, 75, 0.5f},  // a light move reaches 60
        {5, 0, 64, 1.0f},
        {5, 0, 112, 1.4f},
        {5, 0, 200, 1.0f},   // not an attack
        {10, 0, 70, 1.8f},   // on the hit point: no direction test
    };
    for (const Case& c : cases) {
        f.heroes[1] = HitHero{true, c.x, c.z, c.action};
        EXPECT_FLOAT_EQ(hit_attack_scale(f, h), c.want) << c.x << " " << c.action;
    }
    // The nearest candidate wins.
    f.heroes[1] = HitHero{true, 0, 0, 75};
    f.heroes[2] = HitHero{true, 5, 0, 70};
    EXPECT_FLOAT_EQ(hit_attack_scale(f, h), 1.8f);
    f.heroes_valid = false;
    EXPECT_FLOAT_EQ(hit_attack_scale(f, h), 1.0f);
}

TEST(HitShapes, TheAttackScaleBoundsTheAmplitudeWithSpecialEffects) {
    struct Case {
        std::uint32_t action;
        float strength;
        float want_m;
    } cases[] = {
        {70, 1.0f, 0.234f},        // 1.8: 0.13 raised to 0.3 then capped at 1.8 x 0.13
        {70, 6.28571f, 0.5f},      // 0.5 stays
        {75, 1.0f, 0.065f},        // 0.5 halves it
        {64, 1.0f, 0.13f},         // 1 leaves it
    };
    for (const Case& c : cases) {
        HitReactor r;
        r.special_fx = 1;
        HitFrame f;
        f.heroes_valid = true;
        f.heroes[0] = HitHero{true, 0, 0, c.action};
        f.hits[0] = hit_at(1.0f, c.strength);
        const float a = hit_attack_scale(f, f.hits[0]);
        const float L = (0.035f * c.strength + 0.045f) * a;
        f.time = 1.0f + L;  // first instant of the wobble: jolt = m
        EXPECT_NEAR(r.shapes(f)[0].jolt, c.want_m, 1e-4f) << c.action;
        EXPECT_EQ(r.scales[0].victim, kVictim);
        EXPECT_FLOAT_EQ(r.scales[0].scale, a);
    }
}

// A switch left at -1 follows the special effects of the record the reactor
// was made with: any words but "0" and "off" make the hits react to the
// striking hero's move (a heavy move: 1.8 x 0.13); a reactor made without a
// record, or told its switch, ignores them.
TEST(HitShapes, AnUnsetSwitchFollowsTheRecordTheReactorWasMadeWith) {
    struct Case {
        const char* words;  // null: the record leaves it unset
        bool on;
    };
    const Case cases[] = {{"high", true}, {"1", true}, {"sparkly", true}, {"0", false},
                          {"off", false}, {"", false}, {nullptr, false}};
    HitFrame f;
    f.heroes_valid = true;
    f.heroes[0] = HitHero{true, 0, 0, 70};
    f.hits[0] = hit_at(1.0f, 1.0f);
    f.time = 1.05f;  // held either way: the jolt is the amplitude
    const auto jolt_of = [&f](HitReactor r) { return r.shapes(f)[0].jolt; };
    for (const Case& c : cases) {
        const RendererRecord record =
            c.words ? renderer_record_with({}, {{"QEL_SCENE_SPECIAL_FX", c.words}}) : RendererRecord{};
        EXPECT_NEAR(jolt_of(HitReactor(record)), c.on ? 0.234f : 0.13f, 1e-4f) << (c.words ? c.words : "unset");
    }
    const RendererRecord high = renderer_record_with({}, {{"QEL_SCENE_SPECIAL_FX", "high"}});
    HitReactor told(high);
    told.special_fx = 0;
    EXPECT_NEAR(jolt_of(told), 0.13f, 1e-4f);
    EXPECT_NEAR(jolt_of(HitReactor{}), 0.13f, 1e-4f);
}

TEST(HitOwner, TheVictimOrAnAncestorWithinElevenStepsOwnsTheObject) {
    GuestTables g;
    std::array<SceneHit, kHitSlots> hits{};
    std::array<HitReactionShape, kHitSlots> shapes{};
    hits[2].victim = kVictim;
    shapes[2].active = true;
    hits[5].victim = 0x80310000u;  // not active
    // A chain of 12 nodes from 0x80400000 up to the victim.
    for (std::uint32_t i = 0; i < 12; ++i)
        g.put32(0x400000 + 0x100 * i + 0x18, i == 11 ? kVictim : 0x80400000u + 0x100 * (i + 1));
    scene::SceneObject o;
    o.node = kVictim;
    EXPECT_EQ(HitReactor::owner(g.ram(), o, hits, shapes), 2);
    o.node = 0x80310000u;
    EXPECT_EQ(HitReactor::owner(g.ram(), o, hits, shapes), -1);
    o.node = 0x80500000u;
    o.node_18 = 0x80400000u + 0x100 * 2;  // reaches the victim on the 11th step
    EXPECT_EQ(HitReactor::owner(g.ram(), o, hits, shapes), 2);
    o.node_18 = 0x80400000u + 0x100 * 1;  // would need 12
    EXPECT_EQ(HitReactor::owner(g.ram(), o, hits, shapes), -1);
    o.node = 0x00500000u;  // not a guest pointer: its parents are not followed
    o.node_18 = kVictim;
    EXPECT_EQ(HitReactor::owner(g.ram(), o, hits, shapes), -1);
    o.node = 0;
    EXPECT_EQ(HitReactor::owner(g.ram(), o, hits, shapes), -1);
}

TEST(HitApply, TheVictimIsHeldThenSquashedAboutTheHitPoint) {
    GuestTables g;
    HitReactor r;
    r.special_fx = 0;
    std::vector<scene::SceneObject> objects(2);
    objects[0].node = kVictim;
    objects[0].part_index = 1;
    objects[0].world = scene::kMatIdentity;
    objects[0].world[9] = 10;  // at the hit point
    objects[1].node = 0x80600000u;  // a bystander
    objects[1].world = scene::kMatIdentity;
    HitFrame f;
    f.objects = objects;
    f.view = scene::kMatIdentity;
    f.view[11] = -5;
    f.hits[0] = hit_at(1.0f, 1.0f);
    f.time = 1.0f;
    r.apply(g.ram(), f);
    ASSERT_EQ(r.held.size(), 1u);
    EXPECT_TRUE(r.held.count((std::uint64_t{kVictim} << 32) | 1));
    // jolt o = 0.065 along x: x axis shortened, y stretched and leaning.
    const float o = 0.065f;
    const scene::Mat34& m = objects[0].world;
    EXPECT_NEAR(m[0], 1 - o, 1e-5f);
    EXPECT_NEAR(m[3], 0.35f * o, 1e-5f);
    EXPECT_NEAR(m[4], 1 + 0.5f * o, 1e-5f);
    EXPECT_NEAR(m[8], 1.0f, 1e-6f);
    EXPECT_NEAR(m[9], 10.0f, 1e-5f);  // the hit point stays put
    EXPECT_NEAR(objects[0].view[11], -5.0f, 1e-5f);
    EXPECT_NEAR(objects[0].view[0], 1 - o, 1e-5f);
    EXPECT_EQ(objects[1].world, scene::kMatIdentity);

    // The game moves the victim; while held it is drawn at the pose the hit began with.
    objects[0].world = scene::kMatIdentity;
    objects[0].world[9] = 12;
    f.time = 1.05f;
    r.apply(g.ram(), f);
    EXPECT_NEAR(objects[0].world[9], 10.0f, 1e-4f);

    // After the hit ends the pose is forgotten and left alone.
    objects[0].world = scene::kMatIdentity;
    f.time = 1.5f;
    r.apply(g.ram(), f);
    EXPECT_TRUE(r.held.empty());
    EXPECT_EQ(objects[0].world, scene::kMatIdentity);
}

}  // namespace
}  // namespace qel::effects
