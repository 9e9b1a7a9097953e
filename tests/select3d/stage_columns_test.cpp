// The select screen's hero columns: their rectangles and place on the
// display, and the column animation (hero swaps with their fade and cancel,
// the selection bounce, turning under the stick with its dead zone and its
// bound on long gaps).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/select3d/stage_columns.h"

namespace qel::select3d {
namespace {

TEST(StageColumns, RectanglesClampTheirColumnAndMapOntoTheDisplay) {
    struct Case {
        int column;
        Rect panel, portrait, motto;
        float centre;
    };
    const Case cases[] = {
        {0, {0, 0, 112, 320}, {7, 44, 105, 306}, {4, 230, 108, 254}, 56},
        {1, {112, 0, 224, 320}, {119, 44, 217, 306}, {116, 230, 220, 254}, 168},
        {2, {288, 0, 400, 320}, {295, 44, 393, 306}, {292, 230, 396, 254}, 344},
        {3, {400, 0, 512, 320}, {407, 44, 505, 306}, {404, 230, 508, 254}, 456},
        {7, {400, 0, 512, 320}, {407, 44, 505, 306}, {404, 230, 508, 254}, 456},
        {-2, {0, 0, 112, 320}, {7, 44, 105, 306}, {4, 230, 108, 254}, 56},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(column_panel(c.column), c.panel);
        EXPECT_EQ(column_portrait(c.column), c.portrait);
        EXPECT_EQ(column_motto(c.column), c.motto);
        EXPECT_EQ(column_centre(c.column), c.centre);
    }
    // The display is given as place and size, not as edges. 1024 x 768 doubles the screen, so the
    // right edge is 100 + 2 * 112 = 324 and the bottom one 50 + 2 * 320 = 690.
    EXPECT_EQ(to_display(column_panel(0), {100, 50, 1024, 768}), (Rect{100, 50, 324, 690}));
    EXPECT_EQ(to_display(column_motto(3), {0, 0, 512, 384}), column_motto(3)) << "the game's own size";
    // At half size the edges fall between pixels, 295 / 2 = 147.5, and are kept so rather than
    // rounded.
    EXPECT_EQ(to_display(column_portrait(2), {10, 0, 256, 192}), (Rect{10 + 147.5f, 22, 10 + 196.5f, 153}));
}

// The fade's curve: 0 at 0, 0.5 at 0.5 and 1 at 1, flat at both ends.
float smooth(double f) { return float((3 - 2 * f) * f * f); }

TEST(StageColumns, AFirstHeroShowsAtOnceAndEmptyingResetsTheColumn) {
    ColumnAnim a;
    // There is no old hero to fade out, so the column skips the swap and shows this one in full.
    ColumnPose p = column_update(a, 4, false, 10.0, 0);
    EXPECT_EQ(p.shown, 4);
    EXPECT_EQ(p.visibility, 1.0f);
    EXPECT_EQ(p.scale, 1.0f);
    EXPECT_EQ(p.drop, 0.0f);
    EXPECT_EQ(p.time, 0.0);
    p = column_update(a, 4, false, 11.5, 0);
    EXPECT_DOUBLE_EQ(p.time, 1.5) << "time counts from when the hero was shown";

    // Asking for hero -1 empties the column even while it is selected and the stick is held.
    p = column_update(a, -1, true, 12.0, 1.0f);
    EXPECT_EQ(p.shown, -1);
    EXPECT_EQ(p.visibility, 0.0f);
    EXPECT_FALSE(p.selected);
    // Every field returns to its starting value, -1 standing for no hero or no time. A leftover
    // swap start or last update would otherwise act on the next hero.
    EXPECT_EQ(a.shown, -1);
    EXPECT_EQ(a.pending, -1);
    EXPECT_EQ(a.swap_start, -1);
    EXPECT_EQ(a.selected_since, -1);
    EXPECT_EQ(a.last_update, -1);
    EXPECT_EQ(a.angle, 0.0f);
    EXPECT_FALSE(a.selected);
}

TEST(StageColumns, ANewHeroFadesOutTheOldOneAndFadesIn) {
    ColumnAnim a;
    column_update(a, 1, false, -1.0, 0);
    // Set by hand, as no stick is moved here, so that the return to 0 at the switch can be seen.
    a.angle = 0.7f;
    struct Step {
        double now;
        int shown;
        float visibility;
        double time;
    };
    // Asked for hero 2 at t = 0; u = now / 0.32.
    const Step steps[] = {
        {0.00, 1, 1.0f, 1.00},
        {0.08, 1, 1 - smooth(0.5), 1.08},
        {0.16, 2, smooth(0.0), 0.0},  // switched in at the half: time restarts
        {0.24, 2, smooth(0.5), 0.08},
        {0.32, 2, 1.0f, 0.16},        // the swap is over
        {0.50, 2, 1.0f, 0.34},
    };
    // All steps work on one ColumnAnim and have to run in order, the first of them starting the
    // swap. At 0.08 a quarter of the swap is over, which is half of the fade-out: visibility 0.5,
    // scale 0.82 + 0.09 = 0.91 and drop 0.175.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.now);
        const ColumnPose p = column_update(a, 2, false, s.now, 0);
        EXPECT_EQ(p.shown, s.shown);
        EXPECT_NEAR(p.visibility, s.visibility, 1e-5f);
        EXPECT_NEAR(p.scale, 0.82f + 0.18f * s.visibility, 1e-5f);
        EXPECT_NEAR(p.drop, 0.35f * (1 - s.visibility), 1e-5f);
        EXPECT_NEAR(p.time, s.time, 1e-9);
        if (s.shown == 2) {
            EXPECT_EQ(p.angle, 0.0f) << "the new hero starts facing the camera";
        }
    }
    EXPECT_EQ(a.swap_start, -1);
    EXPECT_EQ(a.pending, -1);
}

TEST(StageColumns, ARequestBackWithinTheFadeOutCancelsTheSwap) {
    ColumnAnim a;
    column_update(a, 1, false, 0.0, 0);
    column_update(a, 2, false, 1.0, 0);
    ColumnPose p = column_update(a, 2, false, 1.1, 0);
    EXPECT_LT(p.visibility, 1.0f);
    // 0.12 s into the swap, before the half at 0.16 s, so hero 1 is still the one shown and can
    // simply stay.
    p = column_update(a, 1, false, 1.12, 0);
    EXPECT_EQ(p.shown, 1);
    EXPECT_EQ(p.visibility, 1.0f) << "cancelled at once";
    EXPECT_EQ(a.pending, -1);
    EXPECT_EQ(a.swap_start, -1);
    EXPECT_DOUBLE_EQ(p.time, 1.12) << "the old hero was never replaced";

    // A third hero asked for while a swap fades out keeps the swap's start.
    column_update(a, 2, false, 2.0, 0);
    // Hero 3 takes hero 2's place as the pending one. At 2.17 the swap is 0.17 s old counted from
    // 2.0 and past its half; counted from 2.1 it would be 0.07 s old and still show hero 1.
    column_update(a, 3, false, 2.1, 0);
    EXPECT_EQ(a.swap_start, 2.0);
    EXPECT_EQ(a.pending, 3);
    p = column_update(a, 3, false, 2.17, 0);
    EXPECT_EQ(p.shown, 3) << "switched in at the first swap's half";
}

TEST(StageColumns, TurningFollowsTheStickPastItsDeadZone) {
    struct Case {
        const char* what;
        float turn;
        double gap;
        float angle;  // after one update that gap after the first
    };
    // The stick's travel past the dead zone of 0.2, scaled to 0..1: 0.6 gives 0.5. Squared and
    // times 3.5 radians per second, that turns 0.25 * 3.5 * 0.1 = 0.0875 in 0.1 s.
    const float o = (0.6f - 0.2f) / 0.8f;
    // The turn is held to -1..1, so 3.0 acts as 1.0, but a value that is not finite turns nothing
    // at all: one NaN added to the angle would stay in it for good.
    const Case cases[] = {
        {"within the dead zone", 0.2f, 0.05, 0.0f},
        {"full right", 1.0f, 0.1, 0.35f},
        {"full left", -1.0f, 0.1, -0.35f},
        {"past full", 3.0f, 0.05, 0.175f},
        {"part way", 0.6f, 0.1, o * o * 3.5f * 0.1f},
        {"a long gap turns at most 0.1 s", 1.0f, 2.0, 0.35f},
        {"a clock going back turns nothing", 1.0f, -1.0, 0.0f},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), 0.1, 0.0f},
        {"infinite", std::numeric_limits<float>::infinity(), 0.1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ColumnAnim a;
        EXPECT_EQ(column_update(a, 0, false, 5.0, c.turn).angle, 0.0f) << "the first update has no step";
        EXPECT_NEAR(column_update(a, 0, false, 5.0 + c.gap, c.turn).angle, c.angle, 1e-5f);
    }
    // Turning on keeps the angle within -pi..pi.
    ColumnAnim a;
    // Gives the loop its starting time. Its 40 steps of 0.35 make 14 radians, which less two full
    // turns is about 1.434; the tolerance allows for the rounding of 40 float sums.
    column_update(a, 0, false, 0.0, 1.0f);
    float angle = 0;
    for (int i = 1; i <= 40; ++i) {
        angle = column_update(a, 0, false, 0.1 * i, 1.0f).angle;
        EXPECT_LE(std::fabs(angle), 3.1416f);
    }
    EXPECT_NEAR(angle, std::remainder(14.0f, 6.2831855f), 1e-3f);
}

TEST(StageColumns, SelectingGivesABounceAndCountsTimeFromTheSelection) {
    ColumnAnim a;
    column_update(a, 5, false, 0.0, 0);
    struct Step {
        double now;
        float bounce;
    };
    // Half a sine wave over 0.9 s from the selection at 3.0: a quarter of the way, at 3.225, it is
    // sin(45 degrees) = 0.7071, at 3.45 it peaks, and from 3.9 on it stays 0.
    const Step steps[] = {{3.0, 0.0f}, {3.225, 0.70710678f}, {3.45, 1.0f}, {3.675, 0.70710678f}, {3.9, 0.0f}, {5.0, 0.0f}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.now);
        const ColumnPose p = column_update(a, 5, true, s.now, 0);
        EXPECT_TRUE(p.selected);
        EXPECT_NEAR(p.bounce, s.bounce, 1e-5f);
        EXPECT_NEAR(p.time, s.now - 3.0, 1e-9);
    }
    // Selecting never moved the time of showing, so with the selection gone the time is again 6.0
    // - 0.0.
    const ColumnPose p = column_update(a, 5, false, 6.0, 0);
    EXPECT_FALSE(p.selected);
    EXPECT_EQ(p.bounce, 0.0f);
    EXPECT_DOUBLE_EQ(p.time, 6.0) << "back to the time since shown";
    EXPECT_EQ(a.selected_since, -1);
    // Counted from 7.0; had the selection at 3.0 been kept, the time would be 4.
    EXPECT_NEAR(column_update(a, 5, true, 7.0, 0).time, 0.0, 1e-12) << "a new selection starts again";
}

}  // namespace
}  // namespace qel::select3d
