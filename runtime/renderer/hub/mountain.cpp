// The mountain portal's burning volcano: a sky glowing from below, the
// smoke plume leaving the crater, clouds, the eruption's blast cloud, the
// crater lake and its sparks; then the lava stream with its blobs and glows,
// rivulets down the face, lightning in the plume, lava bombs, the eruption's
// light, fountain sparks, embers, ash, ground haze and the fiery tint. An
// eruption every 9 s and lightning in most 5 s windows drive the scene.
#include <algorithm>
#include <array>
#include <cmath>

#include "runtime/renderer/hub/portals.h"

namespace qel::scene_render::realm_hub {

namespace {

constexpr float kPi = 3.14159265f;
// The point in the crater from which the lava bombs start.
constexpr Vec3 kVent{0.8f, 5.85f, 2.2f};

// The lava stream's centre line from the crater rim down to the foot.
constexpr Vec3 kStripe[11] = {{0.8f, 5.45f, 2.3f},  {0.7f, 5.0f, 2.1f},   {0.62f, 4.6f, 1.98f}, {0.85f, 4.25f, 1.88f},
                              {1.0f, 3.8f, 1.86f},  {1.05f, 3.3f, 2.0f},  {0.98f, 2.8f, 1.86f}, {0.86f, 2.3f, 1.85f},
                              {0.92f, 1.95f, -0.15f}, {0.85f, 1.55f, -0.25f}, {0.7f, 1.05f, -0.35f}};

// The depth of the mountain's front face: rows y = -0.5 + 0.5 r, columns
// x = -4 + 0.5 c; 9 is off the mountain.
constexpr float kSurf[14][19] = {
    {0.47f, 0.58f, 0.78f, -0.1f, -0.13f, 0.05f, -1.78f, -1.91f, -1.86f, -1.76f, -0.67f, -0.5f, -0.29f, 0.56f, 0.73f, 0.69f, 0.51f, 0.2f, 0.04f},
    {0.64f, 0.72f, 0.93f, 1.16f, 0.65f, 0.31f, 0.38f, -1.66f, -1.67f, -0.36f, -0.58f, -0.38f, 0.26f, 0.7f, 0.8f, 0.8f, 0.75f, 0.61f, 0.39f},
    {0.82f, 0.87f, 1.09f, 1.32f, 0.89f, 0.47f, 0.57f, 0.66f, 1.08f, 1.38f, -0.47f, -0.26f, 0.4f, 0.77f, 0.87f, 0.91f, 0.86f, 0.81f, 9.0f},
    {9.0f, 1.02f, 1.24f, 1.48f, 1.24f, 0.61f, 0.73f, 0.83f, 1.16f, 1.47f, -0.35f, 0.11f, 0.54f, 0.84f, 0.93f, 1.02f, 0.97f, 0.92f, 9.0f},
    {9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 0.77f, 0.87f, 0.97f, 1.24f, 1.55f, -0.22f, 0.25f, 0.68f, 0.9f, 1.0f, 1.1f, 1.08f, 9.0f, 9.0f},
    {9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 1.01f, 1.01f, 1.1f, 1.33f, 1.64f, 1.87f, 0.39f, 0.82f, 0.97f, 1.07f, 1.16f, 9.0f, 9.0f, 9.0f},
    {9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 1.14f, 1.22f, 1.41f, 1.73f, 1.95f, 1.87f, 0.94f, 1.04f, 1.26f, 9.0f, 9.0f, 9.0f, 9.0f},
    {9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 1.27f, 1.34f, 1.49f, 1.82f, 2.02f, 1.93f, 1.32f, 1.53f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f},
    {9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 1.46f, 1.57f, 1.91f, 2.1f, 2.0f, 1.81f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f},
    {9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 1.66f, 2.0f, 2.18f, 2.07f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f},
    {9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 2.1f, 2.26f, 2.13f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f},
    {9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 2.19f, 2.33f, 2.2f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f},
    {9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 2.41f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f},
    {9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f},
};

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Clamps its argument through smooth01, so callers may pass values outside 0..1.
float ss(float v) { return smooth01(v); }
float h(std::uint32_t key, int n) { return hub_rand(key, n); }

// The point at share p of the stream, 0 at the rim and 1 at the foot, linear between the listed
// points. For p = 0.25, v is 2.5, so it is halfway between points 2 and 3, at x = 0.735.
Vec3 stream(float p) {
    p = clamp01(p);
    const float v = 10 * p;
    // At p = 1 the floor gives 10; the limit of 9 picks the last segment with f = 1 instead of
    // reading past the table.
    const int k = std::min(9, int(std::floor(v)));
    const float f = v - float(k);
    const Vec3& a = kStripe[k];
    const Vec3& b = kStripe[k + 1];
    return {a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), a[2] + f * (b[2] - a[2])};
}

// Takes the nearest grid entry, without blending. For x = 0.8 and y = 2.3 the column is 10 and the
// row 6, which gives 1.95. Points outside the grid return the same 9 that marks gaps in the table,
// so callers need just one test.
float surface(float x, float y) {
    const long c = std::lround(2 * (x + 4)), r = std::lround(2 * (y + 0.5f));
    if (r < 0 || r > 13 || c < 0 || c > 18) return 9;
    return kSurf[r][c];
}

// A point of the plume with two measures of its progress: u for the early drift sideways and a for
// the late climb. The puff sizes are built from both.
struct Path {
    Vec3 p;
    float u, a;
};
// Where smoke of age s, from 0 to 1, is found. The drift u is complete at s = 0.45, while the
// climb a begins at 0.4, so the two overlap slightly and the path bends smoothly. The offset w
// counts for more as s grows, which widens the plume.
Path plume_path(float s, const Vec3& w) {
    const float a = clamp01((s - 0.4f) / 0.6f), u = ss(s / 0.45f);
    return {{0.8f + 9.2f * u + 1.2f * a + w[0] * (1.2f * s + 0.2f),
             6.0f + 0.1f * u - 1.7f * u * u + 6 * (1 - std::pow(1 - a, 1.6f)) + w[1] * (0.8f * s + 0.15f),
             0.05f - 1.5f * a - 8.5f * std::sqrt(u) + w[2] * (0.6f * s + 0.3f)},
            u, a};
}

// What the drawing steps of one build share. g is the lava's flickering brightness and g2 the same
// with the eruption's blast added; the eye is in the portal's local frame, like the points drawn.
// It refers to the caller's context and must not outlive it.
struct Mountain {
    Ctx& ctx;
    float t;
    Vec3 eye;
    MountainEvents ev;
    float g, g2;

    // Moves p by d along the line to the eye, so it keeps its place on screen but comes forward of
    // the rock it lies on. The small addend avoids a division by zero when p is at the eye.
    Vec3 toward_eye(const Vec3& p, float d) const {
        const Vec3 e{eye[0] - p[0], eye[1] - p[1], eye[2] - p[2]};
        const float l = scene::length3(e) + 0.0001f;
        return {p[0] + d * e[0] / l, p[1] + d * e[1] / l, p[2] + d * e[2] / l};
    }
};

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

void sky(Mountain& m) {
    Ctx& ctx = m.ctx;
    const float g2 = m.g2;
    for (int i = 0; i < 15; ++i) {
        const float xc = 2.5f * float(i) - 20, d = std::fabs(xc - 0.8f);
        // The glow reaches further to the left of the crater: it fades between 14 and 21 units
        // there, and between 9 and 15.5 on the right.
        const float c1 = xc < 0.8f ? 14.0f : 9.0f, c2 = xc < 0.8f ? 7.0f : 6.5f;
        const float f = 1 - ss((d - c1) / c2);
        const float w = std::max(0.0f, 1 - d / 9);
        const Vec3 bottom{0.62f + 0.25f * w * g2, 0.16f + 0.05f * w, 0.03f};
        // Each step draws two columns 1.25 apart. With half-widths of 2.3 or more they overlap
        // into an even sky.
        for (const float x : {xc, xc + 1.25f}) {
            const float dx = std::fabs(x - 0.8f), e = std::exp(-0.25f * std::fabs(x - 1.6f));
            const Vec3 mid{0.4f + 0.45f * e * g2, 0.09f + 0.1f * e, 0.025f};
            const Vec3 top{0.05f + 0.3f * e, 0.022f + 0.05f * e, 0.02f};
            const Rgba mid_c{mid[0], mid[1], mid[2], 0.6f * f};
            if (x <= 2.6f) {
                // Near the crater the lower beam stands further forward and starts with some
                // alpha; further out it starts from nothing.
                const float zb = dx <= 5 ? 2.5f : 0.35f, start = dx <= 5 ? 0.4f * f : 0.0f;
                ctx.beam(0, {x, 1.5f, zb}, {x, 6.15f, zb}, 2.4f, 2.4f, {bottom[0], bottom[1], bottom[2], start}, mid_c);
            } else {
                ctx.beam(0, {x, 3.2f, -7}, {x, 6.15f, -7}, 2.4f, 2.4f, {bottom[0], bottom[1], bottom[2], 0}, mid_c);
            }
            const float zu = x <= 2.6f ? 0.35f : -7.0f;
            // The upper beam starts with the colour and height at which the lower one ended, so no
            // seam shows between them.
            ctx.beam(0, {x, 6.15f, zu}, {x, 11, zu}, 2.3f, 2.4f, mid_c, {top[0], top[1], top[2], 0.85f * f});
        }
    }
    for (int k = 0; k < 12; ++k) {
        const float s = 0.08f * float(k) + 0.03f;
        // Without an offset this is the plume's centre line, so the light sits within the smoke
        // drawn later.
        const Path p = plume_path(s, {0, 0, 0});
        const Vec3 at = add(p.p, {0, 0, 1});
        // The same size formula as the smoke puffs use; change both together, or light and smoke
        // no longer match.
        const float mm = 0.26f + 0.75f * std::pow(p.u, 0.8f) + 1.35f * p.a;
        const float fall = 1 - 0.06f * float(k);
        const float alpha = std::min(1.0f, fall * 0.85f * g2);
        if (alpha <= kAlphaCut) continue;
        const float w0 = 1.3f + 1.2f * mm, w1 = 1 + 0.9f * mm;
        ctx.puff_always(0, at, w0, w1, {1, 0.34f, 0.05f, alpha});
        ctx.puff_always(0, at, 0.65f * w0, 0.65f * w1, {1, 0.34f + 0.2f * fall, 0.11f, alpha});
    }
    // Four stacked bands whose right ends draw back from 0.35 to 0.05 with height, each fading in
    // from the left.
    constexpr float kBands[4][2] = {{5.85f, 0.35f}, {6.01f, 0.25f}, {6.17f, 0.15f}, {6.33f, 0.05f}};
    for (const auto& b : kBands)
        ctx.beam(0, {-5.2f, b[0], 0.35f}, {b[1], b[0], 0.35f}, 0.22f, 0.22f, {0.5f, 0.12f, 0.03f, 0}, {0.46f, 0.11f, 0.03f, 0.9f});
}

void clouds_and_plume(Mountain& m) {
    Ctx& ctx = m.ctx;
    const float t = m.t, g2 = m.g2, flash = m.ev.flash, blast = m.ev.blast;
    for (int i = 0; i < 14; ++i) {
        // The added 192 is six whole widths of 32 and changes no position; it keeps the remainder
        // positive for moderately negative times.
        const float x = std::fmod(32 * h(1201, i) + (0.1f + 0.1f * h(1203, i)) * t + 192, 32.0f) - 16;
        // A cloud changes depth at once when it passes x = 2. It is then 1.2 from the crater's x,
        // where gap below is still 0, so the change is not seen.
        const float y = 3.4f + 4.4f * h(1205, i), z = 0.4f * h(1207, i) + (x > 2 ? -6.5f : -0.2f);
        const float edge = ss((x + 16) / 5) * (1 - ss((x - 11) / 5));
        // Keeps the space over the crater open: no cloud within 1.8 of it, full strength from 4
        // on.
        const float gap = ss((std::fabs(x - 0.8f) - 1.8f) / 2.2f);
        const float c = std::max(0.0f, 1 - std::fabs(x - 0.8f) / 10);
        // Lightning brightens the clouds, most of all near the crater; clouds 10 or more away do
        // not react.
        const float l = 1 + 3 * flash * c;
        const float w0 = 2.6f + 3 * h(1209, i), hh = 0.9f + 0.7f * h(1211, i);
        ctx.puff(0, {x, y, z}, w0, 1.45f * hh, {0.06f * l, 0.045f * l, 0.05f * l, 0.88f * edge * gap}, 0, 3,
                 std::uint8_t((11 * i + 3) % 256));
        ctx.puff(0, {x, y - 0.55f * hh, z - 0.1f}, 0.88f * w0, 0.65f * hh,
                 {0.58f * l, 0.18f * l, 0.06f * l, gap * (0.28f + 0.36f * c) * edge * g2}, 0, 3, std::uint8_t((11 * i + 7) % 256));
    }
    // One smoke puff, worked out first so that all can be sorted before any is added. The index is
    // kept because the pattern seed depends on it and the sort changes the positions.
    struct Puff {
        float s;
        Vec3 pos;
        float size, fade, angle, glow, heat;
        int index;
    };
    std::array<Puff, 120> puffs;
    for (int i = 0; i < 120; ++i) {
        // A puff takes 9 to 13 seconds to travel the plume and then starts again at the crater.
        const float s = std::fmod(h(1703, i) + t / (9 + 4 * h(1701, i)), 1.0f);
        const Path p = plume_path(s, {0.25f * std::sin(float(i) + 0.4f * t) + h(1705, i) - 0.5f, h(1715, i) - 0.5f, h(1707, i) - 0.5f});
        const float sigma = i % 2 == 0 ? -1.0f : 1.0f;
        const float glow = std::max(0.0f, 1 - 1.8f * s);
        // The values follow the field order of Puff, so a change to one must be made in the other.
        // The fade is 0 at both ends of a puff's life, which hides its restart, and the heat from
        // lightning is strongest at s = 0.32.
        puffs[std::size_t(i)] = {s,
                                 p.p,
                                 (1 + 0.35f * blast) * (0.26f + 0.75f * std::pow(p.u, 0.8f) + 1.35f * p.a) * (0.75f + 0.5f * h(1709, i)),
                                 (1 - ss((s - 0.8f) / 0.2f)) * ss(s / 0.03f),
                                 6.28f * h(1711, i) + sigma * (0.1f + 0.15f * h(1713, i)) * t,
                                 glow * glow * g2,
                                 std::max(0.0f, 1 - 3 * std::fabs(s - 0.32f)) * flash,
                                 i};
    }
    // Oldest first, so that the young, glowing smoke at the crater follows the old in the list; in
    // an alpha-blended layer the order decides what covers what.
    std::sort(puffs.begin(), puffs.end(), [](const Puff& a, const Puff& b) { return a.s > b.s; });
    for (const Puff& p : puffs) {
        if (0.96f * p.fade > kAlphaCut)
            ctx.puff_always(0, p.pos, p.size, 0.92f * p.size, {0.08f + 0.72f * p.glow + 0.55f * p.heat, 0.065f + 0.18f * p.glow + 0.5f * p.heat,
                                                               0.065f + 0.025f * p.glow + 0.65f * p.heat, 0.96f * p.fade},
                            p.angle, 3, std::uint8_t((7 * p.index + 13) % 256));
        // A glow under each puff that fades with age and is gone from s = 0.53; without the lower
        // limit its alpha would turn negative after that.
        ctx.puff(5, add(p.pos, {0, -0.45f * p.size, -0.15f}), 0.7f * p.size, 0.28f * p.size,
                 {1, 0.3f, 0.05f, std::max(0.0f, 1 - 1.9f * p.s) * 0.26f * g2 * p.fade});
    }
}

void crater(Mountain& m, Vec3& lake) {
    Ctx& ctx = m.ctx;
    const float t = m.t, g2 = m.g2;
    const float e = m.ev.elapsed;
    if (e < 4.5f) {
        // The cloud appears within 0.12 seconds, holds until 2.5 and is gone at 4.5, when the
        // eruption ends.
        const float f = 0.9f * ss(e / 0.12f) * (1 - ss((e - 2.5f) / 2));
        const float q = std::exp(-1.3f * e);
        // The shape is drawn from the eruption's id, so it holds through one eruption and differs
        // in the next.
        const std::uint32_t id = m.ev.eruption_id;
        for (int k = 0; k < 16; ++k) {
            const float th = 1.9f * (h(id, 70 + k) - 0.5f);
            // The exponential lets the cloud burst out fast and then slow down, towards a radius
            // between about 1.07 and 2.27.
            const float r = (1 - std::exp(-1.5f * e)) * (1.6f + 1.8f * h(id, 50 + k)) / 1.5f;
            const Vec3 c{0.8f + 1.1f * r * std::sin(th) + 0.4f * e, 6.15f + 1.2f * r * std::cos(th), 0.1f - 0.4f * e};
            if (f <= kAlphaCut) continue;
            const Rgba col{0.1f + 0.75f * q, 0.08f + 0.22f * q, 0.07f + 0.04f * q, f};
            // The puffs grow steadily even after their outward motion has nearly stopped.
            const float grow = 0.5f + 0.75f * e;
            ctx.puff_always(3, c, grow, 0.9f * grow, col, 3 * th + 0.3f * e);
            ctx.puff_always(3, add(c, {0.15f, 0.1f, -0.05f}), 0.75f * grow, 0.7f * grow, col, 3 * th + 0.3f * e + 1);
        }
    }
    // The lake's centre, brought 0.45 towards the eye; the glows and sparks below are placed
    // around it.
    lake = m.toward_eye({0.8f, 5.8f, 2.2f}, 0.45f);
    ctx.puff(5, {0.8f, 6.05f, 1.0f}, 3.2f, 2, {1, 0.28f, 0.04f, 0.1f * g2});
    ctx.puff(5, add(lake, {0, 0.05f, 0}), 1.15f, 0.55f, {1, 0.36f, 0.05f, 0.4f * g2});
    ctx.puff(5, add(lake, {0, 0.02f, 0}), 0.55f, 0.22f, {1, 0.7f, 0.22f, 0.8f * std::min(1.2f, g2)});
    ctx.puff_always(5, lake, 0.26f, 0.09f, {1, 0.96f, 0.8f, 1});
    for (int j = 0; j < 8; ++j) {
        // The negative half of the sine is cut to 0, so each spark rests between its hops.
        const float f = std::max(0.0f, std::sin((3 + 2 * h(1303, j)) * t + 2.1f * float(j)));
        ctx.puff(5, {lake[0] + 0.32f * std::cos(2 * kPi * h(1301, j)), lake[1] + 0.08f + 0.18f * f, lake[2]}, 0.06f, 0.06f,
                 {1, 0.85f, 0.5f, f * f});
    }
}

void lava(Mountain& m) {
    Ctx& ctx = m.ctx;
    const float t = m.t, g = m.g, g2 = m.g2, blast = m.ev.blast;
    Vec3 prev = m.toward_eye(stream(0), 0.28f);
    // Each segment starts at the point where the last one ended, so the 30 beams form one unbroken
    // line.
    for (int j = 1; j <= 30; ++j) {
        const Vec3 cur = m.toward_eye(stream(float(j) / 30), 0.28f);
        const float q = (float(j) - 0.5f) / 30;
        // The pattern moves downhill as time passes, because the phase falls with t and grows with
        // q.
        const float mm = 0.5f + 0.5f * std::sin(16 * q - 1.8f * t);
        // The lava dims to about 55 percent towards the foot and brightens with the blast. It
        // starts from g, not g2, as the blast has its own factor here.
        const float k = (1 - 0.45f * q) * g * (1 + 0.6f * blast);
        const Rgba a{0.85f, 0.12f, 0.02f, 0.16f * k}, b{1, 0.3f + 0.12f * mm, 0.04f, (0.3f + 0.25f * mm) * k},
            c{1, 0.8f + 0.15f * mm, 0.45f + 0.25f * mm, (0.45f + 0.45f * mm) * k};
        // Three beams of shrinking width, from dark red outside to a near-white core, add up to a
        // hot centre with a soft edge.
        ctx.beam(5, prev, cur, 0.28f, 0.28f, a, a);
        ctx.beam(5, prev, cur, 0.13f, 0.13f, b, b);
        ctx.beam(5, prev, cur, 0.045f, 0.045f, c, c);
        prev = cur;
    }
    for (int i = 0; i < 7; ++i) {
        const float p = std::fmod(h(1403, i) + (0.05f + 0.015f * h(1401, i)) * t, 1.0f);
        // Set a little closer to the eye than the stream itself, 0.34 against 0.28, so the blobs
        // lie in front of it.
        const Vec3 at = m.toward_eye(stream(p), 0.34f);
        // The sine is 0 at the rim and at the foot, so a blob's jump back to the start is not
        // seen.
        const float b = (1 - 0.4f * p) * std::sin(kPi * p);
        ctx.puff(5, at, 0.2f, 0.14f, {1, 0.55f, 0.12f, 0.35f * b});
        ctx.puff(5, at, 0.06f, 0.05f, {1, 0.97f, 0.8f, 0.95f * b});
    }
    for (int i = 0; i < 9; ++i) {
        const float p = (float(i) + 0.5f) / 9;
        const float alpha = (1 - 0.4f * p) * 0.1f * g2;
        const Vec3 s = stream(p);
        for (const float x : {s[0] - 0.55f, s[0] + 0.55f}) {
            const float zs = surface(x, s[1]);
            // Off the mountain's face there is no depth to use, so the glow takes that of the
            // stream beside it.
            ctx.puff(5, m.toward_eye({x, s[1], zs < 9 ? zs : s[2]}, 0.2f), 0.75f, 0.6f, {1, 0.26f, 0.04f, alpha});
        }
    }
    if (0.05f * g2 > kAlphaCut) {
        for (int i = 0; i < 4; ++i) {
            const Vec3 s = stream(0.62f + 0.12f * float(i));
            ctx.puff_always(5, m.toward_eye({s[0], s[1] - 0.5f, s[2]}, 0.9f), 1.6f + 0.4f * float(i), 0.9f, {1, 0.26f, 0.04f, 0.05f * g2});
        }
    }
    for (int i = 0; i < 22; ++i) {
        const std::uint32_t key = std::uint32_t(1500 + i);
        // Gives 0, 1 or 2, hence 3 to 5 segments. As n is one more than the number of steps, a
        // full rivulet does not fade out completely: with 3 steps its brightness falls from 1 to
        // 0.25.
        const int cnt = int(std::floor(3 * h(key, 2)));
        const int steps = cnt + 3, n = cnt + 4;
        const float side = i % 2 == 0 ? -1.0f : 1.0f;
        // A flicker between 0.4 and 1 from slow noise, with a separate key for each rivulet.
        const float b = (0.4f + 0.6f * ss((value_noise(std::uint32_t(1601 + i), 3.7f * float(i) + 0.45f * t) - 0.2f) / 0.6f)) * g *
                        (1 + 0.8f * blast);
        const Vec3 s = stream(0.04f + 0.66f * h(key, 1));
        float x = s[0], y = s[1];
        for (int j = 0; j < steps; ++j) {
            const float len = 0.12f + 0.18f * h(key, 20 + j);
            // The angle from straight down: side makes the rivulet lean to the left or right, and
            // the second term adds up to 0.6 either way as a wobble.
            const float phi = side * (0.25f + 0.9f * h(key, 10 + j)) + 1.2f * (h(key, 30 + j) - 0.5f);
            const float x1 = x + len * std::sin(phi), y1 = y - 0.8f * len * std::cos(phi);
            const float z0 = surface(x, y), z1 = surface(x1, y1);
            // A rivulet ends where the face does. This must come before the drawing, since a depth
            // of 9 would throw the segment far out of place.
            if (z0 >= 9 || z1 >= 9) break;
            const Vec3 p0 = m.toward_eye({x, y, z0}, 0.14f), p1 = m.toward_eye({x1, y1, z1}, 0.14f);
            const float u = 1 - float(j) / float(n), u1 = u - 1 / float(n);
            ctx.beam(5, p0, p1, 0.022f, 0.016f, {1, 0.72f, 0.3f, 0.85f * b * u}, {1, 0.62f, 0.22f, 0.85f * b * u1});
            ctx.beam(5, p0, p1, 0.12f, 0.1f, {1, 0.2f, 0.03f, 0.22f * b * u}, {1, 0.2f, 0.03f, 0.22f * b * u1});
            x = x1;
            y = y1;
        }
    }
}

void lightning(Mountain& m) {
    Ctx& ctx = m.ctx;
    const float flash = m.ev.flash;
    // A faint flash draws nothing, above 0.02 it lights the smoke, and only above 0.3 does the
    // bolt itself appear.
    if (!(flash > 0.02f)) return;
    const std::uint32_t fid = m.ev.flash_id;
    // The flash's id picks a spot between 0.22 and 0.47 of the way along the plume, so the bolt
    // keeps its place and shape while it flickers.
    const Vec3 pl = add(plume_path(0.22f + 0.25f * h(fid, 2), {0, 0, 0}).p, {0, 0, -0.6f});
    ctx.puff(5, pl, 2.4f, 2.0f, {0.75f, 0.62f, 1, 0.2f * flash});
    if (!(flash > 0.3f)) return;
    // The flash can reach 1.3; the bolt's colours take no more than 1.
    const float f1 = std::min(1.0f, flash);
    Vec3 b{pl[0] - 0.3f + 0.6f * h(fid, 4), pl[1] + 1.2f, pl[2] - 0.1f};
    for (int g = 0; g < 8; ++g) {
        const Vec3 next{b[0] + 0.55f * (h(fid, 100 + g) - 0.5f), b[1] - 0.22f - 0.25f * h(fid, 200 + g), b[2]};
        ctx.beam(5, b, next, 0.022f, 0.022f, {0.95f, 0.93f, 1, f1}, {0.95f, 0.93f, 1, f1});
        ctx.beam(5, b, next, 0.16f, 0.16f, {0.62f, 0.52f, 1, 0.35f * f1}, {0.62f, 0.52f, 1, 0.35f * f1});
        // Side branches leave after segments 1, 4 and 7 and fade out at their ends.
        if (g % 3 == 1)
            ctx.beam(5, next, {next[0] + 0.9f * (h(fid, 300 + g) - 0.5f), next[1] - 0.3f - 0.4f * h(fid, 400 + g), next[2]}, 0.018f,
                     0.005f, {0.85f, 0.8f, 1, 0.6f * f1}, {0.6f, 0.5f, 1, 0});
        b = next;
    }
}

void bomb(Ctx& ctx, int k, float age, float life, const Vec3& vel, float size) {
    // Callers may pass an age before the launch or past the end; the bomb is then simply not
    // drawn.
    if (!(age > 0 && age <= life)) return;
    const float f = 1 - ss((age - life + 0.25f) / 0.25f);
    const float kk = 1 - 0.45f * age / life;
    // The flight path: a steady velocity less 3 tau squared, a downward pull of 6. With an upward
    // speed of 3.4 the bomb peaks after about 0.57 seconds, some 0.96 above its start.
    const auto pos = [&](float tau) {
        return Vec3{kVent[0] + vel[0] * tau, kVent[1] + vel[1] * tau - 3 * tau * tau + 0.1f, kVent[2] + vel[2] * tau - 0.45f};
    };
    Vec3 samples[6];
    // Six points over the last 0.45 seconds, the final one at the present age. Just after launch
    // the earlier ones are held at 0, so the trail grows out of the vent.
    for (int j = 0; j < 6; ++j) samples[j] = pos(std::max(0.0f, age - 0.45f + 0.09f * float(j)));
    for (int j = 1; j <= 5; ++j) {
        const float fj = float(j);
        // Both width and alpha grow with j, so the trail starts from nothing and is strongest at
        // the bomb.
        ctx.beam(5, samples[j - 1], samples[j], 0.012f * fj * size, 0.012f * (fj + 1) * size, {1, 0.3f, 0.04f, 0.13f * (fj - 1) * f * kk},
                 {1, 0.55f, 0.15f, 0.13f * fj * f * kk});
        // Smoke follows only the older part of the trail, larger but thinner the further back it
        // lies.
        if (j <= 3)
            ctx.puff(3, add(samples[j - 1], {0, 0.03f, 0.05f}), 0.07f * (4 - fj) * size, 0.07f * (4 - fj) * size,
                     {0.09f, 0.07f, 0.07f, fj / 3 * 0.35f * f}, fj + float(k));
    }
    const Vec3 head = pos(age);
    ctx.puff(5, head, 0.3f * size, 0.3f * size, {1, 0.38f, 0.06f, 0.45f * f * kk});
    ctx.puff(5, head, 0.085f * size, 0.085f * size, {1, 0.88f, 0.55f, f});
    ctx.puff(5, head, 0.04f * size, 0.04f * size, {1, 1, 0.95f, kk * f});
}

void bombs_and_sparks(Mountain& m) {
    Ctx& ctx = m.ctx;
    const float t = m.t, blast = m.ev.blast;
    for (int i = 0; i < 12; ++i) {
        const std::uint32_t b = std::uint32_t(2201 + i);
        // Life and period depend on the bomb's number alone: the launch count is derived from the
        // period, so a period that changed with each launch would make the count jump.
        const float life = 1.6f + 0.9f * h(b, 1);
        const float period = life + 0.6f + 1.8f * h(b, 2);
        const float tt = h(b, 3) * period + t;
        const float age = std::fmod(tt, period);
        // The launch count goes into the key, so speed and height are new for each launch but
        // fixed during the flight.
        const std::uint32_t launch = 31u * b + std::uint32_t(std::floor(tt / period));
        float vx = 0.8f + 2.4f * h(launch, 4);
        if (i % 2 == 0) vx = -vx;
        bomb(ctx, i, age, life, {vx, 3.4f + 1.6f * h(launch, 5), -0.3f - 0.6f * h(b, 6)}, 0.8f + 0.4f * h(b, 7));
    }
    const float e = m.ev.elapsed;
    if (e < 4.5f) {
        const std::uint32_t id = m.ev.eruption_id;
        for (int j = 0; j < 20; ++j) {
            // The 20 bombs leave in five waves 0.04 seconds apart, the later ones waiting with an
            // age of 0 or less. The longest flight ends by 2.96 seconds, well within the 4.5 of
            // the eruption.
            bomb(ctx, j, e - 0.04f * float(j % 5), 1.7f + 1.1f * h(id, 560 + j),
                 {8 * (h(id, 500 + j) - 0.5f), 3.8f + 2.4f * h(id, 520 + j), -0.4f - 1.2f * h(id, 540 + j)}, 1 + 0.5f * h(id, 580 + j));
        }
        ctx.puff(5, {0.8f, 6.45f, 0.6f}, 5, 3.4f, {1, 0.4f, 0.08f, 0.3f * blast});
        const Vec3 cb = m.toward_eye({0.8f, 6.0f, 2.2f}, 0.5f);
        ctx.puff(5, cb, 1.2f, 0.8f, {1, 0.8f, 0.45f, 0.75f * blast});
        ctx.puff(5, cb, 0.45f, 0.3f, {1, 1, 0.95f, 0.9f * blast});
    }
    for (int i = 0; i < 80; ++i) {
        const float period = 1.4f + 1.8f * h(1801, i);
        const float tau = std::fmod(h(1803, i) * period + t, period);
        const float vx = 2.6f * (h(1805, i) - 0.45f), vy = 2.4f + 2.6f * h(1807, i), x0 = 0.5f * (h(1809, i) - 0.5f);
        const Vec3 d{0.8f + x0 + vx * tau, 5.95f + vy * tau - 2.2f * tau * tau, 1.85f - 0.3f * tau};
        // The tail lies opposite the spark's present velocity, whose upward part is vy - 4.4 tau,
        // the derivative of the height above. It therefore turns over as the spark begins to fall.
        const Vec3 tail{d[0] - 0.05f * vx, d[1] - 0.05f * (vy - 4.4f * tau), d[2]};
        const float alpha = std::sin(kPi * tau / period) * (0.6f + 0.4f * std::sin(13 * t + 2 * float(i))) * (0.8f + 0.6f * blast);
        ctx.beam(5, d, tail, 0.022f, 0.008f, {1, 0.88f, 0.55f, alpha}, {1, 0.4f, 0.06f, 0});
    }
}

void air(Mountain& m) {
    Ctx& ctx = m.ctx;
    const float t = m.t, g2 = m.g2;
    for (int i = 0; i < 60; ++i) {
        const float fi = float(i);
        const float ph = std::fmod(h(1903, i) + t / (5 + 5 * h(1901, i)), 1.0f);
        // Embers start from fixed random points on the upper nine tenths of the stream and rise
        // 6.5 units before they restart.
        const Vec3 s0 = stream(std::min(1.0f, 0.9f * h(1905, i)));
        const Vec3 p{s0[0] + 1.8f * ph + 3 * (h(1907, i) - 0.5f) + 0.3f * std::sin(0.8f * t + fi), s0[1] + 6.5f * ph,
                     std::min(1.5f, s0[2]) - 0.6f - 1.5f * h(1909, i)};
        const float alpha = std::sin(kPi * ph) * (0.55f + 0.45f * std::sin(3 * fi + 9 * t));
        ctx.puff(5, p, 0.045f, 0.045f, {1, 0.62f + 0.25f * h(1911, i), 0.18f, alpha});
        ctx.puff(5, p, 0.16f, 0.16f, {1, 0.3f, 0.05f, 0.12f * alpha});
    }
    for (int i = 0; i < 34; ++i) {
        const float fi = float(i);
        const float ph = std::fmod(h(2003, i) + t / (9 + 6 * h(2001, i)), 1.0f);
        // Ash falls from y = 9 to -1, fading in over the first tenth and out over the last 15
        // percent, so its return to the top is not seen.
        const float alpha = 0.75f * ss(ph / 0.1f) * (1 - ss((ph - 0.85f) / 0.15f));
        ctx.puff(3, {-8 + 18 * h(2005, i) + 2 * ph + 0.3f * std::sin(2 * fi + 1.3f * t), 9 - 10 * ph, -6 + 7 * h(2007, i)}, 0.035f,
                 0.028f, {0.1f, 0.09f, 0.09f, alpha}, 2 * t + fi);
    }
    for (int i = 0; i < 22; ++i) {
        const float fi = float(i);
        const float drift = i % 2 == 1 ? 1.0f : -0.8f;
        float wrapped = std::fmod(22 * h(2101, i) + (0.1f + 0.08f * h(2103, i)) * t * drift, 22.0f);
        // Puffs drifting left can give a negative remainder; this brings it back into 0..22.
        if (wrapped < 0) wrapped += 22;
        const float x = wrapped - 11;
        const float alpha = ss((x + 11) / 3.5f) * (1 - ss((x - 7.5f) / 3.5f)) * (0.42f + 0.18f * h(2113, i));
        // The haze takes on the lava's glow near x = 0.9 and loses it 5.5 units away.
        const float k = std::max(0.0f, 1 - std::fabs(x - 0.9f) / 5.5f);
        ctx.puff(2, {x, -2.3f + 1.25f * h(2107, i) + 0.16f * std::sin(0.3f * t + fi), -9.2f + 9.5f * h(2105, i)}, 2.8f + 2.2f * h(2109, i),
                 0.78f + 0.48f * h(2111, i), {0.1f + 0.38f * k * g2, 0.065f + 0.09f * k * g2, 0.06f, alpha}, 0.05f * std::sin(1.4f * fi), 2,
                 std::uint8_t((40 + 9 * i) % 256));
    }
}

}  // namespace

// Works out the eruption and the lightning from t alone. As nothing is stored between calls, any
// time can be asked for in any order and gives the same events.
MountainEvents mountain_events(float t) {
    MountainEvents ev;
    const int cycle = int(std::floor(t / 9));
    // The cycle before must be checked too: an eruption begins 4.9 to 6.5 seconds into its 9 and
    // lasts 4.5, so it can run up to 2 seconds into the next. Two never overlap, as the next
    // begins at 13.9 at the earliest.
    for (int m = cycle - 1; m <= cycle; ++m) {
        const std::uint32_t id = 101u + std::uint32_t(m) * 0x85EBCA77u;
        const float e = t - (9 * float(m) + 4.9f + 1.6f * hub_rand(id, 1));
        if (e < 0 || e > 4.5f) continue;
        // Rises within 0.08 seconds and then decays; after one second about 0.17 is left.
        ev.blast = ss(e / 0.08f) * std::exp(-1.8f * e);
        ev.eruption_id = id;
        ev.elapsed = e;
    }
    const int window = int(std::floor(t / 5));
    for (int c = window - 1; c <= window; ++c) {
        const std::uint32_t f = 7u + std::uint32_t(c) * 0xC2B2AE3Du;
        // Leaves about a quarter of the windows without lightning.
        if (hub_rand(f, 9) < 0.25f) continue;
        const float e = t - (5 * float(c) + 0.5f + 3.8f * hub_rand(f, 1));
        if (e < 0 || e > 0.6f) continue;
        // One strike flickers three times: about 1 at the start, 0.84 after 0.13 seconds and 0.39
        // after 0.29.
        const float v = std::exp(-11 * e) + 0.6f * std::exp(-35 * std::fabs(e - 0.13f)) + 0.35f * std::exp(-30 * std::fabs(e - 0.29f));
        if (v > ev.flash) {
            ev.flash = std::min(1.3f, v);
            ev.flash_id = f;
        }
    }
    return ev;
}

void mountain(Ctx& ctx) {
    const float t = ctx.t;
    // The list may already hold other primitives; this marks where this build's own begin, so the
    // limit at the end touches only those.
    const std::size_t first = ctx.fx->prims.size();
    // The two brightness values start at 0 and are filled in just below, since g2 needs the
    // events; both must be set before the first drawing step.
    Mountain m{ctx, t, local_eye(ctx), mountain_events(t), 0, 0};
    m.g = 0.85f + 0.1f * std::sin(1.1f * t) + 0.08f * value_noise(4401, 0.9f * t);
    m.g2 = m.g + 1.2f * m.ev.blast;
    sky(m);
    clouds_and_plume(m);
    Vec3 lake;
    crater(m, lake);
    lava(m);
    lightning(m);
    bombs_and_sparks(m);
    air(m);
    // Blast and flash push the tint towards a brighter, paler orange; at rest q is 0.
    const float q = 0.1f * m.ev.blast + 0.06f * m.ev.flash;
    ctx.offer_tint({1, std::min(1.0f, 0.6f + q), std::min(1.0f, 0.26f + q)},
                   {std::min(1.0f, 0.3f + 2 * q), std::min(1.0f, 0.1f + q), std::min(1.0f, 0.05f + q)});
    // The blended layers take no alpha above 1; the glows and picture
    // copies keep theirs.
    for (std::size_t i = first; i < ctx.fx->prims.size(); ++i) {
        // The limit is needed because g2 and the blast can lift an alpha above 1. Both ends are
        // limited, as a beam carries a second alpha.
        Prim& p = ctx.fx->prims[i];
        if (p.layer == 1 || (p.layer >= 5 && p.layer <= 7)) continue;
        p.c0[3] = std::min(p.c0[3], 1.0f);
        p.c1[3] = std::min(p.c1[3], 1.0f);
    }
}

}  // namespace qel::scene_render::realm_hub
