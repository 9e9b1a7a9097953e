/*
 * Builds slime views by hand and checks the numbers fill_slime_constants() packs from them into a
 * FrameCB. A trail takes eight consecutive slime_trail entries, so entry 8 starts the second
 * trail, and a point's fourth component holds 8 x width code + age. The first test covers which
 * slimes get a trail and in what order, the second the test motion, the splats and the repeated
 * fill.
 */
#include "runtime/renderer/rules/slime/slime_constants.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel::scene_render::rules {
namespace {

// Points go into the ring in the order given, so point_times must run from oldest to newest. The z
// of a point is its index.
SlimeSlot slot(float x, bool alive, std::vector<float> point_times, float radius = 1.0f) {
    SlimeSlot s;
    s.active = true;
    s.alive = alive;
    s.position[0] = x;
    s.radius = radius;
    for (float t : point_times) {
        s.ring[s.write_index % 8] = {x, 0, float(s.count), t};
        ++s.write_index;
        ++s.count;
    }
    return s;
}

TEST(SlimeConstants, TrailsOfTheNearestSlimesWithTheirAges) {
    LivingSlimeView slime;
    slime.clock = 10.0f;
    slime.slots[0] = slot(50, true, {9.0f});             // alive, one point
    slime.slots[1] = slot(5, false, {4.0f, 9.5f});       // dead, newest 0.5 s old, two points
    slime.slots[2] = slot(3, false, {9.8f});             // dead with one point: none
    slime.slots[3] = slot(4, true, {1.0f, 2.0f, 3.0f});  // alive, every point older than 4.5 s
    FrameCB cb{};
    fill_slime_constants(slime, false, false, cb);
    EXPECT_FLOAT_EQ(cb.slime_m[0], 3.0f);
    EXPECT_FLOAT_EQ(cb.slime_m[2], 10.0f);
    // Nearest first: slot 3 (x 4), slot 1 (x 5), slot 0 (x 50).
    const float code = std::floor(0.5f + 20.0f * 0.62f);
    EXPECT_FLOAT_EQ(cb.slime_trail[0][0], 4.0f);
    EXPECT_FLOAT_EQ(cb.slime_trail[0][3], 8 * code + 0.0f) << "current position, age 0";
    // The first point past 4.5 s is still kept as the end of the trail: 10 - 3 = 7 s. The points 8
    // and 9 s old are dropped, and -1 marks the unused entry.
    EXPECT_FLOAT_EQ(cb.slime_trail[1][3], 8 * code + 7.0f) << "the newest point, 7 s old, ends the trail";
    EXPECT_FLOAT_EQ(cb.slime_trail[2][3], -1.0f);
    EXPECT_FLOAT_EQ(cb.slime_trail[8][3], 8 * code + 0.5f) << "dead slime: no current position";
    EXPECT_FLOAT_EQ(cb.slime_trail[9][3], 8 * code + 6.0f);
}

TEST(SlimeConstants, TestMotionSplatsAndGlowFill) {
    LivingSlimeView slime;
    slime.clock = 20.0f;
    slime.test_motion[0] = 1.0f;
    slime.slots[0] = slot(0, true, {}, 10.0f);
    slime.slots[1] = slot(9, false, {19.0f, 19.5f});  // dead: not with a test motion
    slime.glows.push_back({1, 2, 3, 4, 5, 6, 7, 8});
    slime.splats.records[0] = {1, 0, 0, 2, 15.0f, 0.25f, 1.0f, 0.5f, 0.0f, 1.0f};
    slime.splats.records[1] = {2, 0, 0, 2, 9.0f};   // too old
    slime.splats.records[2] = {3, 0, 0, 2, 20.5f};  // in the future
    FrameCB cb{};
    fill_slime_constants(slime, true, false, cb);
    EXPECT_FLOAT_EQ(cb.slime_n[0], 1.0f);
    EXPECT_FLOAT_EQ(cb.slime_foot[11][3], 8.0f) << "glows repeated into all twelve";
    EXPECT_FLOAT_EQ(cb.slime_m[0], 6.0f);
    EXPECT_FLOAT_EQ(cb.slime_m[1], 8.0f);
    EXPECT_FLOAT_EQ(cb.slime_trail[7][0], -4.55f) << "behind the test motion";
    EXPECT_FLOAT_EQ(cb.slime_trail[7][3], 8 * 60 + 4.55f) << "width code of radius 10 clamps to 3";
    EXPECT_FLOAT_EQ(cb.slime_trail[8 * 5][0], 0.0f);
    EXPECT_FLOAT_EQ(cb.slime_splat_p[0][0], 5.0f);
    // Colour parts are packed as bytes, the lowest first: 1.0 gives 255, 0.5 gives 128 and 0.0
    // adds nothing, 33023 in all.
    EXPECT_FLOAT_EQ(cb.slime_splat_p[0][3], 255.0f + 256.0f * 128.0f);
    EXPECT_FLOAT_EQ(cb.slime_splat[7][0], 1.0f);
    // Half the trail's length plus 1.5 times the clamped width: 2.275 + 4.5 = 6.775.
    EXPECT_FLOAT_EQ(cb.slime_trail_b[0][3], 0.5f * 4.55f + 1.5f * 3.0f);
}

}  // namespace
}  // namespace qel::scene_render::rules
