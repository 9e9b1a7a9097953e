// The sky portal: a curved blue sky wall behind the portal, a pulsing sun
// with turning rays, high wisps and two rows of cumulus clouds lit on their
// sun side, low haze, circling birds, the airships' burner flames, gold
// pennants on their masts, wind streaks, falling feathers, motes, and the
// cool screen tint. It depends on nothing of the context but its frame and
// time.
#include <algorithm>
#include <cmath>

#include "runtime/renderer/hub/portals.h"

namespace qel::scene_render::realm_hub::sky_hub {

namespace {

constexpr float kPi = 3.14159265f;
constexpr Vec3 kSun{10, 6.6f, 13};

struct Burner {
    float x, y, z, s;
};
constexpr Burner kBurners[4] = {{-3.82f, 4.0f, 0.5f, 1.0f}, {8.4f, 4.25f, 3.45f, 1.0f}, {-8.25f, 6.3f, 8.4f, 0.7f},
                                {-0.77f, 3.65f, 9.2f, 0.4f}};
struct Mast {
    float x, y, z, lift;
};
constexpr Mast kMasts[3] = {{2.19f, 7.1f, 9.0f, 0.4f}, {3.34f, 7.35f, 9.0f, 0.4f}, {4.62f, 6.6f, 9.0f, 0.4f}};

float wrap(float a, float period) {
    const float r = std::fmod(a, period);
    return r < 0 ? r + period : r;
}

float r(int key, int i) { return hub_rand(key, i); }

void wall(Ctx& ctx) {
    const auto radius = [](float a) { return 43 - 11.5f * smooth01(std::fabs(a) / 0.62f); };
    const auto at = [&](float a, float y) {
        const float rr = radius(a);
        return Vec3{rr * std::sin(a), y, rr * std::cos(a) - 29};
    };
    for (int j = 0; j < 20; ++j) {
        const float h = std::min(1.0f, (float(j) + 0.5f) / 20), s = h * h * (3 - 2 * h);
        const Rgba c{0.36f - 0.33f * s, 0.66f - 0.44f * s, 1 - 0.22f * s, std::min(0.86f + 0.2f * s, 0.96f)};
        const float y0 = 0.95f * float(j) - 2, y1 = y0 + 0.95f;
        for (int k = 0; k < 12; ++k) {
            const float a0 = 2.9f * float(k) / 12 - 1.45f, a1 = a0 + 0.24166667f;
            ctx.triangle(0, at(a0, y0), at(a1, y1), at(a1, y0), c);
            ctx.triangle(0, at(a0, y0), at(a0, y1), at(a1, y1), c);
        }
    }
}

void sun(Ctx& ctx) {
    const float t = ctx.t, pulse = 0.95f + 0.05f * std::sin(0.5f * t);
    ctx.puff(1, kSun, 14, 12, {1, 0.86f, 0.55f, 0.1f * pulse});
    ctx.puff(1, kSun, 4.2f, 4.2f, {1, 0.92f, 0.7f, 0.38f * pulse});
    ctx.puff(1, kSun, 1.6f, 1.6f, {1, 0.98f, 0.88f, 1});
    ctx.puff(1, kSun, 1.05f, 1.05f, {1, 1, 1, 1});
    ctx.puff(1, kSun, 0.75f, 0.75f, {1, 1, 1, 1});
    for (int k = 0; k < 16; ++k) {
        const float len = (0.85f + 0.15f * std::sin(1.3f * float(k) + 0.9f * t)) * (k % 2 == 0 ? 4.2f : 2.4f);
        const float a = float(k) * kPi / 8 + 0.03f * t;
        ctx.beam(1, kSun, {10 + len * std::sin(a), 6.6f + len * std::cos(a), 12.95f}, 0.1f, 0.02f,
                 {1, 0.97f, 0.85f, 0.55f * pulse}, {1, 0.9f, 0.65f, 0});
    }
}

void cumulus(Ctx& ctx, std::uint8_t layer, float x, float y, float z, float s, float e, std::uint32_t id) {
    const float mx = kSun[0] - x, my = kSun[1] - y;
    const float m = std::sqrt(mx * mx + my * my) + 0.001f;
    const float o = std::max(0.0f, 1 - m / 26);
    const float dx = mx / m, dy = my / m;
    const auto cell = [&](std::uint32_t v) { return std::uint8_t(v % 256u); };
    if (0.95f * e > kAlphaCut) {
        for (int q = -1; q <= 1; ++q) {
            ctx.puff_always(layer, {x + 0.62f * float(q) * s + 0.2f * s * (hub_rand(id, q + 1) - 0.5f), y - 0.12f * s, z},
                            0.64f * s, 0.34f * s, {0.64f, 0.72f, 0.9f, 0.95f * e}, 0, 3,
                            cell(id + 13u * std::uint32_t(q + 1)));
        }
    }
    for (int i = 0; i < 4; ++i) {
        const float fi = float(i), a = (fi - 1.5f) / 1.5f, bulge = 1 - a * a;
        const float u = s * (0.38f + 0.16f * bulge + 0.08f * hub_rand(id, 24 + i));
        const float cx = x + 0.55f * s * a + 0.15f * s * (hub_rand(id, 8 + i) - 0.5f);
        const float cy = y + s * (0.22f + 0.2f * bulge) + 0.08f * s * hub_rand(id, 16 + i);
        const std::uint32_t ui = std::uint32_t(i);
        if (e > kAlphaCut) {
            ctx.puff_always(layer, {cx, cy, z - 0.04f - 0.01f * fi}, u, 0.84f * u, {1, 1, 0.98f, e},
                            0.35f * (hub_rand(id, 48 + i) - 0.5f), 3, cell(id + 7 + 29 * ui));
            ctx.puff_always(layer, {cx + 0.05f * u, cy + 0.06f * u, z - 0.045f - 0.01f * fi}, 0.86f * u, 0.74f * u,
                            {1, 1, 0.98f, e}, 0.45f, 3, cell(id + 24 + 29 * ui));
        }
        const float rim = (0.1f + 0.28f * o) * e;
        if (rim > kAlphaCut)
            ctx.puff_always(1, {cx + 0.1f * u * dx, cy + 0.1f * u * dy, z - 0.1f}, 0.96f * u, 0.82f * u,
                            {1, 0.88f, 0.62f, rim}, 0, 3, cell(id + 38 + 29 * ui));
    }
}

void clouds(Ctx& ctx) {
    const float t = ctx.t;
    for (int i = 0; i < 8; ++i) {
        const float x = wrap(44 * r(2091, i) - (0.14f + 0.08f * r(2093, i)) * t, 44) - 22;
        const float f = smooth01((x + 22) / 7) * (1 - smooth01((x - 15) / 7));
        ctx.puff(0, {x, 6 + 6.5f * r(2095, i), 12.2f + 1.2f * r(2097, i)}, 5.5f + 3.5f * r(2099, i),
                 0.85f + 0.45f * r(2100, i), {0.98f, 0.98f, 1, 0.34f * f}, 0.04f * std::sin(float(i)), 2,
                 std::uint8_t(10 + 13 * i));
    }
    for (int n = 0; n < 9; ++n) {
        const float x = wrap(44 * r(2101, n) - (0.2f + 0.12f * r(2103, n)) * t, 44) - 22;
        const float a = smooth01((x + 22) / 7) * (1 - smooth01((x - 15) / 7));
        cumulus(ctx, 0, x, 5 * r(2105, n) - 0.5f, 11 + 1.5f * r(2107, n), 3 + 2.4f * r(2109, n), a,
                2111u + 37u * std::uint32_t(n));
    }
    for (int n = 0; n < 14; ++n) {
        const float x = wrap(46 * r(2121, n) - (0.1f + 0.05f * r(2123, n)) * t, 46) - 23;
        const float a = smooth01((x + 23) / 7) * (1 - smooth01((x - 16) / 7));
        cumulus(ctx, 0, x, 0.9f * r(2127, n) - 1.3f, 12.6f + 0.6f * r(2129, n), 2.2f + 1.6f * r(2125, n), a,
                2131u + 41u * std::uint32_t(n));
    }
    for (int i = 0; i < 14; ++i) {
        const float fi = float(i);
        const float x = wrap(34 * r(2141, i) - (0.26f + 0.18f * r(2143, i)) * t, 34) - 17;
        const float fade = smooth01((x + 17) / 5.5f) * (1 - smooth01((x - 11.5f) / 5.5f));
        const float a = (0.72f + 0.28f * std::sin(1.7f * fi + 0.24f * t)) * fade * (i <= 8 ? 0.44f : 0.26f);
        const Vec3 p = i <= 8 ? Vec3{x, -2.6f + 3 * r(2145, i), -3 + 10.5f * r(2147, i)}
                              : Vec3{x, 2.2f + 4.8f * r(2145, i), 1.5f + 6.5f * r(2147, i)};
        ctx.puff(2, p, 3.8f + 2.8f * r(2149, i), 0.85f + 0.52f * r(2151, i), {0.98f, 0.99f, 1, a},
                 0.03f * std::sin(1.9f * fi), 2, std::uint8_t(70 + 11 * i));
    }
}

void birds(Ctx& ctx) {
    const float t = ctx.t;
    for (int l = 0; l < 9; ++l) {
        const float fl = float(l);
        float omega = 0.16f + 0.14f * r(2203, l);
        if (l % 2 != 0) omega = -omega;
        const float th = 2 * kPi * r(2205, l) + omega * t;
        const float rho = 6 + 8 * r(2201, l);
        const float h = 2 + 7 * r(2207, l) + 0.8f * std::sin(0.5f * t + fl);
        const Vec3 p{rho * std::cos(th), h, 0.6f * rho * std::sin(th) - 2};
        const float vx = -omega * std::sin(th), vz = 0.6f * omega * std::cos(th);
        const float vl = std::sqrt(vx * vx + vz * vz) + 0.0001f;
        const float fx = vx / vl, fz = vz / vl;
        const float rx = -fz, rz = fx;
        const float phase = std::fmod(r(2209, l) + 0.35f * t, 1.0f);
        const float k = phase < 0.3f ? 0.7f * std::sin(4 * kPi * phase / 0.3f) : 0.12f * std::sin(1.3f * t + fl);
        const float n = 0.85f + 0.35f * r(2211, l);
        const auto at = [&](float along, float across, float lift) {
            return Vec3{p[0] + along * fx + across * rx, p[1] + lift, p[2] + along * fz + across * rz};
        };
        const Vec3 nose = at(0.22f, 0, 0), tail = at(-0.2f, 0, 0);
        const Vec3 sl = at(0, -0.45f * n, 0.1f + 0.15f * n * k), sr = at(0, 0.45f * n, 0.1f + 0.15f * n * k);
        const Vec3 wl = at(-0.12f, -n, 0.5f * n * k), wr = at(-0.12f, n, 0.5f * n * k);
        const Rgba body{0.8f, 0.82f, 0.86f, 0.97f}, wing{0.28f, 0.3f, 0.36f, 0.97f};
        ctx.triangle(3, nose, tail, sl, body);
        ctx.triangle(3, nose, tail, sr, body);
        ctx.triangle(3, sl, tail, wl, wing);
        ctx.triangle(3, sr, tail, wr, wing);
    }
}

void burners_and_pennants(Ctx& ctx) {
    const float t = ctx.t;
    for (int m = 0; m < 4; ++m) {
        const Burner& b = kBurners[m];
        const float fm = float(m), s = b.s;
        const float g = smooth01((value_noise(std::uint32_t(2301 + 17 * m), 4 * fm + 0.5f * t) - 0.3f) / 0.3f);
        const float w = 0.75f + 0.15f * value_noise(std::uint32_t(2302 + 17 * m), 7 * fm + 9 * t) + 0.1f * std::sin(fm + 27 * t);
        ctx.puff(5, {b.x, b.y + 1.1f * s, b.z - 0.2f}, 1.9f * s, 1.9f * s, {1, 0.5f, 0.12f, (0.22f + 0.18f * g) * w});
        ctx.puff(5, {b.x, b.y + s, b.z - 0.25f}, 0.9f * s, 1.1f * s, {1, 0.72f, 0.3f, (0.3f + 0.25f * g) * w});
        ctx.puff(5, {b.x, b.y, b.z - 0.2f}, 1.1f * s, 1.1f * s, {1, 0.55f, 0.15f, (0.3f + 0.2f * g) * w});
        ctx.puff(5, {b.x, b.y + 0.12f * s * (1 + g), b.z - 0.25f}, 0.18f * s, (0.28f + 0.35f * g) * s,
                 {1, 0.8f, 0.4f, 0.95f * w});
        ctx.puff(5, {b.x, b.y + 0.05f * s, b.z - 0.3f}, 0.08f * s, 0.12f * s, {0.8f, 0.9f, 1, 0.9f});
    }
    for (int f = 0; f < 3; ++f) {
        const Mast& m = kMasts[f];
        Vec3 a_prev{m.x, m.y + 0.4f, 9}, b_prev{m.x, m.y + 0.4f - 0.22f, 9};
        for (int c = 1; c <= 7; ++c) {
            const float u = float(c) / 7;
            const float psi = 1.3f * float(f) + 7 * t - 6 * u;
            const float sway = 0.16f * u * std::sin(psi), lift = 0.05f * std::sin(4 * u + 3 * t);
            const Vec3 a{m.x - 1.6f * u, m.y + 0.4f + lift, 9 + sway};
            const Vec3 b{a[0], a[1] - 0.22f * (1 - 0.85f * u), a[2]};
            const float d = 0.8f + 0.2f * std::sin(psi + 1.2f);
            const Rgba gold{0.95f * d, 0.78f * d, 0.22f * d, 1};
            ctx.triangle(3, a_prev, a, b, gold);
            ctx.triangle(3, a_prev, b, b_prev, gold);
            a_prev = a;
            b_prev = b;
        }
    }
}

void streaks_feathers_motes(Ctx& ctx) {
    const float t = ctx.t;
    for (int g = 0; g < 16; ++g) {
        const float period = 2.2f + 1.5f * r(2401, g);
        const float u = r(2403, g) + t / period;
        const float cf = std::floor(u);
        const int c = int(cf);
        const float phi = u - cf;
        const float x = 44 * phi - 22;
        const float y = 12 * r(2405 + c, g) - 3, z = 16 * r(2407 + c, g) - 14, len = 3 + 4 * r(2409 + c, g);
        ctx.beam(5, {x - 3, y, z}, {x - 3 + len, y + 0.15f * std::sin(float(g) + t), z}, 0.02f, 0.04f, {1, 1, 1, 0},
                 {1, 0.98f, 0.92f, 0.16f * std::sin(kPi * phi)});
    }
    for (int j = 0; j < 12; ++j) {
        const float fj = float(j);
        const float period = 9 + 5 * r(2501, j);
        const float phi = std::fmod(r(2503, j) + t / period, 1.0f);
        const float alpha = 0.9f * std::sin(kPi * phi);
        if (alpha <= kAlphaCut) continue;
        const Vec3 c{8 * r(2505, j) + 1.2f * std::sin(0.8f * t + fj) + 28 * phi - 18,
                     0.6f * std::sin(2 * fj + 1.9f * t) + 9 - 14 * phi, 14 * r(2507, j) - 12};
        const float spin = fj + 1.1f * std::sin(1.7f * t + fj);
        const float ex = std::cos(spin), ey = std::sin(spin);
        const float h = 0.055f * (0.4f + 0.6f * std::fabs(std::sin(fj + 2.3f * t)));
        const Vec3 a{c[0] - 0.22f * ex, c[1] - 0.22f * ey, c[2]}, b{c[0] + 0.22f * ex, c[1] + 0.22f * ey, c[2]};
        const Vec3 up{c[0] - h * ey, c[1] + h * ex, c[2]}, down{c[0] + h * ey, c[1] - h * ex, c[2]};
        const Rgba colour{1, 0.98f, 0.95f, alpha};
        ctx.triangle(3, a, b, up, colour);
        ctx.triangle(3, a, down, b, colour);
    }
    for (int c = 0; c < 50; ++c) {
        const float fc = float(c);
        const float alpha = 0.35f * (0.5f + 0.5f * std::sin((1.2f + r(2607, c)) * t + 2.3f * fc));
        ctx.puff(5, {24 * r(2601, c) - 12 + 1.5f * std::sin(0.13f * t + fc), 12 * r(2603, c) - 3.5f + 0.5f * std::sin(1.7f * fc + 0.2f * t),
                     12 * r(2605, c) - 10},
                 0.05f, 0.05f, {1, 0.9f, 0.65f, alpha});
    }
}

}  // namespace

void build(Ctx& ctx) {
    wall(ctx);
    sun(ctx);
    clouds(ctx);
    birds(ctx);
    burners_and_pennants(ctx);
    streaks_feathers_motes(ctx);
    ctx.offer_tint({1, 1, 0.97f}, {0.66f, 0.8f, 1.0f});
}

}  // namespace qel::scene_render::realm_hub::sky_hub
