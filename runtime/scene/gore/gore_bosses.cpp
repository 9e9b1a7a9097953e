// Bosses and landings: the game's boss table watched beside the monster
// slots (a boss's hits and death go through the same spawners on a
// synthetic monster record, slots 25..32), and the landing cues of the
// fragments and limbs that touched the ground in the last frame interval.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/scene/gore/gore_fragment_flight.h"
#include "runtime/scene/gore/gore_profiles.h"
#include "runtime/scene/gore/gore_tracker.h"
#include "runtime/scene/gore/gore_switches.h"
#include "runtime/platform/process/steady_clock.h"

namespace qel::gore {

namespace {

// Record i starts at guest::bosses + 0x288 * i, so record 2 lies 0x510 bytes in.
constexpr uint32_t kBossRecordSize = 0x288;

// Each pointer read from guest RAM passes this range check before anything is read through it; n
// has to cover the last byte wanted.
bool k0(uint32_t p, uint32_t n) { return scene::GuestRam::valid(p, n); }

// A boss record is valid when its object (or the second object) leads
// through its descriptor to the boss type 4.
bool boss_valid(const scene::GuestRam& ram, uint32_t object) {
    // 0x100 bytes just cover the descriptor pointer at +0xFC, and 0x1A below just cover the
    // half-word at +0x18. A null or stray pointer makes the record invalid instead of being
    // followed.
    if (!k0(object, 0x100)) return false;
    const uint32_t desc = ram.u32(object + 0xFC);
    return k0(desc, 0x1A) && ram.i16(desc + 0x18) == 4;
}

// In the death animation: the current animation's table entry starts with 17.
bool in_death_animation(const scene::GuestRam& ram, uint32_t object, int16_t anim) {
    // The index limit keeps the table offset small: animation 3 is at +384 and 255, the last one
    // accepted, at +32640. The table and the entry are both checked, so a bad table address cannot
    // pass because the sum happens to land in RAM.
    if (!k0(object, 0x104) || anim < 0 || anim > 255) return false;
    const uint32_t table = ram.u32(object + 0x100);
    const uint32_t entry = table + static_cast<uint32_t>(anim) * 128u;
    return k0(table, 4) && k0(entry, 4) && ram.u32(entry) == 17;
}

// Reads back from the host-side synthetic record, not from guest RAM; memcpy avoids alignment and
// aliasing trouble.
float ram_f32(const uint8_t* record, uint32_t offset) {
    float v;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}

// The type of v decides how many bytes are written, so callers must pass exactly the field's type:
// 1u writes four bytes, a float its raw bits. The caller also keeps offset plus size inside the
// record.
template <class T>
void put(uint8_t* record, uint32_t offset, T v) {
    std::memcpy(record + offset, &v, sizeof v);
}

// Sound bits ORed into accent_flags, which CaptureGore::observe later masks into combat_sounds.
// Materials may share a bit, and one without a landing sound gives 0, which leaves the flags
// unchanged.
uint32_t landing_bit(GoreMaterial m) {
    switch (m) {
    case GoreMaterial::flesh: return 1u << 6;
    case GoreMaterial::ichor:
    case GoreMaterial::slime: return 1u << 7;
    case GoreMaterial::wood: return 1u << 4;
    case GoreMaterial::stone:
    case GoreMaterial::char_: return 1u << 5;
    case GoreMaterial::ice: return 1u << 8;
    default: return 0;
    }
}

}  // namespace

bool GoreTracker::boss_log_enabled() { return gore_switches().boss_log; }

// The name is recorded even when no services are attached; only the positioned, timed cue depends
// on them.
void GoreTracker::cue(const char* name, const float pos[3], float time) {
    cue_names_.push_back(name);
    if (services_ != nullptr) services_->push_cue(name, pos, time);
}

// Compares each boss record with its track from the previous call and turns a fall in health, or
// the start of the death animation, into a hit or a death. The spawners expect a monster slot, so
// the boss is first written into boss_body_ as a monster record.
void GoreTracker::observe_bosses(const scene::GuestRam& ram, GoreClock clock) {
    // process-wide: counts the calls of every gore tracker of the process, for its log
    static uint32_t calls = 0;
    const bool log = boss_log_enabled();
    const uint32_t level_type = ram.u32(guest::level_type);
    // Outside level types 30 to 40 the count is 0, so the loop below clears all eight tracks. The
    // cap of 8 keeps a wild guest value within bosses_.
    const uint32_t count = level_type >= 30 && level_type <= 40 ? std::min<uint32_t>(ram.u32(guest::boss_count), 8) : 0;
    const float t = clock.t;
    for (uint32_t i = 0; i < 8; ++i) {
        BossTrack& T = bosses_[i];
        const uint32_t rec = guest::bosses + kBossRecordSize * i;
        const uint32_t object = i < count ? ram.u32(rec) : 0;
        const bool valid = object != 0 && (boss_valid(ram, object) || boss_valid(ram, ram.u32(rec + 0x228)));
        if (!valid) {
            T = BossTrack{};
            // A time far in the past lets the first hit spray at once, whatever the clock reads.
            T.last_spray = T.time = -1e9f;
            continue;
        }
        const uint32_t file = ram.u32(rec + 0x008);
        const float health = ram.f32(rec + 0x23C);
        // A changed object or file means another boss took the slot. Its first sight only stores a
        // baseline: no event is raised, and one found without positive health is marked dead, so
        // it never spawns a death.
        if (!T.seen || T.record != rec || T.type != object || T.file != file) {
            T = BossTrack{};
            T.record = rec, T.type = object, T.file = file, T.seen = true;
            T.health = std::isfinite(health) ? health : 0.0f;
            T.dead = !(health > 0);
            T.last_spray = T.time = -1e9f;
            if (log)
                std::fprintf(stderr, "GORE BOSS seen slot %u type 0x%X level_type 0x%X health %.0f t %.2f host %.3f\n", i,
                             object, level_type, static_cast<double>(health), static_cast<double>(t), steady_seconds());
            continue;
        }
        const bool dying = in_death_animation(ram, object, ram.i16(rec + 0x100));
        const bool dropped = std::isfinite(health) && health < T.health;
        if (!T.dead && (dropped || dying)) {
            // The death animation counts as the kill even while health is still above zero; T.dead
            // then keeps later frames from repeating it.
            const bool hit = health > 0 && !dying;
            // The upper bound keeps the float at +0x8C inside the 8 MiB that end at 0x80800000:
            // 0x807FFF70 + 0x90 is exactly that end.
            float size = k0(object, 0x90) && object < 0x807FFF71u ? ram.f32(object + 0x8C) : 4.0f;
            size = std::isfinite(size) ? std::clamp(size, 0.4f, 10.0f) : 4.0f;
            std::array<uint8_t, kMonsterRecordSize>& b = boss_body_;
            b.fill(0);
            put(b.data(), monster::kind, level_type);
            put(b.data(), monster::node, file);
            put(b.data(), monster::state, 1u);
            put(b.data(), monster::health, health);
            put(b.data(), monster::size, size);
            put(b.data(), monster::damage_source, ram.u32(guest::element_words));
            float pos[3] = {ram.f32(rec + 0x4C), ram.f32(rec + 0x50), ram.f32(rec + 0x54)};
            GoreBlow blow;
            bool aimed = false;
            if (std::isfinite(pos[0]) && std::isfinite(pos[1]) && std::isfinite(pos[2])) {
                const float fallback = state_.ground_valid ? state_.ground_y : pos[1] - 0.55f * size;
                put(b.data(), monster::position, pos[0]);
                // The stored height is the floor, held between 1.2 and 0.15 sizes below the boss.
                // At height 10 and size 4 it stays within 5.2 and 9.4; with no known ground it
                // starts from 7.8.
                put(b.data(), monster::position + 4, std::clamp(fallback, pos[1] - 1.2f * size, pos[1] - 0.15f * size));
                put(b.data(), monster::position + 8, pos[2]);
                blow = blow_at(ram, clock, pos, size);
                aimed = true;
            } else {
                // Without a finite position, another one from the record is used and the blow
                // stays at its defaults. aimed remains false, which suppresses the hit spray but
                // not a death.
                for (uint32_t c = 0; c < 3; ++c) pos[c] = ram.f32(rec + 0x30 + 4 * c);
                for (uint32_t c = 0; c < 3; ++c) put(b.data(), monster::position + 4 * c, pos[c]);
            }
            // Share of the previous health lost: 200 to 150 gives 0.25. A kill counts as at least
            // 1, and the division never goes below 1.
            float strength = (T.health - health) / std::max(T.health, 1.0f);
            if (!hit) strength = std::max(strength, 1.0f);
            if (!std::isfinite(strength)) strength = 1.0f;
            blow.strength = std::clamp(strength, 0.0f, 2.0f);
            T.blow = blow;
            T.time = t;
            // Set only around the spawner calls and cleared after them, so that ordinary monster
            // slots are not read from the boss's record.
            body_override_ = b.data();
            if (log)
                std::fprintf(stderr, "GORE BOSS %s slot %u health %.0f -> %.0f dealt %.3f blow (%.2f %.2f %.2f) t %.2f host %.3f\n",
                             hit ? "hit" : "KILL", i, static_cast<double>(T.health), static_cast<double>(health),
                             static_cast<double>(blow.strength), static_cast<double>(pos[0]), static_cast<double>(pos[1]),
                             static_cast<double>(pos[2]), static_cast<double>(t), steady_seconds());
            const uint32_t slot = kSlots + i;
            if (hit) {
                if (enhancements_ & (enhance::damage_reactions | enhance::battle_marks)) spawn_impact(ram, clock, slot, false, blow);
                // At most one spray per 0.15 s for each boss, so rapid small drops in health do
                // not pile up drops and chips.
                if (level_ != GoreLevel::off && aimed && !(t - T.last_spray < 0.15f)) {
                    const size_t drops = state_.drops.size(), chips = state_.fragments.size();
                    // Enlarges this one spray; it must return to 1 or later monster sprays would
                    // be scaled too.
                    spray_scale_ = 2.2f;
                    // The factor of 20 gives a full spray from a loss of 5% of the health: 0.02
                    // becomes 0.4, 0.25 is cut to 1.
                    spawn_hit_spray(ram, clock, slot, std::clamp(blow.strength * 20, 0.0f, 1.0f), pos, blow);
                    spray_scale_ = 1.0f;
                    T.last_spray = t;
                    if (log)
                        std::fprintf(stderr, "GORE BOSS spray +%zu drops +%zu chips wound (%.2f %.2f %.2f) floor %.2f pos (%.2f %.2f %.2f)\n",
                                     state_.drops.size() - drops, state_.fragments.size() - chips, static_cast<double>(pos[0]),
                                     static_cast<double>(pos[1]), static_cast<double>(pos[2]),
                                     static_cast<double>(ram_f32(b.data(), monster::position + 4)),
                                     static_cast<double>(ram_f32(b.data(), monster::position)),
                                     static_cast<double>(ram_f32(b.data(), monster::position + 4)),
                                     static_cast<double>(ram_f32(b.data(), monster::position + 8)));
                }
            } else {
                const DeathPose empty{};
                if (level_ != GoreLevel::off) spawn_death(ram, clock, slot, empty, blow, DeathStyle{});
                if (enhancements_ & (enhance::death_spectacle | enhance::battle_marks)) {
                    spawn_impact(ram, clock, slot, true, blow);
                    // With gore off, death_spectacle still gets its death. The level test keeps
                    // this from doubling the spawn_death above.
                    if ((enhancements_ & enhance::death_spectacle) && level_ == GoreLevel::off)
                        spawn_death(ram, clock, slot, empty, blow, DeathStyle{});
                }
                if (enhancements_ & enhance::projectile_feedback) state_.accent_flags |= accent_bit::struck;
                T.dead = true;
            }
            body_override_ = nullptr;
        }
        // Follows health upward as well, so damage after healing is measured from the healed
        // value.
        T.health = std::isfinite(health) ? health : 0.0f;
    }
    // calls advances only while logging is on, so this prints on the first logged call and every
    // 240th after it.
    if (log && calls++ % 240 == 0) {
        const uint32_t object = ram.u32(guest::bosses);
        const uint32_t desc = k0(object, 0x100) ? ram.u32(object + 0xFC) : 0;
        const int kind = k0(desc, 0x1A) ? ram.i16(desc + 0x18) : -99;
        std::fprintf(stderr, "GORE BOSS diag level_type 0x%X count %u rec0 type 0x%X file 0x%X kind %d\n", level_type,
                     ram.u32(guest::boss_count), object, desc, kind);
    }
}

// Reports landings one interval late, over the window from start (excluded) to prev (included).
// With t 10.00 and prev 9.98 that is 9.96 to 9.98; at an even step the next window begins where
// this one ends.
void GoreTracker::observe_landings(GoreClock clock) {
    const float t = clock.t;
    const float prev = last_landing_;
    last_landing_ = t;
    // A clock that stands still, runs back or jumps over half a second reports nothing.
    // last_landing_ is already updated, so the next call measures from here.
    if (prev < 0 || t <= prev || t - prev > 0.5f) return;
    const float start = prev - (t - prev);
    const auto in_window = [&](float when) { return when > start && when <= prev; };
    for (const GoreFragment& f : state_.fragments) {
        // Skips fragments born after the window or settled before it, sparing them the path
        // computation.
        if (f.transient || f.birth > prev || f.birth + f.settle + 0.01f < start) continue;
        const GoreFragmentPath path = gore_fragment_path(f);
        const char* name = landing_cue(f.material);
        const float when = f.birth + path.land;
        if (in_window(when)) {
            const float pos[3] = {f.pos[0] + f.vel[0] * path.land, f.ground, f.pos[2] + f.vel[2] * path.land};
            // A material without a cue name can still set its sound bit below.
            if (name != nullptr) cue(name, pos, when);
            state_.accent_flags |= landing_bit(f.material);
        }
        if (f.material != GoreMaterial::wood) continue;
        // Each hop is the time to the next contact, and the first non-positive one ends the list.
        // A landing at 9.90 with hops 0.07 and 0.04 touches again at 9.97 and 10.01; only 9.97
        // falls in the example window.
        float bounce = when;
        for (float hop : path.hop) {
            if (hop <= 0) break;
            bounce += hop;
            if (!in_window(bounce)) continue;
            const float pos[3] = {f.pos[0] + f.vel[0] * path.land, f.ground, f.pos[2] + f.vel[2] * path.land};
            cue(name, pos, bounce);
        }
    }
    for (const LimbLand& l : landings_) {
        if (!in_window(l.time)) continue;
        const bool wood = l.material == GoreMaterial::wood;
        if (wood || l.loud) {
            state_.accent_flags |= landing_bit(l.material);
            if (const char* name = landing_cue(l.material)) cue(name, l.pos, l.time);
        }
    }
    // Steps are at most half a second, so while the clock runs forward no later window reaches
    // behind start - 0.5. Landings still ahead of the window are kept.
    landings_.erase(std::remove_if(landings_.begin(), landings_.end(),
                                   [&](const LimbLand& l) { return l.time < start - 0.5f; }),
                    landings_.end());
}

}  // namespace qel::gore
