/*
 * Checks which object records count as broken barrels, how long they are remembered, and which
 * sprites near them are reported as puffs. Each test writes records into a synthetic guest RAM and
 * passes it to scan with a time in seconds; is_puff then answers from what the scans remembered.
 * Scans therefore have to come first, and their times have to rise, since a step back empties the
 * list.
 */
#include "runtime/renderer/effects/remade_game_effects/trackers/broken_barrels.h"

#include <gtest/gtest.h>

#include "tests/renderer/effects/remade_game_effects/trackers/guest_tables.h"

namespace qel::effects {
namespace {

using testing::GuestTables;

// Only set 7 has names; the counter shows whether the tracker caches them.
struct SetNames : BrokenBarrels::Names {
    int asked = 0;
    std::vector<std::string> texture_names(std::uint32_t set) override {
        ++asked;
        if (set != 7) return {};
        return {"WOOD01", "EXPLBIG3", "EXPLDSML", "EXPL"};
    }
};

void barrel(GuestTables& g, std::uint32_t i, std::uint32_t def, float x, float y, float z, std::int16_t flags,
            std::int8_t c0, std::int8_t c1) {
    // The position passed to object stays zero. The one the tracker reads is written at 0x48, so
    // reading the wrong field would put every barrel at the origin.
    g.object(i, def, i + 1, 0, 0, 0, flags, static_cast<std::uint8_t>(c0));
    g.put(g.record(i) + 0xB2, c1);
    g.put3(g.record(i) + 0x48, x, y, z);
}

TEST(BrokenBarrels, OnlyBrokenBarrelDefinitionsAreRemembered) {
    GuestTables g;
    const std::uint32_t by_subtype = g.definition(2, 43, "CRATE");
    const std::uint32_t by_name = g.definition(10, 1, "BAROBJ02");   // type 10: 2 with bit 3
    const std::uint32_t excluded = g.definition(2, 44, "BAROBJ01");
    const std::uint32_t other = g.definition(2, 1, "CRATE");
    barrel(g, 0, by_subtype, 0, 0, 0, 1, 0, 0);     // flags bit 0
    barrel(g, 1, by_name, 10, 0, 0, 0, 1, 0);       // first counter
    barrel(g, 2, by_name, 20, 0, 0, 0, 0, 2);       // second counter
    // The cast stores -3 as byte 0xFD; the counter has to be read as signed, or it would look like
    // 253 and count as broken.
    barrel(g, 3, by_name, 30, 0, 0, 0, -3, 0);      // not broken
    barrel(g, 4, excluded, 40, 0, 0, 1, 0, 0);
    barrel(g, 5, other, 50, 0, 0, 1, 0, 0);
    // A flags value of -1 also has bit 0 set and both counters are positive here, so the free-slot
    // test has to win over the broken tests.
    barrel(g, 6, by_name, 60, 0, 0, -1, 1, 1);      // free slot
    barrel(g, 7, by_name, 0.5f, 0, 0.5f, 1, 0, 0);  // same place as record 0
    BrokenBarrels b;
    b.scan(g.ram(), 1.0f);
    ASSERT_EQ(b.barrels().size(), 3u);
    EXPECT_FLOAT_EQ(b.barrels()[0].pos[0], 0.5f);  // taken over by record 7
    EXPECT_FLOAT_EQ(b.barrels()[1].pos[0], 10.0f);
    EXPECT_FLOAT_EQ(b.barrels()[2].pos[0], 20.0f);
}

TEST(BrokenBarrels, ExplosionSpritesNearABrokenBarrelAreLeftOutUntilItIsForgotten) {
    GuestTables g;
    barrel(g, 0, g.definition(2, 43, "B"), 0, 0, 0, 1, 0, 0);
    BrokenBarrels b;
    SetNames names;
    const std::uint32_t explosion = (7u << 16) | 1, small = (7u << 16) | 2, plain = (7u << 16) | 0,
                        beyond = (7u << 16) | 9;
    // The barrel is at the origin, so the reach along x ends between 6 and 7 units, and a sprite 9
    // units overhead is out too.
    const float at6[3] = {6, 0, 0}, at7[3] = {7, 0, 0}, above[3] = {0, 9, 0};
    EXPECT_FALSE(b.is_puff(at6, explosion, &names, false));  // nothing remembered yet
    b.scan(g.ram(), 1.0f);
    EXPECT_TRUE(b.is_puff(at6, explosion, &names, false));
    EXPECT_TRUE(b.is_puff(at6, small, &names, false));
    EXPECT_FALSE(b.is_puff(at7, explosion, &names, false));
    EXPECT_FALSE(b.is_puff(above, explosion, &names, false));
    EXPECT_FALSE(b.is_puff(at6, plain, &names, false));
    EXPECT_FALSE(b.is_puff(at6, beyond, &names, false));
    EXPECT_FALSE(b.is_puff(at6, 0xFFFFFFFFu, &names, false));
    EXPECT_FALSE(b.is_puff(at6, explosion, &names, true));
    EXPECT_FALSE(b.is_puff(at6, explosion, nullptr, false));
    EXPECT_EQ(names.asked, 1);  // one look-up per texture set

    // The barrel stops being broken in the table: forgotten 0.75 s later.
    g.put<std::int16_t>(g.record(0) + 0xAC, 0);
    // The barrel was last seen broken at 1.0, and this scan does not renew it: 0.7 s have passed
    // here, 0.8 s at the next scan.
    b.scan(g.ram(), 1.7f);
    EXPECT_TRUE(b.is_puff(at6, explosion, &names, false));
    b.scan(g.ram(), 1.8f);
    EXPECT_FALSE(b.is_puff(at6, explosion, &names, false));
}

TEST(BrokenBarrels, ATimeJumpOrABadTableForgetsOrSkips) {
    GuestTables g;
    barrel(g, 0, g.definition(2, 43, "B"), 0, 0, 0, 1, 0, 0);
    BrokenBarrels b;
    b.scan(g.ram(), 10.0f);
    EXPECT_EQ(b.barrels().size(), 1u);
    g.put32(0x21CDA0, 5000);  // more records than the table may hold
    // A count out of range skips the read but keeps what is already remembered.
    b.scan(g.ram(), 10.1f);
    EXPECT_EQ(b.barrels().size(), 1u);
    // The count is still bad, so the step back in time is noticed even when the table cannot be
    // read.
    b.scan(g.ram(), 9.0f);  // time went back
    EXPECT_TRUE(b.barrels().empty());
}

}  // namespace
}  // namespace qel::effects
