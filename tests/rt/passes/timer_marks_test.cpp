// Timer marks: the 48-timestamp limit and the per-name times.
#include "runtime/rt/passes/timer_marks.h"

#include <gtest/gtest.h>

namespace qel::rt {
namespace {

TEST(TimerMarks, AFrameKeepsOnlyTheFirstFortyTwoNamedMarks) {
    TimerMarks m;
    m.fixed(nullptr, 0);
    int kept = 0;
    std::uint32_t index = 0, last = 0;
    for (int i = 0; i < 50; ++i)
        if (m.take("pass", index)) ++kept, last = index;
    EXPECT_EQ(kept, 42);
    EXPECT_EQ(last, 47u);
    EXPECT_EQ(m.used(), 48u);
    EXPECT_EQ(m.marks().size(), 43u);
    m.reset();
    EXPECT_EQ(m.used(), 6u);
    EXPECT_TRUE(m.take("again", index));
    EXPECT_EQ(index, 6u);
}

TEST(TimerMarks, EachMarkMeasuresTheWorkSinceTheMarkBeforeIt) {
    TimerMarks m;
    std::uint32_t a = 0, b = 0, c = 0;
    m.fixed(nullptr, 0);
    m.take("blas", a);      // index 6
    m.fixed("tlas", 1);
    m.take("trace", b);     // index 7
    m.take("trace", c);     // index 8: summed with the first
    m.fixed(nullptr, 3);
    std::uint64_t ticks[48] = {};
    ticks[0] = 1000;
    ticks[6] = 3000;   // blas 2 us
    ticks[1] = 4000;   // tlas 1 us
    ticks[7] = 8000;   // trace 4 us
    ticks[8] = 9000;   // trace 1 us more
    ticks[3] = 9500;
    const auto sums = m.sums(ticks, 1000000000);
    ASSERT_EQ(sums.size(), 3u);
    EXPECT_DOUBLE_EQ(sums.at("blas"), 0.002);
    EXPECT_DOUBLE_EQ(sums.at("tlas"), 0.001);
    EXPECT_DOUBLE_EQ(sums.at("trace"), 0.005);
    EXPECT_TRUE(m.sums(ticks, 0).empty());
}

}  // namespace
}  // namespace qel::rt
