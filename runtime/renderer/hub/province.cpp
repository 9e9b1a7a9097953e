// The province portal: a warm light low on the +x side with its glows,
// flares, fanned rays and ground shafts, chimney smoke, lit windows and a
// lantern, two windmills' turning sails with their drifting glints, a band
// of billowing clouds, mist and haze, dark foreground shadows, blue wisps
// with their reflections and trails, circling birds, dust, and the warm
// screen tint.
#include <algorithm>
#include <cmath>

#include "runtime/renderer/hub/portals.h"

namespace qel::scene_render::realm_hub {

namespace {

constexpr float kPi = 3.14159265f;

constexpr Vec3 kLight{7.5f, -2.75f, 0.8f};
constexpr Vec3 kRayStart{7.5f, -2.45f, 0.8f};
constexpr Vec3 kChimneys[2] = {{6.6f, -3.6f, -2.5f}, {-14.5f, -3.8f, -1.5f}};
constexpr Vec3 kWindows[4] = {{1.3f, -2.7f, -1.0f}, {1.7f, 1.0f, -0.8f}, {-11.3f, -3.7f, -1.6f}, {-11.4f, -1.5f, -1.5f}};
constexpr Vec3 kMill1{0, 0, 0};
constexpr Vec3 kMill2{-11.2f, -2.5f, -1.0f};

struct Province {
    Ctx& ctx;
    float t, g, wind;
    Vec3 eye;

    float r(int key, int i) const { return hub_rand(ctx.seed + std::uint32_t(key), i); }
};

Vec3 plus(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

void light(Province& p) {
    Ctx& ctx = p.ctx;
    const float t = p.t, g = p.g;
    ctx.puff(5, {8.5f, -2.35f, -0.8f}, 7, 3, {1, 0.5f, 0.18f, 0.18f * g});
    ctx.puff(5, {7.5f, -2.75f, -0.8f}, 3.6f, 2.2f, {1, 0.64f, 0.26f, 0.3f * g});
    ctx.puff_always(5, kLight, 1.1f, 1.1f, {1, 0.84f, 0.52f, 0.75f});
    ctx.puff_always(5, kLight, 0.55f, 0.55f, {1, 0.97f, 0.85f, 1});
    const NearImage q = near_image(p.eye, kLight, -21);
    const NearImage q2 = near_image(p.eye, {3.5f, -3.4f, -1.2f}, -21);
    const float s = q.s;
    ctx.puff(1, plus(q.p, {0, 0.3f * s, 0}), 9 * s, 2.6f * s, {1, 0.52f, 0.22f, 0.16f * g});
    ctx.puff_always(1, plus(q.p, {-3 * s, -0.6f * s, 0}), 12 * s, 1.4f * s, {1, 0.45f, 0.25f, 0.08f});
    ctx.puff(1, q2.p, 8 * q2.s, 0.9f * q2.s, {1, 0.55f, 0.2f, 0.1f * g});
    for (int i = 0; i < 32; ++i) {
        const float fi = float(i);
        const float a = (fi + 0.5f) * 1.9f / 32 - 0.9f + 0.04f * std::sin(1.7f * fi + 0.12f * t);
        const float len = 12 + 12 * p.r(1, i) + 2 * std::sin(0.19f * t + fi);
        const Vec3 end{7.5f + 1.2f * len * std::sin(a), -2.45f + 0.5f * len * std::cos(a),
                       a < 0 ? 2.1f : -1.2f - 1.5f * std::sin(a)};
        const float al = (0.45f + 0.55f * value_noise(std::uint32_t(7100 + i), 3.3f * fi + 0.3f * t)) *
                         (0.14f + 0.16f * p.r(2, i)) * g;
        const Rgba c0{1, 0.76f, 0.4f, al}, c1{0.95f, 0.4f, 0.45f, 0};
        const float w1 = 1.2f + 2 * p.r(3, i);
        if (a < 0) {
            ctx.beam(5, kRayStart, end, 0.15f, w1, c0, c1);
        } else {
            const NearImage from = near_image(p.eye, kRayStart, -9), to = near_image(p.eye, end, -9);
            ctx.beam(5, from.p, to.p, 0.15f * from.s, w1 * to.s, c0, c1);
        }
    }
    for (int i = 0; i < 6; ++i) {
        const float fi = float(i);
        ctx.beam(1, kLight, {0.5f + 2.4f * fi + 0.8f * std::sin(2 * fi + 0.07f * t), -4 + 0.6f * std::sin(1.3f * fi), -27},
                 0.4f, 3, {1, 0.72f, 0.4f, 0.14f * (0.55f + 0.45f * value_noise(std::uint32_t(7200 + i), 5.1f * fi + 0.25f * t))},
                 {1, 0.55f, 0.35f, 0});
    }
    ctx.puff_always(5, {-10.6f, -2.6f, -1.4f}, 0.8f, 2.4f, {1, 0.5f, 0.18f, 0.07f});
}

void village(Province& p) {
    Ctx& ctx = p.ctx;
    const float t = p.t;
    for (int c = 0; c < 2; ++c) {
        const Vec3& o = kChimneys[c];
        for (int i = 0; i < 16; ++i) {
            const float d = std::fmod(float(i) / 16 + t / 7, 1.0f);
            const float w0 = 0.35f + 1.9f * d, u = 1 - d;
            const float a = 0.5f * smooth01(d / 0.12f) * (1 - smooth01(2 * (d - 0.5f))) *
                            (0.8f + 0.2f * std::sin(2.1f * float(i)));
            ctx.puff(3, {o[0] + 0.35f * std::sin(2 * float(c) + 7 * d + 0.9f * t) + 2.6f * p.wind * d * d, o[1] + 5.5f * d, o[2]},
                     w0, 0.85f * w0, {0.2f + 0.22f * u, 0.18f + 0.1f * u, 0.24f - 0.02f * u, a}, 2 * d + float(i));
        }
    }
    for (int i = 0; i < 4; ++i) {
        const float fi = float(i);
        const float f = 0.78f + 0.14f * value_noise(std::uint32_t(7300 + i), 13 * fi + 6 * t) + 0.08f * std::sin(5 * fi + 19 * t);
        ctx.puff(5, kWindows[i], 0.7f, 0.7f, {1, 0.48f, 0.12f, 0.16f * f});
        ctx.puff(5, kWindows[i], 0.1f, 0.17f, {1, 0.8f, 0.42f, 0.95f * f});
    }
    const float f = 0.78f + 0.14f * value_noise(7309, 6 * t + 117) + 0.08f * std::sin(19 * t + 45);
    ctx.puff(5, {-2.2f, -3.6f, -20.8f}, 2.2f, 0.6f, {1, 0.5f, 0.15f, 0.12f * f});
    ctx.puff(5, {-2.2f, -2, -21}, 0.9f, 0.9f, {1, 0.52f, 0.16f, 0.25f * f});
    ctx.puff_always(5, {-2.2f, -2, -21}, 0.12f, 0.16f, {1, 0.9f, 0.6f, 1});
}

void mills(Province& p) {
    Ctx& ctx = p.ctx;
    const float t = p.t, w = p.wind;
    province_sails(ctx, kMill1, 2.7f, {0.87f, 0, -0.49f}, 0.55f + 0.25f * w, 0.3f, 0.17f);
    province_sails(ctx, kMill2, 2.0f, {0.96f, 0, -0.28f}, 0.65f + 0.25f * w, 1.1f, 0.12f);
    for (int i = 0; i < 36; ++i) {
        const float life = std::fmod(p.r(11, i) + t / (3.5f + 2.5f * p.r(10, i)), 1.0f);
        const bool second = i % 3 == 0;
        const float rho = second ? 1.9f : 2.6f;
        const Vec3& h = second ? kMill2 : kMill1;
        const float phi = 2 * kPi * p.r(12, i);
        ctx.puff(5, {h[0] + rho * std::cos(phi) + life * (3 * w + 2.5f),
                     h[1] + 0.9f * rho * std::sin(phi) + 0.3f * std::sin(9 * life + float(i)) - 1.6f * life, h[2] - 0.8f},
                 0.035f, 0.035f, {1, 0.8f, 0.45f, 0.45f * std::sin(kPi * life)});
    }
}

void skies(Province& p) {
    Ctx& ctx = p.ctx;
    const float t = p.t;
    for (int i = 0; i < 10; ++i) {
        const float x = std::fmod(34 * p.r(85, i) + (0.1f + 0.07f * p.r(86, i)) * t + 170, 34.0f) - 17;
        const float a = 0.36f * smooth01((x + 17) / 5.5f) * (1 - smooth01((x - 11.5f) / 5.5f));
        const float k = 0.55f + 0.45f * std::max(0.0f, 1 - std::fabs(x - 6) / 14);
        ctx.puff(0, {x, 3.2f + 5.2f * p.r(87, i), 3 + 1.8f * p.r(88, i)}, 3.6f + 2.6f * p.r(89, i),
                 1.05f + 0.55f * p.r(90, i), {0.52f + 0.4f * k, 0.26f + 0.28f * k, 0.34f + 0.1f * k, a},
                 0.04f * std::sin(1.5f * float(i)), 3, std::uint8_t((180 + 11 * i) % 256));
    }
    for (int i = 0; i < 20; ++i) {
        const float fi = float(i);
        const float x = std::fmod(9 * p.r(20, i) + (0.11f + 0.07f * p.r(21, i)) * t + 81, 9.0f) - 12.2f;
        const float a = 0.44f * (0.68f + 0.32f * std::sin(1.9f * fi + 0.3f * t)) * smooth01((x + 12.2f) / 1.7f) *
                        (1 - smooth01((x + 4.8f) / 1.6f));
        ctx.puff(2, {x, -4.25f + 0.45f * p.r(23, i) + 0.12f * std::sin(0.4f * t + fi), -10.2f + 2.2f * p.r(22, i)},
                 1.9f + 1.8f * p.r(24, i), 0.55f + 0.32f * p.r(25, i), {0.68f, 0.64f, 0.66f, a}, 0.04f * std::sin(fi), 2,
                 std::uint8_t((10 + 7 * i) % 256));
    }
    for (int i = 0; i < 18; ++i) {
        const float fi = float(i);
        const float x = std::fmod(30 * p.r(26, i) + 0.13f * t + 150, 30.0f) - 17;
        const float a = 0.34f * (0.7f + 0.3f * std::sin(fi + 0.2f * t)) * smooth01((x + 17) / 5) *
                        (1 - smooth01((x - 8) / 5));
        const float y27 = p.r(27, i);
        ctx.puff(2, {x, -5 + 0.95f * y27, -24.5f + 2 * p.r(28, i)}, 4.6f + 3.4f * p.r(29, i), 1.15f + 0.4f * y27,
                 {0.8f, 0.5f, 0.34f, a}, 0.03f * std::sin(fi), 2, std::uint8_t((80 + 9 * i) % 256));
    }
    for (int i = 0; i < 7; ++i) {
        const float fi = float(i);
        ctx.puff(2, {-17 + 1.9f * fi + 0.8f * std::sin(1.3f * fi + 0.11f * t), -4.9f + 0.5f * float(i % 2),
                     -28.5f + 1.2f * std::sin(1.7f * fi)},
                 3.8f, 1.2f, {0.62f, 0.38f, 0.3f, 0.3f * (0.75f + 0.25f * std::sin(0.23f * t + fi))}, 0, 2,
                 std::uint8_t((140 + 13 * i) % 256));
    }
    for (int i = 0; i < 12; ++i) {
        const float fi = float(i);
        ctx.puff_always(3, {-17 + 2.6f * fi + 0.6f * std::sin(1.7f * fi + 0.15f * t), -8.2f, -29 + 1.5f * std::sin(2.3f * fi)},
                        4.4f, 1.6f, {0.07f, 0.04f, 0.04f, 0.8f});
    }
}

void wisps(Province& p) {
    Ctx& ctx = p.ctx;
    const float t = p.t;
    for (int j = 0; j < 6; ++j) {
        const float fj = float(j);
        const float s = std::max(0.0f, std::sin(kPi * std::min(1.0f, 2.2f * std::fmod(t / (3 + 0.7f * fj) + 0.31f * fj, 1.0f))));
        const float pulse = 0.35f + 0.65f * s * s * s;
        for (int k = 0; k < 5; ++k) {
            const float tk = t - 0.1f * float(k);
            const Vec3 at{-8.2f + 6 * (value_noise(std::uint32_t(7400 + j), 0.18f * tk + 9 * fj) - 0.5f),
                          -3.7f + 0.45f * std::sin((0.9f + 0.3f * fj) * tk + 2 * fj),
                          -9.6f + 0.8f * (value_noise(std::uint32_t(7500 + j), 0.16f * tk + 4 * fj) - 0.5f)};
            if (k == 0) {
                ctx.puff(5, at, 0.75f, 0.75f, {0.3f, 0.85f, 1, 0.26f * pulse});
                ctx.puff(5, {at[0], at[1] - 0.5f, at[2]}, 0.9f, 0.12f, {0.3f, 0.8f, 1, 0.18f * pulse});
                ctx.puff(5, at, 0.13f, 0.13f, {0.7f, 1, 1, 0.95f * pulse});
            } else {
                ctx.puff(5, at, 0.13f, 0.13f, {0.7f, 1, 1, 0.95f * 0.45f * (1 - float(k) / 5) * pulse});
            }
        }
    }
}

void birds(Province& p) {
    Ctx& ctx = p.ctx;
    const float t = p.t;
    const Rgba ink{0.03f, 0.025f, 0.04f, 0.95f};
    for (int i = 0; i < 9; ++i) {
        const float rho = 4 + 5 * p.r(30, i);
        float omega = 0.22f + 0.18f * p.r(31, i);
        if (i % 3 == 0) omega = -omega;
        const float th = 2 * kPi * p.r(32, i) + omega * t;
        const Vec3 c{-4.5f + 1.3f * rho * std::cos(th), 3 + 5 * p.r(33, i) + 0.5f * std::sin(0.6f * t + float(i)),
                     -2 + 2.6f * std::sin(th)};
        const float vx = -1.3f * rho * omega * std::sin(th), vz = 2.6f * omega * std::cos(th);
        const float l = std::sqrt(vx * vx + vz * vz) + 0.0001f;
        const Vec3 fw{vx / l, 0, vz / l}, rt{-vz / l, 0, vx / l};
        const float b = std::fmod(p.r(34, i) + 0.35f * t, 1.0f) < 0.55f
                            ? std::sin((7 + 2 * p.r(35, i)) * t + float(i))
                            : 0.15f;
        const float s = 0.7f + 0.25f * p.r(36, i);
        const auto at = [&](float along, float across, float lift) {
            return Vec3{c[0] + along * fw[0] + across * rt[0], c[1] + lift, c[2] + along * fw[2] + across * rt[2]};
        };
        const Vec3 nose = at(0.3f, 0, 0.03f), tail = at(-0.32f, 0, 0);
        const Vec3 root_l = at(0.06f, -0.45f * s, 0.1f + 0.25f * b * s), root_r = at(0.06f, 0.45f * s, 0.1f + 0.25f * b * s);
        const Vec3 tip_l = at(-0.12f, -s, 0.45f * b * s), tip_r = at(-0.12f, s, 0.45f * b * s);
        ctx.triangle(3, nose, tail, root_l, ink);
        ctx.triangle(3, nose, tail, root_r, ink);
        ctx.triangle(3, root_l, tail, tip_l, ink);
        ctx.triangle(3, root_r, tail, tip_r, ink);
        ctx.puff_always(3, nose, 0.07f, 0.06f, ink);
    }
}

void dust(Province& p) {
    Ctx& ctx = p.ctx;
    const float t = p.t;
    for (int i = 0; i < 80; ++i) {
        const float fi = float(i);
        const float x = std::fmod(30 * p.r(41, i) + (0.5f + 0.6f * p.r(40, i)) * t * (0.6f * p.wind + 0.6f) + 270, 30.0f) - 16;
        const float y = -4.5f + 8 * p.r(42, i) + 0.6f * std::sin((0.5f + 0.4f * p.r(43, i)) * t + 1.7f * fi);
        const float z = -12 + 11 * p.r(44, i);
        const float v = std::clamp((value_noise(std::uint32_t(7600 + i), 3.7f * fi + 0.8f * t) - 0.6f) / 0.35f, 0.0f, 1.0f);
        const float a = (0.45f + 0.45f * smooth01(v)) * smooth01((x + 16) / 3) * (1 - smooth01((x - 11) / 3));
        if (i % 4 == 0) ctx.puff(5, {x, y, z}, 0.07f, 0.07f, {1, 0.7f, 0.32f, 0.7f * a});
        else ctx.puff(5, {x, y, z}, 0.045f, 0.045f, {1, 0.95f, 0.85f, 0.55f * a});
    }
}

}  // namespace

Vec3 local_eye(const Ctx& ctx) {
    const Vec3 d{ctx.eye[0] - ctx.anchor[0], ctx.eye[1] - ctx.anchor[1], ctx.eye[2] - ctx.anchor[2]};
    return {scene::dot3(d, ctx.side), scene::dot3(d, ctx.up), scene::dot3(d, ctx.out)};
}

NearImage near_image(const Vec3& eye, const Vec3& p, float depth) {
    float s = (depth - eye[2]) / (p[2] - eye[2]);
    if (s < 0.05f) s = 0.05f;
    else if (s > 1) s = 1;
    return {{eye[0] + s * (p[0] - eye[0]), eye[1] + s * (p[1] - eye[1]), eye[2] + s * (p[2] - eye[2])}, s};
}

void province_sails(Ctx& ctx, const Vec3& hub, float length, const Vec3& axis, float rate, float phase, float alpha) {
    const float e = rate > 0 ? 1.0f : -1.0f;
    const float base = rate * ctx.t + phase;
    constexpr float kTrail[4] = {1, 0.45f, 0.3f, 0.15f};
    for (int m = 0; m < 4; ++m) {
        const float arm = base + float(m) * kPi / 2;
        for (int copy = 0; copy < 4; ++copy) {
            const float th = arm - 0.1f * float(copy) * e;
            const float co = std::cos(th), si = std::sin(th);
            const Vec3 d{axis[0] * co, si, axis[2] * co}, n{-axis[0] * si, co, -axis[2] * si};
            Vec3 a, b, c, q;
            for (int k = 0; k < 3; ++k) {
                const float in = hub[k] + 0.12f * length * d[k], tip = hub[k] + length * d[k];
                a[k] = in - 0.035f * length * n[k];
                b[k] = tip - 0.11f * length * n[k];
                c[k] = tip + 0.11f * length * n[k];
                q[k] = in + 0.035f * length * n[k];
            }
            fp::quad_local(ctx, 3, a, b, c, q, {0.42f, 0.3f, 0.22f, kTrail[copy] * alpha});
        }
    }
}

void province(Ctx& ctx) {
    const float t = ctx.t;
    Province p{ctx, t, 0.9f + 0.06f * std::sin(0.8f * t) + 0.04f * std::sin(2.3f * t + 1),
               0.6f + 0.4f * std::sin(0.23f * t) * std::sin(0.09f * t + 0.5f), local_eye(ctx)};
    light(p);
    village(p);
    mills(p);
    skies(p);
    wisps(p);
    birds(p);
    dust(p);
    ctx.offer_tint({1, 0.76f, 0.46f}, {0.16f, 0.07f, 0.07f});
}

}  // namespace qel::scene_render::realm_hub
