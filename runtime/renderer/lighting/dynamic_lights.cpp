/*
 * Gathers point lights from a frame's records, drawn objects, sprites, polygons, particle systems
 * and, in one mode, gameplay effects, in that order. World-space and model-space positions are
 * brought to view space first, since priority depends on distance from the camera. A candidate
 * goes to LightOffer directly or through Gathering, which can colour it by its texture; LightOffer
 * then refuses it, merges it, appends it or lets it evict a weaker one. Its priorities sit in an
 * array parallel to the list's slots, so nothing else may reorder the list while a gathering runs.
 * On a tie the light already held stays.
 */
#include "runtime/renderer/lighting/dynamic_lights.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace qel::scene_render {

namespace {

// The lower limit is applied last, so it wins if the limits cross, and a NaN value comes out as
// lo.
float clampf(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }
float largest(const Vec3& c) { return std::max({c[0], c[1], c[2]}); }
// |v| without overflow: scaled by the largest component when it is huge.
float length_of(const Vec3& v) {
    const float m = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
    // Below 1e18 the three squares sum to less than 3e36, well inside float range. An infinite
    // component returns infinity, which makes the priority in offer() zero and gets the light
    // refused.
    if (!(m < 1e18f)) return m > 0 && std::isfinite(m) ? std::hypot(v[0], v[1], v[2]) : m;
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
Vec3 to_view(const ViewState& view, const Vec3& world) {
    Vec3 v;
    scene::mat_xform(view.view, world, v);
    return v;
}
Vec3 vec(const float* p) { return {p[0], p[1], p[2]}; }

// One gathering call: the list step with the frame values it colours by.
struct Gathering {
    LightOffer& list;
    DynamicLightServices& services;
    float time = 0;

    // Offers a view-space light whose colour depends on its texture. With no texture (all bits
    // set) the tint is used as it stands; the same happens when the mean colour is not known.
    void textured(const Vec3& pos, uint32_t texture, const Vec3& tint, float energy, float range, float weight) {
        if (texture == 0xFFFFFFFFu) {
            list.offer(pos, tint, energy, range, weight);
            return;
        }
        if (services.textures().named_beacon(texture)) {
            // The fraction of a cycle that lasts 1 / 0.95, about 1.05 seconds. Taking the fraction
            // before the cosine keeps its argument between 0 and two pi however long the clock has
            // run.
            const float f = 0.95f * time - std::floor(0.95f * time);
            // The pulse is 0 at the start of the cycle and 1 halfway through; the exponent narrows
            // the peak. At a quarter cycle the base is 0.5, g is about 0.32 and the energy factor
            // 0.78 * 0.32 + 0.22 is about 0.47. The clamp keeps the base from going negative,
            // where pow with a fractional exponent gives NaN.
            const float g = std::pow(clampf(0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * f), 0, 1),
                                     1.65f);
            // Green and blue drop to about a third, which pushes the tint towards red. The factor
            // 0.22 is the floor, so the light dims between pulses but does not go out.
            list.offer(pos, {tint[0], tint[1] * 0.34f, tint[2] * 0.36f}, energy * (0.78f * g + 0.22f), range,
                       weight);
            return;
        }
        Vec3 mean;
        Vec3 colour = tint;
        if (services.mean_colour(texture, mean)) colour = {tint[0] * mean[0], tint[1] * mean[1], tint[2] * mean[2]};
        list.offer(pos, colour, energy, range, weight);
    }
};

}  // namespace

// Lights already in the list keep priority zero, so with a full list the first valid candidate
// replaces slot 0. priority_ is indexed by slot, so the list must not hold more than kMaxLights
// entries.
LightOffer::LightOffer(rt::Params& list) : list_(list), cap_(light_capacity(list)) {}

bool LightOffer::offer(const Vec3& pos, const Vec3& colour, float x, float r, float w) {
    // The tests are written negated so that a NaN is refused too. The last one drops a light whose
    // sphere of radius r lies wholly at or behind view z = 0.
    if (!(r > 0) || !(x > 0) || !(r + pos[2] > 0)) return false;
    // Priority falls with distance but softly, halving at one range away. Weight 1, energy 2,
    // white, range 10 at distance 30 gives 2 * 10 / 40 = 0.5.
    const float c = w * x * largest(colour) * r / (length_of(pos) + r);
    if (!(c > 0) || !std::isfinite(c)) return false;
    // A full list takes nothing at or below its lowest priority: any
    // duplicate is at least that strong, and no slot is weaker.
    if (list_.light_count >= cap_ && cap_ > 0 && c <= priority_[lowest_]) return false;

    // Duplicates: squared distances against squared limits (both sides are
    // non-negative, so the order is the same), colours only when near.
    const float own = largest(colour);
    // The first duplicate in slot order settles the matter: the candidate is dropped if it is no
    // stronger, otherwise it overwrites that slot in place, so the pair does not use two slots.
    int slot = -1;
    for (uint32_t i = 0; i < list_.light_count; ++i) {
        const rt::Params::Light& l = list_.lights[i];
        const float dx = l.pos[0] - pos[0], dy = l.pos[1] - pos[1], dz = l.pos[2] - pos[2];
        // The smaller of the two ranges sets the limit, so a small light beside a large one is not
        // swallowed by it. Ranges 10 and 5 merge when closer than 0.08 * 5 = 0.4.
        const float limit = 0.08f * std::min(l.range, r);
        if (!(dx * dx + dy * dy + dz * dz < limit * limit)) continue;
        const float theirs = std::max({l.color[0], l.color[1], l.color[2]});
        bool same = theirs > 0;
        // Both colours are divided by their largest component, so hue is compared and brightness
        // is not. own cannot be zero here, because c would then have been zero and refused above.
        for (int k = 0; k < 3 && same; ++k) same = std::fabs(l.color[k] / theirs - colour[k] / own) < 0.12f;
        if (!same) continue;
        if (c <= priority_[i]) return false;
        slot = int(i);
        break;
    }
    if (slot < 0) {
        if (list_.light_count < cap_) {
            slot = int(list_.light_count++);
        } else {
            if (cap_ == 0) return false;
            slot = int(lowest_);  // c is above it (checked first)
        }
    }
    rt::Params::Light& l = list_.lights[size_t(slot)];
    l.pos = pos;
    l.range = r;
    l.color = colour;
    l.intensity = x;
    priority_[size_t(slot)] = c;
    // The weakest slot has to be found again after any write to a full list: the write may have
    // raised the slot that was lowest, or may have been the one that filled the list. The early
    // refusal above relies on this value.
    if (list_.light_count >= cap_) {
        lowest_ = 0;  // the first slot holding the lowest priority
        for (uint32_t i = 1; i < list_.light_count; ++i)
            if (priority_[i] < priority_[lowest_]) lowest_ = i;
    }
    return true;
}

// The base pointer is tested before the word is read, so a frame without guest memory gives no
// boost.
bool light_boost(const scene::GuestRam& ram, uint32_t mode) {
    return mode == 0x400Fu && ram.base != nullptr && ram.u32(0x21D168) != 0;
}

// Fills out with a world-space light that fades with the square of the remaining life. The
// position is written before the type and age are checked, so out must be ignored when the result
// is false.
bool burst_light(const BurstRecord& b, float time, bool boost, float s, CandidateLight& out) {
    const float a = time - b.time;
    out.pos = vec(b.pos);
    if (b.type == 10) {
        // A negative age, from a start time later than the frame clock, is refused as well, and so
        // is NaN.
        if (!(a >= 0 && a < 0.62f)) return false;
        const float k = 1 - a / 0.62f;
        out.colour = {1.0f, 0.54f, 0.14f};
        out.energy = k * k * (boost ? 7.0f : 5.5f);
        // The range grows while the energy falls. At age 0.31 k is 0.5, so the energy is 0.25 *
        // 5.5 = 1.375 without boost and the range is 4.5 * size before the limits.
        out.range = clampf((a / 0.62f * 1.8f + 3.6f) * b.size, 6 * s, 12.5f * s);
        out.weight = 3;
        return true;
    }
    if (b.type == 6) {
        if (!(a >= 0 && a < 0.24f)) return false;
        const float k = 1 - a / 0.24f;
        out.colour = vec(b.color);
        out.energy = (boost ? 5.0f : 3.0f) * k * k;
        // The range grows from 1.5 to 2.5 times the size over the 0.24 seconds and has a floor of
        // s but no ceiling.
        out.range = std::max((a / 0.24f + 1.5f) * b.size, s);
        out.weight = 1;
        return true;
    }
    return false;
}

namespace {

// Offers the lights of one drawn object. A held item whose tip was found gives a single light
// there and ends the work; otherwise the object may give one body light and, in addition, one
// light for each run that qualifies.
void object_lights(const scene::SceneObject& object, const ObjectLightDraw& d, bool boost, float s, Gathering& g) {
    const float t = g.time;
    if (d.held && d.tip_found) {
        Vec3 tip;
        scene::mat_xform(object.view, d.tip, tip);
        // The phase offset keeps the held items of different players from pulsing in step.
        const float ph = float(d.player) * 2.13f;
        float energy, range;
        if (d.item_kind == 1) {
            energy = (0.1f * std::sin(5.2f * t + ph) + 0.9f) * 1.42f;
            range = clampf(3.6f * s, 3.2f, 6.8f);
        } else if (d.item_kind == 3) {
            // The product of two waves of unrelated speed gives an uneven flicker, where the other
            // kinds sway smoothly. The bracket stays between 0.72 and 1, so the energy lies
            // between about 0.99 and 1.38.
            energy = (0.14f * std::sin(19 * t + ph) * std::cos(11.3f * t + 0.7f * ph) + 0.86f) * 1.38f;
            range = clampf(3.2f * s, 2.8f, 6.2f);
        } else {
            energy = (0.08f * std::sin(4.1f * t + ph) + 0.92f) * 1.18f;
            range = clampf(3 * s, 2.6f, 5.8f);
        }
        if (boost) energy *= 1.25f;
        g.list.offer(tip, d.held_colour, energy, range, 2.4f);
        return;
    }
    if (d.object_type == 162 && d.mesh_kind == 9 && d.ooze) {
        // The 1.2 is added after the transform, along the view's y axis, so it does not turn with
        // the model.
        const Vec3 pos = {object.view[9], object.view[10] + 1.2f, object.view[11]};
        g.list.offer(pos, {0.26f, 1.0f, 0.18f}, boost ? 2.535f : 1.95f, clampf(d.radius * 2.9f, 3.2f * s, 8.5f * s),
                     1);
    }
    // Source alpha and one, in either order, counts as additive, and such a run gives light
    // whatever its texture is.
    const bool additive = (d.blend_src == 1 && d.blend_dst == 4) || (d.blend_src == 4 && d.blend_dst == 1);
    LightTextureCache& textures = g.services.textures();
    for (const RunLight& run : d.runs) {
        uint32_t texture = run.texture;
        // An index below -1 replaces every texture, and one from 0 up replaces the texture whose
        // low 16 bits match. The value -1 matches nothing, since the masked id is not negative.
        if (d.replacement != 0 && texture != 0xFFFFFFFFu &&
            (d.replaced_index < -1 || d.replaced_index == int32_t(texture & 0xFFFFu)))
            texture = d.replacement;
        // The low four bits are the class that selects the rule below; the bits 0x10 and 0x20 are
        // modifiers on top of it.
        uint32_t m = texture == 0xFFFFFFFFu ? 0 : textures.effect_class(texture);
        if (!additive && (m & 0xF) != 11 && !textures.self_luminous(texture)) continue;
        Vec3 centroid;
        scene::mat_xform(object.view, run.centroid, centroid);
        if ((m & 0xF) == 11) {
            const Vec3 colour = (m & 0x10)   ? Vec3{0.42f, 0.88f, 1.0f}
                                : (m & 0x20) ? Vec3{0.28f, 1.0f, 0.18f}
                                             : Vec3{1.0f, 0.54f, 0.14f};
            g.list.offer(centroid, colour, boost ? 1.6875f : 1.35f, clampf(3 * s, 2.6f, 5.8f), 2.2f);
            continue;
        }
        if ((m & 0xF) == 4 && d.ooze) {
            // For these meshes the object type corrects the class. Types 0, 88, 158 and 156 leave
            // class 4 and so miss the explosion rule, while type 81 keeps it and gains 0x20, which
            // makes it large.
            switch (d.object_type) {
                case 0: case 88: case 158: m = 1; break;
                case 81: m |= 0x20; break;
                case 156: m = 0x15; break;
                default: break;
            }
        }
        float a, factor, lo, hi, weight;
        const bool explosion = (m & 0xF) == 4;
        if (explosion) {
            // The mask leaves out 0x10, so that bit does not affect the size: 0x24 and 0x34 are
            // both large.
            const bool large = (m & 0x2F) == 0x24;
            a = large ? 1.7f : 1.45f;
            factor = 2.9f;
            lo = 2.8f * s;
            hi = (large ? 9.5f : 7.5f) * s;
            weight = 2.5f;
        } else if (g.services.projectile_texture(texture)) {
            a = 1.22f;
            factor = 2.35f;
            lo = 1.5f * s;
            hi = 6.5f * s;
            weight = 2.5f;
        } else {
            a = 1.0f;
            factor = 2.0f;
            lo = 1.5f * s;
            hi = (boost ? 8.0f : 5.0f) * s;
            weight = 1;
        }
        // The factor 0.62 is left for runs that are not additive, have no effect class and got
        // here by a self-luminous texture alone.
        const float j = (additive || explosion) ? 1.0f : (m != 0 ? 1.0f : 0.62f);
        // Brightness 0 to 255 moves the bracket from 1.25 to 2.25, and a negative value counts as
        // 0. An unboosted run with brightness 0, alpha 1, a = 1 and j = 0.62 gives 1.25 * 0.62 =
        // 0.775.
        const float energy = (boost ? 1.6f : 1.0f) * a *
                             ((float(std::max<int16_t>(d.brightness, 0)) / 255 + 1.25f) * d.alpha) * j;
        const Vec3 colour = d.own_colour ? d.colour : Vec3{1, 1, 1};
        g.textured(centroid, texture, colour, energy, clampf(d.radius * factor, lo, hi), weight);
    }
}

// Turns the gameplay records into lights. The records hold world positions, so the local offer
// brings them to view space. Expired or powerless records need no test of their own where their
// energy comes out at zero or below, because LightOffer refuses those.
void effect_lights(const LightFrame& info, const ViewState& view, float s, Gathering& g) {
    const GameplayEffects& fx = info.effects;
    const float t = info.time;
    const bool boost = info.boost;
    CandidateLight c;
    auto offer = [&](const CandidateLight& l) { g.list.offer(to_view(view, l.pos), l.colour, l.energy, l.range, l.weight); };
    for (const BurstRecord& b : fx.last_bursts)
        if ((b.type == 10 || fx.gore_level > 0 || (fx.enhancements & 0x2)) && burst_light(b, t, boost, s, c)) offer(c);
    for (const BurstRecord& b : fx.first_bursts)
        if (burst_light(b, t, boost, s, c)) offer(c);
    if (fx.enhancements & 0x200) {
        for (const SummonRecord& e : fx.summons) {
            const float a = t - e.start;
            if (!(a >= 0 && a < 0.6f)) continue;
            const float k = 1 - a / 0.6f;
            offer({{e.pos[0], e.pos[1] + 0.6f * e.size, e.pos[2]}, vec(e.color), (boost ? 4.5f : 3.4f) * k * k,
                   std::max(3.2f * e.size, 1.5f * s), 1});
        }
    }
    if (fx.enhancements & 0x80) {
        for (const AccentRecord& e : fx.accents) {
            float energy;
            switch (e.kind) {
                case 0: energy = e.flag ? 1.24f : 0.0f; break;
                case 1: energy = 0; break;
                // The energy falls in a straight line to zero at 0.36 seconds and is negative
                // after that, which LightOffer refuses. At age 0.18 it is 0.5 * 2 * 1.24 = 1.24.
                case 3: energy = (1 - e.age / 0.36f) * 2 * 1.24f; break;
                case 4: energy = (1 - e.age / 0.32f) * 2 * 1.24f; break;
                default: energy = (1 - e.age / 0.16f) * 2 * 1.24f; break;
            }
            if (boost) energy *= 1.6f;
            offer({vec(e.pos), vec(e.color), energy, (2 * e.size + s) * 1.18f, 2.6f});
        }
    }
    for (const DeathTrackRecord& d : fx.deaths) {
        if (d.kind == 6) {
            offer({{d.pos[0], d.pos[1] + 1.4f, d.pos[2]}, {0.86f, 0.93f, 1.0f},
                   (0.16f * std::sin(3.8f * t + 0.6f * float(d.first)) + 0.84f) * 1.45f,
                   clampf(3.2f * d.size, 2.2f * s, 6.5f * s), 1.6f});
            continue;
        }
        const bool k5 = d.kind == 5;
        // The two conditions share one factor, so a record meeting both is still raised by 1.85
        // once.
        const float q = d.strong ? 1.85f : (d.sub_kind == 1 && d.kind == 0) ? 1.85f : 1.0f;
        offer({{d.pos[0], d.pos[1] + 0.48f * d.height, d.pos[2]},
               k5 ? Vec3{0.82f, 0.62f, 1.0f} : Vec3{0.86f, 0.94f, 1.0f},
               (0.12f * std::sin(14 * t + 1.7f * float(d.phase)) + 0.88f) * (k5 ? 4.6f : 4.5f) * d.strength * q,
               clampf((k5 ? 5.2f : 4.8f) * d.size, 3 * s, 11 * s), 3.2f});
    }
    for (const TeleportSiteRecord& p : fx.teleports) {
        const Vec3 colour = p.kind == 2   ? Vec3{0.28f, 1.0f, 0.2f}
                            : p.kind == 3 ? Vec3{0.68f, 0.9f, 1.0f}
                            : p.kind == 4 ? Vec3{0.48f, 0.82f, 1.0f}
                                          : Vec3{1.0f, 0.48f, 0.12f};
        const bool large = p.size_class == 2;
        // The light stands 1.4 units out from the site along its direction and 0.6 higher. For a
        // large site of size 2 with s = 1 the range is 2 * 3.8 = 7.6, within the limits 2.5 and
        // 8.5.
        offer({{p.pos[0] + 1.4f * p.dir[0], p.pos[1] + 1.4f * p.dir[1] + 0.6f, p.pos[2] + 1.4f * p.dir[2]}, colour,
               (0.14f * std::sin(18 * t + 0.9f * float(p.phase)) + 0.86f) * p.strength * (large ? 3.2f : 1.0f),
               clampf(p.size * (large ? 3.8f : 2.2f), 2.5f * s, 8.5f * s), 2.2f});
    }
}

}  // namespace

void gather_dynamic_lights(const scene::SceneFrame& frame, const ViewState& view, const LightFrame& info,
                           DynamicLightServices& services, rt::Params& list) {
    LightOffer offer(list);
    if (offer.cap() == 0) return;
    // The floor of 0.5 keeps the ranges derived from s from collapsing when the list's scale is
    // tiny or zero.
    const float s = std::max(list.scale, 0.5f);
    const bool boost = info.boost;
    Gathering g{offer, services, info.time};

    // The game's own light records. Bit 1 marks a record the capture may
    // take as the frame's key light (the game's "off" point light): it
    // gives no point light.
    for (const scene::SceneLight& l : frame.lights) {
        if (l.flags & 0x2) continue;
        // When pt_level is on, the game's own records are cut to 35 percent, while the other
        // sources keep their energy.
        const float energy = l.params[0] * (list.pt_level > 0 ? 0.35f : 1.0f);
        const float range = l.params[1] > 0 ? l.params[1] : 12 * s;
        offer.offer(to_view(view, {l.transform[9], l.transform[10], l.transform[11]}), {1, 1, 1}, energy, range, 1);
    }

    // Drawn objects in draw order.
    // process-wide: a scratch buffer of the thread that draws, kept to spare its allocations
    thread_local ObjectLightDraw draw;
    for (uint16_t index : frame.draw_order) {
        if (index >= frame.objects.size()) continue;
        const scene::SceneObject& object = frame.objects[index];
        // The runs are cleared but the remaining fields still hold the previous object's values,
        // so describe_object has to write every field that is read afterwards.
        draw.runs.clear();
        if (!services.describe_object(object, draw) || !draw.drawable) continue;
        // Destination colour times source with nothing added is a multiplying pass; it tints what
        // lies behind it and gives no light.
        if (draw.blend_src == 2 && draw.blend_dst == 0) continue;
        object_lights(object, draw, boost, s, g);
    }

    LightTextureCache& textures = services.textures();
    for (const scene::SpriteNode& sprite : frame.sprites) {
        SpriteLightDraw d;
        services.describe_sprite(sprite, d);
        if (!d.shown || !textures.self_luminous(d.texture)) continue;
        // The position is already in view space and is not transformed again. Fade works against
        // the energy: 51 leaves 1 - 51 / 255 = 0.8 of it, and 255 leaves nothing.
        g.textured(vec(sprite.view_position), d.texture, d.colour, (1 - float(d.fade) / 255) * d.alpha, 2 * s, 1);
    }

    for (const scene::Poly& poly : frame.polys) {
        PolyLightDraw d;
        services.describe_poly(poly, d);
        if (d.hidden || d.vertex_count < 3) continue;
        // The sum is made in 64 bits so that a large first_vertex cannot wrap past the check. The
        // count is at least 3 here, so its cast cannot turn a negative number into a huge one.
        if (uint64_t{d.first_vertex} + uint64_t(d.vertex_count) > frame.poly_vertices.size()) continue;
        if (!textures.self_luminous(d.texture)) continue;
        Vec3 sum = {};
        for (int k = 0; k < d.vertex_count; ++k) {
            float p[3];
            std::memcpy(p, frame.poly_vertices[d.first_vertex + uint32_t(k)].raw, sizeof p);
            for (int c = 0; c < 3; ++c) sum[c] += p[c];
        }
        for (float& c : sum) c /= float(d.vertex_count);
        // The corners are averaged in world space and the mean is transformed once, which gives
        // the same point as transforming each corner.
        g.textured(to_view(view, sum), d.texture, d.colour, d.alpha, 3 * s, 1);
    }

    for (const scene::ParticleSystem& system : frame.particle_systems) {
        ParticleLightDraw d;
        services.describe_particles(system, d);
        if (d.state == 255 || system.particle_count == 0 || d.never) continue;
        const uint32_t texture = services.record_tid(d.texture_record);
        if (!d.always && !textures.self_luminous(texture)) continue;
        if (system.first_particle >= frame.particles.size()) continue;
        // A system that claims more particles than the frame holds is cut at the end of the array.
        const size_t end = std::min<size_t>(frame.particles.size(), size_t{system.first_particle} + system.particle_count);
        double w_sum = 0;
        Vec3 pos = {}, colour = {};
        float biggest = 0;
        for (size_t i = system.first_particle; i < end; ++i) {
            const scene::Particle& p = frame.particles[i];
            // Larger and more opaque particles pull the centre and the colour harder. Size 4 at
            // alpha 255 weighs 2, and at alpha 51 it weighs 0.4; zero weights are skipped and do
            // not count towards the biggest size.
            const float w = std::sqrt(std::max(p.size, 0.0f)) * float(p.rgba[scene::kParticleAlpha]) / 255;
            if (!(w > 0)) continue;
            w_sum += w;
            float rgb[3];
            scene::particle_rgb(p, rgb);
            for (int c = 0; c < 3; ++c) {
                pos[c] += w * p.position[c];
                colour[c] += w * rgb[c];
            }
            biggest = std::max(biggest, p.size);
        }
        // A system with no visible particle stops here, which also keeps the divisions below from
        // dividing by zero.
        if (!(w_sum > 0)) continue;
        const float W = float(w_sum);
        for (int c = 0; c < 3; ++c) {
            pos[c] /= W;
            colour[c] /= W;
        }
        // Energy follows the total weight up to a cap: W = 20 gives 2.4, and W = 30 gives 3.6, cut
        // to 3 without boost. The range lies between 1.5 * s and 5.5 * s.
        g.textured(to_view(view, pos), texture, colour, std::min(boost ? 4.0f : 3.0f, 0.12f * W),
                   1.5f * s + std::min(4 * s, biggest), 1);
    }

    // The effects come last, so in a full list they must beat the weakest light held; their
    // weights, up to 3.2, help them do so.
    if (info.mode == 0x400Fu) effect_lights(info, view, s, g);
}

}  // namespace qel::scene_render
