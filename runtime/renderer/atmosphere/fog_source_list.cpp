/*
 * Turns reports of fog and smoke places into the source records of a frame. add() queues a smoke
 * event, builds an entry from the per-kind weights in shape(), or does both, and folds an entry
 * into an earlier one nearby. finish() runs after the reports, since it ranks what the lists hold
 * at that moment and overwrites the records in the given parameters. The lists keep their contents
 * until clear() is called.
 */
#include "runtime/renderer/atmosphere/fog_source_list.h"

#include <algorithm>
#include <cmath>

namespace qel::atmosphere {
namespace {

using K = FogSourceKind;

float clampf(float v, float a, float b) { return std::min(std::max(v, a), b); }

// The shape of an entry of `kind` reported with strength `s`; false for
// kinds that make no entry.
bool shape(K kind, float s, bool crypt_glow, FogSourceList::Entry& e, float& drop) {
    // Fields a case leaves alone keep their defaults from Entry, so Water, for example, has no
    // plume and height 0.
    drop = 0;
    // Set before the switch so that TeleportFog and Death can replace it with a scaled value.
    e.strength = s;
    switch (kind) {
    // The height follows the strength only between the limits: strength 2 gives 6, while strength
    // 1 gives 3 and is raised to 4.5.
    case K::Fire: e.ground = 0.22f, e.air = 0.85f, e.plume = 1.0f, e.height = clampf(3 * s, 4.5f, 9), e.tint = 5; break;
    case K::Lava: e.ground = 0.45f, e.air = 0.8f, e.plume = 0.7f, e.height = clampf(1.6f * s, 6, 12.5f), e.tint = 2; break;
    case K::Water: e.ground = 0.95f, e.air = 0.25f, e.tint = 4; break;
    case K::Crypt:
        e.ground = 1.05f, e.air = 0.25f, e.tint = 3;
        if (crypt_glow) e.plume = 0.85f, e.height = clampf(2.5f * s, 4.5f, 8), e.style = 8;
        break;
    case K::Vent: e.ground = 0.6f, e.air = 0.6f, e.tint = 6; break;
    case K::Swamp: e.ground = 1.55f, e.air = 0.5f, e.height = -1, e.tint = 1; break;
    case K::Smoke:
    case K::BlackSmoke:
    case K::GreenSmoke:
        drop = 0.35f * s;
        e.air = 0.2f, e.plume = 1.5f, e.height = clampf(2.4f * s, 5, 14);
        e.style = kind == K::Smoke ? 1u : kind == K::BlackSmoke ? 2u : 3u;
        break;
    case K::FlameJet: e.air = 0.3f, e.plume = 0.8f, e.height = clampf(0.8f * s, 2.5f, 5), e.style = 11; break;
    case K::TeleportFog:
        drop = 1.5f;
        e.ground = 0.4f, e.plume = 1.0f, e.height = clampf(2 * s, 3.5f, 5), e.style = 13, e.tint = 7;
        e.strength = 2.2f * s;
        break;
    case K::Ice: e.ground = 0.9f, e.air = 0.3f, e.tint = 8; break;
    case K::Death:
        drop = 0.45f;
        e.ground = 0.14f, e.plume = 0.41f, e.height = clampf(2.8f * s, 4.8f, 7.4f), e.style = 20, e.tint = 3;
        e.strength = 1.25f * s;
        break;
    default: return false;
    }
    return true;
}

float horizontal_d2(const float* a, const float* f) {
    const float dx = a[0] - f[0], dz = a[2] - f[2];
    return dx * dx + dz * dz;
}

}  // namespace

FogSourceList::FogSourceList(std::uint32_t effects) : effects_(effects) {
    events_.reserve(kMaxEvents);
    entries_.reserve(kMaxEntries);
}

void FogSourceList::clear() {
    events_.clear();
    clears_.clear();
    entries_.clear();
}

// Once the queue is full, later events are dropped silently and the earliest reports stay.
void FogSourceList::add_event(const float pos[3], float size, FogSourceKind kind) {
    if (events_.size() >= kMaxEvents) return;
    FogEvent ev;
    std::copy(pos, pos + 3, ev.pos);
    ev.size = size;
    ev.kind = kind;
    events_.push_back(ev);
}

void FogSourceList::add_clear(const float pos[3], float radius) {
    if (clears_.size() < kMaxClears) clears_.push_back({pos[0], pos[1], pos[2], radius});
}

void FogSourceList::add(FogSourceKind kind, const float pos[3], float strength) {
    // The negated test also turns away NaN, which a plain `strength <= 0` would let through.
    if (kind == K::None || !(strength > 0)) return;
    if (is_event_kind(kind)) {
        add_event(pos, strength, kind);
        // FlameJet is the one event kind that goes on to make an entry as well.
        if (kind != K::FlameJet) return;
    }
    Entry e;
    float drop = 0;
    if (!shape(kind, strength, (effects_ & 0x20) != 0, e, drop)) return;
    e.kind = kind;
    e.pos[0] = pos[0], e.pos[1] = pos[1] - drop, e.pos[2] = pos[2];
    // The first close entry of the same kind takes the report, even if a later one is nearer. The
    // reach is 0.6 times the larger stored strength, so two fires of strength 2 merge within 1.2
    // units.
    for (Entry& old : entries_) {
        if (old.kind != kind) continue;
        const float t = std::max(e.strength, old.strength);
        const float dx = e.pos[0] - old.pos[0], dz = e.pos[2] - old.pos[2];
        // Height is ignored for jets, so those stacked above one another become one entry.
        const float dy = kind == K::FlameJet ? 0.0f : e.pos[1] - old.pos[1];
        if (dx * dx + dy * dy + dz * dz > (0.6f * t) * (0.6f * t)) continue;
        ++old.count;
        // Running mean of the merged positions: x values 0, 1 and 1.1 give 0, then 0.5, then 0.7.
        // The count must be raised first, as it is the divisor.
        for (int i = 0; i < 3; ++i) old.pos[i] += (e.pos[i] - old.pos[i]) / static_cast<float>(old.count);
        old.strength = t;
        return;
    }
    // A full list loses only new entries; reports close to an existing one still merge above.
    if (entries_.size() < kMaxEntries) entries_.push_back(e);
}

// Sorts both lists in place, so clears() and entries() return the ranked order afterwards.
void FogSourceList::finish(const float focus[3], float scale, FogParams& params, std::uint32_t reserved) {
    std::stable_sort(clears_.begin(), clears_.end(), [&](const auto& a, const auto& b) {
        return horizontal_d2(a.data(), focus) < horizontal_d2(b.data(), focus);
    });
    params.source_count = 0;
    // Clear spheres come first and take up to four slots; their negative ground weight is not
    // multiplied by `scale`.
    for (std::size_t i = 0; i < clears_.size() && i < 4; ++i) {
        FogSourceRecord r;
        std::copy(clears_[i].begin(), clears_[i].begin() + 3, r.pos);
        r.radius = clears_[i][3];
        r.ground = -0.26f;
        params.sources[params.source_count++] = r;
    }
    std::stable_sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) {
        const bool da = a.kind == K::Death, db = b.kind == K::Death;
        if (da != db) return da;
        // Deaths lead the list whatever their distance and compare as equal, so the stable sort
        // keeps them in report order.
        if (da) return false;
        return horizontal_d2(a.pos, focus) < horizontal_d2(b.pos, focus);
    });
    unsigned swamps = 0, teleports = 0, jets = 0, glowing_crypts = 0;
    for (const Entry& e : entries_) {
        // With 2 reserved slots and 4 clear spheres, writing stops at 14 records, which leaves
        // room for 10 entries.
        if (params.source_count + reserved > 15) break;
        // The caps on kinds apply in ranked order, so the nearest survive. A skipped entry uses no
        // slot, and farther entries of other kinds can still get in.
        if (e.kind == K::Swamp && ++swamps > 6) continue;
        if (e.kind == K::TeleportFog && ++teleports > 2) continue;
        if (e.kind == K::FlameJet && ++jets > 2) continue;
        FogSourceRecord r;
        std::copy(e.pos, e.pos + 3, r.pos);
        r.radius = e.strength;
        r.ground = e.ground * scale;
        r.air = e.air * scale;
        r.plume = e.plume * scale;
        r.height = e.height;
        r.style = e.style;
        r.tint = e.tint;
        std::copy(e.rgb, e.rgb + 3, r.rgb);
        r.own_rgb = e.own_rgb;
        // From the fourth glowing crypt on, the record keeps its ground fog, air weight and tint
        // but loses the plume.
        if (e.kind == K::Crypt && e.plume > 0 && ++glowing_crypts >= 4) {
            r.plume = 0;
            r.height = 0;
            r.style = 0;
        }
        params.sources[params.source_count++] = r;
    }
}

}  // namespace qel::atmosphere
