/*
 * Checks how fill_slime_frame packs slime trails and goo splats into the fixed arrays of the frame
 * constants. A test calls start() first, because it creates the slime at the chosen clock, then
 * writes slots or splats by hand and calls fill(). Trails come in six groups of eight entries,
 * nearest slime first, and the fourth component of an entry holds width and age together. A trail
 * that ends before its eighth entry is closed by -1.
 */
#include "runtime/renderer/slime/slime_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/renderer/rules/ram_fixture.h"

namespace qel::slime {
namespace {

using scene_render::rules::TestRam;

// The living-slime state after one frame at `time`, with slots filled by hand.
struct FrameFixture : ::testing::Test {
    TestRam t;
    scene::SceneFrame frame;
    scene_render::ViewState view;
    SlimeOptions options;
    std::unique_ptr<LivingSlime> slime;
    scene_render::FrameCB cb{};
    std::vector<std::string> lines;

    void start(double time) {
        slime = std::make_unique<LivingSlime>(options);
        slime->log_sink = [this](const std::string& l) { lines.push_back(l); };
        SlimeFrameInput in;
        in.ram = &t.ram;
        in.frame = &frame;
        in.view = &view;
        in.time = time;
        slime->frame_begin(in);
    }
    // Writes a slot with one trail point per time, oldest first. The z of a point is its index, so
    // the expected boxes can tell the points apart.
    void slot(std::uint32_t i, float x, bool valid, std::vector<double> point_times, float radius = 1.0f) {
        SlimeSlot& s = slime->slots()[i];
        s.id = 0x80100000 + i;
        s.valid = valid;
        s.position[0] = x;
        s.body_radius = radius;
        for (double p : point_times) {
            s.trail[s.trail_head] = {x, 0, float(s.trail_count), p};
            // The head is the next place to write in a ring of eight. No test passes more than
            // three times, so the ring does not wrap here.
            s.trail_head = std::uint8_t((s.trail_head + 1) % 8);
            ++s.trail_count;
        }
    }
    void fill() { fill_slime_frame(*slime, cb); }
};

TEST_F(FrameFixture, TrailsOfTheNearestSlimesWithTheirAges) {
    start(10.0);
    slot(0, 50, true, {9.0});             // alive, one point
    slot(1, 5, false, {4.0, 9.5});        // gone, newest 0.5 s old
    slot(2, 3, false, {9.8});             // gone with one fresh point
    slot(3, 4, true, {1.0, 2.0, 3.0});    // alive, every point older than 4.5 s
    slot(4, 2, false, {1.0, 5.4});        // gone, newest 4.6 s old: no group
    slot(5, 1, true, {});                 // alive without a trail: no group
    fill();
    EXPECT_FLOAT_EQ(cb.slime_m[0], 4.0f);
    EXPECT_FLOAT_EQ(cb.slime_m[2], 10.0f);
    // Nearest first: slot 2 (x 3), slot 3 (x 4), slot 1 (x 5), slot 0 (x 50).
    const float code = std::floor(0.5f + 20.0f * 0.62f);
    EXPECT_FLOAT_EQ(cb.slime_trail[0][3], 8 * code + 0.2f) << "a gone slime: its trail only";
    EXPECT_FLOAT_EQ(cb.slime_trail[1][3], -1.0f);
    EXPECT_FLOAT_EQ(cb.slime_trail[8][0], 4.0f);
    EXPECT_FLOAT_EQ(cb.slime_trail[8][3], 8 * code + 0.0f) << "current position, age 0";
    EXPECT_FLOAT_EQ(cb.slime_trail[9][3], 8 * code + 7.0f) << "the newest point, 7 s old, ends the trail";
    EXPECT_FLOAT_EQ(cb.slime_trail[10][3], -1.0f);
    EXPECT_FLOAT_EQ(cb.slime_trail[16][3], 8 * code + 0.5f);
    EXPECT_FLOAT_EQ(cb.slime_trail[17][3], 8 * code + 6.0f);
    // Half the box diagonal plus 1.5 widths: 1 + 0.93 = 1.93.
    EXPECT_FLOAT_EQ(cb.slime_trail_b[1][3], 0.5f * 2.0f + 1.5f * 0.62f) << "box of (4,0,0) and (4,0,2)";
}

TEST_F(FrameFixture, SevenSlimesWithTrailsTheFarthestHasNone) {
    start(10.0);
    // The slimes stand at x 10 to 16 and there are six groups, so the one at x 16 must be missing.
    for (std::uint32_t i = 0; i < 7; ++i) slot(i, 10.0f + float(i), true, {9.9});
    fill();
    EXPECT_FLOAT_EQ(cb.slime_m[0], 6.0f);
    for (int g = 0; g < 6; ++g) EXPECT_NE(cb.slime_trail[std::size_t(8 * g)][0], 16.0f);
}

// The test velocity replaces the recorded trail by a straight one, and glow_fill repeats what
// there is until the six groups and eight splats are full.
TEST_F(FrameFixture, TestVelocitySplatsAndGlowFill) {
    options.test_velocity[0] = 1.0f;
    options.glow_fill = true;
    options.log = true;
    start(20.0);
    slot(0, 0, true, {}, 10.0f);
    // Its newest point is 0.5 s old, so without the test velocity this slot would get a group.
    slot(1, 9, false, {19.0, 19.5});  // gone: not with a test velocity
    auto& ring = slime->splats().entries;
    ring[0] = {1, 0, 0, 2, 15.0f, 0.25f, {1.0f, 0.5f, 0.0f}, 1.0f};
    ring[1] = {2, 0, 0, 2, 10.0f, 0, {}, 0};   // ten seconds old
    ring[2] = {3, 0, 0, 2, 20.5f, 0, {}, 0};   // in the future
    ring[3] = {4, 0, 0, 2, -1e9f, 0, {}, 0};   // empty
    fill();
    EXPECT_FLOAT_EQ(cb.slime_m[0], 6.0f);
    EXPECT_FLOAT_EQ(cb.slime_m[1], 8.0f);
    EXPECT_FLOAT_EQ(cb.slime_trail[7][0], -4.55f) << "behind the test velocity";
    // 0.62 x 10 = 6.2 is cut to 3, and 3 x 20 gives code 60. The entry lies 4.55 s back at one
    // unit per second.
    EXPECT_FLOAT_EQ(cb.slime_trail[7][3], 8 * 60 + 4.55f) << "width code of radius 10 clamps to 3";
    EXPECT_FLOAT_EQ(cb.slime_trail[8 * 5][0], 0.0f);
    // Age of the splat: clock 20 minus birth 15.
    EXPECT_FLOAT_EQ(cb.slime_splat_p[0][0], 5.0f);
    // Colour packed as bytes: red 1.0 gives 255, green 0.5 gives 128 in the next byte up, and blue
    // adds 0.
    EXPECT_FLOAT_EQ(cb.slime_splat_p[0][3], 255.0f + 256.0f * 128.0f);
    EXPECT_FLOAT_EQ(cb.slime_splat[7][0], 1.0f) << "the one splat repeated";
    EXPECT_FLOAT_EQ(cb.slime_trail_b[0][3], 0.5f * 4.55f + 1.5f * 3.0f);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("slime: 6 trails (first 0.0 0.0 0.0 w 480.00 .. -4.5 0.0 0.0 w 484.55, bound r 6.8), 8 splats, "
                             "clock 20.00\n",
                             0),
              0u)
        << lines[0];
}

TEST_F(FrameFixture, NothingToShowLeavesTheCountsAtZero) {
    start(10.0);
    fill();
    EXPECT_EQ(cb.slime_n[0], 0.0f);
    // These two values are written even when there is no slime to show.
    EXPECT_FLOAT_EQ(cb.slime_n[1], 0.75f);
    EXPECT_FLOAT_EQ(cb.slime_n[2], 6.5f);
    EXPECT_EQ(cb.slime_m[0], 0.0f);
    EXPECT_EQ(cb.slime_m[1], 0.0f);
}

}  // namespace
}  // namespace qel::slime
