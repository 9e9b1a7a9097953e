// 3x4 affine transforms in the game's own layout: four columns of three
// floats (X axis, Y axis, Z axis, translation), so guest matrices copy as-is.
#pragma once

#include <array>

namespace qel::scene {

using Mat34 = std::array<float, 12>;
using Vec3 = std::array<float, 3>;

constexpr Mat34 kMatIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// a·b: applies b first, then a. mat_concat_scaled: a·b·diag(s), b's axes
// scaled by s before the product, its translation not. mat_rigid_inverse: the
// inverse of a transform with orthonormal axes (Rᵀ and −Rᵀ·t). mat_xform
// transforms a point, mat_rotate a direction. Inline: the scene-graph walk
// runs them twice per node.
inline Mat34 mat_concat(const Mat34& a, const Mat34& b) {
    Mat34 r;
    for (int c = 0; c < 4; ++c) {
        const float x = b[3 * c], y = b[3 * c + 1], z = b[3 * c + 2];
        for (int row = 0; row < 3; ++row) r[3 * c + row] = a[row] * x + a[3 + row] * y + a[6 + row] * z;
    }
    for (int row = 0; row < 3; ++row) r[9 + row] += a[9 + row];
    return r;
}

inline Mat34 mat_concat_scaled(const Mat34& a, const Mat34& b, const Vec3& s) {
    Mat34 scaled = b;
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) scaled[3 * c + row] *= s[c];
    return mat_concat(a, scaled);
}

inline Mat34 mat_rigid_inverse(const Mat34& m) {
    Mat34 r;
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) r[3 * c + row] = m[3 * row + c];
    for (int row = 0; row < 3; ++row)
        r[9 + row] = -(r[row] * m[9] + r[3 + row] * m[10] + r[6 + row] * m[11]);
    return r;
}

inline void mat_xform(const Mat34& m, const Vec3& p, Vec3& out) {
    const Vec3 q = p;
    for (int row = 0; row < 3; ++row) out[row] = m[row] * q[0] + m[3 + row] * q[1] + m[6 + row] * q[2] + m[9 + row];
}

inline void mat_rotate(const Mat34& m, const Vec3& v, Vec3& out) {
    const Vec3 q = v;
    for (int row = 0; row < 3; ++row) out[row] = m[row] * q[0] + m[3 + row] * q[1] + m[6 + row] * q[2];
}

}  // namespace qel::scene
