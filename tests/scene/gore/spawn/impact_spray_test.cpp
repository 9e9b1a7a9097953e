// The impact and the hit spray on synthetic monster records: the hit tint by
// element, when a flash and its cue appear, the wound of a slot (never of a
// boss), the impact pool, and what a spray throws by material, level and
// severity.
#include <gtest/gtest.h>

#include "runtime/scene/gore/gore_profiles.h"
#include "tests/scene/gore/spawn/spawn_fixture.h"

namespace qel::gore {
namespace {

using test::blow_from;

constexpr uint32_t kTroll = 1, kKnight = 5, kSkeleton = 19, kGhost = 20;

// Each table row builds its own Hit, so counters and gore lists start fresh. The tracker keeps a
// pointer to services and is declared after it, so it is destroyed first and never outlives what
// it points to.
struct Hit {
    test::Ram ram;
    test::Services services;
    GoreTracker tracker;
    Hit(GoreLevel level, uint32_t bits) {
        tracker.set_level(level);
        tracker.set_enhancements(bits);
        tracker.set_services(&services);
    }
    // Rewrites the record in slot 0 before the call, since the tracker reads the monster from RAM.
    // The clock's 77 feeds the impact pool's seed. The returned reference points into the tracker,
    // so it is valid only while this Hit lives.
    const GoreState& impact(uint32_t kind, int element, bool kill, GoreBlow blow = {}) {
        ram.monster(0, kind, 1, 0, 2, 2.0f, element);
        tracker.spawn_impact(ram.view(), GoreClock{2.0f, 1.0f / 60, 77}, 0, kill, blow);
        return tracker.state();
    }
    // Severity is passed apart from the blow, whose strength stays 0.5, so rows with different
    // severities still get the same blow.
    const GoreState& spray(uint32_t kind, float severity) {
        ram.monster(0, kind, 1, 0, 2);
        const float wound[3] = {1, 1.2f, 2};
        tracker.spawn_hit_spray(ram.view(), GoreClock{2.0f, 1.0f / 60}, 0, severity, wound, blow_from(2, 1, 0, 0.5f));
        return tracker.state();
    }
};

// Looks at the profile's material alone and ignores any element, which is enough here because
// spray() sets no element.
bool piece_is_dry(uint32_t kind) {
    const GoreMaterial m = gore_profile(kind).material;
    return m == GoreMaterial::bone || m == GoreMaterial::stone || m == GoreMaterial::ice;
}

constexpr uint32_t kAll = enhance::damage_reactions | enhance::death_spectacle | enhance::battle_marks;

TEST(Impact, TheHitTintFollowsTheElement) {
    const struct {
        uint32_t kind;
        int element;  // -1: a damage source of 0
        float tint[3];
    } rows[] = {
        {kTroll, -1, {1.0f, 0.64f, 0.26f}}, {kGhost, -1, {0.25f, 0.92f, 1.0f}}, {kTroll, 1, {1.0f, 0.24f, 0.035f}},
        {kTroll, 2, {0.64f, 0.33f, 1.0f}},  {kTroll, 3, {0.37f, 0.82f, 1.0f}},  {kTroll, 4, {0.54f, 1.0f, 0.14f}},
        {kTroll, 0, {1.0f, 0.64f, 0.26f}},  // element word 0 is not consulted
    };
    for (const auto& r : rows) {
        Hit h(GoreLevel::medium, kAll);
        const GoreState& g = h.impact(r.kind, r.element, false, blow_from(2, 0, 1, 0.5f));
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(g.wounds[0].colour[c], 0) << "wounds are copied per frame";
        const GoreWound& w = h.tracker.slot(0).wound;
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(w.colour[c], r.tint[c]) << r.kind << " " << r.element;
        // The strength is the blow's last argument. The direction holds two horizontal components,
        // so index 1 is the blow's z, not a height.
        EXPECT_FLOAT_EQ(w.strength, 0.5f);
        EXPECT_FLOAT_EQ(w.dir[1], 1.0f);
        ASSERT_EQ(g.impact_pools.size(), 1u);
        // The birth is a fixed value far before the clock's 2.0, not the time of the hit, so exact
        // equality is fine.
        EXPECT_EQ(g.impact_pools[0].birth, -1e9f);
        EXPECT_EQ(g.impact_pools[0].grow, 0.0f);
        // The product binds tighter than the xor: 77 * 17299 = 1332023, and xor with 0 leaves it
        // unchanged.
        EXPECT_EQ(g.impact_pools[0].seed, 0u ^ 77u * 17299u);
    }
}

TEST(Impact, FlashesAndCuesByMaterialLevelAndKill) {
    const struct {
        const char* name;
        GoreLevel level;
        uint32_t kind;
        int element;
        bool kill;
        // Kept as two columns because a flash does not imply a cue: the stone and fire kills flash
        // silently.
        bool flash, cue;
        GoreMaterial material;
    } rows[] = {
        {"flesh kill at High", GoreLevel::high, kTroll, -1, true, false, false, GoreMaterial::flesh},
        {"stone kill", GoreLevel::high, kKnight, -1, true, true, false, GoreMaterial::stone},
        {"fire kill", GoreLevel::high, kTroll, 1, true, true, false, GoreMaterial::char_},
        {"flesh hit at Off", GoreLevel::off, kTroll, -1, false, false, false, GoreMaterial::flesh},
        {"fire hit at Off", GoreLevel::off, kTroll, 1, false, true, true, GoreMaterial::char_},
        {"flesh hit at High", GoreLevel::high, kTroll, -1, false, true, true, GoreMaterial::flesh},
    };
    for (const auto& r : rows) {
        Hit h(r.level, kAll);
        const GoreState& g = h.impact(r.kind, r.element, r.kill, blow_from(1, 1, 0, 1));
        ASSERT_EQ(g.flashes.size(), r.flash ? 1u : 0u) << r.name;
        EXPECT_EQ(h.services.cues.size(), r.cue ? 1u : 0u) << r.name;
        if (r.cue) {
            EXPECT_EQ(h.services.cues[0].name, "BLOOD_SPRAY_HIT") << r.name;
        }
        // Rows without a flash stop here, because the checks below index flashes[0].
        if (!r.flash) continue;
        EXPECT_EQ(g.flashes[0].material, r.material) << r.name;
        EXPECT_EQ(g.flashes[0].kind, 9) << r.name;
        EXPECT_FLOAT_EQ(g.flashes[0].duration, r.kill ? 0.62f : 0.0f) << r.name;
        if (r.kind == kKnight) {  // dust colours of the knight's chunks
            const GoreProfile& p = gore_profile(kKnight);
            // With a chunk red of 0.5 this gives 0.468. The 0.168 equals 0.4 * 0.42, so the result
            // is a 60/40 blend of the chunk colour towards 0.42.
            EXPECT_FLOAT_EQ(g.flashes[0].colour[0], p.chunk_colour[0] * 0.6f + 0.168f) << r.name;
        }
    }
}

TEST(Impact, ABossGetsPoolsAndFlashesButNoWound) {
    Hit h(GoreLevel::high, kAll);
    // A zeroed record with only height and kind filled in. The values go in by memcpy because the
    // fields are byte offsets into a raw buffer.
    std::array<uint8_t, kMonsterRecordSize> body{};
    const float y = 1;
    std::memcpy(body.data() + monster::position + 4, &y, 4);
    const uint32_t kind = 30;
    std::memcpy(body.data() + monster::kind, &kind, 4);
    // No monster was put in RAM, so the record has to come from this override. It is cleared after
    // the call because body is declared after h and is destroyed first, which would leave the
    // tracker with a dangling pointer.
    h.tracker.set_body_override(body.data());
    h.tracker.spawn_impact(h.ram.view(), GoreClock{1, 0}, 26, false, blow_from(2, 1, 0, 1));
    h.tracker.set_body_override(nullptr);
    EXPECT_EQ(h.tracker.state().impact_pools.size(), 1u);
    EXPECT_EQ(h.tracker.state().flashes.size(), 1u);
    // Checks every slot, not just one, so a boss wound written to the wrong monster would show up.
    // A node of 0 means no wound was recorded.
    for (int s = 0; s < kSlots; ++s) EXPECT_EQ(h.tracker.slot(s).wound.node, 0u);
}

TEST(HitSpray, WhatAHitKnocksOutByMaterialLevelAndSeverity) {
    const struct {
        const char* name;
        GoreLevel level;
        uint32_t kind;
        float severity;
        size_t drops, chips;  // chips: fragments of any kind
        bool splash, stream, pool;
    } rows[] = {
        {"bone at Off", GoreLevel::off, kSkeleton, 0.9f, 0, 1, false, false, false},
        {"stone at Medium", GoreLevel::medium, kKnight, 0.6f, 0, 2, false, false, false},
        {"flesh at Off", GoreLevel::off, kTroll, 0.5f, 3, 0, true, true, true},
        {"flesh 0.4", GoreLevel::medium, kTroll, 0.4f, 0, 2, false, true, false},
        {"flesh 0.2", GoreLevel::medium, kTroll, 0.2f, 0, 0, false, false, false},
    };
    for (const auto& r : rows) {
        Hit h(r.level, 0);
        const GoreState& g = h.spray(r.kind, r.severity);
        // A 0 in the drops column means no exact count is checked, not that there are no drops:
        // "flesh 0.2" lists 0 yet must still throw at least 3. Dry materials must throw none.
        if (r.drops) {
            EXPECT_EQ(g.drops.size(), r.drops) << r.name;
        }
        if (piece_is_dry(r.kind)) {
            EXPECT_TRUE(g.drops.empty()) << r.name;
        } else {
            EXPECT_GE(g.drops.size(), 3u) << r.name;
        }
        EXPECT_EQ(g.fragments.size(), r.chips) << r.name;
        EXPECT_EQ(!g.splashes.empty(), r.splash) << r.name;
        EXPECT_EQ(!g.ribbons.empty(), r.stream) << r.name;
        EXPECT_EQ(!g.pools.empty(), r.pool) << r.name;
        EXPECT_EQ(h.tracker.sprays(), 1u) << r.name;
        // Hit splashes and deaths share one counter, and that counter makes otherwise equal deaths
        // differ, so a splashing hit also changes the gore of later deaths.
        EXPECT_EQ(h.tracker.deaths(), r.splash ? 1u : 0u) << r.name << ": a splash takes a death number";
        // Flight is the time until the drop lands, so 0 would put it on the ground at once. For
        // dry materials the list is empty and nothing is checked.
        for (const GoreDrop& d : g.drops) EXPECT_GT(d.flight, 0.0f) << r.name;
    }
}

}  // namespace
}  // namespace qel::gore
