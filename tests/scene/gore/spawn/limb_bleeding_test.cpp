// Limb bleeding from synthetic limb records: landings at every level, what
// bleeding, staying, dry and charred limbs leave, the caps on landings and
// splashes, the flight streams by landing time, and the same limb giving the
// same gore, copied into the frame's gore as well.
#include <gtest/gtest.h>

#include "tests/scene/gore/spawn/spawn_fixture.h"

namespace qel::gore {
namespace {

// Feeds GoreTracker::add_limb_bleed one limb record at a time and checks both the tracker's own
// state and the separate frame state passed with it. limb() supplies a baseline record, the tests
// alter a field or two of it, and Bleed holds the RAM, tracker and frame of one run. The tracker's
// state grows from call to call, so cases that must not influence each other get their own Bleed,
// while the repeatability check adds twice to the same one.
constexpr uint32_t kTroll = 1, kSkeleton = 19;

// The times are offsets from time: with time 5, land 0.3 and rest 0.9 the limb lands at 5.3 and
// rests at 5.9. The birth checks below depend on these numbers.
LimbBleed limb(uint32_t kind = kTroll, int element = 0) {
    LimbBleed b;
    b.kind = kind;
    b.element = element;
    b.seed = 1234;
    b.size = 2;
    b.ground = 0;
    b.time = 5;
    b.land = 0.3f;
    b.bounce = 0.5f;
    b.rest = 0.9f;
    b.launch_pos[1] = 1;
    b.launch_vel[0] = 2, b.launch_vel[1] = 3;
    b.gravity = 24;
    b.land_pos[0] = 1;
    b.rest_pos[0] = 2;
    b.length = 0.5f;
    b.stump_offset[0] = 0.2f;
    b.cut_dir[0] = 1;
    b.spin_axis[2] = 1;
    b.spin = 4;
    b.rest_stump[0] = 2.2f;
    b.rest_cut_dir[0] = 1;
    b.major = 1;
    b.severity = 1;
    return b;
}

// add() returns a reference to the tracker's live state, so a later add() changes what an earlier
// result shows. Copy the state to compare before and after.
struct Bleed {
    test::Ram ram;
    GoreTracker tracker;
    GoreState out;
    explicit Bleed(GoreLevel level = GoreLevel::high) { tracker.set_level(level); }
    const GoreState& add(const LimbBleed& b) {
        tracker.add_limb_bleed(std::span<const LimbBleed>(&b, 1), out, ram.view());
        return tracker.state();
    }
};

TEST(LimbBleeding, WhatEachLimbLeaves) {
    const struct {
        const char* name;
        GoreLevel level;
        LimbBleed b;
        size_t landings;
        bool drops, ribbons, splash, chips_only;
    } rows[] = {
        {"off", GoreLevel::off, limb(), 2, false, false, false, false},
        {"bleeding", GoreLevel::high, limb(), 2, true, true, true, false},
        {"skeleton", GoreLevel::high, limb(kSkeleton), 2, false, false, false, true},
        {"frost", GoreLevel::high, limb(kTroll, 3), 2, false, false, false, true},
        {"fire", GoreLevel::high, limb(kTroll, 1), 2, true, false, false, false},
    };
    // Even with gore off both landings are still recorded; only the visible gore is missing.
    for (const auto& r : rows) {
        Bleed run(r.level);
        const GoreState& g = run.add(r.b);
        EXPECT_EQ(run.tracker.landings().size(), r.landings) << r.name;
        EXPECT_EQ(!g.drops.empty(), r.drops) << r.name;
        EXPECT_EQ(!g.ribbons.empty(), r.ribbons) << r.name;
        EXPECT_EQ(!g.splashes.empty(), r.splash) << r.name;
        if (r.level == GoreLevel::off) {
            EXPECT_TRUE(g.pools.empty() && g.fragments.empty()) << r.name;
            continue;
        }
        // Chips are born at 5 + 0.3 = 5.3, the landing time, not at the cut.
        if (r.chips_only) {
            EXPECT_FALSE(g.fragments.empty()) << r.name;
            ASSERT_EQ(g.pools.size(), 1u) << r.name << ": one faint pool";
            EXPECT_FLOAT_EQ(g.pools[0].opacity, 0.38f) << r.name;
            for (const GoreFragment& f : g.fragments) EXPECT_FLOAT_EQ(f.birth, 5.3f) << r.name << ": at the landing";
        }
        if (r.b.element == 1) {
            EXPECT_EQ(g.fragments.size(), 1u) << r.name << ": a single chunk";
            ASSERT_EQ(g.pools.size(), 1u) << r.name << ": only the dim settling pool";
            EXPECT_FLOAT_EQ(g.pools[0].opacity, 0.58f) << r.name;
        }
        // out starts empty and receives one call, so its counts must equal the tracker's.
        EXPECT_EQ(run.out.drops.size(), g.drops.size()) << r.name << ": the frame gets the new gore too";
        EXPECT_EQ(run.out.pools.size(), g.pools.size()) << r.name;
    }
}

TEST(LimbBleeding, AStayingLimbBleedsOnlyAtTheCut) {
    Bleed run;
    LimbBleed b = limb();
    b.stays = 1;
    const GoreState& g = run.add(b);
    EXPECT_TRUE(run.tracker.landings().empty());
    EXPECT_TRUE(g.pools.empty());
    EXPECT_TRUE(g.splashes.empty());
    // The latest birth allowed is 5 + 0.3; the extra 1e-4 only absorbs float rounding.
    for (const GoreDrop& d : g.drops) EXPECT_LE(d.birth, b.time + b.land + 1e-4f) << "nothing after the landing";
    Bleed dry;
    LimbBleed s = limb(kSkeleton);
    s.stays = 1;
    const GoreState& none = dry.add(s);
    EXPECT_TRUE(none.fragments.empty() && none.pools.empty() && none.drops.empty());
}

TEST(LimbBleeding, FlightStreamsFollowTheLandingTime) {
    const struct {
        float land;
        GoreLevel level;
        size_t streams;
    } rows[] = {{0.1f, GoreLevel::high, 1}, {0.2f, GoreLevel::high, 2}, {0.3f, GoreLevel::high, 3}, {0.3f, GoreLevel::medium, 2}};
    for (const auto& r : rows) {
        Bleed run(r.level);
        LimbBleed b = limb();
        b.land = r.land;
        const GoreState& g = run.add(b);
        size_t flight = 0;
        // Counts only ribbons born before the limb rests at 5.9, so ribbons from the resting limb
        // do not blur the number of flight streams.
        for (const GoreRibbon& s : g.ribbons) flight += s.birth < b.time + b.rest;
        EXPECT_EQ(flight, r.streams) << r.land << " " << int(r.level);
    }
}

TEST(LimbBleeding, CapsAndRepeatability) {
    Bleed full;
    for (int i = 0; i < 256; ++i) full.tracker.add_landing(LimbLand{});
    full.tracker.state().splashes.resize(160);
    // Read after the lists are filled, so the comparison below covers the limb's own call alone.
    // With no room for a landing or a splash the death counter must not move.
    const uint32_t deaths = full.tracker.deaths();
    const GoreState& g = full.add(limb());
    EXPECT_EQ(full.tracker.landings().size(), 256u);
    EXPECT_EQ(g.splashes.size(), 160u);
    EXPECT_EQ(full.tracker.deaths(), deaths);
    EXPECT_FALSE(g.drops.empty()) << "the gore is still spawned";

    Bleed a;
    a.add(limb());
    // A copy, not a reference, because the second add() appends to the same state.
    const GoreState first = a.tracker.state();
    a.add(limb());
    const GoreState& twice = a.tracker.state();
    ASSERT_EQ(twice.drops.size(), 2 * first.drops.size());
    // The second limb's drops follow the first's in the same order, so drop i pairs with drop
    // first.drops.size() + i. Exact equality holds because the same record must give the same
    // random sequence.
    for (size_t i = 0; i < first.drops.size(); ++i) {
        EXPECT_EQ(twice.drops[first.drops.size() + i].seed, first.drops[i].seed);
        EXPECT_EQ(twice.drops[first.drops.size() + i].vel[1], first.drops[i].vel[1]);
    }
    ASSERT_EQ(twice.splashes.size(), 2u);
    EXPECT_NE(twice.splashes[0].seed, twice.splashes[1].seed) << "splash seeds follow the death counter";
}

}  // namespace
}  // namespace qel::gore
