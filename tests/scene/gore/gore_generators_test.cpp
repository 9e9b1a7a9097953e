/*
 * Checks how GoreTracker turns the guest's generator table into glows and summon events. Ram
 * builds a table of live generators and optional monsters, and Frames advances the clock and runs
 * the tracker with summoning effects switched on. Most results come from comparing two frames:
 * lost hit points light a glow, while a raised stage or a jump from low hit points makes a summon.
 * A test therefore runs one frame as a baseline, edits a few bytes and runs another.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/scene/gore/gore_profiles.h"
#include "runtime/scene/gore/gore_tracker.h"

namespace qel::gore {
namespace {

constexpr uint32_t kTable = 0x300000;  // RAM offset of the synthetic generator table
constexpr uint32_t kType = 0x310000;   // RAM offset of the generator type record

// Guest RAM in play with a generator table of `count` records, each a live
// generator of kind 3 monsters with 10 hit points.
struct Ram {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(scene::kGuestRamSize);
    Ram() {
        put(guest::game_state, guest::in_play);
        put(guest::level_word0, 5u);
        put(guest::generator_table, 0x80000000u | kTable);
        // The record starts with type word 3, the value the tracker accepts; a test below writes 4
        // and gets no glow. The size is negative on purpose, since the glow must report its
        // absolute value, 2.5.
        put(kType, 3u);
        put(kType + 0x0C, -2.5f);
    }
    // Takes plain RAM offsets without masking, so a guest pointer must lose its 0x80000000 before
    // it is used as an address here. Pointers stored as values keep that bit, because the tracker
    // rejects those without it.
    template <class T>
    void put(uint32_t at, T v) {
        std::memcpy(bytes.data() + at, &v, sizeof v);
    }
    static uint32_t gen(int i) { return kTable + guest::generator_stride * static_cast<uint32_t>(i); }
    // Bytes not written stay zero, which leaves the free mark, the skip bytes and the stage clear.
    // Nodes lie 0x100 apart so that each generator has its own identity, and they stand 10 units
    // apart along x.
    void generators(uint32_t n) {
        put(guest::generator_count, n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t r = gen(static_cast<int>(i));
            put(r + 0x00, 0x80000000u | kType);
            put(r + 0x04, 0x80100000u + 0x100u * i);
            put(r + 0x2C, 10.0f * static_cast<float>(i));
            put(r + 0x30, 0.0f);
            put(r + 0x34, 0.0f);
            // The explicit types set how many bytes are written. A plain int here would cover four
            // bytes and run into the stage byte at +0xC6.
            put(r + 0xC4, int16_t{3});
            put(r + 0xCA, int8_t{1});
            put(r + 0xCC, int16_t{10});
        }
    }
    // Fills one slot but leaves guest::slot_count alone; a test must raise the count itself for
    // the slot to be read.
    void monster(int s, uint32_t node, float x, float z, float size = 2.0f, uint32_t kind = 3) {
        const uint32_t r = guest::monsters + kMonsterRecordSize * static_cast<uint32_t>(s);
        put(r + monster::kind, kind);
        put(r + monster::node, node);
        put(r + monster::state, 1u);
        put(r + monster::position, x);
        put(r + monster::position + 8, z);
        put(r + monster::size, size);
        put(r + monster::health, 10.0f);
    }
    scene::GuestRam view() const { return scene::GuestRam{bytes.data()}; }
};

struct Frames {
    Ram ram;
    GoreTracker tracker;
    GoreState out;
    float t = 0;
    Frames() {
        tracker.set_level(GoreLevel::medium);
        tracker.set_enhancements(enhance::summoning_effects);
    }
    void frame(float dt = 0.1f) {
        t += dt;
        tracker.observe(ram.view(), GoreClock{t, dt}, out, {});
    }
};

// Breaks one field of an otherwise good record per case, so the missing glow can only come from
// that field. The tracker must also hold no track for it, not just hide the glow.
TEST(GoreGenerators, SkippedAndBrokenRecordsGiveNoGlow) {
    const struct {
        const char* name;
        uint32_t at;  // offset inside the record, or kType + 0 for the type word
        int bytes;
        uint32_t value;
    } cases[] = {
        {"free", 0xAC, 2, 0xFFFF},
        {"skip byte", 0xB5, 1, 1},
        {"skip marker", 0xB7, 1, 255},
        {"negative kind", 0xC4, 2, 0xFFFF},
        {"inactive", 0xCA, 1, 0},
        {"inactive negative", 0xCA, 1, 0x80},
        {"no node", 0x04, 4, 0},
        {"type outside RAM", 0x00, 4, 0x80900000u},
        {"type not a pointer", 0x00, 4, kType},
        {"position not finite", 0x30, 4, 0x7FC00000u},
    };
    for (const auto& c : cases) {
        Frames run;
        run.ram.generators(1);
        // Copies the first `bytes` bytes of the value, which on a little-endian host are its low
        // ones: 0x80 in one byte reads back as -128, and 0xFFFF in two as -1.
        std::memcpy(run.ram.bytes.data() + Ram::gen(0) + c.at, &c.value, static_cast<size_t>(c.bytes));
        run.frame();
        EXPECT_TRUE(run.out.generator_glows.empty()) << c.name;
        EXPECT_TRUE(run.tracker.generators().empty()) << c.name;
    }
    Frames wrong_type;
    wrong_type.ram.generators(1);
    wrong_type.ram.put(kType, 4u);
    wrong_type.frame();
    EXPECT_TRUE(wrong_type.out.generator_glows.empty());

    // The same record left unbroken does glow, which shows that the cases above fail for their own
    // reason. Damage starts at 0 because the first hit points seen are taken as the most.
    Frames good;
    good.ram.generators(1);
    good.frame();
    ASSERT_EQ(good.out.generator_glows.size(), 1u);
    const GeneratorGlow& g = good.out.generator_glows[0];
    EXPECT_EQ(g.node, 0x80100000u);
    EXPECT_FLOAT_EQ(g.size, 2.5f);  // |type size|
    EXPECT_FLOAT_EQ(g.damage, 0.0f);
    EXPECT_FLOAT_EQ(g.spawn_flash, 0.0f);
    // The multiplication wraps at 32 bits, giving a seed that depends on the node alone and so
    // stays the same from frame to frame.
    EXPECT_EQ(g.seed, 0x80100000u * 0x9E3779B9u);
    float rat[3];
    summon_colour(3, rat);
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(g.colour[c], rat[c]) << "the summoned kind's colour";
}

// A count outside 1 to 4096 drops the whole table instead of being clamped: 4096 still finds the
// two generators, 4097 finds none. Zeroed records past the second have no type pointer and add
// nothing.
TEST(GoreGenerators, WildCountsAndTablesAreNotFollowed) {
    const struct {
        uint32_t count, table;
        size_t glows;
    } cases[] = {
        {0, 0x80000000u | kTable, 0},
        {4097, 0x80000000u | kTable, 0},
        {2, kTable, 0},                // not a K0 pointer
        {2, 0x807FFF29u, 0},           // a record would leave RAM
        {2, 0x80000000u | kTable, 2},
        {4096, 0x80000000u | kTable, 2},  // the rest of the table is free of generators
    };
    for (const auto& c : cases) {
        Frames run;
        run.ram.generators(2);
        run.ram.put(guest::generator_count, c.count);
        run.ram.put(guest::generator_table, c.table);
        run.frame();
        EXPECT_EQ(run.out.generator_glows.size(), c.glows) << c.count << " " << std::hex << c.table;
    }
    // A table near the end of RAM stops at the first record that would leave it.
    Frames edge;
    // Room for exactly two records: a third would begin at the end of RAM, although the count
    // claims 100.
    const uint32_t base = scene::kGuestRamSize - 2 * guest::generator_stride;
    edge.ram.put(guest::generator_table, 0x80000000u | base);
    edge.ram.put(guest::generator_count, 100u);
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t r = base + guest::generator_stride * i;
        edge.ram.put(r + 0x00, 0x80000000u | kType);
        edge.ram.put(r + 0x04, 0x80200000u + i);
        edge.ram.put(r + 0xC4, int16_t{1});
        edge.ram.put(r + 0xCA, int8_t{1});
        edge.ram.put(r + 0xCC, int16_t{5});
    }
    edge.frame();
    EXPECT_EQ(edge.out.generator_glows.size(), 2u);
}

// Damage is 1 - hp / most hp. Falling from 10 to 6 gives 0.4; after healing to 8 resets the most
// to 8, falling to 2 gives 0.75. Without that reset the last value would be 0.8.
TEST(GoreGenerators, HitsDamageAndHealing) {
    Frames run;
    run.ram.generators(1);
    const uint32_t hp = Ram::gen(0) + 0xCC;
    run.frame();
    run.ram.put(hp, int16_t{6});
    run.frame();
    const GeneratorGlow hit = run.out.generator_glows.at(0);
    EXPECT_FLOAT_EQ(hit.damage, 0.4f);
    EXPECT_FLOAT_EQ(hit.hit_glow, 0.5f);  // 5 x dt of the gap to 1
    run.frame();
    // Another half of the remaining gap: 0.5 + 0.5 x 0.5. One more frame inside the window takes
    // it to 0.875, then the first fading step removes a quarter and leaves about 0.656, under the
    // 0.75 checked below.
    EXPECT_FLOAT_EQ(run.out.generator_glows.at(0).hit_glow, 0.75f);  // still within 0.3 s of the hit
    run.frame();
    run.frame();
    EXPECT_LT(run.out.generator_glows.at(0).hit_glow, 0.75f);  // fading at 2.5 x dt
    // Healing above the old hit points resets the most hit points.
    run.ram.put(hp, int16_t{8});
    run.frame();
    EXPECT_EQ(run.tracker.generators()[0].max_hp, 8);
    EXPECT_FLOAT_EQ(run.out.generator_glows.at(0).damage, 0.0f);
    run.ram.put(hp, int16_t{2});
    run.frame();
    EXPECT_EQ(run.tracker.generators()[0].max_hp, 8);
    EXPECT_FLOAT_EQ(run.out.generator_glows.at(0).damage, 0.75f);
    // A generator that leaves the table loses its track.
    run.ram.put(Ram::gen(0) + 0xAC, int16_t{-1});
    run.frame();
    EXPECT_TRUE(run.tracker.generators().empty());
    EXPECT_TRUE(run.out.generator_glows.empty());
}

// The monster at x = 1 is nearer than the new one but was there in the baseline frame, so it must
// not be chosen. With nothing in reach the event still appears, placed at the generator with
// monster 0 and size 2.
TEST(GoreGenerators, SummonBindsToTheNearestNewMonsterInReach) {
    struct Case {
        const char* name;
        float x;  // where the new monster stands (the generator is at the origin, size 2.5, reach 20)
        bool bound;
    };
    for (const Case c : {Case{"near", 3.0f, true}, Case{"at the edge", 19.9f, true}, Case{"out of reach", 20.1f, false}}) {
        Frames run;
        run.ram.generators(1);
        run.ram.put(guest::slot_count, 2u);
        run.ram.monster(0, 0x80050000u, 1.0f, 0.0f);  // already there before the summon
        run.frame();
        run.ram.put(Ram::gen(0) + 0xC6, int8_t{1});  // stage rose: a summon
        // Size 30 comes out as 10 in the event, and kind 7 differs from the generator's kind 3 so
        // that the colour shows which of the two was used.
        run.ram.monster(1, 0x80060000u, c.x, 0.0f, 30.0f, 7);
        run.frame();
        ASSERT_EQ(run.out.summons.size(), 1u) << c.name;
        const SummonEvent& e = run.out.summons[0];
        EXPECT_EQ(e.generator, 0x80100000u);
        EXPECT_EQ(e.monster, c.bound ? 0x80060000u : 0u) << c.name;
        EXPECT_FLOAT_EQ(e.pos[0], c.bound ? c.x : 0.0f) << c.name;
        EXPECT_FLOAT_EQ(e.from[0], 0.0f);
        EXPECT_FLOAT_EQ(e.monster_size, c.bound ? 10.0f : 2.0f) << c.name;
        float colour[3];
        summon_colour(c.bound ? 7 : 3, colour);  // the bound monster's kind, else the summoned kind
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(e.colour[k], colour[k]) << c.name;
        // Mixes the node with the summon time in steps of 1/997 s: at t = 0.2, 997 x 0.2 = 199.4
        // is cut to 199. Summons of one generator at different times thus get different seeds.
        EXPECT_EQ(e.seed, 0x80100000u * 0x9E3779B1u ^ static_cast<uint32_t>(static_cast<int32_t>(997.0f * run.t)));
        EXPECT_FLOAT_EQ(run.out.generator_glows.at(0).spawn_flash, 1.0f);
    }
}

TEST(GoreGenerators, LateMonsterBindsWithinTheBindingWindowOnly) {
    for (const float late : {0.05f, 0.2f}) {
        Frames run;
        run.ram.generators(1);
        run.ram.put(guest::slot_count, 1u);
        run.frame();
        run.ram.put(Ram::gen(0) + 0xC6, int8_t{1});
        run.frame();
        run.ram.monster(0, 0x80060000u, 2.0f, 0.0f);
        run.frame(late);
        ASSERT_EQ(run.out.summons.size(), 1u);
        EXPECT_EQ(run.out.summons[0].monster, late < 0.12f ? 0x80060000u : 0u) << late;
    }
}

TEST(GoreGenerators, RecoveryFromLowHitPointsSummonsAndSummonsAgeOut) {
    Frames run;
    run.ram.generators(1);
    const uint32_t hp = Ram::gen(0) + 0xCC;
    run.ram.put(hp, int16_t{1});
    run.frame();
    run.ram.put(hp, int16_t{2});  // not above old + 1
    run.frame();
    EXPECT_TRUE(run.out.summons.empty());
    // Back to 1 first, so that the next rise is 1 to 3, which is above old + 1 = 2.
    run.ram.put(hp, int16_t{1});
    run.frame();
    run.ram.put(hp, int16_t{3});
    run.frame();
    ASSERT_EQ(run.out.summons.size(), 1u);
    // One second after its start the summon is still listed though its flash has faded; at 1.2 s
    // it is gone. The hit points stay at 3, so no new summon hides its removal.
    run.frame(1.0f);
    EXPECT_EQ(run.out.summons.size(), 1u);
    EXPECT_FLOAT_EQ(run.out.generator_glows.at(0).spawn_flash, 0.0f);
    run.frame(0.2f);
    EXPECT_TRUE(run.out.summons.empty());
}

// The stages rise in the same frame and the generators are handled in table order, so generator 0
// makes the oldest summon. It is the one pushed out, leaving 1 to 24 in order.
TEST(GoreGenerators, TheTwentyFifthSummonRemovesTheOldest) {
    Frames run;
    run.ram.generators(25);
    run.frame();
    for (int i = 0; i < 25; ++i) run.ram.put(Ram::gen(i) + 0xC6, int8_t{1});
    run.frame();
    ASSERT_EQ(run.out.summons.size(), 24u);
    EXPECT_EQ(run.out.summons.front().generator, 0x80100000u + 0x100u);
    EXPECT_EQ(run.out.summons.back().generator, 0x80100000u + 0x100u * 24);
}

TEST(GoreGenerators, SwitchedOffNothingIsTracked) {
    Frames run;
    run.tracker.set_enhancements(0);
    run.ram.generators(2);
    run.frame();
    EXPECT_TRUE(run.out.generator_glows.empty());
    EXPECT_TRUE(run.tracker.generators().empty());
    run.tracker.set_enhancements(enhance::summoning_effects);
    run.frame();
    EXPECT_EQ(run.out.generator_glows.size(), 2u);
    run.tracker.set_enhancements(0);
    // No frame runs between the switch and these checks: turning the setting off must clear the
    // tracks and glows at once, not at the next observe.
    EXPECT_TRUE(run.tracker.generators().empty());
    EXPECT_TRUE(run.tracker.state().generator_glows.empty());
}

}  // namespace
}  // namespace qel::gore
