/*
 * Emits the particle groups of every teleport site through one TeleportOut, whose counter caps the
 * whole call, so sites early in the list are served first. Pads have their own steady swirl and
 * skip the rest. Other sites may fire one-shot rings and bursts, then feed continuous streams: a
 * vortex, two ribbons and rising motes. Streams get their counts from the spawn book under keys
 * made by XORing a constant into the site's key, and angles come from fx.now, so the swirls need
 * no stored state.
 */
#include "runtime/renderer/effects/remade_game_effects/sources/teleport_effects.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "runtime/renderer/effects/remade_game_effects/sources/death_effects.h"

namespace qel::effects {

namespace {

// Colours shared by the sites: the violet kT4 and gold kT5 belong to arrivals, and the pale blues
// serve the rest.
constexpr float kT1[3] = {0.96f, 0.98f, 1.0f};
constexpr float kT2[3] = {0.84f, 0.91f, 1.0f};
constexpr float kT3[3] = {0.94f, 0.97f, 1.0f};
constexpr float kT4[3] = {0.74f, 0.42f, 1.0f};
constexpr float kT5[3] = {1.0f, 0.84f, 0.5f};
constexpr float kPi = std::numbers::pi_v<float>;

// Groups of the teleports against their own counter.
class TeleportOut {
public:
    TeleportOut(FxSourceContext& ctx, std::uint32_t limit) : ctx_(ctx), limit_(limit) {}

    void fixed(FxKind kind, std::uint32_t count, const float* pos, float radius, const float* vel, float spread,
               const float* colour, float heat, float size, float life, float opacity, std::uint32_t seed) {
        // The limit test comes first so that the unsigned subtraction cannot wrap. Unlike a
        // dropped group, one that is too large is trimmed: with a limit of 170 and 165 used, 18
        // becomes 5.
        if (count == 0 || counter >= limit_) return;
        count = std::min(count, limit_ - counter);
        counter += count;
        ctx_.fx.group(kind, pos, radius, vel, spread, colour, heat, size, life, opacity, count, seed);
    }
    // The key separates the streams in the spawn book, so each stream of a site needs its own
    // constant; two streams sharing one would share their accumulation.
    std::uint32_t rate(std::uint64_t key, float r) {
        EffectFrame& fx = ctx_.fx;
        return fx.spawn_book.accumulate(key, r * ctx_.gates.scale, fx.dt, fx.frame_counter);
    }
    std::uint32_t counter = 0;

private:
    FxSourceContext& ctx_;
    std::uint32_t limit_;
};

void pad(TeleportOut& out, const TeleportSiteRec& t, bool high, float T, std::uint32_t frame) {
    const auto k = static_cast<std::uint32_t>(t.key);
    const float r = t.spread, I = t.intensity;
    const int N = high ? 3 : 2;
    for (int i = 0; i < N; ++i) {
        const float fi = static_cast<float>(i);
        // The emitters are spaced evenly round the circle, and the low byte of the key shifts the
        // phase so that neighbouring pads need not turn in step.
        const float th = 2 * kPi * fi / static_cast<float>(N) + 2.6f * T + 0.47f * static_cast<float>(t.key & 0xFF);
        // The circle breathes between 0.58 and 0.86 of the site's spread, each emitter at its own
        // phase.
        const float rho = (0.72f + 0.14f * std::sin(1.9f * T + 2.1f * fi)) * r;
        const float p[3] = {t.pos[0] + rho * std::cos(th), t.pos[1] + 0.35f + 0.32f * fi, t.pos[2] + rho * std::sin(th)};
        // Speed 3.1 along the circle plus 0.45 towards the centre; at angle 0 that is (-0.45,
        // 0.95, 3.1) for the first emitter.
        const float v[3] = {-3.1f * std::sin(th) - 0.45f * std::cos(th), 0.95f + 0.2f * fi,
                            3.1f * std::cos(th) - 0.45f * std::sin(th)};
        out.fixed(FxKind::teleport_mist, out.rate(t.key ^ (0xA40u + static_cast<unsigned>(i)), (high ? 11.0f : 6.0f) * I),
                  p, 0.48f, v, 0.85f, (i % 2) != 0 ? kT2 : kT1, 0.35f, 0.78f + 0.14f * fi, 1.35f, 0.38f,
                  stepped_seed(k, 0x72AA8383u, static_cast<std::uint32_t>(i), frame));
    }
    const float U[3] = {t.pos[0], t.pos[1] + 0.24f, t.pos[2]};
    const float v[3] = {0, 1.55f, 0};
    out.fixed(FxKind::mote, out.rate(t.key ^ 0xA48, (high ? 8.0f : 4.0f) * I), U, 0.78f * r, v, 0.9f, kT1, 1, 0.1f,
              1.45f, 0.72f, fx_seed_salted(k, frame, 0xA208D73Bu));
}

}  // namespace

std::uint32_t emit_teleports(FxSourceContext& ctx, std::span<const TeleportSiteRec> sites) {
    const FxGates& g = ctx.gates;
    if (!g.fx_on || !g.particles) return 0;
    const bool high = g.high;
    // This allowance is apart from ctx.spent, which is neither read nor raised here.
    TeleportOut out(ctx, high ? 340 : 170);
    const float T = ctx.fx.now;
    const std::uint32_t frame = ctx.fx.frame_counter;
    using TK = TeleportKind;
    for (const TeleportSiteRec& t : sites) {
        if (t.kind == TK::pad) {
            pad(out, t, high, T, frame);
            continue;
        }
        const auto k = static_cast<std::uint32_t>(t.key);
        const auto salted = [&](std::uint32_t salt) { return fx_seed_salted(k, frame, salt); };
        const float r = t.spread, p = t.progress, I = t.intensity;
        // U lies just above the ground for rings, and M is at half the site's height for flashes
        // and motes.
        const float U[3] = {t.pos[0], t.pos[1] + 0.24f, t.pos[2]};
        const float M[3] = {t.pos[0], t.pos[1] + 0.5f * t.size, t.pos[2]};
        const bool arrival = t.kind == TK::arrival, dest = t.kind == TK::destination, charge = t.kind == TK::charge;
        const bool outward = t.kind == TK::vanish || t.kind == TK::left_behind || t.kind == TK::ended;
        const float* Pc = arrival ? kT4 : kT1;
        const float* Sc = arrival ? kT5 : kT2;
        // A charge spins faster as it fills, from 4.8 at progress 0 to 8.4 at progress 1.
        const float omega = arrival ? 5.6f : charge ? 4.8f + 3.6f * p : 5.4f;
        const float W = omega * T + 0.73f * static_cast<float>(t.key & 0xFF);
        const float zero[3] = {0, 0, 0};
        // The big burst. With the second ring it asks for 79 particles at the high level and 41
        // otherwise, so four such sites fit under the limits of 340 and 170. The rings and flash
        // come first and are the last to suffer when the counter runs low.
        if ((charge && t.started) || t.burst) {
            out.fixed(FxKind::shock_ring, 1, U, 0.06f, zero, 0, Pc, 1.45f, 1.75f * r, 0.48f, 0.94f, salted(0x7DA3B03Au));
            if ((charge && t.started) || t.kind == TK::vanish) {
                out.fixed(FxKind::shock_ring, 1, U, 0.06f, zero, 0, kT2, 1.25f, 1.25f * r, 0.65f, 0.8f,
                          salted(0x038F7AB1u));
            }
            const float vf[3] = {0, 0.55f, 0}, vb[3] = {0, 2.2f, 0}, vg[3] = {0, 0.9f, 0};
            out.fixed(FxKind::core_flash, 1, M, 0.3f, vf, 0, kT3, 1.55f, 1.75f * r, 0.3f, 0.92f, salted(0x897B4528u));
            out.fixed(FxKind::teleport_mist, high ? 36 : 18, M, 0.65f * r, vb, 8.4f, kT1, 1.05f, 1.45f, 1.05f, 0.74f,
                      salted(0x0F670F9Fu));
            out.fixed(FxKind::teleport_mist, high ? 20 : 10, U, 0.55f * r, vg, 9.6f, kT2, 0.85f, 1.3f, 0.95f, 0.64f,
                      salted(0xA12A6F04u));
            out.fixed(FxKind::ember, high ? 20 : 10, M, 0.55f * r, vb, 9.2f, kT1, 1, 0.15f, 0.62f, 0.95f,
                      salted(0x9552DA16u));
        } else if (t.started && !dest) {
            // A milder start: one ring and no burst. Destinations are left out, and a starting
            // charge has already taken the branch above.
            out.fixed(FxKind::shock_ring, 1, U, 0.06f, zero, 0, Pc, 1.15f, (arrival ? 1.65f : 1.35f) * r, 0.6f, 0.8f,
                      salted(0x1B3EA48Du));
        }
        // The rate serves only as a trigger here: whatever count it returns, a single ring is
        // emitted.
        if (arrival && out.rate(t.key ^ 0xA08, 2.2f * I) > 0) {
            out.fixed(FxKind::shock_ring, 1, U, 0.06f, zero, 0, kT5, 1.15f, 1.4f * r, 0.62f, 0.72f, salted(0x2716397Bu));
        }
        // The vortex.
        const int N = dest ? 2 : 3;
        // Over progress 0 to 1 the radius closes in for a destination (1.25 to 0.8 of the spread)
        // and a charge (1.15 to 0.73), and widens for a vanish (0.72 to 1.3) and the others (0.95
        // to 1.3).
        const float rho = dest ? (1.25f - 0.45f * p) * r
                          : charge ? (1.15f - 0.42f * p) * r
                          : t.kind == TK::vanish ? (0.72f + 0.58f * p) * r
                                                 : (0.95f + 0.35f * p) * r;
        const float rate = dest ? (high ? 9.0f : 5.0f) * I : arrival ? (high ? 18.0f : 10.0f) * I : (high ? 16.0f : 9.0f) * I;
        // The sign sets the flow: positive throws mist away from the centre, negative draws it in.
        const float vr = outward ? 1.85f : -0.95f;
        const float tau = dest ? 3.2f : 5.4f;
        const float vy = arrival ? 2.1f : outward ? 0.85f : 1.45f;
        for (int i = 0; i < N; ++i) {
            const float fi = static_cast<float>(i);
            const float th = 2 * kPi * fi / static_cast<float>(N) + W;
            const float c = std::cos(th), s = std::sin(th);
            const float pos[3] = {t.pos[0] + rho * c, t.pos[1] + (0.14f + 0.24f * fi) * t.size, t.pos[2] + rho * s};
            // The sum of vr along the radius and tau along the circle. At angle 0 an arrival gives
            // (-0.95, 2.1, 5.4).
            const float v[3] = {vr * c - tau * s, vy, tau * c + vr * s};
            out.fixed(FxKind::teleport_mist, out.rate(t.key ^ (0xA10u + static_cast<unsigned>(i)), rate), pos, 0.55f, v,
                      1.05f, (i % 2) != 0 ? Sc : Pc, outward ? 1.0f : 0.0f, 0.74f + 0.16f * fi,
                      outward ? 1.45f : 1.15f, (dest ? 0.34f : 0.52f) * std::min(I, 1.0f),
                      stepped_seed(k, 0x56748D33u, static_cast<std::uint32_t>(i), frame));
        }
        // Ribbons are skipped at destinations and once intensity has faded to 0.2 or less.
        if (!dest && I > 0.2f) {
            const float rr = (arrival ? (high ? 26.0f : 14.0f) : (high ? 22.0f : 11.0f)) * I;
            struct Ribbon {
                std::uint64_t x;
                float theta, height;
                const float* colour;
                std::uint32_t salt;
            };
            // The two start points sit half a turn apart at different heights and move round
            // against the vortex emitters, at 1.35 times their rate. Their particles still fly the
            // same way round as the mist, at 8.2 along the circle and 1.1 inwards.
            const Ribbon ribbons[2] = {{0xA20, -1.35f * W, t.pos[1] + 0.16f * t.size, Sc, 0xB53134A3u},
                                       {0xA21, kPi - 1.35f * W, t.pos[1] + 0.44f * t.size, Pc, 0x3B1CFF1Au}};
            for (const Ribbon& rb : ribbons) {
                const float c = std::cos(rb.theta), s = std::sin(rb.theta);
                const float pos[3] = {t.pos[0] + 0.82f * rho * c, rb.height, t.pos[2] + 0.82f * rho * s};
                const float v[3] = {-1.1f * c - 8.2f * s, arrival ? 4.2f : 3.1f, 8.2f * c - 1.1f * s};
                out.fixed(FxKind::teleport_ribbon, out.rate(t.key ^ rb.x, rr), pos, 0.38f, v, 1.6f, rb.colour, 1.15f * I,
                          0.22f, 0.62f, 0.88f, salted(rb.salt));
            }
        }
        const float vm[3] = {0, arrival ? 3.2f : 2.2f, 0};
        // Motes rise from mid-height for every kind that reaches this point; a destination uses
        // the rate 8 at both quality levels. Intensity above 1 raises the count but not the
        // opacity.
        out.fixed(FxKind::mote, out.rate(t.key ^ 0xA30, (dest ? 8.0f : high ? 22.0f : 11.0f) * I), M, 0.95f * r, vm,
                  1.85f, arrival ? kT5 : kT3, 1, 0.14f, 1.15f, 0.85f * std::min(I, 1.0f), salted(0x13EDDC13u));
    }
    return out.counter;
}

}  // namespace qel::effects
