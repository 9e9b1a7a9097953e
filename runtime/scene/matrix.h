// 3x4 affine transforms in the game's own layout: four columns of three
// floats (X axis, Y axis, Z axis, translation), so guest matrices copy as-is.
#pragma once

#include <array>
#include <cmath>

namespace qel::scene {

using Mat34 = std::array<float, 12>;
using Vec3 = std::array<float, 3>;

constexpr Mat34 kMatIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// Three-float vectors: a·b and |v|, for raw float triples and Vec3 alike.
inline float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float dot3(const Vec3& a, const Vec3& b) { return dot3(a.data(), b.data()); }
inline float length3(const float* v) { return std::sqrt(dot3(v, v)); }
inline float length3(const Vec3& v) { return length3(v.data()); }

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

// The affine inverse of any transform; false (nothing written) when the 3x3
// part's determinant is at most 1e-8 in magnitude.
inline bool mat_affine_inverse(const Mat34& m, Mat34& inverse) {
    const float a = m[0], b = m[3], c = m[6], d = m[1], e = m[4], f = m[7], g = m[2], h = m[5], i = m[8];
    const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (!(det > 1e-8f || det < -1e-8f)) return false;
    const float k = 1.0f / det;
    Mat34 r;
    // Rows of the inverse 3x3, stored by columns.
    r[0] = (e * i - f * h) * k;
    r[3] = (c * h - b * i) * k;
    r[6] = (b * f - c * e) * k;
    r[1] = (f * g - d * i) * k;
    r[4] = (a * i - c * g) * k;
    r[7] = (c * d - a * f) * k;
    r[2] = (d * h - e * g) * k;
    r[5] = (b * g - a * h) * k;
    r[8] = (a * e - b * d) * k;
    for (int row = 0; row < 3; ++row) r[9 + row] = -(r[row] * m[9] + r[3 + row] * m[10] + r[6 + row] * m[11]);
    inverse = r;
    return true;
}

inline void mat_xform(const Mat34& m, const Vec3& p, Vec3& out) {
    const Vec3 q = p;
    for (int row = 0; row < 3; ++row) out[row] = m[row] * q[0] + m[3 + row] * q[1] + m[6 + row] * q[2] + m[9 + row];
}

inline void mat_rotate(const Mat34& m, const Vec3& v, Vec3& out) {
    const Vec3 q = v;
    for (int row = 0; row < 3; ++row) out[row] = m[row] * q[0] + m[3 + row] * q[1] + m[6 + row] * q[2];
}

// v turned by `angle` about the unit `axis` (Rodrigues' formula).
inline void rotate_about_axis(const float axis[3], float angle, const float v[3], float out[3]) {
    const float c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    const float d = dot3(axis, v);
    const float x[3] = {axis[1] * v[2] - axis[2] * v[1], axis[2] * v[0] - axis[0] * v[2],
                        axis[0] * v[1] - axis[1] * v[0]};
    for (int i = 0; i < 3; ++i) out[i] = c * v[i] + s * x[i] + k * d * axis[i];
}

}  // namespace qel::scene
