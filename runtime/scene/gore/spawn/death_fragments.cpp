// The body fragments of a death: they fly, tumble, bounce and rest, bleed
// along their first arc, and smear, splat or puff dust where they land. They
// draw from the death's generator right after its drops.
#include <algorithm>
#include <cmath>

#include "runtime/scene/gore/gore_fragment_flight.h"
#include "runtime/scene/gore/gore_tracker.h"
#include "runtime/scene/gore/spawn/death_context.h"

namespace qel::gore {

using namespace spawn;

namespace {

// Turns a dead body into flying pieces and works out, in the frame of the death, the marks those
// pieces will leave later. death_fragments() sets the count and size limits, then takes one piece
// at a time through launch, flight path, trail and landing, giving drops, stains and dust birth
// times along that path. The steps share the DeathContext, whose generator they advance, and a
// LandingCounts that caps the marks of one death. The draws come from a single sequence, so
// adding, dropping or reordering one changes the later pieces and the gore spawned after them.
float spin_limit(GoreMaterial m) { return m == GoreMaterial::bone || m == GoreMaterial::wood ? 14.5f : 9.5f; }

// The piece's material, shape and colour before shading, by the look rules.
void look(DeathContext& d, uint32_t i, GoreFragment& f) {
    // The first matching rule wins: piece 6 of a flesh body can become bone (6 % 5 is 1) although
    // 6 % 4 == 2 matches as well. The bone rule tests the profile's material, not the death's, so
    // a body turned to char by fire can still throw bone.
    const GoreMaterial pm = d.profile->material;
    const uint8_t shape = body_shape(d.kind, pm);
    if (pm == GoreMaterial::flesh && d.element != frost && d.element != acid && d.gore_scale >= 0.75f && i % 5 == 1) {
        f.material = GoreMaterial::bone;
        f.shape = 1;
        const float t = 0.32f + 0.35f * d.u();
        static constexpr float kBone[3] = {0.66f, 0.56f, 0.44f};
        for (int c = 0; c < 3; ++c) f.tint[c] = t * d.fluid[c] + (1 - t) * kBone[c];
        // Scales the size already stored in the piece, so launch_fragment() must set it before
        // calling look().
        f.size *= 0.62f;
    } else if (d.material == GoreMaterial::flesh && i % 4 == 2) {
        f.material = GoreMaterial::flesh;
        f.shape = 6;
        set3(f.tint, std::min(1.0f, d.fluid[0] * 0.92f), std::min(1.0f, d.fluid[1] * 0.75f),
             std::min(1.0f, d.fluid[2] * 0.75f));
    } else if (d.material == GoreMaterial::flesh && i % 6 == 3) {
        f.material = GoreMaterial::flesh;
        f.shape = 7;
        set3(f.tint, d.chunk[0] * 0.74f, d.chunk[1] * 0.65f, d.chunk[2] * 0.65f);
    } else if (d.material == GoreMaterial::ice && i % 3 == 0) {
        f.material = GoreMaterial::ice;
        f.shape = shape;
        set3(f.tint, 0.78f, 0.9f, 1.0f);
    } else {
        f.material = d.material;
        f.shape = shape;
        copy3(f.tint, d.chunk);
    }
    const float shade = 0.84f + 0.34f * d.u();
    // The shade runs from 0.84 to 1.18; a channel of 0.9 could reach 1.06 and is cut to 1.
    for (float& c : f.tint) c = std::clamp(c * shade, 0.02f, 1.0f);
}

// How many landings, smears and dust puffs the death's fragments made so far.
struct LandingCounts {
    // One instance lives for a whole death, so the limits in fragment_landing() hold per death,
    // not per piece.
    uint32_t landings = 0, smears = 0, dust = 0;
};

// The i-th fragment thrown from the body: its launch, size, look, spin and
// the ground it settles on.
GoreFragment launch_fragment(DeathContext& d, uint32_t i, float factor, float cap, GroundProbe* probe) {
    const bool ice = d.material == GoreMaterial::ice;
    const bool points = d.point_count > 0;
    // S is the square root of G, so this cap takes hold at a G of about 1.82. Beyond that, bigger
    // bodies still throw wider, since h grows with G, but no longer higher through sl.
    const float sl = std::min(d.S, 1.35f);
    GoreFragment f;
    // Launch.
    const float a = kTwoPi * d.u();
    float h = (1.6f + 3.8f * d.u()) * d.G * d.H * d.scale;
    float vx, vz;
    if (points) {
        // Starts half way through the body points while the first drops start at point 0, so early
        // pieces and early drops leave from different places. point() wraps the index but divides
        // by the count, hence the branch for a body without points.
        copy3(f.pos, d.point(d.point_count / 2 + i));
        outward(d, f.pos, a, h, vx, vz);
    } else {
        set3(f.pos, d.pos[0], d.pos[1] + (0.18f + 0.68f * d.u()) * d.size, d.pos[2]);
        outward(d, nullptr, a, h, vx, vz);
    }
    throw_with_blow(d, vx, vz, h);
    float vy = (4.6f + 6.8f * d.u()) * sl * (d.big || d.heavy ? 1.24f : 1.04f) * d.V * d.scale;
    const float hk = (d.heavy ? 1.22f : 1.0f) * (ice ? 1.28f : d.element == acid ? 0.45f : 1.0f);
    vx *= hk;
    vz *= hk;
    if (d.element == acid) vy *= 0.5f;
    set3(f.vel, vx, vy, vz);
    // Size.
    const float base = i % 6 == 0 ? 0.2f + 0.11f * d.u() : 0.06f + 0.14f * d.u();
    // The cap applies before the material factor, so ice may exceed it: 0.46 * 1.24 gives 0.57.
    f.size = std::clamp(base * d.G * factor, 0.036f, cap) * (ice ? 1.24f : d.element == acid ? 0.85f : 1.0f);
    // Record.
    f.ground = d.pos[1] + 0.012f;
    f.birth = d.t0 + d.boss_delay(i);
    f.gravity = 24;
    look(d, i, f);
    // Bounce and spin limits depend on the material that look() has just chosen, so they have to
    // follow it.
    f.bounce = (0.82f + 0.4f * d.u()) * bounce_limit(f.material);
    for (float& r : f.rot) r = kTwoPi * d.u();
    const float limit = spin_limit(f.material);
    for (float& s : f.spin) s = (2 * d.u() - 1) * limit;
    if (d.F > 0) {
        // Tips the tumble toward the axis lying across the blow. At F = 1 a quarter of the random
        // spin remains, and a blow along x adds its share to the z spin alone.
        const float k = (0.85f + 0.55f * d.u()) * limit * (1 + 0.35f * d.bs) * d.F;
        const float keep = 1 - 0.75f * d.F;
        f.spin[0] = f.spin[0] * keep + d.dir[1] * k;
        f.spin[1] *= keep;
        f.spin[2] = f.spin[2] * keep - d.dir[0] * k;
    }
    f.rest = d.raw();
    f.variant = d.element;
    // Ground.
    if (probe != nullptr) ground_fragment(*probe, f);
    return f;
}

// Drops trailing along a wet fragment's first arc.
void fragment_trail(DeathContext& d, const GoreFragment& f, const GoreFragmentPath& path, GoreState& state) {
    static constexpr float kAt[3] = {0.22f, 0.52f, 0.78f};
    const int count = f.size > 0.085f * d.G ? 3 : 2;
    for (int k = 0; k < count; ++k) {
        // Fractions of the time to first contact: a piece landing after 0.5 s sheds drops at 0.11,
        // 0.26 and, if large enough, 0.39 s.
        const float t = kAt[k] * path.land;
        const GoreFragmentPose pose = gore_fragment_pose(f, path, t);
        GoreDrop drop;
        copy3(drop.pos, pose.pos);
        // The 24 repeats the gravity given in launch_fragment(), so the two must change together.
        // A piece launched upward at 8 is rising at 2 after 0.25 s, and its drop gets 0.6.
        set3(drop.vel, 0.35f * f.vel[0], 0.3f * (f.vel[1] - 24 * t), 0.35f * f.vel[2]);
        drop.size = std::clamp(0.32f * f.size, 0.035f, 0.16f);
        drop.birth = f.birth + t;
        drop.ground = d.pos[1] + 0.024f;
        drop.gravity = 20;
        drop.flight = fall_time(drop.vel[1], drop.pos[1], drop.ground, 20);
        copy3(drop.colour, d.fluid);
        drop.material = d.material;
        drop.seed = d.raw();
        state.drops.push_back(drop);
    }
}

// Where a fragment lands: a splash of drops, a smear to where it rests, a
// gooey puddle, a puff of dust.
void fragment_landing(DeathContext& d, uint32_t i, const GoreFragment& f, const GoreFragmentPath& path,
                      LandingCounts& counts, GoreState& state) {
    const float sl = std::min(d.S, 1.35f);
    const bool bone = f.material == GoreMaterial::bone;
    const GoreFragmentPose landed = gore_fragment_pose(f, path, path.land);
    // Reads f.settle, which death_fragments() must have filled from the path beforehand.
    const GoreFragmentPose rested = gore_fragment_pose(f, path, f.settle);
    const float tx = rested.pos[0] - landed.pos[0], tz = rested.pos[2] - landed.pos[2];
    const float travel = std::sqrt(tx * tx + tz * tz);
    // Transient pieces leave no marks on the ground and take no draws here, though their trail has
    // already been made.
    if (f.transient) return;
    const float ff = f.ground;
    const float landing_time = f.birth + path.land;
    // The count is tested before it is raised, so 28 splashes can pass. Gooey puddles below raise
    // the same counter, and a piece that both splashes and puddles uses up two.
    if (d.wet && !bone && f.size > 0.045f * d.G && counts.landings <= 27) {
        const int count = d.heavy || d.bursting ? 4 : f.size > 0.09f * d.G ? 3 : 2;
        for (int k = 0; k < count; ++k) {
            const float b = kTwoPi * d.u();
            const float hh = (0.7f + 1.6f * d.u()) * d.G;
            GoreDrop drop;
            set3(drop.pos, landed.pos[0], ff + 0.028f, landed.pos[2]);
            set3(drop.vel, std::cos(b) * hh + 0.22f * f.vel[0], (1.1f + 2 * d.u()) * sl,
                 std::sin(b) * hh + 0.22f * f.vel[2]);
            drop.size = std::clamp(0.36f * f.size, 0.032f, 0.18f);
            drop.ground = ff + 0.012f;
            drop.birth = landing_time;
            drop.gravity = 20;
            drop.flight = fall_time(drop.vel[1], drop.pos[1], drop.ground, 20);
            copy3(drop.colour, d.fluid);
            drop.material = d.material;
            drop.seed = d.raw();
            state.drops.push_back(drop);
        }
        ++counts.landings;
    }
    const bool gooey = f.material == GoreMaterial::ichor || f.material == GoreMaterial::slime;
    // Gooey pieces are left to the puddle branch, so one piece gets a smear or a puddle, not both.
    // Every third piece may smear even if it barely slid.
    if (d.wet && !bone && !gooey && counts.smears < 20 && (i % 3 == 0 || travel > 0.95f * f.size)) {
        GorePool p;
        set3(p.pos, 0.5f * (landed.pos[0] + rested.pos[0]), ff + 0.008f, 0.5f * (landed.pos[2] + rested.pos[2]));
        // Centred between landing and rest, the smear covers the whole slide plus 1.7 sizes at
        // either end.
        p.radius = 0.5f * travel + 1.7f * f.size;
        p.radius2 = 1.2f * f.size;
        // Without a measurable slide there is no direction to take, so the launch direction stands
        // in.
        p.angle = travel > 0.001f ? std::atan2(tz, tx) : std::atan2(f.vel[2], f.vel[0]);
        copy3(p.colour, d.fluid);
        p.opacity = 0.76f;
        p.birth = landing_time;
        // The smear spreads for as long as the piece slides, but for at least 0.2 s.
        p.grow = std::max(0.2f, f.settle - path.land);
        p.seed = d.raw();
        p.material = f.material;
        state.pools.push_back(p);
        ++counts.smears;
    }
    if (gooey && d.wet && counts.landings <= 15) {
        GorePool p;
        set3(p.pos, landed.pos[0], ff + 0.008f, landed.pos[2]);
        p.radius = f.size * (2.3f + 0.9f * d.u());
        p.radius2 = p.radius * (0.75f + 0.2f * d.u());
        p.angle = kTwoPi * d.u();
        copy3(p.colour, d.fluid);
        p.opacity = 0.82f;
        p.birth = landing_time;
        p.grow = 0.12f;
        p.seed = d.raw();
        p.material = f.material;
        state.pools.push_back(p);
        ++counts.landings;
    }
    const bool dusty = piece_is(f.material, {GoreMaterial::char_, GoreMaterial::bone, GoreMaterial::wood,
                                             GoreMaterial::stone, GoreMaterial::ice});
    // Wetness is not asked for, so bone pieces from a bleeding body raise dust too.
    if (counts.dust < 6 && dusty && (i % 2 == 0 || f.size > 0.25f * d.G)) {
        GoreBurst b;
        set3(b.pos, landed.pos[0], ff - 0.012f + 0.8f * f.size, landed.pos[2]);
        const float len = std::sqrt(f.vel[0] * f.vel[0] + f.vel[2] * f.vel[2]);
        if (len > 0.001f) set3(b.extra, f.vel[0] / len, 0, f.vel[2] / len);
        b.radius = std::clamp(4 * f.size, 0.35f, 2.0f);
        b.birth = d.t0 + path.land;
        b.duration = 0.5f;
        if (f.material == GoreMaterial::ice) set3(b.colour, 0.78f, 0.86f, 0.94f);
        else
            for (int c = 0; c < 3; ++c) b.colour[c] = d.chunk[c] * 0.6f + 0.168f;
        b.kind = 9;
        b.material = f.material;
        state.bursts.push_back(b);
        ++counts.dust;
    }
}

}  // namespace

void GoreTracker::death_fragments(DeathContext& d) {
    const bool ice = d.material == GoreMaterial::ice;
    // With 10 chunks at level 2, m is 20: ice throws 24 pieces, a large body 22, and others 14 + 2
    // = 16, which are also smaller.
    const uint32_t m = d.M(d.chunks);
    uint32_t n;
    float factor, cap;
    if (ice) n = m + 4, factor = d.large ? 0.78f : 0.62f, cap = d.large ? 0.46f : 0.34f;
    else if (d.large) n = m + 2, factor = 0.78f, cap = 0.36f;
    else n = std::max(2u, (7 * m + 4) / 10) + 2, factor = 0.62f, cap = 0.24f;

    LandingCounts counts;
    for (uint32_t i = 0; i < n; ++i) {
        GoreFragment f = launch_fragment(d, i, factor, cap, probe_);
        const GoreFragmentPath path = gore_fragment_path(f);
        // Must precede the push, which stores a copy, and fragment_landing(), which reads it.
        f.settle = path.rest;
        state_.fragments.push_back(f);
        if (d.wet && f.material != GoreMaterial::bone) fragment_trail(d, f, path, state_);
        fragment_landing(d, i, f, path, counts, state_);
    }
}

}  // namespace qel::gore
