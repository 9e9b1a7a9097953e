/*
 * Checks that settings text becomes usable numbers and that timed ramps ease correctly.
 */
#include "front_end_settings.h"

#include <gtest/gtest.h>

#include "front_end_types.h"

namespace qel::front_end {
namespace {

TEST(FrontEndSettings, SlowmoAndIdleReadAsClampedNumbers) {
    struct Case {
        const char* text;
        double slowmo;
        double idle;
    } cases[] = {
        {nullptr, 1, 0}, {"", 1, 0}, {"abc", 1, 0}, {"0.5", 1, 0.5}, {"100", 60, 100},
        {"2.5", 2.5, 2.5}, {"-3", 1, 0}, {"nan", 1, 0},
    };
    // Unusable text gives slowmo 1 and idle 0. Slowmo is held to 1 through 60, so "100" gives 60,
    // while idle keeps 100.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        EXPECT_DOUBLE_EQ(parse_slowmo(c.text), c.slowmo);
        EXPECT_DOUBLE_EQ(parse_idle_seconds(c.text), c.idle);
    }
}

TEST(FrontEndRamp, EasesWithSmoothstepAndHoldsItsEnds) {
    const Ramp r{1, 0, 10, 2};
    EXPECT_DOUBLE_EQ(r.value(9), 1);
    EXPECT_DOUBLE_EQ(r.value(10), 1);
    EXPECT_DOUBLE_EQ(r.value(11), 0.5);
    // A quarter through, smoothstep gives 3/16 - 2/64 = 0.15625.
    EXPECT_NEAR(r.value(10.5), 1 - 0.15625, 1e-12);
    EXPECT_DOUBLE_EQ(r.value(12), 0);
    EXPECT_DOUBLE_EQ(r.progress(11.5), 0.75);
    // Zero length counts as finished, even before its start.
    const Ramp none{0.3f, 0.7f, 10, 0};
    EXPECT_FLOAT_EQ(static_cast<float>(none.value(5)), 0.7f);
    EXPECT_DOUBLE_EQ(none.progress(5), 1);
}

}  // namespace
}  // namespace qel::front_end
