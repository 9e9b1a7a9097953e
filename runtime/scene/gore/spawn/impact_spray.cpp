// The gore of a single hit: the impact marks it (a small pool, a flash, a
// cue and the slot's wound), and a hard hit's spray throws drops, chunks, a
// splash, a short stream and a pool, or chips from dry bodies.
#include <algorithm>
#include <cmath>

#include "runtime/scene/gore/gore_fragment_flight.h"
#include "runtime/scene/gore/gore_tracker.h"
#include "runtime/scene/gore/spawn/spawn_common.h"

namespace qel::gore {

using namespace spawn;

namespace {

// The hit tint of an element (an ecto body's own tint without one).
void hit_tint(uint8_t element, GoreMaterial material, float out[3]) {
    // An element decides the tint whatever the body is made of; the material counts only in the
    // default case.
    switch (element) {
    case fire: set3(out, 1.0f, 0.24f, 0.035f); return;
    case shock: set3(out, 0.64f, 0.33f, 1.0f); return;
    case frost: set3(out, 0.37f, 0.82f, 1.0f); return;
    case acid: set3(out, 0.54f, 1.0f, 0.14f); return;
    default:
        if (material == GoreMaterial::ecto) set3(out, 0.25f, 0.92f, 1.0f);
        else set3(out, 1.0f, 0.64f, 0.26f);
    }
}

// Callers pass the profile's own material, not the charred one of a fire hit, so a burnt flesh
// body still counts as fluid.
bool fluid_body(GoreMaterial m) {
    return m == GoreMaterial::flesh || m == GoreMaterial::ichor || m == GoreMaterial::slime;
}

// A count scaled by the gore level (Off: none).
uint32_t by_level(uint32_t n, GoreLevel level) {
    // Integer forms of about 0.625, 1, 1.75 and 3.75 times n. For n = 8 they give 5, 8, 14 and 30.
    switch (level) {
    case GoreLevel::low: return (5 * n + 2) / 8;
    case GoreLevel::medium: return n;
    case GoreLevel::high: return (7 * n + 1) / 4;
    case GoreLevel::extreme: return (15 * n + 1) / 4;
    default: return 0;
    }
}

}  // namespace

// Adds up to one impact pool and one flash, and overwrites the slot's wound. Each part has its own
// enhancement switch, so any of them can be missing while the others appear.
void GoreTracker::spawn_impact(const scene::GuestRam& ram, GoreClock clock, uint32_t slot, bool kill,
                               const GoreBlow& blow) {
    // The slot indexes the guest's monster records and slots_, so it must be in range unless an
    // override body replaces the record. With an override it only feeds the pool's seed.
    if (body_override_ == nullptr && slot >= kSlots) return;
    const Body body{body_override_ != nullptr ? body_override_ : ram.base + guest::monsters + kMonsterRecordSize * slot};
    const float x = body.x(), y = body.y(), z = body.z();
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
    const float raw = body.raw_size();
    const float m = std::isfinite(raw) ? std::clamp(raw, 0.5f, 10.0f) : 2.0f;
    const GoreProfile& profile = gore_profile(body.kind());
    const uint32_t source = body.source();
    const uint8_t element = source == 0 ? uint8_t{none} : element_of(ram, source, 1);
    float tint[3];
    hit_tint(element, profile.material, tint);
    // Fire chars the pool and the flash. The tests for fluid below still use profile.material.
    const GoreMaterial material = element == Element::fire ? GoreMaterial::char_ : profile.material;

    if (enhancements_ & enhance::battle_marks) {
        GorePool p;
        set3(p.pos, x, y + 0.025f, z);
        // For a body of size 2 a kill leaves a radius of 1.4 and a plain hit 0.44.
        p.radius = (kill ? 0.7f : 0.22f) * m;
        p.radius2 = 0.73f * p.radius;
        // The seed comes from the slot and the clock counter alone, so the same hit gives the same
        // mark. Its low byte picks one of 256 angles, from 0 to just under a full turn.
        const uint32_t e = slot * 673u ^ clock.counter * 17299u;
        p.seed = e;
        p.angle = 0.02454f * static_cast<float>(e & 0xFFu);
        const float k = kill ? 0.27f : 0.19f;
        set3(p.colour, tint[0] * k, tint[1] * k, tint[2] * k);
        p.opacity = kill ? 0.65f : 0.5f;
        // A birth far in the past and no growth time make the mark full size at once, unlike the
        // pool of a spray, which starts late and spreads.
        p.birth = -1e9f;
        p.grow = 0;
        p.material = material;
        state_.impact_pools.push_back(p);
    }

    const bool wanted = (enhancements_ & (kill ? enhance::death_spectacle : enhance::damage_reactions)) != 0;
    const bool fluid = fluid_body(profile.material);
    // A fluid body killed without an element gets no flash, and its plain hits lose theirs when
    // the level is off. Elemental hits and dry bodies flash in every case.
    const bool flashes = element != none || (fluid && level_ != GoreLevel::off && !kill) || !fluid;
    float d[2] = {};
    // Without a source the direction stays zero, which centres the flash over the body and later
    // gives the wound no strength.
    if (blow.source != 0) d[0] = blow.dir[0], d[1] = blow.dir[1];
    const float s = std::clamp(blow.strength, 0.0f, 1.0f);
    if (wanted && flashes) {
        GoreBurst b;
        const float q = std::clamp(0.16f * m, 0.12f, 1.2f);
        set3(b.pos, x + d[0] * q, y + 0.52f * m, z + d[1] * q);
        set3(b.extra, d[0], 0, d[1]);
        if (fluid) set3(b.colour, profile.fluid_colour[0] * 1.25f, profile.fluid_colour[1] * 1.25f,
                        profile.fluid_colour[2] * 1.25f);
        else if (profile.material == GoreMaterial::ecto) copy3(b.colour, tint);
        else
            for (int c = 0; c < 3; ++c) b.colour[c] = profile.chunk_colour[c] * 0.6f + 0.168f;
        // The element takes 55 percent of the colour. An ecto body's colour is already the tint,
        // so the blend leaves it as it was.
        if (element != none)
            for (int c = 0; c < 3; ++c) b.colour[c] = b.colour[c] * 0.45f + tint[c] * 0.55f;
        // A kill reads the raw strength up to 2, a hit the one clamped to 1. At size 2 a kill of
        // strength 2 gives radius 2.3, and a hit of strength 1 gives 1.1.
        b.radius = kill ? std::clamp((0.75f + 0.2f * std::min(2.0f, blow.strength)) * m, 0.6f, 6.0f)
                        : std::clamp((0.3f + 0.25f * s) * m, 0.25f, 2.6f);
        b.birth = clock.t;
        b.duration = kill ? 0.62f : 0.0f;
        b.kind = 9;
        b.material = material;
        state_.flashes.push_back(b);
        if (!kill && fluid) cue("BLOOD_SPRAY_HIT", b.pos, clock.t);
    }

    // A slot holds one wound, so a newer hit replaces it. Override bodies are left out because
    // they need not own a slot, and a kill leaves the old wound as it was.
    if (!kill && body_override_ == nullptr && (enhancements_ & enhance::damage_reactions)) {
        GoreWound& w = slots_[slot].wound;
        w.node = body.at<uint32_t>(monster::node);
        w.time = clock.t;
        copy3(w.colour, tint);
        w.dir[0] = d[0];
        w.dir[1] = d[1];
        set3(w.pos, x, y, z);
        w.size = m;
        // A hit with a source counts for at least 0.25 however weak it was; 0 marks a wound
        // without direction.
        w.strength = blow.source != 0 ? std::max(0.25f, s) : 0.0f;
    }
}

// Dry bodies throw chips and stop; fluid ones go on to drops and, as severity passes 0.3, 0.35,
// 0.42 and 0.45, to chunks, stream, splash and pool. All random values come from one generator, so
// adding or moving a draw changes everything after it.
void GoreTracker::spawn_hit_spray(const scene::GuestRam& ram, GoreClock clock, uint32_t slot, float severity,
                                  const float wound[3], const GoreBlow& blow) {
    if (body_override_ == nullptr && slot >= kSlots) return;
    const Body body{body_override_ != nullptr ? body_override_ : ram.base + guest::monsters + kMonsterRecordSize * slot};
    const GoreProfile& profile = gore_profile(body.kind());
    const float raw = body.raw_size();
    // G scales sizes and sideways speeds, S the upward speeds, which grow more slowly. A raw size
    // of 4 with gore_scale 1 gives half 2, G 2 and S 1.35, its cap.
    const float half = !std::isfinite(raw) ? 1.0f : raw < 0.4f ? 0.2f : 0.5f * std::min(raw, 10.0f);
    const float G = std::min(5.0f, std::clamp(half, 0.85f, 4.0f) * profile.gore_scale);
    const float S = std::min(1.35f, std::sqrt(G));
    const float by = body.y();
    if (!std::isfinite(by)) return;
    const float f = spray_scale_;

    ++sprays_;
    // The guest's clock in 1/4096 s; a clock that is not finite (or beyond
    // any real run) counts as 0.
    const double at = static_cast<double>(clock.t) * 4096.0;
    // The range check must come first, since converting a double that does not fit in int64_t is
    // undefined. Going through the signed type lets a negative clock wrap in a defined way.
    const auto ticks = std::isfinite(at) && std::fabs(at) < 9.0e18
                           ? static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(at)))
                           : 0u;
    // The running count separates two sprays from the same slot in the same tick. A seed that
    // comes out as 0 is replaced by a fixed value.
    uint32_t seed = sprays_ * 0x85EBCA6Bu ^ slot * 0x9E3779B9u ^ ticks ^ 0x7F4A7C15u;
    GoreRandom rnd{seed == 0 ? 0x2545F491u : seed};
    const auto u = [&] { return rnd.next(); };
    // All parts of the spray fan out around this one heading. Without a source it is random and
    // uses up the first draw.
    const float a = blow.source != 0 ? std::atan2(blow.dir[1], blow.dir[0]) : kTwoPi * u();
    const GoreMaterial pm = profile.material;

    // Builds one chip or chunk at the wound, using the body's height as its floor for now. The
    // callers draw the launch values first; rotation, spin and rest bits are drawn in here.
    const auto fragment = [&](float angle, float speed, float vy, float size, float spin, uint8_t shape) {
        GoreFragment c;
        copy3(c.pos, wound);
        c.ground = by + 0.012f;
        set3(c.vel, std::cos(angle) * speed, vy, std::sin(angle) * speed);
        c.size = size;
        c.birth = clock.t;
        c.gravity = 24;
        c.bounce = bounce_limit(pm);
        for (float& r : c.rot) r = kTwoPi * u();
        for (float& r : c.spin) r = (2 * u() - 1) * spin;
        copy3(c.tint, profile.chunk_colour);
        c.material = pm;
        c.shape = shape;
        c.rest = rnd.next_bits();
        // Taken last because the path is worked out from the whole fragment: velocity, gravity,
        // bounce and the rest must already be set.
        c.settle = gore_fragment_path(c).rest;
        state_.fragments.push_back(c);
    };

    if (piece_is(pm, {GoreMaterial::bone, GoreMaterial::stone, GoreMaterial::ice})) {
        // At severity 1, medium level and spray scale 1 this gives 3, then 2 after the 0.75
        // factor. The count ends between 1 and 9, so even a level that scales to 0 throws one
        // chip.
        uint32_t n = by_level(static_cast<uint32_t>(std::floor(2 * severity)) + 1, level_);
        n = std::min(9u, static_cast<uint32_t>(std::floor(static_cast<float>(n) * f * 0.75f + 0.5f)));
        if (n == 0) n = 1;
        const uint8_t shape = pm == GoreMaterial::bone ? 1 : 3;
        for (uint32_t i = 0; i < n; ++i) {
            const float angle = a + (u() - 0.5f) * 1.6f;
            const float speed = (1 + 2.4f * u()) * G;
            const float vy = (2.5f + 3.5f * u()) * S;
            const float size = std::clamp((0.05f + 0.07f * u()) * G, 0.04f, 0.18f) * f;
            fragment(angle, speed, vy, size, 12, shape);
        }
        // Dry bodies hold no fluid, so none of the parts below apply to them.
        return;
    }

    // Drops.
    const float v = std::clamp(severity + 0.35f, 0.35f, 1.35f);
    // With drop_count 20 and severity 1, v is 1.35 and k is 11; the high level makes it 19. The
    // limits 4 and 20 apply before the level, so higher levels can exceed 20.
    uint32_t k = std::clamp(static_cast<uint32_t>(std::floor(static_cast<float>(profile.drop_count) * 0.42f * v + 0.5f)), 4u, 20u);
    k = by_level(k, level_);
    // The spray scale has a damped effect on the count: a scale of 2 turns 19 drops into 25, not
    // 38. At least 3 are thrown.
    const uint32_t total = std::max(3u, static_cast<uint32_t>(std::floor(static_cast<float>(k) * ((f - 1) * 0.35f + 1))));
    for (uint32_t i = 0; i < total; ++i) {
        // The first half forms a fast, narrow jet within about 0.33 radians of the heading; the
        // rest is slower and spreads to about 0.73 on either side.
        const bool fast = i < total / 2;
        const float speed = fast ? 2.2f + 3.6f * u() : 1.3f + 2.8f * u();
        const float angle = a + (u() - 0.5f) * (fast ? 0.65f : 1.45f);
        const float h = speed * G * (0.75f + 0.32f * v);
        GoreDrop drop;
        set3(drop.pos, wound[0] + (u() - 0.5f) * 0.2f * G, wound[1], wound[2] + (u() - 0.5f) * 0.2f * G);
        set3(drop.vel, std::cos(angle) * h, (1.5f + 4.6f * u()) * S, std::sin(angle) * h);
        drop.size = std::clamp((0.038f + 0.062f * u()) * G, 0.032f, 0.25f) * f;
        // Births are spread over 0.045 s so the drops do not all leave in the same instant.
        drop.birth = clock.t + 0.045f * u();
        // The floor is taken at the body's height and flight is computed to match. ground_new
        // replaces both for a drop when its probe gives a usable answer.
        drop.ground = by + 0.024f;
        drop.gravity = 20;
        drop.flight = fall_time(drop.vel[1], drop.pos[1], drop.ground, 20);
        copy3(drop.colour, profile.fluid_colour);
        drop.seed = rnd.next_bits();
        drop.material = pm;
        state_.drops.push_back(drop);
    }
    // Flesh chunks.
    if (severity > 0.3f && level_ >= GoreLevel::medium) {
        // Severity 0.4 gives 2 chunks and anything just above 0.3 gives 1. The cap of 4 at the
        // extreme level is reached from severity 1.2.
        uint32_t count = std::min(level_ == GoreLevel::extreme ? 4u : 2u,
                                  static_cast<uint32_t>(std::floor(2.5f * severity + 1)));
        if (count == 0) count = 1;
        const uint8_t shape = body_shape(body.kind(), pm);
        for (uint32_t i = 0; i < count; ++i) {
            const float angle = a + (u() - 0.5f) * 1.2f;
            const float speed = (1.6f + 2.8f * u()) * G;
            const float vy = (2.4f + 3.8f * u()) * S;
            const float size = std::clamp((0.045f + 0.06f * u()) * G, 0.038f, 0.16f) * f;
            fragment(angle, speed, vy, size, 11, shape);
        }
    }
    // The size test keeps this code from growing the list past 96. A splash takes its seed by
    // advancing deaths_, so that counter also moves on hits that kill nobody.
    if (severity > 0.42f && state_.splashes.size() <= 95) {
        GoreSplash sp;
        copy3(sp.pos, wound);
        copy3(sp.colour, profile.fluid_colour);
        sp.size = std::clamp((0.9f + 0.6f * severity) * G * f, 0.6f, 4.5f);
        sp.birth = clock.t;
        sp.seed = ++deaths_;
        state_.splashes.push_back(sp);
    }
    // The stream follows the heading exactly, without the scatter of drops and chunks. Its spurt
    // lasts as long as fluid launched at vy needs to reach r.ground under gravity 21.
    if (severity > 0.35f) {
        GoreRibbon r;
        copy3(r.pos, wound);
        const float h = (2.6f + 2.4f * u()) * G * f;
        const float vy = (2.4f + 2.8f * u()) * S;
        set3(r.vel, std::cos(a) * h, vy, std::sin(a) * h);
        r.ground = by + 0.03f;
        r.gravity = 21;
        r.birth = clock.t;
        r.spurt = fall_time(vy, wound[1], r.ground, 21);
        r.fall = 0.16f;
        r.width = std::clamp(0.09f * G * f, 0.06f, 0.26f);
        copy3(r.colour, profile.fluid_colour);
        r.seed = rnd.next_bits();
        // The stream's bright field carries the material number here, so the numeric values of
        // GoreMaterial must fit in 8 bits.
        r.bright = static_cast<uint8_t>(pm);
        state_.ribbons.push_back(r);
    }
    if (severity > 0.45f) {
        GorePool p;
        // The pool lies 0.35 G ahead of the wound along the heading, at floor height. It appears
        // 0.08 s after the hit and spreads over 0.65; at severity 1 and G 2 its radius is 1.04.
        set3(p.pos, wound[0] + std::cos(a) * 0.35f * G, by + 0.018f, wound[2] + std::sin(a) * 0.35f * G);
        p.radius = (0.28f + 0.24f * severity) * G;
        p.radius2 = 0.72f * p.radius;
        p.angle = a;
        copy3(p.colour, profile.fluid_colour);
        p.opacity = 0.7f;
        p.birth = clock.t + 0.08f;
        p.grow = 0.65f;
        p.seed = rnd.next_bits();
        p.material = pm;
        state_.pools.push_back(p);
    }
}

}  // namespace qel::gore
