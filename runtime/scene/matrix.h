// 3x4 affine transforms in the game's own layout: four columns of three
// floats (X axis, Y axis, Z axis, translation), so guest matrices copy as-is.
#pragma once

#include <array>

namespace qel::scene {

using Mat34 = std::array<float, 12>;
using Vec3 = std::array<float, 3>;

constexpr Mat34 kMatIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// a·b: applies b first, then a.
Mat34 mat_concat(const Mat34& a, const Mat34& b);
// a·b·diag(s): b's axes scaled by s before the product, its translation not.
Mat34 mat_concat_scaled(const Mat34& a, const Mat34& b, const Vec3& s);
// Inverse of a transform with orthonormal axes: Rᵀ and −Rᵀ·t.
Mat34 mat_rigid_inverse(const Mat34& m);
void mat_xform(const Mat34& m, const Vec3& p, Vec3& out);
void mat_rotate(const Mat34& m, const Vec3& v, Vec3& out);

}  // namespace qel::scene
