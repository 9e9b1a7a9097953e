/*
 * Turns the frame's hits into changed object matrices. shapes() gives each slot a hold (how much
 * of a kept pose shows) and a jolt (the squash), from the hit's age, its strength and the striking
 * hero's move. apply() first drops kept poses whose hit is over, then uses owner() to match each
 * object to a slot, blends its world matrix towards the kept pose and squashes it about the hit
 * point. held and scales last between frames and are matched by victim and hit time, so a new hit
 * in the same slot starts afresh.
 */
#include "runtime/renderer/effects/remade_game_effects/trackers/hit_reactor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qel::effects {
namespace {

// The bound leaves room for the word at +0x18 that owner() reads: the largest offset accepted,
// 0x7FFFE4, puts its last byte at 0x7FFFFF.
bool readable_node(std::uint32_t p) { return (p & 0x80000000u) != 0 && scene::GuestRam::offset(p) < 0x7FFFE5u; }

struct AttackClass {
    unsigned char cls;
    float reach;
};

// Action codes outside these ranges, 0 among them, get class 0, which hit_attack_scale passes
// over. The reach is a factor on the hit's own reach, not a distance.
AttackClass attack_of(std::uint32_t a) {
    auto in = [a](std::uint32_t lo, std::uint32_t hi) { return a >= lo && a <= hi; };
    if (in(61, 68) || in(20, 22) || in(80, 90)) return {2, 30};
    if (a == 69 || in(71, 73) || a == 92 || a == 93 || a == 111 || a == 112 || in(114, 118) || in(120, 122))
        return {3, 30};
    if (a == 70 || a == 113 || a == 119) return {4, 30};
    if (in(74, 79) || a == 94 || a == 95) return {1, 60};
    return {0, 0};
}

}  // namespace

float hit_weight_scale(unsigned char attack_class) {
    static constexpr float k[] = {1.0f, 0.5f, 1.0f, 1.4f, 1.8f};
    return attack_class < 5 ? k[attack_class] : 1.0f;
}

// Of the heroes that pass the tests, the one nearest to the hit point in x and z decides; on a tie
// the lower index stays. With a hit reach of 4, b is 2, so a class 2 move counts up to 60 units
// away and a class 1 move up to 120.
float hit_attack_scale(const HitFrame& frame, const SceneHit& hit) {
    if (!frame.heroes_valid || hit.victim == 0) return 1.0f;
    const float b = std::max(0.5f * hit.reach, 1.0f);
    float best = 0;
    unsigned char best_class = 0;
    bool found = false;
    for (const HitHero& h : frame.heroes) {
        if (!h.valid) continue;
        const AttackClass ac = attack_of(h.action);
        if (ac.cls == 0) continue;
        const float ex = hit.point[0] - h.x, ez = hit.point[2] - h.z;
        const float r = std::hypot(ex, ez);
        // Written as a negated test so that a NaN distance is rejected too.
        if (!(r <= ac.reach * b)) continue;
        // The hero must stand behind the blow: for a unit direction this is the cosine between
        // hero-to-point and the blow, and 0.2 allows about 78 degrees. A hero right on the point
        // has no direction to test, and skipping the test avoids a division by zero.
        if (r > 0.001f && (ex * hit.dir[0] + ez * hit.dir[1]) / r < 0.2f) continue;
        if (!found || r < best) {
            found = true;
            best = r;
            best_class = ac.cls;
        }
    }
    return found ? hit_weight_scale(best_class) : 1.0f;
}

HitReactor::HitReactor(const RendererRecord& record)
    : record_hits_(record.special_fx.value.value_or(SpecialFxLevel{}).hits) {}

bool HitReactor::special_on() {
    if (special_fx < 0) special_fx = record_hits_ ? 1 : 0;
    return special_fx > 0;
}

std::array<HitReactionShape, kHitSlots> HitReactor::shapes(const HitFrame& frame) {
    std::array<HitReactionShape, kHitSlots> out{};
    const bool fx = special_on();
    for (std::size_t i = 0; i < kHitSlots; ++i) {
        const SceneHit& hit = frame.hits[i];
        if (hit.victim == 0) {
            scales[i] = Scale{};
            continue;
        }
        float a = 1.0f;
        if (fx) {
            // The scale is worked out once per hit and kept, so the reaction does not change
            // length when the hero moves on to another action while it plays.
            if (scales[i].victim != hit.victim || scales[i].time != hit.time)
                scales[i] = Scale{hit.victim, hit.time, hit_attack_scale(frame, hit)};
            a = scales[i].scale;
        }
        const float g = frame.time - hit.time;
        const float h = hit.strength;
        // Drops hits that lie ahead of the frame's time, and a NaN age.
        if (!(g >= 0)) continue;
        // Length of the full hold in seconds. Strength 1 at scale 1 gives 0.08, so the reaction
        // ends at 0.32; at scale 1.8 the hold is 0.144.
        const float L = (0.035f * h + 0.045f) * a;
        if (g >= 0.24f + L) continue;
        float m = h <= 0 ? 0.0f : 0.07f * h + 0.06f;
        // Scaling up stops at 0.3, or at m itself if that is already larger. At strength 1 and
        // scale 1.8, 0.13 becomes 0.234; at strength 3, 0.27 would become 0.486 and is held to
        // 0.3.
        if (fx && a != 1.0f) m = std::min(std::max(0.3f, m), a * m);
        HitReactionShape& s = out[i];
        if (g < L) {
            s.hold = 1;
            // Starts at half the squash and is full after 8 ms.
            s.jolt = std::min(g / 0.016f + 0.5f, 1.0f) * m;
        } else {
            const float r = g - L;
            // Begins at m, where the hold left off, so there is no jump. At the 0.24 s cut-off the
            // decay has left about 3 percent.
            s.jolt = m * std::cos(26.0f * r) * std::exp(-r / 0.07f);
            const float u = std::clamp(r / 0.06f, 0.0f, 1.0f);
            // Smoothstep from the held pose back to the live one over 0.06 s, half way at 0.03 s.
            s.hold = 1 - u * u * (3 - 2 * u);
        }
        s.active = true;
    }
    return out;
}

// Tests the object's own node, then up to 11 ancestors: the first from the captured node_18, the
// others read from guest memory. The step limit also ends a parent chain that loops.
int HitReactor::owner(const scene::GuestRam& ram, const scene::SceneObject& object,
                      const std::array<SceneHit, kHitSlots>& hits, const std::array<HitReactionShape, kHitSlots>& shapes) {
    auto slot_of = [&](std::uint32_t v) {
        for (std::size_t i = 0; i < kHitSlots; ++i)
            if (shapes[i].active && hits[i].victim == v) return static_cast<int>(i);
        return -1;
    };
    if (object.node == 0) return -1;
    if (const int s = slot_of(object.node); s >= 0) return s;
    if (!readable_node(object.node)) return -1;
    std::uint32_t v = object.node_18;
    for (int step = 0; step < 11 && v != 0; ++step) {
        if (const int s = slot_of(v); s >= 0) return s;
        if (!readable_node(v)) break;
        v = ram.u32(v + 0x18);
    }
    return -1;
}

void HitReactor::apply(const scene::GuestRam& ram, HitFrame& frame) {
    const std::array<HitReactionShape, kHitSlots> sh = shapes(frame);
    // Must run before the early return below, so that the last hit to end also clears its poses.
    std::erase_if(held, [&](const auto& kv) {
        const Held& e = kv.second;
        if (e.slot < 0 || e.slot >= static_cast<int>(kHitSlots)) return true;
        const SceneHit& hit = frame.hits[static_cast<std::size_t>(e.slot)];
        return !sh[static_cast<std::size_t>(e.slot)].active || hit.victim != e.victim || hit.time != e.time;
    });
    if (std::none_of(sh.begin(), sh.end(), [](const HitReactionShape& s) { return s.active; })) return;

    for (scene::SceneObject& o : frame.objects) {
        const int c = owner(ram, o, frame.hits, sh);
        if (c < 0) continue;
        const SceneHit& hit = frame.hits[static_cast<std::size_t>(c)];
        const HitReactionShape& s = sh[static_cast<std::size_t>(c)];
        const std::uint64_t key = (std::uint64_t{o.node} << 32) | o.part_index;
        // The first frame of a hit stores the object's world matrix before it is changed; later
        // frames find that entry and keep it.
        auto [it, fresh] = held.try_emplace(key, Held{o.world, hit.victim, hit.time, c});
        if (!fresh && (it->second.victim != hit.victim || it->second.time != hit.time))
            it->second = Held{o.world, hit.victim, hit.time, c};

        scene::Mat34 m = o.world;
        if (s.hold > 0)
            for (std::size_t k = 0; k < 12; ++k) m[k] += (it->second.model[k] - m[k]) * s.hold;
        const float j = s.jolt;
        if (j != 0 && hit.strength > 0) {
            const float dx = hit.dir[0], dz = hit.dir[1];
            // For a unit direction, lengths along the blow scale by 1 - j and heights by 1 + 0.5
            // j: a jolt of 0.13 gives 0.87 and 1.065. A negative jolt in the wobble does the
            // reverse.
            scene::Mat34 sq = {1 - j * dx * dx, 0, -j * dx * dz,
                               0.35f * j * dx, 1 + 0.5f * j, 0.35f * j * dz,
                               -j * dx * dz, 0, 1 - j * dz * dz,
                               0, 0, 0};
            const scene::Vec3 p = {hit.point[0], hit.point[1], hit.point[2]};
            scene::Vec3 sp;
            scene::mat_rotate(sq, p, sp);
            // Sets the translation to p minus the transformed p, which keeps the hit point in
            // place while the body deforms around it.
            for (int k = 0; k < 3; ++k) sq[9 + static_cast<std::size_t>(k)] = p[static_cast<std::size_t>(k)] - sp[static_cast<std::size_t>(k)];
            m = scene::mat_concat(sq, m);
        }
        o.world = m;
        // The view matrix derives from the world matrix and has to be rebuilt after it, or the two
        // would disagree.
        o.view = scene::mat_concat(frame.view, m);
    }
}

}  // namespace qel::effects
