// Blending and comparing the 3x4 transforms of two captures. A transform is
// split into an orthonormal frame (from its X and Y axes) and a stretch
// relative to that frame: the frames are blended along the shortest arc of
// their quaternions, the stretch and the translation linearly, so rotation
// follows the short way round while scale and shear change evenly, and a
// transform is reproduced at t = 0 and t = 1. t is not clamped.
#pragma once

#include "runtime/scene/matrix.h"

namespace qel::scene {

Mat34 mat_interpolate(const Mat34& a, const Mat34& b, float t);
// The rotation between the orthonormal frames of two transforms, 0 to 180 degrees.
float mat_rotation_angle_deg(const Mat34& a, const Mat34& b);

// A transform's orthonormal frame (u, v, w) and its unit quaternion, for
// callers that need both the angle and the blend of the same pair.
struct TransformBasis {
    Vec3 u, v, w;
    float qw, qx, qy, qz;
};
TransformBasis transform_basis(const Mat34& m);
Mat34 mat_interpolate(const Mat34& a, const TransformBasis& basis_a, const Mat34& b, const TransformBasis& basis_b,
                      float t);
float mat_rotation_angle_deg(const TransformBasis& a, const TransformBasis& b);

}  // namespace qel::scene
