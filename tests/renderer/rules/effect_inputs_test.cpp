/*
 * Builds node chains, boxes and RAM words by hand and checks the rules that turn them into effect
 * values for a draw. The flash, exemption and glow rules start from a scene object and climb its
 * ancestors, while the pool rule works from the object's box and the override rule from its
 * texture id and selector. The cases sit on the edges: the last age, ancestor, width or id
 * accepted and the first refused. GoreExemption keeps a cache between calls, so begin_frame comes
 * before its queries.
 */
#include "runtime/renderer/rules/effect_inputs.h"

#include <gtest/gtest.h>

#include "tests/renderer/rules/ram_fixture.h"

namespace qel::scene_render::rules {
namespace {

// An object whose node has a chain of `depth` ancestors 0x80010000 + 0x100 k.
struct Chain {
    TestRam t;
    scene::SceneObject object;
    static std::uint32_t node(int k) { return 0x80010000u + 0x100u * std::uint32_t(k); }
    explicit Chain(int depth) {
        object.node = node(0);
        // The first parent is held in the object itself, while links from node 1 upward live in
        // RAM. With depth 3, RAM holds the links 1 to 2 and 2 to 3 but none for node 0.
        object.node_18 = depth > 0 ? node(1) : 0;
        for (int k = 1; k < depth; ++k) t.u32(node(k) + 0x18, node(k + 1));
        object.world = scene::kMatIdentity;
    }
};

TEST(HitFlash, AgeWindowAndStrength) {
    Chain c(0);
    struct Case {
        float age;
        float scale;
        std::uint32_t strength;
    };
    // Strength falls with the square of the time left: at age 0.07 half of the 0.14 window
    // remains, and 255 * 0.5 * 0.5 = 63.75 is cut to 63. A scale of 3 does not push it past 255,
    // and a hit timed after now gives nothing.
    const Case cases[] = {{0.0f, 1.0f, 255}, {0.0f, 3.0f, 255}, {0.07f, 1.0f, 63}, {0.139f, 1.0f, 0},
                          {0.14f, 1.0f, 0},  {-0.01f, 1.0f, 0}};
    for (const Case& k : cases) {
        const SceneHit hit{Chain::node(0), 10.0f - k.age, 1.0f, 0.5f, 0.0f};
        const AttackScale scale = [&](const SceneHit&) { return k.scale; };
        const HitFlash f = hit_flash(c.t.ram, c.object, {&hit, 1}, 10.0f, false, scale);
        EXPECT_EQ(f.strength, k.strength) << k.age;
        const bool active = k.age >= 0 && k.age < 0.14f;
        // Colour follows the window, not the strength: at 0.139 the strength is already 0 but the
        // colour is still set. The hit's 1.0, 0.5, 0.0 pack from the low byte up as 0xFF, 0x7F, 0.
        EXPECT_EQ(f.colour, active ? 0x7FFFu : 0u) << k.age;
    }
    const SceneHit hit{Chain::node(0), 10.0f, 1, 1, 1};
    EXPECT_EQ(hit_flash(c.t.ram, c.object, {&hit, 1}, 10.0f, true, {}).strength, 0u) << "hit-quiet frame";
}

TEST(HitFlash, ReachesElevenAncestorsButNotTheTwelfth) {
    // The chain runs on past the twelfth ancestor, so the miss at 12 comes from the walk's limit
    // and not from the chain's end.
    Chain c(14);
    for (int k = 1; k <= 12; ++k) {
        const SceneHit hit{Chain::node(k), 10.0f, 0, 0, 1};
        const HitFlash f = hit_flash(c.t.ram, c.object, {&hit, 1}, 10.0f, false, {});
        EXPECT_EQ(f.strength, k <= 11 ? 255u : 0u) << "ancestor " << k;
    }
}

TEST(HitFlash, QuietFrameNeedsEnhancementBitAndARecentHit) {
    const SceneHit hits[] = {{0x80001000, 9.861f, 1, 0, 0}};
    const SceneHit old[] = {{0x80001000, 9.86f, 1, 0, 0}};
    const SceneHit no_node[] = {{0, 10.0f, 1, 0, 0}};
    EXPECT_FALSE(frame_hit_quiet(hits, 10.0f, effective_enhancements(1, 0x400F, false)));
    EXPECT_TRUE(frame_hit_quiet(old, 10.0f, 1));
    EXPECT_TRUE(frame_hit_quiet(no_node, 10.0f, 1));
    EXPECT_TRUE(frame_hit_quiet(hits, 10.0f, effective_enhancements(1, 0x400C, false))) << "not in play";
    EXPECT_TRUE(frame_hit_quiet(hits, 10.0f, effective_enhancements(1, 0x400F, true))) << "exact path";
    EXPECT_TRUE(frame_hit_quiet(hits, 10.0f, effective_enhancements(2, 0x400F, false))) << "bit 0 clear";
}

TEST(GoreExemption, ObjectsUnderAGeneratorAreExemptAndTheWalkIsCached) {
    Chain c(5);
    GoreExemption gore;
    gore.begin_frame({Chain::node(3), 0x80FF0000u});
    EXPECT_TRUE(gore.exempt(c.t.ram, c.object));
    // A sibling under the same parent: the cache answers without reading RAM
    // further up (the chain above node 1 is cut to prove it).
    c.t.u32(Chain::node(1) + 0x18, 0);
    scene::SceneObject sibling = c.object;
    // The copied node_18 still names node 1, so the shared parent is what the cache can match; the
    // sibling's own node is new.
    sibling.node = 0x80020000;
    EXPECT_TRUE(gore.exempt(c.t.ram, sibling));
    gore.begin_frame({Chain::node(3)});
    EXPECT_FALSE(gore.exempt(c.t.ram, c.object)) << "a new frame forgets, and the cut chain no longer reaches";
    gore.begin_frame({});
    EXPECT_FALSE(gore.exempt(c.t.ram, c.object));
    float pigment[8][4] = {};
    EXPECT_EQ(stain_flag(pigment), 0u);
    pigment[5][3] = 0.002f;
    EXPECT_EQ(stain_flag(pigment), 1u);
}

TEST(SpawnerGlow, FoundByAncestorWithABoundedBox) {
    Chain c(4);
    const SpawnerRecord spawners[] = {{Chain::node(2), 3, 1, 0xF, 2.0f, 0.5f, 7.0f}, {0x80FF0000, 1, 1, 0, 0, 0, 0}};
    LocalBounds local;
    local.min[0] = -2, local.min[1] = 0, local.min[2] = -1;
    local.max[0] = 2, local.max[1] = 6, local.max[2] = 1;
    SpawnerGlow glow;
    ASSERT_TRUE(spawner_glow(c.t.ram, c.object, spawners, local, true, false, glow));
    EXPECT_EQ(glow.flash_bits, 3u << 24 | 1u << 26 | 1u << 28 | 7u << 29);
    EXPECT_FLOAT_EQ(glow.box[3], 2.0f);
    EXPECT_FLOAT_EQ(glow.values[2], 7.0f);
    EXPECT_FLOAT_EQ(glow.values[3], 6.0f);
    // The width becomes 200.5. It is put back before the last check, so that refusal comes from
    // the spawner sitting on the fourth ancestor.
    local.min[0] = -100.5f;
    local.max[0] = 100.0f;
    EXPECT_FALSE(spawner_glow(c.t.ram, c.object, spawners, local, false, false, glow)) << "wider than 200";
    local.min[0] = -2;
    local.max[0] = 2;
    Chain far(6);
    const SpawnerRecord high[] = {{Chain::node(4), 3, 1, 0, 0, 0, 0}};
    EXPECT_FALSE(spawner_glow(far.t.ram, far.object, high, local, false, false, glow)) << "only three ancestors";
}

TEST(AcidPool, RadiusMustLieStrictlyBetweenTheLimits) {
    scene::SceneObject ooze;
    ooze.node = 0x80012340;
    ooze.world = scene::kMatIdentity;
    struct Case {
        float half_width;
        bool pool;
    };
    // Both limits are excluded. The box is 0.1 deep each way throughout, so the radius follows the
    // wider half extent: an average at 0.21 would be 0.155 and fail.
    for (const Case k : {Case{0.2f, false}, Case{0.21f, true}, Case{39.9f, true}, Case{40.0f, false}}) {
        LocalBounds b;
        b.min[0] = -k.half_width, b.min[1] = 0, b.min[2] = -0.1f;
        b.max[0] = k.half_width, b.max[1] = 0.3f, b.max[2] = 0.1f;
        AcidPool pool;
        EXPECT_EQ(acid_pool(ooze, b, false, pool), k.pool) << k.half_width;
        if (k.pool) {
            EXPECT_FLOAT_EQ(pool.pool[1], 0.3f);
            EXPECT_GE(pool.phase, 0.0f);
            EXPECT_LT(pool.phase, 1.0f);
        } else {
            EXPECT_EQ(pool.phase, 0.0f);
        }
    }
}

TEST(OverrideRange, WindowsOfTheTextureWords) {
    TestRam t;
    t.u32(0x22FE94, 0x00030010);
    t.u32(0x21CF78, 0x00040000);
    t.u32(0x22FE90, 0xFFFFFFFFu);
    struct Case {
        std::uint32_t id;
        std::int16_t selector;
        bool flag;
    };
    // The first word opens a window of ten ids, 0x30010 to 0x30019; the second reaches 14 past its
    // base, to 0x4000E. Selectors -3 and -4 pass but -2 does not, and an id equal to the third
    // word's 0xFFFFFFFF is no match.
    const Case cases[] = {{0x00030010, -3, true},  {0x00030019, -4, true}, {0x0003001A, -3, false},
                          {0x0003000F, -3, false}, {0x0004000E, -3, true}, {0x0004000F, -3, false},
                          {0x00030010, -2, false}, {0, -3, false},         {0xFFFFFFFFu, -3, false}};
    for (const Case& k : cases) {
        scene::SceneObject o;
        o.extra_texture = k.id;
        o.node_2c = k.selector;
        EXPECT_EQ(override_range_flag(t.ram, o), k.flag) << std::hex << k.id << " " << k.selector;
    }
}

}  // namespace
}  // namespace qel::scene_render::rules
