/*
 * Checks the life of a decal on the CPU: fx_decal fills in a description from its kind, DecalPool
 * merges, replaces, evicts and measures wetness, and fx_decal_from_event turns a game event into
 * pool entries. Times are absolute seconds passed in by the caller, so a decal ends at birth +
 * life and no test depends on a real clock. Many cases place decals 10 or more apart so that they
 * cannot merge by accident. Tables hold one case per row, usually with a fresh pool, so a failure
 * names its row.
 */
#include "runtime/renderer/effects/remade_game_effects/decal_pool.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel::effects {
namespace {

// Builds a decal with the defaults of its kind. The seed is fixed and non-zero because fx_decal
// changes a seed of 0 to 1.
DecalDesc at(DecalKind kind, float x, float y, float z, float radius, float birth, std::uint32_t seed = 5) {
    const float p[3] = {x, y, z};
    return fx_decal(kind, p, radius, birth, seed);
}

TEST(FxDecal, DefaultsPerKind) {
    // One row per kind; of the tint only the red channel is compared. The last row casts 12, which
    // is none of the kinds above it, to pin the values an unlisted kind falls back to.
    const struct {
        DecalKind kind;
        float life, fade_out, fade_in, opacity, glow, wet, tint_r;
    } rows[] = {
        {DecalKind::scorch, 150, 30, 0.9f, 0.88f, 1.0f, 0, 0.11f},
        {DecalKind::blood, 110, 35, 0.12f, 0.86f, 0, 1.0f, 0.36f},
        {DecalKind::acid, 80, 25, 0.12f, 0.8f, 0.8f, 0.8f, 0.42f},
        {DecalKind::cracks, 400, 90, 0.12f, 0.92f, 0, 0, 0.26f},
        {DecalKind::footprint, 16, 9, 0.12f, 0.8f, 0, 1.0f, 0.34f},
        {DecalKind::rune, 2.6f, 1.2f, 0.18f, 1.0f, 1.5f, 0, 0.55f},
        {DecalKind::frost, 120, 40, 0.12f, 0.9f, 0.9f, 0, 0.62f},
        {DecalKind::wet_patch, 40, 22, 0.12f, 0.85f, 0, 1.0f, 0.55f},
        {static_cast<DecalKind>(12), 60, 10, 0.12f, 0.8f, 0, 0, 0.2f},
    };
    for (const auto& r : rows) {
        const DecalDesc d = at(r.kind, 1, 2, 3, 1, 10);
        const int k = static_cast<int>(r.kind);
        EXPECT_FLOAT_EQ(d.life, r.life) << k;
        EXPECT_FLOAT_EQ(d.fade_out, r.fade_out) << k;
        EXPECT_FLOAT_EQ(d.fade_in, r.fade_in) << k;
        EXPECT_FLOAT_EQ(d.opacity, r.opacity) << k;
        EXPECT_FLOAT_EQ(d.glow, r.glow) << k;
        EXPECT_FLOAT_EQ(d.wet, r.wet) << k;
        EXPECT_FLOAT_EQ(d.tint[0], r.tint_r) << k;
        // A scorch is born 0.7 s after the time passed in; the other kinds start at once.
        EXPECT_FLOAT_EQ(d.birth, r.kind == DecalKind::scorch ? 10.7f : 10.0f) << k;
        EXPECT_FLOAT_EQ(d.down, r.kind == DecalKind::footprint ? 1.1f : 2.4f) << k;
        EXPECT_FLOAT_EQ(d.up, 0.5f) << k;
        EXPECT_FLOAT_EQ(d.flip, 1) << k;
        EXPECT_EQ(d.kind, r.kind);
    }
}

TEST(FxDecal, DepthSeedAndAngle) {
    // The depth below the mark grows with the radius between two limits: 1.3 x 3 = 3.9 is used as
    // it is, while 1.3 x 1 comes out as 2.4 and 1.3 x 5 = 6.5 as 5.
    EXPECT_FLOAT_EQ(at(DecalKind::blood, 0, 0, 0, 1, 0).down, 2.4f);
    EXPECT_FLOAT_EQ(at(DecalKind::blood, 0, 0, 0, 3, 0).down, 3.9f);
    EXPECT_FLOAT_EQ(at(DecalKind::blood, 0, 0, 0, 5, 0).down, 5.0f);
    EXPECT_EQ(at(DecalKind::blood, 0, 0, 0, 1, 0, 0).seed, 1u);
    EXPECT_FLOAT_EQ(at(DecalKind::blood, 0, 0, 0, 1, 0, 0).angle, decal_angle(1));
    // The angle hash worked by hand for seed 1.
    std::uint32_t x = 0x9E3779B1u ^ 0xCAD3F1CDu;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    x *= 0x297A2D39u;
    // The hash's last step, x ^= x >> 15, is folded into the shift by 8, which gives the two
    // shifts 8 and 23. The 24 bits left, divided by 2^24, lie in [0, 1) and are scaled to a full
    // turn.
    EXPECT_NEAR(decal_angle(1), static_cast<double>((x >> 8) ^ (x >> 23)) / 16777216.0 * 6.283185307, 1e-5);
    for (std::uint32_t s = 1; s < 200; ++s) {
        EXPECT_GE(decal_angle(s), 0.0f);
        // The limit is slightly above two pi, because rounding to float may lift the largest
        // angles to it.
        EXPECT_LT(decal_angle(s), 6.2832f);
    }
}

TEST(DecalLifeFade, RampsAtBothEnds) {
    // The decal ends at 10 + 110 = 120. At 10.06 it is 0.06 / 0.12 = half faded in; at 102.5 there
    // are 17.5 of the 35 fade-out seconds left, again a half.
    DecalDesc d = at(DecalKind::blood, 0, 0, 0, 1, 10);  // life 110, in 0.12, out 35
    const std::pair<float, float> cases[] = {
        {9.99f, 0}, {10, 0}, {10.06f, 0.5f}, {11, 1}, {102.5f, 0.5f}, {119.99f, 0.01f / 35}, {120, 0},
    };
    for (const auto& [now, want] : cases) EXPECT_NEAR(decal_life_fade(d, now), want, 1e-3) << now;
    // Fades of length zero must not lead to a division by zero: the decal is at full strength from
    // the moment of birth until its end.
    d.fade_in = 0;
    d.fade_out = 0;
    EXPECT_FLOAT_EQ(decal_life_fade(d, 10), 1);
    EXPECT_FLOAT_EQ(decal_life_fade(d, 119.9f), 1);
}

TEST(DecalPool, RefusesInvalidDecals) {
    DecalPool pool(4);
    DecalDesc d = at(DecalKind::blood, 0, 0, 0, 1, 0);
    d.life = 0;
    EXPECT_FALSE(pool.add(d, 0));
    // Starts again from a valid decal, so that the radius alone is the reason for the next
    // refusals.
    d = at(DecalKind::blood, 0, 0, 0, 1, 0);
    d.radius = 0;
    EXPECT_FALSE(pool.add(d, 0));
    // Comparisons with NaN are false, so a plain test for radius <= 0 would let this one in.
    d.radius = std::nanf("");
    EXPECT_FALSE(pool.add(d, 0));
    EXPECT_TRUE(pool.items().empty());
    // A capacity of 0 is raised to 1, so a pool has room for at least one decal.
    EXPECT_EQ(DecalPool(0).capacity(), 1u);
}

TEST(DecalPool, RepeatedHitsDeepenOneMark) {
    DecalPool pool(8);
    ASSERT_TRUE(pool.add(at(DecalKind::blood, 0, 0, 0, 1, 10), 10));
    // 0.28 away on the ground, 0.5 higher and 0.5 s later still counts as the same mark. A merge
    // adds 0.05 opacity, 0.86 to 0.91, and returns true although no entry is added.
    EXPECT_TRUE(pool.add(at(DecalKind::blood, 0.2f, 0.5f, 0.2f, 1, 10.5f), 10.5f));
    ASSERT_EQ(pool.items().size(), 1u);
    EXPECT_FLOAT_EQ(pool.items()[0].opacity, 0.91f);
    for (int i = 0; i < 5; ++i) pool.add(at(DecalKind::blood, 0, 0, 0, 1, 10.6f), 10.6f);
    EXPECT_FLOAT_EQ(pool.items()[0].opacity, 1.0f);  // capped

    // Each row breaks a single merge condition and keeps the others, so two entries prove that
    // this condition alone keeps the marks apart.
    const struct {
        const char* what;
        DecalDesc d;
        float now;
    } apart[] = {
        {"after 0.8 s", at(DecalKind::blood, 0, 0, 0, 1, 10.81f), 10.81f},
        {"other kind", at(DecalKind::acid, 0, 0, 0, 1, 10.1f), 10.1f},
        {"too far", at(DecalKind::blood, 0.6f, 0, 0, 1, 10.1f), 10.1f},
        {"too high", at(DecalKind::blood, 0, 1.5f, 0, 1, 10.1f), 10.1f},
        {"much bigger", at(DecalKind::blood, 0, 0, 0, 1.7f, 10.1f), 10.1f},
    };
    for (const auto& c : apart) {
        DecalPool p(8);
        p.add(at(DecalKind::blood, 0, 0, 0, 1, 10), 10);
        EXPECT_TRUE(p.add(c.d, c.now)) << c.what;
        EXPECT_EQ(p.items().size(), 2u) << c.what;
    }
}

// The weak mark goes in first, so 0.8 can only come from the newcomer: keeping the old glow would
// give 0.2 and adding them 1.0.
TEST(DecalPool, MergeTakesTheStrongerGlow) {
    DecalPool pool(8);
    DecalDesc a = at(DecalKind::acid, 0, 0, 0, 1, 0);
    a.glow = 0.2f;
    pool.add(a, 0);
    pool.add(at(DecalKind::acid, 0, 0, 0, 1, 0), 0);
    EXPECT_FLOAT_EQ(pool.items()[0].glow, 0.8f);
}

TEST(DecalPool, FullPoolReplacesWhatEndsFirstOrRefuses) {
    DecalPool pool(3);
    // Cracks live 400 s, so these three end at 400, 401 and 402. The footprint below would end at
    // 18, before all of them.
    for (int i = 0; i < 3; ++i) pool.add(at(DecalKind::cracks, 10.0f * static_cast<float>(i), 0, 0, 1, static_cast<float>(i)), 2);
    // A 16-second footprint would end first: refused.
    EXPECT_FALSE(pool.add(at(DecalKind::footprint, 50, 0, 0, 1, 2), 2));
    // A new crack replaces the oldest crack in place.
    EXPECT_TRUE(pool.add(at(DecalKind::cracks, 70, 0, 0, 1, 3), 3));
    ASSERT_EQ(pool.items().size(), 3u);
    EXPECT_FLOAT_EQ(pool.items()[0].pos[0], 70);
    EXPECT_FLOAT_EQ(pool.items()[1].pos[0], 10);
    // The same end is replaced (first one on ties).
    EXPECT_TRUE(pool.add(at(DecalKind::cracks, 90, 0, 0, 1, 1), 3));
    EXPECT_FLOAT_EQ(pool.items()[1].pos[0], 90);
}

TEST(DecalPool, EvictOneRemovesWhatEndsFirstKeepingOrder) {
    DecalPool pool(4);
    pool.add(at(DecalKind::blood, 0, 0, 0, 1, 5), 5);
    pool.add(at(DecalKind::footprint, 10, 0, 0, 1, 5), 5);
    pool.add(at(DecalKind::cracks, 20, 0, 0, 1, 5), 5);
    // The ends are 115, 21 and 405, so the middle entry goes and the other two close up without
    // changing order.
    pool.evict_one();
    ASSERT_EQ(pool.items().size(), 2u);
    EXPECT_EQ(pool.items()[0].kind, DecalKind::blood);
    EXPECT_EQ(pool.items()[1].kind, DecalKind::cracks);
    pool.clear();
    // On an empty pool this does nothing.
    pool.evict_one();
    EXPECT_TRUE(pool.items().empty());
}

TEST(DecalPool, WetnessFromBloodAcidAndWetPatchesOnly) {
    DecalPool pool(16);
    float x = 0;
    for (DecalKind k : {DecalKind::scorch, DecalKind::cracks, DecalKind::footprint, DecalKind::rune,
                        DecalKind::frost}) {
        pool.add(at(k, x, 0, 0, 2, 0), 0);
        // The kind decides, not the wet field: a footprint has wet 1.0 and still counts as dry
        // here.
        EXPECT_EQ(pool.wetness_at(x, 0, 0, 5), 0) << static_cast<int>(k);
        x += 10;
    }
    pool.add(at(DecalKind::blood, 100, 0, 0, 2, 0), 0);
    pool.add(at(DecalKind::wet_patch, 100, 0, 0.5f, 2, 0), 0.9f);  // not merged: another kind
    pool.add(at(DecalKind::acid, 200, 0, 0, 2, 0), 0);
    // Wetness follows opacity, not opacity x wet: the acid on the next line has 0.8 for both and
    // gives 0.8, not 0.64.
    EXPECT_FLOAT_EQ(pool.wetness_at(100, 0, 0, 5), 0.86f);  // the stronger of blood and wet patch
    EXPECT_FLOAT_EQ(pool.wetness_at(200, 1.5f, 0, 5), 0.8f);
    EXPECT_EQ(pool.wetness_at(200, 1.6f, 0, 5), 0);   // too high
    EXPECT_EQ(pool.wetness_at(201.41f, 0, 0, 5), 0);  // beyond 0.7 radius
    // Halfway through the 0.12 s fade-in the blood gives 0.86 x 0.5 = 0.43, just above the wet
    // patch at 0.425.
    EXPECT_NEAR(pool.wetness_at(100, 0, 0, 0.06f), 0.43f, 1e-3);  // fading in
    // Both marks have ended by then, the blood at 110 and the wet patch at 40.
    EXPECT_EQ(pool.wetness_at(100, 0, 0, 200), 0);
}

TEST(DecalFromEvent, ElementsLeaveTheirDecals) {
    // Count, size and speed act as thresholds as well as inputs to the radius: two small fire
    // particles leave nothing, while twenty or one big one leave a scorch. Where the radius is 0
    // the kind column is not read.
    const struct {
        const char* what;
        std::uint8_t element;
        std::uint32_t count;
        float size, speed;
        DecalKind kind;
        float radius;  // 0: nothing
    } cases[] = {
        {"fire few small", 1, 2, 0.5f, 0, DecalKind::scorch, 0},
        {"fire big", 1, 1, 1.2f, 0, DecalKind::scorch, 1.02f},
        {"fire many", 1, 20, 0.1f, 0, DecalKind::scorch, 1.6f},
        {"magic", 3, 3, 0.1f, 0, DecalKind::rune, 0.9f},
        {"magic 7", 7, 3, 0.5f, 0, DecalKind::rune, 1.3f},
        {"acid", 4, 3, 0, 0, DecalKind::acid, 0.69f},
        {"water few", 5, 3, 0, 0, DecalKind::wet_patch, 0},
        {"water", 5, 10, 0, 0, DecalKind::wet_patch, 1.05f},
        {"blood", 6, 2, 0, 0, DecalKind::blood, 0.5f},
        {"blood one", 6, 1, 0, 0, DecalKind::blood, 0},
        {"stone slow", 8, 20, 0, 0.7f, DecalKind::cracks, 0},
        {"stone", 8, 10, 0, 0.8f, DecalKind::cracks, 1.0f},
        {"ice", 9, 3, 0, 0, DecalKind::frost, 0.8f},
        {"none", 0, 50, 2, 2, DecalKind::scorch, 0},
        {"unknown", 10, 50, 2, 2, DecalKind::scorch, 0},
    };
    for (const auto& c : cases) {
        DecalPool pool(8);
        FxEvent e;
        e.position[0] = 3;
        e.position[2] = 4;
        e.count = c.count;
        e.size = c.size;
        e.speed = c.speed;
        e.element = c.element;
        e.colour[0] = 0.2f;
        e.colour[1] = 0.01f;
        e.colour[2] = 0.4f;
        fx_decal_from_event(pool, e, 20, 7);
        if (c.radius == 0) {
            EXPECT_TRUE(pool.items().empty()) << c.what;
            continue;
        }
        ASSERT_EQ(pool.items().size(), 1u) << c.what;
        const DecalDesc& d = pool.items()[0];
        EXPECT_EQ(d.kind, c.kind) << c.what;
        EXPECT_NEAR(d.radius, c.radius, 1e-5) << c.what;
        // The seed comes from x, z and the frame number; the height plays no part.
        EXPECT_EQ(d.seed, event_decal_seed(3, 4, 7)) << c.what;
        EXPECT_FLOAT_EQ(d.birth, c.kind == DecalKind::scorch ? 20.7f : 20.0f) << c.what;
        // A rune takes its tint from the event. Scaled so that blue reaches 1, the colour 0.2,
        // 0.01, 0.4 becomes 0.5, 0.025, 1.0, and green is then lifted to the floor of 0.15.
        if (c.kind == DecalKind::rune) {
            EXPECT_FLOAT_EQ(d.tint[0], 0.5f) << c.what;
            EXPECT_FLOAT_EQ(d.tint[1], 0.15f) << c.what;
            EXPECT_FLOAT_EQ(d.tint[2], 1.0f) << c.what;
            EXPECT_FLOAT_EQ(d.up, 0.8f) << c.what;
        }
    }
}

TEST(DecalFromEvent, EarthLeavesCracksAndSometimesAScorch) {
    FxEvent e;
    e.element = 2;
    e.count = 3;
    e.speed = 0.6f;
    DecalPool few(8);
    fx_decal_from_event(few, e, 0, 1);
    EXPECT_TRUE(few.items().empty());

    e.count = 10;
    int scorches = 0;
    for (std::uint32_t frame = 0; frame < 400; ++frame) {
        DecalPool pool(8);
        fx_decal_from_event(pool, e, 0, frame);
        const std::uint32_t s = event_decal_seed(0, 0, frame);
        // Repeats the draw made from the seed: its top 24 bits as a fraction of 1, with a scorch
        // below 0.55. The outcome depends on the frame number alone, so each run of the test gives
        // the same result.
        const bool scorch = static_cast<float>(s >> 8) / 16777216.0f < 0.55f;
        ASSERT_EQ(pool.items().size(), scorch ? 2u : 1u);
        // The scorch is added before the cracks, so the cracks are last in either case.
        EXPECT_EQ(pool.items().back().kind, DecalKind::cracks);
        EXPECT_NEAR(pool.items().back().radius, 1.1f, 1e-5);
        scorches += scorch;
    }
    // 55% of 400 is 220. The bounds lie 60 to either side, about six standard deviations, so they
    // fail only if the seeds are spread badly.
    EXPECT_GT(scorches, 160);
    EXPECT_LT(scorches, 280);
}

TEST(DecalFromEvent, SeedFollowsPositionAndFrame) {
    // Positions are counted in steps of 1/64: 1.0 becomes 64 and -2.0 becomes -128, which wraps as
    // an unsigned number. Events within one step of each other in the same frame can therefore
    // share a seed.
    EXPECT_EQ(event_decal_seed(1.0f, -2.0f, 3),
              fx_seed(64u, static_cast<std::uint32_t>(-128), 3));
    EXPECT_EQ(event_decal_seed(0.01f, 0.01f, 3), event_decal_seed(0, 0, 3));  // trunc(0.64) = 0
    EXPECT_NE(event_decal_seed(0, 0, 3), event_decal_seed(0, 0, 4));
}

}  // namespace
}  // namespace qel::effects
