/*
 * Turns bursts, combat accents and summon events into screen-space triangles. Points are projected
 * through both the current and the previous view, so a vertex carries where it is and where it
 * was. Triangles are appended to the caller's buffer and the number of vertices is returned, which
 * the caller uses to advance its write position. No state is kept between frames: shapes are
 * recomputed from age, and the variation among summon streaks from the event's seed. The burst and
 * accent functions do not check for space, so the caller has to reserve enough before calling
 * them.
 */
#include "runtime/renderer/effects/remade_game_effects/gore/gore_glow.h"

#include <algorithm>
#include <cmath>

namespace qel::effects {
namespace {

constexpr float kPi = 3.14159265f;

// The same pixel offset is added to the current and the previous head, so the recorded motion is
// that of the head alone; a caller whose shape also changes size overwrites `prev` afterwards.
// Depth comes from the head too, which keeps the shape parallel to the screen.
GoreVertex screen_vertex(const float* head, const float* prev_head, float ox, float oy, const float* colour,
                         float alpha, float u, float v) {
    GoreVertex w{};
    w.pos[0] = head[0] + ox, w.pos[1] = head[1] + oy, w.pos[2] = head[2];
    w.prev[0] = prev_head[0] + ox, w.prev[1] = prev_head[1] + oy;
    w.uv[0] = u, w.uv[1] = v;
    std::copy(colour, colour + 3, w.colour);
    w.alpha = alpha;
    return w;
}

}  // namespace

// These numbers must follow what draw_accent writes: kind 0 is one trail and four sparkle
// triangles (5 x 3 = 15), kind 1 three rays (9), kind 2 eight rays or four in low detail (24 or
// 12), kinds 3 and 4 two triangles for each of 16 or 8 segments (96 or 48). Another ray there
// needs a higher number here, or it writes past the reservation.
std::uint32_t accent_allowance(std::uint32_t kind, bool low) {
    switch (kind) {
    case 0: return 15;
    case 1: return 9;
    case 2: return low ? 12 : 24;
    case 3: case 4: return low ? 48 : 96;
    default: return 0;
    }
}

bool accents_low_detail(float load_scale, std::size_t accents) { return load_scale < 0.75f || accents > 16; }

std::uint32_t draw_burst_flash(const GorePass& pass, const GoreFrameInput& in, GoreVertex* out,
                               const gore::GoreBurst& b) {
    if (b.kind != 6 || in.time < b.birth) return 0;
    const float age = in.time - b.birth;
    if (!(age < 0.24f) || !pass.anchor(b.pos)) return 0;
    float c[3], p[3];
    if (!pass.project(in.view, b.pos, c) || !pass.project(in.previous, b.pos, p)) return 0;
    const float T = age / 0.24f;
    const float grow = 1.25f * T + 0.28f;
    // c[2] is the reciprocal view depth, so xscale * c[2] turns the world radius into pixels;
    // `grow` runs from 0.28 to 1.53 over the 0.24 s life.
    const float R = b.radius * grow * in.view.xscale * c[2];
    // The previous rim is taken 0.08 of the life earlier, not one frame earlier, so the outward
    // motion does not depend on the frame rate. At T = 0.5 the factors are 0.905 now and 0.805
    // before, giving Rp = 0.89 R.
    const float Rp = std::max((1.25f * std::max(T - 0.08f, 0.0f) + 0.28f) * R / grow, 0.1f);
    const float a = (1 - T) * (1 - T);
    std::uint32_t w = 0;
    auto rim = [&](float ang, float alpha) {
        const float cs = std::cos(ang), sn = std::sin(ang);
        GoreVertex v = screen_vertex(c, p, R * cs, R * sn, b.colour, alpha,
                                     (std::clamp(0.48f * cs + 0.5f, 0.0f, 1.0f) * 29 + 33.5f) / 128.0f,
                                     (std::clamp(0.48f * sn + 0.5f, 0.0f, 1.0f) * 29 + 65.5f) / 96.0f);
        v.prev[0] = p[0] + Rp * cs, v.prev[1] = p[1] + Rp * sn;
        return v;
    };
    // The blades start 30 degrees apart and cover 0.3 of that, 9 degrees, fading from the centre
    // to half alpha on one edge and to zero on the other.
    for (int k = 0; k < 12; ++k) {
        const float a0 = 2 * kPi * static_cast<float>(k) / 12, a1 = 2 * kPi * (static_cast<float>(k) + 0.3f) / 12;
        out[w++] = screen_vertex(c, p, 0, 0, b.colour, a, 0.375f, 0.8333333f);
        out[w++] = rim(a0, a / 2);
        out[w++] = rim(a1, 0);
    }
    return w;
}

std::uint32_t draw_accent(const GorePass& pass, const GoreFrameInput& in, GoreVertex* out, const gore::CombatAccent& ac,
                          bool low) {
    if (!pass.anchor(ac.pos)) return 0;
    std::uint32_t w = 0;
    if (ac.kind == 3 || ac.kind == 4) {
        const float D = ac.kind == 3 ? 0.36f : 0.32f;
        const float d = std::clamp(ac.age / D, 0.0f, 1.0f);
        // Kind 3 expands from 0.18 to 1 times the accent's scale; kind 4 contracts from 1.15 to
        // 0.3 world units and ignores the scale.
        const float R = ac.kind == 3 ? (0.18f + 0.82f * d) * ac.scale : 1.15f - 0.85f * d;
        const float r = 0.84f * R, alpha = 0.8f * (1 - d);
        const int segments = low ? 8 : 16, m = low ? 2 : 1;
        const GoreTables& tb = gore_tables();
        const float uvs[3][2] = {{0.375f, 0.8182292f}, {0.3840625f, 0.8514583f}, {0.3659375f, 0.8514583f}};
        auto point = [&](int dir, float radius, float* outp) {
            outp[0] = ac.pos[0] + tb.ring16[dir][0] * radius;
            outp[1] = ac.pos[1] + 0.08f;
            outp[2] = ac.pos[2] + tb.ring16[dir][1] * radius;
        };
        // The corners are collected first and copied out only when all three project, so a point
        // behind the near plane drops the whole triangle and the count stays a multiple of three.
        auto tri = [&](const float* p0, const float* p1, const float* p2) {
            const float* pts[3] = {p0, p1, p2};
            GoreVertex v[3];
            for (int i = 0; i < 3; ++i) {
                float s[3], q[3];
                if (!pass.project(in.view, pts[i], s) || !pass.project(in.previous, pts[i], q)) return;
                v[i] = GoreVertex{};
                std::copy(s, s + 3, v[i].pos);
                v[i].prev[0] = q[0], v[i].prev[1] = q[1];
                v[i].uv[0] = uvs[i][0], v[i].uv[1] = uvs[i][1];
                std::copy(ac.colour, ac.colour + 3, v[i].colour);
                v[i].alpha = alpha;
            }
            for (const GoreVertex& x : v) out[w++] = x;
        };
        // In low detail m = 2 takes every second direction of the 16-entry table; the modulo
        // brings the last segment back to entry 0 and closes the ring.
        for (int k = 0; k < segments; ++k) {
            float A[3], B[3], C[3], Dp[3];
            point((k * m) % 16, r, A);
            point((k * m) % 16, R, B);
            point(((k + 1) * m) % 16, r, C);
            point(((k + 1) * m) % 16, R, Dp);
            tri(A, B, C);
            tri(B, C, Dp);
        }
        return w;
    }
    if (ac.kind > 2) return 0;
    float head[3], prev[3];
    if (!pass.project(in.view, ac.pos, head) || !pass.project(in.previous, ac.pos, prev)) return 0;
    // Pixels per world unit at the head, clamped so that distant accents stay visible and close
    // ones do not fill the screen.
    const float P = std::clamp(in.view.xscale * head[2], 1.0f, 24.0f);
    const float* col = ac.colour;
    auto offset_of = [&](const float* world, float* d) {
        float s[3], q[3];
        if (!pass.project(in.view, world, s) || !pass.project(in.previous, world, q)) return false;
        d[0] = s[0] - head[0], d[1] = s[1] - head[1];
        return true;
    };
    if (ac.kind == 0) {
        const float h = std::max(1 - ac.age / 0.085f, 0.0f);
        // `dir` acts as a velocity here: the tail is where the spark was 0.047 s ago at first,
        // shortening to 0.023 s as h falls to zero at age 0.085.
        const float k = 0.023f + 0.024f * h;
        const float tail[3] = {ac.pos[0] - k * ac.dir[0], ac.pos[1] - k * ac.dir[1], ac.pos[2] - k * ac.dir[2]};
        float d[2];
        if (offset_of(tail, d)) {
            const float L = std::hypot(d[0], d[1]);
            // A trail seen end-on has almost no screen length, and dividing by it would give no
            // usable perpendicular.
            if (L > 0.01f) {
                const float hw = P * (0.09f + 0.13f * h) * ac.scale;
                const float n[2] = {-d[1] / L, d[0] / L};
                out[w++] = screen_vertex(head, prev, hw * n[0], hw * n[1], col, 0.75f, 0.375f, 0.8333333f);
                out[w++] = screen_vertex(head, prev, -hw * n[0], -hw * n[1], col, 0.75f, 0.375f, 0.8333333f);
                out[w++] = screen_vertex(head, prev, d[0], d[1], col, 0.135f, 0.375f, 0.8333333f);
            }
        }
        if (h > 0) {
            // Going back by the full age gives the starting point, so the sparkle stays at the
            // impact while the spark flies on.
            const float origin[3] = {ac.pos[0] - ac.age * ac.dir[0], ac.pos[1] - ac.age * ac.dir[1],
                                     ac.pos[2] - ac.age * ac.dir[2]};
            float o[2];
            if (offset_of(origin, o)) {
                for (int r = 0; r < 4; ++r) {
                    const float ang = static_cast<float>(r) * kPi / 2;
                    const float t[2] = {0.65f * P * std::cos(ang), 0.65f * P * std::sin(ang)};
                    const float tl = std::hypot(t[0], t[1]);
                    if (!(tl > 0.01f)) continue;
                    const float n[2] = {-t[1] / tl * 0.1f * P, t[0] / tl * 0.1f * P};
                    out[w++] = screen_vertex(head, prev, o[0] + n[0], o[1] + n[1], col, h, 0.375f, 0.8333333f);
                    out[w++] = screen_vertex(head, prev, o[0] - n[0], o[1] - n[1], col, h, 0.375f, 0.8333333f);
                    out[w++] = screen_vertex(head, prev, o[0] + t[0], o[1] + t[1], col, 0.18f * h, 0.375f, 0.8333333f);
                }
            }
        }
        return w;
    }
    const float T = ac.age / 0.16f;
    const float base_alpha = 1 - T, tip_alpha = 0.18f * (1 - T);
    // The rays of kind 1 point towards negative y (angles -2.55, -1.57 and -0.59), and this
    // positive offset pulls them back with the square of time, like a falling spray.
    const float drop = ac.kind == 1 ? 0.6f * P * T * T : 0.0f;
    const int rays = ac.kind == 1 ? 3 : (low ? 4 : 8);
    const float wf = ac.kind == 1 ? 0.11f : 0.16f;
    for (int k = 0; k < rays; ++k) {
        const float ang = ac.kind == 1 ? 0.98f * static_cast<float>(k) - 2.55f
                                       : 2 * kPi * static_cast<float>(k) / static_cast<float>(rays);
        const float c = std::cos(ang), s = std::sin(ang);
        const float beta[2] = {T * P * c, T * P * s + drop};
        const float tau[2] = {0.45f * P * c, 0.45f * P * s};
        if (!(std::hypot(tau[0], tau[1]) > 0.01f)) continue;
        const float n[2] = {-s * wf * P, c * wf * P};
        out[w++] = screen_vertex(head, prev, beta[0] + n[0], beta[1] + n[1], col, base_alpha, 0.375f, 0.8333333f);
        out[w++] = screen_vertex(head, prev, beta[0] - n[0], beta[1] - n[1], col, base_alpha, 0.375f, 0.8333333f);
        out[w++] = screen_vertex(head, prev, beta[0] + tau[0], beta[1] + tau[1], col, tip_alpha, 0.375f, 0.8333333f);
    }
    return w;
}

std::uint32_t draw_summon(const GorePass& pass, const GoreFrameInput& in, GoreVertex* out,
                          const gore::SummonEvent& e, std::uint32_t room) {
    // Bounds the step used for the previous head position, so a zero or very long frame time still
    // gives a usable motion.
    const float dtp = std::clamp(in.dt, 1.0f / 240.0f, 0.1f);
    const float age = in.time - e.birth;
    if (!(age >= 0 && age < 1.1f) || !pass.anchor(e.pos)) return 0;
    const float height = e.monster_size;
    const float yc = e.pos[1] + 0.5f * height;
    const float R = std::max(0.6f * height, e.size);
    const float head_colour[3] = {std::min(0.5f * e.colour[0] + 0.5f, 1.0f), std::min(0.5f * e.colour[1] + 0.5f, 1.0f),
                                  std::min(0.5f * e.colour[2] + 0.5f, 1.0f)};
    std::uint32_t w = 0;
    for (std::uint32_t k = 0; k < 20; ++k) {
        // Reseeding per streak makes its path the same in each frame without storing it, and
        // skipping one streak leaves the others unchanged. The order of the four draws is part of
        // the look.
        GoreRandom rnd((e.seed + k * 0x85EBCA6Bu) | 1u);
        const float u1 = rnd.uniform(), u2 = rnd.uniform(), u3 = rnd.uniform(), u4 = rnd.uniform();
        const float life = 0.45f + 0.4f * u4;
        if (!(age < life)) continue;
        const float th = 2 * kPi * u1;
        const float vr = 0.5f * R * (2.5f + 4.5f * u2), vy = 0.5f * height * (2 + 5 * u3);
        auto at = [&](float tau, float* p) {
            p[0] = e.pos[0] + vr * std::cos(th) * tau;
            // Starts at 0.3 of the height above the event position and follows a parabola scaled
            // by height, so large and small creatures get the same arc in proportion.
            p[1] = yc - 0.2f * height + vy * tau - 4.5f * height * tau * tau;
            p[2] = e.pos[2] + vr * std::sin(th) * tau;
        };
        float h[3], hp[3], t[3];
        at(age, h);
        at(std::max(age - dtp, 0.0f), hp);
        // The tail lies 0.1 s behind on the same path; clamping to zero keeps it at the start
        // while the streak is younger than that.
        at(std::max(age - 0.1f, 0.0f), t);
        float hs[3], hps[3], ts[3], tps[3];
        if (!pass.project(in.view, h, hs) || !pass.project(in.previous, hp, hps) || !pass.project(in.view, t, ts) ||
            !pass.project(in.previous, t, tps))
            continue;
        const float W = std::min(std::max(in.view.xscale * height * 0.016f * hs[2], 0.5f), 1.8f);
        // w grows by three only after this test, so it cannot exceed `room` and the unsigned
        // subtraction cannot wrap.
        if (room - w < 3) break;
        const float dx = ts[0] - hs[0], dy = ts[1] - hs[1];
        const float L = std::hypot(dx, dy);
        if (!(L > 0.05f)) continue;
        const float n[2] = {-dy / L, dx / L};
        const float alpha = 1 - age / life;
        out[w++] = screen_vertex(hs, hps, W * n[0], W * n[1], head_colour, alpha, 0.375f, 0.8333333f);
        out[w++] = screen_vertex(hs, hps, -W * n[0], -W * n[1], head_colour, alpha, 0.375f, 0.8333333f);
        // Built by hand because the tail has its own depth and previous position, the latter being
        // the same world point seen through the previous view.
        GoreVertex tail{};
        std::copy(ts, ts + 3, tail.pos);
        tail.prev[0] = tps[0], tail.prev[1] = tps[1];
        tail.uv[0] = 0.375f, tail.uv[1] = 0.8333333f;
        std::copy(e.colour, e.colour + 3, tail.colour);
        tail.alpha = 0;
        out[w++] = tail;
    }
    return w;
}

}  // namespace qel::effects
