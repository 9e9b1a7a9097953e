/*
 * Checks the motion of one slime, which runs in fixed steps of 1/720 s however far apart the calls
 * to advance() are. advance() takes an absolute time and a position to follow. Lunges and deaths
 * are pushed with a time of their own and take effect once the motion reaches it, whereas apply()
 * acts at once. Most expectations are bounds on springs at chosen moments, so a change of a spring
 * constant can break them without breaking the stepping.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/renderer/slime/slime_motion.h"

namespace qel::slime {
namespace {

const float kOrigin[2] = {0, 0};

SlimeMotion started(double time = 0.0, bool from_flat = false) {
    SlimeMotion m;
    m.reset(kOrigin, time, 0.5f, from_flat);
    return m;
}

// Advances in 60 Hz frames from `from` to `to`, steering to the position.
void run(SlimeMotion& m, const float* at, double from, double to) {
    // Starts one frame after `from`, where the motion already stands. Each time is computed from
    // f, not summed, and the 1e-9 keeps rounding from dropping the last frame.
    for (int f = 1; from + f / 60.0 <= to + 1e-9; ++f) m.advance(at, from + f / 60.0);
}

TEST(SlimeMotion, ResetStartsAtTheStepOfItsTime) {
    SlimeMotion m = started(1.5, true);
    EXPECT_TRUE(m.initialised);
    // 1.5 s x 720 steps per second.
    EXPECT_EQ(m.steps, 1080);
    EXPECT_EQ(m.emerge, 0.0f);
    EXPECT_EQ(m.heading[0], 1.0f);
    EXPECT_EQ(m.lunge_timer, -1.0f);
    // Rising from flat: the emerge spring climbs towards 1.
    run(m, kOrigin, 1.5, 2.5);
    EXPECT_GT(m.emerge, 0.9f);
    // An uninitialised motion takes its first advance as a reset.
    SlimeMotion fresh;
    const float at[2] = {3, 4};
    fresh.advance(at, 2.0);
    EXPECT_TRUE(fresh.initialised);
    // The position is taken over at once; there is no travel from the origin.
    EXPECT_EQ(fresh.position[0], 3.0f);
    EXPECT_EQ(fresh.steps, 1440);
}

TEST(SlimeMotion, FollowsWithoutOvershoot) {
    SlimeMotion m = started();
    const float target[2] = {1, 0};
    float last = 0;
    for (int f = 1; f <= 120; ++f) {
        m.advance(target, f / 60.0);
        // Two checks together: the position does not move back, and it does not pass the target by
        // more than 1e-4.
        EXPECT_GE(m.position[0], last - 1e-6f) << f;
        EXPECT_LE(m.position[0], 1.0f + 1e-4f) << f;
        last = m.position[0];
    }
    EXPECT_NEAR(m.position[0], 1.0f, 1e-3f);
    EXPECT_GT(m.crawl_phase, 0.0f);
}

// Both motions simulate the same 72 steps, from 0.9 s to 1.0 s, so the results are compared
// exactly. The step counter still jumps to the full 720, as if the gap had been run.
TEST(SlimeMotion, LongGapRunsOnlyTheLastTenthOfASecond) {
    const float target[2] = {2, 1};
    SlimeMotion gap = started(0.0);
    gap.advance(target, 1.0);
    SlimeMotion tenth = started(0.9);
    tenth.advance(target, 1.0);
    EXPECT_EQ(gap.steps, 720);
    EXPECT_EQ(gap.position[0], tenth.position[0]);
    EXPECT_EQ(gap.position[1], tenth.position[1]);
    EXPECT_EQ(gap.velocity[0], tenth.velocity[0]);
    EXPECT_GT(gap.position[0], 0.0f);
}

TEST(SlimeMotion, EarlierTimeRunsNoStepAndFarMoveJumps) {
    SlimeMotion m = started(1.0);
    const float near[2] = {1, 0};
    m.advance(near, 1.1);
    const float x = m.position[0], v = m.velocity[0];
    m.advance(near, 0.5);
    EXPECT_EQ(m.position[0], x);
    EXPECT_EQ(m.velocity[0], v);
    // The counter follows the time back to 0.5 x 720 = 360 although position and velocity stay as
    // they were.
    EXPECT_EQ(m.steps, 360);

    SlimeMotion j = started(0.0);
    run(j, near, 0.0, 0.2);
    // The velocity must be non-zero before the jump, or the zero expected after it would prove
    // nothing.
    ASSERT_NE(j.velocity[0], 0.0f);
    const float far[2] = {20, 5};
    j.advance(far, 0.2 + 1.0 / 60.0);
    EXPECT_EQ(j.position[0], 20.0f);
    EXPECT_EQ(j.position[1], 5.0f);
    EXPECT_NEAR(j.velocity[0], 0.0f, 1e-6f);
}

TEST(SlimeMotion, LungeGathersSurgesAndEnds) {
    SlimeMotion m = started();
    SlimeMotion::Event e;
    e.time = 0.1;
    e.kind = SlimeMotion::lunge_start;
    e.direction[0] = 0;
    // The length 3 is deliberate: lunge_direction has to come out as a unit vector.
    e.direction[1] = 3;
    m.push(e);
    run(m, kOrigin, 0.0, 0.1 + 0.25);
    EXPECT_LT(m.lunge, -0.3f);  // gathering
    EXPECT_GT(m.heading[1], 0.2f);  // turning towards +z
    run(m, kOrigin, 0.35, 0.1 + 0.45);
    EXPECT_GT(m.lunge, 0.5f);   // surging
    EXPECT_NEAR(m.lunge_direction[1], 1.0f, 1e-6f);
    // Times are written as event time plus age. The lunge is still running in the last frame
    // before age 1.39 s.
    run(m, kOrigin, 0.55, 0.1 + 1.39);
    EXPECT_GE(m.lunge_timer, 0.0f);
    // Runs a single frame, to 1.5067 s, which is 1.4067 s after the event; the timer is back at -1
    // by then.
    run(m, kOrigin, 1.49, 0.1 + 1.42);
    EXPECT_EQ(m.lunge_timer, -1.0f);
    EXPECT_NEAR(m.lunge, 0.0f, 0.05f);
    EXPECT_EQ(m.event_count, 0);
}

TEST(SlimeMotion, HitStrengthIsClampedAndDeathNeedsItsEvent) {
    const struct {
        // Strength is limited to 0..1.5 and multiplied by 9: 3 counts as 1.5 and gives 13.5, while
        // -2 counts as 0.
        float strength, ring_velocity;
    } hits[] = {{3.0f, 13.5f}, {1.5f, 13.5f}, {1.0f, 9.0f}, {-2.0f, 0.0f}};
    for (const auto& h : hits) {
        SlimeMotion m = started();
        SlimeMotion::Event e;
        e.kind = SlimeMotion::hit;
        e.strength = h.strength;
        e.direction[0] = 1;
        m.apply(e);
        EXPECT_FLOAT_EQ(m.ring_velocity, h.ring_velocity) << h.strength;
        EXPECT_FLOAT_EQ(m.lean_velocity[0], 1.6f * h.ring_velocity / 9.0f) << h.strength;
    }
    SlimeMotion m = started();
    run(m, kOrigin, 0.0, 0.5);
    EXPECT_EQ(m.death, 0.0f);
    SlimeMotion::Event death;
    death.kind = SlimeMotion::death_start;
    death.time = 0.5;
    m.push(death);
    // The peak is recorded because the final value alone would hide an overshoot; up to 1.1 is
    // accepted on the way to 1.
    float highest = 0;
    for (int f = 1; f <= 180; ++f) {
        m.advance(kOrigin, 0.5 + f / 60.0);
        highest = std::max(highest, m.death);
    }
    EXPECT_TRUE(m.dying);
    EXPECT_LE(highest, 1.1f);
    EXPECT_NEAR(m.death, 1.0f, 0.02f);
}

TEST(SlimeMotion, AFullEventQueueReplacesItsLast) {
    SlimeMotion m = started();
    // Four places for the times 10 to 15: 14 replaces 13, then 15 replaces 14, which leaves 10,
    // 11, 12 and 15.
    for (int i = 0; i < 6; ++i) {
        SlimeMotion::Event e;
        e.time = 10 + i;
        m.push(e);
    }
    EXPECT_EQ(m.event_count, 4);
    EXPECT_EQ(m.events[2].time, 12.0);
    EXPECT_EQ(m.events[3].time, 15.0);
}

}  // namespace
}  // namespace qel::slime
