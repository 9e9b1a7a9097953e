/*
 * Blends and compares transforms by way of their rotations. transform_basis builds an orthonormal
 * frame with frame_of and turns it into a quaternion with quat_of. mat_interpolate blends two such
 * quaternions, measures each matrix against its own frame, and puts the blended stretch back on
 * the blended rotation; mat_rotation_angle_deg needs the quaternions alone. The overloads that
 * take bare matrices compute the bases and forward, so both routes give the same result. Nothing
 * is kept between calls.
 */
#include "runtime/scene/interpolation/transform_blend.h"

#include <algorithm>
#include <cmath>

namespace qel::scene {
namespace {

struct Quat {
    float w, x, y, z;
};

// Columns lie one after another: column c fills elements 3c to 3c + 2, and the translation fills 9
// to 11.
Vec3 axis(const Mat34& m, int c) { return {m[3 * c], m[3 * c + 1], m[3 * c + 2]}; }

// The orthonormal frame (u, v, w) of a transform's X and Y axes; the
// identity when the X axis vanishes.
struct Frame {
    Vec3 u, v, w;
};

// Gram-Schmidt on X and Y, with w as their cross product. The frame is therefore right-handed even
// for a mirrored transform, whose mirroring ends up as a negative stretch along w; quat_of relies
// on this, since a quaternion cannot hold a reflection.
Frame frame_of(const Mat34& m) {
    Vec3 u = axis(m, 0);
    const float lu = length3(u);
    if (lu < 1e-20f) return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (float& c : u) c /= lu;
    auto reject = [&](const Vec3& e) {
        const float d = dot3(e, u);
        return Vec3{e[0] - d * u[0], e[1] - d * u[1], e[2] - d * u[2]};
    };
    Vec3 v = reject(axis(m, 1));
    // Y is zero or parallel to X, so a coordinate axis least aligned with u stands in and leaves a
    // rest long enough to normalise. For u = (1, 0, 0) that is Y.
    if (length3(v) < 1e-20f) {
        const float ax = std::fabs(u[0]), ay = std::fabs(u[1]), az = std::fabs(u[2]);
        Vec3 e;
        if (ax <= ay && ax <= az)
            e = {1, 0, 0};
        else if (az < ay)
            e = {0, 0, 1};
        else
            e = {0, 1, 0};
        v = reject(e);
    }
    const float lv = length3(v);
    for (float& c : v) c /= lv;
    const Vec3 w = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    return {u, v, w};
}

// M[row][col] with the frame vectors as columns.
Quat quat_of(const Frame& f) {
    const float m00 = f.u[0], m10 = f.u[1], m20 = f.u[2];
    const float m01 = f.v[0], m11 = f.v[1], m21 = f.v[2];
    const float m02 = f.w[0], m12 = f.w[1], m22 = f.w[2];
    const float trace = m00 + m11 + m22;
    // Each branch divides by four times a component known to be large, which keeps s away from
    // zero. The identity has trace 3, so s = 4 and w = 1; a half turn about X has trace -1 and
    // takes the next branch, with s = 4 and x = 1.
    if (trace > 0) {
        const float s = 2 * std::sqrt(trace + 1);
        return {s / 4, (m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s};
    }
    if (m00 > m11 && m00 > m22) {
        const float s = 2 * std::sqrt(1 + m00 - m11 - m22);
        return {(m21 - m12) / s, s / 4, (m01 + m10) / s, (m02 + m20) / s};
    }
    if (m11 > m22) {
        const float s = 2 * std::sqrt(1 + m11 - m00 - m22);
        return {(m02 - m20) / s, (m01 + m10) / s, s / 4, (m12 + m21) / s};
    }
    const float s = 2 * std::sqrt(1 + m22 - m00 - m11);
    return {(m10 - m01) / s, (m02 + m20) / s, (m12 + m21) / s, s / 4};
}

float qdot(const Quat& a, const Quat& b) { return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z; }

float lerp(float a, float b, float t) { return (b - a) * t + a; }

}  // namespace

TransformBasis transform_basis(const Mat34& m) {
    const Frame f = frame_of(m);
    const Quat q = quat_of(f);
    return {f.u, f.v, f.w, q.w, q.x, q.y, q.z};
}

// ba and bb must be the bases of a and b themselves, because the stretch is measured against them.
Mat34 mat_interpolate(const Mat34& a, const TransformBasis& ba, const Mat34& b, const TransformBasis& bb, float t) {
    const Quat qa = {ba.qw, ba.qx, ba.qy, ba.qz};
    Quat qb = {bb.qw, bb.qx, bb.qy, bb.qz};
    float d = qdot(qa, qb);
    // q and -q are the same rotation; flipping one keeps the blend on the shorter arc.
    if (d < 0) {
        qb = {-qb.w, -qb.x, -qb.y, -qb.z};
        d = -d;
    }
    float wa = 1 - t, wb = t;
    // Above this limit (frames less than about 3.6 degrees apart) sin(theta) is too small to
    // divide by, so the linear weights stay and the normalisation below restores unit length.
    if (!(d > 0.9995f)) {
        const float theta = std::acos(std::min(d, 1.0f));
        const float st = std::sin(theta);
        wa = std::sin((1 - t) * theta) / st;
        wb = std::sin(t * theta) / st;
    }
    Quat q = {wa * qa.w + wb * qb.w, wa * qa.x + wb * qb.x, wa * qa.y + wb * qb.y, wa * qa.z + wb * qb.z};
    const float n = std::sqrt(qdot(q, q));
    q = {q.w / n, q.x / n, q.y / n, q.z / n};
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    const Vec3 r[3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
        {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
        {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)},
    };
    const Vec3 frame_a[3] = {ba.u, ba.v, ba.w}, frame_b[3] = {bb.u, bb.v, bb.w};
    // s[i][j] is how far column j reaches along frame axis i. Between a plain and a mirrored
    // transform s[2][2] may run from 1 to -1, which flattens the shape at t = 0.5.
    float s[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s[i][j] = lerp(dot3(frame_a[i], axis(a, j)), dot3(frame_b[i], axis(b, j)), t);
    Mat34 out;
    for (int j = 0; j < 3; ++j)
        for (int row = 0; row < 3; ++row)
            out[3 * j + row] = s[0][j] * r[0][row] + s[1][j] * r[1][row] + s[2][j] * r[2][row];
    for (int row = 0; row < 3; ++row) out[9 + row] = lerp(a[9 + row], b[9 + row], t);
    return out;
}

Mat34 mat_interpolate(const Mat34& a, const Mat34& b, float t) {
    return mat_interpolate(a, transform_basis(a), b, transform_basis(b), t);
}

float mat_rotation_angle_deg(const TransformBasis& a, const TransformBasis& b) {
    // The absolute value treats q and -q alike, and the minimum keeps rounding above 1 from making
    // acos return NaN. The dot product is the cosine of half the angle: 0.7071 gives 45, doubled
    // to 90 degrees.
    const float d = std::fabs(a.qw * b.qw + a.qx * b.qx + a.qy * b.qy + a.qz * b.qz);
    return 2 * std::acos(std::min(1.0f, d)) * 57.29578f;
}

float mat_rotation_angle_deg(const Mat34& a, const Mat34& b) {
    return mat_rotation_angle_deg(transform_basis(a), transform_basis(b));
}

}  // namespace qel::scene
