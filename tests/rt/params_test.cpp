// The defaults of the ray-tracing parameter block.
#include "runtime/rt/params.h"

#include <gtest/gtest.h>

#include <array>

namespace qel::rt {
namespace {

// Pins each default literally, so changing one in the parameter block has to be repeated here. The
// scale is compared with a small float tolerance, the other values exactly.
TEST(RtParams, DefaultsMatchTheFrameWithoutExtras) {
    const Params p;
    EXPECT_EQ(p.level, 2);
    EXPECT_EQ(p.gi_level, 0);
    EXPECT_EQ(p.debug_view, 0);
    EXPECT_EQ(p.pt_level, 0);
    EXPECT_FLOAT_EQ(p.scale, 10.0f);
    EXPECT_EQ(p.bounce_quality, 3);
    EXPECT_EQ(p.bounce_depth, 2);
    EXPECT_EQ(p.shadow_lights, 4);
    EXPECT_EQ(p.translucent_shadows, 0);
    EXPECT_EQ(p.reflections, 0);
    EXPECT_FALSE(p.history);
    EXPECT_FALSE(p.ray_reconstruction);
    EXPECT_EQ((std::array<float, 4>{0, 0, 1, 0}), p.light);
    EXPECT_EQ((std::array<float, 3>{0, 1, 0}), p.cam_up);
    // Both arrays hold the identity without its constant row, in two layouts: four columns of
    // three, or three rows of four. The second 1 sits at index 4 in the first and at index 5 in
    // the second, so using the wrong layout skews the matrix.
    const std::array<float, 12> columns{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const std::array<float, 12> rows{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(columns, p.c2w);
    EXPECT_EQ(columns, p.w2v);
    EXPECT_EQ(rows, p.c2p);
    EXPECT_EQ(p.light_count, 0u);
    // The light slots are zero even though a light_count of 0 already leaves them out.
    for (const Params::Light& l : p.lights) {
        EXPECT_EQ(l.range, 0.0f);
        EXPECT_EQ(l.intensity, 0.0f);
        EXPECT_EQ((std::array<float, 4>{}), l.reserved);
    }
    EXPECT_EQ((std::array<std::uint32_t, 4>{}), p.srv);
    EXPECT_EQ((std::array<std::uint32_t, 2>{}), p.srv_extra);
}

TEST(RtParams, MoodDefaultsAreOffWithTheEightCaps) {
    const Params::Relight r = Params().relight;
    EXPECT_FALSE(r.on);
    // Exact comparison works because both sides are plain float constants; the order of the eight
    // entries matters.
    EXPECT_EQ((std::array<float, 8>{0.7f, 0.48f, 0.38f, 0.72f, 0.45f, 0.5f, 0.0f, 0.9f}), r.caps);
    EXPECT_EQ(r.curve_s, 1.0f);
    EXPECT_EQ(r.curve_p, 1.0f);
    EXPECT_EQ(r.curve_floor, 0.0f);
    EXPECT_EQ(r.unshaded, 1.0f);
    EXPECT_EQ(r.vertex_shade, 1.0f);
    EXPECT_EQ(r.actor_ambient, 1.0f);
    EXPECT_EQ(r.mood_a, 0.0f);
    EXPECT_EQ(r.mood_b, 0.0f);
    EXPECT_EQ(r.traced_light, 1.0f);
    EXPECT_EQ(r.reach, 1.0f);
    EXPECT_EQ(r.knee, 1.0f);
    EXPECT_EQ((std::array<float, 2>{0, 0}), r.extra_caps);
}

}  // namespace
}  // namespace qel::rt
