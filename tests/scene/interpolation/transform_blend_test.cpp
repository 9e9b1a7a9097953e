// Transform blending and the part-blend weights, compared with tolerances.
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/scene/interpolation/key_shapes.h"
#include "runtime/scene/interpolation/transform_blend.h"

namespace qel::scene {
namespace {

constexpr float kTol = 1e-5f;

Mat34 rotation_z(float degrees, float scale = 1, Vec3 at = {0, 0, 0}) {
    const float r = degrees * 3.14159265358979f / 180.0f, c = std::cos(r), s = std::sin(r);
    return {scale * c, scale * s, 0, -scale * s, scale * c, 0, 0, 0, scale, at[0], at[1], at[2]};
}

void expect_near(const Mat34& got, const Mat34& want, float tol = kTol) {
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(got[i], want[i], tol) << "element " << i;
}

TEST(TransformBlendTest, EdgeCases) {
    struct Case {
        const char* name;
        Mat34 a, b;
        float t;
        Mat34 want;
    };
    // Exact, as the game writes it (a computed 180-degree rotation is a hair
    // off and may round to either side).
    const Mat34 half_turn = {-1, 0, 0, 0, -1, 0, 0, 0, 1, 0, 0, 0};
    const Mat34 zero_x_a = {0, 0, 0, 0, 2, 0, 0, 0, 1, 1, 2, 3};
    const Mat34 zero_x_b = {0, 0, 0, 1, 0, 0, 0, 3, 0, 5, 6, 7};
    const Case cases[] = {
        // The half-turn's quaternion is at right angles to the identity's: a quarter-turn comes out.
        {"half-turn about Z at one half", kMatIdentity, half_turn, 0.5f, rotation_z(90)},
        {"quarter of a quarter-turn", kMatIdentity, rotation_z(90), 0.25f, rotation_z(22.5f)},
        // The short way round: from +170 to -170 degrees passes 180, not 0.
        {"shortest arc across the half-turn", rotation_z(170), rotation_z(-170), 0.5f, rotation_z(180)},
        {"uniform scale is lerped", rotation_z(0, 1), rotation_z(0, 3), 0.5f, rotation_z(0, 2)},
        {"translation is lerped", rotation_z(0, 1, {0, 0, 0}), rotation_z(0, 1, {10, -4, 2}), 0.25f,
         rotation_z(0, 1, {2.5f, -1, 0.5f})},
        {"t = 0 gives the first", rotation_z(33, 1.5f, {1, 2, 3}), rotation_z(-71, 0.5f), 0.0f,
         rotation_z(33, 1.5f, {1, 2, 3})},
        {"t = 1 gives the second", rotation_z(33, 1.5f, {1, 2, 3}), rotation_z(-71, 0.5f, {4, 5, 6}), 1.0f,
         rotation_z(-71, 0.5f, {4, 5, 6})},
        // Zero X axes: both frames are the identity, so every axis is lerped.
        {"zero X axis in both", zero_x_a, zero_x_b, 0.5f, {0, 0, 0, 0.5f, 1, 0, 0, 1.5f, 0.5f, 3, 4, 5}},
        {"extrapolation past 1", kMatIdentity, rotation_z(20), 1.5f, rotation_z(30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_near(mat_interpolate(c.a, c.b, c.t), c.want, 1e-4f);
    }
    // The quarter-turn of the first case has its X axis along Y.
    const Mat34 q = mat_interpolate(kMatIdentity, {-1, 0, 0, 0, -1, 0, 0, 0, 1, 0, 0, 0}, 0.5f);
    EXPECT_NEAR(q[0], 0, kTol);
    EXPECT_NEAR(q[1], 1, kTol);
    EXPECT_NEAR(q[2], 0, kTol);
}

TEST(TransformBlendTest, ShearAndMirroredAxesAreCarriedByTheStretch) {
    // A Z axis pointing against the right-handed frame (a mirror) survives at
    // both ends and is lerped in between relative to the blended frame.
    const Mat34 mirror = {1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 0};
    expect_near(mat_interpolate(mirror, mirror, 0.5f), mirror);
    const Mat34 shear = {1, 0, 0, 0.5f, 1, 0, 0, 0, 1, 0, 0, 0};
    expect_near(mat_interpolate(kMatIdentity, shear, 0.5f), {1, 0, 0, 0.25f, 1, 0, 0, 0, 1, 0, 0, 0});
}

TEST(TransformBlendTest, RotationAngle) {
    EXPECT_NEAR(mat_rotation_angle_deg(kMatIdentity, kMatIdentity), 0, 1e-3f);
    EXPECT_NEAR(mat_rotation_angle_deg(rotation_z(10), rotation_z(100)), 90, 1e-3f);
    EXPECT_NEAR(mat_rotation_angle_deg(kMatIdentity, {-1, 0, 0, 0, -1, 0, 0, 0, 1, 0, 0, 0}), 180, 1e-3f);
    EXPECT_NEAR(mat_rotation_angle_deg(rotation_z(-170), rotation_z(170)), 20, 1e-3f);
    // Scale and translation do not count (acos near 1 leaves about 0.05 degrees of rounding).
    EXPECT_NEAR(mat_rotation_angle_deg(rotation_z(30, 1), rotation_z(30, 5, {9, 9, 9})), 0, 0.1f);
}

TEST(KeyShapesTest, ProgressAndBlend) {
    struct Case {
        uint32_t part, prev_part;
        uint8_t age, frames;
        float weight;
        uint32_t blend_part;
        float blend_weight;
    };
    const Case cases[] = {
        {5, 0, 0, 4, 1.0f, 0, 0},     // no previous part
        {5, 3, 0, 0, 1.0f, 0, 0},     // no blend length
        {5, 3, 0, 4, 0.25f, 3, 0.75f},
        {5, 3, 2, 4, 0.75f, 3, 0.25f},
        {5, 3, 3, 4, 1.0f, 0, 0},     // done
        {5, 3, 9, 4, 1.0f, 0, 0},     // past the end: clamped
        {5, 5, 0, 4, 0.25f, 0, 0},    // the same part: nothing to blend
    };
    for (const Case& c : cases) {
        SceneObject o;
        o.part = c.part;
        o.prev_part = c.prev_part;
        o.blend_age = c.age;
        o.blend_frames = c.frames;
        EXPECT_NEAR(key_shape_weight(o), c.weight, 1e-6f);
        SceneFrame f;
        f.objects = {o};
        apply_key_shapes(f);
        EXPECT_EQ(f.objects[0].blend_part, c.blend_part);
        EXPECT_NEAR(f.objects[0].blend_weight, c.blend_weight, 1e-6f);
    }
}

}  // namespace
}  // namespace qel::scene
