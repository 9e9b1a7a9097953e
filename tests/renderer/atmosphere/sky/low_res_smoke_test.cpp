// The smoke replay follows the arcade's per-layer arithmetic: a table of
// destinations, layer factors, layer counts and grid pixels with the
// values the dithered 5-6-5 rule gives (worked out independently), the
// layer cap, the discard of empty pixels, and the store's own edges.
#include "runtime/renderer/atmosphere/sky/low_res_smoke.h"

#include <gtest/gtest.h>

namespace qel::atmosphere {
namespace {

TEST(LowResSmoke, StoreAndExpandEdges) {
    EXPECT_EQ(store565(255, 0, false), 31);
    EXPECT_EQ(store565(255, 15, false), 31);
    EXPECT_EQ(store565(255, 15, true), 63);
    EXPECT_EQ(store565(0, 15, false), 0);
    EXPECT_EQ(store565(100, 8, false), 12);  // (200 - 6 + 0 + 8) >> 4
    EXPECT_EQ(expand565(31, false), 255);
    EXPECT_EQ(expand565(63, true), 255);
    EXPECT_EQ(expand565(12, false), 99);
    EXPECT_EQ(smoke_dither(0, 0), 0);
    EXPECT_EQ(smoke_dither(1, 0), 8);
    EXPECT_EQ(smoke_dither(0, 1), 12);
    EXPECT_EQ(smoke_dither(7, 7), 5);
    // Every 8-bit value survives a store and expansion within one 5-bit step.
    for (int c = 0; c < 256; ++c)
        for (int d = 0; d < 16; ++d) {
            EXPECT_LE(std::abs(expand565(store565(c, d, false), false) - c), 8);
            EXPECT_LE(std::abs(expand565(store565(c, d, true), true) - c), 4);
        }
}

struct ReplayCase {
    Rgb8 destination;
    std::array<float, 3> factor;
    int layers;
    std::uint32_t x, y;
    Rgb8 expected;
};

TEST(LowResSmoke, ReplayMatchesTheArcadeRule) {
    const ReplayCase cases[] = {
        {{255, 255, 255}, {1, 1, 1}, 1, 0, 0, {255, 255, 255}},
        {{255, 255, 255}, {0.5f, 0.5f, 0.5f}, 1, 0, 0, {123, 125, 123}},
        {{200, 120, 60}, {0.8f, 0.6f, 0.92f}, 3, 1, 0, {99, 28, 57}},
        {{90, 160, 240}, {0.72f, 0.72f, 0.72f}, 12, 2, 3, {24, 12, 24}},
        {{255, 255, 255}, {0.5f, 0.5f, 0.5f}, 200, 3, 1, {8, 4, 8}},        // 96 layers at most
        {{255, 255, 255}, {0.98f, 0.98f, 0.98f}, 150, 0, 0, {255, 166, 255}},  // the dither keeps red at white
        {{30, 30, 30}, {0.95f, 0.9f, 0.85f}, 5, 0, 2, {24, 28, 24}},
        {{0, 0, 0}, {0.5f, 0.5f, 0.5f}, 4, 1, 1, {0, 0, 0}},
    };
    for (const ReplayCase& c : cases) {
        SmokeAccumulation acc;
        for (int i = 0; i < c.layers; ++i) acc.add(c.factor);
        const auto out = smoke_replay(acc, c.destination, c.x, c.y);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(*out, c.expected) << "layers " << c.layers << " at (" << c.x << ", " << c.y << ")";
    }
}

TEST(LowResSmoke, ReplayOfEqualLayersIsTheLayerRepeated) {
    // The geometric mean of equal layers is the layer itself, so the replay
    // equals drawing each card through the blend one after the other.
    const Rgb8 dest = {180, 140, 100};
    const Rgb8 source = {204, 153, 235};  // 0.8, 0.6, 0.92 of 255
    for (std::uint32_t x = 0; x < 4; ++x) {
        SmokeAccumulation acc;
        Rgb8 q = quantise565(dest, smoke_dither(x, 1));
        for (int layer = 1; layer <= 6; ++layer) {
            acc.add({0.8f, 0.6f, 0.92f});
            q = smoke_layer(source, q, smoke_dither(x, 1));
            EXPECT_EQ(*smoke_replay(acc, dest, x, 1), q) << "layer " << layer << " x " << x;
        }
    }
}

TEST(LowResSmoke, EmptyPixelsRatiosAndSampleCounts) {
    SmokeAccumulation none;
    EXPECT_FALSE(smoke_replay(none, {1, 2, 3}, 0, 0).has_value());
    SmokeAccumulation dark;
    dark.add({0.0f, 0.0f, 0.0f});  // clamped to 1/512
    EXPECT_FLOAT_EQ(dark.log_sum[0], 9);
    EXPECT_FLOAT_EQ(smoke_ratio(0.5f, 0), 1);  // black before: after / (1/255), saturated
    EXPECT_FLOAT_EQ(smoke_ratio(0.001f, 0), 0.255f);
    EXPECT_FLOAT_EQ(smoke_ratio(0.25f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(smoke_ratio(0.8f, 0.5f), 1);
    EXPECT_EQ(smoke_down_samples(1.0f), 1);
    EXPECT_EQ(smoke_down_samples(1.005f), 1);
    EXPECT_EQ(smoke_down_samples(2.8125f), 3);  // 1440 lines over 512
    EXPECT_EQ(smoke_down_samples(20), 8);
    EXPECT_EQ(smoke_down_samples(0.5f), 1);
}

}  // namespace
}  // namespace qel::atmosphere
