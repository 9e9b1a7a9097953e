/*
 * Drives the gore tracker through fabricated guest RAM and a hand-stepped clock, then reads back
 * its events, its level-long state and the frame copied out. A test writes monster, hero or level
 * words, calls a frame, and compares what the tracker concluded from the change since the last
 * frame. The first frame sees new level words and clears the state, so tests that plant gore by
 * hand run one frame first. Later tests add services for ground probes and landing times, and
 * scene objects for body parts and held items.
 */
#include "runtime/scene/gore/gore_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace qel::gore {
namespace {

// Guest RAM with the game in play, one level loaded and no monsters.
struct Ram {
    // The buffer has the full guest size and starts zeroed, so a field that a test does not write
    // reads as 0, which leaves a slot empty and a hero inactive.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(scene::kGuestRamSize);
    Ram() {
        put(guest::game_state, guest::in_play);
        put(guest::level_word0, 5u);
        put(guest::level_word1, 0x11u);
        put(guest::level_word2, 0x22u);
    }
    // The position is an offset into the buffer, not a guest address with its 0x80000000 base, and
    // it is not range checked. The width written is that of the argument's type, so callers pick
    // types that match the guest field.
    template <class T>
    void put(uint32_t at, T v) {
        std::memcpy(bytes.data() + at, &v, sizeof v);
    }
    // The view points into the buffer, so it is valid only while this object lives and the vector
    // keeps its storage.
    scene::GuestRam view() const { return scene::GuestRam{bytes.data()}; }
    static uint32_t rec(int s) { return guest::monsters + kMonsterRecordSize * static_cast<uint32_t>(s); }
    // Writes just these five fields; others, such as the death state, keep their values. Passing
    // zeros throughout empties the slot.
    void monster(int s, uint32_t kind, uint32_t node, uint32_t state, float health, float size = 2.0f) {
        put(rec(s) + monster::kind, kind);
        put(rec(s) + monster::node, node);
        put(rec(s) + monster::state, state);
        put(rec(s) + monster::health, health);
        put(rec(s) + monster::size, size);
    }
    void slots(uint32_t n) { put(guest::slot_count, n); }
};

// One tracker with its RAM, clock and output frame. The same output object is handed in each time,
// as observations build on the tracker's memory of the frames before.
struct Capture {
    Ram ram;
    GoreTracker tracker;
    GoreState out;
    float t = 0;
    explicit Capture(GoreLevel level = GoreLevel::medium) { tracker.set_level(level); }
    void frame(float dt = 1.0f / 60) {
        // The clock moves before the observation, so a frame called with 0.5 is seen at t = 0.5,
        // and a step of 0 observes the same moment again.
        t += dt;
        tracker.observe(ram.view(), GoreClock{t, dt}, out, {});
    }
};

TEST(GoreTrackerLife, ConstructedNeutral) {
    const GoreTracker g;
    EXPECT_EQ(g.level(), GoreLevel::off);
    EXPECT_EQ(g.enhancements(), 0u);
    EXPECT_EQ(g.state().wounds[0].size, 2.0f);
    // A blow time this far in the past keeps a slot that was never hit from counting as recently
    // hit.
    EXPECT_EQ(g.slot(7).blow_time, -1e9f);
    EXPECT_EQ(g.slot(7).last_spray, -1.0f);
    EXPECT_EQ(g.state().pools.capacity(), 0u);
    EXPECT_EQ(g.probe(), nullptr);
}

TEST(GoreTrackerLife, SetLevelClearsOnlyOnChange) {
    GoreTracker g;
    g.set_level(GoreLevel::high);
    const uint64_t gen = g.state().generation;
    g.state().pools.resize(4);
    g.set_level(GoreLevel::high);
    // Setting the level it already has must keep the gore, otherwise applying unchanged settings
    // would wipe the scene.
    EXPECT_EQ(g.state().pools.size(), 4u);
    EXPECT_EQ(g.state().generation, gen);
    g.set_level(GoreLevel::low);
    EXPECT_TRUE(g.state().pools.empty());
    EXPECT_EQ(g.state().generation, gen + 1);
    g.set_enabled(false);
    EXPECT_EQ(g.level(), GoreLevel::off);
    g.set_enabled(true);
    // Enabling gives High, not the Low that was set just before disabling: the earlier level is
    // not remembered.
    EXPECT_EQ(g.level(), GoreLevel::high);
}

// Flashes serve two enhancements and go when either of them is turned off. The plain pools belong
// to none of them and stay in each row. The row that turns nothing off shows that setting the same
// bits again drops nothing.
TEST(GoreTrackerLife, EnhancementTurnedOffDropsOnlyItsOwnGore) {
    const uint32_t all = enhance::damage_reactions | enhance::death_spectacle | enhance::battle_marks |
                         enhance::projectile_feedback | enhance::summoning_effects;
    const struct {
        uint32_t off;
        bool accents, wounds, flashes, impact_pools, glows;  // true = emptied
    } rows[] = {
        {enhance::battle_marks, false, false, false, true, false},
        {enhance::death_spectacle, false, false, true, false, false},
        {enhance::damage_reactions, false, true, true, false, false},
        {enhance::projectile_feedback, true, false, false, false, false},
        {enhance::summoning_effects, false, false, false, false, true},
        {enhance::projectile_feedback | enhance::damage_reactions, true, true, true, false, false},
        {0, false, false, false, false, false},
    };
    for (const auto& r : rows) {
        GoreTracker g;
        g.set_enhancements(all);
        GoreState& s = g.state();
        s.pools.resize(2);
        s.impact_pools.resize(2);
        s.flashes.resize(2);
        s.accents.resize(2);
        s.accent_flags = 4;
        s.generator_glows.resize(2);
        s.summons.resize(2);
        s.wounds[3].strength = 0.5f;
        g.set_enhancements(all & ~r.off);
        EXPECT_EQ(g.enhancements(), all & ~r.off);
        EXPECT_EQ(s.pools.size(), 2u) << r.off;
        EXPECT_EQ(s.accents.empty(), r.accents) << r.off;
        EXPECT_EQ(s.accent_flags == 0, r.accents) << r.off;
        EXPECT_EQ(s.wounds[3].strength == 0, r.wounds) << r.off;
        // Dropping a wound resets its strength but leaves the neutral size of 2.
        EXPECT_EQ(s.wounds[3].size, 2.0f) << r.off;
        EXPECT_EQ(s.flashes.empty(), r.flashes) << r.off;
        EXPECT_EQ(s.impact_pools.empty(), r.impact_pools) << r.off;
        EXPECT_EQ(s.generator_glows.empty() && s.summons.empty(), r.glows) << r.off;
    }
}

TEST(GoreTrackerLife, ClearLevelKeepsSettings) {
    GoreTracker g;
    g.set_level(GoreLevel::extreme);
    g.set_enhancements(enhance::dismemberment | enhance::battle_marks);
    const uint64_t clears = g.clears();
    g.state().drops.resize(3);
    g.reset();
    EXPECT_TRUE(g.state().drops.empty());
    EXPECT_EQ(g.clears(), clears + 1);
    // The generation follows the count of clears, so a reader of the state can tell that its
    // contents were dropped.
    EXPECT_EQ(g.state().generation, clears + 1);
    EXPECT_EQ(g.level(), GoreLevel::extreme);
    EXPECT_EQ(g.enhancements(), enhance::dismemberment | enhance::battle_marks);
}

// Waiting landings belong to the level; this frame's dismemberments live only
// until the next observation, which starts by emptying them.
TEST(GoreTrackerLife, LandingsGoWithTheLevelAndDismembersWithTheFrame) {
    Capture c(GoreLevel::low);
    c.tracker.add_landing(LimbLand{1.0f, GoreMaterial{}, 1, {1, 2, 3}});
    c.tracker.dismembers().emplace_back();
    EXPECT_EQ(c.tracker.spray_scale(), 1.0f);
    EXPECT_EQ(c.tracker.body_override(), nullptr);
    c.frame();  // first frame: the level words are new, so the level clears
    EXPECT_TRUE(c.tracker.landings().empty());
    EXPECT_TRUE(c.tracker.dismembers().empty());

    c.tracker.add_landing(LimbLand{2.0f, GoreMaterial{}, 0, {}});
    c.tracker.dismembers().emplace_back();
    c.frame();  // same level: the landing waits, the dismemberment is gone
    EXPECT_EQ(c.tracker.landings().size(), 1u);
    EXPECT_TRUE(c.tracker.dismembers().empty());
    // A change of level setting also drops landings that are still waiting, just as a new game
    // level does.
    c.tracker.set_level(GoreLevel::high);
    EXPECT_TRUE(c.tracker.landings().empty());
}

// One slot's history over frames: state word, health, node per frame, and the
// frames (1-based) on which a death must be seen, with its cause.
struct Step {
    // In these rows 1 is a living monster, 10 a dying one and 0 an empty slot.
    uint32_t state;
    float health;
    uint32_t node;
};

// A death is reported once, on the first frame that shows it: entering state 10 counts even with
// 50 health left, and the later drop to 0 adds nothing. A slot must have been seen alive first. A
// changed node means that another monster took the slot, which is not a death of the old one.
TEST(GoreObservation, SlotStateMachine) {
    constexpr uint32_t A = 0x80100000u, B = 0x80100400u;
    const struct {
        const char* name;
        std::vector<Step> steps;
        int death_frame;  // 0 = none
        DeathCause cause;
    } rows[] = {
        {"dies then slot empties", {{1, 100, A}, {10, 0, A}, {0, 0, 0}, {0, 0, 0}}, 2, DeathCause::killed},
        {"dying over several frames", {{1, 50, A}, {10, 50, A}, {10, 50, A}, {10, 0, A}, {0, 0, 0}}, 2,
         DeathCause::killed},
        {"health reaches zero", {{1, 100, A}, {1, 40, A}, {1, 0, A}, {1, 0, A}}, 3, DeathCause::killed},
        {"leaves its slot alive", {{1, 100, A}, {1, 100, A}, {0, 0, 0}, {0, 0, 0}}, 3, DeathCause::vanished},
        {"node changes", {{1, 100, A}, {1, 100, B}, {1, 100, B}}, 0, DeathCause::killed},
        {"already dying when first seen", {{10, 0, A}, {0, 0, 0}}, 0, DeathCause::killed},
        {"hurt but alive", {{1, 100, A}, {1, 60, A}, {1, 20, A}}, 0, DeathCause::killed},
    };
    for (const auto& r : rows) {
        Capture run;
        run.ram.slots(3);
        for (size_t f = 0; f < r.steps.size(); ++f) {
            const Step& st = r.steps[f];
            run.ram.monster(1, 4, st.node, st.state, st.health);
            run.frame();
            const auto events = run.tracker.death_events();
            // The step index starts at 0 and the expected frame at 1. With a death frame of 0 this
            // is false throughout, so each frame must then report no death.
            const bool want = r.death_frame == static_cast<int>(f) + 1;
            ASSERT_EQ(events.size(), want ? 1u : 0u) << r.name << " frame " << f + 1;
            if (want) {
                EXPECT_EQ(events[0].slot, 1u) << r.name;
                EXPECT_EQ(events[0].kind, 4u) << r.name;
                // For the monster that vanishes, RAM already holds 0 at this point, so the node
                // must come from what the tracker saved on the frame before; the event marks that
                // with from_saved.
                EXPECT_EQ(events[0].node, A) << r.name;
                EXPECT_EQ(events[0].cause, r.cause) << r.name;
                EXPECT_EQ(events[0].from_saved, r.cause == DeathCause::vanished) << r.name;
            }
            EXPECT_EQ(run.out.slot_nodes[1], st.state != 0 ? st.node : 0u) << r.name;
        }
    }
}

// With dismemberment on, the dying state, the loss of health and the emptied slot are three
// chances to report the same death. The sum over all frames must still be one.
TEST(GoreObservation, DismembermentLatchesOneDeath) {
    Capture run;
    run.tracker.set_enhancements(enhance::dismemberment);
    run.ram.slots(1);
    int deaths = 0;
    const Step steps[] = {{1, 100, 0x80100000u}, {10, 100, 0x80100000u}, {10, 0, 0x80100000u}, {0, 0, 0}};
    for (const Step& st : steps) {
        run.ram.monster(0, 3, st.node, st.state, st.health);
        run.frame();
        deaths += static_cast<int>(run.tracker.death_events().size());
    }
    EXPECT_EQ(deaths, 1);
}

TEST(GoreObservation, DeathsAreDeterministicPerFrameSequence) {
    const auto run_once = [](uint32_t kind) {
        Capture run;
        run.ram.slots(2);
        run.ram.monster(1, kind, 0x80100000u, 1, 100);
        run.frame(0.5f);
        run.ram.monster(1, kind, 0x80100000u, 10, 0);
        run.frame(0.25f);
        EXPECT_EQ(run.tracker.death_events().size(), 1u);
        return run.tracker.death_events()[0];
    };
    const DeathEvent a = run_once(4);
    const DeathEvent b = run_once(4);
    // The seed comes from kind 4, slot 1, no earlier deaths and the time 0.5 + 0.25 = 0.75. Both
    // steps are exact in binary, so the sum can be compared without rounding trouble.
    EXPECT_EQ(a.seed, death_seed(4, 1, 0, 0.75f));
    EXPECT_EQ(a.seed, b.seed);
    EXPECT_EQ(a.style.style, b.style.style);
    EXPECT_EQ(a.style.scale, b.style.scale);
    // A fresh generator started from the event's seed must repeat the style, so the style has to
    // be the first thing drawn from it.
    GoreRandom r{a.seed};
    const DeathStyle plain = draw_death_style(r, false);  // a grunt does not burst
    EXPECT_EQ(a.style.style, plain.style);
    const DeathEvent c = run_once(2);  // a demon bursts: the violent styles
    GoreRandom rv{c.seed};
    EXPECT_EQ(c.style.style, draw_death_style(rv, true).style);
}

// Outside play the output frame is emptied in each case. The state kept for the level survives
// while bit 0x4000 is set, so a pause such as 0x4001 brings the gore back afterwards; without the
// bit the level is dropped and the clear is counted.
TEST(GoreObservation, InactiveGameEmptiesFrameAndClearsLevelWithoutBit4000) {
    const struct {
        uint32_t game_state;
        bool level_dropped;
    } rows[] = {{0x4001, false}, {0x400E, false}, {0x0000, true}, {0x000F, true}};
    for (const auto& r : rows) {
        Capture run;
        run.frame();
        run.tracker.state().pools.resize(5);
        // The output is filled by hand so that an observation which returned early without
        // touching it would be caught.
        run.out.pools.resize(5);
        const uint64_t clears = run.tracker.clears();
        run.ram.put(guest::game_state, r.game_state);
        run.frame();
        EXPECT_TRUE(run.out.pools.empty()) << std::hex << r.game_state;
        EXPECT_EQ(run.tracker.state().pools.empty(), r.level_dropped) << std::hex << r.game_state;
        EXPECT_EQ(run.tracker.clears() != clears, r.level_dropped) << std::hex << r.game_state;
    }
}

// With the level at Off and no enhancement set, even a plain death goes unseen. The zero
// capacities show that the tracker does not reserve its buffers until it has something to run.
TEST(GoreObservation, GoreOffRunsNothingAndAllocatesNothing) {
    Capture run(GoreLevel::off);
    run.ram.slots(2);
    run.ram.monster(0, 4, 0x80100000u, 1, 100);
    run.frame();
    run.ram.monster(0, 4, 0x80100000u, 10, 0);
    run.frame();
    EXPECT_TRUE(run.tracker.death_events().empty());
    EXPECT_EQ(run.out.slot_nodes[0], 0u);
    EXPECT_EQ(run.tracker.state().pools.capacity(), 0u);
    EXPECT_EQ(run.tracker.state().bursts.capacity(), 0u);
    EXPECT_EQ(run.tracker.state().hidden_objects.capacity(), 0u);
    EXPECT_EQ(run.tracker.hidden_nodes().size(), 0u);
}

// A change in any one of the three level words is enough to count as a new level, so each is
// changed in turn while the other two stay as they were.
TEST(GoreObservation, LevelChangeOrCheckpointClearsState) {
    const uint32_t word_at[] = {guest::level_word0, guest::level_word1, guest::level_word2};
    for (uint32_t at : word_at) {
        Capture run;
        run.ram.slots(1);
        run.ram.monster(0, 4, 0x80100000u, 1, 100);
        run.frame();
        run.tracker.state().pools.resize(3);
        // This frame has the same level words, so the planted pools survive it and reach the
        // output; without it the later emptiness would prove little.
        run.frame();
        EXPECT_EQ(run.out.pools.size(), 3u);
        const uint64_t gen = run.out.generation;
        run.ram.put(at, 0x99u);
        // The monster that was present is not carried into the new level, so
        // leaving its slot there is no death.
        run.ram.monster(0, 0, 0, 0, 0);
        run.frame();
        EXPECT_TRUE(run.out.pools.empty()) << std::hex << at;
        EXPECT_EQ(run.out.generation, gen + 1) << std::hex << at;
        EXPECT_TRUE(run.tracker.death_events().empty()) << std::hex << at;
    }
    // A reload of the same level (the capture restarts) goes through reset().
    Capture run;
    run.frame();
    run.tracker.state().pools.resize(3);
    run.tracker.reset();
    run.frame();
    EXPECT_TRUE(run.out.pools.empty());
}

TEST(GoreObservation, WildGuestValuesAreIgnored) {
    Capture run;
    // The slot count is read from RAM and must be limited to the real slots, or the walk would
    // leave the record array.
    run.ram.slots(0xFFFFFFFFu);        // far more slots than exist
    run.ram.put(guest::level_word0, 4000u);  // a level number out of range
    // None of these may be followed: the first two lie far outside the RAM window at 0x80000000,
    // and the third's parent field at +0x18 would sit at 0x80800008, past the 8 MiB mark.
    const uint32_t wild_nodes[] = {0x12345678u, 0xFFFFFFF0u, 0x807FFFF0u};
    for (int s = 0; s < 3; ++s) run.ram.monster(s, 0xFFFFFFFFu, wild_nodes[s], 1, 100);
    run.ram.put(Ram::rec(0) + monster::item0, 0xDEADBEEFu);
    run.frame();
    run.frame();
    EXPECT_EQ(run.out.level_id, -1);
    for (int s = 0; s < 3; ++s) {
        // The node is still reported as it was read; only following it is refused.
        EXPECT_EQ(run.out.slot_nodes[static_cast<size_t>(s)], wild_nodes[s]);
        EXPECT_EQ(run.tracker.slot(s).parent, 0u) << s;  // the wild node was never followed
    }
    // A node inside RAM is followed to its parent.
    run.ram.monster(3, 4, 0x80300000u, 1, 100);
    // The offset is the node 0x80300000 without its base plus 0x18, where a node keeps its parent.
    run.ram.put(0x300018u, 0x80300400u);
    run.frame();
    EXPECT_EQ(run.tracker.slot(3).parent, 0x80300400u);
}

// The floor starts at the mean height of the active heroes, (2 + 4) / 2 = 3, with no smoothing on
// the first frame. The inactive hero at 100 must be left out, or the mean would be above 35.
TEST(GoreObservation, HeroesGiveSmoothedFallbackFloor) {
    Capture run;
    const auto hero = [&](int h, uint32_t active, float y) {
        const uint32_t rec = guest::heroes + guest::hero_stride * static_cast<uint32_t>(h);
        run.ram.put(rec + 0x0Cu, 0x80500000u + static_cast<uint32_t>(h));
        run.ram.put(rec + 0x38u, y);
        run.ram.put(rec + 0xC8u, active);
    };
    hero(0, 1, 2.0f);
    hero(1, 1, 4.0f);
    hero(2, 0, 100.0f);
    run.frame(0.1f);
    EXPECT_TRUE(run.out.ground_valid);
    EXPECT_FLOAT_EQ(run.out.ground_y, 3.0f);
    EXPECT_EQ(run.out.hero_nodes[0], 0x80500000u);
    EXPECT_EQ(run.out.hero_nodes[2], 0u);
    // The mean is now (2 + 8) / 2 = 5, so the floor goes from 3 to 4 instead of jumping.
    hero(1, 1, 8.0f);  // mean 5; dt 0.1 moves half way
    run.frame(0.1f);
    EXPECT_FLOAT_EQ(run.out.ground_y, 4.0f);
}

TEST(GoreObservation, BurstingDeathAtOffExplodesOnceAndExpires) {
    Capture run(GoreLevel::off);
    // Battle marks keep the tracker running at Off without a death effect of
    // their own (death spectacle would add the plain death gore).
    run.tracker.set_enhancements(enhance::battle_marks);
    run.ram.slots(1);
    run.ram.monster(0, 11, 0x80100000u, 1, 100, 3.0f);
    run.frame();
    run.ram.monster(0, 11, 0x80100000u, 10, 0, 3.0f);
    // The profile of kind 11 does not explode, so the burst has to come from this death state. The
    // explicit int16_t keeps the write to two bytes; a plain int would overwrite the field after
    // it.
    run.ram.put(Ram::rec(0) + monster::death_state, int16_t{-18});
    run.frame();
    ASSERT_EQ(run.out.bursts.size(), 1u);
    EXPECT_EQ(run.out.bursts[0].kind, 10);
    // This equals the monster's size of 3.0 times its profile's gore scale of 1.15.
    EXPECT_FLOAT_EQ(run.out.bursts[0].radius, 3.45f);
    EXPECT_FLOAT_EQ(run.out.bursts[0].pos[1], 1.65f);
    EXPECT_FLOAT_EQ(run.out.bursts[0].duration, 1.25f);
    EXPECT_EQ(run.out.bursts[0].material, GoreMaterial::wood);  // the treefolk's profile
    run.ram.monster(0, 0, 0, 0, 0);
    run.frame();
    // The emptied slot must not start a second burst for the same death.
    EXPECT_EQ(run.out.bursts.size(), 1u);
    // A step of 1.3 s carries the burst past its 1.25 s duration.
    run.frame(1.3f);
    EXPECT_TRUE(run.out.bursts.empty());
}

// At t = 1 the splashes born at 0.5 and 0.6 have run out, while those born at 0.8 and 0.9 remain
// in their order. Removal therefore has to close the gaps without swapping the last element into
// them.
TEST(GoreObservation, AgingKeepsSurvivorsInOrder) {
    Capture run;
    run.frame(1.0f);  // t = 1
    GoreState& s = run.tracker.state();
    const struct {
        float birth;
        bool kept;
    } splash[] = {{0.5f, false}, {0.8f, true}, {0.6f, false}, {0.9f, true}};
    for (const auto& c : splash) s.splashes.push_back(GoreSplash{{}, {}, 1, c.birth + 0.0f, 0});
    GoreDrop lying;
    lying.birth = 0;
    lying.flight = 0.1f;
    GoreDrop flying = lying;
    // Both drops ended their 0.1 s flight long ago. The transient one disappears on landing, and
    // the other stays as a mark.
    flying.transient = 1;
    s.drops = {flying, lying};
    GoreRibbon stream;
    stream.birth = 0.5f;
    stream.spurt = 0.2f;
    stream.fall = 0.3f;
    s.ribbons = {stream};
    run.frame(0.0f);
    ASSERT_EQ(run.out.splashes.size(), 2u);
    EXPECT_EQ(run.out.splashes[0].birth, 0.8f);
    EXPECT_EQ(run.out.splashes[1].birth, 0.9f);
    ASSERT_EQ(run.out.drops.size(), 1u);
    EXPECT_EQ(run.out.drops[0].transient, 0);
    EXPECT_EQ(run.out.ribbons.size(), 1u);  // 1.0 <= 0.5 + 0.2 + 0.3 + 0.05
    // At t = 1.1 the stream is past its limit of 1.05 and goes.
    run.frame(0.1f);
    EXPECT_TRUE(run.out.ribbons.empty());
}

TEST(GoreObservation, CapsKeepTheNewest) {
    const struct {
        GoreLevel level;
        size_t pools;
    } rows[] = {{GoreLevel::medium, 448}, {GoreLevel::high, 768}, {GoreLevel::extreme, 1536}};
    for (const auto& r : rows) {
        Capture run(r.level);
        // The level clear of the first frame must be over before the pools are planted, or it
        // would take them away.
        run.frame();
        // 1600 is more than the largest cap of 1536, so trimming happens at each level. Seeds
        // number the pools by age: at medium 448 stay, from seed 1152 to 1599.
        for (int i = 0; i < 1600; ++i) {
            GorePool p;
            p.seed = static_cast<uint32_t>(i);
            run.tracker.state().pools.push_back(p);
        }
        run.frame();
        ASSERT_EQ(run.out.pools.size(), r.pools);
        EXPECT_EQ(run.out.pools.front().seed, 1600 - r.pools);
        EXPECT_EQ(run.out.pools.back().seed, 1599u);
    }
}

// Test doubles for the ground probe and fragment paths of the limb tracker.
struct FakeProbe final : GroundProbe {
    // A flat floor at height 0 that reports one hit wherever it is asked.
    int probe(float, float, float, GroundHit& hit, float) override {
        hit.height = 0;
        return 1;
    }
};
struct FakeServices final : GoreServices {
    FakeProbe probe;
    int probes = 0;
    GroundProbe* ground_probe(const scene::GuestRam&) override {
        // Counts how often the tracker asks for a probe, so a test can tell one request per frame
        // from one per effect.
        ++probes;
        return &probe;
    }
    float fragment_landing(const GoreFragment& f) override { return f.size; }  // landing time kept in size
};

// A transient fragment is dropped once its landing time has passed: at t = 1 the one landing at
// 0.5 goes and the one landing at 3 stays. A fragment that is not transient stays although its
// landing time has passed too.
TEST(GoreObservation, ServicesGiveOneProbePerFrameAndAgeFragments) {
    FakeServices services;
    Capture run;
    run.tracker.set_services(&services);
    run.frame(1.0f);  // t = 1
    EXPECT_EQ(services.probes, 1);
    // The probe is only borrowed for the frame. Keeping the pointer afterwards could leave it
    // dangling once its owner goes away.
    EXPECT_EQ(run.tracker.probe(), nullptr);  // held only while observing
    GoreFragment landed;
    landed.transient = 1;
    landed.size = 0.5f;
    GoreFragment flying = landed;
    flying.size = 3.0f;
    GoreFragment resting = landed;
    resting.transient = 0;
    run.tracker.state().fragments = {landed, flying, resting};
    run.frame(0.0f);
    EXPECT_EQ(services.probes, 2);
    ASSERT_EQ(run.out.fragments.size(), 2u);
    EXPECT_EQ(run.out.fragments[0].size, 3.0f);
    EXPECT_EQ(run.out.fragments[1].transient, 0);
}

// Hits seen through the observation: each hit marks the monster, two hits
// within 0.05 s spray once, a kill leaves its death gore once; with no
// ground probe available the frame asks for none a second time.
TEST(GoreObservation, HitsSprayAndKillsLeaveTheirGore) {
    FakeServices services;
    Capture run(GoreLevel::high);
    run.tracker.set_services(&services);
    run.tracker.set_enhancements(enhance::battle_marks | enhance::damage_reactions);
    run.ram.slots(1);
    run.ram.monster(0, 1, 0x80100000u, 1, 100);
    run.frame();
    run.ram.monster(0, 1, 0x80100000u, 1, 80);
    run.frame(0.02f);
    EXPECT_EQ(run.tracker.sprays(), 1u);
    EXPECT_EQ(run.out.impact_pools.size(), 1u);
    EXPECT_EQ(run.out.wounds[0].node, 0x80100000u);
    run.ram.monster(0, 1, 0x80100000u, 1, 60);
    run.frame(0.02f);
    EXPECT_EQ(run.tracker.sprays(), 1u) << "within 0.05 s of the last spray";
    // The spray is held back, but the ground mark is not: impact pools count hits, so they reach 2
    // here while sprays stay at 1.
    EXPECT_EQ(run.out.impact_pools.size(), 2u);
    run.ram.monster(0, 1, 0x80100000u, 1, 40);
    // 0.1 s is beyond the 0.05 s gap, so this third hit sprays again and adds the third mark.
    run.frame(0.1f);
    EXPECT_EQ(run.tracker.sprays(), 2u);
    const uint32_t deaths = run.tracker.deaths();
    run.ram.monster(0, 1, 0x80100000u, 10, 0);
    run.frame();
    EXPECT_EQ(run.tracker.deaths(), deaths + 1) << "one death gore";
    EXPECT_EQ(run.out.impact_pools.size(), 4u) << "the kill's mark";
    run.ram.monster(0, 0, 0, 0, 0);
    run.frame();
    EXPECT_EQ(run.tracker.deaths(), deaths + 1) << "and no second one when the slot empties";
    // Six frames were observed, and several of them had gore to place. A request per effect would
    // push the count higher.
    EXPECT_EQ(services.probes, 6) << "one probe per frame";
}

// The parts walk: objects whose node, owner or an ancestor in guest RAM is a
// slot's node become its parts (only while their model set is loaded, at
// most 24), attached items give the slot's held keys, and on the death the
// saved parts and held items leave the picture.
TEST(GoreObservation, PartsAndHeldItemsOfASlot) {
    Capture run(GoreLevel::high);
    run.ram.slots(1);
    constexpr uint32_t kNode = 0x80100000u, kChild = 0x80110000u, kItem = 0x80120000u;
    run.ram.monster(0, 1, kNode, 1, 100);
    run.ram.put(Ram::rec(0) + monster::item0, kItem);
    run.ram.put(kChild - 0x80000000u + 0x18, kNode);  // the child's parent
    // The table holds one 4-byte word per model set. A nonzero word means loaded, so set 4, left
    // at 0, keeps its object out of the parts.
    run.ram.put(guest::model_sets + 4 * 3, 0x80200000u);  // model set 3 loaded, 4 not
    const auto object = [](uint32_t node, uint32_t owner, uint16_t set, uint32_t serial, uint32_t flags = 0) {
        scene::SceneObject o;
        o.node = node;
        o.node_18 = owner;
        o.model_set = set;
        o.serial = serial;
        o.flags = flags;
        o.world[9] = 1, o.world[10] = 2, o.world[11] = 3;
        return o;
    };
    std::vector<scene::SceneObject> objects = {
        object(kNode, 0, 3, 1),               // the body itself
        object(0x80130000u, kChild, 3, 2),    // under the child: found through the chain
        object(0x80140000u, kNode, 4, 3),     // its model set is not loaded
        object(kItem, 0, 3, 9),               // the held item
        object(0x80150000u, kNode, 3, 4, 9u | 1u << 8),  // a hidden sub-part
    };
    // With three accepted parts before them, only the first 21 of these 30 fit under the limit of
    // 24.
    for (int i = 0; i < 30; ++i) objects.push_back(object(0x80160000u + 0x100u * static_cast<uint32_t>(i), kNode, 3, 5));
    // The fixture's own frame passes no scene objects, so this one steps the same clock and hands
    // over the list.
    const auto frame = [&] {
        run.t += 1.0f / 60;
        run.tracker.observe(run.ram.view(), GoreClock{run.t, 1.0f / 60}, run.out, objects);
    };
    frame();
    const DeathPose& parts = run.tracker.frame_parts(0);
    ASSERT_EQ(parts.count, 24u) << "at most 24 parts";
    // A key joins the node in the low 32 bits with the serial in the high 32 bits. Two objects
    // that share a node but not a serial therefore keep separate keys.
    EXPECT_EQ(parts.parts[0].key, uint64_t{kNode} | 1ull << 32);
    EXPECT_EQ(parts.parts[1].key, uint64_t{0x80130000u} | 2ull << 32);
    EXPECT_EQ(parts.parts[1].model_word, 0x80200000u);
    EXPECT_FLOAT_EQ(parts.parts[1].world[10], 2.0f);
    EXPECT_FALSE(parts.parts[1].hidden);
    // This is the fifth object in the list but the third part, because the unloaded one and the
    // held item before it are skipped.
    EXPECT_TRUE(parts.parts[2].hidden) << "render kind 9 with a flag";
    EXPECT_EQ(run.tracker.slot(0).held_keys[0], uint64_t{kItem} | 9ull << 32);
    EXPECT_TRUE(run.out.hidden_objects.empty());
    run.ram.monster(0, 1, kNode, 10, 0);  // dies
    frame();
    // This refers to the vector inside the output frame, so after the next observation it would
    // show the new contents.
    const auto& hidden = run.out.hidden_objects;
    EXPECT_TRUE(std::binary_search(hidden.begin(), hidden.end(), uint64_t{kNode} | 1ull << 32));
    EXPECT_TRUE(std::binary_search(hidden.begin(), hidden.end(), uint64_t{kItem} | 9ull << 32));
    // The list is sorted and free of duplicates, which lets a reader look keys up by binary search
    // as above.
    EXPECT_TRUE(std::is_sorted(hidden.begin(), hidden.end()));
    EXPECT_EQ(std::adjacent_find(hidden.begin(), hidden.end()), hidden.end());
    run.ram.monster(0, 0, 0, 0, 0);
    frame();
    EXPECT_TRUE(run.out.hidden_objects.empty()) << "rebuilt every frame";
}

}  // namespace
}  // namespace qel::gore

namespace qel::gore {
namespace {

// The blow of a monster that enters its dying state: without losing health
// less than 0.3 s after a hit it keeps that hit's blow; later it takes a new
// one from where the heroes stand then, with strength 1.
TEST(GoreObservation, EnteringDyingKeepsARecentHitsBlow) {
    const struct {
        const char* name;
        float delay;  // seconds from the hit to the dying state
        float dir_x, dir_z, strength;
        bool new_time;
    } rows[] = {
        {"0.1 s after the hit", 0.1f, 1, 0, 0.2f, false},
        {"0.29 s after the hit", 0.29f, 1, 0, 0.2f, false},
        {"0.35 s after the hit", 0.35f, 0, 1, 1.0f, true},
    };
    for (const auto& r : rows) {
        Capture run;
        run.ram.slots(1);
        const uint32_t hero = guest::heroes;
        run.ram.put(hero + 0x0C, 0x80010000u);
        run.ram.put(hero + 0xC8, 1u);
        run.ram.put(hero + 0x34, -5.0f);  // west of the monster at the origin
        run.ram.monster(0, 4, 0x80100000u, 1, 100);
        run.frame();
        run.ram.monster(0, 4, 0x80100000u, 1, 80);
        run.frame(0.1f);
        const float hit_time = run.t;
        ASSERT_FLOAT_EQ(run.tracker.slot(0).blow.dir[0], 1.0f) << r.name;
        // The hero walks round to the south; the monster starts dying unhurt.
        run.ram.put(hero + 0x34, 0.0f);
        run.ram.put(hero + 0x3C, -5.0f);
        // Health stays at 80, so this frame has no hit of its own and only the age of the last one
        // decides.
        run.ram.monster(0, 4, 0x80100000u, 10, 80);
        // The delay is the whole frame step, so the dying state is seen exactly that long after
        // the hit: 0.29 s keeps the blow and 0.35 s replaces it.
        run.frame(r.delay);
        const SlotTrack& T = run.tracker.slot(0);
        EXPECT_NEAR(T.blow.dir[0], r.dir_x, 1e-5f) << r.name;
        EXPECT_NEAR(T.blow.dir[1], r.dir_z, 1e-5f) << r.name;
        EXPECT_FLOAT_EQ(T.blow.strength, r.strength) << r.name;
        // The blow's time moves only with a new blow. Refreshing it for a kept one would stretch
        // the 0.3 s window.
        EXPECT_EQ(T.blow_time, r.new_time ? run.t : hit_time) << r.name;
        EXPECT_EQ(run.tracker.death_events().size(), 1u) << r.name << ": the dying state kills";
    }
}

// The saved pose is the last frame's parts: a frame in which the game drew
// none of the monster's objects leaves no saved parts to hide at its death.
TEST(GoreObservation, TheSavedPoseIsTheLastFramesParts) {
    for (const bool drawn_before_death : {true, false}) {
        Capture run(GoreLevel::high);
        run.ram.slots(1);
        constexpr uint32_t kNode = 0x80100000u;
        // Offset 4 is the word of model set 1, which the body uses; it must be nonzero for the
        // body to count as a part.
        run.ram.put(guest::model_sets + 4, 0x80200000u);
        scene::SceneObject body;
        body.node = kNode;
        body.model_set = 1;
        body.serial = 3;
        const std::vector<scene::SceneObject> objects = {body};
        const auto frame = [&](uint32_t state, float health, bool drawn) {
            run.ram.monster(0, 1, kNode, state, health);
            run.t += 1.0f / 60;
            run.tracker.observe(run.ram.view(), GoreClock{run.t, 1.0f / 60}, run.out,
                                drawn ? std::span<const scene::SceneObject>(objects) : std::span<const scene::SceneObject>());
        };
        frame(1, 100, true);
        frame(1, 100, drawn_before_death);
        // The saved pose is replaced on each frame, even by an empty one. Holding on to the older
        // parts would hide objects that the game had already stopped drawing.
        EXPECT_EQ(run.tracker.slot(0).pose.count, drawn_before_death ? 1u : 0u);
        // Nothing is drawn on this frame, so a hidden key can only come from the saved pose.
        frame(10, 0, false);  // dies while the game draws no part of it
        ASSERT_EQ(run.tracker.death_events().size(), 1u);
        EXPECT_EQ(run.out.hidden_objects.size(), drawn_before_death ? 1u : 0u) << drawn_before_death;
    }
}

}  // namespace
}  // namespace qel::gore
