/*
 * Turns death and burst records into particle groups and ground decals. Deaths emit a little on
 * each frame while their streams last, through the spawn book's accumulation, whereas bursts and
 * blasts emit everything on one frame, guarded by a key the book checks for first sight. The three
 * emitters add to the same `spent` counter in the context, so the order in which they run decides
 * who still finds room. Deaths stop at the plain budget; bursts and blasts may go beyond it by the
 * burst budget plus an allowance of their own.
 */
#include "runtime/renderer/effects/remade_game_effects/gore/gore_effects.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace qel::effects {

namespace {

constexpr std::uint32_t kGameplay = 0x400Fu;

// Rounds halves away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3.
std::int32_t nearest(float v) { return static_cast<std::int32_t>(std::lround(v)); }

// Negative values and NaN give 0, because converting them to an unsigned integer directly is not
// defined.
std::uint32_t trunc_u(float v) { return v > 0 ? static_cast<std::uint32_t>(v) : 0u; }

// Adds one group while the frame has spent less than `limit`, its count
// clamped to what is left.
struct Limited {
    // Held by reference: what is added here is seen by the emitters that run later in the frame.
    FxSourceContext& ctx;
    std::uint32_t limit;

    void add(FxKind kind, std::uint32_t count, const float* pos, float radius, const float* vel, float spread,
             const float* colour, float heat, float size, float life, float opacity, std::uint32_t seed) {
        // This test must come before the subtraction, which would wrap around once `spent` has
        // passed the limit. With a limit of 100 and 95 spent, a request for 14 becomes 5, and
        // later requests are dropped.
        if (ctx.spent >= limit) return;
        count = std::min(count, limit - ctx.spent);
        ctx.spent += count;
        ctx.fx.group(kind, pos, radius, vel, spread, colour, heat, size, life, opacity, count, seed);
    }
};

// One row is one particle stream; rows with the same kind run side by side for the same death.
struct DeathStream {
    std::uint8_t kind;
    float window;
    // Mixed into the spawn book key. Rows that share a kind need different values here, or their
    // streams would be accumulated under one key.
    std::uint32_t salt_key;
    float rate;
    FxKind fx;
    float radius, vy, spread;
    float colour[3];
    float heat, size, life, opacity;
    std::uint32_t seed_salt;
};

// Per death kind, in order: age window, key salt, rate, particle kind,
// radius and size (times s), upward speed, spread, colour, heat, life,
// opacity and seed salt.
constexpr DeathStream kDeathStreams[] = {
    {4, 1.0f, 7, 6, FxKind::smoke, 0.85f, 0.4f, 0.3f, {0.45f, 0.85f, 0.25f}, 0, 0.55f, 1.25f, 0.28f, 0x6B41C904u},
    {2, 0.55f, 4, 14, FxKind::wisp, 0.85f, 0.4f, 1.2f, {0.62f, 0.72f, 1.0f}, 1, 0.26f, 0.22f, 0.75f, 0xD97E699Fu},
    {2, 0.6f, 5, 3.5f, FxKind::smoke, 0.65f, 0.4f, 0.25f, {0.25f, 0.25f, 0.28f}, 0, 0.55f, 1.1f, 0.26f, 0x5F6A3416u},
    {1, 0.45f, 1, 8, FxKind::flame, 0.55f, 0.7f, 0.3f, {1.0f, 0.45f, 0.1f}, 1, 0.48f, 0.42f, 0.65f, 0x47BB0A3Au},
    {1, 1.1f, 2, 12, FxKind::ember, 0.75f, 1.3f, 0.9f, {1.0f, 0.45f, 0.1f}, 1, 0, 0.65f, 0.85f, 0xCDA6D4B1u},
};

}  // namespace

void emit_elemental_deaths(FxSourceContext& ctx, std::span<const ElementalDeathRec> deaths) {
    const FxGates& g = ctx.gates;
    if (!g.fx_on || !g.particles || ctx.mode != kGameplay) return;
    EffectFrame& fx = ctx.fx;
    for (const ElementalDeathRec& d : deaths) {
        const float a = ctx.game_time - d.birth;
        // A death is skipped outside its 1.35 s, and also once the budget is used up.
        if (!(a >= 0 && a < 1.35f) || ctx.spent >= g.budget) continue;
        // These limits equal the longest window of the kind's rows in the table, so a longer
        // window there needs a change here as well.
        if ((d.kind == 2 && a >= 0.6f) || (d.kind == 4 && a >= 1.0f)) continue;
        // Strength 3 gives 0.72; strengths up to about 1.04 share the minimum of 0.25, and from
        // about 4.17 on the scale stays at 1.
        const float s = std::clamp(0.24f * d.strength, 0.25f, 1.0f);
        // The rate fades over the full 1.35 s whatever the stream's window is, so a stream that
        // ends at 0.6 s stops while still at 56% of its rate.
        const float fade = 1 - a / 1.35f;
        // The id sits above the low byte, which holds the kind; the row's salt then changes only
        // that byte.
        const std::uint64_t key = static_cast<std::uint64_t>(d.id) * 256u + d.kind;
        for (const DeathStream& st : kDeathStreams) {
            if (st.kind != d.kind || !(a < st.window)) continue;
            // The rates are small: 12 per second at 60 frames per second is 0.2 particles a frame.
            // Rounding each frame by itself would give none at all, hence the accumulation under a
            // key that stays the same for the life of the stream.
            const std::uint32_t n = fx.spawn_book.accumulate(key ^ st.salt_key, st.rate * fade * g.scale, fx.dt,
                                                             fx.frame_counter);
            // Checked again for each stream, since the rows before it may have used up the budget.
            const std::uint32_t left = g.budget > ctx.spent ? g.budget - ctx.spent : 0;
            const std::uint32_t count = std::min(n, left);
            if (count == 0) continue;
            ctx.spent += count;
            float pos[3] = {d.position[0], d.position[1], d.position[2]};
            // Kind 4 starts lower, by the unclamped strength rather than by `s`.
            if (d.kind == 4) pos[1] -= 0.35f * d.strength;
            const float vel[3] = {0, st.vy, 0};
            // The embers keep a fixed size; every other stream scales with s.
            const float size = st.fx == FxKind::ember ? 0.038f : st.size * s;
            fx.group(st.fx, pos, st.radius * s, vel, st.spread, st.colour, st.heat, size, st.life, st.opacity, count,
                     fx_seed_salted(d.id, fx.frame_counter, st.seed_salt));
        }
    }
}

// Positions are rounded to 1/16 of a unit before hashing, so small differences usually vanish:
// 1.02 and 1.03 both give 16, while 1.04 gives 17. The products wrap around in unsigned
// arithmetic, which is intended for a hash and well defined.
std::uint32_t burst_place_hash(const float* p, std::uint32_t v) {
    const auto X = static_cast<std::uint32_t>(nearest(16 * p[0]));
    const auto Y = static_cast<std::uint32_t>(nearest(16 * p[1]));
    const auto Z = static_cast<std::uint32_t>(nearest(16 * p[2]));
    return fx_mix((X * 0x9E3779B1u) ^ (Z * 0x85EBCA77u + 0xC1CF3FC3u) ^ ((Y ^ v) * 0xC2B2AE3Du + 0x4823032Du));
}

std::uint64_t burst_key(const GoreBurstRec& b, bool blast) {
    const std::uint32_t p = burst_place_hash(b.position, blast ? 0xCA12u : b.sub_kind);
    const std::uint64_t tag = blast ? 0xCA12000000000000ull : 0xB100D00000000000ull;
    // The birth bits fill bits 24 to 55 and the place hash bits 0 to 31, so the top byte comes
    // from the tag alone. It is 0xCA for blasts and 0xB1 for blood bursts, and a blast's key can
    // therefore never equal a burst's.
    return (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(b.birth)) << 24) ^ tag ^ p;
}

void emit_blood_bursts(FxSourceContext& ctx, std::span<const GoreBurstRec> bursts) {
    const FxGates& g = ctx.gates;
    if (!g.fx_on || !g.particles || ctx.gore_level == 0 || ctx.mode != kGameplay) return;
    EffectFrame& fx = ctx.fx;
    // The allowance lets blood appear even when the plain budget is spent; at high quality and a
    // scale of 0.5 it adds 160 particles.
    Limited out{ctx, g.budget + g.burst_budget + trunc_u((g.high ? 320.0f : 160.0f) * g.scale)};
    const float m = ctx.gore_level == 1 ? 0.55f : ctx.gore_level == 2 ? 0.75f : ctx.gore_level == 3 ? 1.0f : 1.25f;
    for (const GoreBurstRec& b : bursts) {
        if (b.kind != 8) continue;
        const std::uint8_t sk = b.sub_kind;
        if (!(sk == 0 || sk == 1 || sk == 3 || sk == 5 || sk == 6 || sk == 7 || sk == 8)) continue;
        const float a = ctx.game_time - b.birth;
        // Accepts a birth slightly ahead of the game time and ignores records that are already
        // old. It comes before the first-sight test, so the book is asked only about bursts that
        // can still emit.
        if (!(a >= -0.05f && a <= 0.35f)) continue;
        if (!fx.spawn_book.first_sight(burst_key(b, false), fx.frame_counter)) continue;
        const std::uint32_t S = fx_seed(burst_place_hash(b.position, sk), std::bit_cast<std::uint32_t>(b.birth),
                                        fx.frame_counter);
        // Size and speed factor: strength 2 gives 1.04, with limits at 0.55 and 2.25. The particle
        // counts use the narrower range below, so strong hits grow more in size than in number.
        const float k = std::clamp(0.52f * b.strength, 0.55f, 2.25f);
        const float l = std::clamp(k, 0.75f, 1.45f) * m * g.scale;
        // True when the horizontal part is longer than 0.1. The direction is not normalised, so
        // its length also scales the speeds and offsets below.
        const bool directed = b.direction[0] * b.direction[0] + b.direction[2] * b.direction[2] > 0.01f;
        const float dx = directed ? b.direction[0] : 0, dz = directed ? b.direction[2] : 0;
        float col[3];
        for (int i = 0; i < 3; ++i) col[i] = std::clamp(b.colour[i], 0.005f, 0.96f);
        // The lower bound holds even at a low quality scale: at high quality the first cloud asks
        // for 14 * l, so l = 0.2 rounds to 3 and is raised to 5, and l = 2 is cut from 28 to 22.
        // The shared limit can still reduce the result.
        const auto count = [](float v, std::int32_t lo, std::int32_t hi) {
            return static_cast<std::uint32_t>(std::min(std::max(nearest(v), lo), hi));
        };
        const float* p = b.position;
        // Without a direction dx and dz are 0: the cloud only rises, and the larger spread makes
        // it open to all sides.
        const float spray_v[3] = {5.2f * k * dx, 1.55f * k, 5.2f * k * dz};
        out.add(FxKind::blood_mist, count((g.high ? 14.0f : 8.0f) * l, 5, 22), p, 0.52f * k, spray_v,
                (directed ? 2.6f : 4.2f) * k, col, 0, 0.54f * k, 1.65f, 0.41f, S ^ 0x11u);
        if (directed) {
            // A second, narrower and faster cloud starts ahead of the hit and exists only for
            // directed hits.
            const float jp[3] = {p[0] + 0.28f * k * dx, p[1] + 0.06f * k, p[2] + 0.28f * k * dz};
            const float jv[3] = {10.5f * k * dx, 1.85f * k, 10.5f * k * dz};
            out.add(FxKind::blood_mist, count((g.high ? 9.0f : 5.0f) * l, 4, 15), jp, 0.36f * k, jv, 2 * k, col, 0,
                    0.43f * k, 1.85f, 0.39f, S ^ 0x22u);
        }
        // The last cloud starts lower, moves slowest and lives longest, so it lingers after the
        // others.
        const float hp[3] = {p[0] + 0.45f * k * dx, p[1] - 0.16f * k, p[2] + 0.45f * k * dz};
        const float hv[3] = {3.8f * k * dx, 0.45f * k, 3.8f * k * dz};
        out.add(FxKind::blood_mist, count((g.high ? 6.0f : 4.0f) * l, 3, 11), hp, 0.66f * k, hv,
                (directed ? 1.45f : 1.8f) * k, col, 1, 0.7f * k, 2.65f, 0.29f, S ^ 0x33u);
    }
}

void emit_blasts(FxSourceContext& ctx, std::span<const GoreBurstRec> bursts) {
    const FxGates& g = ctx.gates;
    // Particles and decals are gated separately: a blast still marks the ground when particles are
    // off.
    const bool particles = g.fx_on && g.particles;
    if (!(particles || g.decal_events) || ctx.mode != kGameplay) return;
    EffectFrame& fx = ctx.fx;
    Limited out{ctx, g.budget + g.burst_budget + trunc_u((g.high ? 420.0f : 220.0f) * g.scale)};
    for (const GoreBurstRec& bu : bursts) {
        if (bu.kind != 10) continue;
        const float a = ctx.game_time - bu.birth;
        if (!(a >= -0.05f && a <= 0.4f)) continue;
        // One first sight covers both the particles and the decals, so neither is repeated on
        // later frames.
        if (!fx.spawn_book.first_sight(burst_key(bu, true), fx.frame_counter)) continue;
        const std::uint32_t S = fx_seed(burst_place_hash(bu.position, 0xCA12u),
                                        std::bit_cast<std::uint32_t>(bu.birth), fx.frame_counter);
        // Strength 3 gives 2.76; anything below about 2.45 is treated as the smallest blast.
        const float b = std::clamp(0.92f * bu.strength, 2.25f, 3.4f);
        const float* p = bu.position;
        // Ground-level effects start 0.35 above the floor but never above the blast itself: with
        // the floor at 0, a blast at height 1 uses 0.35 and one at 0.2 uses 0.2. Without a floor
        // height, 0.55 below the blast is used.
        const float ring[3] = {p[0], ctx.floor_valid ? std::min(ctx.floor + 0.35f, p[1]) : p[1] - 0.55f, p[2]};
        if (particles) {
            constexpr float F[3] = {1.0f, 0.92f, 0.58f}, H[3] = {1.0f, 0.46f, 0.08f}, D[3] = {1.0f, 0.24f, 0.04f};
            const float still[3] = {0, 0, 0};
            const bool hi = g.high;
            // The groups are served in call order, so when the limit is close the flash and the
            // rings get through and the later smoke, embers and mist are cut first.
            out.add(FxKind::core_flash, 3, p, 0.16f * b, still, 0, F, 1.55f, 3.25f * b, 0.28f, 0.92f, S ^ 0x101u);
            // Three rings start together; each later one reaches further, lasts longer and is
            // dimmer, which reads as one spreading wave.
            out.add(FxKind::shock_ring, 1, ring, 0.05f, still, 0, F, 1.35f, 2.4f * b, 0.38f, 0.88f, S ^ 0x102u);
            out.add(FxKind::shock_ring, 1, ring, 0.08f, still, 0, H, 1.15f, 3.55f * b, 0.58f, 0.78f, S ^ 0x103u);
            out.add(FxKind::shock_ring, 1, ring, 0.1f, still, 0, D, 0.95f, 4.65f * b, 0.8f, 0.62f, S ^ 0x104u);
            const float up_fire[3] = {0, 2.45f * b, 0}, up_low[3] = {0, 1.35f * b, 0};
            const float up_smoke[3] = {0, 2.75f * b, 0}, up_sparks[3] = {0, 4.1f * b, 0};
            out.add(FxKind::flame, hi ? 48 : 26, p, 0.95f * b, up_fire, 2.95f * b, H, 1.75f, 1.25f * b, 0.92f, 0.9f,
                    S ^ 0x105u);
            out.add(FxKind::flame, hi ? 20 : 10, ring, 1.25f * b, up_low, 3.4f * b, D, 1.5f, 1.05f * b, 0.72f, 0.82f,
                    S ^ 0x106u);
            out.add(FxKind::smoke, hi ? 26 : 14, p, 1.1f * b, up_smoke, 1.85f * b, H, 1.25f, 1.35f * b, 3.25f, 0.5f,
                    S ^ 0x107u);
            out.add(FxKind::ember, hi ? 64 : 32, p, 0.75f * b, up_sparks, 6.4f * b, F, 1.35f, 0.088f * b, 1.65f,
                    0.95f, S ^ 0x108u);
            const std::uint8_t sk = bu.sub_kind;
            if (ctx.gore_level != 0 && (sk == 0 || sk == 1 || sk == 6 || sk == 7)) {
                // Indexed by the sub-kind. Rows 2 to 5 are black fillers that the test above never
                // selects; admitting another sub-kind there needs a colour here, and an index past
                // 7 would leave the table.
                static constexpr float kMist[8][3] = {{0.62f, 0.03f, 0.025f}, {0.18f, 0.42f, 0.025f}, {}, {}, {}, {},
                                                      {0.22f, 0.56f, 0.72f},  {0.24f, 0.64f, 0.025f}};
                const float up_mist[3] = {0, 1.75f * b, 0}, up_haze[3] = {0, 0.45f * b, 0};
                out.add(FxKind::blood_mist, hi ? 24 : 12, p, 0.95f * b, up_mist, 5.2f * b, kMist[sk], 0, 0.88f * b,
                        2.25f, 0.48f, S ^ 0x109u);
                out.add(FxKind::blood_mist, hi ? 14 : 8, ring, 1.35f * b, up_haze, 2.4f * b, kMist[sk], 1, 1.15f * b,
                        3.6f, 0.36f, S ^ 0x10Au);
            }
        }
        if (g.decal_events) {
            // Decals are stamped with the effect frame's own clock, not with the game time used
            // for the age test above.
            const float now = fx.now;
            // The sizes follow the blast within limits: the smallest blast gives a scorch of about
            // 3.26, and the largest is cut from 4.93 to 4.6. Decals do not count against the
            // particle limit.
            DecalDesc scorch = fx_decal(DecalKind::scorch, p, std::clamp(1.45f * b, 2.6f, 4.6f), now, S);
            scorch.down = 5.5f;
            scorch.glow = 1.35f;
            ctx.decals.add(scorch, now);
            DecalDesc cracks = fx_decal(DecalKind::cracks, p, std::clamp(1.15f * b, 2.0f, 3.8f), now, S ^ 0xA5u);
            cracks.down = 5.5f;
            ctx.decals.add(cracks, now);
            // The ground is bloodied only for sub-kind 0, although more sub-kinds produce mist.
            if (ctx.gore_level != 0 && bu.sub_kind == 0) {
                DecalDesc blood = fx_decal(DecalKind::blood, p, std::clamp(1.3f * b, 2.2f, 4.0f), now, S ^ 0x5Au);
                blood.down = 5.5f;
                ctx.decals.add(blood, now);
            }
        }
    }
}

}  // namespace qel::effects
