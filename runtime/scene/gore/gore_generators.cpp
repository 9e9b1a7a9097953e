// Monster generators: each frame the game's generator table gives every
// generator's glow (how damaged it is, whether it is being hit, a flash after
// it summoned) and a summon event whenever one sends out a monster; the event
// is bound to the monster that appears nearest to it in the monster slots.
#include <algorithm>
#include <array>
#include <cmath>

#include "runtime/scene/gore/gore_profiles.h"
#include "runtime/scene/gore/gore_random.h"
#include "runtime/scene/gore/gore_tracker.h"

namespace qel::gore {

// The gore:: prefix is required: inside this member the bare name finds the member itself, and the
// call would recurse without end.
void GoreServices::summon_colour(uint32_t kind, float rgb[3]) { gore::summon_colour(kind, rgb); }

// Glows and summon events both take their colours through here, so a service that overrides the
// colour changes both together.
void GoreTracker::summon_colour(uint32_t kind, float rgb[3]) const {
    if (services_ != nullptr) services_->summon_colour(kind, rgb);
    else gore::summon_colour(kind, rgb);
}

namespace {

// Offsets inside a generator record.
namespace gen {
constexpr uint32_t type = 0x00;
constexpr uint32_t node = 0x04;
constexpr uint32_t position = 0x2C;
constexpr uint32_t in_use = 0xAC;  // -1: free record
constexpr uint32_t skip_a = 0xB5;  // non-zero: skip
constexpr uint32_t skip_b = 0xB7;  // 255: skip
constexpr uint32_t summons = 0xC4;  // kind it summons; negative: skip
constexpr uint32_t stage = 0xC6;
constexpr uint32_t active = 0xCA;  // 0 or below: skip
constexpr uint32_t hp = 0xCC;
}  // namespace gen

// With this many tracks held, a generator not yet tracked is skipped for the frame and gets no
// glow.
constexpr size_t kMaxGenerators = 96;
constexpr size_t kMaxSummons = 24;

struct NewSlot {
    // Cleared once a summon claims the slot, so one monster cannot answer two summons.
    bool fresh = false;
    uint32_t node = 0;
    uint32_t kind = 0;
    float pos[3] = {};
    float size = 2.0f;
};

bool finite3(const float* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Binds an unbound summon to the nearest new slot within the radius; that
// slot stops counting as new.
template <class Colour>
void bind_summon(SummonEvent& e, std::array<NewSlot, kSlots>& slots, float radius, Colour colour) {
    // Distances stay squared, and the strict comparison leaves out a slot exactly on the radius. A
    // radius of 18 starts best at 324; a slot 10 away in x and 5 in z scores 125 and becomes the
    // one to beat.
    float best = radius * radius;
    NewSlot* found = nullptr;
    for (NewSlot& s : slots) {
        if (!s.fresh || !std::isfinite(s.pos[0]) || !std::isfinite(s.pos[2])) continue;
        // A height that is not finite counts as level with the generator, so the slot can still be
        // matched on x and z.
        const float dy = std::isfinite(s.pos[1]) ? s.pos[1] - e.from[1] : 0.0f;
        const float dx = s.pos[0] - e.from[0], dz = s.pos[2] - e.from[2];
        const float d = dx * dx + dy * dy + dz * dz;
        if (std::isfinite(d) && d < best) {
            best = d;
            found = &s;
        }
    }
    // The event is left unchanged, so the caller can try it again on a later frame.
    if (found == nullptr) return;
    e.monster = found->node;
    e.pos[0] = found->pos[0];
    if (std::isfinite(found->pos[1])) e.pos[1] = found->pos[1];
    e.pos[2] = found->pos[2];
    e.monster_size = std::isfinite(found->size) ? std::clamp(found->size, 0.6f, 10.0f) : 2.0f;
    // The colour of the monster that really appeared replaces the one guessed from the generator's
    // record.
    colour(found->kind, e.colour);
    found->fresh = false;
}

}  // namespace

// Must run before the slot tracks take in this frame, because new monsters are found by comparing
// RAM with them. Older summons still waiting for a monster choose first, then the generators are
// read and may add events of their own.
void GoreTracker::observe_generators(const scene::GuestRam& ram, GoreClock clock, int slots_in_use) {
    const float t = clock.t;
    auto& summons = state_.summons;
    // The second test drops events born more than half a second ahead of the clock, which happens
    // when the clock jumps back.
    summons.erase(std::remove_if(summons.begin(), summons.end(),
                                 [&](const SummonEvent& e) { return t - e.birth > 1.1f || e.birth - t > 0.5f; }),
                  summons.end());
    state_.generator_glows.clear();
    const auto colour = [this](uint32_t kind, float rgb[3]) { summon_colour(kind, rgb); };

    // Monsters that appeared this frame (the slot tracks still hold last frame).
    std::array<NewSlot, kSlots> fresh{};
    for (int s = 0; s < std::min(slots_in_use, kSlots); ++s) {
        const uint32_t rec = guest::monsters + kMonsterRecordSize * static_cast<uint32_t>(s);
        if (ram.u32(rec + monster::state) == 0) continue;
        const SlotTrack& T = slots_[static_cast<size_t>(s)];
        NewSlot& n = fresh[static_cast<size_t>(s)];
        n.node = ram.u32(rec + monster::node);
        n.kind = ram.u32(rec + monster::kind);
        // A changed node or kind counts as a new monster even if the slot was occupied last frame,
        // which catches a slot reused between two frames.
        if (T.present && n.node == T.node && n.kind == T.kind) continue;
        if (std::any_of(summons.begin(), summons.end(), [&](const SummonEvent& e) { return e.monster == n.node; })) continue;
        n.fresh = true;
        for (int k = 0; k < 3; ++k) n.pos[k] = ram.f32(rec + monster::position + 4 * static_cast<uint32_t>(k));
        n.size = ram.f32(rec + monster::size);
    }
    for (SummonEvent& e : summons) {
        // The monster may show up a few frames after its summon, so an unbound event keeps looking
        // for 0.12 seconds.
        if (e.monster == 0 && t - e.birth < 0.12f) bind_summon(e, fresh, 4.0f * e.size + 10.0f, colour);
    }

    for (GeneratorTrack& g : generators_) g.seen = false;
    const uint32_t count = ram.u32(guest::generator_count);
    const uint32_t table = ram.u32(guest::generator_table);
    // A table that fails these tests is read as empty; no track is then marked seen and the last
    // step drops them all.
    const bool table_ok = count >= 1 && count <= 4096 && (table & 0x80000000u) != 0 && table < 0x807FFF29u;
    for (uint32_t i = 0; table_ok && i < count; ++i) {
        const uint32_t rec = table + guest::generator_stride * i;
        // The first test catches an address that wrapped past 32 bits. Later records lie further
        // on, so the loop ends instead of skipping one.
        if (rec < table || !scene::GuestRam::valid(rec, guest::generator_stride)) break;
        if (ram.i16(rec + gen::in_use) == -1 || ram.u8(rec + gen::skip_a) != 0 || ram.u8(rec + gen::skip_b) == 255 ||
            ram.i16(rec + gen::summons) < 0 || static_cast<int8_t>(ram.u8(rec + gen::active)) <= 0)
            continue;
        const uint32_t type = ram.u32(rec + gen::type);
        // The 0x10 bytes checked here include the size float read below at 0x0C.
        if (!scene::GuestRam::valid(type, 0x10) || ram.u32(type) != 3) continue;
        const uint32_t node = ram.u32(rec + gen::node);
        float pos[3];
        for (int k = 0; k < 3; ++k) pos[k] = ram.f32(rec + gen::position + 4 * static_cast<uint32_t>(k));
        if (node == 0 || !finite3(pos)) continue;
        const int16_t hp = ram.i16(rec + gen::hp);
        const int8_t stage = static_cast<int8_t>(ram.u8(rec + gen::stage));

        // Matching the node as well gives a record reused for another generator a new track, not
        // the old one's health and stage.
        auto it = std::find_if(generators_.begin(), generators_.end(),
                               [&](const GeneratorTrack& g) { return g.record == rec && g.node == node; });
        bool summoned = false;
        if (it != generators_.end()) {
            if (hp < it->hp) it->last_hit = t;
            // A summon shows as a rising stage, or as health refilled from below 2 by more than 1:
            // 1 to 3 counts, 1 to 2 does not.
            summoned = stage > it->stage || (it->hp < 2 && hp > it->hp + 1);
            // Any rise in health restarts the maximum there. With a maximum of 10, falling to 4
            // gives damage 0.6; rising to 6 then makes the maximum 6 and the damage 0.
            it->max_hp = hp <= it->hp ? std::max(it->max_hp, hp) : std::max<int16_t>(hp, 1);
        } else {
            if (generators_.size() >= kMaxGenerators) continue;
            GeneratorTrack g;
            g.record = rec;
            g.node = node;
            g.max_hp = std::max<int16_t>(hp, 1);
            // Times far in the past keep a newly tracked generator from glowing or flashing.
            g.last_hit = -1e9f;
            g.last_summon = -1e9f;
            generators_.push_back(g);
            // push_back may move the tracks, so the iterator is taken again before a reference is
            // made from it.
            it = generators_.end() - 1;
        }
        GeneratorTrack& g = *it;
        g.hp = hp;
        g.stage = stage;
        g.seen = true;
        const float target = t - g.last_hit < 0.3f ? 1.0f : 0.0f;
        const float rate = target > g.glow ? 5.0f : 2.5f;
        // Glow rises twice as fast as it fades. At dt 0.02 a hit moves it from 0 to 0.1, then
        // 0.19; the clamp stops a long frame from overshooting.
        g.glow += (target - g.glow) * std::clamp(clock.dt * rate, 0.0f, 1.0f);

        float size = std::fabs(ram.f32(type + 0x0C));
        size = std::isfinite(size) ? std::clamp(size, 0.6f, 4.0f) : 0.6f;
        float rgb[3];
        summon_colour(static_cast<uint32_t>(ram.i16(rec + gen::summons)), rgb);

        if (summoned) {
            g.last_summon = t;
            SummonEvent e;
            e.generator = node;
            std::copy(pos, pos + 3, e.pos);
            std::copy(pos, pos + 3, e.from);
            e.size = size;
            e.birth = t;
            std::copy(rgb, rgb + 3, e.colour);
            e.seed = node * 0x9E3779B1u ^ clock_ticks(997.0f * t, 1.0);
            bind_summon(e, fresh, 4.0f * size + 10.0f, colour);
            // The oldest event makes room, which keeps the list in order of birth.
            if (summons.size() >= kMaxSummons) summons.erase(summons.begin());
            summons.push_back(e);
        }

        GeneratorGlow glow;
        glow.node = node;
        std::copy(pos, pos + 3, glow.pos);
        glow.size = size;
        glow.damage = std::clamp(1.0f - static_cast<float>(hp) / static_cast<float>(std::max<int16_t>(g.max_hp, 1)), 0.0f, 1.0f);
        glow.hit_glow = g.glow;
        // Falls in a straight line over 0.6 seconds: 0.15 seconds after a summon it is 0.75.
        const float flash = 1.0f - (t - g.last_summon) / 0.6f;
        glow.spawn_flash = flash > 0 ? flash : 0.0f;
        std::copy(rgb, rgb + 3, glow.colour);
        glow.seed = node * 0x9E3779B9u;
        state_.generator_glows.push_back(glow);
    }
    generators_.erase(std::remove_if(generators_.begin(), generators_.end(), [](const GeneratorTrack& g) { return !g.seen; }),
                      generators_.end());
}

}  // namespace qel::gore
