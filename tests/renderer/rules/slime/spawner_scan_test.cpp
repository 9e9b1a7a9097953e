/*
 * Writes spawner records into emulated memory and checks what SpawnerScan makes of them from one
 * scan to the next. A test calls table() to set the records and run() to scan them at a given
 * time. The scan object keeps its tracks between runs, so the times and the order of the calls are
 * part of each case. Splashes come back through a callback, and the glowing spawners are read from
 * the FrameCB.
 */
#include "runtime/renderer/rules/slime/spawner_scan.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/renderer/rules/ram_fixture.h"

namespace qel::scene_render::rules {
namespace {

constexpr std::uint32_t kTable = 0x80200000;
constexpr std::uint32_t kType = 0x80100000;

// The defaults make a record that counts, so a test gives an id and a position and then spoils one
// thing: kind 13, size 0, id 0 or a NaN coordinate is enough to have it skipped.
struct Spawner {
    std::uint32_t id;
    float x, y, z;
    std::int16_t health = 10;
    std::int8_t size = 3;
    std::uint16_t kind = 12;
    std::int8_t stage = 0;
};

struct ScanFixture : ::testing::Test {
    TestRam t;
    ViewState view;
    FrameCB cb{};
    SpawnerScan scan{SpawnerSwitches{}};
    std::vector<std::pair<float, std::uint32_t>> splashes;
    SpawnerScanInput in;

    void SetUp() override {
        t.u32(kType, 3);
        t.u32(object_table::kBase, kTable);
        view.near_value = 1.0f;
        in.ram = &t.ram;
        in.enabled = true;
        in.game_mode = 0x400F;
        in.view = &view;
        in.step = 1.0f / 60;
        in.splash = [this](const float*, float strength, std::uint32_t seed) { splashes.push_back({strength, seed}); };
    }
    // Only the first spawners.size() records are rewritten. Older bytes stay behind them and the
    // count alone hides them, so table({}) empties the table just by writing a count of 0.
    void table(const std::vector<Spawner>& spawners) {
        t.u32(object_table::kCount, std::uint32_t(spawners.size()));
        for (std::size_t i = 0; i < spawners.size(); ++i) {
            const Spawner& s = spawners[i];
            const std::uint32_t a = kTable + object_table::kRecordSize * std::uint32_t(i);
            t.u32(a, kType);
            t.u32(a + 4, s.id);
            t.f32(a + 0x2C, s.x);
            t.f32(a + 0x30, s.y);
            t.f32(a + 0x34, s.z);
            t.u16(a + 0xAC, 1);
            t.u8(a + 0xB7, 0);
            t.u16(a + 0xC4, s.kind);
            t.u8(a + 0xC6, std::uint8_t(s.stage));
            t.u8(a + 0xCA, std::uint8_t(s.size));
            t.u16(a + 0xCC, std::uint16_t(s.health));
        }
    }
    void run(float time) {
        in.time = time;
        scan.scan(in, cb);
    }
};

TEST_F(ScanFixture, RecordsThatDoNotCountAreSkipped) {
    Spawner bad_kind{2, 0, 0, 10};
    bad_kind.kind = 13;
    Spawner no_size{3, 0, 0, 10};
    no_size.size = 0;
    table({{1, 0, 0, 10}, bad_kind, no_size, {0, 0, 0, 10}, {5, std::nanf(""), 0, 10}, {6, 0, 0, 10}});
    run(1.0f);
    ASSERT_EQ(scan.targets().size(), 2u);
    EXPECT_EQ(scan.targets()[0].id, 1u);
    EXPECT_EQ(scan.targets()[1].id, 6u);
    EXPECT_EQ(scan.targets()[0].variant, 3);
    in.game_mode = 0x400C;
    run(1.1f);
    EXPECT_TRUE(scan.tracks().empty()) << "outside play the tracks are emptied";
}

TEST_F(ScanFixture, SizeDropSplashesOnceAndVanishingSpawnersSplashUpToThree) {
    table({{1, 0, 0, 10}, {2, 1, 0, 10}, {3, 2, 0, 10}, {4, 3, 0, 10}});
    run(1.0f);
    Spawner hit{1, 0, 0, 10};
    hit.size = 2;
    table({hit, {2, 1, 0, 10}, {3, 2, 0, 10}, {4, 3, 0, 10}});
    run(1.1f);
    ASSERT_EQ(splashes.size(), 1u);
    EXPECT_FLOAT_EQ(splashes[0].first, 0.6f);
    EXPECT_EQ(splashes[0].second, scan.scan_counter() ^ 1u);
    EXPECT_FLOAT_EQ(scan.tracks()[0].hit_time, 1.1f);
    EXPECT_FLOAT_EQ(scan.targets()[0].since_hit, 0.0f);
    splashes.clear();
    table({});
    run(1.2f);
    EXPECT_TRUE(splashes.empty()) << "four vanish at once: no splash";
    EXPECT_TRUE(scan.tracks().empty());
    // The four come back as new tracks. The list of splashes is not cleared after this run, so the
    // count of 3 below also requires that a spawner seen for the first time splashes nothing.
    table({{1, 0, 0, 10}, {2, 1, 0, 10}, {3, 2, 0, 10}, {4, 3, 0, 10}});
    run(1.3f);
    Spawner gone{9, 0, 0, 10};
    gone.kind = 13;
    // Three records turn to a kind that does not count while the count stays at four, so three
    // tracks end in one scan, which is still few enough to splash.
    table({gone, gone, gone, {4, 3, 0, 10}});  // the fourth stays at its record
    run(1.4f);
    EXPECT_EQ(splashes.size(), 3u);
    EXPECT_FLOAT_EQ(splashes[0].first, 1.0f);
}

TEST_F(ScanFixture, APauseInFrameTimeStartsTheTracksAnew) {
    table({{1, 0, 0, 10}});
    run(1.0f);
    Spawner hurt{1, 0, 0, 10};
    hurt.health = 5;
    table({hurt});
    run(1.5f);
    EXPECT_FLOAT_EQ(scan.tracks()[0].damage_time, 1.5f);
    // The peak health is 10 and 5 is left, so the damage is 1 - 5 / 10 = 0.5. A gap of 0.5 s
    // between scans still continues the track.
    EXPECT_FLOAT_EQ(scan.targets()[0].damage, 0.5f);
    hurt.health = 2;
    table({hurt});
    run(4.0f);
    // The value -1e9 stands for no damage so far. Had the track gone on, the fall from 5 to 2
    // would have set the time to 4.0 and left the peak at 10.
    EXPECT_FLOAT_EQ(scan.tracks()[0].damage_time, -1e9f) << "2.5 s later the spawner is new";
    EXPECT_EQ(scan.tracks()[0].peak, 2);
}

TEST_F(ScanFixture, EightLowestScoresGlowATieKeepsTheEarlier) {
    std::vector<Spawner> nine;
    for (std::uint32_t i = 0; i < 9; ++i) nine.push_back({i + 1, 0, 0, 10.0f + float(i)});
    nine[8].z = 10.0f;  // ties with the first, comes later
    table(nine);
    run(1.0f);
    EXPECT_FLOAT_EQ(cb.sspawn_n[0], 8.0f);
    // The farthest (id 8, z 17) was dropped for nothing: the ninth ties the
    // lowest score but the highest kept (17) is higher, so it replaces that.
    bool has_id9 = false, has_id8 = false;
    // A glowing spawner takes two entries: 2 x j holds its position and radius, and 2 x j + 1 its
    // health factor in the last component.
    for (int j = 0; j < 8; ++j) {
        has_id9 |= cb.sspawn[2 * j][2] == 10.0f && cb.sspawn[2 * j][0] == 0;
        has_id8 |= cb.sspawn[2 * j][2] == 17.0f;
    }
    EXPECT_TRUE(has_id9);
    EXPECT_FALSE(has_id8);
    std::vector<Spawner> ties;
    for (std::uint32_t i = 0; i < 9; ++i) ties.push_back({i + 1, 0, 0, 10.0f});
    ties[8].x = 0;
    table(ties);
    SpawnerScan fresh{SpawnerSwitches{}};
    FrameCB out{};
    in.time = 5.0f;
    fresh.scan(in, out);
    EXPECT_FLOAT_EQ(out.sspawn_n[0], 8.0f) << "nine equal scores: the ninth does not replace";
    EXPECT_FLOAT_EQ(out.sspawn[1][3], 1.0f) << "size 3: full health factor";
    EXPECT_FLOAT_EQ(out.sspawn[0][3], 2.4f) << "variant 3 radius";
}

TEST_F(ScanFixture, ForcedSplashFillsTheRingOnTheFirstScan) {
    SpawnerSwitches sw;
    sw.forced_splash = 0.5f;
    SpawnerScan forced{sw};
    SlimeSplatRing ring;
    in.splats = &ring;
    in.slime_level = 1;
    in.slime_clock = 3.0f;
    in.time = 1.0f;
    table({{1, 4, 5, 6}, {2, 7, 8, 9}});
    forced.scan(in, cb);
    EXPECT_EQ(ring.counter, 2u);
    EXPECT_FLOAT_EQ(ring.records[1].x, 7.0f);
    // The record is stamped on the slime clock, not with in.time: 3.0 - 0.5 = 2.5, so the splat is
    // already half a second old when it appears.
    EXPECT_FLOAT_EQ(ring.records[1].time, 2.5f);
    EXPECT_FLOAT_EQ(ring.records[1].kind, 1.0f);
    in.time = 1.1f;
    forced.scan(in, cb);
    EXPECT_EQ(ring.counter, 2u) << "only the first scan";
}

}  // namespace
}  // namespace qel::scene_render::rules
