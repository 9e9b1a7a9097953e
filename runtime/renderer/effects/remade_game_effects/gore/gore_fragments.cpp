/*
 * Draws flying and resting fragments as small flat-shaded solids with a soft shadow disc beneath.
 * visible_fragments runs first: it works out each fragment's path and pose once, culls, and
 * returns a list that the reservation, shadow and mesh steps then share. The list refers to
 * fragments by index, so the frame's fragment array must not change between these calls. Meshes
 * are rebuilt on each frame from the fragment's own seed, and their vertices carry the previous
 * frame's projected position as well.
 */
#include "runtime/renderer/effects/remade_game_effects/gore/gore_fragments.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qel::effects {

namespace {

using gore::GoreFragment;
using gore::GoreMaterial;

// Direction towards the light, of unit length; the shading divides only by the face normal's
// length and relies on that.
constexpr float kLight[3] = {0.3328f, 0.8875f, 0.3189f};

struct Scale {
    float x, y, z;
};
// Stretch of the unit solid per material, indexed from material 1; material 0 and numbers above 7
// take the fallback. Material 1, for example, is 2.35 long in z but only 0.28 high.
Scale material_scale(GoreMaterial m) {
    static constexpr Scale kScales[7] = {{0.38f, 0.28f, 2.35f}, {0.36f, 0.34f, 2.15f}, {0.92f, 0.72f, 1.12f},
                                         {0.96f, 0.88f, 1.0f},  {1.12f, 0.36f, 1.05f}, {1.1f, 0.88f, 1.08f},
                                         {0.42f, 0.36f, 1.75f}};
    const int i = static_cast<int>(m);
    return i >= 1 && i <= 7 ? kScales[i - 1] : Scale{0.95f, 0.72f, 1.05f};
}

// An uneven octahedron for small fragments: vertices 0 and 1 are its ends in z and 2 to 5 the ring
// between them.
constexpr float kLoVerts[6][3] = {{-0.18f, 0.12f, -1}, {0.22f, -0.08f, 1}, {-1, 0, -0.12f},
                                  {-0.1f, 1, 0.06f},   {1, 0.15f, 0.18f},  {0.08f, -1, -0.04f}};
constexpr int kLoFaces[8][3] = {{0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 2}, {1, 3, 2}, {1, 4, 3}, {1, 5, 4}, {1, 2, 5}};
// Coordinates of a regular icosahedron with its corners at distance 1 from the centre (kP² + kQ² =
// 1).
constexpr float kP = 0.5257311f, kQ = 0.8506508f;
constexpr float kHiVerts[12][3] = {{-kP, kQ, 0}, {kP, kQ, 0},   {-kP, -kQ, 0}, {kP, -kQ, 0},
                                   {0, -kP, kQ}, {0, kP, kQ},   {0, -kP, -kQ}, {0, kP, -kQ},
                                   {kQ, 0, -kP}, {kQ, 0, kP},   {-kQ, 0, -kP}, {-kQ, 0, kP}};
constexpr int kHiFaces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                 {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                 {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                 {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};

float smooth(float x) { return x * x * (3 - 2 * x); }

// World position of a local vertex under a pose and rotation.
void place(const float* local, const float* R, const gore::GoreFragmentPose& pose, const GoreFragment& f, float my,
           float out[3]) {
    // Slump shrinks the piece towards its centre until nothing is left at 1, while squash flattens
    // only its height.
    const float fade = 1 - pose.slump, settle = pose.squash;
    const float r0 = R[0] * local[0] + R[1] * local[1] + R[2] * local[2];
    const float r1 = R[3] * local[0] + R[4] * local[1] + R[5] * local[2];
    const float r2 = R[6] * local[0] + R[7] * local[1] + R[8] * local[2];
    out[0] = r0 * fade + pose.pos[0];
    // Flattening also lowers the piece by up to 0.82 of its scaled half-height, so it settles onto
    // the ground instead of hovering at its centre's height. At a squash of 0.5 the height is
    // halved and the piece drops by 0.41 * size * my.
    out[1] = r1 * (1 - settle) * fade - 0.82f * f.size * my * settle - pose.sink + pose.pos[1];
    out[2] = r2 * fade + pose.pos[2];
}

}  // namespace

// Row-major rotation that turns about x first, then y, then z. `place` multiplies it row by row,
// so both must keep the same layout.
void gore_rotation_matrix(const float angles[3], float out[9]) {
    const float sx = std::sin(angles[0]), cx = std::cos(angles[0]);
    const float sy = std::sin(angles[1]), cy = std::cos(angles[1]);
    const float sz = std::sin(angles[2]), cz = std::cos(angles[2]);
    out[0] = cy * cz, out[1] = sx * sy * cz - cx * sz, out[2] = cx * sy * cz + sx * sz;
    out[3] = cy * sz, out[4] = sx * sy * sz + cx * cz, out[5] = cx * sy * sz - sx * cz;
    out[6] = -sy, out[7] = sx * cy, out[8] = cx * cy;
}

std::vector<FragEval> visible_fragments(const GorePass& pass, const GoreFrameInput& in) {
    std::vector<FragEval> list;
    const auto& fragments = in.gore->fragments;
    list.reserve(fragments.size());
    for (std::size_t i = 0; i < fragments.size(); ++i) {
        const GoreFragment& f = fragments[i];
        FragEval e;
        e.index = static_cast<std::uint32_t>(i);
        e.age = in.time - f.birth;
        // Not launched yet.
        if (e.age < 0) continue;
        e.path = gore::gore_fragment_path(f);
        // Transient fragments disappear on landing, which is why the path is needed before the
        // pose.
        if (f.transient && e.age >= e.path.land) continue;
        e.pose = gore::gore_fragment_pose(f, e.path, e.age);
        if (e.pose.slump >= 0.99f) continue;
        if (!pass.anchor(e.pose.pos)) continue;
        float s[3];
        if (!pass.project(in.view, e.pose.pos, s)) continue;
        // Approximate size on screen; the later steps reuse it to decide on detail and shadows.
        e.pixel_size = in.view.xscale * s[2] * f.size;
        if (e.pixel_size < 0.7f) continue;
        list.push_back(e);
    }
    return list;
}

// The upper bound for draw_fragment_meshes: 20 faces make 60 vertices and 8 faces make 24. Shadow
// fans are not included and need their own room.
std::uint32_t fragment_reservation(std::span<const FragEval> list) {
    std::uint32_t n = 0;
    for (const FragEval& e : list) n += e.hi() ? 60 : 24;
    return n;
}

std::uint32_t draw_fragment_shadows(const GorePass& pass, const GoreFrameInput& in, GoreVertex* out,
                                    std::span<const FragEval> list) {
    const GoreTables& tb = gore_tables();
    std::uint32_t w = 0;
    for (const FragEval& e : list) {
        const GoreFragment& f = in.gore->fragments[e.index];
        if (f.transient || e.pixel_size < 1.5f) continue;
        const Scale sc = material_scale(f.material);
        // Height above the resting position. A lying piece has its centre 0.82 of its scaled
        // half-height above the ground, so it counts as 0 here. This factor has to match the one
        // in `place`.
        const float h = std::max(e.pose.pos[1] - (sc.y * f.size * 0.82f + f.ground), 0.0f);
        const float fade = e.pose.slump;
        // The shadow weakens with height, to half at 1.25 and to nothing at 2.5, and also fades as
        // the piece slumps away.
        const float a = std::clamp(1 - h / 2.5f, 0.0f, 1.0f) * (1 - fade);
        if (!(a > 0.02f)) continue;
        // Lifted slightly so that the disc does not lie in the ground plane.
        const float centre[3] = {e.pose.pos[0], f.ground + 0.03f, e.pose.pos[2]};
        // The radius follows the longer horizontal side and grows by a quarter for each unit of
        // height, so a high piece has a wide, faint shadow.
        const float r = (1 - fade) * (0.25f * h + 1) * std::max(sc.x, sc.z) * f.size * 1.25f;
        float ring[8][3];
        for (int k = 0; k < 8; ++k) {
            ring[k][0] = centre[0] + tb.oct[k][0] * r;
            ring[k][1] = centre[1];
            ring[k][2] = centre[2] + tb.oct[k][1] * r;
        }
        const float black[3] = {0, 0, 0};
        w += pass.emit_fan(out + w, centre, ring, tb.oct_uv, 8, black, 0.55f * a, static_cast<GoreMaterial>(9), 0, 1,
                           false);
    }
    return w;
}

std::uint32_t draw_fragment_meshes(const GorePass& pass, const GoreFrameInput& in, GoreVertex* out,
                                   std::span<const FragEval> list) {
    std::uint32_t w = 0;
    const float step = std::max(in.dt, 1.0f / 120);
    for (const FragEval& e : list) {
        const GoreFragment& f = in.gore->fragments[e.index];
        const bool hi = e.hi();
        const int nv = hi ? 12 : 6, nf = hi ? 20 : 8;
        const float (*verts)[3] = hi ? kHiVerts : kLoVerts;
        const int (*faces)[3] = hi ? kHiFaces : kLoFaces;
        // A piece that landed more than 0.4 s ago and is not slumping has the same pose as a frame
        // earlier, so the second pose evaluation is skipped. Its previous position is still
        // projected with the previous view, which keeps camera motion.
        const bool still = e.pose.rested && e.pose.slump <= 0 && e.age - e.path.land > 0.4f;
        const gore::GoreFragmentPose prev =
            still ? e.pose : gore::gore_fragment_pose(f, e.path, std::max(e.age - step, 0.0f));
        float R[9], Rp[9];
        gore_rotation_matrix(e.pose.angles, R);
        // A rested piece no longer turns, so its matrix is reused even while it still slumps.
        if (e.pose.rested) std::copy(R, R + 9, Rp);
        else gore_rotation_matrix(prev.angles, Rp);

        const Scale sc = material_scale(f.material);
        const int mat = static_cast<int>(f.material);
        // Seeded by the fragment, so the lumpy shape is the same on each frame. One number is
        // drawn per vertex in index order; an extra draw in the loop would reshape the pieces.
        GoreRandom rnd(f.rest);
        std::array<std::array<float, 3>, 12> cur{}, old{};
        for (int v = 0; v < nv; ++v) {
            float r = 0.7f + 0.48f * rnd.uniform();
            // Material 4 is kept nearly regular: its radii are squeezed from 0.7 to 1.18 into
            // about 0.85 to 0.94.
            if (hi && mat == 4) r = 0.85f + 0.18f * (r - 0.7f);
            const float q = r * f.size;
            float local[3] = {verts[v][0] * q * sc.x, verts[v][1] * q * sc.y, verts[v][2] * q * sc.z};
            if (hi) {
                if (mat == 1) {
                    // Bends the piece into an arch: `t` is the position along its length, so the
                    // middle is raised by 0.42 q and the ends not at all. Only the corners at t =
                    // ±1 pass the 0.7 test and are thickened into knobs, as the next ones sit at
                    // 0.62.
                    const float t = verts[v][2] / kQ;
                    local[1] += q * (1 - t * t) * 0.42f;
                    if (std::fabs(t) > 0.7f) local[0] *= 1.35f, local[1] *= 1.25f;
                } else if (mat == 3 && (v & 1)) {
                    local[2] *= 1.25f;
                } else if (mat == 6 && v % 3 == 0) {
                    local[0] *= 1.18f, local[1] *= 1.14f;
                }
            }
            // Both frames place the same local vertex, so the difference between them is pure
            // motion and not a change of shape.
            place(local, R, e.pose, f, sc.y, cur[static_cast<std::size_t>(v)].data());
            place(local, Rp, prev, f, sc.y, old[static_cast<std::size_t>(v)].data());
        }
        const bool wet = f.shape <= 1 || (f.shape >= 5 && f.shape <= 7);
        // Wet shapes lose their gloss between 2 s and 15 s of age, except shapes 5 and 6, which
        // stay wet.
        const float dry = (f.shape == 5 || f.shape == 6) ? 0.0f : smooth(std::clamp((e.age - 2) / 13, 0.0f, 1.0f));
        // The shape is also the atlas cell; numbers above 8 use the white disc, which leaves the
        // tint unpatterned.
        const std::uint32_t cell = f.shape > 8 ? 9u : f.shape;
        const float col = static_cast<float>(cell & 3u), row = static_cast<float>((cell & 12u) / 4);
        // Each face shows the same triangle of the cell, kept 1.5 texels from its border so that
        // filtering does not pick up the neighbouring cells.
        const float uv[3][2] = {{(32 * col + 16) / 128, (32 * row + 1.5f) / 96},
                                {(32 * col + 1.5f) / 128, (32 * row + 30.5f) / 96},
                                {(32 * col + 30.5f) / 128, (32 * row + 30.5f) / 96}};
        // Remembers where this piece begins, so that it can be taken back as a whole.
        const std::uint32_t start = w;
        bool dropped = false;
        for (int k = 0; k < nf && !dropped; ++k) {
            const auto& p0 = cur[static_cast<std::size_t>(faces[k][0])];
            const auto& p1 = cur[static_cast<std::size_t>(faces[k][1])];
            const auto& p2 = cur[static_cast<std::size_t>(faces[k][2])];
            const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            const float N[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            // The lower bound avoids a division by zero for a face that has collapsed to a line or
            // point, as a fully flattened one may.
            const float n = std::max(std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]), 1e-12f);
            // Compares the normal with the direction from the piece's centre to the face and flips
            // it when it points inwards. The shading thus does not depend on the winding in the
            // face tables.
            float outward = 0;
            for (int a = 0; a < 3; ++a) outward += (p0[a] + p1[a] + p2[a] - 3 * e.pose.pos[a]) * N[a];
            const float sigma = outward < 0 ? -1.0f : 1.0f;
            const float d = std::max(sigma * (N[0] * kLight[0] + N[1] * kLight[1] + N[2] * kLight[2]) / n, 0.0f);
            // The highlight is narrow, and drying lowers its strength from 0.22 to 0.05.
            const float spec = wet ? std::pow(d, 16.0f) * (0.22f - 0.17f * dry) : 0.0f;
            const float kd = wet ? 1 - 0.22f * dry : 1.0f;
            // The first factor gives each face a fixed brightness of its own, from 0.88 to about
            // 1.07, so that facets stay distinct even under the same light. The second keeps faces
            // turned away from the light at 0.34 instead of black.
            const float shade = (0.88f + 0.2f * (static_cast<float>((f.rest + 11u * static_cast<std::uint32_t>(k)) % 17u) / 17)) *
                                (0.34f + 0.68f * d);
            float c[3];
            for (int a = 0; a < 3; ++a) c[a] = std::min(spec + kd * shade * f.tint[a], 1.0f);
            // Variant 1 glows orange for 3 s, pulsing with time and stronger on faces turned from
            // the light. The fade is squared: at 1.5 s a quarter of it is left.
            if (f.variant == 1 && e.age < 3) {
                const float g = 0.78f + 0.22f * std::sin(15 * in.time + static_cast<float>(f.rest & 255u));
                const float m = 0.65f + 0.45f * (1 - d);
                const float wt = (1 - e.age / 3) * (1 - e.age / 3);
                c[0] = std::min(c[0] + m * g * wt, 1.0f);
                c[1] = std::min(c[1] + 0.44f * m * g * wt, 1.0f);
                c[2] = std::min(c[2] + 0.08f * g * m * wt, 1.0f);
            } else if (f.variant == 2 && e.age < 1.4f) {
                // Variant 2 flickers blue-white for 1.4 s. The hash combines the piece, the face
                // and a clock of 32 ticks per second, so the pattern holds for one tick at a time.
                // The test looks at three bits and accepts three of their eight values.
                const std::uint32_t flick = (f.rest * 0x9E37u) ^ (97u * static_cast<std::uint32_t>(k)) ^
                                            (static_cast<std::uint32_t>(static_cast<std::int32_t>(32 * in.time)) * 0x79B1u);
                if ((flick & 0xE000u) < 0x6000u) {
                    const float wt = 1 - e.age / 1.4f;
                    c[0] = std::min(c[0] + 0.65f * wt, 1.0f);
                    c[1] = std::min(c[1] + 0.8f * wt, 1.0f);
                    c[2] = std::min(c[2] + wt, 1.0f);
                }
            }
            // The face colour goes to all three corners, which is why vertices are written per
            // face and not shared.
            for (int j = 0; j < 3; ++j) {
                const int vi = faces[k][j];
                float s[3], p[3];
                if (!pass.project(in.view, cur[static_cast<std::size_t>(vi)].data(), s) ||
                    !pass.project(in.previous, old[static_cast<std::size_t>(vi)].data(), p)) {
                    dropped = true;
                    break;
                }
                GoreVertex& v = out[w++];
                v.pos[0] = s[0], v.pos[1] = s[1], v.pos[2] = s[2];
                v.prev[0] = p[0], v.prev[1] = p[1];
                v.uv[0] = uv[j][0], v.uv[1] = uv[j][1];
                std::copy(c, c + 3, v.colour);
                v.alpha = 1;
            }
        }
        // A single corner that cannot be projected removes the whole piece, which avoids solids
        // with missing faces; the next piece overwrites the vertices already written.
        if (dropped) w = start;
    }
    return w;
}

}  // namespace qel::effects
