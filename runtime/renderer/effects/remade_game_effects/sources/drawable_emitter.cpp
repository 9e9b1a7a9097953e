/*
 * Turns drawables the game draws into particle groups, decals and replacements of their native
 * pictures. emit() places one drawable in the world, gathers its facts in a Call and picks a
 * handler by the low four bits of the class byte; the high bits select a variant inside the
 * handler. Handlers emit steady effects through stream(), which asks the spawn book for a count
 * and passes it to burst(), and one-time effects through burst() directly when the drawable is
 * fresh. burst() charges the shared spent counter, while decals go to their own store at no
 * particle cost. Parts put in the frame's replaced set are those whose picture the particles or
 * the fog stand in for.
 */
#include "runtime/renderer/effects/remade_game_effects/sources/drawable_emitter.h"

#include <algorithm>

namespace qel::effects {

namespace {

// The values are the low four bits of the class byte, so their order matters: the mask test in
// emit() relies on kSmoke being 3. Values 0 and 13 to 15 reach no handler.
enum Cls : std::uint8_t {
    kFire = 1, kLava, kSmoke, kBlast, kMagic, kBlood, kSplash, kFireball, kFlameJet, kFireHit, kBomb, kGlow,
};

constexpr float kSmokeGrey[3] = {0.3f, 0.27f, 0.25f};
constexpr float kSteam[3] = {0.55f, 0.62f, 0.7f};

}  // namespace

// The facts of one drawable for one frame, filled completely by emit() before a handler sees them.
// The arrays have no initial values, so a Call made elsewhere must set each field.
struct DrawableEmitter::Call {
    std::uint64_t key;
    std::uint8_t cls;      // the whole class byte
    std::uint8_t variant;  // its high bits
    float P[3];            // world position
    float radius;
    float r;               // clamp(radius / 2, 0.2, 2.5)
    // Colour scaled so that its strongest channel is normally 1, with no channel under 0.1; orange
    // when no palette is given.
    float hot[3];
    // Zero means there is no part, so handlers test it before touching the replaced set.
    std::uint64_t part;
    std::uint32_t s;       // the draw's seed
    bool fresh;            // first sight
    bool allowed;          // groups may be emitted
    bool lvl2;
};

void DrawableEmitter::burst(const Call& c, std::uint32_t limit, FxKind kind, std::uint32_t count, const float* pos,
                            float radius, const float* vel, float spread, const float* colour, float heat, float size,
                            float life, float opacity, std::uint32_t seed, std::uint32_t floor) {
    (void)c;
    // The counter can pass the limit through the floor or through uncapped rings, so it is
    // compared before subtracting to avoid wrapping. With limit 400, 398 spent and count 5, two
    // are emitted; with 400 spent, a floor of 2 still lets two through and a floor of 0 none.
    const std::uint32_t left = limit > ctx_.spent ? limit - ctx_.spent : 0;
    const std::uint32_t n = left > 0 ? std::min(count, left) : std::min(count, floor);
    if (n == 0) return;
    ctx_.spent += n;
    ctx_.fx.group(kind, pos, radius, vel, spread, colour, heat, size, life, opacity, n, seed);
}

void DrawableEmitter::stream(const Call& c, std::uint32_t limit, std::uint64_t salt, float rate, FxKind kind,
                             const float* pos, float radius, const float* vel, float spread, const float* colour,
                             float heat, float size, float life, float opacity, std::uint32_t seed,
                             std::uint32_t floor) {
    EffectFrame& fx = ctx_.fx;
    // The salt separates the streams of one drawable; two streams with the same salt would share
    // one account. The book is asked before the limit is looked at, so a count that finds no room
    // is lost, not carried over.
    const std::uint32_t n = fx.spawn_book.accumulate(c.key ^ salt, rate * ctx_.gates.scale, fx.dt, fx.frame_counter);
    burst(c, limit, kind, n, pos, radius, vel, spread, colour, heat, size, life, opacity, seed, floor);
}

void DrawableEmitter::decal(const Call& c, DecalKind kind, float radius, float down, std::uint32_t seed) {
    DecalDesc d = fx_decal(kind, c.P, radius, ctx_.fx.now, seed);
    // Replaces the depth that fx_decal chose, so each class can decide how far below the drawable
    // its mark may reach.
    d.down = down;
    ctx_.decals.add(d, ctx_.fx.now);
}

void DrawableEmitter::emit(std::uint64_t key, std::uint8_t cls, const float* p, float radius, const float* palette,
                           std::uint64_t part) {
    const FxGates& g = ctx_.gates;
    EffectFrame& fx = ctx_.fx;
    const std::uint8_t base = cls & 0x0F;
    // Blasts pass because they may also draw on the burst budget, and blood and splashes because
    // they leave only decals. Anything else stops before its first sight is recorded here and
    // before its part can be marked as replaced, so the native picture stays.
    if (base != kBlast && full() && !((base == kBlood || base == kSplash) && g.decal_events)) return;
    Call c;
    const auto& m = env_.view_to_world;
    // Each row holds the rotation in its first three entries and the translation in the fourth,
    // taking the view-space point into the world.
    for (int i = 0; i < 3; ++i) c.P[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + m[i][3];
    emits_ += 1;
    // Taken once and kept in the Call, so the particles and decals of one handler agree on whether
    // the drawable is new.
    c.fresh = fx.spawn_book.first_sight(key, fx.frame_counter);
    c.key = key;
    c.cls = cls;
    c.variant = cls & 0xF0;
    c.radius = radius;
    c.r = std::clamp(radius * 0.5f, 0.2f, 2.5f);
    if (palette != nullptr) {
        // The 0.05 keeps a black palette from dividing by zero; it comes out as 0.1 in each
        // channel. A palette of (2, 1, 0.1) becomes (1, 0.5, 0.1), the last raised from 0.05.
        const float top = std::max({palette[0], palette[1], palette[2], 0.05f});
        for (int i = 0; i < 3; ++i) c.hot[i] = std::clamp(palette[i] / top, 0.1f, 1.0f);
    } else {
        c.hot[0] = 1.0f, c.hot[1] = 0.52f, c.hot[2] = 0.14f;
    }
    c.part = part;
    // Handlers XOR small constants into this seed to give each group its own pattern; the frame
    // counter varies it from frame to frame.
    c.s = fx_seed(static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(key >> 32), fx.frame_counter);
    // The mask drops bit 0x10, so the dark smokes 0x23 and 0x33 are both let through with effects
    // off, as long as particles are on.
    c.allowed = g.particles && (g.fx_on || (cls & 0x2F) == 0x23);
    c.lvl2 = g.high;
    switch (base) {
        case kFire:
        case kFlameJet: fire(c); break;
        case kLava: lava(c); break;
        case kSmoke: smoke(c); break;
        case kBlast: blast(c); break;
        case kMagic: magic(c); break;
        case kBlood:
            // Only the first sight leaves a stain. A radius of 2 gives c.r = 1, a decal of radius
            // 1 and a depth of 2.4, raised from 1.3.
            if (c.fresh && g.decal_events) decal(c, DecalKind::blood, std::clamp(c.r, 0.5f, 3.0f),
                                                 std::clamp(1.3f * std::clamp(c.r, 0.5f, 3.0f), 2.4f, 5.0f), c.s);
            break;
        case kSplash:
            if (c.fresh && g.decal_events) decal(c, DecalKind::wet_patch, std::clamp(c.r, 0.6f, 3.0f),
                                                 std::clamp(1.3f * std::clamp(c.r, 0.6f, 3.0f), 2.4f, 5.0f), c.s);
            break;
        case kFireball: fireball(c); break;
        case kFireHit: fire_hit(c); break;
        case kBomb: bomb(c); break;
        case kGlow: glow(c); break;
        default: break;
    }
}

void DrawableEmitter::fire(const Call& c) {
    const FxGates& g = ctx_.gates;
    EffectFrame& fx = ctx_.fx;
    // Sizes, speeds and spreads below are multiples of this, so the flame keeps its proportions:
    // radius 2 gives 0.96.
    const float f = std::clamp(c.radius * 0.48f, 0.22f, 1.5f);
    const bool torch = (c.cls & 0x0F) == kFire;
    if (torch && c.part != 0 && c.lvl2 && g.particles) {
        // try_emplace keeps the time of an existing entry, so the 0.3 seconds count from the first
        // sighting; only the frame number is refreshed afterwards.
        auto [it, fresh] = fx.fire_takeover.try_emplace(c.part, EffectFrame::FireSight{fx.now, fx.frame_counter});
        it->second.frame = fx.frame_counter;
        // The native fire has burned for 0.3 s: it now stands in for the picture.
        if (fx.now >= it->second.first_time + 0.3f) fx.replaced.insert(c.part);
    }
    if (!c.allowed) return;
    const float vf[3] = {0, 0.48f * f, 0};
    // A torch whose picture may be replaced has a floor of 2, so it can still show a little flame
    // when the budget runs out. Other fires simply stop.
    stream(c, g.budget, 0x11, c.lvl2 ? 28.0f : 16.0f, FxKind::flame, c.P, 0.16f * f, vf, 0.15f * f, c.hot, 1.04f,
           0.68f * f, 0.58f, 0.88f, c.s ^ 1, torch && c.part != 0 && c.lvl2 ? 2 : 0);
    if (c.lvl2) {
        const float ve[3] = {0, 1.45f * f, 0};
        stream(c, g.budget, 0x33, 5.5f, FxKind::ember, c.P, 0.12f * f, ve, 1.15f * f, c.hot, 1.0f, 0.052f * f, 1.05f,
               0.94f, c.s ^ 3);
    }
    if (!torch || !g.fx_on) return;
    const int realm = env_.realm;
    // Insects gather in realms 0, 1, 4, 5 and 7, and also when the realm is negative; 2, 3, 6 and
    // anything above 7 have none.
    if (realm > 7 || (realm >= 0 && realm != 0 && realm != 1 && realm != 4 && realm != 5 && realm != 7)) return;
    const bool swamp = realm == 4;
    const float firefly[3] = {0.65f, 1.0f, 0.28f}, moth[3] = {0.78f, 0.64f, 0.44f};
    const float vm[3] = {0, 0.25f * f, 0};
    // Fireflies differ from moths by more than colour: heat 1 against 0, a smaller size and a
    // higher opacity.
    stream(c, g.budget, 0x77, c.lvl2 ? 1.4f : 0.8f, FxKind::moth, c.P, 1.4f * f + 0.5f, vm, 0.65f,
           swamp ? firefly : moth, swamp ? 1.0f : 0.0f, swamp ? 0.11f : 0.14f, 3.2f, swamp ? 0.85f : 0.68f, c.s ^ 7);
}

void DrawableEmitter::lava(const Call& c) {
    if (!c.allowed) return;
    const float v[3] = {0, 1.2f * c.r, 0};
    // The spawn radius follows the drawable's own radius up to 8, so embers rise from at most 4
    // units around its centre, while their size and speed follow the more tightly clamped c.r.
    stream(c, ctx_.gates.budget, 0x77, c.lvl2 ? 2.5f : 1.2f, FxKind::ember, c.P, 0.5f * std::min(c.radius, 8.0f), v,
           0.9f * c.r, c.hot, 1.0f, 0.06f * c.r, 1.6f, 1.0f, c.s ^ 7);
}

void DrawableEmitter::smoke(const Call& c) {
    EffectFrame& fx = ctx_.fx;
    // Without a callback there is no fog test. Covered smoke loses its picture and emits nothing,
    // so the same smoke is not shown twice; this happens before the particle gates are looked at.
    if (env_.fog_covers != nullptr && env_.fog_covers(env_.fog_user, c.P)) {
        if (c.part != 0) fx.replaced.insert(c.part);
        return;
    }
    const bool dark = (c.variant & 0x20) != 0;
    const bool tinted = (c.variant & 0x10) != 0;
    // Dark smoke replaces its picture at once, without the wait that fires have. The particles
    // gate is also what makes dark smoke allowed in emit(), so the picture goes only when the
    // stream below is reached.
    if (dark && c.part != 0 && ctx_.gates.particles) fx.replaced.insert(c.part);
    if (!c.allowed) return;
    // Starts 0.35 radii below the centre, so the rising smoke fills the place of the picture.
    const float pos[3] = {c.P[0], c.P[1] - 0.35f * c.radius, c.P[2]};
    const float green[3] = {0.15f, 0.24f, 0.11f}, black[3] = {0.14f, 0.13f, 0.12f};
    // Four looks from two bits: 0x03 grey, 0x13 steam, 0x23 black and 0x33 green.
    const float* colour = dark ? (tinted ? green : black) : (tinted ? kSteam : kSmokeGrey);
    const float rate = dark ? (c.lvl2 ? 16.0f : 11.0f) : (c.lvl2 ? 9.0f : 5.0f);
    const float v[3] = {0, c.r, 0};
    stream(c, ctx_.gates.budget, 0x99, rate, FxKind::smoke, pos, 0.3f * c.r, v, 0.25f * c.r, colour, 0,
           dark ? c.r : 0.8f * c.r, dark ? 3.6f : 3.2f, dark ? 0.62f : 0.45f, c.s ^ 9);
}

void DrawableEmitter::blast(const Call& c) {
    const FxGates& g = ctx_.gates;
    // Bit 0x20 makes a blast big at any radius, so variant 0x30 is big as well; without the bit,
    // the radius must exceed 4.5.
    const bool big = (c.variant & 0x20) != 0 || c.radius > 4.5f;
    const std::uint8_t v = c.variant & 0x30;
    const bool lvl2 = c.lvl2;
    // The scale of the whole blast. Radius 4 gives 1.68 for a small blast and 2.08 for a big one.
    const float b = std::clamp(c.radius * (big ? 0.52f : 0.42f), big ? 0.85f : 0.4f, big ? 2.85f : 1.75f);
    float flash[3] = {1.0f, 0.82f, 0.42f};
    // The palette may shift the fire only within orange: green stays between 0.38 and 0.62 and
    // blue at most 0.14. Variants 0x30 and 0x10 then overwrite both colours with green or blue.
    float fire[3] = {1.0f, std::clamp(c.hot[1], 0.38f, 0.62f), std::min(c.hot[2], 0.14f)};
    const auto set = [](float* d, float r, float gg, float bb) { d[0] = r, d[1] = gg, d[2] = bb; };
    if (v == 0x30) set(fire, 0.28f, 1.0f, 0.16f), set(flash, 0.58f, 1.0f, 0.34f);
    if (v == 0x10) set(fire, 0.28f, 0.78f, 1.0f), set(flash, 0.65f, 0.92f, 1.0f);
    const float u1[3] = {0, (big ? 1.85f : 1.25f) * b, 0};
    const float u2[3] = {0, (big ? 2.2f : 1.55f) * b, 0};
    const float u3[3] = {0, (big ? 3.2f : 2.1f) * b, 0};
    const float zero[3] = {0, 0, 0};
    const std::uint32_t limit = g.budget + g.burst_budget;
    const std::uint32_t s = c.s;
    if (c.fresh && c.allowed) {
        // The order sets the priority when little budget is left: the flash first, then flame,
        // smoke and embers.
        burst(c, limit, FxKind::core_flash, big ? 2 : 1, c.P, 0.1f * b, zero, 0, flash, big ? 1.3f : 1.1f,
              b * (big ? 2.35f : 1.55f), big ? 0.22f : 0.17f, big ? 0.8f : 0.88f, s ^ 0xB);
        if (g.particles && g.fx_on) {
            // Rings are not capped; their count still counts as spent.
            float ground[3] = {c.P[0], c.P[1] - 0.35f * b, c.P[2]};
            // The ring lies 0.35 above a known floor but not above the blast's centre. With the
            // floor at 10, a centre at 12 gives 10.35 and a centre at 10.1 gives 10.1.
            if (ctx_.floor_valid) ground[1] = std::min(ctx_.floor + 0.35f, c.P[1]);
            ctx_.fx.group(FxKind::shock_ring, ground, 0.05f, zero, 0, flash, big ? 1.2f : 1.05f,
                          b * (big ? 2.25f : 1.4f), big ? 0.45f : 0.34f, big ? 0.78f : 0.85f, 1, s ^ 0xC);
            if (big) {
                ctx_.fx.group(FxKind::shock_ring, ground, 0.08f, zero, 0, fire, 1.0f, 3 * b, 0.62f, 0.66f, 1, s ^ 0xD);
            }
            ctx_.spent += big ? 2 : 1;
        }
        burst(c, limit, FxKind::flame, big ? (lvl2 ? 34 : 18) : (lvl2 ? 20 : 11), c.P, (big ? 0.8f : 0.55f) * b, u1,
              (big ? 2.2f : 1.35f) * b, fire, big ? 1.55f : 1.4f, (big ? 1.04f : 0.76f) * b, big ? 0.74f : 0.55f,
              big ? 0.82f : 0.88f, s ^ 0xE);
        burst(c, limit, FxKind::smoke, big ? (lvl2 ? 16 : 8) : (lvl2 ? 9 : 5), c.P, (big ? 0.85f : 0.5f) * b, u2,
              (big ? 1.35f : 0.8f) * b, fire, big ? 1.05f : 0.85f, (big ? 1.05f : 0.72f) * b, big ? 2.5f : 1.95f,
              big ? 0.42f : 0.34f, s ^ 0xF);
        burst(c, limit, FxKind::ember, big ? (lvl2 ? 42 : 20) : (lvl2 ? 24 : 12), c.P, (big ? 0.62f : 0.45f) * b, u3,
              (big ? 4.8f : 3.1f) * b, fire, 1.2f, (big ? 0.078f : 0.06f) * b, big ? 1.25f : 0.95f,
              big ? 0.85f : 0.92f, s ^ 0x10);
        if (v == 0x30 && lvl2) {
            burst(c, limit, FxKind::wisp, 12, c.P, 0.9f * b, u1, 1.75f * b, fire, 1.0f, 0.66f * b, 1.1f, 0.65f,
                  s ^ 0x11);
        }
    }
    // These streams run on every frame the blast is drawn, including the first, where they add to
    // the bursts.
    if (c.allowed && v != 0x30) {
        stream(c, limit, 0x44, big ? (lvl2 ? 24.0f : 13.0f) : (lvl2 ? 18.0f : 10.0f), FxKind::flame, c.P, 0.52f * b,
               u1, 1.05f * b, fire, big ? 1.2f : 1.25f, 0.72f * b, 0.52f, big ? 0.76f : 0.82f, s ^ 4);
        stream(c, limit, 0x55, big ? (lvl2 ? 9.0f : 4.5f) : (lvl2 ? 6.0f : 3.5f), FxKind::smoke, c.P, 0.52f * b, u2,
               0.62f * b, fire, big ? 0.5f : 0.58f, 0.76f * b, 2.1f, big ? 0.3f : 0.34f, s ^ 5);
        if (lvl2) {
            stream(c, limit, 0x66, big ? 22.0f : 15.0f, FxKind::ember, c.P, 0.52f * b, u3, 2.6f * b, fire, 1.05f,
                   0.062f * b, 1.0f, big ? 0.82f : 0.9f, s ^ 6);
        }
    } else if (c.allowed) {
        // Variant 0x30 continues as a slow haze instead of flames: smoke at either detail level,
        // wisps and embers only at high. Reusing the salts of the other branch is possible because
        // one call takes only one branch.
        const float up[3] = {0, 0.85f * b, 0};
        stream(c, limit, 0x55, lvl2 ? 9.0f : 4.5f, FxKind::smoke, c.P, 0.9f * b, up, 0.45f * b, fire, 0.35f, 0.7f * b,
               2.1f, 0.28f, s ^ 5);
        if (lvl2) {
            stream(c, limit, 0x44, 10.0f, FxKind::wisp, c.P, b, up, 0.55f * b, fire, 0.9f, 0.45f * b, 0.82f, 0.55f,
                   s ^ 4);
            stream(c, limit, 0x66, 9.0f, FxKind::ember, c.P, 0.85f * b, u1, 1.2f * b, fire, 0.95f, 0.052f * b, 0.72f,
                   0.76f, s ^ 6);
        }
    }
    // Marks depend on the decal gate alone, so a blast leaves its mark even when its particles are
    // switched off.
    if (!c.fresh || !g.decal_events) return;
    const float R = c.radius;
    const float H = std::clamp(0.9f * R, 2.8f, 5.5f);
    // Gives the cracks a pattern apart from the main mark's and keeps their seed from being zero:
    // s = 0xA5 would give 0 and becomes 1.
    const std::uint32_t crack_seed = (s ^ 0xA5u) != 0 ? (s ^ 0xA5u) : 1u;
    const auto add = [&](DecalKind kind, float radius, float down, float glow_level, std::uint32_t seed) {
        DecalDesc d = fx_decal(kind, c.P, radius, ctx_.fx.now, seed);
        d.down = down;
        // A negative level means the glow set by fx_decal stays.
        if (glow_level >= 0) d.glow = glow_level;
        ctx_.decals.add(d, ctx_.fx.now);
    };
    if (v == 0x30) {
        // With R = 5 the acid mark has radius 3.6 and the cracks 2.25, both reaching 4.5 down.
        add(DecalKind::acid, std::clamp(0.72f * R, 1.5f, 4.0f), H, 1.0f, s);
        add(DecalKind::cracks, std::clamp(0.45f * R, 1.0f, 2.6f), H, -1, crack_seed);
    } else if (v == 0x10) {
        add(DecalKind::frost, std::clamp(0.65f * R, 1.2f, 3.4f), std::clamp(0.8f * R, 2.6f, 5.0f), -1, s);
    } else {
        // A small blast with R = 3 scorches a radius of 1.8 and reaches 2.8 down, raised from 2.7.
        // Only a big one adds cracks.
        add(DecalKind::scorch, std::clamp(R * (big ? 0.74f : 0.6f), big ? 1.3f : 0.85f, big ? 3.8f : 2.8f), H,
            big ? 1.2f : 1.05f, s);
        if (big) add(DecalKind::cracks, std::clamp(0.52f * R, 1.1f, 3.1f), H, -1, crack_seed);
    }
}

void DrawableEmitter::magic(const Call& c) {
    const float m = std::clamp(c.radius * 0.35f, 0.2f, 1.0f);
    // Wisps need high detail; at low detail the magic still leaves its mark below.
    if (c.allowed && c.lvl2) {
        const float v[3] = {0, 0.5f * m, 0};
        stream(c, ctx_.gates.budget, 0xAA, 18.0f, FxKind::wisp, c.P, 0.38f * m, v, 0.55f * m, c.hot, 1.0f, 0.34f * m,
               0.55f, 0.68f, c.s ^ 0xA);
    }
    if (!c.fresh || !ctx_.gates.decal_events) return;
    const bool acid = (c.variant & 0x10) != 0;
    const float radius = acid ? std::clamp(0.4f * c.radius, 0.55f, 1.8f) : std::clamp(0.55f * c.radius, 0.75f, 2.2f);
    DecalDesc d = fx_decal(acid ? DecalKind::acid : DecalKind::rune, c.P, radius, ctx_.fx.now, c.s);
    d.down = std::clamp(1.3f * radius, 2.4f, 5.0f);
    if (!acid) {
        // A rune takes the colour of the magic and its own upward reach; an acid mark keeps what
        // fx_decal set.
        std::copy(c.hot, c.hot + 3, d.tint);
        d.up = 0.8f;
    }
    ctx_.decals.add(d, ctx_.fx.now);
}

void DrawableEmitter::fireball(const Call& c) {
    if (!c.allowed) return;
    // Clamped between 0.2 and 0.92, so a large fireball does not swell without end: radius 2 gives
    // 0.72.
    const float gs = std::clamp(c.radius * 0.36f, 0.2f, 0.92f);
    const float vf[3] = {0, 0.4f * gs, 0}, ve[3] = {0, 1.2f * gs, 0};
    const std::uint32_t budget = ctx_.gates.budget;
    stream(c, budget, 0x11, c.lvl2 ? 22.0f : 12.0f, FxKind::flame, c.P, 0.16f * gs, vf, 0.18f * gs, c.hot, 1.15f,
           0.56f * gs, 0.38f, 0.82f, c.s ^ 1);
    if (c.lvl2) {
        stream(c, budget, 0x33, 8.5f, FxKind::ember, c.P, 0.14f * gs, ve, 1.1f * gs, c.hot, 1.0f, 0.048f * gs, 0.72f,
               0.92f, c.s ^ 3);
    }
}

void DrawableEmitter::fire_hit(const Call& c) {
    // The whole hit belongs to the first sight; later frames of the same drawable add nothing.
    if (!c.fresh) return;
    const float h = std::clamp(c.radius * 0.32f, 0.24f, 0.85f);
    const std::uint32_t budget = ctx_.gates.budget;
    if (c.allowed) {
        const float zero[3] = {0, 0, 0}, vf[3] = {0, 0.9f * h, 0}, vs[3] = {0, 1.8f * h, 0};
        // Limited by the plain budget, without the burst allowance a blast has, so the flash goes
        // first to get what is left.
        burst(c, budget, FxKind::core_flash, 1, c.P, 0, zero, 0, c.hot, 1.15f, 1.35f * h, 0.16f, 0.85f, c.s ^ 0xB);
        burst(c, budget, FxKind::flame, c.lvl2 ? 12 : 6, c.P, 0.28f * h, vf, 0.75f * h, c.hot, 1.45f, 0.56f * h, 0.42f,
              0.82f, c.s ^ 4);
        burst(c, budget, FxKind::ember, c.lvl2 ? 20 : 10, c.P, 0.3f * h, vs, 2.2f * h, c.hot, 1.0f, 0.048f * h, 0.72f,
              0.94f, c.s ^ 6);
    }
    // Outside the particle test, so the scorch is left even when no particles are allowed.
    if (ctx_.gates.decal_events) {
        decal(c, DecalKind::scorch, std::clamp(0.45f * c.radius, 0.55f, 1.4f), std::clamp(0.7f * c.radius, 2.2f, 4.0f),
              c.s);
    }
}

void DrawableEmitter::bomb(const Call& c) {
    if (!c.allowed) return;
    struct Stream {
        FxKind kind;
        float rate_hi, rate_lo, radius, spread, heat, size, life, opacity;
    };
    struct Look {
        float colour[3];
        Stream first, second;
    };
    // Each look is a colour and two streams. Radius, spread and size are in units of the bomb's
    // scale k, while the rates, heat, life and opacity are used as they stand.
    static constexpr Look kIce = {{0.42f, 0.88f, 1.0f},
                                  {FxKind::wisp, 20, 11, 0.14f, 0.3f, 1.05f, 0.36f, 0.38f, 0.82f},
                                  {FxKind::ember, 12, 6, 0.12f, 1.25f, 1.0f, 0.036f, 0.52f, 0.92f}};
    static constexpr Look kPlab = {{0.28f, 1.0f, 0.18f},
                                   {FxKind::wisp, 20, 11, 0.16f, 0.32f, 1.0f, 0.38f, 0.42f, 0.78f},
                                   {FxKind::ember, 12, 6, 0.14f, 1.15f, 1.0f, 0.038f, 0.5f, 0.9f}};
    static constexpr Look kPlain = {{1.0f, 0.56f, 0.14f},
                                    {FxKind::flame, 24, 14, 0.1f, 0.18f, 1.22f, 0.44f, 0.28f, 0.9f},
                                    {FxKind::ember, 16, 8, 0.08f, 1.55f, 1.15f, 0.036f, 0.48f, 0.96f}};
    // Compares the whole variant, not single bits, so 0x30 falls through to the plain look.
    const Look& look = c.variant == 0x10 ? kIce : c.variant == 0x20 ? kPlab : kPlain;
    const float k = std::clamp(c.radius * 0.45f, 0.24f, 0.85f);
    const float v1[3] = {0, 0.75f * k, 0}, v2[3] = {0, 1.85f * k, 0};
    // The lambda applies k and picks the rate by detail level, so the three looks differ only in
    // their table rows.
    const auto run = [&](const Stream& st, std::uint64_t salt, const float* v, std::uint32_t seed) {
        stream(c, ctx_.gates.budget, salt, c.lvl2 ? st.rate_hi : st.rate_lo, st.kind, c.P, st.radius * k, v,
               st.spread * k, look.colour, st.heat, st.size * k, st.life, st.opacity, seed);
    };
    run(look.first, 0x11, v1, c.s ^ 1);
    run(look.second, 0x33, v2, c.s ^ 3);
}

void DrawableEmitter::glow(const Call& c) {
    if (!c.allowed) return;
    const float q = std::clamp(c.radius * 0.45f, 0.22f, 0.9f);
    const float ice[3] = {0.42f, 0.88f, 1.0f};
    // Tests one bit, so variants 0x10 and 0x30 are both icy here; the others use the drawable's
    // own colour.
    const float* colour = (c.variant & 0x10) != 0 ? ice : c.hot;
    const float vw[3] = {0, 0.42f * q, 0}, ve[3] = {0, 0.85f * q, 0};
    const std::uint32_t budget = ctx_.gates.budget;
    stream(c, budget, 0xAA, c.lvl2 ? 22.0f : 12.0f, FxKind::wisp, c.P, 0.22f * q, vw, 0.44f * q, colour, 1.05f,
           0.28f * q, 0.42f, 0.78f, c.s ^ 0xA);
    // Embers rise about twice as fast as the wisps and last longer, 0.62 against 0.42. Both
    // streams run at either detail level, with lower rates at low detail.
    stream(c, budget, 0xBB, c.lvl2 ? 10.0f : 5.0f, FxKind::ember, c.P, 0.26f * q, ve, 0.65f * q, colour, 1.05f,
           0.032f * q, 0.62f, 0.92f, c.s ^ 0xB);
}

}  // namespace qel::effects
