// The desert portal's afternoon around its three pyramids: a graded sky, a
// low sun with halo, star, sunbeams, lens streak and the lens flare's ghosts
// that follow the camera, warm haze, glints along the pyramids' sunlit edges
// and faces, the capstone's blue beacon with its motes and arcs, sand blown
// off the apexes, sand streaks and glints, a dust devil, sand veils, dark
// dune banks and shadows, heat ripples, and the warm screen tint.
#include <algorithm>
#include <cmath>

#include "runtime/renderer/hub/portals.h"

namespace qel::scene_render::realm_hub {

namespace {

constexpr float kPi = 3.14159265f;

// A quad seen as a strip: on_face blends a to b along the top and c to d along the bottom. Where a
// equals b the top edge shrinks to a point and the quad becomes a triangle, which is the case for
// every entry below except index 3.
struct Face {
    Vec3 a, b, c, d;
    bool lit;
};
// The order is relied upon: each pyramid takes two neighbouring entries, unlit at the even index
// and lit at the odd one, and both share corners a and c. pyramids() picks lit faces with 2 * n +
// 1 and names faces 2 and 3 directly, so reordering or inserting entries moves its effects.
constexpr Face kFaces[6] = {
    {{-4.98f, 4.09f, 5.52f}, {-4.98f, 4.09f, 5.52f}, {-6.12f, 0.16f, 2.09f}, {-9.04f, -0.91f, 5.5f}, false},
    {{-4.98f, 4.09f, 5.52f}, {-4.98f, 4.09f, 5.52f}, {-6.12f, 0.16f, 2.09f}, {-1.4f, -0.23f, 3.48f}, true},
    {{-0.69f, 6.19f, 6.02f}, {-0.69f, 6.19f, 6.02f}, {-0.9f, -0.08f, 3.3f}, {-4.94f, -1.25f, 6.85f}, false},
    {{-0.69f, 6.19f, 6.02f}, {0.55f, 6.23f, 6.11f}, {-0.9f, -0.08f, 3.3f}, {5.99f, -1.53f, 6.42f}, true},
    {{5.78f, 2.52f, 4.54f}, {5.78f, 2.52f, 4.54f}, {5.01f, -0.17f, 2.2f}, {3.01f, -0.9f, 4.53f}, false},
    {{5.78f, 2.52f, 4.54f}, {5.78f, 2.52f, 4.54f}, {5.01f, -0.17f, 2.2f}, {8.98f, -1.05f, 3.66f}, true}};
// The first and last points equal corner a of their faces. The middle one lies between the two top
// corners of face 3, because that face ends in a short edge and not in a point.
constexpr Vec3 kApex[3] = {{-4.98f, 4.09f, 5.52f}, {-0.07f, 6.25f, 6.07f}, {5.78f, 2.52f, 4.54f}};

// Red is left out because the loop that draws the rings fixes it at 1.
struct Halo {
    float size, alpha, green, blue;
};
constexpr Halo kSunHalo[6] = {{24, 0.10f, 0.62f, 0.30f}, {13, 0.18f, 0.72f, 0.40f}, {7, 0.30f, 0.82f, 0.55f},
                              {3.6f, 0.45f, 0.90f, 0.70f}, {1.8f, 0.70f, 0.96f, 0.86f}, {0.9f, 1.0f, 1.0f, 0.96f}};
// f is the position on the line from the sun through the centre of the view: 0 is the sun, 1 the
// view centre, and larger values lie on the opposite side.
struct Ghost {
    float f, size, r, g, b, a;
};
constexpr Ghost kFlareGhosts[7] = {{0.28f, 0.35f, 1, 0.75f, 0.35f, 0.16f}, {0.55f, 0.9f, 1, 0.55f, 0.25f, 0.08f},
                                   {0.82f, 0.22f, 0.55f, 0.85f, 1, 0.16f}, {1.18f, 1.4f, 0.55f, 0.4f, 1, 0.06f},
                                   {1.45f, 0.5f, 0.45f, 1, 0.65f, 0.1f},   {1.8f, 2.2f, 1, 0.7f, 0.45f, 0.05f},
                                   {2.1f, 0.3f, 1, 0.9f, 0.7f, 0.14f}};
// Pairs of z and ground height, sorted by rising z. dune() stops at the first entry not below its
// input, so an unsorted table would give wrong heights.
constexpr float kDune[8][2] = {{-30, -1.6f}, {-3, -0.6f}, {-1, -0.45f}, {0, -0.1f}, {1, 0.4f}, {2, 1.2f}, {3, 1.4f}, {9, 1.4f}};

constexpr Vec3 kSunDisc{7.4f, 6.8f, 5.5f};
constexpr Vec3 kSunHaloAt{7.4f, 6.8f, 6.0f};

float h(std::uint32_t key, int i) { return hub_rand(key, i); }
float ss(float v) { return smooth01(v); }
// fmod keeps the sign of its input, so the result lies in [0, 1) only for non-negative v; the
// phases below count on that.
float frac(float v) { return std::fmod(v, 1.0f); }

// Piecewise linear lookup, held flat beyond both ends of the table. For z = -2 the loop stops at i
// = 2, f is (-2 + 3) / 2 = 0.5, and the height is -0.6 + 0.5 * 0.15 = -0.525.
float dune(float z) {
    if (z <= kDune[0][0]) return kDune[0][1];
    for (int i = 1; i < 8; ++i) {
        if (z <= kDune[i][0]) {
            const float f = (z - kDune[i - 1][0]) / (kDune[i][0] - kDune[i - 1][0]);
            return kDune[i - 1][1] + f * (kDune[i][1] - kDune[i - 1][1]);
        }
    }
    return kDune[7][1];
}

Vec3 lerp(const Vec3& a, const Vec3& b, float f) { return {a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), a[2] + f * (b[2] - a[2])}; }
// u runs across the face and v from the top edge (0) down to the base (1).
Vec3 on_face(const Face& face, float u, float v) { return lerp(lerp(face.a, face.b, u), lerp(face.c, face.d, u), v); }

// Values the four drawing passes share for one call. Motion is worked out afresh from t and fixed
// random keys, so no particle positions are kept here between calls.
struct Desert {
    Ctx& ctx;
    float t, sparkle;
    Vec3 eye;

    // Moves p by d along its own line of sight towards the eye. The point keeps its place on
    // screen but gains a nearer depth, which keeps overlays from sinking into the face they lie
    // on. The small constant avoids a division by zero when the eye is at p.
    Vec3 pulled(const Vec3& p, float d) const {
        const Vec3 e{eye[0] - p[0], eye[1] - p[1], eye[2] - p[2]};
        const float l = scene::length3(e) + 0.0001f;
        return {p[0] + d * e[0] / l, p[1] + d * e[1] / l, p[2] + d * e[2] / l};
    }
};

void sky_and_sun(Desert& d) {
    Ctx& ctx = d.ctx;
    const float t = d.t;
    for (int i = 0; i < 15; ++i) {
        const float x = 2.5f * float(i) - 17.5f;
        // The ramp input is 0 at |x| = 12 and would reach 1 at 18, so the outermost columns at
        // 17.5 are nearly faded out instead of ending in a hard edge.
        const float e = 1 - ss((std::fabs(x) - 12) / 6);
        // The second column fills the gap halfway to the next x. Columns thus stand 1.25 apart
        // with a width of 2.4 and overlap.
        for (const float xs : {x, x + 1.25f}) {
            // m is 1 at the sun's x of 7.4 and falls by a factor of e every 5 units; it warms the
            // middle colour and thins the blue near the sun.
            const float m = std::exp(-std::fabs(xs - 7.4f) / 5);
            const Rgba mid{0.1f + 0.45f * m, 0.32f + 0.35f * m, 0.86f, (0.75f - 0.45f * m) * e};
            ctx.beam(0, {xs, -0.2f, 6.35f}, {xs, 5, 6.35f}, 2.4f, 2.4f, {1, 0.86f, 0.62f, 0.5f * e}, mid);
            // Starts at y = 5 with the same colour and width the lower beam ended with, so no seam
            // shows between the two.
            ctx.beam(0, {xs, 5, 6.35f}, {xs, 15, 6.35f}, 2.4f, 2.5f, mid, {0.02f, 0.1f, 0.5f, (0.95f - 0.3f * m) * e});
        }
    }
    const float breath = 0.95f + 0.05f * std::sin(0.6f * t);
    for (const Halo& ring : kSunHalo) ctx.puff(1, kSunHaloAt, ring.size, ring.size, {1, ring.green, ring.blue, ring.alpha * breath});
    ctx.puff_always(5, kSunDisc, 1.1f, 1.1f, {1, 0.97f, 0.88f, 1});
    ctx.puff_always(5, kSunDisc, 0.45f, 0.45f, {1, 1, 1, 1});
    ctx.puff_always(5, kSunDisc, 2.6f, 2.6f, {1, 0.85f, 0.55f, 0.35f});
    // Steps of 60 degrees, each drawn in both directions, so k and k + 3 fall on the same line.
    // That is why 0 and 3 both get the long length: together they form the one long axis of the
    // star.
    for (int k = 0; k < 6; ++k) {
        const float th = float(k) * kPi / 3 + 0.26f + 0.01f * t;
        const float len = (0.92f + 0.08f * std::sin(0.9f * t + float(k))) * (k == 0 || k == 3 ? 4.2f : 2.6f);
        const Rgba c0{1, 0.96f, 0.85f, 0.55f}, c1{1, 0.8f, 0.5f, 0};
        ctx.beam_always(5, kSunDisc, {7.4f - len * std::cos(th), 6.8f - len * std::sin(th), 5.5f}, 0.09f, 0.02f, c0, c1);
        ctx.beam_always(5, kSunDisc, {7.4f + len * std::cos(th), 6.8f + len * std::sin(th), 5.5f}, 0.09f, 0.02f, c0, c1);
    }
    for (int k = 0; k < 24; ++k) {
        const float fk = float(k);
        const float th = fk * kPi / 12 + 0.01f * t + 0.04f * std::sin(1.7f * fk + 0.2f * t);
        // With random values in 0..1 the rays reach from 2.5 to 13.5 units, so the radius never
        // passes through zero and flips a ray over.
        const float r = 4 + 8 * h(3101, k) + 1.5f * std::sin(0.3f * t + fk);
        const float a = (0.08f + 0.1f * h(3105, k)) * (0.5f + 0.5f * value_noise(std::uint32_t(3103 + k), 2.7f * fk + 0.4f * t));
        ctx.beam(1, kSunHaloAt, {7.4f + r * std::cos(th), 6.8f + r * std::sin(th), 6.3f}, 0.12f, 0.6f + 0.8f * h(3107, k),
                 {1, 0.9f, 0.65f, a}, {1, 0.7f, 0.35f, 0});
    }
    ctx.beam(5, {-1.6f, 6.8f, 5.5f}, kSunDisc, 0.04f, 0.22f, {0.75f, 0.85f, 1, 0}, {1, 0.95f, 0.85f, 0.35f});
    ctx.beam(5, kSunDisc, {16.4f, 6.8f, 5.5f}, 0.22f, 0.04f, {1, 0.95f, 0.85f, 0.35f}, {0.75f, 0.85f, 1, 0});
    ctx.puff_always(1, {4.5f, 4.0f, 5.5f}, 10, 5, {1, 0.8f, 0.45f, 0.08f});
    if (ctx.intensity > 0.01f) {
        // flare_ghost works with ctx.eye and ctx.view_dir, so the sun has to leave the portal's
        // local space first. The result goes straight into the primitive.
        const Vec3 sun = ctx.world(kSunHaloAt);
        for (const Ghost& g : kFlareGhosts) {
            Prim& p = ctx.add();
            p.kind = kPuff;
            p.layer = 5;
            p.p0 = flare_ghost(sun, ctx.eye, ctx.view_dir, g.f);
            p.w0 = p.w1 = 1.1f * g.size;
            p.c0 = {g.r, g.g, g.b, 2.6f * g.a * ctx.intensity};
            // add() has already appended the primitive, so one too faint to show is taken off the
            // back again. The reference p must not be used after this.
            if (p.c0[3] <= kAlphaCut) ctx.fx->prims.pop_back();
        }
    }
    for (int k = 0; k < 14; ++k) {
        // The haze wraps every 30 units. The 180 is six whole periods: it leaves the position
        // unchanged and keeps the dividend positive for slightly negative t. The alpha ramps reach
        // their ends at x = -15 and 15, which hides the jump.
        const float x = std::fmod(30 * h(3201, k) + (0.15f + 0.1f * h(3203, k)) * t + 180, 30.0f) - 15;
        ctx.puff(2, {x, 0.4f + 1.4f * h(3205, k), 4 + 2.5f * h(3207, k)}, 4.5f + 3 * h(3209, k), 1 + 0.6f * h(3211, k),
                 {1, 0.78f, 0.45f, 0.08f * ss((x + 15) / 5) * (1 - ss((x - 10) / 5))});
    }
}

void pyramids(Desert& d) {
    Ctx& ctx = d.ctx;
    const float t = d.t, s = d.sparkle;
    for (const Face& f : kFaces) {
        // The edge from a to c belongs to both faces of a pyramid, so taking lit faces only draws
        // it once for each pyramid.
        if (!f.lit) continue;
        const Vec3 a = d.pulled(f.a, 0.3f), b = d.pulled(f.c, 0.3f);
        ctx.beam(5, a, b, 0.04f, 0.025f, {1, 0.95f, 0.8f, 0.5f}, {1, 0.8f, 0.45f, 0});
        ctx.beam(5, a, b, 0.22f, 0.1f, {1, 0.85f, 0.5f, 0.15f}, {1, 0.7f, 0.3f, 0});
    }
    // The base of the beacon is pulled a little towards the eye, while the top stays fixed. Three
    // beams of growing width share this axis: a bright core, a glow and a wide faint shell.
    const Vec3 g = d.pulled({0, 6.22f, 6.15f}, 0.15f), top{0, 15.5f, 6.15f};
    ctx.beam(5, g, top, 0.1f, 0.16f, {0.8f, 0.93f, 1, 0.95f * s}, {0.55f, 0.75f, 1, 0.55f * s});
    ctx.beam(5, g, top, 0.55f, 0.9f, {0.3f, 0.55f, 1, 0.42f * s}, {0.25f, 0.4f, 1, 0.1f});
    ctx.beam(1, g, top, 1.6f, 3, {0.25f, 0.45f, 1, 0.14f * s}, {0.2f, 0.3f, 1, 0});
    const Vec3 gp{g[0], g[1] + 0.1f, g[2]};
    ctx.puff(5, gp, 2.4f, 1.6f, {0.35f, 0.6f, 1, 0.35f * s});
    ctx.puff(5, gp, 0.75f, 0.55f, {0.7f, 0.88f, 1, 0.85f * s});
    ctx.puff(5, gp, 3.5f, 0.1f, {0.6f, 0.8f, 1, 0.45f * s});
    for (int k = 0; k < 6; ++k) {
        // Six phases a sixth apart give a steady stream. Brightness follows sin(pi * phi), zero at
        // both ends, so the jump back to the bottom is unseen.
        const float phi = frac(float(k) / 6 + 0.35f * t);
        ctx.puff(5, {0, 6.52f + 8.5f * phi, 6.05f}, 0.45f + 0.2f * phi, 0.07f, {0.65f, 0.85f, 1, 0.55f * std::sin(kPi * phi)});
    }
    // The arcs keep their shape for a twelfth of a unit of t and then change at once. The cast
    // goes through a signed integer because converting a negative float straight to unsigned is
    // undefined.
    const std::uint32_t n = std::uint32_t(std::int32_t(std::floor(12 * t)));
    const float arc = 0.85f * s;
    for (int q = 0; q < 4; ++q) {
        // Unsigned arithmetic wraps by definition, so a large n is harmless here.
        const std::uint32_t key = 97u * std::uint32_t(q) + n * 0x9E3779B1u + 5u;
        if (h(key, 1) < 0.35f) continue;
        const float side = h(key, 3) < 0.5f ? -1.0f : 1.0f;
        const float b = 0.5f + 0.6f * h(key, 4);
        Vec3 prev{0, 6.82f + 7.5f * h(key, 2), 6.05f};
        // The sideways bow is sin(j * pi / 4), widest at j = 2 and back near the axis at j = 4.
        // Each step climbs between 0.07 and 0.52, so an arc never turns downwards.
        for (int j = 1; j <= 4; ++j) {
            const Vec3 p{0.25f * (h(key, 9 + j) - 0.5f) + std::sin(float(j) * kPi / 4) * b * side,
                         prev[1] + 0.25f + 0.45f * (h(key, 19 + j) - 0.4f), 6.05f + 0.3f * (h(key, 29 + j) - 0.5f)};
            ctx.beam(5, prev, p, 0.022f, 0.022f, {0.85f, 0.95f, 1, arc}, {0.85f, 0.95f, 1, arc});
            ctx.beam(5, prev, p, 0.12f, 0.12f, {0.4f, 0.6f, 1, 0.3f * arc}, {0.4f, 0.6f, 1, 0.3f * arc});
            prev = p;
        }
    }
    for (int k = 0; k < 14; ++k) {
        const float phi = frac(h(3403, k) + t / (1.4f + h(3401, k)));
        // Motes alternate between the two faces of the middle pyramid, and v stays below 0.55, so
        // they fade out before reaching the lower part.
        const Face& f = kFaces[k % 2 == 0 ? 3 : 2];
        ctx.puff(5, d.pulled(on_face(f, h(3405, k), 0.55f * phi), 0.3f), 0.07f, 0.07f, {0.6f, 0.85f, 1, 0.9f * std::sin(kPi * phi)});
    }
    for (int k = 0; k < 46; ++k) {
        const float r0 = h(3501, k);
        // Every third glint may land on any face; the others go to lit ones only. With r0 = 0.4
        // the first case gives face 2, the second 2 * 1 + 1 = 3.
        const int face = k % 3 == 0 ? int(std::floor(6 * r0)) % 6 : 2 * int(std::floor(3 * r0)) + 1;
        // The tenth power turns a slow sine into short flashes: 0.8 becomes about 0.11, and 0.5
        // about 0.001, which is skipped below. Negative halves must be cut first, since an even
        // power would make them flash too.
        float w = std::pow(std::max(std::sin((1.1f + 1.6f * h(3507, k)) * t + 6.28f * h(3509, k)), 0.0f), 10.0f);
        if (!kFaces[face].lit) w *= 0.45f;
        if (w < 0.01f) continue;
        // A triangle widens from the apex down, so the square root spreads the glints evenly over
        // its area instead of crowding them at the tip.
        const Vec3 p = d.pulled(on_face(kFaces[face], h(3503, k), 0.08f + 0.9f * std::sqrt(h(3505, k))), 0.3f);
        const float size = 0.22f + 0.22f * h(3511, k), rho = 0.4f * t + 0.3f;
        ctx.puff_always(5, p, 1.6f * size, 0.012f, {1, 0.92f, 0.65f, w}, rho);
        ctx.puff_always(5, p, 0.012f, 1.3f * size, {1, 0.92f, 0.65f, w}, rho);
        ctx.puff_always(5, p, 0.09f, 0.09f, {1, 0.97f, 0.85f, w});
        ctx.puff(5, p, 0.32f, 0.32f, {1, 0.75f, 0.3f, 0.25f * w});
    }
}

void sand(Desert& d) {
    Ctx& ctx = d.ctx;
    const float t = d.t;
    for (int q = 0; q < 3; ++q) {
        const Vec3& a = kApex[q];
        for (int j = 0; j < 9; ++j) {
            const float phi = frac(h(std::uint32_t(3603 + q), j) + t / (2.5f + 1.5f * h(std::uint32_t(3601 + q), j)));
            // The plume leaves the apex towards +x, growing as it goes, and is invisible at both
            // ends of its phase.
            ctx.puff(3, {a[0] + 0.2f + (2.5f + 1.5f * h(std::uint32_t(3605 + q), j)) * phi, a[1] - 0.15f + 0.5f * phi + 0.2f * phi * std::sin(float(j) + 2 * t),
                         a[2] - 0.3f},
                     0.35f + 1.1f * phi, 0.1f + 0.25f * phi, {0.97f, 0.86f, 0.62f, (1 - 0.5f * phi) * std::sin(kPi * phi) * 0.3f});
        }
    }
    for (int k = 0; k < 38; ++k) {
        // Wraps every 26 units, with 520 being twenty periods. The alpha below is zero at both
        // limits, x = -13 and 13.
        const float x = std::fmod(26 * h(3703, k) + (2 + 1.6f * h(3701, k)) * t + 520, 26.0f) - 13;
        const float z = 11 * h(3705, k) - 9, y = dune(z) + 0.06f + 0.25f * h(3707, k);
        const float len = 2 + 3 * h(3709, k);
        const float a = ss((x + 13) / 4) * (1 - ss((x - 9) / 4)) * (0.07f + 0.07f * h(3711, k));
        // The streak is two beams joined at pb, bright at the joint and clear at both tips. For x
        // = 5 and len = 4 the points sit at x = 1, 3.2 and 5.
        const Vec3 pa{x - len, y, z}, pb{x - 0.45f * len, y + 0.08f * std::sin(3 * t + float(k)), z}, pc{x, y + 0.03f, z};
        ctx.beam(5, pa, pb, 0.03f, 0.09f, {1, 0.85f, 0.6f, 0}, {1, 0.88f, 0.66f, a});
        ctx.beam(5, pb, pc, 0.09f, 0.03f, {1, 0.88f, 0.66f, a}, {1, 0.85f, 0.6f, 0});
    }
    for (int k = 0; k < 60; ++k) {
        const float fk = float(k);
        const float x = std::fmod(22 * h(3801, k) + (3 + 2 * h(3803, k)) * t + 440, 22.0f) - 11;
        const float z = 9 * h(3805, k) - 8;
        const float y = dune(z) + 0.1f + 0.15f * std::sin(1.3f * fk + 4 * t) + 0.6f * h(3807, k);
        // Cubing the positive half of the sine leaves brief sparks with dark pauses between them.
        const float s = std::max(std::sin(2.1f * fk + 5 * t), 0.0f);
        ctx.puff(5, {x, y, z}, 0.03f, 0.03f, {1, 0.9f, 0.65f, ss((x + 11) / 3) * (1 - ss((x - 8) / 3)) * 0.8f * s * s * s});
    }
    // Foot of the dust devil, wandering slowly. The column, the grit and the base puff all start
    // from x0, z0 and g0, so they must use the same values or the funnel comes apart.
    const float x0 = std::sin(0.055f * t) + 0.4f * std::sin(0.17f * t) - 5.6f;
    const float z0 = 0.8f * std::sin(0.043f * t + 1) - 4;
    const float g0 = dune(z0) - 0.05f;
    for (int k = 0; k < 34; ++k) {
        const float s = (float(k) + 0.5f) / 34;
        // The foot spins faster than the top, 5.5 against nearly 3 radians per unit of t. The
        // radius grows with s squared, which gives the funnel its shape.
        const float th = (5.5f - 2.5f * s) * t + 2.4f * float(k);
        const float r = 0.12f + 0.75f * s * s + 0.05f * std::sin(2 * t + float(k));
        // Brightness follows the same sine as the z offset, so one side of the column looks lit
        // and the other shaded.
        const float q = 0.82f + 0.18f * std::sin(th);
        ctx.puff(3, {x0 + r * std::cos(th) + 0.6f * s * s + 0.2f * s * std::sin(0.7f * t), g0 + 4.2f * s, z0 + 0.6f * r * std::sin(th)},
                 0.25f + 0.55f * s, 0.2f + 0.35f * s, {0.84f * q, 0.7f * q, 0.5f * q, 0.06f + 0.5f * ss(s / 0.12f) * (1 - ss((s - 0.7f) / 0.3f))},
                 th);
    }
    for (int k = 0; k < 26; ++k) {
        const float r1 = h(3901, k);
        const float th = (6.5f - 3 * r1) * t + 6.28f * h(3903, k);
        const float radius = 0.15f + 0.85f * r1 * r1;
        ctx.puff_always(3, {x0 + radius * std::cos(th) + 0.6f * r1 * r1, g0 + 4 * r1, z0 + 0.6f * radius * std::sin(th)}, 0.025f, 0.025f,
                        {0.55f, 0.44f, 0.3f, 0.8f});
    }
    ctx.puff_always(3, {x0, g0 + 0.15f, z0}, 1.4f, 0.35f, {0.9f, 0.78f, 0.56f, 0.3f});
}

void ground(Desert& d) {
    Ctx& ctx = d.ctx;
    const float t = d.t;
    for (int k = 0; k < 26; ++k) {
        const float x = std::fmod(30 * h(4001, k) + (0.35f + 0.25f * h(4003, k)) * t + 180, 30.0f) - 15;
        const float z = 16 * h(4005, k) - 14, y = dune(z) + 0.2f + 0.5f * h(4007, k);
        const float a = ss((x + 15) / 4) * (1 - ss((x - 11) / 4)) * 0.14f * (0.7f + 0.3f * std::sin(0.3f * t + 1.7f * float(k)));
        ctx.puff(2, {x, y, z}, 3.2f + 3 * h(4009, k), 0.55f + 0.42f * h(4011, k), {0.95f, 0.68f, 0.32f, a}, 0.02f * std::sin(float(k)), 2,
                 std::uint8_t((5 + 9 * k) % 256));
    }
    for (int p = 0; p < 2; ++p) {
        // Mirrors the same layout to both sides, 9 to 18 units from the middle, leaving the centre
        // open.
        const float side = p == 0 ? -1.0f : 1.0f;
        for (int j = 0; j < 26; ++j) {
            const float fj = float(j);
            const float wd = 3.5f + 2.5f * h(std::uint32_t(4018 + 2 * p), j);
            ctx.puff_always(2, {side * (9 + 9 * h(std::uint32_t(4012 + 2 * p), j)) + 0.6f * std::sin(0.25f * t + fj),
                                1.6f * h(std::uint32_t(4014 + 2 * p), j) - 3.2f + 0.2f * std::sin(1.3f * fj + 0.31f * t),
                                20 * h(std::uint32_t(4016 + 2 * p), j) - 20},
                            wd, 0.55f * wd, {0.36f, 0.2f, 0.08f, 0.45f});
        }
    }
    for (int k = 0; k < 14; ++k)
        ctx.puff_always(2, {2.7f * float(k) - 18, -3.6f, 2 * std::sin(1.9f * float(k)) - 6}, 5.5f, 2.2f, {0.3f, 0.17f, 0.07f, 0.55f});
    // Two interleaved rows at different depths, raised above the ground with dune(). The green
    // slot carries a sawtooth phase offset by 0.29 for each k, so it is not an ordinary fixed
    // colour.
    for (int k = 0; k < 16; ++k) {
        const float z = k % 2 == 0 ? -1.5f : 2.0f;
        ctx.puff_always(7, {(float(k) + 0.5f) * 1.125f - 9, dune(z) + 0.7f, z}, 1.6f, 0.8f,
                        {0.3f, frac(0.29f * float(k) + 0.55f * t), 0.55f, 0.75f});
    }
}

}  // namespace

// Takes the point c at the sun's distance straight ahead, moves from the sun towards it by f, then
// places the result on that line of sight at half the sun's distance. Looking straight at the sun
// makes c equal the sun, so all ghosts stack up. view_dir has to be of unit length for c to be at
// distance d.
Vec3 flare_ghost(const Vec3& sun, const Vec3& eye, const Vec3& view_dir, float f) {
    const Vec3 to_sun{sun[0] - eye[0], sun[1] - eye[1], sun[2] - eye[2]};
    const float d = scene::length3(to_sun);
    Vec3 q;
    for (int k = 0; k < 3; ++k) {
        const float c = eye[k] + view_dir[k] * d;
        q[k] = sun[k] + f * (c - sun[k]) - eye[k];
    }
    const float ql = scene::length3(q) + 0.0001f;
    return {eye[0] + d / 2 * q[0] / ql, eye[1] + d / 2 * q[1] / ql, eye[2] + d / 2 * q[2] / ql};
}

void desert(Ctx& ctx) {
    const float t = ctx.t;
    // Initialisers follow the field order of Desert. The third is the beacon's flicker: two sines
    // of unrelated speed plus noise, so the rhythm does not visibly repeat.
    Desert d{ctx, t,
             0.78f + 0.14f * std::sin(3.1f * t) + 0.08f * std::sin(7.7f * t + 1) + 0.1f * value_noise(3301, 5 * t),
             local_eye(ctx)};
    sky_and_sun(d);
    pyramids(d);
    sand(d);
    ground(d);
    ctx.offer_tint({1, 0.84f, 0.5f}, {0.46f, 0.44f, 0.5f});
}

}  // namespace qel::scene_render::realm_hub
