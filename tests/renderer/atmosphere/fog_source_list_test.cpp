// The fog source list merges close reports of one kind into a running mean,
// shapes each kind, queues burst kinds as smoke events, and ranks its
// entries (deaths first, then nearest to the focus) into at most 16 source
// records with the per-kind limits.
#include "runtime/renderer/atmosphere/fog_source_list.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel::atmosphere {
namespace {

using K = FogSourceKind;

// In the ranking test the fog entries lie on the x axis, so with the focus at the origin an
// entry's x is its distance.
const float kFocus[3] = {0, 0, 0};

TEST(FogSourceList, CloseReportsOfOneKindMergeIntoARunningMean) {
    struct Case {
        K kind;
        float b[3];
        std::size_t entries;
    };
    // Both reports have strength 2, which makes the merge radius 1.2. At {1, 5, 0} a flame jet is
    // 1 away horizontally and merges, while a fire is about 5.1 away in three dimensions and stays
    // separate.
    const Case cases[] = {
        {K::Fire, {1.0f, 0, 0}, 1},      // 1.0 <= 0.6 x 2
        {K::Fire, {1.3f, 0, 0}, 2},      // 1.3 > 1.2
        {K::FlameJet, {1, 5, 0}, 1},     // vertical difference left out for flame jets
        {K::Fire, {1, 5, 0}, 2},
    };
    for (const Case& c : cases) {
        FogSourceList list(0x7F);
        const float a[3] = {0, 0, 0};
        list.add(c.kind, a, 2);
        list.add(c.kind, c.b, 2);
        ASSERT_EQ(list.entries().size(), c.entries) << kind_number(c.kind) << " at " << c.b[0];
        if (c.entries == 1 && c.kind == K::Fire) {
            EXPECT_FLOAT_EQ(list.entries()[0].pos[0], 0.5f);
            EXPECT_EQ(list.entries()[0].count, 2u);
        }
    }
    FogSourceList list(0x7F);
    const float p0[3] = {0, 0, 0}, p1[3] = {0.6f, 0, 0}, p2[3] = {1.2f, 0, 0};
    list.add(K::Fire, p0, 2);
    list.add(K::Fire, p1, 2);
    // The first two reports average to 0.3. The third lies 0.9 from that mean, inside the 1.2
    // radius, and the mean moves to 0.3 + 0.9 / 3 = 0.6, the plain average of all three positions.
    list.add(K::Fire, p2, 2);  // a third report moves the centre a third of the way
    ASSERT_EQ(list.entries().size(), 1u);
    EXPECT_FLOAT_EQ(list.entries()[0].pos[0], 0.3f + (1.2f - 0.3f) / 3);
}

TEST(FogSourceList, KindsGetTheirShapes) {
    FogSourceList list(0x7F);
    const float at[3] = {0, 10, 0};
    list.add(K::Smoke, at, 4);
    // Every report in this part starts a new entry at the end, so back() is the one just added.
    const auto& smoke = list.entries().back();
    EXPECT_FLOAT_EQ(smoke.pos[1], 8.6f);
    EXPECT_FLOAT_EQ(smoke.height, 9.6f);
    EXPECT_EQ(smoke.style, 1u);
    const float far[3] = {50, 0, 0};
    // The height comes from the reported strength, 2.8 x 2 = 5.6. Taking it from the stored 2.5
    // would give 7.
    list.add(K::Death, far, 2);
    const auto& death = list.entries().back();
    EXPECT_FLOAT_EQ(death.strength, 2.5f);
    EXPECT_FLOAT_EQ(death.height, 5.6f);  // 2.8 x the strength as reported
    EXPECT_FLOAT_EQ(death.pos[1], -0.45f);
    const float t[3] = {90, 0, 0};
    list.add(K::TeleportFog, t, 1);
    EXPECT_FLOAT_EQ(list.entries().back().strength, 2.2f);
    EXPECT_FLOAT_EQ(list.entries().back().height, 3.5f);

    // Clearing bit 0x20 of the mask leaves a crypt with no plume, height or style. With the full
    // mask the same report gets a plume and style 8.
    FogSourceList plain(0x7F & ~0x20u);
    plain.add(K::Crypt, at, 3);
    EXPECT_EQ(plain.entries()[0].plume, 0.0f);
    EXPECT_EQ(plain.entries()[0].height, 0.0f);
    EXPECT_EQ(plain.entries()[0].style, 0u);
    FogSourceList glowing(0x7F);
    glowing.add(K::Crypt, at, 3);
    EXPECT_FLOAT_EQ(glowing.entries()[0].plume, 0.85f);
    EXPECT_EQ(glowing.entries()[0].style, 8u);
}

TEST(FogSourceList, EventKindsQueueEventsAndFlameJetsAlsoMakeEntries) {
    FogSourceList list(0x7F);
    const float at[3] = {1, 2, 3};
    list.add(K::Explosion, at, 3);
    EXPECT_EQ(list.events().size(), 1u);
    EXPECT_TRUE(list.entries().empty());
    list.add(K::FlameJet, at, 3);
    EXPECT_EQ(list.events().size(), 2u);
    EXPECT_EQ(list.entries().size(), 1u);
    // The fire stands where the flame jet already has an entry, but different kinds do not merge,
    // so a wrongly accepted report would show as a second entry. NaN fails every ordered
    // comparison, so the strength must be tested as "above 0" for it to be refused.
    list.add(K::Fire, at, 0);           // strength not above 0
    list.add(K::Fire, at, std::nanf(""));
    list.add(K::None, at, 3);
    list.add(K::HeroWake, at, 3);       // made by the smoke only: no entry
    EXPECT_EQ(list.entries().size(), 1u);
    // Two events are already queued, so the first 62 splashes fill the queue.
    for (int i = 0; i < 70; ++i) list.add(K::Splash, at, 1);
    EXPECT_EQ(list.events().size(), 64u);  // the 65th and later are dropped
    // Strength 1 gives a merge radius of 0.6, and at 10 apart nothing merges. With the flame jet's
    // entry in place, 255 of these 300 reports fit.
    for (int i = 0; i < 300; ++i) {
        const float p[3] = {float(i) * 10, 0, 0};
        list.add(K::Water, p, 1);
    }
    EXPECT_EQ(list.entries().size(), 256u);
}

TEST(FogSourceList, FinishWritesClearsThenDeathsThenNearestWithinTheLimits) {
    FogSourceList list(0x7F);
    for (int i = 0; i < 10; ++i) {
        const float p[3] = {float(i) * 20, 0, 0};
        list.add(K::Swamp, p, 1);
    }
    for (int i = 0; i < 3; ++i) {
        const float p[3] = {500.0f + float(i) * 20, 0, 0};
        list.add(K::Fire, p, 1);
    }
    const float d[3] = {900, 0, 0};
    list.add(K::Death, d, 1);
    FogParams p;
    // The second argument scales the output: ground 1.55 becomes 0.775 and plume 1 becomes 0.5.
    // The death comes first although it is the farthest entry, at 900.
    list.finish(kFocus, 0.5f, p, 0);
    ASSERT_EQ(p.source_count, 10u);  // the death, 6 swamps, 3 fires
    EXPECT_EQ(p.sources[0].style, 20u);
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(p.sources[i].tint, 1u) << i;
    for (int i = 7; i < 10; ++i) EXPECT_EQ(p.sources[i].tint, 5u) << i;
    EXPECT_FLOAT_EQ(p.sources[1].ground, 1.55f * 0.5f);
    EXPECT_FLOAT_EQ(p.sources[7].plume, 0.5f);

    FogSourceList crowded(0x7F);
    // The clears stay four separate records even though they are only 1 apart. They take 4 of the
    // 16 places, which leaves 12 for the nearest fires, at x = 0 to 110.
    for (int i = 0; i < 4; ++i) {
        const float c[3] = {float(i), 0, 0};
        crowded.add_clear(c, 1.85f);
    }
    for (int i = 0; i < 20; ++i) {
        const float f[3] = {float(i) * 10, 0, 0};
        crowded.add(K::Fire, f, 1);
    }
    FogParams q;
    crowded.finish(kFocus, 1, q, 0);
    ASSERT_EQ(q.source_count, 16u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(q.sources[i].ground, -0.26f);
    EXPECT_FLOAT_EQ(q.sources[4].pos[0], 0.0f);
    EXPECT_FLOAT_EQ(q.sources[15].pos[0], 110.0f);
    FogParams r;
    // finish() leaves the list intact, so it can run again. The last argument holds back 6 of the
    // 16 places, leaving 10.
    crowded.finish(kFocus, 1, r, 6);
    EXPECT_EQ(r.source_count, 10u);
}

TEST(FogSourceList, TeleportsJetsAndGlowingCryptsAreLimited) {
    FogSourceList list(0x7F);
    for (int i = 0; i < 3; ++i) {
        const float a[3] = {float(i) * 20, 0, 0}, b[3] = {float(i) * 20, 0, 100};
        list.add(K::TeleportFog, a, 1);
        list.add(K::FlameJet, b, 1);
    }
    for (int i = 0; i < 5; ++i) {
        const float c[3] = {float(i) * 20, 0, 200};
        list.add(K::Crypt, c, 2);
    }
    FogParams p;
    // The expected total is 2 + 2 + 5 = 9 records, below 16, so only the per-kind limits act here.
    // Teleports and jets over their limit are dropped, but crypts after the third are kept in the
    // plain shape.
    list.finish(kFocus, 1, p, 0);
    unsigned teleports = 0, jets = 0, glowing = 0, plain = 0;
    for (std::uint32_t i = 0; i < p.source_count; ++i) {
        teleports += p.sources[i].style == 13;
        jets += p.sources[i].style == 11;
        glowing += p.sources[i].tint == 3 && p.sources[i].style == 8;
        plain += p.sources[i].tint == 3 && p.sources[i].style == 0 && p.sources[i].plume == 0;
    }
    EXPECT_EQ(teleports, 2u);
    EXPECT_EQ(jets, 2u);
    EXPECT_EQ(glowing, 3u);
    EXPECT_EQ(plain, 2u);
}

}  // namespace
}  // namespace qel::atmosphere
