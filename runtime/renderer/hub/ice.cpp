// The ice portal's polar night: a dark curved backdrop wall, stars, two sky
// glows, three aurora curtains with rising streaks, the peaks' snow plumes,
// cloud bands, ground mist and shadow pools; then the glowing ice path with
// its sparkles and pulsing cracks, floor glints, six crystal spires with
// rising light, sheens, prismatic sparkles and tip stars, three layers of
// falling snow, ice motes, and the cold screen tint.
#include <algorithm>
#include <cmath>

#include "runtime/renderer/hub/portals.h"

namespace qel::scene_render::realm_hub::ice_hub {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.5707963f, kQuarterPi = 0.7853982f;

// Local points where the snow plumes start, one per peak.
constexpr Vec3 kPeaks[4] = {{-6.6f, 2.7f, 1.0f}, {-3.2f, 3.3f, 1.5f}, {3.4f, 3.0f, 1.5f}, {6.2f, 3.0f, 1.0f}};

// Base point, tip point and width of a crystal; the depth is supplied where the spires are drawn.
struct Spire {
    float bx, by, tx, ty, w;
};
constexpr Spire kSpires[6] = {{-3.6f, 0.5f, -2.0f, 4.5f, 0.5f}, {-4.8f, -0.9f, -5.1f, 3.4f, 0.45f},
                              {3.6f, 0.7f, 4.3f, 4.6f, 0.5f},   {2.4f, -0.6f, 2.8f, 3.2f, 0.45f},
                              {7.6f, -0.2f, 8.0f, 1.4f, 0.4f},  {-5.7f, -0.2f, -6.0f, 1.2f, 0.4f}};

// Number of flakes, the depth range they are spread over, half-size, peak alpha and fall speed.
struct SnowLayer {
    int count;
    float z0, z1, size, alpha, speed;
};
constexpr SnowLayer kSnowLayers[3] = {{170, 0.5f, 3.4f, 0.075f, 1.0f, 0.8f},
                                      {130, -10, 0.5f, 0.13f, 1.0f, 1.2f},
                                      {44, -28, -14, 0.2f, 0.7f, 2.4f}};

// Each m selects its own sequence and n the entry in it, so a flake or star keeps its values from
// frame to frame.
float r(int m, int n) { return hub_rand(1283 + m, n); }
float v(float x, int m) { return value_noise(std::uint32_t(1283 + m), x); }
float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }
// Does not clamp, so the argument must already lie in 0..1; callers wrap it in clamp01 where it
// may not.
float ss(float f) { return f * f * (3 - 2 * f); }
// The remainder keeps the sign of x, so the result lies in [0, 1) only for x of 0 or more.
float fract(float x) { return std::fmod(x, 1.0f); }
float pow_n(float x, int n) {
    float p = 1;
    for (int i = 0; i < n; ++i) p *= x;
    return p;
}

// A star-shaped glint: two spikes, two fainter diagonal spikes and a core.
void glint(Ctx& ctx, std::uint8_t layer, const Vec3& c, float s, float a, float r0, float cr, float cg, float cb) {
    // A half-height of 0.045 times the half-width turns the soft puff into a thin spike; the
    // second one is the same spike turned by a quarter circle.
    if (a > kAlphaCut) {
        ctx.puff_always(layer, c, s, 0.045f * s, {cr, cg, cb, a}, r0);
        ctx.puff_always(layer, c, s, 0.045f * s, {cr, cg, cb, a}, r0 + kHalfPi);
    }
    // The diagonals have their own cut because they are fainter: at a = 0.004 the main spikes are
    // drawn but the diagonals, at 0.0024, are not.
    if (0.6f * a > kAlphaCut) {
        ctx.puff_always(layer, c, 0.45f * s, 0.035f * s, {cr, cg, cb, 0.6f * a}, r0 + kQuarterPi);
        ctx.puff_always(layer, c, 0.45f * s, 0.035f * s, {cr, cg, cb, 0.6f * a}, r0 - kQuarterPi);
    }
    if (a > kAlphaCut) ctx.puff_always(layer, c, 0.22f * s, 0.22f * s, {1, 1, 1, a});
}

void wall(Ctx& ctx) {
    // A point on the wall at angle a and height y. The arc is centred at z = -29 with radius 34.6
    // in the middle, which puts the wall at z = 5.6 there, and the radius shrinks to 32.6 at both
    // ends, a = ±1.15.
    const auto at = [](float a, float y) {
        const float u = a / 1.15f, rr = 34.6f - 2 * u * u;
        return Vec3{rr * std::sin(a), y, rr * std::cos(a) - 29};
    };
    // 24 rows of 0.7 reach from y = -1.6 to 15.2. Each row has one flat colour, darker towards the
    // top, while its alpha climbs from about 0.8 to the cap of 0.96.
    for (int i = 0; i < 24; ++i) {
        const float y0 = -1.6f + 0.7f * float(i), y1 = y0 + 0.7f;
        const float f = (float(i) + 0.5f) / 24, g = 1 - f;
        const Rgba c{0.004f + 0.012f * g, 0.012f + 0.04f * g, 0.055f + 0.11f * g,
                     std::min(0.96f, 0.8f + 0.3f * ss(std::min(1.0f, f / 0.35f)))};
        for (int j = 0; j < 16; ++j) {
            const float a = -1.15f + 0.14375f * float(j), b = a + 0.14375f;
            ctx.triangle(0, at(a, y0), at(b, y1), at(b, y0), c);
            ctx.triangle(0, at(a, y0), at(a, y1), at(b, y1), c);
        }
    }
}

void sky(Ctx& ctx) {
    const float t = ctx.t;
    const float w = 0.85f + 0.15f * std::sin(0.37f * t);
    ctx.puff(1, {0, 2.2f, 3.3f}, 14, 0.9f, {0.05f, 0.45f, 0.8f, 0.1f * w});
    ctx.puff(1, {0, 2.0f, 3.25f}, 10, 0.22f, {0.55f, 0.95f, 1.0f, 0.14f * w});
    for (int n = 0; n < 110; ++n) {
        // Multiplying two random numbers favours small values, so most stars stay near half-size
        // 0.05 and few come close to 0.12.
        const float x = 60 * r(-2, n) - 30, y = 3 + 11 * r(0, n);
        // The twinkle stays between 0.1 and 1, so a star dims but never goes out.
        const float p = 0.55f + 0.45f * std::sin((1.5f + 2 * r(2, n)) * t + 2.3f * float(n));
        const float s = 0.05f + 0.07f * r(4, n) * r(6, n);
        ctx.puff(1, {x, y, 3.5f}, s, s, {0.8f, 0.92f, 1.0f, 0.95f * p});
        if (n % 11 == 0) glint(ctx, 1, {x, y, 3.48f}, 0.45f * p, 0.6f * p, 0, 0.8f, 0.93f, 1.0f);
    }
}

void aurora(Ctx& ctx) {
    const float t = ctx.t;
    for (int c = 0; c < 3; ++c) {
        const float fc = float(c);
        // Neighbouring columns are about 0.41 apart while the beams are at least 0.8 in
        // half-width, so they overlap into a closed curtain.
        for (int j = 0; j < 84; ++j) {
            const float u = float(j) / 83;
            const float x = -17 + 34 * u + 2.8f * std::sin(1.7f * fc + 5 * u + 0.13f * t);
            const float y0 = 3.9f + 0.9f * fc + 1.6f * std::sin(2.1f * fc + 3.3f * u + 0.09f * t) +
                             0.6f * std::sin(11 * u - 0.31f * t + fc);
            const float z = 2.5f + 0.35f * fc + 0.3f * std::sin(3.7f * u + 0.11f * t + 2 * fc);
            // Three noises with separate keys for each curtain: na and nb, coarse and fine, shape
            // the brightness, and the slow nc shapes the height.
            const float na = v(14 * u + 5 * fc - (0.55f + 0.15f * fc) * t, 18 + c);
            const float nb = v(37 * u + 3 * fc + 0.9f * t, 22 + c);
            const float nc = v(4 * u + 0.17f * t + fc, 28 + c);
            // A surge that travels along the curtain. The negative half of the sine is cut to 0
            // and the cube narrows the rest, so q adds light and up to 2 units of height only in
            // places.
            const float q = pow_n(std::max(0.0f, std::sin(1.3f * fc + 2.1f * u - 0.21f * t)), 3);
            const float b = 0.26f + 0.55f * na * na * (0.55f + 0.45f * nb);
            const float h = 2.4f + 2.6f * nc + 2 * q;
            const float lean = 0.6f * std::sin(4 * u + 0.2f * t);
            // Fades the first and last 18 percent of the curtain, so it has no hard ends; at u =
            // 0.09 the factor is 0.5.
            const float e = ss(clamp01(u / 0.18f)) * (1 - ss(clamp01((u - 0.82f) / 0.18f)));
            // Holds the curtain back to 0.45 within 3 units of the middle and lets it reach full
            // strength from 7.5 outwards.
            const float k = 0.45f + 0.55f * ss(clamp01((std::fabs(x) - 3) / 4.5f));
            const float m = std::min(1.0f, k * e * (b + 0.45f * q) * (c == 2 ? 0.7f : 1.0f));
            // The upper end has alpha 0, so the lower end alone decides whether the beam is worth
            // adding.
            if (0.5f * m > kAlphaCut)
                ctx.beam_always(1, {x, y0, z}, {x + lean, y0 + h, z + 0.15f}, 0.8f, 1.1f,
                                {0.1f + 0.06f * fc, 1.0f, 0.55f + 0.12f * fc, 0.5f * m},
                                {0.05f + 0.12f * fc, 0.55f, 1.0f, 0});
            ctx.puff(1, {x, y0 + 0.35f * h, z + 0.05f}, 1.3f, 0.45f * h, {0.12f + 0.06f * fc, 1.0f, 0.7f, 0.11f * m});
            ctx.puff(1, {x, y0 + 0.25f, z - 0.1f}, 0.75f, 0.3f, {0.5f + 0.4f * q, 1.0f, 0.85f, 0.42f * m});
        }
        for (int s = 0; s < 6; ++s) {
            // The streak drifts along the curtain and jumps back to the start when u passes 1. The
            // sine of pi times u in its alpha is 0 at both ends, which hides the jump.
            const float u = fract(r(38 + c, s) + (0.018f + 0.01f * r(40 + c, s)) * t);
            // These waves must stay the same as the curtain's above, or the streaks would leave
            // it; only the fast ripple in height is left out.
            const float x = -17 + 34 * u + 2.8f * std::sin(1.7f * fc + 5 * u + 0.13f * t);
            const float y0 = 3.9f + 0.9f * fc + 1.6f * std::sin(2.1f * fc + 3.3f * u + 0.09f * t);
            const float z = 2.3f + 0.35f * fc + 0.3f * std::sin(3.7f * u + 0.11f * t + 2 * fc);
            const float a = (0.6f + 0.4f * std::sin(float(s) + 2.3f * t)) * 0.22f * std::sin(kPi * u);
            if (a > kAlphaCut)
                ctx.beam_always(1, {x, y0, z}, {x, y0 + 7, z}, 0.18f, 0.3f, {0.7f, 1.0f, 0.9f, a}, {0.3f, 0.75f, 1.0f, 0});
        }
    }
}

void plumes_and_mist(Ctx& ctx) {
    const float t = ctx.t;
    for (int d = 0; d < 4; ++d) {
        const Vec3& foot = kPeaks[d];
        // Between 0.6 and 1, separate for each peak; it scales both how far the snow is carried
        // and how dense it looks.
        const float gust = 0.6f + 0.4f * v(0.4f * t + 3 * float(d), 118 + d);
        for (int i = 0; i < 18; ++i) {
            const float fi = float(i);
            // Each puff lives 3 to 5 seconds and then starts again at its peak; the random offset
            // spreads the births.
            const float age = fract(r(122 + d, i) + t / (3 + 2 * r(120 + d, i)));
            const float x = foot[0] + age * (7 + 3 * r(124, i)) * gust;
            const float y = foot[1] - 0.2f + age * (1.4f + 1.6f * r(126, i)) + 0.3f * std::sin(fi + 1.7f * t);
            const float z = foot[2] + 0.8f * age + 1.5f * (r(128, i) - 0.5f);
            const float size = 0.35f + 2.2f * age;
            // The square root puts the sine's peak at age 0.25, so a puff thickens quickly and
            // thins slowly, and it is 0 at birth and at the end.
            const float a = (1 - 0.5f * age) * 0.6f * gust * std::sin(kPi * std::sqrt(age));
            if (0.95f * a > kAlphaCut)
                ctx.puff_always(2, {x, y, z}, 1.65f * size, 0.7f * size, {0.9f, 0.96f, 1.0f, 0.95f * a},
                                float(0.06 * std::sin(double(i))), 2, std::uint8_t((41 * d + 7 * i) % 256));
            // Every third puff also carries a small bright grain.
            if (i % 3 == 0 && 0.9f * a > kAlphaCut)
                ctx.puff_always(5, {x, y, z - 0.2f}, 0.05f, 0.05f, {0.85f, 0.95f, 1.0f, 0.9f * a});
        }
    }
    for (int n = 0; n < 8; ++n) {
        // Adding 120, four whole widths of 30, leaves the place unchanged but keeps the remainder
        // positive for moderately negative times too.
        const float x = std::fmod(30 * r(198, n) + (0.12f + 0.06f * r(200, n)) * t + 120, 30.0f) - 15;
        // The fade over 5 units at either side hides the wrap from 15 back to -15.
        const float a = 0.24f * ss(clamp01((x + 15) / 5)) * (1 - ss(clamp01((x - 10) / 5)));
        ctx.puff(0, {x, 2.0f + 1.6f * r(202, n) + 0.2f * std::sin(float(n) + 0.25f * t), 2.6f + 0.6f * r(204, n)},
                 4.2f + 2.4f * r(206, n), 1.05f + 0.45f * r(208, n), {0.42f, 0.82f, 0.94f, a},
                 float(0.03 * std::sin(double(n))), 2, std::uint8_t((180 + 9 * n) % 256));
    }
    for (int n = 0; n < 28; ++n) {
        const float fn = float(n);
        const int row = n % 3;
        float speed = 0.14f + 0.07f * float(row);
        // Every second puff drifts the other way at three quarters of the speed.
        if (n % 2 == 0) speed *= -0.75f;
        float wrapped = std::fmod(24 * r(218, n) + speed * t, 24.0f);
        // The remainder is negative for puffs drifting left once t is large enough; a remainder of
        // -5 becomes 19, which places the puff at x = 7.
        if (wrapped < 0) wrapped += 24;
        const float x = wrapped - 12;
        const float a = (0.3f + 0.16f * r(222, n)) * ss(clamp01((x + 12) / 4.2f)) * (1 - ss(clamp01((x - 7.8f) / 4.2f))) *
                        (0.65f + 0.35f * std::sin(1.7f * fn + 0.21f * t));
        ctx.puff(2, {x, -1.8f + 0.42f * float(row) + 0.16f * std::sin(0.35f * t + fn), 9.5f * r(220, n) - 7.2f},
                 3.1f + 2.3f * r(224, n), 0.66f + 0.42f * r(226, n), {0.78f, 0.95f, 1.0f, a}, 0.05f * std::sin(1.3f * fn),
                 2, std::uint8_t((30 + 7 * n) % 256));
    }
    // Dark shadow pools 3.6 apart, from -12.6 to 12.6. They need a layer that blends by alpha,
    // since so dark a colour could not darken anything in an additive one.
    for (int i = 0; i < 8; ++i) {
        const float fi = float(i);
        ctx.puff_always(2, {3.6f * fi - 12.6f + 0.6f * std::sin(0.2f * t + fi), -3.6f + 0.2f * std::sin(0.3f * t + fi),
                            1.5f * std::sin(2.1f * fi) - 1.5f},
                        4.5f, 1.6f, {0.02f, 0.06f, 0.18f, 0.35f});
    }
}

void path(Ctx& ctx) {
    const float t = ctx.t;
    const float k = 0.8f + 0.2f * std::sin(0.6f * t);
    // Four glows at the centres of equal strips that cover z from -9 to 0.5, the same stretch the
    // sparkles below run along.
    for (int i = 0; i < 4; ++i) {
        const float z = 2.375f * (float(i) + 0.5f) - 9;
        ctx.puff(5, {0, -0.8f, z}, 2.85f, 1.1f, {0.15f, 0.8f, 0.95f, 0.1f * k});
        ctx.puff(5, {0, -1.18f, z}, 1.65f, 0.35f, {0.4f, 1.0f, 1.0f, 0.12f * k});
    }
    for (int n = 0; n < 9; ++n) {
        const float p = fract((1 + r(320, n)) * 0.03f * t + r(318, n));
        ctx.puff(5, {1.5f * (r(322, n) - 0.5f), -1.26f, 0.5f - 9.5f * p}, 0.825f, 0.07f,
                 {0.8f, 0.97f, 1.0f, 0.16f * std::sin(kPi * p)});
    }
}

void cracks_and_glints(Ctx& ctx) {
    const float t = ctx.t;
    constexpr float y = -1.27f;
    // Each crack is a random walk whose numbers depend on j and k but not on time, so the cracks
    // lie still and only their brightness moves.
    for (int j = 0; j < 7; ++j) {
        const float fj = float(j);
        float x = 1.8f * (r(328, j) - 0.5f), z = -4.25f + 7.6f * (r(330, j) - 0.5f), th = 2 * kPi * r(332, j);
        for (int k = 0; k < 8; ++k) {
            th += 1.3f * (r(334 + j, k) - 0.5f);
            const float len = 0.3f + 0.4f * r(336 + j, k);
            // Sideways steps are shortened to 0.6, which makes the cracks run mainly along the
            // path.
            const float nx = x + 0.6f * len * std::cos(th), nz = z + len * std::sin(th);
            // A step that would leave the path ends the crack before it is drawn, so a crack may
            // have fewer than 8 segments.
            if (std::fabs(nx) > 1.38f || std::fabs(nz + 4.25f) > 4.5125f) break;
            // The phase lag of 0.8 per segment sends the pulse from the crack's start to its end,
            // at 1.4 / 0.8 = 1.75 segments a second. The fourth power keeps it short.
            const float pulse = pow_n(std::max(0.0f, std::sin(1.9f * fj + 1.4f * t - 0.8f * float(k))), 4);
            const float a = 0.3f + 0.55f * pulse;
            ctx.beam_always(5, {x, y, z}, {nx, y, nz}, 0.022f, 0.018f, {0.7f, 1, 1, a}, {0.7f, 1, 1, a});
            if (0.18f * a > kAlphaCut)
                ctx.beam_always(5, {x, y, z}, {nx, y, nz}, 0.12f, 0.1f, {0.2f, 0.8f, 1, 0.18f * a}, {0.2f, 0.8f, 1, 0.18f * a});
            // One side branch, off the end of the fourth segment, fading to nothing.
            if (k == 3 && 0.7f * a > kAlphaCut)
                ctx.beam_always(5, {nx, y, nz}, {nx + 0.35f * std::cos(th + 1.2f), y, nz + 0.6f * std::sin(th + 1.2f)},
                                0.018f, 0.01f, {0.6f, 1, 1, 0.7f * a}, {0.4f, 0.9f, 1, 0});
            x = nx;
            z = nz;
        }
    }
    for (int n = 0; n < 20; ++n) {
        // The twelfth power leaves short flashes: the test below passes only while the sine is
        // above about 0.72.
        const float f = pow_n(std::max(0.0f, std::sin((1.1f + r(342, n)) * t + 2.9f * float(n))), 12);
        if (f > 0.02f)
            glint(ctx, 5, {2.55f * (r(338, n) - 0.5f), -1.24f, -4.25f + 8.55f * (r(340, n) - 0.5f)}, 0.08f + 0.3f * f,
                  0.9f * f, 0.3f, 0.9f, 1, 1);
    }
}

void spires(Ctx& ctx) {
    const float t = ctx.t;
    for (int s = 0; s < 6; ++s) {
        const Spire& sp = kSpires[s];
        const float fs = float(s), w = sp.w;
        const float a = 0.75f + 0.25f * std::sin(2.1f * fs + 0.9f * t);
        const Vec3 base{sp.bx, sp.by, -0.75f}, tip{sp.tx, sp.ty, -0.75f};
        // Three beams make up the light in the crystal: a wide halo, a narrow core and a thin
        // bright line off to one side.
        ctx.beam(5, base, tip, 1.6f * w, 0.5f * w, {0.15f, 0.7f, 1.0f, 0.26f * a}, {0.55f, 0.85f, 1.0f, 0.1f * a});
        ctx.beam(5, base, tip, 0.35f * w, 0.12f * w, {0.6f, 0.95f, 1.0f, 0.34f * a}, {0.9f, 1.0f, 1.0f, 0.16f});
        ctx.beam(5, {sp.bx + 0.55f * w, sp.by + 0.1f, -0.95f}, {sp.tx, sp.ty, -0.9f}, 0.03f, 0.018f,
                 {0.55f, 0.9f, 1.0f, 0.1f}, {0.95f, 1.0f, 1.0f, 0.7f * a});
        const int key = 31 * s + 1701;
        const float phase = hub_rand(key, 1);
        for (int j = 0; j < 3; ++j) {
            // The three lights keep a third of the height between them. Each one narrows to a
            // fifth of its width at the tip, and its alpha is 0 at both ends, so the restart at
            // the base is not seen.
            const float h = fract(float(j) / 3 + 0.22f * t + phase);
            ctx.puff(5, {sp.bx + (sp.tx - sp.bx) * h, sp.by + (sp.ty - sp.by) * h, -0.8f}, 1.4f * w * (1 - 0.8f * h), 0.22f,
                     {0.55f, 0.95f, 1.0f, 0.35f * std::sin(kPi * h)});
        }
        const float period = 7 + 2 * hub_rand(key, 2);
        // A sheen comes every 7 to 9 seconds and runs for the first 1.4 of them; the random offset
        // keeps the spires out of step.
        const float tau = std::fmod(period * hub_rand(key, 3) + t, period);
        if (tau < 1.4f) {
            const float l = tau / 1.4f;
            // The height runs from 5 percent below the base to 10 percent past the tip, so the
            // sheen sweeps the whole crystal.
            const float gx = sp.bx + (sp.tx - sp.bx) * l, gy = sp.by + (sp.ty - sp.by) * (1.15f * l - 0.05f);
            const float sg = std::sin(kPi * l);
            ctx.puff(5, {gx, gy, -0.85f}, 2.2f * w, 0.1f, {0.9f, 1.0f, 1.0f, 0.55f * sg}, 0.5f);
            glint(ctx, 5, {gx, gy, -0.9f}, 1.3f * sg, 0.85f * sg, 0.2f + 0.6f * l, 1, 1, 1);
        }
        const int b = 435 + 31 * s;
        for (int n = 0; n < 10; ++n) {
            const float omega = 1.3f + r(b - 12, n);
            const float xph = r(b - 10, n) + t / omega;
            const float kf = std::floor(xph);
            // The number of the sparkle's current cycle. It enters the keys below, so every cycle
            // picks a new place, turn and base hue; env is 0 at the change, which hides it.
            const int kappa = int(kf);
            const float env = pow_n(std::sin(kPi * (xph - kf)), 3);
            const int bk = b + 13 * kappa;
            const float along = r(bk - 6, n), lateral = r(bk, n) - 0.5f;
            const float hue = 6 * fract(0.1f * t + r(bk + 2, n));
            // The sideways spread shrinks with height, from ±0.8 w at the base to 0 at the tip,
            // following the crystal's taper.
            const Vec3 c{sp.bx + (sp.tx - sp.bx) * along + (1 - along) * lateral * 1.6f * w, sp.by + (sp.ty - sp.by) * along,
                         -0.85f};
            glint(ctx, 5, c, 0.08f + 0.75f * env, 0.95f * env, r(441 + 31 * s + kappa, n),
                  0.15f + 0.85f * clamp01(std::fabs(hue - 3) - 1), 0.15f + 0.85f * clamp01(2 - std::fabs(hue - 2)),
                  0.15f + 0.85f * clamp01(2 - std::fabs(hue - 4)));
        }
        const float bright = 0.75f + 0.25f * std::sin(2.7f * t + 1.3f * fs);
        ctx.puff(5, {sp.tx, sp.ty, -0.8f}, 1.6f, 1.6f, {0.45f, 0.85f, 1.0f, 0.16f * bright});
        glint(ctx, 5, {sp.tx, sp.ty, -0.85f}, 0.9f * bright, 0.75f * bright, 0.15f * t + fs, 0.85f, 0.97f, 1.0f);
    }
}

void snow_and_motes(Ctx& ctx) {
    const float t = ctx.t;
    for (int layer = 0; layer < 3; ++layer) {
        const SnowLayer& sl = kSnowLayers[layer];
        const int b = 519 + 97 * layer;
        for (int n = 0; n < sl.count; ++n) {
            const float z = sl.z0 + (sl.z1 - sl.z0) * r(b - 1, n);
            const float speed = (0.7f + 0.6f * r(b, n)) * sl.speed;
            // Half the width of the snowfield at this depth: 12.4 at z = -28 and about 31.9 at z =
            // 3.4.
            const float e = 0.62f * (z + 48);
            // A flake falls from 15 to -11 and then starts at the top again; the fades in its
            // alpha, 2 units deep at either end, hide the jump.
            const float y = 15 - std::fmod(26 * r(b + 1, n) + speed * t, 26.0f);
            // Wraps x into the range from -e to e. The added 400 e is 200 whole widths, so it
            // moves nothing and only keeps the remainder positive.
            const float x = std::fmod(400 * e + 2 * e * r(b + 2, n) + 0.6f * t * speed, 2 * e) - e +
                            0.5f * std::sin((0.9f + r(b + 3, n)) * t + float(n));
            const float a = sl.alpha * (0.6f + 0.4f * r(b + 4, n)) * ss(clamp01((15 - y) / 2)) * ss(clamp01((y + 11) / 2));
            const float s = sl.size * (0.7f + 0.6f * r(b + 5, n));
            if (layer == 0) {
                ctx.puff(1, {x, y, z}, s, s, {0.75f, 0.9f, 1.0f, 0.75f * a});
                continue;
            }
            ctx.puff(3, {x, y, z}, s, s, {0.96f, 0.98f, 1.0f, a});
            if (layer == 1) {
                if (n % 4 == 0) ctx.puff(5, {x, y, z - 0.05f}, 0.45f * s, 0.45f * s, {0.7f, 0.9f, 1.0f, 0.6f * a});
            } else if (0.45f * a > kAlphaCut) {
                // The tail points up and to the left, against the flake's fall and its drift to
                // the right, and grows with its speed.
                ctx.beam_always(3, {x, y, z}, {x - 0.25f * speed, y + 0.45f * speed, z}, 0.7f * s, 0.2f * s,
                                {0.95f, 0.98f, 1.0f, 0.45f * a}, {0.95f, 0.98f, 1.0f, 0});
            }
        }
    }
    for (int n = 0; n < 70; ++n) {
        const float fn = float(n);
        // The sixth power makes brief sparkles; between them a mote keeps an alpha of 0.12.
        const float k = pow_n(std::max(0.0f, std::sin((1.6f + 1.4f * r(624, n)) * t + 3.7f * fn)), 6);
        ctx.puff(5, {22 * r(618, n) - 11 + 0.8f * std::sin(0.21f * t + fn), 8 * r(620, n) - 1.6f + 0.6f * std::sin(1.3f * fn + 0.17f * t),
                     12 * r(622, n) - 9},
                 0.045f + 0.05f * k, 0.045f + 0.05f * k, {0.75f, 0.92f, 1.0f, 0.8f * (0.15f + 0.85f * k)});
    }
}

}  // namespace

// The scene depends on ctx alone and keeps nothing between frames, so the same context always
// gives the same primitives. Only offer_tint depends on centred; the primitives are added either
// way.
void build(Ctx& ctx) {
    wall(ctx);
    sky(ctx);
    aurora(ctx);
    plumes_and_mist(ctx);
    path(ctx);
    cracks_and_glints(ctx);
    spires(ctx);
    snow_and_motes(ctx);
    ctx.offer_tint({0.92f, 0.99f, 1.0f}, {0.38f, 0.56f, 0.84f});
}

}  // namespace qel::scene_render::realm_hub::ice_hub
