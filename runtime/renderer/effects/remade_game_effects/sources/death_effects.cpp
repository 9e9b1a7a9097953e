/*
 * Emits the smoke, shadow and ghost groups that surround each reported actor in one frame. Each
 * group passes through a small per-actor helper that trims its count against the frame's shared
 * spent counter, so earlier emitters and earlier actors leave less room for later ones. Continuous
 * streams first turn a rate into a whole count through the spawn book, under the actor's key XORed
 * with a constant of the stream. The entry burst uses fixed counts, and the trail divides its
 * count over the path moved. Seeds mix the low half of the key, the frame counter and a constant
 * per group.
 */
#include "runtime/renderer/effects/remade_game_effects/sources/death_effects.h"

#include <algorithm>
#include <cmath>

namespace qel::effects {

namespace {

constexpr float kD1[3] = {0.58f, 0.62f, 0.88f};  // smoke
constexpr float kD2[3] = {0.52f, 0.58f, 0.94f};  // shadow
constexpr float kD3[3] = {0.66f, 0.8f, 0.98f};   // ghost
constexpr float kD4[3] = {0.7f, 0.56f, 0.96f};   // second ghost

// The comparison comes first because converting a negative float to unsigned is undefined; zero,
// negatives and NaN all give 0.
std::uint32_t trunc_u(float v) { return v > 0 ? static_cast<std::uint32_t>(v) : 0u; }

// Groups of one actor against the shared counter and its limit.
class DeathOut {
public:
    DeathOut(FxSourceContext& ctx, std::uint32_t limit, std::uint32_t k) : ctx_(ctx), limit_(limit), k_(k) {}

    bool room() const { return ctx_.spent < limit_; }
    std::uint32_t salted(std::uint32_t salt) const { return fx_seed_salted(k_, ctx_.fx.frame_counter, salt); }

    // Leaving when there is no room keeps limit_ - spent from wrapping around. With a limit of 100
    // and 95 spent, a request for 28 becomes 5 and fills the limit exactly.
    void fixed(FxKind kind, std::uint32_t count, const float* pos, float radius, const float* vel, float spread,
               const float* colour, float heat, float size, float life, float opacity, std::uint32_t seed) {
        if (count == 0 || !room()) return;
        count = std::min(count, limit_ - ctx_.spent);
        ctx_.spent += count;
        ctx_.fx.group(kind, pos, radius, vel, spread, colour, heat, size, life, opacity, count, seed);
    }
    // Callers pass the result straight to fixed(), so the book advances even when the limit is
    // spent, and a count returned then is dropped. Each stream needs its own key, or two streams
    // would feed one account.
    std::uint32_t rate(std::uint64_t key, float r) {
        EffectFrame& fx = ctx_.fx;
        return fx.spawn_book.accumulate(key, r * ctx_.gates.scale, fx.dt, fx.frame_counter);
    }

private:
    FxSourceContext& ctx_;
    std::uint32_t limit_;
    std::uint32_t k_;
};

}  // namespace

// The multiplier spreads neighbouring values of i over the whole word, so pieces emitted in the
// same frame do not repeat one pattern. Overflow wraps, as unsigned arithmetic allows.
std::uint32_t stepped_seed(std::uint32_t k, std::uint32_t q, std::uint32_t i, std::uint32_t frame) {
    return fx_mix((k * 0x9E3779B1u) ^ (q + i * 0x85EBCA77u) ^ fx_frame_word(frame));
}

void emit_deaths(FxSourceContext& ctx, std::span<const DeathActorRec> actors) {
    const FxGates& gt = ctx.gates;
    if (!gt.fx_on || !gt.particles) return;
    EffectFrame& fx = ctx.fx;
    const bool high = gt.high;
    // The actors' own allowance sits on top of both budgets: at high detail and scale 0.5 it adds
    // 130 particles.
    const std::uint32_t L = gt.budget + gt.burst_budget + trunc_u((high ? 260.0f : 120.0f) * gt.scale);
    for (const DeathActorRec& d : actors) {
        const auto k = static_cast<std::uint32_t>(d.key);
        DeathOut out(ctx, L, k);
        // The angle advances 2.8 radians a second, a full turn in about 2.2 seconds. The low byte
        // of the key shifts the phase so that several actors do not turn in step.
        const float a = 2.8f * fx.now + 1.13f * static_cast<float>(d.key & 0xFF);
        const float c = std::cos(a), s = std::sin(a);
        // Movement factor: 0 at rest, 1 at speed 9, capped at 1.6 from speed 14.4 upward.
        const float m = std::clamp(d.speed / 9, 0.0f, 1.6f);
        const float w = d.strength, h = d.height, sp = d.speed;
        const float e = d.other_state ? 1.45f : 1.0f;
        const float* G = d.ground;
        float bx = 0, bz = 0;
        // Points backward along the motion: velocity (3, 0, 4) at speed 5 gives (-0.6, -0.8).
        // Below the threshold it stays zero, which avoids dividing by a tiny speed and drops the
        // drift terms that use it.
        if (sp > 0.25f) bx = -d.velocity[0] / sp, bz = -d.velocity[2] / sp;
        const auto at = [&](float dx, float dy, float dz, float* p) { p[0] = G[0] + dx, p[1] = G[1] + dy, p[2] = G[2] + dz; };
        // The burst goes first, so it claims the remaining room before the actor's streams: 66
        // particles at high detail, 33 otherwise.
        if (d.entered10) {
            const float v1[3] = {0, 1.35f, 0}, v2[3] = {0, 2.6f, 0}, v3[3] = {0, 2.2f, 0};
            out.fixed(FxKind::death_smoke, high ? 28 : 14, d.centre, 1.45f, v1, 2.4f, kD1, 1, 1.15f, 5.8f, 0.44f,
                      out.salted(0x4103153Au));
            out.fixed(FxKind::death_shadow, high ? 24 : 12, d.centre, 1.25f, v2, 6.8f, kD2, 0.95f, 0.24f, 0.95f, 0.92f,
                      out.salted(0xC6EEDFB1u));
            out.fixed(FxKind::death_ghost, high ? 14 : 7, d.centre, 1.35f, v3, 3.0f, kD3, 1.05f, 0.72f, 2.4f, 0.78f,
                      out.salted(0x4CDAAA28u));
        }
        float p[3];
        // The wreath, front and back.
        const float wreath = (1 + 0.5f * m) * (high ? 14.0f : 8.0f) * w;
        {
            at(1.35f * c, 0.24f * h, 1.35f * s, p);
            // The sum of 0.95 outward, 3.2 along the turning direction and a backward drift of
            // 0.35 times the speed.
            const float v[3] = {0.95f * c - 3.2f * s + 0.35f * sp * bx, 0.62f, 0.95f * s + 3.2f * c + 0.35f * sp * bz};
            out.fixed(FxKind::death_smoke, out.rate(d.key ^ 0xD10, wreath), p, 0.62f, v, 1.05f, kD1, 0, 0.62f, 3.2f,
                      0.36f, out.salted(0x19D3F233u));
        }
        {
            // The opposite side of the circle, a little wider and higher. Both outward and turning
            // parts change sign, so the two halves still turn the same way.
            at(-1.6f * c, 0.44f * h, -1.6f * s, p);
            const float v[3] = {-0.95f * c + 3.2f * s + 0.35f * sp * bx, 0.22f,
                                -0.95f * s - 3.2f * c + 0.35f * sp * bz};
            out.fixed(FxKind::death_smoke, out.rate(d.key ^ 0xD11, wreath), p, 0.62f, v, 1.05f, kD1, 0, 0.74f, 3.2f,
                      0.36f, out.salted(0x9FBFBCAAu));
        }
        if (d.moved > 0.04f && !d.state8) {
            // The trail, spread over this frame's path.
            const std::uint32_t n = out.rate(d.key ^ 0xD20, (0.5f + 1.2f * m) * (high ? 34.0f : 18.0f) * w);
            // One piece per 0.85 units moved, at most 5. Moving 2.0 gives 3 pieces; a count of 7
            // then becomes 3 per piece, 9 in total, because the division rounds up.
            int q = std::min(static_cast<int>(std::ceil(d.moved / 0.85f)), 5);
            if (q <= 0) q = 1;
            std::uint32_t per = 0;
            if (n == 0) {
                // When the rate yields nothing this frame, a longer step still leaves one puff
                // halfway along it, so the trail has no gap.
                if (d.moved > 0.35f) q = 1, per = 1;
            } else {
                per = std::max(1u, (n + static_cast<std::uint32_t>(q) - 1) / static_cast<std::uint32_t>(q));
            }
            const float v[3] = {1.25f * bx, 0.22f, 1.25f * bz};
            for (int j = 0; per > 0 && j < q && out.room(); ++j) {
                // Pieces sit at the middle of equal sections: with q = 3, at 1/6, 1/2 and 5/6 of
                // the way from the previous ground point.
                const float t = (static_cast<float>(j) + 0.5f) / static_cast<float>(q);
                float tp[3];
                for (int i = 0; i < 3; ++i) tp[i] = d.previous[i] + t * (G[i] - d.previous[i]);
                tp[0] += 0.95f * bx, tp[1] += 0.24f * h, tp[2] += 0.95f * bz;
                out.fixed(FxKind::death_smoke, per, tp, 0.95f, v, 0.95f, kD1, 1, 1.06f, 6.2f, 0.43f,
                          stepped_seed(k, 0x789099A3u, static_cast<std::uint32_t>(j), fx.frame_counter));
            }
        } else {
            // At rest, or in state 8, a slower stream curls off the rear of the wreath instead of
            // a trail.
            at(-1.25f * c, 0.14f * h, -1.25f * s, p);
            const float v[3] = {1.4f * s - 0.85f * c, 0.16f, -0.85f * s - 1.4f * c};
            out.fixed(FxKind::death_smoke, out.rate(d.key ^ 0xD28, (high ? 10.0f : 5.5f) * w), p, 0.88f, v, 0.78f, kD1,
                      1, 0.82f, 4.6f, 0.35f, out.salted(0xA7EEED5Bu));
        }
        {
            at(1.55f * c, 0.44f * h, 1.55f * s, p);
            const float v[3] = {3.2f * c - 9.5f * s + 0.45f * sp * bx, 1.55f, 9.5f * c + 3.2f * s + 0.45f * sp * bz};
            out.fixed(FxKind::death_shadow, out.rate(d.key ^ 0xD30, (1 + 0.65f * m) * (high ? 28.0f : 14.0f) * e * w), p,
                      1.15f, v, 4.2f, kD2, 0.75f, 0.24f, 0.78f, 0.94f, out.salted(0xD74D4113u));
        }
        // This speed is above the 0.25 threshold, so the backward direction is set here. The push
        // grows with speed: 9.6 at speed 8.
        if (sp > 0.8f && !d.state8) {
            at(0.85f * bx, 0.42f * h, 0.85f * bz, p);
            const float f = 5.6f + 0.5f * sp;
            const float v[3] = {f * bx - 2.2f * s, 0.85f, f * bz + 2.2f * c};
            out.fixed(FxKind::death_shadow, out.rate(d.key ^ 0xD34, (high ? 22.0f : 11.0f) * m * e * w), p, 1.35f, v,
                      3.4f, kD2, 0.7f, 0.26f, 0.95f, 0.92f, out.salted(0xEEFC6AEFu));
        }
        {
            at(-1.25f * c, 0.58f * h, -1.25f * s, p);
            const float v[3] = {2.6f * s - 0.8f * c + 0.28f * sp * bx, 1.25f, -0.8f * s - 2.6f * c + 0.28f * sp * bz};
            // Bit 1 of the sum switches the colour every two frames, and k shifts the moment of
            // the switch between actors.
            const float* colour = ((fx.frame_counter + k) & 2u) != 0 ? kD4 : kD3;
            out.fixed(FxKind::death_ghost, out.rate(d.key ^ 0xD40, (1 + 0.55f * m) * (high ? 8.5f : 4.2f) * w), p, 1.25f,
                      v, 1.55f, colour, 0.88f, 0.62f, 2.05f, 0.66f, out.salted(0x3609E883u));
        }
        if (sp > 1.2f && !d.state8) {
            // Starts from the previous frame's ground point, one unit further back, so the wisps
            // stay behind the moving actor.
            const float wp[3] = {d.previous[0] + bx, d.previous[1] + 0.34f * h, d.previous[2] + bz};
            const float v[3] = {0.85f * bx, 1.45f, 0.85f * bz};
            out.fixed(FxKind::death_ghost, out.rate(d.key ^ 0xD44, (high ? 6.0f : 3.0f) * m * w), wp, 1.2f, v, 1.15f,
                      kD3, 0.82f, 0.68f, 2.5f, 0.62f, out.salted(0x4DB9125Fu));
        }
    }
}

}  // namespace qel::effects
