// The dream portal's violet night: nebulae, twinkling stars and shooting
// stars, a three-armed spiral vortex with its core, rings and infalling
// streaks; then the drop sites' mist and debris, the narrowing red glow pair
// over two rows of small lights, red glows, a distant lamp, light ribbons,
// fireflies, a shaded moon with craters, halo and rim, mist bands, purple
// clouds, and the violet screen tint.
#include <algorithm>
#include <cmath>

#include "runtime/renderer/hub/portals.h"

namespace qel::scene_render::realm_hub {

namespace {

constexpr float kPi = 3.14159265f;
// Centre of the vortex. The star field uses it as well, to keep its stars clear of the middle.
constexpr float kVx = -9.5f, kVy = 2.25f;

// w0 and w1 are the two sizes of the puff, and a is its alpha before the slow pulse and the
// overall brightness are applied.
struct Nebula {
    float x, y, z, w0, w1, r, g, b, a;
};
constexpr Nebula kNebulae[7] = {{2, -6, 4, 9, 4, 0.3f, 0.07f, 0.55f, 0.24f},    {7, -4.5f, 4.5f, 7, 3.5f, 0.18f, 0.06f, 0.5f, 0.22f},
                                {-3, -7, 3.5f, 7, 3, 0.55f, 0.12f, 0.45f, 0.22f}, {-19, -5, 4, 9, 4, 0.3f, 0.08f, 0.55f, 0.26f},
                                {-26, 2, 5, 8, 8, 0.16f, 0.05f, 0.42f, 0.16f},   {6, 6, 5.2f, 7, 5, 0.16f, 0.04f, 0.4f, 0.1f},
                                {-14, 10, 5.2f, 10, 4, 0.24f, 0.05f, 0.4f, 0.14f}};

// s scales the widths of everything at the site, and yb is the height at which its mist and debris
// begin to fall.
struct DropSite {
    float x, y, z, s, yb;
};
constexpr DropSite kDropSites[5] = {{-7.5f, 3.8f, -2.1f, 1.2f, 3.0f},
                                    {-5.6f, 0.8f, -0.3f, 1.3f, -0.8f},
                                    {-11.7f, 1.4f, -6.7f, 1.8f, -0.7f},
                                    {-7.6f, -1.0f, -8.6f, 2.3f, -3.8f},
                                    {0.0f, 0.0f, -0.5f, 3.4f, -4.8f}};
constexpr float kGlowPairX[2] = {-0.3f, 0.65f};
constexpr Vec3 kRibbonColours[2] = {{0.45f, 0.8f, 1}, {0.8f, 0.55f, 1}};

// Subtracting the floor keeps the result in 0..1 for negative input too: -0.25 gives 0.75.
float frac(float v) { return v - std::floor(v); }
float r(std::uint32_t key, int i) { return hub_rand(key, i); }

// State for one call. The last two fields have defaults so that dream() can list only the first
// five; drops_and_lights() then fills them in.
struct Dream {
    Ctx& ctx;
    float t, bright, swirl, core;
    float pair_level = 0, narrow = 0;
};

// Polar coordinates around the vortex centre, squashed to 0.92 in height, so every ring and arm
// built with it shares the same slight ellipse.
Vec3 vortex_point(float rho, float th, float z) { return {kVx + rho * std::cos(th), kVy + 0.92f * rho * std::sin(th), z}; }

void sky(Dream& d) {
    Ctx& ctx = d.ctx;
    const float t = d.t;
    for (int n = 0; n < 7; ++n) {
        const Nebula& nb = kNebulae[n];
        const float fn = float(n);
        const float b = (0.8f + 0.2f * std::sin(2.4f * fn + 0.37f * t)) * nb.a * d.bright;
        const float o = 0.6f * std::sin(1.9f * fn + 0.11f * t);
        ctx.puff(1, {nb.x + o, nb.y + 0.3f * std::cos(0.13f * t + fn), nb.z}, nb.w0, nb.w1, {nb.r, nb.g, nb.b, b},
                 0.3f * std::sin(1.3f * fn));
        // A smaller, brighter lobe that drifts against the main one at one and a half times the
        // distance, so the cloud seems to change shape and not just slide.
        ctx.puff(1, {nb.x - 1.5f * o + 2, nb.y + 1, nb.z}, 0.5f * nb.w0, 0.6f * nb.w1,
                 {1.4f * nb.r, 1.2f * nb.g, nb.b, 0.6f * b});
    }
    for (int j = 0; j < 150; ++j) {
        const Vec3 p{42 * r(1001, j) - 30, 18 * r(1003, j) - 5, 4.6f + 0.9f * r(1005, j)};
        // No star within 4.5 units of the vortex centre. Each star's random values depend on j
        // alone, so skipping one does not shift the others.
        if (std::hypot(p[0] - kVx, p[1] - kVy) < 4.5f) continue;
        const float tw = 0.5f + 0.5f * std::sin((1.5f + 3 * r(1007, j)) * t + 2.1f * float(j));
        // The cube keeps a star dim for most of its cycle with a short peak. The alpha below has a
        // floor of 0.25, so it never goes out.
        const float k = tw * tw * tw;
        const float z0 = 0.05f + 0.07f * r(1011, j), q = r(1009, j);
        ctx.puff(5, p, z0, z0, {0.75f + 0.25f * q, 0.7f + 0.15f * (1 - q), 1, 0.25f + 0.75f * k});
        if (j % 9 != 0) continue;
        // Every ninth star gets a cross whose arms stretch from 6 to 14 times its size as it
        // brightens.
        const float len = (6 + 8 * k) * z0;
        const Vec3 ends[4] = {{p[0] - len, p[1], p[2]}, {p[0] + len, p[1], p[2]}, {p[0], p[1] - len, p[2]}, {p[0], p[1] + len, p[2]}};
        for (const Vec3& e : ends) ctx.beam(5, p, e, 0.035f, 0, {0.85f, 0.8f, 1, 0.55f * k}, {0.6f, 0.5f, 1, 0});
        ctx.puff(5, p, 4 * z0, 4 * z0, {0.6f, 0.5f, 1, 0.35f * k});
    }
    // Time is cut into slots of 2.6, each with at most one shooting star. The latest start is 1.2
    // into the slot and the longest flight 1.4, so a star ends within its slot at the latest.
    // Looking at the previous slot too covers the boundary; longer flights than that allows would
    // be cut off.
    const int now = int(std::floor(t / 2.6f));
    for (int slot = now - 1; slot <= now; ++slot) {
        // A negative slot, as at the very start, converts to unsigned by wrapping, which is well
        // defined and still gives a stable key.
        const std::uint32_t key = std::uint32_t(slot) * 0x85EBCA77u + 77u;
        if (r(key, 0) < 0.25f) continue;
        // Fraction of the flight that has passed; outside 0..1 the star has not started or is
        // over.
        const float w = (t - (2.6f * float(slot) + 1.2f * r(key, 1))) / (0.9f + 0.5f * r(key, 2));
        if (w < 0 || w > 1) continue;
        const float a = std::sin(kPi * w);
        float vx = 9 + 6 * r(key, 6);
        if (r(key, 5) < 0.5f) vx = -vx;
        const float vy = 3 + 4 * r(key, 7);
        const Vec3 head{30 * r(key, 3) - 26 + w * vx, 6 * r(key, 4) + 7 - w * vy, 5};
        // The tail lies where the head was 0.22 earlier in w. The head subtracts vy because it
        // falls, so the tail has to add it.
        const Vec3 tail{head[0] - 0.22f * vx, head[1] + 0.22f * vy, 5};
        ctx.beam(5, head, tail, 0.07f, 0.01f, {1, 0.95f, 1, 0.95f * a}, {0.55f, 0.35f, 1, 0});
        ctx.beam(5, head, tail, 0.3f, 0.02f, {0.8f, 0.5f, 1, 0.35f * a}, {0.5f, 0.2f, 1, 0});
        ctx.puff(5, head, 0.5f, 0.5f, {0.9f, 0.8f, 1, 0.6f * a});
    }
}

void arms(Dream& d) {
    Ctx& ctx = d.ctx;
    const float t = d.t, s = d.swirl;
    ctx.puff(1, {kVx, kVy, 1.6f}, 12, 11, {0.45f, 0.1f, 0.65f, 0.3f * s});
    ctx.puff(1, {kVx, kVy, 1.6f}, 6.5f, 6, {0.7f, 0.25f, 0.85f, 0.35f * s});
    for (int a = 0; a < 3; ++a) {
        const float fa = float(a);
        // Three arms a third of a turn apart, all turning at 0.32 radians per unit of t.
        const float phase = 2 * kPi * fa / 3 + 0.32f * t;
        Vec3 prev{};
        float prev_o = 0, prev_th = 0;
        for (int m = 0; m <= 40; ++m) {
            const float o = float(m) / 40;
            const float rad = 8.2f * o + 0.5f + 0.12f * std::sin(9 * o + 1.3f * t + fa);
            // A logarithmic spiral: from the inner to the outer end it sweeps 1.9 * ln(8.7 / 0.5),
            // about 5.4 radians or 311 degrees. The angle uses the radius without the wobble, so
            // the wobble moves points only inwards and outwards.
            const float th = 1.9f * std::log(8.2f * o + 0.5f) + phase;
            const Vec3 p = vortex_point(rad, th, 1.05f);
            // The first point has no predecessor, so it is only stored. Each segment starts with
            // the values the last one ended with, which keeps width and colour continuous.
            if (m > 0) {
                const float o0 = prev_o, o1 = o;
                const float f0 = (1 - o0) * (1 - o0), f1 = (1 - o1) * (1 - o1);
                ctx.beam(5, prev, p, 0.35f + 1.3f * o0, 0.35f + 1.3f * o1, {1 - 0.4f * o0, 0.62f - 0.4f * o0, 1, 0.2f * f0 * s},
                         {1 - 0.4f * o1, 0.62f - 0.4f * o1, 1, 0.2f * f1 * s});
                ctx.beam(5, prev, p, 0.05f + 0.05f * o0, 0.05f + 0.05f * o1, {1, 0.92f, 1, 0.75f * f0}, {1, 0.92f, 1, 0.75f * f1});
                const float d0 = 0.08f + 0.3f * o0, d1 = 0.08f + 0.3f * o1;
                // Colour fringes beside the arm, red on the outer side and blue on the inner.
                // Their distance grows from 0.08 at the core to 0.38 at the tip.
                for (const float side : {1.0f, -1.0f}) {
                    const Vec3 a0{prev[0] + side * d0 * std::cos(prev_th), prev[1] + side * d0 * std::sin(prev_th), prev[2]};
                    const Vec3 a1{p[0] + side * d1 * std::cos(th), p[1] + side * d1 * std::sin(th), p[2]};
                    const Vec3 c = side > 0 ? Vec3{0.9f, 0, 0.15f} : Vec3{0, 0.35f, 1};
                    ctx.beam(5, a0, a1, 0.1f + 0.25f * o0, 0.1f + 0.25f * o1, {c[0], c[1], c[2], 0.22f * f0},
                             {c[0], c[1], c[2], 0.22f * f1});
                }
            }
            prev = p;
            prev_o = o;
            prev_th = th;
        }
        for (int n = 0; n < 46; ++n) {
            const float u = (float(n) + 0.5f) / 46;
            const float rho = 8 * u + 0.7f + 0.5f * (r(std::uint32_t(2001 + a), n) - 0.5f);
            // Has to use the same 1.9 and phase as the beams above, or the clumps would drift off
            // the arm. The lower limit keeps the logarithm defined; with these numbers rho stays
            // above 0.53 anyway.
            const float th = 1.9f * std::log(std::max(rho, 0.3f)) + phase + 0.18f * (r(std::uint32_t(2003 + a), n) - 0.5f);
            const Vec3 c = vortex_point(rho, th, 1);
            const float f = 0.7f + 0.3f * std::sin(2 * fa + 3 * t + 1.7f * float(n));
            const float base = (0.55f - 0.42f * u) * f * s;
            const float q = 0.35f + 1.1f * u;
            // The extra quarter turn lays each puff along the direction of rotation instead of
            // pointing it at the centre.
            ctx.puff(5, c, 1.2f * q, 0.7f * q, {1 - 0.45f * u, 0.75f - 0.55f * u, 1, 0.4f * base}, th + kPi / 2);
            if (n % 3 == 0) {
                const float w = 0.06f + 0.06f * r(2005, n);
                ctx.puff(5, {c[0], c[1], 0.9f}, w, w, {1, 0.95f, 1, 0.9f * f});
            }
            if (n % 4 == 0) {
                const float e = 0.1f + 0.35f * u;
                ctx.puff(5, {c[0] + e * std::cos(th), c[1] + e * std::sin(th), 1.05f}, 1.3f * q, 0.8f * q,
                         {0.55f, 0, 0.1f, 0.35f * base}, th + kPi / 2);
                ctx.puff(5, {c[0] - e * std::cos(th), c[1] - e * std::sin(th), 1.05f}, 1.3f * q, 0.8f * q,
                         {0, 0.2f, 0.65f, 0.35f * base}, th + kPi / 2);
            }
        }
    }
}

void core_and_rings(Dream& d) {
    Ctx& ctx = d.ctx;
    const float t = d.t, v = d.core;
    ctx.puff(5, {kVx, kVy, 0.8f}, 3.2f, 3, {0.85f, 0.45f, 1, 0.45f * v});
    ctx.puff(5, {kVx, kVy, 0.8f}, 1.3f, 1.25f, {1, 0.85f, 1, 0.85f * v});
    ctx.puff(5, {kVx, kVy, 0.8f}, 0.55f, 0.55f, {1, 1, 1, 1});
    for (int i = 0; i < 16; ++i) {
        // The minus sign makes this inner ring turn against the arms.
        const float al = 2 * kPi * float(i) / 16 - 0.8f * t;
        const float rr = 2 + 0.15f * std::sin(3 * t + float(i));
        ctx.puff(5, vortex_point(rr, al, 0.85f), 0.55f, 0.25f, {0.95f, 0.55f, 1, 0.3f * v}, al + kPi / 2);
    }
    for (int i = 0; i < 90; ++i) {
        const float u = frac(r(2203, i) + t / (3.5f + 3 * r(2201, i)));
        const float th0 = 2 * kPi * r(2207, i) + 0.32f * t;
        const float k = 4 + 6 * r(2205, i);
        // The radius shrinks with (1 - u) squared while the angle winds up ever faster: the
        // bracket is 1 / 1.25 - 0.8 = 0 at u = 0 and rises to 4 - 0.8 = 3.2 at u = 1, a swing of
        // about 7.7 radians.
        const Vec3 head = vortex_point(k * (1 - u) * (1 - u) + 0.4f, th0 + 2.4f * (1 / (1.25f - u) - 0.8f), 0.7f);
        // The tail is the same path evaluated 0.025 earlier, with a standing for 1 - u. If the
        // head formula changes, this one has to follow. The limit at zero stops the tail from
        // reaching back before the start.
        const float a = 1 - std::max(u - 0.025f, 0.0f);
        const Vec3 tail = vortex_point(k * a * a + 0.4f, th0 + 2.4f * (1 / (a + 0.25f) - 0.8f), 0.7f);
        ctx.beam(5, head, tail, 0.04f + 0.04f * u, 0, {0.95f, 0.8f, 1, (0.35f + 0.5f * u) * std::sin(kPi * u)}, {0.6f, 0.3f, 1, 0});
    }
    for (int i = 0; i < 40; ++i) {
        const float fi = float(i);
        const float al = 2 * kPi * fi / 40 + 0.224f * t;
        // The outer ring ripples between radius 6.8 and 7.6. Each dab is drawn twice, pushed
        // outwards in red and inwards in blue, to repeat the arms' colour split.
        const float rr = 7.2f + 0.4f * std::sin(0.9f * fi + 1.7f * t);
        const float alpha = 0.2f * (0.5f + 0.5f * std::sin(1.3f * fi + 2.1f * t));
        const Vec3 q = vortex_point(rr, al, 1.3f);
        const float ox = 0.25f * std::cos(al), oy = 0.25f * std::sin(al);
        ctx.puff(5, {q[0] + ox, q[1] + oy, 1.3f}, 0.9f, 0.22f, {0.5f, 0.02f, 0.25f, alpha}, al + kPi / 2);
        ctx.puff(5, {q[0] - ox, q[1] - oy, 1.3f}, 0.9f, 0.22f, {0.05f, 0.25f, 0.7f, alpha}, al + kPi / 2);
    }
}

void drops_and_lights(Dream& d) {
    Ctx& ctx = d.ctx;
    const float t = d.t;
    for (int m = 0; m < 5; ++m) {
        const DropSite& ds = kDropSites[m];
        const float fm = float(m);
        ctx.puff(5, {ds.x, ds.yb + 0.3f + 0.12f * std::sin(1.7f * fm + 0.8f * t), ds.z + 0.2f}, 1.3f * ds.s, 0.55f * ds.s,
                 {0.55f, 0.18f, 0.85f, 0.18f});
        for (int k = 0; k < 5; ++k) {
            // Five puffs a fifth of a cycle apart sink 4 units each, growing as they go. Their
            // alpha is zero at both ends, so the restart at the top is hidden.
            const float phi = frac(0.13f * fm + float(k) / 5 + 0.18f * t);
            ctx.puff(2, {ds.x + 0.3f * std::sin(0.5f * t + float(k) + fm), ds.yb - 4 * phi, ds.z}, (0.4f + 0.5f * phi) * ds.s,
                     0.5f + 0.8f * phi, {0.42f, 0.3f, 0.55f, 0.16f * std::sin(kPi * phi)});
        }
        for (int n = 0; n < 9; ++n) {
            const std::uint32_t key = std::uint32_t(3001 + 31 * m + n);
            const float period = 2.2f + 2 * r(key, 1);
            const float phi = frac(r(key, 2) + t / period);
            // Appears within the first eighth of the fall and then fades evenly: phi = 0.125 gives
            // 0.875, and phi = 0.5 gives 0.5.
            const float fade = std::min(8 * phi, 1.0f) * (1 - phi);
            const Vec3 p{ds.x + 1.6f * ds.s * (r(key, 3) - 0.5f) + 0.3f * phi * (r(key, 4) - 0.5f),
                         ds.yb + 0.2f - 0.6f * phi - 4.5f * phi * phi, ds.z + ds.s * (r(key, 5) - 0.5f)};
            // Every third piece is a dark tumbling shard, the others small glowing specks. A shard
            // is tested against the alpha limit here, before its corners are worked out.
            if (n % 3 == 0) {
                if (fade <= kAlphaCut) continue;
                const float beta = (2 + 3 * r(key, 6)) * t + float(n);
                const float e = 0.06f + 0.07f * r(key, 7);
                // Uneven angles and a shorter third corner make the triangle irregular, so its
                // rotation can be seen.
                ctx.triangle(3, {p[0] + e * std::cos(beta), p[1] + e * std::sin(beta), p[2]},
                             {p[0] + e * std::cos(beta + 2.2f), p[1] + e * std::sin(beta + 2.2f), p[2]},
                             {p[0] + 0.7f * e * std::cos(beta + 4.1f), p[1] + 0.7f * e * std::sin(beta + 4.1f), p[2]},
                             {0.16f, 0.1f, 0.12f, fade});
            } else {
                ctx.puff(5, p, 0.04f, 0.04f, {0.75f, 0.55f, 0.95f, 0.45f * fade});
            }
        }
    }
    const float sn = std::max(0.0f, std::sin(1.4f * t));
    const float e = 0.55f + 0.3f * sn * sn + 0.15f * value_noise(4001, 4 * t);
    const float c = std::fmod(t, 9.0f);
    // Once every 9 units of t, b rises from 0 to 1 and back during the last 1.4. At t = 26.3, c is
    // 8.3 and b is sin(pi / 2) = 1, which halves the height of the pair's first glow to 0.065.
    const float b = c > 7.6f ? std::sin((c - 7.6f) * kPi / 1.4f) : 0.0f;
    d.pair_level = e;
    d.narrow = b;
    for (const float x : kGlowPairX) {
        const Vec3 p{x, 2.15f, -1.9f};
        ctx.puff(5, p, 0.26f, 0.13f * (1 - 0.5f * b), {1, 0.18f, 0.08f, 0.95f * e + 0.4f * b});
        ctx.puff(5, p, 0.1f, 0.06f, {1, 0.75f, 0.55f, 0.8f * e + 0.2f * b});
        ctx.puff(5, p, 0.75f, 0.45f, {1, 0.08f, 0.04f, 0.35f * e + 0.25f * b});
    }
    for (int row = 0; row < 2; ++row) {
        for (int k = 0; k < 6; ++k) {
            const Vec3 p{-1.15f + 0.6f * float(k) + 0.05f * float(row), row == 0 ? 1.22f : 0.74f, row == 0 ? -2.6f : -2.8f};
            // Noise below 0.3 leaves a light at its lowest and above 0.7 at its full level. The
            // step of 8 between rows is more than the six lights in a row, so every light has its
            // own noise key.
            const float l = smooth01(
                (value_noise(std::uint32_t(4101 + 8 * row + k), 11 * float(row) + 3.7f * float(k) + 0.4f * t) - 0.3f) / 0.4f);
            // A floor of 0.35 keeps each light faintly lit, and the factor with e makes both rows
            // swell with the glow pair.
            const float lv = (0.35f + 0.65f * l) * (0.75f + 0.25f * e);
            ctx.puff(5, p, 0.09f, 0.06f, {1, 0.25f, 0.1f, 0.75f * lv});
            ctx.puff(5, p, 0.32f, 0.22f, {1, 0.06f, 0.04f, 0.22f * lv});
        }
    }
    ctx.puff(5, {0.18f, 1.6f, -2}, 2.2f, 1.4f, {0.9f, 0.05f, 0.04f, 0.12f * e + 0.1f * b});
    ctx.puff(5, {0.2f, 0.4f, -2.4f}, 3, 0.8f, {0.8f, 0.04f, 0.05f, 0.06f * e});
    ctx.puff(1, {0.2f, 2, 1.5f}, 5, 4, {0.55f, 0.02f, 0.1f, 0.12f * e + 0.08f * b});
    const float l2 = 0.8f + 0.2f * std::sin(1.1f * t);
    ctx.puff(5, {-3.6f, -1, -11.6f}, 1.6f, 1.6f, {0.55f, 0.25f, 1, 0.22f * l2});
    ctx.puff(5, {-3.6f, -1.6f, -11.4f}, 2.6f, 0.6f, {0.45f, 0.2f, 0.95f, 0.12f * l2});
}

void ribbons_and_fireflies(Dream& d) {
    Ctx& ctx = d.ctx;
    const float t = d.t;
    for (int rb = 0; rb < 6; ++rb) {
        const std::uint32_t key = std::uint32_t(5001 + 17 * rb);
        const Vec3 o{14 * r(key, 1) - 14, 7 * r(key, 2) - 3.5f, 6 * r(key, 3) - 7};
        const float sigma = 0.22f + 0.15f * r(key, 4), p = 2 * kPi * r(key, 5);
        // Dividing by 0.6 makes the ribbon reach full strength well before the sine peaks, so it
        // stays bright for a while and fades out fully only around the trough.
        const float h = smooth01((0.5f + 0.5f * std::sin(1.9f * float(rb) + 0.19f * t)) / 0.6f);
        const Vec3& col = kRibbonColours[rb % 2];
        // Point j is where the head was 0.07 * j earlier in tau, so the ribbon trails along its
        // own past path. Point 0 is the head and point 14 the tail, where both beams have faded to
        // zero.
        const auto point = [&](int j) {
            const float tau = sigma * t + p - 0.07f * float(j);
            return Vec3{o[0] + 3.5f * std::sin(tau), o[1] + std::sin(1.7f * tau + float(rb)) + 0.4f * std::sin(3.1f * tau),
                        o[2] + 1.5f * std::cos(0.8f * tau)};
        };
        Vec3 prev = point(0);
        for (int j = 1; j <= 14; ++j) {
            const Vec3 cur = point(j);
            const float qa = float(j - 1) / 14, qb = float(j) / 14;
            ctx.beam(5, prev, cur, 0.3f * (1 - 0.6f * qa), 0.3f * (1 - 0.6f * qb), {col[0], col[1], col[2], 0.14f * (1 - qa) * h},
                     {col[0], col[1], col[2], 0.14f * (1 - qb) * h});
            ctx.beam(5, prev, cur, 0.05f, 0.04f, {1, 0.95f, 1, 0.2f * (1 - qa) * (1 - qa) * h},
                     {1, 0.95f, 1, 0.2f * (1 - qb) * (1 - qb) * h});
            prev = cur;
        }
    }
    for (int n = 0; n < 110; ++n) {
        const float fn = float(n);
        // Each firefly climbs 7 units over a life of 7 to 13 and is dark at both ends, which hides
        // the jump back down.
        const float phi = frac(r(6003, n) + t / (7 + 6 * r(6001, n)));
        const Vec3 p{30 * r(6005, n) - 22 + 1.2f * std::sin(0.4f * t + fn), 8 * r(6007, n) - 7 + 7 * phi, 16 * r(6009, n) - 12};
        const float alpha = 0.55f * std::sin(kPi * phi) * (0.6f + 0.4f * std::sin(2.7f * fn + 5 * t));
        const float c = r(6011, n);
        const Vec3 col = c < 0.33f ? Vec3{1, 0.55f, 1} : (c < 0.66f ? Vec3{0.6f, 0.85f, 1} : Vec3{0.85f, 0.6f, 1});
        ctx.puff(5, p, 0.07f, 0.07f, {col[0], col[1], col[2], alpha});
        if (n % 4 == 0) ctx.puff(5, p, 0.28f, 0.28f, {col[0], col[1], col[2], 0.25f * alpha});
    }
}

// Light on the unit moon disc at (x, y), and the darkening of its seas.
struct MoonShade {
    float light, sea;
};
// Treats (x, y) as a point on a sphere facing the viewer, with z as its height, and takes the dot
// product with a unit light direction coming mostly from +x. At the centre only the z term
// remains: 0.52 to the power 0.7 is about 0.63.
MoonShade moon_shade(float x, float y) {
    // The limit keeps the square root below real for points on or beyond the edge.
    const float d = std::min(x * x + y * y, 0.999f);
    const float z = std::sqrt(1 - d);
    // Negative products, on the night side, must become 0 before the power, since a fractional
    // power of a negative number is not a number.
    const float light = std::pow(std::max(0.0f, 0.51989603f * z + 0.7998401f * x + 0.29994005f * y), 0.7f);
    const float m = (value_noise(7111, 2.3f * x + 7) * value_noise(7113, 2.1f * y + 3) * 2.2f - 0.35f) / 0.4f;
    return {light, 1 - 0.16f * smooth01(m)};
}

void moon(Dream& d) {
    Ctx& ctx = d.ctx;
    const float t = d.t;
    const float mo = 0.85f + 0.15f * std::sin(0.7f * t);
    ctx.puff(1, {-19.5f, 6.2f, -1.8f}, 5.44f, 5.44f, {0.55f, 0.2f, 0.85f, 0.2f * mo * d.bright});
    ctx.puff(1, {-19.1f, 6.2f, -1.9f}, 2.72f, 2.72f, {0.85f, 0.55f, 1, 0.22f * mo * d.bright});
    // Maps a radius of 0..1 and an angle onto the moon: centre (-19.5, 6.2), radius 1.6, in the
    // plane z = -2. The craters and the rim repeat these numbers and have to move with them.
    const auto disc = [](float rr, float a) { return Vec3{-19.5f + 1.6f * rr * std::cos(a), 6.2f + 1.6f * rr * std::sin(a), -2}; };
    for (int i = 0; i < 16; ++i) {
        const float r0 = float(i) / 16, r1 = float(i + 1) / 16, rm = (r0 + r1) / 2;
        for (int j = 0; j < 64; ++j) {
            const float a0 = 2 * kPi * float(j) / 64, a1 = 2 * kPi * float(j + 1) / 64, am = (a0 + a1) / 2;
            // Each cell gets one flat colour, taken at its middle.
            const MoonShade sh = moon_shade(rm * std::cos(am), rm * std::sin(am));
            const Rgba c{(0.9f * sh.light + 0.1f) * sh.sea, (0.88f * sh.light + 0.06f) * sh.sea, (0.78f * sh.light + 0.22f) * sh.sea, 1};
            ctx.triangle(3, disc(r0, a0), disc(r1, a0), disc(r1, a1), c);
            // In the innermost ring r0 is 0, so the second triangle would have no area and is left
            // out.
            if (i > 0) ctx.triangle(3, disc(r0, a0), disc(r1, a1), disc(r0, a1), c);
        }
    }
    for (int n = 0; n < 16; ++n) {
        const float g = 2 * kPi * r(7101, n);
        // The square root spreads craters evenly over the disc, and 0.88 keeps their centres off
        // the edge.
        const float rho = 0.88f * std::sqrt(r(7103, n));
        // Shrinks craters towards the edge, where a sphere turns away from the viewer: the factor
        // is 1 in the middle and about 0.62 at rho = 0.88.
        const float f = std::sqrt(1 - 0.8f * rho * rho);
        const float x = rho * std::cos(g), y = rho * std::sin(g);
        const MoonShade sh = moon_shade(x, y);
        const float lit = (0.9f * sh.light + 0.1f) * sh.sea;
        const float vis = std::min(1.2f * lit, 1.0f);
        // Craters on the unlit side are dropped, as they would stand out against the dark.
        if (vis < 0.12f) continue;
        const float c = (0.07f + 0.17f * r(7105, n)) * 1.6f * f;
        const float mx = -19.5f + 1.6f * x, my = 6.2f + 1.6f * y;
        const float gk = (0.88f * sh.light + 0.06f) * sh.sea, bk = (0.78f * sh.light + 0.22f) * sh.sea;
        // A dark dab shifted away from the light and a bright one shifted towards it give the
        // crater its relief. Their z values differ slightly from the disc's and from each other,
        // so the surfaces do not coincide.
        ctx.puff(3, {mx - 0.25f * c, my - 0.1f * c, -2.01f}, c, 0.9f * c, {0.45f * lit, 0.42f * gk, 0.55f * bk, 0.75f * vis});
        ctx.puff(3, {mx + 0.35f * c, my + 0.12f * c, -2.02f}, 0.55f * c, 0.5f * c,
                 {std::min(1.25f * lit, 1.0f), std::min(1.25f * gk, 1.0f), std::min(1.15f * bk, 1.0f), 0.55f * vis});
    }
    ctx.puff(5, {-18.892f, 6.456f, -2.08f}, 1.12f, 1.28f, {0.7f, 0.5f, 1, 0.3f * mo});
    // Twenty short beams cover 1.35 radians to either side of +x, the lit side, just inside the
    // disc's edge. The sine takes the alpha down towards both ends, so the rim tapers off.
    for (int k = 1; k <= 20; ++k) {
        const float a0 = float(k - 1) * 2.7f / 20 - 1.35f, a1 = float(k) * 2.7f / 20 - 1.35f;
        const float al = 0.95f * mo * std::sin((float(k) - 0.5f) * kPi / 20);
        ctx.beam(5, {-19.5f + 1.576f * std::cos(a0), 6.2f + 1.576f * std::sin(a0), -2.05f},
                 {-19.5f + 1.576f * std::cos(a1), 6.2f + 1.576f * std::sin(a1), -2.05f}, 0.035f, 0.035f, {1, 0.9f, 1, al},
                 {1, 0.9f, 1, al});
    }
}

void mists(Dream& d) {
    Ctx& ctx = d.ctx;
    const float t = d.t;
    for (int n = 0; n < 28; ++n) {
        const float fn = float(n);
        const int lane = n % 3;
        // Wraps every 36 units, with 144 being four periods. Higher lanes move faster, at 0.18,
        // 0.30 and 0.42, and the fade reaches zero at both limits, x = -26 and 10.
        const float x = std::fmod(36 * r(7001, n) + (0.18f + 0.12f * float(lane)) * t + 144, 36.0f) - 26;
        const float fade = smooth01((x + 26) / 5) * (1 - smooth01((x - 5) / 5));
        const float alpha = 0.38f * fade * (0.72f + 0.28f * std::sin(1.1f * fn + 0.25f * t));
        const float g2 = 0.5f + 0.5f * std::sin(2.1f * fn);
        ctx.puff(2, {x, 0.32f * std::sin(0.35f * t + fn) + 0.95f * float(lane) - 6.6f, 16 * r(7003, n) - 14},
                 4.4f + 3.2f * r(7005, n), 1.25f + 0.72f * r(7007, n),
                 {0.42f + 0.2f * g2, 0.2f + 0.08f * (1 - g2), 0.74f + 0.16f * (1 - g2), alpha}, 0.06f * std::sin(1.3f * fn), 2,
                 std::uint8_t((3 + 9 * n) % 256));
    }
    for (int n = 0; n < 10; ++n) {
        const float fn = float(n);
        // The same scheme with a period of 30 and limits of -18 and 12; the fade has to be changed
        // together with them.
        const float x = std::fmod(30 * r(7021, n) + (0.14f + 0.08f * r(7023, n)) * t + 120, 30.0f) - 18;
        const float fade = smooth01((x + 18) / 5) * (1 - smooth01((x - 7) / 5));
        const float alpha = 0.26f * fade * (0.68f + 0.32f * std::sin(1.7f * fn + 0.21f * t));
        ctx.puff(0, {x, 0.3f * std::sin(0.22f * t + fn) + 5.5f * r(7025, n) - 1.2f, 7 * r(7027, n) - 2},
                 3.8f + 2.6f * r(7029, n), 1.1f + 0.6f * r(7031, n), {0.55f, 0.24f, 0.85f, alpha}, 0.08f * std::sin(fn), 2,
                 std::uint8_t((140 + 11 * n) % 256));
    }
}

}  // namespace

void dream(Ctx& ctx) {
    const float t = ctx.t;
    // Values follow the field order of Dream. Brightness keeps 0.3 at zero intensity, so the
    // nebulae dim but do not vanish. The swirl stays between 0.64 and 1, and the core between 0.6
    // and 1.1.
    Dream d{ctx, t, 0.3f + 0.7f * ctx.intensity, 0.82f + 0.12f * std::sin(0.9f * t) + 0.06f * std::sin(2.3f * t + 1),
            0.85f + 0.15f * std::sin(2.2f * t) + 0.1f * std::sin(5.3f * t + 0.7f)};
    sky(d);
    arms(d);
    core_and_rings(d);
    drops_and_lights(d);
    ribbons_and_fireflies(d);
    moon(d);
    mists(d);
    ctx.offer_tint({0.86f, 0.68f, 0.98f}, {0.26f, 0.07f, 0.4f});
}

}  // namespace qel::scene_render::realm_hub
