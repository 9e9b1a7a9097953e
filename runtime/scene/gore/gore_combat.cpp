// Combat accents and shots: hero swings and the game's combat events become
// short-lived accents at the struck or flying object, shots in flight are
// remembered, and a hit monster's blow direction comes from the shot that
// passed it or else from the nearest hero.
#include <algorithm>
#include <cmath>

#include "runtime/scene/gore/gore_tracker.h"

namespace qel::gore {

namespace {

// Offsets inside a combat event record.
namespace ev {
constexpr uint32_t object = 0x00;
constexpr uint32_t attack = 0x4C;
constexpr uint32_t flags = 0x50;
constexpr uint32_t end = 0x54;
constexpr uint32_t duration = 0x58;
constexpr uint32_t velocity = 0x6C;
constexpr uint32_t power = 0x84;
constexpr uint32_t shot_mark = 0x98;
constexpr uint32_t element = 0xA0;
constexpr uint32_t radius = 0xA4;
constexpr uint32_t hero = 0xA8;
}  // namespace ev

constexpr float kTint[5][3] = {
    {1.0f, 0.84f, 0.56f}, {1.0f, 0.3f, 0.06f}, {0.65f, 0.4f, 1.0f}, {0.48f, 0.88f, 1.0f}, {0.55f, 1.0f, 0.2f},
};

// Callers pass a four-bit element that can reach 15, so values above 4 fall back to the first row.
void tint(CombatAccent& a, uint32_t element) {
    const float* row = kTint[element <= 4 ? element : 0];
    std::copy(row, row + 3, a.colour);
}

// A plain range test on the address that drops null and out-of-range words before the object is
// used for placement.
bool object_ok(uint32_t object) { return (object & 0x80000000u) != 0 && object < 0x807FFF95u; }

struct Event {
    uint32_t object, attack, flags, stamp, element_word;
    int16_t hero;
    float end, duration, vel[3], power, radius;
    bool moving, shot;
};

Event read_event(const scene::GuestRam& ram, uint32_t j) {
    const uint32_t r = guest::events + guest::event_stride * j;
    Event e{};
    e.object = ram.u32(r + ev::object);
    e.attack = ram.u32(r + ev::attack);
    e.flags = ram.u32(r + ev::flags);
    e.end = ram.f32(r + ev::end);
    // The end time is kept a second time as raw bits. Comparing those tells exactly whether a slot
    // still holds the same event, with no float tolerance.
    e.stamp = ram.u32(r + ev::end);
    e.duration = ram.f32(r + ev::duration);
    for (uint32_t k = 0; k < 3; ++k) e.vel[k] = ram.f32(r + ev::velocity + 4 * k);
    e.power = ram.f32(r + ev::power);
    e.element_word = ram.u32(r + ev::element);
    e.radius = ram.f32(r + ev::radius);
    e.hero = ram.i16(r + ev::hero);
    // Any non-zero component counts, and so does a NaN, which compares unequal to zero;
    // track_projectiles therefore tests for finite values itself.
    e.moving = e.vel[0] != 0 || e.vel[1] != 0 || e.vel[2] != 0;
    // Bits 0x800 and 1 must be set together, bit 8 is enough alone, and any of the low three bits
    // needs a positive mark. Flags of 0x800 alone are no shot.
    e.shot = (e.flags & 0x801u) == 0x801u || (e.flags & 8u) != 0 || ((e.flags & 7u) != 0 && ram.f32(r + ev::shot_mark) > 0);
    return e;
}

// The cap bounds the slot index that is also used for event_memory_ and projectiles_, whatever
// count the guest holds.
uint32_t event_count(const scene::GuestRam& ram) { return std::min<uint32_t>(ram.u32(guest::event_count), 48); }

}  // namespace

bool GoreTracker::place_cue(const scene::GuestRam& ram, uint32_t object, CombatAccent& accent) const {
    if (services_ == nullptr) return false;
    return services_->place_combat_cue(ram, object, ram.u32(guest::cue_stop1), ram.u32(guest::cue_stop2),
                                       ram.u32(guest::scene_root), accent);
}

// The hero pass must come first: the event pass reads the swing bits it stores to decide whether a
// hit is strong. Accents are appended anew on each call while their age is inside its window.
void GoreTracker::observe_combat(const scene::GuestRam& ram, GoreClock clock) {
    const float t = clock.t;
    for (int k = 0; k < kHeroes; ++k) {
        HeroSwing& sw = hero_swings_[static_cast<size_t>(k)];
        const uint32_t a = state_.hero_nodes[static_cast<size_t>(k)];
        const uint32_t rec = guest::heroes + guest::hero_stride * static_cast<uint32_t>(k);
        const uint32_t c = ram.u32(rec + 0xFC) & 0xF000u;
        // A start of -1 means no swing. When a hero's node changes, bits already set do not start
        // one; they must change again on the same node. A change from one non-zero value to
        // another restarts the timer.
        if (a == 0 || a != sw.node) sw.start = -1.0f;
        else if (c != sw.bits) sw.start = c != 0 ? t : -1.0f;
        sw.bits = a != 0 ? c : 0;
        sw.node = a;
        const float age = t - sw.start;
        if (a == 0 || c == 0 || sw.start < 0 || age < 0 || age >= 0.32f) continue;
        CombatAccent acc;
        acc.kind = 4;
        for (uint32_t i = 0; i < 3; ++i) acc.pos[i] = ram.f32(rec + 0x34 + 4 * i);
        // The accent climbs 2 units over the swing: at an age of 0.16 it is 1 unit above the
        // hero's position.
        acc.pos[1] += 2.0f * age / 0.32f;
        tint(acc, (c & 0x8000u) ? 2 : (c & 0x4000u) ? 4 : 0);
        acc.age = age;
        acc.scale = 1.0f;
        state_.accents.push_back(acc);
    }

    const float now = ram.f32(guest::combat_clock);
    const uint32_t n = event_count(ram);
    for (uint32_t j = 0; j < n; ++j) {
        const Event e = read_event(ram, j);
        // Written as a negated comparison so that a NaN end time is rejected too.
        if (!object_ok(e.object) || !(e.end > now)) continue;
        // An event ending at 10.5 with a duration of 0.5 has an age of 0.1 at 10.1. The small
        // negative tolerance below absorbs rounding, and the clamp then makes it zero.
        float age = now - (e.end - e.duration);
        if (!(age >= -0.001f)) continue;
        age = std::max(age, 0.0f);
        EventMemory& mem = event_memory_[j];
        const bool blast = e.attack >= 25 && e.attack <= 28;
        const uint32_t hero = static_cast<uint32_t>(static_cast<int32_t>(e.hero));
        // Keeps treating a slot as a direct hit after its first accent. A remembered flying accent
        // must have a new stamp, as when a shot stops on its target; a remembered still hit must
        // have the same stamp, so it lasts through its window.
        const bool repeat = mem.object == e.object && mem.attack == e.attack && mem.hero == hero && age < 0.16f &&
                            mem.direct && !e.moving &&
                            (mem.kind == 0 ? mem.stamp != e.stamp : (mem.kind == 1 || mem.kind == 2) && mem.stamp == e.stamp);
        CombatAccent acc;
        acc.scale = 1.0f;
        bool chosen = false, direct = false;
        uint32_t element = 0;
        if (!blast && ((e.attack == 0 && (e.flags & (1u << 24))) || repeat || (e.moving && e.shot))) {
            element = e.element_word & 0xFu;
            const bool swinging = e.hero >= 1 && e.hero <= 4 && hero_swings_[static_cast<size_t>(e.hero - 1)].bits != 0;
            const bool strong = (e.element_word & (1u << 20)) != 0 || swinging;
            const float power = std::isfinite(e.power) ? e.power : 1.0f;
            // A power of 3 gives 1.24, or about 1.8 when strong. The power part stops at 1.35, so
            // the scale cannot pass about 1.96.
            acc.scale = std::clamp(1.0f + 0.12f * std::max(power - 1.0f, 0.0f), 1.0f, 1.35f) * (strong ? 1.45f : 1.0f);
            acc.kind = e.moving ? 0 : element != 0 ? 2 : 1;
            acc.strong = element != 0 || strong;
            // A moving accent is shown for as long as its event lasts, a still one only for the
            // first 0.16.
            chosen = e.moving || age < 0.16f;
            direct = true;
        } else if (!blast && e.shot && (e.flags & 0x20u) && age < 0.36f && e.radius > 0) {
            acc.kind = 3;
            element = e.element_word & 0xFu;
            acc.scale = std::clamp(e.radius, 2.0f, 12.0f);
            chosen = true;
        } else if (blast && age < 0.36f) {
            acc.kind = 3;
            // Attacks 25 to 28 map to elements 1 to 4.
            element = e.attack - 24;
            acc.scale = std::isfinite(e.radius) ? std::clamp(e.radius, 2.0f, 12.0f) : 2.0f;
            chosen = true;
        } else if (age < 0.16f && e.attack >= 1) {
            // The index of the first matching attack word serves as the element, with index 0
            // being the plain kind 1.
            for (uint32_t k = 0; k <= 4 && !chosen; ++k) {
                if (e.attack != ram.u32(guest::attack_words + 4 * k)) continue;
                acc.kind = k == 0 ? 1 : 2;
                element = k;
                chosen = true;
            }
        }
        if (!chosen) continue;
        tint(acc, element);
        std::copy(e.vel, e.vel + 3, acc.dir);
        acc.age = age;
        // A failed placement leaves before the memory is written, so the event still counts as new
        // on the next call.
        if (!place_cue(ram, e.object, acc)) continue;
        state_.accents.push_back(acc);
        // The old memory is copied because the next line overwrites it, and the flags below depend
        // on the difference. They are raised only for a young accent whose object, stamp or kind
        // is new, not on each frame it is shown.
        const EventMemory before = mem;
        mem = EventMemory{e.object, e.stamp, acc.kind, e.attack, hero, direct};
        if (age < 0.075f && (before.object != e.object || before.stamp != e.stamp || before.kind != acc.kind)) {
            if (acc.kind == 1) state_.accent_flags |= accent_bit::kind1_hit;
            if (acc.kind == 0 && element == 0) state_.accent_flags |= accent_bit::plain_hit;
        }
    }
}

// Refreshes a slot while its shot is in flight and never clears it. An old track stays behind and
// is ignored by blow_at once it is 0.25 old.
void GoreTracker::track_projectiles(const scene::GuestRam& ram, GoreClock clock) {
    const uint32_t n = event_count(ram);
    for (uint32_t i = 0; i < n; ++i) {
        const Event e = read_event(ram, i);
        if (!object_ok(e.object) || !std::isfinite(e.vel[0]) || !std::isfinite(e.vel[2])) continue;
        // Only horizontal motion gives a blow direction, so a shot going almost straight up or
        // down is not recorded.
        if (std::hypot(e.vel[0], e.vel[2]) < 0.001f) continue;
        if (!e.shot && !(e.attack == 0 && (e.flags & (1u << 24)))) continue;
        CombatAccent where;
        if (!place_cue(ram, e.object, where)) continue;
        ProjectileTrack& p = projectiles_[i];
        p.object = e.object;
        std::copy(where.pos, where.pos + 3, p.pos);
        std::copy(e.vel, e.vel + 3, p.vel);
        p.time = clock.t;
    }
}

// Recent shots take precedence over heroes. The source is 3 for a shot, 2 for a hero within reach
// and 1 for one farther off; if none qualifies the blow keeps its defaults.
GoreBlow GoreTracker::blow_at(const scene::GuestRam& ram, GoreClock clock, const float pos[3], float size) const {
    GoreBlow blow;
    // The widest miss that still counts: 2.5 for a size of 2. It shrinks with each match, so the
    // closest shot wins.
    float best = 0.5f * size + 1.5f;
    bool found = false;
    for (const ProjectileTrack& p : projectiles_) {
        const float age = clock.t - p.time;
        const float speed = std::hypot(p.vel[0], p.vel[2]);
        // The speed floor, together with a span of at least 0.05, keeps the divisions below away
        // from zero.
        if (!(age >= 0 && age < 0.25f) || !(speed >= 0.001f)) continue;
        // Closest point to pos on the path the shot flew since it was seen.
        const float span = age + 0.05f;
        const float sx = p.vel[0] * span, sz = p.vel[2] * span;
        const float wx = pos[0] - p.pos[0], wz = pos[2] - p.pos[2];
        // A shot at the origin with velocity (20, 0) and age 0.05 covers a path 2 long. A target
        // at (1, 1) projects to 0.5 along it and lies 1 away.
        const float along = std::clamp((wx * sx + wz * sz) / (sx * sx + sz * sz), 0.0f, 1.0f);
        const float d = std::hypot(wx - along * sx, wz - along * sz);
        if (std::isfinite(d) && d < best) {
            best = d;
            found = true;
            blow.dir[0] = p.vel[0] / speed;
            blow.dir[1] = p.vel[2] / speed;
            blow.source = 3;
        }
    }
    if (found) return blow;
    float nearest = 1e30f;
    for (int h = 0; h < kHeroes; ++h) {
        const uint32_t rec = guest::heroes + guest::hero_stride * static_cast<uint32_t>(h);
        if (ram.u32(rec + 0xC8) != 1) continue;
        const float dx = pos[0] - ram.f32(rec + 0x34), dz = pos[2] - ram.f32(rec + 0x3C);
        const float d2 = dx * dx + dz * dz;
        // A hero standing almost exactly on the point gives no usable direction and is passed
        // over, which also protects the division by d.
        if (!(d2 > 1e-4f && d2 < nearest)) continue;
        nearest = d2;
        const float d = std::sqrt(d2);
        blow.dir[0] = dx / d;
        blow.dir[1] = dz / d;
        // For a size of 2 the reach is 3.9.
        blow.source = d <= 0.45f * size + 3.0f ? 2 : 1;
    }
    return blow;
}

}  // namespace qel::gore
