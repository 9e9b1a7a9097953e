/*
 * Checks SpawnerScan, which reads generator records from the object table in RAM and compares them
 * with the tracks it kept from the scan before. The differences drive the effects: a lost record
 * or level leaves splats, decals and particle bursts, and a falling countdown raises the activity.
 * table() rewrites the records and run() scans them at a given time, so a test is a sequence of
 * the two. The nearest generators also go into the frame constants as floor glows.
 */
#include "runtime/renderer/slime/spawners.h"

#include <gtest/gtest.h>

#include <cmath>

#include "runtime/renderer/slime/goo_hash.h"
#include "tests/renderer/rules/ram_fixture.h"

namespace qel::slime {
namespace {

using scene_render::rules::TestRam;

constexpr std::uint32_t kTable = 0x80200000;
constexpr std::uint32_t kClass = 0x80100000;

// One generator record of the synthetic 216-byte object table.
struct Generator {
    std::uint32_t id;
    float x, y, z;
    std::int16_t countdown = 10;
    std::int8_t level = 3;
    std::uint16_t kind = 12;
    std::uint8_t spawns = 0;
};

struct ScanFixture : ::testing::Test {
    TestRam t;
    scene_render::ViewState view;
    scene_render::FrameCB cb{};
    SpawnerScan scan;
    LivingSlime slime;
    std::vector<effects::DecalDesc> decals;
    std::vector<effects::FxGroup> groups;
    std::uint32_t spawned = 0;
    SpawnerScanInput in;

    void SetUp() override {
        t.u32(kClass, 3);
        // The table is reached through a pointer stored at this address.
        t.u32(object_table::kBase, kTable);
        view.near_value = 1.0f;
        in.ram = &t.ram;
        in.game_state = 0x400F;
        in.view = &view;
        in.step = 1.0f / 60;
        in.slime = &slime;
        in.splash.effects = in.splash.decals = in.splash.particles = true;
        // The lambda and the two pointers collect the splash output in the fixture, where the
        // tests can count it.
        in.splash.add_decal = [this](const effects::DecalDesc& d, float) { decals.push_back(d); };
        in.splash.groups = &groups;
        in.splash.spawned = &spawned;
    }
    void table(const std::vector<Generator>& list) {
        // Old records beyond the new count stay in RAM. table({}) therefore removes generators by
        // the count alone.
        t.u32(object_table::kCount, std::uint32_t(list.size()));
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Generator& g = list[i];
            const std::uint32_t a = kTable + object_table::kRecordSize * std::uint32_t(i);
            t.u32(a, kClass);
            t.u32(a + 4, g.id);
            t.f32(a + 0x2C, g.x);
            t.f32(a + 0x30, g.y);
            t.f32(a + 0x34, g.z);
            t.u16(a + 0xAC, 1);
            t.u8(a + 0xB7, 0);
            t.u16(a + 0xC4, g.kind);
            t.u8(a + 0xC6, g.spawns);
            // Level is a signed byte and countdown a signed 16-bit value; the casts keep their bit
            // patterns.
            t.u8(a + 0xCA, std::uint8_t(g.level));
            t.u16(a + 0xCC, std::uint16_t(g.countdown));
        }
    }
    void run(float time) {
        in.time = time;
        scan.scan(in, cb);
    }
    std::uint32_t splat_count() const { return slime.splats().counter; }
    // The splats live in a ring of eight while the counter keeps rising, so index k is valid for
    // the last eight splats only.
    const GooSplat& splat(std::uint32_t k) const { return slime.splats().entries[k & 7u]; }
};

TEST_F(ScanFixture, RecordsThatAreNoGeneratorsAreSkipped) {
    Generator other_kind{2, 0, 0, 10};
    other_kind.kind = 13;
    Generator gone{3, 0, 0, 10};
    gone.level = 0;
    Generator shell{7, 0, 0, 10};
    shell.kind = 21;
    shell.level = 1;
    Generator bowl{8, 0, 0, 10};
    bowl.kind = 21;
    bowl.level = 2;
    // By position: a mound, a wrong kind, level 0, id 0, a position that is not a number, a record
    // freed below, a shell and a bowl. Three targets remain.
    table({{1, 0, 0, 10}, other_kind, gone, {0, 0, 0, 10}, {5, std::nanf(""), 0, 10}, {6, 0, 0, 10}, shell, bowl});
    // Has to follow table(), which writes 1 to this field in each listed record.
    t.u16(kTable + object_table::kRecordSize * 5 + 0xAC, 0xFFFF);  // a free record
    run(1.0f);
    ASSERT_EQ(scan.targets().size(), 3u);
    EXPECT_EQ(scan.targets()[0].id, 1u);
    EXPECT_EQ(scan.targets()[0].variant, 3) << "goo mound";
    EXPECT_EQ(scan.targets()[1].variant, 2) << "a level-1 shell";
    EXPECT_EQ(scan.targets()[2].variant, 1) << "a goo bowl at level 2";
    in.game_state = 0x400C;
    run(1.1f);
    EXPECT_TRUE(scan.tracks().empty()) << "outside play the tracks are emptied";
    in.game_state = 0x400F;
    run(1.2f);
    ASSERT_FALSE(scan.tracks().empty());
    scene::GuestRam none;
    in.ram = &none;
    run(1.3f);
    EXPECT_TRUE(scan.tracks().empty()) << "a frame without RAM";
    EXPECT_EQ(cb.sspawn_n[0], 0.0f);
}

TEST_F(ScanFixture, ADestroyedGeneratorLeavesASplatADecalAndTwoBursts) {
    table({{1, 0, 0, 10}, {2, 1, 0, 10}});
    run(1.0f);
    table({{2, 1, 0, 10}});  // the first record now holds generator 2: generator 1 is gone
    run(1.1f);
    // A track belongs to an id at a record. Generator 2 moving from the second record to the first
    // therefore counts as a loss at its old place.
    ASSERT_EQ(splat_count(), 2u) << "one gone, and generator 2 moved to another record (a new track)";
    const std::uint32_t before = splat_count();
    run(1.2f);
    EXPECT_EQ(splat_count(), before);

    // Alone: radius 1.6 + 1.3, kind 1, the seed of id ^ 0x9E3779B9.
    SpawnerScan fresh;
    LivingSlime ring;
    // A new ring starts its counter at 0, so the splat of this one loss is entry 0.
    in.slime = &ring;
    decals.clear();
    groups.clear();
    spawned = 0;
    table({{5, 3, 0, 10}});
    in.time = 2.0f;
    fresh.scan(in, cb);
    table({});
    in.time = 2.1f;
    fresh.scan(in, cb);
    ASSERT_EQ(ring.splats().counter, 1u);
    const GooSplat& g = ring.splats().entries[0];
    EXPECT_FLOAT_EQ(g.radius, 2.9f);
    EXPECT_FLOAT_EQ(g.x, 3.0f);
    EXPECT_EQ(g.kind, 1.0f);
    EXPECT_EQ(g.seed, goo_seed(5u ^ 0x9E3779B9u));
    ASSERT_EQ(decals.size(), 1u);
    EXPECT_EQ(decals[0].kind, effects::DecalKind::acid);
    EXPECT_FLOAT_EQ(decals[0].radius, 2.0f);
    EXPECT_FLOAT_EQ(decals[0].down, 2.6f);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].kcfs[1], 22u) << "sparks: 12 size + 10";
    EXPECT_EQ(groups[1].kcfs[1], 5u) << "mist: 3 size + 2";
    // The mist seed is the splat's id mix changed by a second constant, so sparks and mist do not
    // share a seed.
    EXPECT_EQ(groups[1].kcfs[3], (5u ^ 0x9E3779B9u) ^ 0x5BD1E995u);
    EXPECT_EQ(spawned, 27u);
}

// Four losses in one scan count as a change of the whole table, not as destruction, and leave no
// splash; three are still treated as destroyed generators.
TEST_F(ScanFixture, FourGoneAtOnceLeaveNothingThreeLeaveThree) {
    const std::vector<Generator> four = {{1, 0, 0, 10}, {2, 1, 0, 10}, {3, 2, 0, 10}, {4, 3, 0, 10}};
    table(four);
    run(1.0f);
    table({});
    run(1.1f);
    EXPECT_EQ(splat_count(), 0u);
    EXPECT_TRUE(decals.empty());
    EXPECT_TRUE(scan.tracks().empty());
    table(four);
    run(1.2f);
    Generator other{9, 0, 0, 10};
    other.kind = 13;
    // The three fillers are of a kind that is skipped. Without them generator 4 would move to
    // record 0, its old track would be the fourth loss and nothing would be splashed.
    table({other, other, other, {4, 3, 0, 10}});  // the fourth stays at its record
    run(1.3f);
    EXPECT_EQ(splat_count(), 3u);
    EXPECT_EQ(decals.size(), 3u);
}

TEST_F(ScanFixture, ALostLevelSplashesSmallerAndRestartsTheDamageAge) {
    table({{1, 0, 0, 10}});
    run(1.0f);
    // 99 stands for a generator that has not been damaged since its track began.
    EXPECT_FLOAT_EQ(scan.targets()[0].damage_age, 99.0f);
    Generator hit{1, 0, 0, 10};
    hit.level = 2;
    table({hit});
    run(1.1f);
    ASSERT_EQ(splat_count(), 1u);
    EXPECT_FLOAT_EQ(splat(0).radius, 2.26f);
    // The scan counter enters the seed here, so the shape depends on the scan in which the level
    // was lost as well as on the id.
    EXPECT_EQ(splat(0).seed, goo_seed(1u ^ scan.scan_counter()));
    EXPECT_FLOAT_EQ(scan.tracks()[0].damage_time, 1.1f);
    EXPECT_FLOAT_EQ(scan.targets()[0].damage_age, 0.0f);
    EXPECT_EQ(scan.targets()[0].level, 2);
}

TEST_F(ScanFixture, ActivityFollowsTheCountdown) {
    Generator g{1, 0, 0, 10};
    g.countdown = 200;
    table({g});
    float time = 1.0f;
    run(time);
    for (int frame = 0; frame < 120; ++frame) {  // counting down every frame
        --g.countdown;
        table({g});
        run(time += 1.0f / 60);
    }
    EXPECT_GT(scan.tracks()[0].activity, 0.95f);
    EXPECT_EQ(scan.targets()[0].activity_code, 7);
    // The countdown went from 200 to 80 in 120 frames, so the charge is 1 - 80 / 200 = 0.6.
    EXPECT_NEAR(scan.targets()[0].charge, 1.0f - 80.0f / 200.0f, 1e-5);
    // The table stays unchanged for 90 frames, 1.5 s, and the activity has to die away in that
    // time.
    for (int frame = 0; frame < 90; ++frame) run(time += 1.0f / 60);  // it stops
    EXPECT_LT(scan.tracks()[0].activity, 0.05f) << "falls to nothing within about a second";
    // A new countdown after a spawn: the spawn time and the maximum restart.
    g.countdown = 1;
    table({g});
    run(time += 1.0f / 60);
    // A countdown that rises, here from 1 to 150, is the sign of a spawn. The maximum becomes 150,
    // so the charge restarts at 1 - 150 / 150 = 0.
    g.countdown = 150;
    table({g});
    run(time += 1.0f / 60);
    EXPECT_FLOAT_EQ(scan.targets()[0].spawn_age, 0.0f);
    EXPECT_EQ(scan.tracks()[0].countdown_max, 150);
    EXPECT_FLOAT_EQ(scan.targets()[0].charge, 0.0f);
}

TEST_F(ScanFixture, TimeJumpsStartTheTracksAnew) {
    struct Case {
        float next;
        bool kept;
    };
    // The first scan is at 1.0 s. A step back of 0.4 s or forward of 1.9 s keeps the track; 0.6 s
    // back or 2.1 s forward starts it anew.
    for (const Case& c : {Case{0.4f, false}, Case{0.6f, true}, Case{1.2f, true}, Case{2.9f, true}, Case{3.1f, false}}) {
        SpawnerScan fresh;
        table({{1, 0, 0, 10}});
        in.time = 1.0f;
        fresh.scan(in, cb);
        Generator hurt{1, 0, 0, 10};
        // A kept track sees the countdown fall from 10 to 5 and stamps tick_time with the new
        // time. A restarted one has no earlier value to compare, which is how the check tells them
        // apart.
        hurt.countdown = 5;
        table({hurt});
        in.time = c.next;
        fresh.scan(in, cb);
        EXPECT_EQ(fresh.tracks()[0].tick_time == c.next, c.kept) << c.next;
    }
    EXPECT_EQ(splat_count(), 0u) << "no splashes on a restart";
}

TEST_F(ScanFixture, FloorGlowsOfTheEightBestPlacedGenerators) {
    std::vector<Generator> nine;
    for (std::uint32_t i = 0; i < 9; ++i) nine.push_back({i + 1, 0, 0, 10.0f + float(i)});
    // The depths are now 10 to 17 and a second 10. With eight places the generator at 17 has to
    // go.
    nine[8].z = 10.0f;  // ties the best key, comes later: replaces the worst kept
    table(nine);
    run(1.0f);
    EXPECT_FLOAT_EQ(cb.sspawn_n[0], 8.0f);
    bool far_kept = false;
    // A glow takes two entries: position and radius in the even one, health in the fourth
    // component of the odd one.
    for (int j = 0; j < 8; ++j) far_kept |= cb.sspawn[2 * j][2] == 17.0f;
    EXPECT_FALSE(far_kept);
    EXPECT_FLOAT_EQ(cb.sspawn[0][3], 2.4f) << "goo mound radius";
    EXPECT_FLOAT_EQ(cb.sspawn[1][3], 1.0f) << "level 3 health";

    struct Case {
        float x, z;
        bool glows;
    };
    // 6 + 1.4 z to the side, and the near distance.
    for (const Case& c : {Case{19.9f, 10, true}, Case{20.1f, 10, false}, Case{0, 0.9f, false}, Case{0, 1.0f, true}}) {
        SpawnerScan fresh;
        table({{1, c.x, 0, c.z}});
        in.time = 5.0f;
        fresh.scan(in, cb);
        EXPECT_EQ(cb.sspawn_n[0], c.glows ? 1.0f : 0.0f) << c.x << " " << c.z;
    }
}

TEST_F(ScanFixture, SplashPreviewLaysSplatsOnTheFirstScanOnly) {
    SpawnerOptions o;
    o.splash_preview = 0.5f;
    SpawnerScan preview{o};
    table({{1, 4, 5, 6}, {2, 7, 8, 9}});
    in.time = 1.0f;
    preview.scan(in, cb);
    ASSERT_EQ(splat_count(), 2u);
    EXPECT_FLOAT_EQ(splat(1).x, 7.0f);
    // Splats are dated by the slime's clock, not by the scan time, and set back by the preview age
    // of 0.5 s.
    EXPECT_FLOAT_EQ(splat(1).birth, slime.clock_f() - 0.5f);
    EXPECT_FLOAT_EQ(splat(1).radius, 2.9f);
    EXPECT_EQ(splat(1).seed, goo_seed(2));
    in.time = 1.1f;
    preview.scan(in, cb);
    EXPECT_EQ(splat_count(), 2u);
}

}  // namespace
}  // namespace qel::slime
