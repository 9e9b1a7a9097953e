// Game-state cues over a fake 8 MiB guest RAM: listener, play state and
// arming, boss roars, enemy deaths, footsteps and idle sounds, followed
// voices and the world-sound snapshot.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/audio/design/engine_fixture.h"

namespace qel {
namespace {

constexpr std::uint32_t kEnemies = 0x80220BB0u;

class Cues : public ::testing::Test {
protected:
    void in_play(float t, std::uint32_t level = 0x0305, std::uint32_t realm = 3) {
        ram.u32(0x8021CC00u, 0x400F);
        ram.u32(0x8021CDD0u, 0);
        ram.u32(0x8021CE90u, realm);
        ram.u32(0x8021CBE8u, level);
        ram.f32(0x8021CF58u, t);
        ram.u32(0x8021CF04u, 0);
    }
    void enemy(std::uint32_t k, std::uint32_t kind, std::uint32_t id, float x, float z, std::uint32_t state = 1,
               float health = 10.0f) {
        std::uint32_t s = kEnemies + 872 * k;
        ram.u32(s, kind);
        ram.u32(s + 4, id);
        ram.f32(s + 0x2C, x);
        ram.f32(s + 0x30, 0.0f);
        ram.f32(s + 0x34, z);
        ram.u32(s + 0x9C, state);
        ram.f32(s + 0x1E4, health);
    }
    void tick(float t) {
        ram.f32(0x8021CF58u, t);
        ram.update(e);
    }
    std::size_t voices_of(std::string const& key) const {
        std::size_t n = 0;
        for (Voice const& v : e.impl().voices) n += e.impl().rules[v.rule].key == key;
        return n;
    }
    test::FakeRam ram;
    SoundEngine e;
};

TEST_F(Cues, ListenerPlayStateAndArming) {
    test::install(e, {test::rule("A/B", 1, true)});
    in_play(1.0f);
    std::uint32_t cam = 0x8022C310u + 320 * 2;
    ram.u32(0x8021CF04u, 2);
    ram.f32(cam, 1.5f);
    ram.f32(cam + 0x78, 10.0f);
    ram.f32(cam + 0x7C, 2.0f);
    ram.f32(cam + 0x80, -30.0f);
    ram.update(e);
    EXPECT_FLOAT_EQ(e.impl().listener[0], 10.0f);
    EXPECT_FLOAT_EQ(e.impl().listener[2], -30.0f);
    EXPECT_FLOAT_EQ(e.impl().listener_yaw, 1.5f);
    SoundEngineStats s = e.stats();
    EXPECT_EQ(s.ambience_realm, 3);
    EXPECT_EQ(s.ambience_level, 0x0305u);
    EXPECT_TRUE(s.armed);
    // A camera far out, a gate word of 4, and a pause: no listener change, not armed, no ambience.
    ram.f32(cam + 0x78, 200000.0f);
    ram.u32(0x8020E24Cu, 4);
    ram.update(e);
    EXPECT_FLOAT_EQ(e.impl().listener[0], 10.0f);
    EXPECT_FALSE(e.stats().armed);
    ram.u32(0x8020E24Cu, 0);
    ram.u32(0x8021CDD0u, 1);
    ram.update(e);
    EXPECT_EQ(e.stats().ambience_realm, -1);
    EXPECT_EQ(e.stats().ambience_level, 0xFFFFFFFFu);
    EXPECT_FALSE(e.stats().armed);
    // Short RAM reads as zero: nothing is in play.
    e.update(ram.bytes.data(), 0x1000);
    EXPECT_EQ(e.stats().ambience_realm, -1);
}

TEST_F(Cues, BossRoarsFireOnNewMovesAfterThePrimingPass) {
    test::install(e, {test::rule("DRAGON/S_DRGROAR")});
    in_play(10.0f);
    std::uint32_t rec = 0x80236990u, obj = 0x80400000u, moves = 0x80401000u, used = 0x80402000u;
    ram.u32(0x8021D16Cu, 30);
    ram.u32(0x8021D168u, rec);
    ram.u32(rec, obj);
    ram.i16(obj + 0xEC, 4);
    ram.u32(obj + 0x100, moves);
    ram.str(moves + 8, "WALK");
    ram.str(moves + 128 + 8, "ROAR");
    ram.str(moves + 256 + 8, "TAUNT");
    ram.u32(rec + 0x1AC, used);
    ram.f32(rec + 0x30, 7.0f);
    ram.i16(rec + 0x100, 1);  // entering the arena already roaring
    tick(10.0f);
    EXPECT_EQ(e.stats().boss_cues, 0u);
    ram.i16(rec + 0x100, 0);
    tick(10.1f);
    ram.i16(rec + 0x100, 2);
    tick(10.2f);
    EXPECT_EQ(e.stats().boss_cues, 1u);
    EXPECT_EQ(e.impl().voices.back().pos_addr, rec + 0x30);
    EXPECT_FLOAT_EQ(e.impl().voices.back().pos[0], 7.0f);
    // The same move again: only a rise of its "used" value above 0.25 counts.
    ram.f32(used + 8, 0.2f);
    tick(10.5f);
    EXPECT_EQ(e.stats().boss_cues, 1u);
    ram.f32(used + 8, 0.5f);
    tick(10.8f);
    EXPECT_EQ(e.stats().boss_cues, 2u);
    // A move beyond the object's move count is no cue.
    ram.i16(rec + 0x100, 5);
    tick(11.5f);
    EXPECT_EQ(e.stats().boss_cues, 2u);
}

TEST_F(Cues, EnemyDeathsOfOneKindCloserThan45msPlayOnce) {
    test::install(e, {test::rule("ENEMY_DEATH/GRUNT", 2), test::rule("ENEMY_DEATH/TROLL")});
    in_play(5.0f);
    ram.u32(0x8021CD28u, 3);
    enemy(0, 4, 11, 1, 1);
    enemy(1, 4, 12, 2, 2);
    enemy(2, 1, 13, 3, 3);
    tick(5.0f);
    EXPECT_EQ(voices_of("ENEMY_DEATH/GRUNT"), 0u);
    enemy(0, 4, 11, 1, 1, 10);  // both grunts start dying in the same block
    enemy(1, 4, 12, 2, 2, 10);
    enemy(2, 1, 13, 3, 3, 1, 0.0f);  // the troll's health drops to zero: killed
    tick(5.02f);
    EXPECT_EQ(voices_of("ENEMY_DEATH/GRUNT"), 1u);
    EXPECT_EQ(voices_of("ENEMY_DEATH/TROLL"), 1u);
    // A dying slot plays once; a new grunt dying 0.05 s after the last one plays again.
    tick(5.06f);
    EXPECT_EQ(voices_of("ENEMY_DEATH/GRUNT"), 1u);
    enemy(0, 4, 21, 1, 1, 10);
    tick(5.08f);
    EXPECT_EQ(voices_of("ENEMY_DEATH/GRUNT"), 2u);
}

TEST_F(Cues, EnemyFootstepsDependOnDistanceAndSpacing) {
    test::install(e, {test::rule("STEP/ENEMY_BOOT_SAND", 2), test::rule("ENEMY_DEATH/GRUNT")});
    in_play(1.0f);  // level 0x305 of realm 3 walks on sand
    ram.u32(0x8021CD28u, 2);
    // Kind 4 strides 2.15 units: a step every 2.15 units walked.
    auto walk = [&](std::uint32_t slot, float z0, float start_t) {
        for (int i = 0; i <= 6; ++i) {
            enemy(slot, 4, 50 + slot, 0.0f, z0 + 0.5f * static_cast<float>(i));
            enemy(1 - slot, 0, 0, 0, 0, 0, 0);
            tick(start_t + 0.1f * static_cast<float>(i));
        }
    };
    walk(0, 5.0f, 1.0f);  // near the listener: 3 units walked, one step
    EXPECT_EQ(voices_of("STEP/ENEMY_BOOT_SAND"), 1u);
    EXPECT_EQ(e.stats().step_cues, 1u);
    walk(1, 40.0f, 3.0f);  // 40 units away: silent
    EXPECT_EQ(voices_of("STEP/ENEMY_BOOT_SAND"), 1u);
}

TEST_F(Cues, IdleSoundsAreScheduledThenFollowTheEnemy) {
    test::install(e, {test::rule("IDLE/ORC_SNARL")});
    in_play(1.0f);
    ram.u32(0x8021CD28u, 1);
    enemy(0, 4, 7, 3.0f, 4.0f);
    tick(1.0f);  // schedules the first idle between 3.2 and 5.7 s
    float due = e.impl().idle_time;
    EXPECT_GE(due, 3.2f);
    EXPECT_LE(due, 5.7f);
    tick(due - 0.1f);
    EXPECT_EQ(e.stats().idle_cues, 0u);
    tick(due);
    EXPECT_EQ(e.stats().idle_cues, 1u);
    Voice const& v = e.impl().voices.back();
    EXPECT_EQ(v.pos_addr, kEnemies + 0x2C);
    // The voice follows the enemy, and lets go when it jumps more than 12 units.
    enemy(0, 4, 7, 5.0f, 4.0f);
    tick(due + 0.1f);
    EXPECT_FLOAT_EQ(e.impl().voices.back().pos[0], 5.0f);
    enemy(0, 4, 7, 50.0f, 4.0f);
    tick(due + 0.2f);
    EXPECT_FLOAT_EQ(e.impl().voices.back().pos[0], 5.0f);
    EXPECT_EQ(e.impl().voices.back().pos_addr, 0u);
}

TEST_F(Cues, LeavingPlayResetsTheTrackers) {
    test::install(e, {test::rule("IDLE/ORC_SNARL")});
    in_play(1.0f);
    ram.u32(0x8021E3FCu, 1);
    ram.f32(0x8021E3FCu + 0x28, 1.0f);
    tick(1.0f);
    EXPECT_TRUE(e.impl().players[0].active);
    ram.u32(0x8021CC00u, 0x1234);
    tick(2.0f);
    EXPECT_FALSE(e.impl().players[0].active);
    EXPECT_FLOAT_EQ(e.impl().idle_time, -1.0f);
    EXPECT_FLOAT_EQ(e.impl().death_time[3], -10.0f);
}

TEST_F(Cues, PlayersTrackSpeedAndDirection) {
    test::install(e, {});
    in_play(1.0f);
    std::uint32_t p = 0x8021E3FCu + 0x964;
    ram.u32(p, 1);
    ram.u32(0x8015B8C0u + 4, 3);
    ram.u8(p + 0x8F2, 0x20);  // position at +0xB0
    for (int i = 0; i < 4; ++i) {
        ram.f32(p + 0xB0, 2.0f * static_cast<float>(i) * 0.1f);
        tick(1.0f + 0.1f * static_cast<float>(i));
    }
    PlayerTrack const& t = e.impl().players[1];
    EXPECT_EQ(t.hero, 3u);
    EXPECT_NEAR(t.speed, 2.0f * 0.875f, 1e-4);  // 0.5, 0.75, 0.875 of 2 units/s
    EXPECT_FLOAT_EQ(t.dir_x, 1.0f);
    EXPECT_GE(t.peak_speed, t.speed);
}

TEST_F(Cues, WorldSoundSnapshotIsCopiedWhenItsGenerationChanges) {
    std::vector<Bed> beds(1);
    beds[0].key = 262144 + 4, beds[0].clips = {0};
    test::install(e, {test::rule("EMIT/S3_K6_R2_F30_V2_M0_P0_W1_N4", 0)}, beds);
    world_sound::Source s[2];
    s[1].kind = 6;
    s[1].id = 7;
    world_sound::publish(0x305, s, 2);
    ram.update(e);
    EXPECT_EQ(e.impl().sources.count, 2u);
    EXPECT_EQ(e.impl().sources.sources[1].id, 7u);
    EXPECT_EQ(e.impl().sources.level, 0x305);
}

}  // namespace
}  // namespace qel
