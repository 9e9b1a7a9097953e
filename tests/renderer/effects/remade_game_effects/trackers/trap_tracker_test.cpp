#include "runtime/renderer/effects/remade_game_effects/trackers/trap_tracker.h"

#include <gtest/gtest.h>

#include "tests/renderer/effects/remade_game_effects/trackers/guest_tables.h"

namespace qel::effects {
namespace {

using testing::GuestTables;

TrackerFrame gameplay() {
    TrackerFrame f;
    f.mode = kModeGameplay;
    return f;
}

TEST(TrapClassify, KeywordRowsAreTestedInOrderThenTheSubtypeDecides) {
    struct Case {
        const char* name;
        int type;
        unsigned char want;
    } cases[] = {
        {"FIRESPIKE", 1, 0},  {"ICESPIKE", 3, 0},  {"STEAMJET", 0, 3}, {"GASVENT", 0, 2},
        {"TESLACOIL", 0, 4},  {"FLAMETHROWER", 0, 1}, {"GREENFIRE", 0, 2}, {"LIGHTFIRE", 0, 4},
        {"VENT", 0, 0},       {"VENT", 1, 1},      {"VENT", 2, 2},     {"VENT", 3, 4},
        {"VENT", 4, 3},       {"VENT", 5, 0},      {"", -1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(TrapFxTracker::classify(c.name, c.type), c.want) << c.name << " " << c.type;
}

TEST(TrapTracker, PhasesStrengthsSizesAndKeysFollowTheRecord) {
    GuestTables g;
    const std::uint32_t fire = g.definition(8, 0, "firepit");
    g.object(0, fire, 0x1234, 1, 0, 1, 1, 1, 0.2f);      // wind-up, tiny size -> 2.1
    g.object(1, fire, 0x2000, 2, 0, 2, 1, 2, 9.0f);      // firing, size capped 4.5
    g.object(2, fire, 0x3000, 3, 0, 3, 1, 3, 3.0f);      // state 3
    g.object(3, fire, 0x4000, 4, 0, 4, 0, 2, 3.0f);      // not armed: not emitted
    g.object(4, fire, 0x5000, 5, 0, 5, -1, 2, 3.0f);     // free slot
    g.object(5, fire, 0, 6, 0, 6, 1, 2, 3.0f);           // no id
    g.object(6, fire, 0x7000, 80, 0, 0, 1, 2, 3.0f);     // too far
    g.object(7, g.definition(8, 0, "SAWBLADE"), 0x8000, 0, 0, 0, 1, 2);  // mechanical
    g.object(8, g.definition(11, 1, "FIREPAD"), 0x9000, 0, 0, 0, 1, 2);  // not a trap
    TrapFxTracker t;
    t.update(g.ram(), gameplay(), 1.0f, true);
    ASSERT_EQ(t.emitters.size(), 3u);
    const TrapEmitter& a = t.emitters[0];
    EXPECT_EQ(a.key, ((0ull << 16) + (0x1234u & 0xBEAFu)) | 0x54524150u);
    EXPECT_EQ(a.trap_class, 1);
    EXPECT_EQ(a.phase, 1);
    EXPECT_FLOAT_EQ(a.strength, 0.36f);
    EXPECT_FLOAT_EQ(a.size, 2.1f);
    EXPECT_FALSE(a.started);
    EXPECT_EQ(t.emitters[1].phase, 2);
    EXPECT_TRUE(t.emitters[1].started);
    EXPECT_FLOAT_EQ(t.emitters[1].strength, 1.15f);
    EXPECT_FLOAT_EQ(t.emitters[1].size, 4.5f);
    EXPECT_EQ(t.emitters[1].key, ((1ull << 16) + (0x2000u & 0xBEAFu)) | 0x54524150u);
    EXPECT_EQ(t.emitters[2].phase, 3);
    EXPECT_FLOAT_EQ(t.emitters[2].strength, 0.28f);
    EXPECT_EQ(t.ids.size(), 3u);
    EXPECT_TRUE(t.ids.count(0x2000));
    EXPECT_FALSE(t.ids.count(0x4000));
    // The not-armed trap still has a firing memory, the far one has none.
    EXPECT_EQ(t.prev.size(), 4u);
}

TEST(TrapTracker, DirectionComesFromFlagsOrAFlameNameEndingInH) {
    struct Case {
        const char* name;
        std::uint8_t flags;
        float dir[3];
        bool directional;
    } cases[] = {
        {"FLAMEPATH", 0, {0, 0, 2}, true},
        {"FLAMEPATHS", 0, {0, 0, 2}, false},
        {"GASVENT", 0x10, {3, 0, 0}, true},
        {"GASVENT", 0x20, {0, 4, 0}, true},
        {"GASVENT", 0x10, {0.01f, 0, 0}, false},  // too short to be a direction
        {"GASVENT", 0, {3, 0, 0}, false},
    };
    for (const Case& c : cases) {
        GuestTables g;
        g.object(0, g.definition(8, 0, c.name, c.flags), 7, 0, 0, 0, 1, 2);
        g.put3(g.record(0) + 0x20, c.dir[0], c.dir[1], c.dir[2]);
        TrapFxTracker t;
        t.update(g.ram(), gameplay(), 0.0f, true);
        ASSERT_EQ(t.emitters.size(), 1u) << c.name;
        const TrapEmitter& e = t.emitters[0];
        EXPECT_EQ(e.directional, c.directional) << c.name << " " << int(c.flags);
        if (c.directional) {
            const float len = std::sqrt(c.dir[0] * c.dir[0] + c.dir[1] * c.dir[1] + c.dir[2] * c.dir[2]);
            for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(e.dir[k], -c.dir[k] / len);
        } else {
            EXPECT_FLOAT_EQ(e.dir[0], 0);
            EXPECT_FLOAT_EQ(e.dir[1], 1);
            EXPECT_FLOAT_EQ(e.dir[2], 0);
        }
    }
}

TEST(TrapTracker, StartedOnceAndRememberedWhileOutOfRange) {
    GuestTables g;
    g.object(0, g.definition(8, 0, "FIRE"), 7, 10, 0, 0, 1, 1);
    TrapFxTracker t;
    TrackerFrame f = gameplay();
    float time = 0;
    auto step = [&] { t.update(g.ram(), f, time += 0.016f, true); };
    step();
    ASSERT_EQ(t.emitters.size(), 1u);
    EXPECT_FALSE(t.emitters[0].started);
    g.set_state(0, 2);
    step();
    EXPECT_TRUE(t.emitters[0].started);
    step();
    EXPECT_FALSE(t.emitters[0].started);
    // The camera moves away for a while and comes back while it still fires.
    f.camera_target[0] = 200;
    for (int i = 0; i < 100; ++i) step();
    EXPECT_TRUE(t.emitters.empty());
    f.camera_target[0] = 0;
    step();
    ASSERT_EQ(t.emitters.size(), 1u);
    EXPECT_FALSE(t.emitters[0].started);
    // A jump of the effect time forgets the firing state.
    time += 5;
    step();
    EXPECT_TRUE(t.emitters[0].started);
    // Leaving gameplay forgets it too.
    f.mode = 0x4001;
    step();
    EXPECT_TRUE(t.prev.empty());
    EXPECT_TRUE(t.emitters.empty());
}

TEST(TrapTracker, ScanStopsAtFortyEightEmittersAndAtTheEndOfRam) {
    GuestTables g;
    const std::uint32_t def = g.definition(8, 1, "X");
    for (std::uint32_t i = 0; i < 60; ++i) g.object(i, def, i + 1, 0, 0, 0, 1, 2);
    TrapFxTracker t;
    t.update(g.ram(), gameplay(), 0, true);
    EXPECT_EQ(t.emitters.size(), 48u);

    // A table that runs past the end of RAM ends the scan at the first record outside.
    GuestTables h;
    const std::uint32_t def2 = h.definition(8, 1, "X");
    const std::uint32_t first = 0x800000 - 2 * 216 - 8;
    h.put32(0x21CDA8, 0x80000000u | first);
    for (std::uint32_t i = 0; i < 2; ++i) {
        const std::uint32_t r = first + 216 * i;
        h.put32(r, def2);
        h.put32(r + 4, 9 + i);
        h.put<std::int16_t>(r + 0xAC, 1);
        h.put<std::uint8_t>(r + 0xB0, 2);
    }
    h.put32(0x21CDA0, 5);
    t.update(h.ram(), gameplay(), 0, true);
    EXPECT_EQ(t.emitters.size(), 2u);
    EXPECT_FALSE(t.emitters[0].directional);

    // Disabled: nothing.
    t.update(g.ram(), gameplay(), 0, false);
    EXPECT_TRUE(t.emitters.empty());
}

TEST(TrapTracker, OldFiringStatesArePrunedOnceMoreThan128Exist) {
    GuestTables g;
    const std::uint32_t def = g.definition(8, 1, "X");
    // Unarmed traps (remembered but not emitted, so the 48-emitter stop does
    // not end the scan) with ids whose masked low bits differ, so that the 130
    // keys are distinct.
    for (std::uint32_t i = 0; i < 130; ++i) g.object(i, def, (i & 0xF) | (((i >> 4) + 1) << 9), 0, 0, 0, 0, 1);
    TrapFxTracker t;
    float time = 0;
    t.update(g.ram(), gameplay(), time, true);
    EXPECT_EQ(t.prev.size(), 130u);
    g.put32(0x21CDA0, 2);  // only the first two stay in the table
    for (int i = 0; i < 60; ++i) t.update(g.ram(), gameplay(), time += 0.016f, true);
    EXPECT_EQ(t.prev.size(), 130u);  // last seen exactly 60 frames ago: kept
    t.update(g.ram(), gameplay(), time += 0.016f, true);
    EXPECT_EQ(t.prev.size(), 2u);
}

}  // namespace
}  // namespace qel::effects
