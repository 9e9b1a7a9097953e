/*
 * Pins the number stream that gives a death its look: the clock is cut to whole ticks, kind, slot,
 * death count and ticks are mixed into a seed, and a generator started from that seed draws the
 * style and then the scale. The expected bits are exact, so a change in the mixing, the shifts or
 * the order of draws shows up here.
 */
#include "runtime/scene/gore/gore_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qel::gore {
namespace {

// Expected values worked out by hand from the mix and the xorshift steps.
TEST(GoreRandom, SeedsAndFirstNumbers) {
    const struct {
        uint32_t kind, slot, deaths;
        float t;
        uint32_t seed, first, second;
    } rows[] = {
        {4, 1, 0, 2.5f, 0x8B9E0FD1u, 0x06E55683u, 0x2A9973B9u},
        {41, 24, 3, 100.25f, 0x16D66E30u, 0xB91074B8u, 0x4762C01Bu},
        {0, 0, 0, 0.0f, 0x76A82A9Au, 0x0C913F87u, 0x47588CD7u},
    };
    for (const auto& r : rows) {
        const uint32_t seed = death_seed(r.kind, r.slot, r.deaths, r.t);
        EXPECT_EQ(seed, r.seed) << r.kind;
        GoreRandom g{seed};
        EXPECT_EQ(g.next_bits(), r.first) << r.kind;
        EXPECT_EQ(g.next_bits(), r.second) << r.kind;
    }
    // The one mix that the final XOR would turn into zero gets another seed.
    EXPECT_EQ(death_seed(0xACFFE46Au, 0, 0, 0.0f), 0xA511E9B3u);
}

// A time that is not finite, or whose tick count does not fit 64 bits, gives 0. A larger count
// keeps its low 32 bits: 5e6 s at 1000 per second is 5000000000, which leaves 705032704.
TEST(GoreRandom, ClockTicksOfABrokenClockAreZero) {
    const struct {
        double t, per_second;
        uint32_t ticks;
    } rows[] = {
        {2.5, 1000.0, 2500u},
        {-0.75, 1000.0, 0xFFFFFD12u},  // negative times wrap as the 64-bit value does
        {5e6, 1000.0, static_cast<uint32_t>(5000000000ull)},
        {std::nan(""), 1000.0, 0u},
        {std::numeric_limits<double>::infinity(), 1000.0, 0u},
        {-std::numeric_limits<double>::infinity(), 997.0, 0u},
        {1e30, 1000.0, 0u},
    };
    for (const auto& r : rows) EXPECT_EQ(clock_ticks(r.t, r.per_second), r.ticks) << r.t;
    EXPECT_EQ(death_seed(4, 1, 0, std::nanf("")), death_seed(4, 1, 0, 0.0f));
    EXPECT_EQ(death_seed(4, 1, 0, std::numeric_limits<float>::infinity()), death_seed(4, 1, 0, 0.0f));
}

TEST(GoreRandom, NumbersAreScaledState) {
    GoreRandom g{0x8B9E0FD1u};
    // The number is the drawn bits divided by 2^32: 0x06E55683 gives about 0.02694.
    EXPECT_NEAR(g.next(), 0.0269369, 1e-6);
    EXPECT_NEAR(g.next(), 0.1664040, 1e-6);
}

// A bin edge belongs to the bin above it: for a plain death 0.279 gives style 0 and 0.28 gives
// style 1, and for a violent one 0.349 gives 2 and 0.35 gives 3.
TEST(GoreRandom, StyleBins) {
    const struct {
        float u;
        uint8_t plain, violent;
    } rows[] = {
        {0.0f, 0, 2},  {0.279f, 0, 2}, {0.28f, 1, 2}, {0.349f, 1, 2}, {0.35f, 1, 3}, {0.48f, 2, 3},
        {0.55f, 2, 0}, {0.68f, 3, 0},  {0.75f, 3, 1}, {0.84f, 4, 1},  {0.9f, 4, 4},  {0.999f, 4, 4},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(death_style_for(r.u, false), r.plain) << r.u;
        EXPECT_EQ(death_style_for(r.u, true), r.violent) << r.u;
    }
}

TEST(GoreRandom, DrawnStyleIsDeterministic) {
    GoreRandom a{0x8B9E0FD1u};
    const DeathStyle d = draw_death_style(a, false);  // u 0.0269 -> style 0, then scale from u 0.1664
    EXPECT_EQ(d.style, 0);
    // The second draw spreads the scale over 0.86 to 1.28; here it comes to about 0.93.
    EXPECT_NEAR(d.scale, 0.86f + 0.42f * 0.1664040f, 1e-5);
    GoreRandom b{0x8B9E0FD1u};
    EXPECT_EQ(draw_death_style(b, true).style, 2);
}

}  // namespace
}  // namespace qel::gore
