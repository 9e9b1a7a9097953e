// The smoke simulation on a stepped clock: first-sight limits mute crowds
// of new flame jets, repeating lightning flashes fade by 0.7 per repeat,
// explosions close together make one puff, the flash envelope and its
// take-over rules, the blast weight rule, room for puffs in a full source
// list, blood-mist dedupe, hero landings and wakes, and the smoke columns.
#include "runtime/renderer/atmosphere/fog_smoke.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel::atmosphere {
namespace {

using K = FogSourceKind;

// Both log settings are off, so the event mask is the only option a test varies. The landing test,
// for example, passes 0x27, which is 0x2F without bit 0x08.
FogSmokeOptions quiet(std::uint32_t events = 0x2F) {
    FogSmokeOptions o;
    o.effects = 0x7F;
    o.events = events;
    o.log_level = 0;
    o.sources_log = false;
    return o;
}

// The height is fixed at 0, so the distance between two events comes from x and z alone.
FogEvent event(K kind, float x, float z, float size = 3) {
    FogEvent e;
    e.pos[0] = x, e.pos[1] = 0, e.pos[2] = z;
    e.size = size;
    e.kind = kind;
    return e;
}

// Runs the smoke on a clock of fixed steps from 10 s; the first step warms
// it up (a first frame is stale, so what it sees stays muted).
class SmokeClock {
public:
    // The warm-up runs in the constructor body, after the members have their initial values. It
    // uses up the step at 10 s, so with the default step a test's first own frame is at 10.125 s.
    explicit SmokeClock(FogSmokeOptions o = quiet(), double step = 0.125) : smoke(o), step_(step) { frame({}); }

    // Runs one step at time() and then advances the counter, so afterwards now() names the step
    // just run. Each call starts from a fresh FogParams, so the returned records belong to this
    // frame alone. The stale flag is fixed to false; a test that needs a stale frame must call
    // update itself.
    FogParams frame(const std::vector<FogEvent>& events, float amount = 1, const std::vector<FogEvent>& lights = {}) {
        FogParams out;
        out.look.look_f4 = look_f4;
        smoke.update(time(), static_cast<float>(step_), false, wind, 1.0f, amount, events, lights, out);
        ++k_;
        return out;
    }
    // Time of the next frame, which is also the time to give to direct calls on the smoke made
    // before that frame. It is multiplied out rather than summed, and the steps used here are
    // powers of two, so the times are exact and can be compared for equality.
    double time() const { return 10.0 + step_ * double(k_); }
    // Time of the last frame run. The counter is unsigned and must be at least 1 here, which the
    // constructor's warm-up frame ensures.
    double now() const { return 10.0 + step_ * double(k_ - 1); }
    // Counts the puffs the simulation keeps in its source list, not the records written to a
    // frame's FogParams.
    std::size_t puffs(K kind) const {
        std::size_t n = 0;
        for (const auto& p : smoke.source_puffs()) n += p.kind == kind;
        return n;
    }

    FogSmoke smoke;
    std::int32_t look_f4 = 0;
    float wind[2] = {1, 0};

private:
    double step_;
    std::uint64_t k_ = 0;
};

TEST(FogSmoke, NewFlameJetsBeyondTheFirstSightLimitAreMutedForGood) {
    SmokeClock four;
    const std::vector<FogEvent> crowd = {event(K::FlameJet, 0, 0), event(K::FlameJet, 50, 0), event(K::FlameJet, 100, 0),
                                         event(K::FlameJet, 150, 0)};
    // Thirty frames span more than 3.6 s, longer than the 2.5 s between two puffs of one jet, so a
    // jet that was merely delayed would show up here.
    for (int i = 0; i < 30; ++i) four.frame(crowd);
    EXPECT_EQ(four.puffs(K::FlameJet), 0u);

    SmokeClock three;
    const std::vector<FogEvent> few(crowd.begin(), crowd.begin() + 3);
    three.frame(few);
    EXPECT_EQ(three.puffs(K::FlameJet), 3u);  // each smokes at once
    for (int i = 0; i < 19; ++i) three.frame(few);  // 2.5 s later, while still seen
    EXPECT_EQ(three.puffs(K::FlameJet), 3u);
    // This frame is at 12.625 s, exactly 2.5 s after the jets' first at 10.125 s. The frame before
    // it was only 2.375 s after and added nothing. The count of 6 also needs the first three puffs
    // to be still kept.
    three.frame(few);
    EXPECT_EQ(three.puffs(K::FlameJet), 6u);
}

TEST(FogSmoke, JetsSeenInAStaleFrameNeverSmoke) {
    FogSmoke smoke(quiet());
    FogParams out;
    const float wind[2] = {1, 0};
    const std::vector<FogEvent> jet = {event(K::FlameJet, 0, 0)};
    // The jet is first seen with the stale flag set. It then stays in view for 39 normal frames,
    // up to 14.875 s, without ever earning a puff.
    smoke.update(10, 0.125f, true, wind, 1, 1, jet, {}, out);
    for (int i = 1; i < 40; ++i) smoke.update(10 + 0.125 * i, 0.125f, false, wind, 1, 1, jet, {}, out);
    EXPECT_TRUE(smoke.source_puffs().empty());
}

TEST(FogSmoke, RepeatedLightningFlashesFadeByAFactorPerRepeat) {
    SmokeClock clock;
    const std::vector<FogEvent> bolt = {event(K::Lightning, 0, 0, 3)};
    clock.frame(bolt);
    const float first = 0.6f;  // clamp(3 / 5, 0.3, 0.8), no earlier flash within 3 s
    EXPECT_FLOAT_EQ(clock.smoke.flash_strength(), first);
    // Powers of 0.7 that stop falling at the fourth repeat. The 0.65 in the check below is the
    // separate cut for a flash within 3 s of the last, so the first repeat gives 0.6 x 0.7 x 0.65
    // = 0.273.
    const float factors[] = {0.7f, 0.49f, 0.343f, 0.2401f, 0.2401f};
    for (float f : factors) {
        // Seven steps reach 0.875 s after the last flash, just short of the 0.9 s limit, so the
        // flash time read next is still the old one.
        for (int i = 0; i < 7; ++i) clock.frame(bolt);
        const double before = clock.smoke.flash_time();
        clock.frame(bolt);  // 1.0 s after the last flash: repeats at most every 0.9 s
        EXPECT_DOUBLE_EQ(clock.smoke.flash_time(), clock.now()) << f;
        EXPECT_GT(clock.smoke.flash_time(), before);
        EXPECT_NEAR(clock.smoke.flash_strength(), first * f * 0.65f, 1e-5f) << f;
    }
}

TEST(FogSmoke, ExplosionsCloseTogetherWithinAShortTimeMakeOnePuff) {
    // Each gap gets its own clock, so puffs of the first case cannot merge with those of the
    // second. The two explosions are one step, 0.125 s, apart.
    for (const auto& [gap, puffs] : {std::pair{3.0f, 1u}, std::pair{5.0f, 2u}}) {
        SmokeClock clock;
        clock.frame({event(K::Explosion, 0, 0)});
        clock.frame({event(K::Explosion, gap, 0)});
        EXPECT_EQ(clock.puffs(K::Explosion), puffs) << gap;
    }
}

TEST(FogSmoke, FlashEnvelopeAndTakeOverRules) {
    EXPECT_FLOAT_EQ(flash_envelope(0), 1.0f);
    // At 0.2 s the two terms are about 0.057 and 0.085, together 0.142. The second is missing at
    // time 0, where the envelope is exactly 1.
    EXPECT_NEAR(flash_envelope(0.2f), std::exp(-0.2f / 0.07f) + 0.45f * std::exp(-0.1f / 0.06f), 1e-6f);
    EXPECT_EQ(flash_envelope(0.41f), 0.0f);
    EXPECT_EQ(flash_envelope(-0.01f), 0.0f);

    FogSmoke s(quiet());
    const float at[3] = {0, 0, 0};
    s.start_flash(at, 20, 1.0f, 10.0, 1, 1, 1);
    EXPECT_FLOAT_EQ(s.flash_strength(), 1.0f);
    s.start_flash(at, 20, 0.8f, 10.01, 1, 1, 1);   // weaker than the one in progress
    EXPECT_DOUBLE_EQ(s.flash_time(), 10.0);
    s.start_flash(at, 20, 1.2f, 10.2, 1, 1, 1);    // within 0.45 s: needs more than 1.5 x the peak
    EXPECT_DOUBLE_EQ(s.flash_time(), 10.0);
    s.start_flash(at, 20, 1.6f, 10.2, 1, 1, 1);
    EXPECT_DOUBLE_EQ(s.flash_time(), 10.2);
    EXPECT_FLOAT_EQ(s.flash_strength(), 1.6f * 0.65f);  // within 3 s of the last: 65 %
    // This is 9.8 s after the last accepted flash, so neither the 65 % cut nor the comparison with
    // the earlier peak applies, and a weak flash starts at full strength.
    s.start_flash(at, 20, 0.5f, 20.0, 1, 1, 1);
    EXPECT_FLOAT_EQ(s.flash_strength(), 0.5f);
}

TEST(FogSmoke, ASmokeBlastReplacesTheWeakestOfEightOnlyWhenHeavier) {
    // Weight is radius x strength at phase 0. Blasts of radius 10 weigh 3.8 and lose to 6.84;
    // those of radius 18 weigh 6.84 as well, and a tie keeps the old blast.
    for (const auto& [radius, replaced] : {std::pair{10.0f, true}, std::pair{18.0f, false}}) {
        FogSmoke s(quiet());
        FogParams out;
        out.blast_count = 8;
        for (auto& b : out.blasts) b.radius = radius, b.strength = 0.38f, b.phase = 0;
        const float at[3] = {5, 5, 5};
        s.nuke(at, 10.0);  // radius 18, strength 0.38: weight 6.84
        // Writes out what nuke stored. The flash must appear in both cases, even when the blast
        // finds no slot.
        s.events_out(10.0, out);
        EXPECT_EQ(out.blast_count, 8u);
        EXPECT_EQ(out.blasts[0].radius == 18.0f && out.blasts[0].pos[0] == 5.0f, replaced) << radius;
        for (int i = 1; i < 8; ++i) EXPECT_EQ(out.blasts[i].radius, radius);
        EXPECT_GT(out.flash[1][3], 0.0f);
    }
}

TEST(FogSmoke, PuffsGetRoomInAFullSourceList) {
    SmokeClock clock(quiet(), 1.0 / 64);
    // The death, mist and update calls all share this time, so the puffs have not drifted yet and
    // their records must sit exactly at the input positions.
    const double t = clock.time();
    FogDeathInput deaths[3];
    for (int i = 0; i < 3; ++i) deaths[i].key = 100 + i, deaths[i].pos[0] = 20.0f * i, deaths[i].weight = 1;
    clock.smoke.update_death(t, 1.0f / 64, false, 1, deaths, 3);
    std::vector<GoreBurst> bursts(2);
    for (int i = 0; i < 2; ++i) bursts[i].type = 8, bursts[i].subtype = 1, bursts[i].time = float(t), bursts[i].size = 2,
                                bursts[i].pos[0] = 100.0f + 20 * i;
    clock.smoke.update_blood_mist(t, 1.0f / 64, false, 1, bursts, true);
    ASSERT_EQ(clock.smoke.death_puffs().size(), 3u);
    ASSERT_EQ(clock.smoke.mist_puffs().size(), 2u);
    FogParams out;
    // The list arrives full at 16. Three death puffs and two mist puffs need five places, so 16 -
    // 5 = 11 of the given sources stay, followed by the deaths and then the mists.
    out.source_count = 16;
    for (int i = 0; i < 16; ++i) out.sources[i].ground = i < 4 ? -0.26f : 0.5f, out.sources[i].style = 0;
    const float wind[2] = {1, 0};
    clock.smoke.update(t, 1.0f / 64, false, wind, 1, 1, {}, {}, out);
    ASSERT_EQ(out.source_count, 16u);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(out.sources[i].plume, 0.0f) << i;  // cut to 11
    for (int i = 11; i < 14; ++i) EXPECT_EQ(out.sources[i].style, 21u) << i;
    for (int i = 14; i < 16; ++i) {
        EXPECT_EQ(out.sources[i].style, 22u) << i;
        EXPECT_TRUE(out.sources[i].own_rgb);
    }
    for (int i = 11; i < 16; ++i) EXPECT_LT(out.sources[i].plume, 0.0f) << i;
    EXPECT_FLOAT_EQ(out.sources[11].pos[0], 40.0f);   // newest death first
    EXPECT_FLOAT_EQ(out.sources[14].pos[0], 120.0f);  // newest mist first
}

TEST(FogSmoke, TheSameGoreBurstMakesOneMistPuff) {
    SmokeClock clock(quiet(), 1.0 / 64);
    GoreBurst g;
    g.type = 8, g.subtype = 0, g.size = 2, g.time = float(clock.time());
    g.pos[0] = 3.3f, g.pos[1] = 1.1f, g.pos[2] = -7.6f;
    g.color[0] = 0.9f, g.color[1] = 0.0f, g.color[2] = 0.0f;
    // The same burst, with an unchanged time stamp, is offered on three successive frames, as a
    // burst that lives longer than one frame would be.
    for (int i = 0; i < 3; ++i) {
        clock.smoke.update_blood_mist(clock.time(), 1.0f / 64, false, 1, std::vector<GoreBurst>{g}, true);
        clock.frame({});
    }
    ASSERT_EQ(clock.smoke.mist_puffs().size(), 1u);
    EXPECT_FLOAT_EQ(clock.smoke.mist_puffs()[0].color[1], 0.005f);  // channels lifted into 0.005..0.96
    // Death sprays make mist only when the blood switch is on.
    SmokeClock off(quiet(), 1.0 / 64);
    // This clock's smoke has not met the burst before, so the empty list below is due to the
    // switch and not to the dedupe.
    g.time = float(off.time());
    off.smoke.update_blood_mist(off.time(), 1.0f / 64, false, 1, std::vector<GoreBurst>{g}, false);
    EXPECT_TRUE(off.smoke.mist_puffs().empty());
}

TEST(FogSmoke, AGoreExplosionMakesABlastASmokePuffAndColouredMist) {
    SmokeClock clock(quiet(), 1.0 / 64);
    GoreBurst g;
    g.type = 10, g.subtype = 6, g.size = 3, g.time = float(clock.time());
    // No update follows before the checks: this one call fills the blast, source puff and mist
    // lists by itself.
    clock.smoke.update_blood_mist(clock.time(), 1.0f / 64, false, 1, std::vector<GoreBurst>{g}, true);
    ASSERT_EQ(clock.smoke.blasts().size(), 1u);
    EXPECT_FLOAT_EQ(clock.smoke.blasts()[0].radius, 8.5f);
    ASSERT_EQ(clock.smoke.source_puffs().size(), 1u);
    EXPECT_FLOAT_EQ(clock.smoke.source_puffs()[0].life, 7.425f);
    EXPECT_FLOAT_EQ(clock.smoke.source_puffs()[0].radius, 4.35f);
    ASSERT_EQ(clock.smoke.mist_puffs().size(), 1u);
    EXPECT_FLOAT_EQ(clock.smoke.mist_puffs()[0].color[2], 0.72f);
}

// Writes the shared hero frame that fog_gather_blasts also publishes to. It outlives a single
// test, so the other three heroes are cleared here. Pass clock.time() before calling frame, so
// that the stamp matches the time of that update.
void place_hero(double time, bool present, float x, float y) {
    FogHeroFrame& h = fog_hero_frame();
    h.stamp = time;
    h.present[0] = present;
    h.feet[0][0] = x, h.feet[0][1] = y, h.feet[0][2] = 0;
    h.height[0] = y;
    for (int i = 1; i < 4; ++i) h.present[i] = false;
}

TEST(FogSmoke, AHeroComingIntoPlayLandsAtMostOncePerTwoSeconds) {
    for (const auto& [events, expected] : {std::pair{0x2Fu, 1u}, std::pair{0x27u, 0u}}) {
        SmokeClock clock(quiet(events));
        // The hero must first be seen absent, since a landing is the change from absent to
        // present. The second arrival comes two steps, 0.25 s, after the first, so the total stays
        // the same.
        place_hero(clock.time(), false, 0, 0);
        clock.frame({});
        place_hero(clock.time(), true, 0, 0);
        clock.frame({});
        EXPECT_EQ(clock.puffs(K::HeroLanding), expected);
        place_hero(clock.time(), false, 0, 0);
        clock.frame({});
        place_hero(clock.time(), true, 0, 0);
        clock.frame({});
        EXPECT_EQ(clock.puffs(K::HeroLanding), expected) << "within 2 s";
    }
}

TEST(FogSmoke, RunningHeroesLeaveWakesAndJumpsRestartTheirSpeed) {
    SmokeClock clock(quiet(), 1.0 / 16);
    clock.look_f4 = 7;
    float x = 0;
    for (int i = 0; i < 24; ++i) {  // 8 units per second
        place_hero(clock.time(), true, x, 0);
        clock.frame({});
        x += 0.5f;
    }
    ASSERT_FALSE(clock.smoke.wake_puffs().empty());
    EXPECT_EQ(clock.smoke.wake_puffs().back().look, 7u);
    const std::size_t before = clock.smoke.wake_puffs().size();
    const double last = clock.smoke.wake_puffs().back().birth;
    // The last placed x was 11.5 and the next is 17, a jump of 5.5. The two frames after it move
    // at 8 units per second again, yet that is too short to bring the speed back up to a wake.
    x += 5;  // more than 4 units in one frame: no landing, no wake, speed from 0
    for (int i = 0; i < 3; ++i) {
        place_hero(clock.time(), true, x, 0);
        clock.frame({});
        x += 0.5f;
    }
    EXPECT_LE(clock.smoke.wake_puffs().size(), before);
    // The size check alone would pass if an old wake ended just as a new one began; the unchanged
    // birth of the newest wake rules that out.
    EXPECT_EQ(clock.smoke.wake_puffs().back().birth, last);
    EXPECT_EQ(clock.puffs(K::HeroLanding), 0u);
}

TEST(FogSmoke, SmokeColumnsCoverOnlyRightAfterTheUpdate) {
    FogSmoke s(quiet());
    FogParams out;
    out.source_count = 1;
    out.sources[0].plume = 1.5f, out.sources[0].style = 1, out.sources[0].radius = 2;
    const float wind[2] = {1, 0};
    // The columns are taken from the sources passed in here and kept, since covers receives only a
    // point and a time. An answer holds 0.1 s after the update but not 0.3 s after it, nor before
    // it.
    s.update(10, 0.125f, false, wind, 1, 1, {}, {}, out);
    const float inside[3] = {0.5f, 1, 0}, beside[3] = {4, 1, 0};
    EXPECT_TRUE(s.covers(inside, 10.1));
    EXPECT_FALSE(s.covers(beside, 10.1));
    EXPECT_FALSE(s.covers(inside, 10.3));
    EXPECT_FALSE(s.covers(inside, 9.9));
}

TEST(FogSmoke, WithoutSmokeAmountNoPuffsAreWrittenButBlastsAndFlashAre) {
    SmokeClock clock;
    clock.frame({event(K::Explosion, 0, 0)});
    ASSERT_EQ(clock.puffs(K::Explosion), 1u);
    const float at[3] = {0, 0, 0};
    clock.smoke.nuke(at, clock.time());
    FogParams out;
    out.source_count = 3;
    const float wind[2] = {1, 0};
    // The new explosion is 50 units from the first, too far to merge with it, so the unchanged
    // puff count shows that the event was skipped.
    clock.smoke.update(clock.time(), 0.125f, false, wind, 1, 0, {event(K::Explosion, 50, 0)}, {}, out);
    EXPECT_EQ(out.source_count, 3u);
    EXPECT_EQ(out.blast_count, 1u);
    EXPECT_GT(out.flash[1][3], 0.0f);
    EXPECT_EQ(clock.puffs(K::Explosion), 1u);  // no event handled
}

TEST(FogSmoke, PuffRecordsDriftWithTheWindAndFade) {
    SmokeClock clock;
    clock.frame({event(K::Explosion, 0, 0)});
    FogParams mid;
    for (int i = 0; i < 16; ++i) mid = clock.frame({});  // 2 s later
    ASSERT_EQ(mid.source_count, 1u);
    const FogSmoke::Puff& p = clock.smoke.source_puffs()[0];
    const double t = clock.now();
    // The drift is the wind travel since birth times the puff's own factor, and lies along x
    // because the wind is (1, 0). The difference is taken in double before narrowing. As
    // wind_travel(0) is not 0, only differences between two times are meaningful.
    const float d = static_cast<float>((wind_travel(t) - wind_travel(p.birth)) * p.drift);
    EXPECT_NEAR(mid.sources[0].pos[0], d, 1e-4f);
    EXPECT_EQ(mid.sources[0].style, 15u);
    EXPECT_LT(mid.sources[0].plume, 0.0f);
    EXPECT_NEAR(wind_travel(0), -0.43243243243243246 - 0.10843373493975904 * std::cos(1.7), 1e-12);
}

}  // namespace
}  // namespace qel::atmosphere
