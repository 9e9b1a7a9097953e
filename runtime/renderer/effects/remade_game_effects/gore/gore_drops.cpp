/*
 * Builds the triangles for drops and ribbons from launch values alone: no simulation state is
 * kept, and gore_ballistic recomputes each point from a start, a velocity and a time. A drop's
 * life is split at its flight time, with the streak covering the ages before it and the splat the
 * ages from it on, so the two never draw the same drop in one frame. The moving shapes are
 * evaluated a second time one frame step earlier and projected with the previous view, which fills
 * the `prev` position of their vertices. A result of 0 means the item is left out of this frame.
 */
#include "runtime/renderer/effects/remade_game_effects/gore/gore_drops.h"

#include <algorithm>
#include <cmath>

namespace qel::effects {
namespace {

constexpr float kPi = 3.14159265f;

// The step back to the previous position is at least 1/120 s, so a zero or tiny `dt` still gives
// moving items a separate earlier point.
float frame_step(const GoreFrameInput& in) { return std::max(in.dt, 1.0f / 120.0f); }

// These material numbers darken with age and are drawn lit in the splat; the others keep their
// colour unchanged.
bool wet(gore::GoreMaterial m) {
    const unsigned k = static_cast<unsigned>(m);
    return k == 0 || k == 1 || k == 7;
}

}  // namespace

// `c` is half the gravity, as in p + vt - gt²/2; a gravity of zero or less falls back to 10, the
// same as a gravity of 20. From height 1 with upward speed 2, tau 0.5 gives 1 + 1 - 2.5 = -0.5,
// which a floor of 0 raises to 0. Only the height is limited: x and z keep moving after the floor
// is reached, so callers must cap tau themselves.
void gore_ballistic(const float* p0, const float* v, float floor, float gravity, float tau, float out[3]) {
    const float c = gravity > 0 ? gravity / 2 : 10.0f;
    out[0] = p0[0] + v[0] * tau;
    out[1] = std::max(p0[1] + v[1] * tau - c * tau * tau, floor);
    out[2] = p0[2] + v[2] * tau;
}

std::uint32_t draw_drop_splat(const GorePass& pass, const GoreFrameInput& in, GoreVertex* out,
                              const gore::GoreDrop& d) {
    // Time since landing; while it is negative the drop is still in the air and belongs to
    // draw_drop_streak.
    const float tau = in.time - d.birth - d.flight;
    if (tau < 0 || d.transient != 0) return 0;
    float q[3];
    gore_ballistic(d.pos, d.vel, d.ground, d.gravity, std::max(d.flight, 0.0f), q);
    if (!pass.anchor(q)) return 0;
    // The splat spreads from 28% to full size in 0.12 s, fast at first: halfway, at 0.06 s, it is
    // (1 - 0.125) * 0.72 + 0.28 = 0.91 of full size.
    const float g = tau <= 0 ? 0.0f : (1 - std::pow(1 - std::min(tau / 0.12f, 1.0f), 3.0f)) * 0.72f + 0.28f;
    const float speed = std::hypot(d.vel[0], d.vel[2]);
    // Stretch along the travel, from 1 for a vertical fall up to 2.85. A horizontal speed of 5
    // gives 1.8, and the cap is reached at about 11.6.
    const float e = 1 + std::min(0.16f * speed, 1.85f);
    const float S = 1.15f * g * d.size;

    float c[3] = {d.colour[0], d.colour[1], d.colour[2]};
    float boost = 0, rim = 1;
    bool lit = false;
    if (wet(d.material)) {
        // Drying runs from 2 s to 15 s after landing on a smooth curve; at 8.5 s `k` is 0.5. The
        // colour, `boost` and `rim` below all follow this one value, so they change together.
        const float dd = std::clamp((tau - 2) / 13, 0.0f, 1.0f);
        const float k = dd * dd * (3 - 2 * dd);
        if (d.material == gore::GoreMaterial::flesh) {
            // Flesh is darkened at once, and its dry colour is then derived from the darkened one,
            // so the order of these two steps matters.
            c[0] *= 0.78f, c[1] *= 0.55f, c[2] *= 0.55f;
            const float dry[3] = {0.42f * c[0] + 0.045f, 0.55f * c[1] + 0.022f, 0.55f * c[2] + 0.018f};
            for (int i = 0; i < 3; ++i) c[i] += (dry[i] - c[i]) * k;
        } else {
            for (float& ch : c) ch += (0.62f * ch - ch) * k;
        }
        boost = 0.16f * (1 - k);
        rim = 0.9f - 0.2f * k;
        lit = true;
    }
    // Without horizontal speed there is no direction to normalise, so the x axis stands in and the
    // division by zero is avoided.
    const float dx = speed > 0.001f ? d.vel[0] / speed : 1.0f, dz = speed > 0.001f ? d.vel[2] / speed : 0.0f;
    const float centre[3] = {q[0], q[1] + 0.002f, q[2]};
    const GoreTables& tb = gore_tables();
    // Restarting the generator from the drop's seed on each call keeps the ragged outline the same
    // from frame to frame.
    GoreRandom rnd(d.seed);
    float pts[6][3];
    for (int k = 0; k < 6; ++k) {
        const float r = 0.76f + 0.44f * rnd.uniform();
        const float hx = tb.hex[k][0], hz = tb.hex[k][1];
        // The outline is also pushed forward by 0.38 * (e - 1), so most of the splat lies ahead of
        // the impact. With e = 2 and r = 1, a corner at hx = 1 lands at 2.38 S and one at hx = -1
        // at -1.62 S, while the width shrinks to 0.71.
        const float along = (hx * e + 0.38f * (e - 1)) * S * r;
        const float across = hz * S * r / std::sqrt(e);
        pts[k][0] = centre[0] + dx * along - dz * across;
        pts[k][1] = centre[1];
        pts[k][2] = centre[2] + dz * along + dx * across;
    }
    return pass.emit_fan(out, centre, pts, tb.hex_uv, 6, c, 0.88f, d.material, boost, rim, lit);
}

std::uint32_t draw_drop_streak(const GorePass& pass, const GoreFrameInput& in, GoreVertex* out,
                               const gore::GoreDrop& d) {
    const float a = in.time - d.birth;
    // Written as a negated range so that a NaN age is rejected too.
    if (!(a >= 0 && a < d.flight)) return 0;
    float head[3], tail[3], prev[3];
    gore_ballistic(d.pos, d.vel, d.ground, d.gravity, a, head);
    if (!pass.anchor(head)) return 0;
    const float step = frame_step(in);
    // The tail is the drop's place 0.035 s ago. Near launch the time is held at 0, so the streak
    // grows out of the start point instead of reaching behind it.
    gore_ballistic(d.pos, d.vel, d.ground, d.gravity, std::min(std::max(a - 0.035f, 0.0f), d.flight), tail);
    gore_ballistic(d.pos, d.vel, d.ground, d.gravity, std::min(std::max(a - step, 0.0f), d.flight), prev);
    float hs[3], ts[3], ps[3];
    if (!pass.project(in.view, head, hs) || !pass.project(in.previous, prev, ps) || !pass.project(in.view, tail, ts))
        return 0;
    // Half-width on screen, kept at 0.45 or more so that distant drops do not vanish between
    // pixels.
    const float s = std::max(d.size * in.view.xscale * hs[2], 0.45f);
    // Ratio of the previous projected size to the current one. It scales the corner offsets in
    // `prev`, so a drop coming closer also carries the motion of its edges.
    const float k = d.size * in.previous.xscale * ps[2] / std::max(s, 0.001f);
    const float fx = hs[0] - ts[0], fy = hs[1] - ts[1];
    const float L = std::hypot(fx, fy);
    const float dir[2] = {L >= 0.001f ? fx / L : 0.0f, L >= 0.001f ? fy / L : -1.0f};
    const float p[2] = {-dir[1], dir[0]};
    // The tail length stays between 1.15 and 8.5 half-widths: with s = 2, a measured 1 becomes 2.3
    // and a measured 30 becomes 17.
    const float lc = std::clamp(L, 1.15f * s, 8.5f * s);
    const unsigned cell = std::min(static_cast<unsigned>(d.material), 9u);
    // Texel corner of the material's atlas cell, four cells to a row: cell 6 gives column 2, row
    // 1, so (64, 32).
    const float u0 = 32.0f * static_cast<float>(cell & 3u), v0 = 32.0f * static_cast<float>((cell & 12u) / 4);

    auto vertex = [&](float ox, float oy, float u, float v, const float* colour, float alpha) {
        GoreVertex w{};
        w.pos[0] = hs[0] + ox, w.pos[1] = hs[1] + oy, w.pos[2] = hs[2];
        w.prev[0] = ps[0] + ox * k, w.prev[1] = ps[1] + oy * k;
        w.uv[0] = (u0 + u) / 128.0f, w.uv[1] = (v0 + v) / 96.0f;
        std::copy(colour, colour + 3, w.colour);
        w.alpha = alpha;
        return w;
    };
    const float tip_colour[3] = {std::min(1.28f * d.colour[0] + 0.04f, 1.0f), std::min(1.15f * d.colour[1], 1.0f),
                                 std::min(1.15f * d.colour[2], 1.0f)};
    const GoreVertex left = vertex(0.85f * s * p[0], 0.85f * s * p[1], 27.6f, 16, d.colour, 0.88f);
    const GoreVertex right = vertex(-0.85f * s * p[0], -0.85f * s * p[1], 4.4f, 16, d.colour, 0.88f);
    // Two triangles share the left-right edge: a short bright one towards the head and a long one
    // whose alpha falls to 0.24 at the tail.
    out[0] = vertex(0.92f * s * dir[0], 0.92f * s * dir[1], 16, 4.4f, tip_colour, 0.96f);
    out[1] = left;
    out[2] = right;
    out[3] = left;
    out[4] = vertex(-lc * dir[0], -lc * dir[1], 16, 27.6f, d.colour, 0.24f);
    out[5] = right;
    return 6;
}

std::uint32_t draw_ribbon(const GorePass& pass, const GoreFrameInput& in, GoreVertex* out, const gore::GoreRibbon& r) {
    // The spawners keep the fluid's material in `bright`; the wobble's phase
    // is the seed's low byte.
    const auto material = static_cast<gore::GoreMaterial>(r.bright);
    const auto phase = static_cast<float>(r.seed & 0xFFu);
    const float a = in.time - r.birth;
    const float D = r.spurt, lag = r.fall;
    if (!(a > 0 && a < D + lag)) return 0;
    // `h` is the flight time of the head and `q` that of the tail. With a spurt of 0.5 and a lag
    // of 0.2, age 0.3 spans 0.1 to 0.3, age 0.6 spans 0.4 to 0.5, and at 0.7 the two meet and the
    // ribbon ends.
    const float h = std::min(a, D), q = std::max(a - lag, 0.0f);
    if (!(h - q >= 0.012f)) return 0;
    const float step = frame_step(in);
    float cur[9][3], prv[9][3], u[9];
    for (int j = 0; j < 9; ++j) {
        u[j] = static_cast<float>(j) / 8.0f;
        const float tau = q + (h - q) * u[j], taup = std::max(tau - step, 0.0f);
        // The wobble is zero at the head and grows towards the tail. The factor 0.02454 is 2π/256,
        // so the phase byte covers one full turn. The same offset goes on the current and the
        // previous point, so it adds no motion of its own.
        const float wob = (1 - u[j]) * std::sin(9 * u[j] + 0.02454f * phase) * r.width * 0.45f;
        float p[3], pp[3];
        gore_ballistic(r.pos, r.vel, r.ground, r.gravity, tau, p);
        gore_ballistic(r.pos, r.vel, r.ground, r.gravity, taup, pp);
        p[0] += wob, p[2] -= wob, pp[0] += wob, pp[2] -= wob;
        // One point that cannot be projected drops the whole ribbon; nothing has been written to
        // `out` yet.
        if (!pass.project(in.view, p, cur[j]) || !pass.project(in.previous, pp, prv[j])) return 0;
    }
    const float fade = a <= D ? 1.0f : std::clamp(1 - (a - D) / std::max(lag, 0.01f), 0.0f, 1.0f);
    const float* c = r.colour;
    float tail[3], head[3];
    if (material == gore::GoreMaterial::flesh) {
        tail[0] = 0.72f * c[0], tail[1] = 0.32f * c[1], tail[2] = 0.32f * c[2];
        head[0] = std::min(0.96f * c[0], 1.0f), head[1] = std::min(0.42f * c[1], 1.0f),
        head[2] = std::min(0.42f * c[2], 1.0f);
    } else {
        tail[0] = 0.85f * c[0], tail[1] = 0.65f * c[1], tail[2] = 0.65f * c[2];
        head[0] = std::min(1.08f * c[0], 1.0f), head[1] = std::min(0.9f * c[1], 1.0f),
        head[2] = std::min(0.9f * c[2], 1.0f);
    }
    const unsigned m = static_cast<unsigned>(material);
    // The u ranges select a column of the atlas's bottom row: materials 2 to 5 use pool mask A, 9
    // uses the disc and the rest use pool mask B. The range stays well inside the cell.
    const float ul = m >= 2 && m <= 5 ? 72.75f / 128 : m == 9 ? 40.75f / 128 : 104.75f / 128;
    const float ur = m >= 2 && m <= 5 ? 87.25f / 128 : m == 9 ? 55.25f / 128 : 119.25f / 128;

    GoreVertex left[9], right[9];
    for (int j = 0; j < 9; ++j) {
        // The direction at a point comes from its two neighbours, or from one neighbour at either
        // end.
        const int j0 = std::max(j - 1, 0), j1 = std::min(j + 1, 8);
        const float dx = cur[j1][0] - cur[j0][0], dy = cur[j1][1] - cur[j0][1];
        const float L = std::hypot(dx, dy);
        const float n[2] = {L > 0.001f ? -dy / L : 0.0f, L > 0.001f ? dx / L : 1.0f};
        // The sine closes the ribbon at both ends and the first factor moves its thickest part
        // towards the head; the minimum keeps a thin line visible.
        const float w = std::max((0.35f + 0.65f * u[j]) * std::sin(kPi * u[j]) * r.width * cur[j][2] * in.view.xscale,
                                 0.45f);
        const float alpha = (0.18f + 0.78f * std::sin(kPi * u[j])) * fade;
        const float v = (std::clamp(0.2f + 0.6f * u[j], 0.0f, 1.0f) * 29 + 65.5f) / 96.0f;
        const float* col = j <= 5 ? tail : head;
        for (int side = 0; side < 2; ++side) {
            const float sg = side == 0 ? 1.0f : -1.0f;
            GoreVertex& o = side == 0 ? left[j] : right[j];
            o.pos[0] = cur[j][0] + sg * n[0] * w, o.pos[1] = cur[j][1] + sg * n[1] * w, o.pos[2] = cur[j][2];
            o.prev[0] = prv[j][0] + sg * n[0] * w, o.prev[1] = prv[j][1] + sg * n[1] * w;
            o.uv[0] = side == 0 ? ul : ur, o.uv[1] = v;
            std::copy(col, col + 3, o.colour);
            o.alpha = alpha;
        }
    }
    std::uint32_t k = 0;
    // Eight quads of two triangles each, 48 vertices; `out` must have room for all of them.
    for (int j = 0; j < 8; ++j) {
        out[k++] = left[j], out[k++] = right[j], out[k++] = left[j + 1];
        out[k++] = right[j], out[k++] = right[j + 1], out[k++] = left[j + 1];
    }
    return k;
}

}  // namespace qel::effects
