/*
 * Follows the monster slots from frame to frame, decides when a body is hit, killed, gone or
 * bursting, and keeps the resulting gore in state_. A frame goes through observe, which handles
 * resets and the floor height, passes every slot to observe_slot, then ages and caps the gore and
 * copies state_ to the caller. A slot's SlotTrack holds the previous frame until remember_slot
 * overwrites it, so comparisons must come before that call. Changing the level wipes everything,
 * whereas changing the enhancement bits clears only state tied to the bits switched off.
 */
#include "runtime/scene/gore/gore_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/scene/gore/gore_profiles.h"
#include "runtime/scene/gore/gore_switches.h"

namespace qel::gore {

namespace {

constexpr uint32_t kDying = monster::dying;

template <class T, class Pred>
void erase_where(std::vector<T>& v, Pred pred) {
    // remove_if keeps the survivors in their order, which keep_newest needs because it takes the
    // front as the oldest.
    v.erase(std::remove_if(v.begin(), v.end(), pred), v.end());
}

template <class T>
void keep_newest(std::vector<T>& v, uint32_t cap) {
    // New elements are appended, so the front holds the oldest ones; 450 pools with a cap of 448
    // lose the first two.
    if (v.size() > cap) v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() - cap));
}

template <class T>
void sort_unique(std::vector<T>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

const char* cause_name(DeathCause cause) {
    switch (cause) {
        case DeathCause::killed: return "killed";
        case DeathCause::vanished: return "vanished";
        case DeathCause::dying: return "dying";
    }
    return "killed";
}

// A monster record's fields, read from guest RAM or from a saved copy.
struct MonsterView {
    const uint8_t* bytes;
    template <class T>
    T at(uint32_t offset) const {
        T v;
        std::memcpy(&v, bytes + offset, sizeof(T));
        return v;
    }
};

void reset_slot(SlotTrack& t) { t = SlotTrack{}; }

}  // namespace

GoreTracker::GoreTracker() {
    // The persistent state starts cleared (wounds at their neutral size) but
    // reserves nothing: with gore off the tracker allocates nothing.
    for (GoreWound& w : state_.wounds) w.size = 2.0f;
}

bool GoreTracker::death_log_enabled() { return gore_switches().death_log; }

void GoreTracker::set_level(GoreLevel level) {
    if (level == level_) return;
    level_ = level;
    clear_level();
}

void GoreTracker::set_enhancements(uint32_t bits) {
    // Holds the bits that were on and are now off: 0x011 replaced by 0x010 gives 0x001, so only
    // the state of damage_reactions is cleared.
    const uint32_t off = enhancements_ & ~bits;
    if (off & enhance::projectile_feedback) {
        hero_swings_.fill(HeroSwing{});
        event_memory_.fill(EventMemory{});
        state_.accents.clear();
        state_.accent_flags = 0;
    }
    if (off & enhance::damage_reactions) {
        state_.wounds.fill(GoreWound{});
        // observe_slot writes the slot's wound back into state_ each frame, so clearing
        // state_.wounds alone would not last.
        for (SlotTrack& t : slots_) t.wound = GoreWound{};
    }
    if (off & (enhance::damage_reactions | enhance::death_spectacle)) state_.flashes.clear();
    if (off & enhance::battle_marks) state_.impact_pools.clear();
    if (off & enhance::summoning_effects) {
        generators_.clear();
        state_.generator_glows.clear();
        state_.summons.clear();
    }
    enhancements_ = bits;
}

void GoreTracker::clear_level() {
    state_.clear();
    hidden_nodes_.clear();
    hero_swings_.fill(HeroSwing{});
    event_memory_.fill(EventMemory{});
    projectiles_.fill(ProjectileTrack{});
    generators_.clear();
    carriers_.clear();
    // state_.clear() leaves the generation alone; the running count gives it a new value at each
    // wipe, so a holder of an earlier copy can tell that the gore started afresh.
    clears_ += 1;
    state_.generation = clears_;
    for (SlotTrack& t : slots_) reset_slot(t);
    bosses_.fill(BossTrack{});
    deaths_ = 0;
    last_landing_ = -1.0f;
    landings_.clear();
    level_seen_ = false;
}

void GoreTracker::observe(const scene::GuestRam& ram, GoreClock clock, GoreState& out,
                          std::span<const scene::SceneObject> objects) {
    // These per-frame lists are emptied before the early return, so a frame out of play reports
    // nothing left from the previous one.
    dismembers_.clear();
    hidden_nodes_.clear();
    death_events_.clear();
    cue_names_.clear();
    collected_.clear();

    const uint32_t game_state = ram.u32(guest::game_state);
    const bool wanted = level_ != GoreLevel::off || enhancements_ != 0;
    if (game_state != guest::in_play || !wanted) {
        // While bit 0x4000 is set and something is wanted, the tracked gore survives and only the
        // output is emptied; otherwise all of it is dropped.
        if ((game_state & 0x4000u) == 0 || !wanted) clear_level();
        out.clear();
        return;
    }

    const uint32_t words[3] = {ram.u32(guest::level_word0), ram.u32(guest::level_word1), ram.u32(guest::level_word2)};
    if (!level_seen_ || !std::equal(words, words + 3, level_words_)) {
        clear_level();
        std::copy(words, words + 3, level_words_);
        // Has to follow clear_level, which resets the flag; set earlier, it would be lost and
        // every frame would count as a new level.
        level_seen_ = true;
    }

    move_carried(ram);
    probe_ = services_ != nullptr ? services_->ground_probe(ram) : nullptr;
    observing_ = true;
    // Taken after any wipe and before new gore is added, these counts mark where this frame's
    // elements begin. ground_new must use them before ageing and capping erase elements and shift
    // the indices.
    const size_t first_pool = state_.pools.size(), first_impact_pool = state_.impact_pools.size();
    const size_t first_fragment = state_.fragments.size(), first_drop = state_.drops.size();
    state_.slot_nodes.fill(0);
    state_.hero_nodes.fill(0);
    state_.hidden_objects.clear();
    state_.level_id = words[0] < 256 ? static_cast<int32_t>(words[0]) : -1;

    // The fallback floor follows the mean height of the heroes in play.
    float sum = 0;
    int heroes = 0;
    for (int h = 0; h < kHeroes; ++h) {
        const uint32_t rec = guest::heroes + guest::hero_stride * static_cast<uint32_t>(h);
        const float y = ram.f32(rec + 0x38);
        // A non-finite height would spoil the mean and then stay in ground_y through the
        // smoothing. A skipped hero keeps node 0.
        if (ram.u32(rec + 0xC8) != 1 || !std::isfinite(y)) continue;
        state_.hero_nodes[static_cast<size_t>(h)] = ram.u32(rec + 0x0C);
        sum += y;
        ++heroes;
    }
    if (heroes > 0) {
        const float m = sum / static_cast<float>(heroes);
        // The floor moves by a share of the gap: at dt 0.05 the share is 0.25, so from 0 towards
        // 12 it goes to 3. At least 3 percent is taken even at dt 0, and from dt 0.2 on it jumps
        // to the mean, as it does when no valid floor exists yet.
        state_.ground_y = state_.ground_valid ? state_.ground_y + (m - state_.ground_y) * std::clamp(5.0f * clock.dt, 0.03f, 1.0f) : m;
        state_.ground_valid = true;
    }

    state_.accents.clear();
    state_.accent_flags = 0;
    if (enhancements_ & enhance::projectile_feedback) observe_combat(ram, clock);
    track_projectiles(ram, clock);

    // A wild slot count never reaches past the 25 slots.
    const int n = static_cast<int>(std::min<uint32_t>(ram.u32(guest::slot_count), kSlots));
    for (int s = 0; s < n; ++s) {
        const uint32_t rec = guest::monsters + kMonsterRecordSize * static_cast<uint32_t>(s);
        if (ram.u32(rec + monster::state) != 0) state_.slot_nodes[static_cast<size_t>(s)] = ram.u32(rec + monster::node);
    }
    if (enhancements_ & enhance::summoning_effects) observe_generators(ram, clock, n);
    walk_parts(ram, objects, n);

    // All 25 slots are visited, not just the n in use, so a monster whose slot falls outside a
    // lowered count is still seen to vanish.
    for (int s = 0; s < kSlots; ++s) {
        const uint32_t rec = guest::monsters + kMonsterRecordSize * static_cast<uint32_t>(s);
        const bool live = s < n && ram.u32(rec + monster::state) != 0;
        observe_slot(ram, s, live, clock);
    }

    hide_collected(ram, objects);
    observe_bosses(ram, clock);
    ground_new(ram, first_pool, first_impact_pool, first_fragment, first_drop);
    age_transients(clock.t);
    observe_landings(clock);
    expire_and_cap(clock.t);
    sort_unique(hidden_nodes_);
    sort_unique(state_.hidden_objects);
    // A copy and not a move, because state_ carries the persistent gore into the next frame.
    out = state_;
    probe_ = nullptr;
    observing_ = false;
}

void GoreTracker::observe_slot(const scene::GuestRam& ram, int s, bool live, GoreClock clock) {
    SlotTrack& T = slots_[static_cast<size_t>(s)];
    const uint32_t rec = guest::monsters + kMonsterRecordSize * static_cast<uint32_t>(s);
    const uint32_t kind = live ? ram.u32(rec + monster::kind) : 0;
    const uint32_t node = live ? ram.u32(rec + monster::node) : 0;
    const uint32_t state = live ? ram.u32(rec + monster::state) : 0;
    const float health = live ? ram.f32(rec + monster::health) : 0.0f;
    uint32_t held[2] = {};
    if (live) {
        held[0] = ram.u32(rec + monster::item0);
        held[1] = ram.u32(rec + monster::item1);
        // The parent is followed only through a node inside guest RAM.
        if (scene::GuestRam::valid(node, 0x1C)) T.parent = ram.u32(node + 0x18);
    }

    const bool entered = live && state == kDying && T.state != kDying && node == T.node && kind == T.kind;
    // The slot still holds last frame's body only if it was present and its node and kind match.
    // Going from dying back to another state also breaks the chain, so the record then counts as a
    // new monster.
    const bool continuous =
        live && node != 0 && node == T.node && T.present && kind == T.kind && (state == kDying || T.state != kDying);
    const bool hit = continuous && T.state != kDying && std::isfinite(health) && health < T.health;
    if (!continuous) {
        T.wound = GoreWound{};
        T.blow = GoreBlow{};
        // Far enough in the past that the tests for a recent blow fail.
        T.blow_time = -1e9f;
        T.burst = false;
    }
    const bool vanished = !live && T.state != 0 && T.state != kDying;

    if (hit || entered) {
        // When health drops in one frame and the dying state follows within 0.3 seconds, the
        // measured blow stays; note_blow without a hit would replace its strength with 1.
        const bool keep_old = entered && !hit && clock.t - T.blow_time < 0.3f;
        if (!keep_old) note_blow(ram, clock, T, rec, hit, health);
    }

    const DeathPose& parts = frame_parts_[static_cast<size_t>(s)];
    // Counts before this slot's gore, for the carrier of what it spawns.
    const size_t pools0 = state_.pools.size(), impacts0 = state_.impact_pools.size();
    const size_t fragments0 = state_.fragments.size(), drops0 = state_.drops.size();
    const auto slot_id = static_cast<uint32_t>(s);

    // Hit effects.
    if (hit && health > 0 && !entered) hit_effects(ram, clock, T, rec, slot_id, parts, health);

    bool killed = false;
    if (continuous && T.state != kDying) {
        // With health above 0 last frame, either the dying state or health at 0 or less is the
        // kill. A fall from 30 to -5 kills at once and sets T.dying; when the dying state comes a
        // frame later, T.health is -5 and T.dying blocks a second kill.
        killed = T.health > 0 ? (entered || (hit && health <= 0)) : (entered && !T.dying);
    }
    if ((enhancements_ & enhance::projectile_feedback) && (hit || killed)) state_.accent_flags |= accent_bit::struck;

    const bool dismember = (enhancements_ & enhance::dismemberment) != 0;
    bool latch = false, candidate = false;
    if (live && state == kDying && !T.burst) {
        // A body that is dying but not yet flagged as such, for example one first seen in that
        // state, starts its death here, for kinds below 30 with dismemberment on.
        if (!T.dying && kind < 30) latch = dismember;
        candidate = kind < 30 && dismember && (parts.count > 0 || T.pose.count > 0);
    }

    const bool death = (T.present && !T.dying && (killed || vanished)) || latch;
    const uint32_t dead_kind = live ? kind : T.kind;
    const uint32_t seed = death_seed(dead_kind, slot_id, deaths_, clock.t);
    GoreRandom random{seed};
    DeathStyle style{};
    if (death || candidate) {
        // Strength is lost health over previous health, so it passes 1 only on overkill: 20
        // falling to -4 gives 1.2 and is strong, 20 falling to -2 gives 1.1 and is not.
        const bool strong_blow = clock.t - T.blow_time < 0.5f && T.blow.strength > 1.15f;
        style = draw_death_style(random, gore_profile(dead_kind).explodes || strong_blow);
    }
    // Whether the body bursts into limbs this frame.
    bool bursts = false;
    if (dismember && !T.burst) {
        if (!T.present) bursts = latch;
        else if (!T.dying) bursts = (vanished && (T.health <= 0 || clock.t - T.blow_time < 0.5f)) || killed || latch;
        else bursts = latch;
    }
    // T.pose and T.held_keys still hold last frame's values at this point, so even a vanished body
    // can be hidden.
    if ((death || bursts) && (dismember || level_ != GoreLevel::off)) {
        // The body leaves the picture: its saved parts and held items.
        for (uint32_t i = 0; i < T.pose.count; ++i) state_.hidden_objects.push_back(T.pose.parts[i].key);
        for (uint64_t k : T.held_keys)
            if (k != 0) state_.hidden_objects.push_back(k);
    }
    const GoreBlow recent = clock.t - T.blow_time < 0.5f ? T.blow : GoreBlow{};
    if (death) {
        const DeathCause cause = killed ? DeathCause::killed : vanished ? DeathCause::vanished : DeathCause::dying;
        if (death_log_enabled()) {
            std::fprintf(stderr, "GORE DEATH slot %u kind %u node %08X state %u->%u health %.1f->%.1f %s parts %u t %.2f\n",
                         static_cast<unsigned>(s), static_cast<unsigned>(dead_kind),
                         static_cast<unsigned>(live ? node : T.node), static_cast<unsigned>(T.state),
                         static_cast<unsigned>(state), static_cast<double>(T.health), static_cast<double>(health),
                         cause_name(cause), static_cast<unsigned>(T.pose.count), static_cast<double>(clock.t));
        }
        DeathEvent e{slot_id, dead_kind, live ? node : T.node, cause, clock.t, !live};
        e.seed = seed;
        e.style = style;
        death_events_.push_back(e);
        const DeathPose& pose = parts.count > 0 ? parts : T.pose;
        if (level_ != GoreLevel::off) spawn_death(ram, clock, slot_id, pose, recent, style);
        if (level_ == GoreLevel::off) {
            // Without full gore a monster that bursts apart still explodes.
            explode_without_gore(ram, clock, T, rec, live, kind);
        }
    }

    if (bursts) burst_into_limbs(ram, clock, s, live, vanished, continuous, parts, style, random, recent);
    // The limb tracker draws the nodes of a dying or burst body in its place.
    if (live && kind < 30 && dismember && (state == kDying || T.burst || killed)) {
        collect_dying_nodes(T, parts, kind, node, held, continuous);
    }

    if (killed) {
        latch = true;
        if (enhancements_ & (enhance::death_spectacle | enhance::battle_marks)) spawn_impact(ram, clock, slot_id, true, T.blow);
        // With gore on, the death branch above calls spawn_death, so the level test keeps it from
        // running twice for one kill.
        if ((enhancements_ & enhance::death_spectacle) && level_ == GoreLevel::off)
            spawn_death(ram, clock, slot_id, parts, T.blow, DeathStyle{});
    } else if (continuous) {
        // The flag persists only while the same body stays in the slot; a new occupant starts
        // without it unless latch was set for it above.
        latch = latch || T.dying;
    }

    T.dying = latch;
    state_.wounds[static_cast<size_t>(s)] = T.wound;
    T.health = std::isfinite(health) ? health : 0.0f;
    tag_carried(ram, T.parent, pools0, impacts0, fragments0, drops0);
    // Comes last because it overwrites the previous-frame values that the steps above compare
    // with.
    remember_slot(ram, s, T, rec, live, node, kind, state, held, parts);
}

// The blow that hit the body: from where, and how much of its health it
// took.
void GoreTracker::note_blow(const scene::GuestRam& ram, GoreClock clock, SlotTrack& T, uint32_t rec, bool hit,
                            float health) {
    // A fall from 80 to 60 gives 0.25; the divisor is at least 1, so a previous health of 0 can't
    // cause a division by zero.
    float strength = hit ? (T.health - health) / std::max(T.health, 1.0f) : 1.0f;
    if (!std::isfinite(strength)) strength = 1.0f;
    T.blow = GoreBlow{};
    float size = ram.f32(rec + monster::size);
    size = std::isfinite(size) ? std::clamp(size, 0.4f, 10.0f) : 2.0f;
    float pos[3] = {ram.f32(rec + monster::position), ram.f32(rec + monster::position + 4) + 0.5f * size,
                    ram.f32(rec + monster::position + 8)};
    if (std::isfinite(pos[0]) && std::isfinite(pos[1]) && std::isfinite(pos[2])) T.blow = blow_at(ram, clock, pos, size);
    T.blow.strength = std::clamp(strength, 0.0f, 2.0f);
    T.blow_time = clock.t;
}

// A hit on a living body: the impact and, at most every 50 ms, a spray from
// the body's parts.
void GoreTracker::hit_effects(const scene::GuestRam& ram, GoreClock clock, SlotTrack& T, uint32_t rec,
                              uint32_t slot_id, const DeathPose& parts, float health) {
    if (enhancements_ & (enhance::damage_reactions | enhance::battle_marks)) spawn_impact(ram, clock, slot_id, false, T.blow);
    // Only a spray renews last_spray: hits at 1.00, 1.03 and 1.06 give sprays at the first and the
    // last.
    if (level_ != GoreLevel::off && !(clock.t - T.last_spray < 0.05f)) {
        float size = ram.f32(rec + monster::size);
        size = std::isfinite(size) ? std::clamp(size, 0.4f, 10.0f) : 2.0f;
        const float y = ram.f32(rec + monster::position + 4);
        float point[3] = {ram.f32(rec + monster::position), y + 0.6f * size, ram.f32(rec + monster::position + 8)};
        if (parts.count > 0) {
            // The mean of the parts' positions, at a height on the body.
            float sum[3] = {};
            for (uint32_t i = 0; i < parts.count; ++i)
                for (int c = 0; c < 3; ++c) sum[c] += parts.parts[i].world[9 + c];
            for (int c = 0; c < 3; ++c) point[c] = sum[c] / static_cast<float>(parts.count);
            // At y 10 and size 2 the height stays between 10.5 and 11.8, however low or high the
            // parts pull the mean.
            point[1] = std::clamp(point[1], y + 0.25f * size, y + 0.9f * size);
        }
        const float damage = (T.health - health) / std::max(T.health, 1.0f);
        spawn_hit_spray(ram, clock, slot_id, std::isfinite(damage) ? std::clamp(damage, 0.0f, 1.0f) : 1.0f, point, T.blow);
        T.last_spray = clock.t;
    }
}

void GoreTracker::explode_without_gore(const scene::GuestRam& ram, GoreClock clock, const SlotTrack& T, uint32_t rec,
                                       bool live, uint32_t kind) {
    // A body that has gone is read from the copy remember_slot saved, as its slot may no longer
    // hold it.
    const MonsterView body{live ? ram.base + rec : T.body.data()};
    const int16_t burst_state = body.at<int16_t>(monster::death_state);
    if (burst_state == 18 || burst_state == -18) {
        float size = body.at<float>(monster::size);
        size = std::isfinite(size) ? std::clamp(size, 0.4f, 10.0f) : 2.0f;
        GoreBurst b;
        b.pos[0] = body.at<float>(monster::position);
        b.pos[1] = body.at<float>(monster::position + 4) + 0.55f * size;
        b.pos[2] = body.at<float>(monster::position + 8);
        b.colour[0] = 1.0f;
        b.colour[1] = 0.42f;
        b.colour[2] = 0.08f;
        b.radius = std::max(2.8f, 1.15f * size);
        b.birth = clock.t;
        b.duration = 1.25f;
        b.kind = 10;
        b.material = gore_profile(live ? kind : T.kind).material;
        state_.bursts.push_back(b);
    }
}

// The limb tracker draws the nodes of a dying or burst body in its place:
// the body's node, its held items and its parts, unless nothing of it shows.
void GoreTracker::collect_dying_nodes(const SlotTrack& T, const DeathPose& parts, uint32_t kind, uint32_t node,
                                      const uint32_t (&held)[2], bool continuous) {
    // Kind 21 needs at least one unhidden part to count as shown; other kinds count without a look
    // at their parts.
    bool shown = kind != 21;
    for (uint32_t i = 0; !shown && i < parts.count; ++i) shown = !parts.parts[i].hidden;
    if (shown) {
        collected_.push_back(node);
        for (uint32_t h : held)
            if (h != 0) collected_.push_back(h);
        // Last frame's items belong to this body only if it is the same one, so a newcomer doesn't
        // take over its predecessor's nodes.
        if (continuous) {
            collected_.push_back(T.node);
            for (uint32_t h : T.held)
                if (h != 0) collected_.push_back(h);
        }
        for (uint32_t i = 0; i < parts.count; ++i) hidden_nodes_.push_back(static_cast<uint32_t>(parts.parts[i].key));
    }
}

void GoreTracker::remember_slot(const scene::GuestRam& ram, int s, SlotTrack& T, uint32_t rec, bool live,
                                uint32_t node, uint32_t kind, uint32_t state, const uint32_t (&held)[2],
                                const DeathPose& parts) {
    // For an empty slot these arrive as 0, so the vanished test, which needs a nonzero earlier
    // state, holds for one frame only.
    T.node = node;
    T.kind = kind;
    T.state = state;
    T.held[0] = held[0];
    T.held[1] = held[1];
    if (live) {
        T.held_keys[0] = frame_held_[static_cast<size_t>(s)][0];
        T.held_keys[1] = frame_held_[static_cast<size_t>(s)][1];
        T.present = true;
        // explode_without_gore reads this copy when the monster is gone by the next frame.
        ram.copy(T.body.data(), rec, kMonsterRecordSize);
    } else {
        T.held_keys[0] = T.held_keys[1] = 0;
        T.present = false;
    }
    // The saved pose is this frame's: a frame without parts leaves none (the
    // parts themselves are copied only when there are some).
    if (parts.count > 0) T.pose = parts;
    else T.pose.count = 0;
}

void GoreTracker::age_transients(float t) {
    GoreState& g = state_;
    if (services_ != nullptr) {
        erase_where(g.fragments, [&](const GoreFragment& f) {
            return f.transient != 0 && t - f.birth > services_->fragment_landing(f);
        });
    }
    erase_where(g.drops, [&](const GoreDrop& d) { return d.transient != 0 && t - d.birth > d.flight; });
}

void GoreTracker::expire_and_cap(float t) {
    GoreState& g = state_;
    erase_where(g.flashes, [&](const GoreBurst& b) { return t - b.birth > 0.85f; });
    // A burst stays a little past its duration but no less than 0.85 seconds: a duration of 1.25
    // ends at 1.30, one of 0.5 at 0.85.
    erase_where(g.bursts, [&](const GoreBurst& b) { return t - b.birth > std::max(b.duration + 0.05f, 0.85f); });
    erase_where(g.elemental_deaths, [&](const ElementalDeath& e) { return t - e.birth > 1.35f; });
    erase_where(g.splashes, [&](const GoreSplash& s) { return t - s.birth > 0.35f; });
    erase_where(g.ribbons, [&](const GoreRibbon& r) { return t > r.birth + r.spurt + r.fall + 0.05f; });

    const GoreCaps caps = gore_caps(level_);
    // Expired elements are gone by now, so they take no place under the caps. Pools, impact pools,
    // fragments and drops have no age limit in this method, so here only the caps bound them.
    keep_newest(g.pools, caps.pools);
    keep_newest(g.impact_pools, caps.impact_pools);
    keep_newest(g.fragments, caps.fragments);
    keep_newest(g.drops, caps.drops);
    keep_newest(g.splashes, caps.splashes);
    keep_newest(g.ribbons, caps.ribbons);
    keep_newest(g.bursts, caps.bursts);
    keep_newest(g.flashes, caps.flashes);
}

}  // namespace qel::gore
