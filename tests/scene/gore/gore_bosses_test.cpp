// Bosses and landings through the frame observation: a boss record's hits
// and its one death go through the spawners, a boss whose health rises
// spawns nothing; fragments and limbs that landed in the last frame interval
// sound their material's cue, bone silently, and nothing after a pause.
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/scene/gore/gore_fragment_flight.h"
#include "tests/scene/gore/spawn/spawn_fixture.h"

namespace qel::gore {
namespace {

// Runs a GoreTracker over synthetic guest RAM and checks what it records. A test writes a boss
// record, or plants fragments and limb landings in the tracker, then calls frame(), which advances
// the clock and observes once. Results are read from the tracker's own state and from the cues the
// services recorded; the state handed to observe() as output is dropped. Each test runs a first
// frame as a baseline before the frames it checks.
constexpr uint32_t kObject = 0x80300000u, kDesc = 0x80301000u, kAnims = 0x80302000u;

struct Frames {
    test::Ram ram;
    test::Services services;
    GoreTracker tracker;
    float t = 1;
    explicit Frames(GoreLevel level = GoreLevel::high, uint32_t bits = enhance::battle_marks | enhance::death_spectacle) {
        tracker.set_level(level);
        tracker.set_enhancements(bits);
        tracker.set_services(&services);
    }
    // Rewrites the whole record on each call, the level type included, so a test that leaves the
    // boss level must do so after its last call here. Pointers are stored with their high bit,
    // while the addresses they are written at have 0x80000000 taken off.
    void boss(float health, int16_t anim = 0) {
        const uint32_t rec = guest::bosses;
        ram.put(guest::level_type, 30u);  // the dragon's level
        ram.put(guest::boss_count, 1u);
        ram.put(rec, kObject);
        ram.put(rec + 0x08, 0x4444u);
        ram.put(rec + 0x4C, 2.0f);
        ram.put(rec + 0x50, 3.0f);
        ram.put(rec + 0x54, 4.0f);
        ram.put(rec + 0x23C, health);
        ram.put(kObject - 0x80000000u + 0xFC, kDesc);
        ram.put(kDesc - 0x80000000u + 0x18, int16_t{4});
        ram.put(kObject - 0x80000000u + 0x8C, 3.0f);
        ram.put(kObject - 0x80000000u + 0x100, kAnims);
        ram.put(rec + 0x100, anim);
        // Entries are 128 bytes apart, so this word lies 256 bytes into the table. The default
        // animation 0 does not select it.
        ram.put(kAnims - 0x80000000u + 128u * 2, 17u);  // animation 2 is the death
    }
    // The same dt is added to t and passed on, so the interval the tracker is given ends at t and
    // starts at the previous frame's time.
    void frame(float dt = 1.0f / 60) {
        t += dt;
        GoreState out;
        tracker.observe(ram.view(), GoreClock{t, dt}, out, {});
    }
    size_t cues(const char* name) const {
        return static_cast<size_t>(std::count_if(services.cues.begin(), services.cues.end(),
                                                 [&](const test::Cue& c) { return c.name == name; }));
    }
};

TEST(GoreBosses, HitsAndOneDeathGoThroughTheSpawners) {
    Frames run;
    run.boss(1000);
    run.frame();
    EXPECT_TRUE(run.tracker.boss(0).seen);
    run.boss(1200);  // health rises: nothing
    run.frame();
    EXPECT_TRUE(run.tracker.state().impact_pools.empty());
    EXPECT_TRUE(run.tracker.state().drops.empty());
    // 900 is below both earlier values, so it is a loss of health whichever of them it is compared
    // with.
    run.boss(900);  // a hit
    run.frame();
    EXPECT_EQ(run.tracker.state().impact_pools.size(), 1u);
    EXPECT_FALSE(run.tracker.state().drops.empty()) << "the boss's hit spray";
    run.boss(0);  // killed
    run.frame();
    EXPECT_TRUE(run.tracker.boss(0).dead);
    EXPECT_EQ(run.cues("KAMIKAZE_GORE"), 1u);
    run.boss(0, 2);  // then the death animation: no second death
    run.frame();
    EXPECT_EQ(run.cues("KAMIKAZE_GORE"), 1u);
    EXPECT_EQ(run.tracker.body_override(), nullptr);
    for (int s = 0; s < kSlots; ++s) EXPECT_EQ(run.tracker.slot(s).wound.node, 0u) << "a boss has no wound";
    run.ram.put(guest::level_type, 5u);  // not a boss level: the track resets
    run.frame();
    EXPECT_FALSE(run.tracker.boss(0).seen);
}

// Health stays at 500 in both frames, so the animation number is the only input that changes
// besides the clock.
TEST(GoreBosses, TheDeathAnimationAloneKills) {
    Frames run;
    run.boss(500);
    run.frame();
    run.boss(500, 2);
    run.frame();
    EXPECT_TRUE(run.tracker.boss(0).dead);
    EXPECT_EQ(run.cues("KAMIKAZE_GORE"), 1u);
}

// The fragment starts one unit up and moves sideways, so it still has a fall ahead of it. settle
// is set last because the path is computed from the fields above; a caller that changes one of
// them has to compute settle again.
GoreFragment landing_at(float birth, GoreMaterial material) {
    GoreFragment f;
    f.pos[1] = 1;
    f.vel[0] = 1;
    f.birth = birth;
    f.material = material;
    f.bounce = material == GoreMaterial::wood ? 0.4f : 0.2f;
    f.settle = gore_fragment_path(f).rest;
    return f;
}

TEST(GoreLandings, FragmentsAndLimbsSoundTheirCueOnce) {
    const struct {
        GoreMaterial material;
        const char* cue;
        uint32_t bit;
    } rows[] = {
        {GoreMaterial::flesh, "GIB_FLESH_LAND", 1u << 6}, {GoreMaterial::slime, "GIB_SLIME_SPLAT", 1u << 7},
        {GoreMaterial::stone, "GIB_STONE_CRUMBLE", 1u << 5}, {GoreMaterial::ice, "GIB_ICE_SHATTER", 1u << 8},
        {GoreMaterial::bone, nullptr, 0},
    };
    for (const auto& r : rows) {
        Frames run;
        run.frame();
        const GoreFragment f = landing_at(run.t, r.material);
        const float land = gore_fragment_path(f).land;
        run.tracker.state().fragments.push_back(f);
        uint32_t flags = 0;
        // 120 frames of 1/60 cover two seconds. The flags are gathered over all of them because a
        // landing's bit need not still be set in the last frame.
        for (int i = 0; i < 120; ++i) {
            run.frame();
            flags |= run.tracker.state().accent_flags;
        }
        // Without this check the bone row could pass merely because its fragment had not landed
        // yet.
        ASSERT_GT(run.t, f.birth + land + 0.05f);
        EXPECT_EQ(run.services.cues.size(), r.cue ? 1u : 0u) << int(r.material);
        if (r.cue) {
            EXPECT_EQ(run.services.cues[0].name, r.cue);
            // The tolerance is far below a frame's 0.0167 seconds, so the cue must carry the
            // computed landing moment, not the time of the frame that noticed it.
            EXPECT_NEAR(run.services.cues[0].time, f.birth + land, 1e-4);
        }
        // The mask covers bits 4 to 8, so a bit belonging to another row's material fails the test
        // as well as a missing one.
        EXPECT_EQ(flags & 0x1F0u, r.bit) << int(r.material);
    }
    {  // A loud limb sounds, a quiet one only when it is wood.
        Frames run;
        run.frame();
        run.tracker.add_landing(LimbLand{run.t + 0.05f, GoreMaterial::flesh, 1, {0, 0, 0}});
        run.tracker.add_landing(LimbLand{run.t + 0.06f, GoreMaterial::flesh, 0, {0, 0, 0}});
        run.tracker.add_landing(LimbLand{run.t + 0.07f, GoreMaterial::wood, 0, {0, 0, 0}});
        // The last landing is due after 0.07 seconds and 20 frames run for about 0.33, so all
        // three are past when the cues are counted.
        for (int i = 0; i < 20; ++i) run.frame();
        EXPECT_EQ(run.cues("GIB_FLESH_LAND"), 1u);
        EXPECT_EQ(run.cues("GIB_WOOD_CLACK"), 1u);
        for (int i = 0; i < 60; ++i) run.frame();
        EXPECT_TRUE(run.tracker.landings().empty()) << "old landings are pruned";
    }
}

TEST(GoreLandings, APauseSkipsTheIntervalAndWoodClacksOnBounces) {
    Frames run;
    run.frame();
    GoreFragment f = landing_at(run.t, GoreMaterial::flesh);
    run.tracker.state().fragments.push_back(f);
    run.frame(0.8f);  // a pause across the landing
    // One more ordinary frame shows that the skipped landing is not played late.
    run.frame();
    EXPECT_TRUE(run.services.cues.empty());

    Frames wood;
    wood.frame();
    GoreFragment w = landing_at(wood.t, GoreMaterial::wood);
    w.vel[1] = 6;
    // landing_at() worked out settle for the old velocity, so it is computed again now that the
    // fragment is thrown upwards.
    w.settle = gore_fragment_path(w).rest;
    const GoreFragmentPath path = gore_fragment_path(w);
    // With no hop the count below would be 1 + 0 and would say nothing about bounces.
    ASSERT_GT(path.hop[0], 0.0f) << "the fixture bounces";
    wood.tracker.state().fragments.push_back(w);
    for (int i = 0; i < 200; ++i) wood.frame();
    size_t hops = 0;
    for (float h : path.hop) hops += h > 0;
    // One clack for the landing and one for each positive hop: two hops make three.
    EXPECT_EQ(wood.cues("GIB_WOOD_CLACK"), 1 + hops);
}

}  // namespace
}  // namespace qel::gore
