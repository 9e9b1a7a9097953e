/*
 * Checks the ripple simulation on the CPU, from scene input to cell values. A Frame passes through
 * Grid::advance, which yields the Constants that reference_step uses to compute one cell buffer
 * from another. Grid and Sources both remember their previous call, so order matters: a grid's
 * first advance is a restart, and tests that need existing state to survive make one throwaway
 * advance first. In a cell, channel 0 is the wave height, channel 2 the pressed trail and channel
 * 3 the foam. The last tests cover half-float rounding and how Sources turns heroes, actors and
 * bursts into stamps.
 */
#include "runtime/renderer/surfaces/ripple.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qel::scene_render::surfaces::ripple {
namespace {

// Row-major with x running fastest; there is no bounds check, so both coordinates must lie in 0 to
// kGrid - 1.
std::size_t idx(int x, int z) { return std::size_t(z) * kGrid + std::size_t(x); }
std::vector<Cell> filled(Cell v) { return std::vector<Cell>(std::size_t(kGrid) * kGrid, v); }

// The world centre of cell (x, z) for a grid whose origin is `c`.
float world_x(const Constants& c, int x) { return c.grid[0] + (float(x) + 0.5f) * kCell; }
float world_z(const Constants& c, int z) { return c.grid[1] + (float(z) + 0.5f) * kCell; }

TEST(Ripple, TimeStepsAreLimited) {
    struct Case {
        float dt, expected;
    };
    // Zero, negative and NaN steps take the 1/60 default instead of being clamped to the 1/240
    // minimum; valid steps are held between 1/240 and 0.05.
    const Case cases[] = {{0, 1 / 60.0f},      {-1, 1 / 60.0f},    {std::numeric_limits<float>::quiet_NaN(), 1 / 60.0f},
                          {0.001f, 1 / 240.0f}, {0.2f, 0.05f},      {0.02f, 0.02f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(step_dt(c.dt), c.expected) << c.dt;
}

TEST(Ripple, TheGridFollowsItsFocusAndRestartsOnLargeJumps) {
    Grid grid;
    EXPECT_EQ(grid.shader_vector(), (std::array<float, 4>{0, 0, 0, 0}));
    Frame f;
    f.center_x = 100, f.center_z = -50;
    Constants c = grid.advance(f);
    // The origin is the low corner, half the 48-unit width below the focus: 76 / 0.1875 = 405.3
    // gives 405. On z, -74 / 0.1875 = -394.7 must floor to -395; truncation would give -394.
    EXPECT_EQ(grid.origin_x(), int(std::floor((100 - 24) / 0.1875)));
    EXPECT_EQ(grid.origin_z(), int(std::floor((-50 - 24) / 0.1875)));
    EXPECT_EQ(c.params[1], 0.0f) << "a first frame restarts";
    EXPECT_EQ(c.shift_dt[3], 1.0f);
    EXPECT_FLOAT_EQ(grid.shader_vector()[0], float(grid.origin_x()) * kCell);
    EXPECT_FLOAT_EQ(grid.shader_vector()[2], 1.0f / 48);

    struct Case {
        const char* what;
        float dx;
        bool reset;
        float scroll, cont;
    };
    // A move of 127 cells is the longest that still scrolls. At 128 the grid restarts, and a
    // restart reports zero scroll even though the origin moved.
    const Case cases[] = {
        {"still", 0, false, 0, kContinue},
        {"127 cells", 127 * kCell, false, 127, kContinue},
        {"128 cells", 128 * kCell, false, 0, 0},
        {"reset", 1, true, 0, 0},
    };
    for (const Case& k : cases) {
        const int before = grid.origin_x();
        // Adding 24 undoes the half-width, so dx = 0 lands on the same origin. The extra 0.01
        // keeps float rounding from flooring to the cell below.
        f.center_x = float(before) * kCell + 24 + 0.01f + k.dx;
        f.reset = k.reset;
        c = grid.advance(f);
        EXPECT_EQ(c.shift_dt[0], k.scroll) << k.what;
        EXPECT_EQ(c.params[1], k.cont) << k.what;
    }
    // Only 32 stamps reach the constants, however many the frame claims.
    f.stamp_count = 40;
    c = grid.advance(f);
    EXPECT_EQ(c.params[3], 32.0f);
}

TEST(Ripple, RestartsClearTheStateAndScrollsShiftIt) {
    Grid grid;
    Frame f;
    f.center_x = f.center_z = 24;  // origin cell 0
    grid.advance(f);
    std::vector<Cell> src = filled({0.5f, 0.5f, 0.8f, 0.6f}), dst;

    Frame reset = f;
    reset.reset = true;
    reference_step(grid.advance(reset), src, dst);
    EXPECT_EQ(dst[idx(128, 128)], (Cell{0, 0, 0, 0}));

    // Scroll by 127 cells in x: cell x reads x + 127; the strip beyond reads zero.
    Frame moved = f;
    moved.center_x = 24 + 127 * kCell + 0.01f;
    const Constants c = grid.advance(moved);
    ASSERT_EQ(c.shift_dt[0], 127.0f);
    src = filled({0, 0, 0, 0});
    // Destination cell 60 reads source cell 60 + 127 = 187, so the mark must turn up at 60, less
    // one step of trail decay.
    src[idx(127 + 60, 100)] = {0, 0, 0.8f, 0};
    reference_step(c, src, dst, false);
    EXPECT_NEAR(dst[idx(60, 100)][2], 0.8f - kTrailDecay * c.shift_dt[2], 1e-6f);
    for (int x = 130; x < 200; ++x) EXPECT_EQ(dst[idx(x, 100)][2], 0.0f) << x;
}

TEST(Ripple, StampsPressRingsTrailsAndWake) {
    Grid grid;
    Frame f;
    f.center_x = f.center_z = 0;
    Constants c = grid.advance(f);
    // The stamp sits exactly on a cell centre, so its distance there is zero and the full depth
    // can be compared without falloff.
    const float cx = world_x(c, 128), cz = world_z(c, 128);
    Frame s = f;
    s.stamp_count = 1;
    // After the position and radius come the wave strength, the trail depth (channel 2) and the
    // foam (channel 3).
    s.stamps[0] = {cx, cz, 0.1f, 0, 0.95f, 0.5f, 0, 0};  // radius 0.1 acts as 0.25
    c = grid.advance(s);
    std::vector<Cell> src = filled({0, 0, 0, 0}), dst;
    reference_step(c, src, dst, false);
    EXPECT_FLOAT_EQ(dst[idx(128, 128)][2], 0.95f) << "full depth at the centre";
    EXPECT_GT(dst[idx(129, 128)][2], 0.0f) << "one cell (0.75 radii of 0.25) away";
    EXPECT_EQ(dst[idx(130, 128)][2], 0.0f) << "two cells: beyond the radius";
    EXPECT_FLOAT_EQ(dst[idx(128, 128)][3], 0.5f);

    // A wave stamp: a trough at the centre, a crest near 0.55 radii.
    s.stamps[0] = {cx, cz, 2.0f, 1.0f, 0, 0, 0, 0};
    s.dt = 1 / 60.0f;
    c = grid.advance(s);
    reference_step(c, src, dst, false);
    EXPECT_LT(dst[idx(128, 128)][0], 0.0f);
    // 0.55 * 2 / 0.1875 = 5.9, so the crest is sampled 6 cells out. The 17 cells used below are
    // 3.19 units, just past the 3.0 limit.
    const int crest = int(std::round(0.55f * 2.0f / kCell));
    EXPECT_GT(dst[idx(128 + crest, 128)][0], 0.5f);
    EXPECT_EQ(dst[idx(128 + 17, 128)][0], 0.0f) << "beyond 1.5 radii";
    EXPECT_EQ(dst[idx(128, 128)][3], 0.0f) << "waves lay no foam";
}

TEST(Ripple, TrailsFadeLinearlyHeightsDecayAndTheBorderStaysFlat) {
    Grid grid;
    Frame f;
    // 0.05 is the longest step allowed, so it passes unclamped and 60 steps make exactly 3 s.
    f.dt = 0.05f;
    grid.advance(f);
    std::vector<Cell> state = filled({0.3f, 0.3f, 0.95f, 0.8f}), next;
    double t = 0;
    for (int frame = 0; frame < 60; ++frame) {
        reference_step(grid.advance(f), state, next, false);
        state.swap(next);
        t += 0.05;
    }
    const Cell& mid = state[idx(128, 128)];
    // The trail loses a fixed amount per second, while foam decays exponentially at a rate of 2.2
    // per second.
    EXPECT_NEAR(mid[2], 0.95f - kTrailDecay * t, 1e-4f);
    EXPECT_NEAR(mid[3], 0.8f * std::exp(-2.2f * float(t)), 1e-3f);
    EXPECT_LT(std::fabs(mid[0]), 0.3f);
    for (int e = 0; e <= 2; ++e) {
        EXPECT_EQ(state[idx(e, 128)][2], 0.0f) << e;
        EXPECT_EQ(state[idx(128, kGrid - 1 - e)][2], 0.0f) << e;
    }
    // The fade is complete 22 cells in: only the trail's own decay remains.
    EXPECT_NEAR(state[idx(22, 128)][2] / mid[2], 1.0f, 0.05f);
}

TEST(Ripple, RainFallsOnlyAboveItsThreshold) {
    // A rate of exactly 0.01 is still dry. The wet case also shows that a grid's first, restarting
    // step already receives rain.
    for (float rate : {0.0f, 0.01f, 50.0f}) {
        Grid grid;
        Frame f;
        f.rain_rate = rate;
        f.dt = 1 / 30.0f;
        std::vector<Cell> src = filled({0, 0, 0, 0}), dst;
        reference_step(grid.advance(f), src, dst, false);
        int drops = 0;
        for (const Cell& cell : dst) {
            // Counts cells with a changed height, not separate drops, since one drop may touch
            // several cells.
            drops += cell[0] != 0;
            EXPECT_EQ(cell[2], 0.0f);
            EXPECT_EQ(cell[3], 0.0f);
        }
        if (rate <= 0.01f) {
            EXPECT_EQ(drops, 0) << rate;
        } else {
            EXPECT_GT(drops, 100) << rate;
        }
    }
}

TEST(Ripple, HalfStoreRoundsToSixteenBitFloats) {
    EXPECT_EQ(to_half(1.0f), 1.0f);
    EXPECT_EQ(to_half(1.0f + 1.0f / 4096), 1.0f);           // below half a step of 2^-10
    EXPECT_EQ(to_half(1.0f + 3.0f / 2048), 1.0f + 1.0f / 512);  // 1.5 steps rounds to even (2 steps)
    // Between 0.125 and 0.25 the half step is 2^-13: 0.22 * 8192 = 1802.24 rounds to 1802, and
    // 1802 / 8192 is the expected value.
    EXPECT_EQ(to_half(-0.22f), -0.219970703125f);
    // Below the normal half range the step is fixed at 2^-24, so 1e-7 is 1.68 steps and becomes 2
    // instead of flushing to zero.
    EXPECT_EQ(to_half(1e-7f), std::nearbyint(1e-7f * 16777216.0f) / 16777216.0f);
}

TEST(RippleSources, FocusStampsAndResets) {
    Sources sources;
    SceneInput scene;
    scene.level_x = 5, scene.level_z = 6;
    scene.time = 10;
    Frame f = sources.frame(scene);
    EXPECT_EQ(f.center_x, 5.0f) << "no hero: the level's reference point";
    EXPECT_FLOAT_EQ(f.dt, 1 / 60.0f);
    EXPECT_FALSE(f.reset);
    EXPECT_EQ(f.stamp_count, 0u);

    // The focus is the mean of the finite heroes, (15, 30); the infinite one is left out and gets
    // no stamp.
    scene.heroes[0] = {true, 10, 20, 0};
    scene.heroes[1] = {true, 20, 40, 0};
    scene.heroes[2] = {true, std::numeric_limits<float>::infinity(), 0, 0};
    scene.time = 10.02;
    scene.actors = {{16, 30}, {100, 100}};      // only the first is within 22 units
    scene.bursts = {{1, 1, 9.9f}, {2, 2, 10.1f}};  // the first is fresh (0.12 s old)
    f = sources.frame(scene);
    EXPECT_EQ(f.center_x, 15.0f);
    EXPECT_EQ(f.center_z, 30.0f);
    EXPECT_NEAR(f.dt, 0.02f, 1e-6f);
    // Two heroes, one near actor and one fresh burst, in that order; the burst dated 10.1 is still
    // in the future and adds nothing.
    ASSERT_EQ(f.stamp_count, 4u);
    EXPECT_EQ(f.stamps[0].radius, 1.35f);
    EXPECT_EQ(f.stamps[2].radius, 1.15f);
    EXPECT_EQ(f.stamps[3].radius, 2.2f);

    struct Case {
        const char* what;
        double time;
        std::uint32_t level;
        bool reset;
    };
    // Each time is judged against the case before it, starting from 10.02, so the order matters:
    // 9.62 to 9.0 is a reset, 9.0 to 10.4 is not.
    const Case cases[] = {{"0.4 s back", 9.62, 0, false},  {"0.6 s back", 9.0, 0, true},
                          {"1.4 s on", 10.4, 0, false},    {"1.6 s on", 12.0, 0, true},
                          {"new level", 12.01, 3, true}};
    scene.bursts.clear();
    scene.actors.clear();
    for (const Case& c : cases) {
        scene.time = c.time;
        scene.level = c.level;
        f = sources.frame(scene);
        EXPECT_EQ(f.reset, c.reset) << c.what;
        // A reset lays three wake stamps behind each hero.
        EXPECT_EQ(f.stamp_count, c.reset ? 8u : 2u) << c.what;
    }
    // Heading 0: the wake lies towards -z, the first one 0.28 to the +x side.
    EXPECT_NEAR(f.stamps[1].x, 10.28f, 1e-5f);
    EXPECT_NEAR(f.stamps[1].z, 20.0f - 1.15f, 1e-5f);

    // Many actors stop at 28 stamps.
    scene.actors.assign(60, {15, 30});
    scene.time += 0.01;
    f = sources.frame(scene);
    // The two heroes keep their stamps and actors fill the other 26, which stays under the 32 that
    // the grid accepts.
    EXPECT_EQ(f.stamp_count, 28u);
}

}  // namespace
}  // namespace qel::scene_render::surfaces::ripple
