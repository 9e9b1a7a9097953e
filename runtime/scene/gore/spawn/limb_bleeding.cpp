// Limb bleeding: each severed limb sprays and sheds chunks at the cut,
// trails streams and drops in flight, leaves drops, a pool, a chunk and a
// splash where it lands, smears where it slides, and drips, spurts and pools
// once it rests; dry bodies shed chips and a faint pool. Every limb also
// registers its landings for the landing cues. A limb's numbers restart
// from its own seed, so the same limb always bleeds the same way.
#include <algorithm>
#include <cmath>

#include "runtime/scene/gore/gore_fragment_flight.h"
#include "runtime/scene/gore/gore_tracker.h"
#include "runtime/scene/gore/spawn/spawn_common.h"

namespace qel::gore {

using namespace spawn;

namespace {

struct Vec {
    float x = 0, y = 0, z = 0;
};
Vec vec(const float v[3]) { return {v[0], v[1], v[2]}; }
Vec add(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec mul(Vec a, float k) { return {a.x * k, a.y * k, a.z * k}; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Rotation of v by angle about the unit axis k (Rodrigues).
Vec rotate(Vec v, Vec k, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return add(add(mul(v, c), mul(cross(k, v), s)), mul(k, dot(k, v) * (1 - c)));
}

// World position, velocity and outward cut direction of the severed end at one moment of the
// flight, as stump_at works them out.
struct Stump {
    Vec pos, vel, dir;
};

// One limb's bleeding: its look, sizes and generator.
struct Limb {
    // The limb refers to the bleed, its profile and the tracker's state without owning them, so it
    // must not outlive them; add_limb_bleed builds one per bleed on the stack. Members initialise
    // in declaration order, and material reads profile, so profile has to stay declared above it.
    const LimbBleed& b;
    const GoreProfile& profile;
    GoreLevel level;
    GoreMaterial material;
    float fluid[3], chunk[3];
    bool charred = false, bleeds = false;
    // G scales horizontal speeds and piece sizes, S the random part of upward speeds. S grows
    // slower and stops at 1.38, so a large limb throws gore much wider but little higher.
    float G = 1, S = 1;
    GoreRandom random;
    GoreState& g;

    Limb(const LimbBleed& bleed, GoreLevel lv, GoreState& state)
        : b(bleed), profile(gore_profile(bleed.kind)), level(lv), material(profile.material), g(state) {
        copy3(fluid, profile.fluid_colour);
        copy3(chunk, profile.chunk_colour);
        // Dryness is judged on the profile's own material before the element changes it. That is
        // why fire leaves a stone limb stone, while frost turns a flesh limb to ice and sends it
        // down the dry path through bleeds.
        const bool dry = piece_is(profile.material, {GoreMaterial::bone, GoreMaterial::stone, GoreMaterial::ice});
        if (b.element == frost) {
            material = GoreMaterial::ice;
            set3(fluid, 0.62f, 0.78f, 0.9f);
            set3(chunk, 0.56f, 0.64f, 0.8f);
        } else if (!dry && (b.element == fire || b.element == shock)) {
            material = GoreMaterial::char_;
            const float k = b.element == fire ? 0.45f : 0.4f;
            for (float& c : fluid) c *= k;
        }
        charred = material == GoreMaterial::char_;
        bleeds = !dry && b.element != frost;
        // With gore_scale 1, size 2 gives G = 1 and S = 1. With gore_scale 1.5, size 10 gives 5,
        // held to 4, then 6, held to 5, and S is held to 1.38. The 0.85 floor applies before the
        // profile's scale, so a scale below 1 can still bring G under it.
        G = std::min(5.0f, std::clamp(0.5f * b.size, 0.85f, 4.0f) * profile.gore_scale);
        S = std::min(std::sqrt(G), 1.38f);
        // Seed 0 is replaced by 1, so bleeds seeded 0 and 1 draw the same numbers.
        random.state = b.seed == 0 ? 1u : b.seed;
    }
    // Each draw advances the limb's single generator, so adding, dropping or reordering one
    // changes everything drawn after it. Keep two draws out of one call's argument list, since C++
    // leaves the order of arguments unspecified.
    float u() { return random.next(); }
    uint32_t seed() { return random.next_bits(); }

    // Solves the flight directly for time t instead of stepping it, so callers may ask for moments
    // in any order. The stump is a point on a turning arm carried by a falling centre; t = 0 gives
    // the cut itself.
    Stump stump_at(float t) {
        const Vec axis = vec(b.spin_axis);
        const Vec r = rotate(vec(b.stump_offset), axis, b.spin * t);
        Stump s;
        s.pos = add(add(vec(b.launch_pos), mul(vec(b.launch_vel), t)), add(Vec{0, -0.5f * b.gravity * t * t, 0}, r));
        // Low swings of the arm are held 0.04 above the ground. That keeps the start above the
        // drop floor (0.024) and the stream floor (0.03), so fall_time gets a positive height.
        s.pos.y = std::max(s.pos.y, b.ground + 0.04f);
        // The cross product is the speed the spin gives the arm's tip, of which 65% is added to
        // the limb's own velocity.
        s.vel = add(add(vec(b.launch_vel), Vec{0, -b.gravity * t, 0}), mul(cross(mul(axis, b.spin), r), 0.65f));
        s.dir = rotate(vec(b.cut_dir), axis, b.spin * t);
        return s;
    }

    // The drop's fields in the spray's draw order are set by the caller.
    void drop(Vec pos, Vec vel, float size, float birth) {
        GoreDrop d;
        set3(d.pos, pos.x, pos.y, pos.z);
        set3(d.vel, vel.x, vel.y, vel.z);
        d.ground = b.ground + 0.024f;
        d.size = size;
        d.birth = birth;
        // The flight time must use the same floor and gravity as the drop itself. Rising at 3 from
        // 1 above the floor: sqrt(9 + 40) = 7, and (3 + 7) / 20 = 0.5 seconds.
        d.flight = fall_time(vel.y, pos.y, d.ground, 20);
        d.gravity = 20;
        copy3(d.colour, fluid);
        d.material = material;
        d.seed = seed();
        g.drops.push_back(d);
    }

    // Throws one piece outward at a random heading. The index picks the kind of piece for flesh,
    // and cap is the largest size allowed.
    void fling_chunk(Vec pos, Vec vel, float birth, float cap, uint32_t index) {
        GoreFragment f;
        set3(f.pos, pos.x, pos.y, pos.z);
        const float a = kTwoPi * u();
        const float speed = (0.9f + 2.1f * u()) * G;
        // Part of the stump's velocity carries over, but its vertical share is at least 1.4, so a
        // chunk cut from a falling stump still goes up: a stump at -10 gives -4.5, raised to 1.4.
        set3(f.vel, 0.58f * vel.x + std::cos(a) * speed, (1.4f + 2.6f * u()) * S + std::max(0.45f * vel.y, 1.4f),
             0.58f * vel.z + std::sin(a) * speed);
        f.size = (0.03f + 0.044f * u()) * G;
        f.size = f.size < 0.026f ? 0.026f : std::min(f.size, cap);
        f.ground = b.ground + 0.012f;
        f.birth = birth;
        f.gravity = 24;
        f.shape = body_shape(b.kind, profile.material);
        copy3(f.tint, chunk);
        f.material = material;
        // Every third piece of uncharred flesh, from index 2, is a bone chip unless the element is
        // acid. cut_chunks reaches index 2 just when it throws three. The shrink follows the size
        // limits, so a chip can end below 0.026.
        if (profile.material == GoreMaterial::flesh && !charred && index % 3 == 2 && b.element != acid) {
            f.size *= 0.72f;
            f.material = GoreMaterial::bone;
            f.shape = 1;
            // Bone keeps a stain of the fluid over a pale base: fluid (0.5, 0, 0) gives (0.63,
            // 0.34, 0.26).
            set3(f.tint, 0.42f * fluid[0] + 0.42f, 0.42f * fluid[1] + 0.34f, 0.42f * fluid[2] + 0.26f);
        } else if (material == GoreMaterial::flesh) {
            // Flesh alternates between two piece kinds, even ones tinted from the fluid and odd
            // ones from a darkened chunk colour; these replace the shape body_shape chose.
            if (index % 2 == 0) {
                f.shape = 6;
                set3(f.tint, std::min(0.92f * fluid[0], 1.0f), std::min(0.72f * fluid[1], 1.0f),
                     std::min(0.72f * fluid[2], 1.0f));
            } else {
                f.shape = 7;
                set3(f.tint, chunk[0] * 0.76f, chunk[1] * 0.66f, chunk[2] * 0.66f);
            }
        }
        // One shade for all three channels varies the brightness and mostly keeps the hue; the
        // clamp stops a channel from reaching black.
        const float shade = 0.85f + 0.3f * u();
        for (float& c : f.tint) c = std::clamp(c * shade, 0.02f, 1.0f);
        // Read after the material is final, so a bone chip bounces from 0.44 and not from flesh's
        // 0.2.
        f.bounce = bounce_limit(f.material) * (0.82f + 0.36f * u());
        for (float& r : f.rot) r = kTwoPi * u();
        const float spin = f.material == GoreMaterial::bone ? 15.0f : 10.5f;
        for (float& s : f.spin) s = (2 * u() - 1) * spin;
        f.rest = seed();
        f.variant = static_cast<uint8_t>(b.element);
        // The path is worked out from the fragment itself, so this comes after its motion fields
        // are filled. Here rest holds random bits, while settle takes the path's resting value.
        f.settle = gore_fragment_path(f).rest;
        g.fragments.push_back(f);
    }

    // Starts a stream from the stump as it is t seconds into the flight; share sets its width as a
    // part of the limb's length, and strength its push along the cut.
    void spurt_stream(float t, float share, float strength) {
        const Stump s = stump_at(t);
        const float k = (1.1f + 1.6f * u()) * G * strength;
        GoreRibbon r;
        set3(r.pos, s.pos.x, s.pos.y, s.pos.z);
        set3(r.vel, 0.85f * s.vel.x + k * s.dir.x, 0.85f * s.vel.y + 0.65f * k * s.dir.y + (0.7f + 1.1f * u()) * S,
             0.85f * s.vel.z + k * s.dir.z);
        r.ground = b.ground + 0.03f;
        r.gravity = b.gravity;
        r.birth = b.time + t;
        // fall_time divides by gravity, so a weightless limb takes 0 here and its fall becomes the
        // 0.13 minimum below. A spurt of 0.5 gives a fall of 0.23, and one of 0.7 is held to 0.28.
        r.spurt = b.gravity > 0 ? fall_time(r.vel[1], r.pos[1], r.ground, b.gravity) : 0.0f;
        r.fall = std::clamp(0.46f * r.spurt, 0.13f, 0.28f);
        r.width = std::clamp(b.length * share, 0.065f, 0.28f);
        copy3(r.colour, fluid);
        r.seed = seed();
        r.bright = static_cast<uint8_t>(material);
        g.ribbons.push_back(r);
    }

    void settle_pool(const float pos[3], float angle, float stretch, float opacity, float scale, float grow, float delay) {
        // A limb that stays has no resting place to pool at. The callers skip such limbs already;
        // this keeps the rule if another call is added.
        if (b.stays) return;
        // The length limits grow with G: at G = 2 they are 0.32 and 2.1. Stretch lengthens the
        // first radius but not the second, which makes the pool oval along angle.
        const float L = std::clamp(b.length, 0.16f * G, 1.05f * G);
        GorePool p;
        // The given height is ignored in favour of the ground's. At 0.018 the pool starts just
        // under the landing pool and slide smear at 0.019, so overlapping pools do not share a
        // plane.
        set3(p.pos, pos[0], b.ground + 0.018f, pos[2]);
        p.radius = stretch * (1.08f + 0.6f * u()) * scale * L;
        p.radius2 = (0.72f + 0.36f * u()) * scale * L;
        p.angle = angle;
        copy3(p.colour, fluid);
        p.opacity = opacity;
        p.birth = b.time + b.rest + delay;
        p.grow = grow;
        p.seed = seed();
        p.material = material;
        g.pools.push_back(p);
    }
};

// Scales a medium count by about 5/8, 7/4 or 15/4 in whole numbers: 5 becomes 3, 9 or 19. Low
// turns 1 into 0, so a caller that needs at least one piece must set its own floor.
uint32_t shifted(GoreLevel level, uint32_t n) {
    switch (level) {
    case GoreLevel::low: return (5 * n + 2) >> 3;
    case GoreLevel::high: return (7 * n + 1) >> 2;
    case GoreLevel::extreme: return (15 * n + 1) >> 2;
    default: return n;
    }
}

// A limb that does not bleed (bone, stone, ice) breaks into fragments where
// it lands and leaves a dry pool where it rests.
void dry_limb_gore(Limb& limb, const LimbBleed& b, GoreLevel level, GoreState& g) {
    const float G = limb.G, S = limb.S;
    const uint32_t severity = b.severity != 0 ? 1 : 0;
    const bool ice = limb.material == GoreMaterial::ice;
    // The OR adds one for a severe cut: ice gets 4 or 5, the others 2 or 3. At extreme, severe
    // cuts take fixed counts of 16 and 10, where shifted would give 19 and 11.
    uint32_t n = severity | (ice ? 4u : 2u);
    if (level == GoreLevel::extreme && severity) n = ice ? 16 : 10;
    else n = shifted(level, n);
    if (ice && level != GoreLevel::extreme) n = std::max(n, 2u);
    for (uint32_t i = 0; i < n; ++i) {
        GoreFragment f;
        set3(f.pos, b.land_pos[0], b.ground + 0.05f, b.land_pos[2]);
        const float a = kTwoPi * limb.u();
        const float speed = (0.9f + 2.4f * limb.u()) * G;
        set3(f.vel, std::cos(a) * speed + 0.25f * b.launch_vel[0], (1.8f + 3 * limb.u()) * S,
             std::sin(a) * speed + 0.25f * b.launch_vel[2]);
        f.size = ice ? std::clamp((0.06f + 0.088f * limb.u()) * G, 0.048f, 0.24f)
                     : std::clamp((0.045f + 0.065f * limb.u()) * G, 0.035f, 0.18f);
        f.ground = b.ground + 0.012f;
        f.birth = b.time + b.land;
        f.gravity = 24;
        f.bounce = bounce_limit(limb.material);
        for (float& r : f.rot) r = kTwoPi * limb.u();
        for (float& s : f.spin) s = (2 * limb.u() - 1) * 14;
        copy3(f.tint, limb.chunk);
        // A frozen limb breaks into ice pieces whatever its body was; the others keep the shape of
        // their profile.
        f.shape = body_shape(b.kind, limb.material == GoreMaterial::ice ? GoreMaterial::ice : limb.profile.material);
        f.variant = b.element == frost ? 3 : 0;
        f.material = limb.material;
        f.rest = limb.seed();
        f.settle = gore_fragment_path(f).rest;
        g.fragments.push_back(f);
    }
    limb.settle_pool(b.rest_pos, kTwoPi * limb.u(), 1, 0.38f, 0.8f, 0.45f, 0.04f);
}

// The spray at the cut as the limb flies off.
void cut_spray(Limb& limb, const LimbBleed& b, GoreLevel level, const Stump& cut) {
    const float G = limb.G, S = limb.S;
    const uint32_t severity = b.severity != 0 ? 1 : 0;
    // The base is 3, or 4 when severe, which gives 2 at low, 3 or 4 at medium, 5 or 7 at high and
    // 11 at extreme. Wet limbs then throw 5 to 14 drops, charred ones 2 to 7.
    uint32_t n = severity + 3;
    n = level == GoreLevel::low ? 2 : level == GoreLevel::medium ? n : shifted(level, n);
    n = std::min(n, 11u);
    const uint32_t count = limb.charred ? std::max((n + 3) >> 1, 2u) : n + 3;
    for (uint32_t i = 0; i < count; ++i) {
        const float a = kTwoPi * limb.u();
        const float h = (0.9f + 2.6f * limb.u()) * G;
        const float c = (1.6f + 2.8f * limb.u()) * G;
        const float up = (1.1f + 2.8f * limb.u()) * S;
        const float size = std::clamp((0.04f + 0.066f * limb.u()) * G * (i % 5 == 0 ? 1.35f : 1.0f), 0.034f, 0.27f);
        const float birth = b.time + 0.04f * limb.u();
        // Each drop adds an even ring (h), a push along the cut (c) and part of the stump's speed.
        // The 1.4 floor sits under the upward throw, so the spray rises even when the cut points
        // down.
        const Vec vel{h * std::cos(a) + c * cut.dir.x + 0.55f * cut.vel.x,
                      std::max(0.48f * cut.vel.y + 0.7f * c * cut.dir.y, 1.4f) + up,
                      h * std::sin(a) + c * cut.dir.z + 0.55f * cut.vel.z};
        limb.drop(cut.pos, vel, size, birth);
    }
}

// The chunks at the cut.
void cut_chunks(Limb& limb, const LimbBleed& b, GoreLevel level, const Stump& cut, float cap) {
    const uint32_t severity = b.severity != 0 ? 1 : 0;
    // Plain and severe cuts give 1 and 1 chunks at low, 1 and 2 at medium, 2 and 3 at high, and 3
    // and 3 at extreme; a charred limb sheds one.
    uint32_t n;
    if (limb.charred) n = 1;
    else if (level == GoreLevel::low) n = std::max(((5u << severity) + 2) >> 3, 1u);
    else if (level == GoreLevel::medium) n = severity + 1;
    else if (level == GoreLevel::high) n = std::min(((7u << severity) + 1) >> 2, 3u);
    else n = std::min(((15u << severity) + 1) >> 2, 3u);
    for (uint32_t i = 0; i < n; ++i) limb.fling_chunk(cut.pos, cut.vel, b.time + 0.025f * limb.u(), cap, i);
}

// The streams in flight, by how long the limb flies.
void flight_streams(Limb& limb, const LimbBleed& b, GoreLevel level) {
    const float G = limb.G;
    // Longer flights earn more streams, each later, thinner and weaker. A major limb flying 0.3
    // seconds at high starts them at 0, 0.072 and 0.162. The level comparison relies on the levels
    // being declared in rising order.
    if (b.land > 0.07f) limb.spurt_stream(0, 0.46f, 1);
    if (b.land > 0.15f && (b.major || b.length > 0.12f * G)) limb.spurt_stream(0.24f * b.land, 0.38f, 0.85f);
    if (b.land > 0.24f && level >= GoreLevel::high && (b.major || b.length > 0.16f * G))
        limb.spurt_stream(0.54f * b.land, 0.3f, 0.7f);
}

// The drops along the flight.
void flight_drops(Limb& limb, const LimbBleed& b, GoreLevel level) {
    const float G = limb.G, S = limb.S;
    const uint32_t severity = b.severity != 0 ? 1 : 0;
    // The base of 6 or 7 gives 8 or 9 drops at low, 12 or 14 at medium, 21 or 24 at high and 24 at
    // extreme, where the cap holds. Charred limbs shed half, rounded up.
    uint32_t n = severity | 6u;
    switch (level) {
    case GoreLevel::low: n = (5 * n + 2) >> 2; break;
    case GoreLevel::medium: n = 2 * n; break;
    case GoreLevel::high: n = (7 * n + 1) >> 1; break;
    default: n = (15 * n + 1) >> 1; break;
    }
    n = std::clamp(n < 6 ? 5u : n, 5u, 24u);
    const uint32_t count = limb.charred ? (n + 1) >> 1 : n;
    for (uint32_t i = 0; i < count; ++i) {
        // Each drop gets its own slot of the flight and a random place inside it, so the trail has
        // no large gaps. With 8 drops, the first falls between 0.04 and 0.11 of the flight.
        const float f = (static_cast<float>(i) + 0.3f + 0.55f * limb.u()) / static_cast<float>(count);
        const float t = b.land * (f < 0.02f ? 0.02f : std::min(f, 0.98f));
        const Stump s = limb.stump_at(t);
        const float fwd = (1.1f + 1.85f * limb.u()) * G * (1 - 0.22f * f);
        const float q = (0.35f + 0.85f * limb.u()) * G;
        const float a = kTwoPi * limb.u();
        const Vec vel{q * std::cos(a) + 0.45f * s.vel.x + fwd * s.dir.x,
                      (0.7f + 1.55f * limb.u()) * S + 0.4f * s.vel.y + 0.65f * fwd * s.dir.y,
                      0.45f * s.vel.z + fwd * s.dir.z + q * std::sin(a)};
        const float size = std::clamp((0.04f + 0.06f * limb.u()) * G * (i % 4 == 0 ? 1.32f : 1.0f), 0.034f, 0.25f);
        // Birth uses the same t as the stump's position, so the drop appears where the cut end is
        // at that moment.
        limb.drop(s.pos, vel, size, b.time + t);
    }
}

// Where the limb lands: drops, the landing pool, a chunk and the drops of
// its bounce.
void landing_gore(Limb& limb, const LimbBleed& b, GoreLevel level, GoreState& g, float cap) {
    const float G = limb.G, S = limb.S;
    // Severity lifts the base from 5 to 7. The count, capped at 15, also sizes the bounce drops
    // below: 15 gives 18 landing drops and 6 bounce drops.
    const uint32_t severity = b.severity != 0 ? 1 : 0;
    // Landing drops.
    uint32_t land_n = std::min(shifted(level, 2 * severity + 5), 15u);
    {
        const Vec from{b.land_pos[0], b.ground + 0.05f, b.land_pos[2]};
        for (uint32_t i = 0; i < land_n + 3; ++i) {
            const float a = kTwoPi * limb.u();
            const float h = (0.9f + 2.4f * limb.u()) * G;
            const Vec vel{h * std::cos(a) + 0.34f * b.launch_vel[0], (1.5f + 3 * limb.u()) * S,
                          h * std::sin(a) + 0.34f * b.launch_vel[2]};
            limb.drop(from, vel, std::clamp((0.044f + 0.062f * limb.u()) * G, 0.035f, 0.27f), b.time + b.land);
        }
    }
    // A charred limb leaves just the drops above at its landing: no pool, chunk or bounce drops.
    if (!limb.charred) {
        GorePool p;
        const float L = std::clamp(b.length, 0.14f * G, 0.88f * G);
        set3(p.pos, b.land_pos[0], b.ground + 0.019f, b.land_pos[2]);
        p.radius = (1.12f + 0.45f * limb.u()) * L * (severity ? 1.12f : 0.94f);
        p.radius2 = (0.65f + 0.3f * limb.u()) * p.radius;
        const float hl = std::sqrt(b.launch_vel[0] * b.launch_vel[0] + b.launch_vel[2] * b.launch_vel[2]);
        // A limb that falls straight down has no heading, and atan2 of two zeros would line all
        // such pools up, so the angle is drawn. That extra draw also shifts the limb's later
        // numbers.
        p.angle = hl > 0.001f ? std::atan2(b.launch_vel[2], b.launch_vel[0]) : kTwoPi * limb.u();
        copy3(p.colour, limb.fluid);
        p.opacity = 0.8f;
        p.birth = b.time + b.land;
        p.grow = 0.14f;
        p.seed = limb.seed();
        p.material = limb.material;
        g.pools.push_back(p);
        // Index 0 keeps this piece from being a bone chip. Limbs short for their G land without
        // one.
        if (b.length > 0.12f * G)
            limb.fling_chunk(Vec{b.land_pos[0], b.ground + 0.05f, b.land_pos[2]},
                             Vec{0.45f * b.launch_vel[0], 0.5f, 0.45f * b.launch_vel[2]}, b.time + b.land,
                             std::min(0.085f, cap), 0);
        if (b.bounce > 0) {
            const Vec mid{0.5f * (b.land_pos[0] + b.rest_pos[0]), b.ground + 0.04f, 0.5f * (b.land_pos[2] + b.rest_pos[2])};
            const uint32_t count = std::max(3u, (land_n + 3) / 3);
            for (uint32_t i = 0; i < count; ++i) {
                const float a = kTwoPi * limb.u();
                const float h = (0.55f + 1.4f * limb.u()) * G;
                const Vec vel{h * std::cos(a) + 0.18f * b.launch_vel[0], (0.9f + 1.8f * limb.u()) * S,
                              h * std::sin(a) + 0.18f * b.launch_vel[2]};
                limb.drop(mid, vel, std::clamp((0.036f + 0.048f * limb.u()) * G, 0.03f, 0.22f), b.time + b.bounce);
            }
        }
    }
}

// Where the limb rests: the slide smear, the landing splash, drips and
// spurts from the cut end and the pool at it.
void rest_gore(Limb& limb, const LimbBleed& b, GoreLevel level, GoreState& g, uint32_t& deaths) {
    const float G = limb.G, S = limb.S;
    // Slide smear.
    const float dx = b.rest_pos[0] - b.land_pos[0], dz = b.rest_pos[2] - b.land_pos[2];
    const float d = std::sqrt(dx * dx + dz * dz);
    // Short slides leave no smear. For length 1 and a slide of 0.5, the long radius is 0.27 + 0.68
    // = 0.95; 0.54 is just over half the distance, so the smear reaches past both ends.
    if (d > 0.4f * b.length) {
        GorePool p;
        set3(p.pos, 0.5f * (b.land_pos[0] + b.rest_pos[0]), b.ground + 0.019f, 0.5f * (b.land_pos[2] + b.rest_pos[2]));
        p.radius = 0.54f * d + std::clamp(0.92f * b.length, 0.14f, 0.68f);
        p.radius2 = std::clamp(0.72f * b.length, 0.12f, 0.58f);
        p.angle = std::atan2(dz, dx);
        copy3(p.colour, limb.fluid);
        p.opacity = 0.76f;
        p.birth = b.time + b.land;
        // The smear spreads for as long as the limb slides, and for at least 0.18 seconds.
        p.grow = std::max(b.rest - b.land, 0.18f);
        p.seed = limb.seed();
        p.material = limb.material;
        g.pools.push_back(p);
    }
    // Landing splash.
    if (b.length > 0.1f * G && g.splashes.size() < 160) {
        GoreSplash s;
        set3(s.pos, b.land_pos[0], b.ground + 0.35f, b.land_pos[2]);
        copy3(s.colour, limb.fluid);
        s.size = std::clamp(3.4f * b.length, 0.8f, 3.4f);
        s.birth = b.time + b.land;
        s.seed = ++deaths;
        g.splashes.push_back(s);
    }
    // Drips from the cut end at rest.
    const uint32_t major = b.major ? 1 : 0;
    // Minor and major limbs get 0 and 1 at low, 1 and 2 at medium, 2 and 3 at high, and 4 at
    // extreme. With two more per round and 4 or 6 rounds, that makes 8 to 36 drips.
    uint32_t per;
    switch (level) {
    case GoreLevel::low: per = ((5u << major) + 2) >> 3; break;
    case GoreLevel::medium: per = major + 1; break;
    case GoreLevel::high: per = ((7u << major) + 1) >> 2; break;
    default: per = ((15u << major) + 1) >> 2; break;
    }
    per = std::min(per, 4u);
    const float cut_angle = std::atan2(b.rest_cut_dir[2], b.rest_cut_dir[0]);
    for (uint32_t j = 0; j <= 3 + 2 * major; ++j) {
        // Rounds come about 0.19 seconds apart and weaken by 0.14 each, so the sixth throws at 0.3
        // of the first's strength.
        const float f = std::max(1 - 0.14f * static_cast<float>(j), 0.28f);
        const float e = 0.03f + 0.19f * static_cast<float>(j) + 0.05f * limb.u();
        const Vec from{b.rest_stump[0], std::max(b.rest_stump[1], b.ground + 0.05f), b.rest_stump[2]};
        for (uint32_t i = 0; i < per + 2; ++i) {
            // The drips fan out about 0.55 radians to either side of the cut's heading.
            const float a = cut_angle + 1.1f * (limb.u() - 0.5f);
            const float h = (0.75f + 1.65f * limb.u()) * G * f;
            const Vec vel{h * std::cos(a), (0.95f + 1.6f * limb.u()) * S * f, h * std::sin(a)};
            const float size = std::clamp((0.038f + 0.054f * limb.u()) * G, 0.034f, 0.23f);
            limb.drop(from, vel, size, b.time + b.rest + e + 0.04f * limb.u());
        }
    }
    // Spurts from the cut end at rest.
    if (level >= GoreLevel::medium && (b.major || b.length > 0.14f * G)) {
        // The second stream needs a major limb at high or above; it starts 0.24 seconds later at
        // 72% of the strength.
        const int streams = level >= GoreLevel::high && b.major ? 2 : 1;
        for (int j = 0; j < streams; ++j) {
            const float f = j == 0 ? 1.0f : 0.72f;
            GoreRibbon r;
            set3(r.pos, b.rest_stump[0], std::max(b.rest_stump[1], b.ground + 0.06f), b.rest_stump[2]);
            const float s = (1.35f + 1.25f * limb.u()) * G * f;
            set3(r.vel, b.rest_cut_dir[0] * s, (1.45f + 1.2f * limb.u()) * S * f, b.rest_cut_dir[2] * s);
            r.ground = b.ground + 0.03f;
            r.gravity = 20;
            r.birth = b.time + b.rest + 0.03f + 0.24f * static_cast<float>(j);
            r.spurt = fall_time(r.vel[1], r.pos[1], r.ground, 20);
            r.fall = 0.18f;
            r.width = std::clamp(0.3f * f * b.length, 0.06f, 0.19f);
            copy3(r.colour, limb.fluid);
            r.seed = limb.seed();
            r.bright = static_cast<uint8_t>(limb.material);
            g.ribbons.push_back(r);
        }
    }
    // The pool at the cut end.
    const float c = std::clamp(0.45f * b.length, 0.1f * G, 0.55f * G);
    const float at[3] = {b.rest_stump[0] + b.rest_cut_dir[0] * c, b.rest_stump[1], b.rest_stump[2] + b.rest_cut_dir[2] * c};
    limb.settle_pool(at, cut_angle, 1.32f, 0.84f, b.major ? 1.35f : 1.15f, 2.15f, 0.02f);
}

}  // namespace

void GoreTracker::add_limb_bleed(std::span<const LimbBleed> bleeds, GoreState& out, const scene::GuestRam& ram) {
    if (bleeds.empty()) return;
    GoreState& g = state_;
    for (const LimbBleed& b : bleeds) {
        // Landings are recorded before the level is checked, so the cues still work with gore off.
        // The list holds at most 256, so the bounce entry tests the limit again.
        if (b.stays || landings_.size() >= 256) continue;
        const GoreMaterial m = b.element == frost ? GoreMaterial::ice : gore_profile(b.kind).material;
        LimbLand first{b.time + b.land, m, 1, {b.land_pos[0], b.ground, b.land_pos[2]}};
        landings_.push_back(first);
        if (b.bounce > 0 && landings_.size() < 256)
            landings_.push_back(LimbLand{b.time + b.bounce, m, 0, {b.rest_pos[0], b.ground, b.rest_pos[2]}});
    }
    if (level_ == GoreLevel::off) return;
    // The old sizes mark where this call's gore begins; unlike iterators, they stay valid when the
    // lists grow.
    const size_t pools = g.pools.size(), fragments = g.fragments.size(), drops = g.drops.size();
    const size_t splashes = g.splashes.size(), ribbons = g.ribbons.size();
    for (const LimbBleed& b : bleeds) {
        Limb limb(b, level_, g);
        if (!limb.bleeds) {
            if (!b.stays) dry_limb_gore(limb, b, level_, g);
            continue;
        }
        // The order from here to the last pool is part of the result, since all these steps draw
        // from the same generator.
        const Stump cut = limb.stump_at(0);
        cut_spray(limb, b, level_, cut);
        const float cap = std::clamp(0.4f * b.length, 0.042f, 0.105f);
        cut_chunks(limb, b, level_, cut, cap);
        if (!limb.charred) flight_streams(limb, b, level_);
        // A limb that stays still sprays and trails, but the steps that need a landing or resting
        // place are skipped.
        if (b.land > 0) flight_drops(limb, b, level_);
        if (b.stays) continue;
        landing_gore(limb, b, level_, g, cap);
        if (!limb.charred) rest_gore(limb, b, level_, g, deaths_);
        limb.settle_pool(b.rest_pos, kTwoPi * limb.u(), 1, limb.charred ? 0.58f : 0.78f, limb.charred ? 0.68f : 1.05f,
                         1.65f, 0.06f);
    }
    // Runs before the copies below, so out receives the gore as placed. The offsets for fragments
    // and drops count on those lists not getting shorter here; for pools, the min covers that
    // case.
    ground_new(ram, pools, g.impact_pools.size(), fragments, drops);
    // Placement may have removed new pools; append what is left of the new gore.
    out.pools.insert(out.pools.end(), g.pools.begin() + static_cast<std::ptrdiff_t>(std::min(pools, g.pools.size())), g.pools.end());
    out.fragments.insert(out.fragments.end(), g.fragments.begin() + static_cast<std::ptrdiff_t>(fragments), g.fragments.end());
    out.drops.insert(out.drops.end(), g.drops.begin() + static_cast<std::ptrdiff_t>(drops), g.drops.end());
    out.splashes.insert(out.splashes.end(), g.splashes.begin() + static_cast<std::ptrdiff_t>(splashes), g.splashes.end());
    out.ribbons.insert(out.ribbons.end(), g.ribbons.begin() + static_cast<std::ptrdiff_t>(ribbons), g.ribbons.end());
}

}  // namespace qel::gore
