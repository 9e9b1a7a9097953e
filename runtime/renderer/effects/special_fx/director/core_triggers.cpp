// Hero triggers and the emitters they make: the heroes are watched from frame
// to frame, a firing rule queues a virtual effect, and every live virtual
// becomes an ordinary emitter of the frame.
#include <algorithm>
#include <cmath>

#include "runtime/renderer/effects/special_fx/director/spfx_core.h"
#include "runtime/renderer/effects/special_fx/frame/element.h"
#include "runtime/renderer/effects/special_fx/vocabulary.h"

namespace qel::spfx {
namespace {

// Default radii in world units, indexed by weight 0 to 4; add_virtuals clamps the weight before it
// looks here.
constexpr float kRadius[5] = {0.5f, 0.75f, 1.0f, 1.5f, 2.0f};
constexpr std::size_t kMaxItems = 64;
constexpr std::size_t kMaxVirtuals = 32;

// Has to pick words the same way as watch_word, since the flag rules compare the two results. Any
// word other than power or state means the weapon.
std::uint32_t hero_word(const SpfxHero& h, std::uint8_t word) {
    return word == kWordPower ? h.power : word == kWordState ? h.state : h.weapon;
}

std::uint32_t watch_word(const SpfxCore::HeroWatch& w, std::uint8_t word) {
    return word == kWordPower ? w.power : word == kWordState ? w.state : w.weapon;
}

bool centred(TriggerAnchor a) { return a == TriggerAnchor::hero_centre || a == TriggerAnchor::partner_centre; }
bool partnered(TriggerAnchor a) { return a == TriggerAnchor::partner_centre || a == TriggerAnchor::partner_feet; }

// The anchor point of a seat's hero.
void anchor_point(const SpfxHero& h, TriggerAnchor a, float unit, float* out) {
    std::copy_n(h.feet, 3, out);
    if (centred(a)) {
        // A height outside 0.1 to 100, or NaN, is replaced by two units, so a centred anchor then
        // sits one unit above the feet.
        const float height = (h.height > 0.1f && h.height < 100.0f) ? h.height : 2.0f * unit;
        out[1] += 0.5f * height;
    }
}

}  // namespace

// A hero's motion on the ground since the last frame.
struct SpfxCore::HeroMotion {
    float v[2] = {};
    float speed = 0.0f;
    bool steady = false;
};

// Pickups are collected before any hero is watched because item_collected compares both lists. The
// swap comes last and makes this frame's list the baseline of the next.
void SpfxCore::update_triggers() {
    const SpfxFrame& f = *frame_;
    // Speeds divide by dt, so a zero, negative or NaN step leaves the watches and pickup lists as
    // they were.
    if (!(f.dt > 0.0f) || map_.triggers.empty()) return;
    collect_pickups();
    for (std::uint32_t seat = 0; seat < kHeroCount; ++seat) watch_hero(seat);
    items_before_.swap(items_now_);
}

// The pickups lying in the level this frame.
void SpfxCore::collect_pickups() {
    const SpfxFrame& f = *frame_;
    items_now_.clear();
    for (std::uint32_t i = 0; i < f.count && items_now_.size() < kMaxItems; ++i) {
        const SpfxEmitter& e = f.emitters[i];
        // Virtual emitters are left out, so an effect made by a rule can't count as a pickup and
        // set off item_collected when it ends.
        if (e.category == static_cast<std::uint8_t>(Category::powerup) && e.src == kSrcObject &&
            (e.flags & kEmitterVirtual) == 0) {
            Pickup p;
            p.id = e.id;
            std::copy_n(e.pos, 3, p.pos);
            items_now_.push_back(p);
        }
    }
}

// One hero against what was watched of it last frame: every rule of its
// class is tested, then the watch takes this frame's values.
void SpfxCore::watch_hero(std::uint32_t seat) {
    const SpfxFrame& f = *frame_;
    const std::vector<TriggerRule>& rules = map_.triggers;
    const SpfxHero& h = f.heroes[seat];
    HeroWatch& w = watch_[seat];
    if (h.active == 0) {
        // The first active frame after this only records values. Without it, a returning hero
        // would be compared with stale ones and could fire rules at once.
        w.valid = 0;
        return;
    }
    HeroMotion m;
    m.v[0] = (h.centre[0] - w.centre[0]) / f.dt;
    m.v[1] = (h.centre[2] - w.centre[2]) / f.dt;
    m.speed = std::hypot(m.v[0], m.v[1]);
    // A jump of 60 units per second or more, such as a change of place, is not steady motion, nor
    // is a speed taken from an invalid watch. Bounce needs two steady frames in a row.
    m.steady = m.speed < f.unit * 60.0f && w.valid != 0;
    if (w.valid != 0) {
        // fire_time_ has kMaxTriggerRules rows, so rules beyond that are not tested.
        const std::size_t tested = std::min(rules.size(), kMaxTriggerRules);
        for (std::size_t ri = 0; ri < tested; ++ri) {
            const TriggerRule& r = rules[ri];
            // A rule class of 254 accepts any hero class.
            if (r.cls != 254 && r.cls != static_cast<std::uint8_t>(h.cls)) continue;
            if (rule_fires(r, h, w, m)) fire_rule(ri, seat);
        }
    }
    // The watch is overwritten only after the whole rule loop, because rule_fires and the log line
    // in fire_rule still need the old values.
    w.action = h.action;
    w.rage = h.rage;
    w.power = h.power;
    w.weapon = h.weapon;
    w.state = h.state;
    std::copy(std::begin(h.powers), std::end(h.powers), std::begin(w.powers));
    w.health = h.health;
    w.hit = h.hit;
    w.counter = h.counter;
    w.potions = h.potions;
    std::copy_n(h.centre, 3, w.centre);
    w.valid = 1;
    w.steady = m.steady ? 1 : 0;
    w.velocity[0] = m.v[0];
    w.velocity[1] = m.v[1];
}

// Whether a rule's condition holds between the watch and this frame.
bool SpfxCore::rule_fires(const TriggerRule& r, const SpfxHero& h, const HeroWatch& w, const HeroMotion& m) {
    const SpfxFrame& f = *frame_;
    bool fires = false;
    const bool changed = h.action != w.action;
    switch (r.kind) {
        case TriggerKind::action_enter:
            // For an entered action, during is tested against the action being left; for an exit,
            // against the one being entered. Other kinds have it tested in fire_rule against the
            // current action.
            fires = changed && r.actions.has(h.action) && (r.during.empty() || r.during.has(w.action));
            break;
        case TriggerKind::action_exit:
            fires = changed && r.actions.has(w.action) && (r.during.empty() || r.during.has(h.action));
            break;
        case TriggerKind::rage_cross:
            // Fires only on the frame of the crossing: with threshold 50, rage going from 49 to 50
            // fires and staying at 50 does not. The 0.001 absorbs rounding.
            fires = w.rage < r.threshold - 0.001f && r.threshold - 0.001f <= h.rage;
            break;
        case TriggerKind::power_rise:
            // Only newly set bits count: value 6, before 2, now 6 leaves bit 4, so the rule fires.
            fires = (r.value & h.power & ~w.power) != 0;
            break;
        case TriggerKind::weapon_rise:
            fires = (r.value & h.weapon & ~w.weapon) != 0;
            break;
        case TriggerKind::power_kind:
            for (std::uint32_t k = 0; k < kPowerSlots && !fires; ++k) {
                const std::uint32_t p = h.powers[k];
                if (p == 0 || (r.power != 0 && p != r.power)) continue;
                // The search covers all the old slots, so a power that merely moved to another
                // slot is not new.
                fires = std::find(std::begin(w.powers), std::end(w.powers), p) == std::end(w.powers);
            }
            break;
        case TriggerKind::bounce: {
            const float before = std::hypot(w.velocity[0], w.velocity[1]);
            const float limit = r.bounce * f.unit;
            // The dot product test asks for a turn of more than about 107 degrees. Going from (3,
            // 0) to (-3, 0) gives -9, below -0.3 * 3 * 3 = -2.7, so it fires if both speeds of 3
            // pass the limit.
            fires = w.steady != 0 && m.steady && before > limit && m.speed > limit &&
                    m.v[0] * w.velocity[0] + m.v[1] * w.velocity[1] < -0.3f * before * m.speed;
            break;
        }
        case TriggerKind::flag_rise:
            fires = r.flag.passes(hero_word(h, r.flag.word)) && !r.flag.passes(watch_word(w, r.flag.word));
            break;
        case TriggerKind::flag_fall:
            fires = r.flag.passes(watch_word(w, r.flag.word)) && !r.flag.passes(hero_word(h, r.flag.word));
            break;
        case TriggerKind::flag_active:
            fires = r.flag.passes(hero_word(h, r.flag.word));
            break;
        case TriggerKind::power_active:
            fires = std::find(std::begin(h.powers), std::end(h.powers), r.power) != std::end(h.powers);
            break;
        case TriggerKind::counter_rise:
            fires = r.potions ? h.potions > w.potions : h.counter > w.counter;
            break;
        case TriggerKind::item_collected:
            for (const Pickup& p : items_before_) {
                const bool gone = std::none_of(items_now_.begin(), items_now_.end(),
                                               [&p](const Pickup& q) { return q.id == p.id; });
                const float dx = p.pos[0] - h.centre[0];
                const float dy = p.pos[1] - h.centre[1];
                const float dz = p.pos[2] - h.centre[2];
                // A vanished pickup counts for a hero within two units on the ground and three in
                // height. Its position is kept in item_pos_, which fire_rule reads before the next
                // rule is tested.
                if (gone && dx * dx + dz * dz < 4.0f * f.unit * f.unit && std::fabs(dy) < 3.0f * f.unit) {
                    std::copy_n(p.pos, 3, item_pos_);
                    fires = true;
                    break;
                }
            }
            break;
        case TriggerKind::hit_taken:
            fires = h.health < w.health - 0.001f || (h.hit > 0.0f && h.hit != w.hit);
            break;
        case TriggerKind::rage_above:
            fires = h.rage >= r.threshold - 0.001f;
            break;
        case TriggerKind::none:
            break;
    }
    return fires;
}

// A rule that fired makes a virtual effect, unless it only refreshes a
// sustained one, waits out its cooldown, or lacks its partner.
void SpfxCore::fire_rule(std::size_t ri, std::uint32_t seat) {
    const SpfxFrame& f = *frame_;
    const TriggerRule& r = map_.triggers[ri];
    const SpfxHero& h = f.heroes[seat];
    const HeroWatch& w = watch_[seat];
    const float now = f.time;
    if (r.while_on && !r.while_flag.passes(hero_word(h, r.while_flag.word))) return;
    if (r.level) {
        bool refreshed = false;
        for (Virtual& live : virtuals_) {
            if (live.rule == ri && live.hero == static_cast<std::int8_t>(seat) && live.sustain != 0) {
                // A level rule holds over many frames, so it extends its live effect instead of
                // adding one per frame. add_virtuals measures the age from this time, and the
                // effect ends once life has passed without a refresh.
                live.refresh = now;
                refreshed = true;
            }
        }
        if (refreshed) return;
    }
    if (r.kind != TriggerKind::action_enter && r.kind != TriggerKind::action_exit && !r.during.empty() &&
        !r.during.has(h.action)) {
        return;
    }
    float& fired = fire_time_[ri][seat];
    // A stored time at or below -1e8 means no earlier firing. The wait is at least 0.15 s: after a
    // firing at 10.0 with cooldown 0, 10.1 is refused and 10.2 passes.
    if (!r.level && fired > -1e8f && now - fired < std::max(0.15f, r.cooldown)) return;
    int target = static_cast<int>(seat);
    if (partnered(r.anchor)) {
        if (h.partner < 0 || h.partner >= static_cast<int>(kHeroCount) ||
            f.heroes[h.partner].active == 0) {
            return;
        }
        target = h.partner;
    }

    // Set only after the partner check, so a refused firing does not start the cooldown.
    fired = now;
    Virtual nv;
    nv.rule = static_cast<std::uint16_t>(ri);
    nv.hero = static_cast<std::int8_t>(seat);
    nv.target = static_cast<std::int8_t>(target);
    nv.start = nv.refresh = now;
    nv.life = r.life;
    nv.sustain = r.level ? 1 : 0;
    if (r.anchor == TriggerAnchor::item && r.kind == TriggerKind::item_collected) {
        std::copy_n(item_pos_, 3, nv.pos);
    } else {
        anchor_point(f.heroes[target], r.anchor, f.unit, nv.pos);
    }
    const float ms = now * 1000.0f;
    // Converting a non-finite or too large float to an integer is undefined, so such times give
    // stamp 0.
    const std::int64_t stamp = (std::isfinite(ms) && std::fabs(ms) < 9e18f) ? static_cast<std::int64_t>(ms) : 0;
    std::uint64_t x = static_cast<std::uint64_t>(stamp) ^
                      ((ri + 1) * 0x9E3779B97F4A7C15ull) ^ (static_cast<std::uint64_t>(seat) << 56);
    x = (x ^ (x >> 31)) * 0xBF58476D1CE4E5B9ull;
    // The top bit is set on every trigger id, whatever the mixed time, rule and seat give.
    nv.id = (x ^ (x >> 29)) | (1ull << 63);
    // When the list is full, the effect added longest ago makes room.
    if (virtuals_.size() >= kMaxVirtuals) virtuals_.erase(virtuals_.begin());
    virtuals_.push_back(nv);
    if (settings_.log_level >= 2) {
        std::fprintf(log_,
                     "spfx: trigger %zu (%s) fired for hero %d action 0x%02X -> 0x%02X rage %.0f, %s %s W%u "
                     "life %.2f\n",
                     ri, r.id.c_str(), static_cast<int>(seat), w.action, h.action,
                     static_cast<double>(h.rage), category_name(static_cast<Category>(r.category)),
                     tier_name(r.tier), static_cast<unsigned>(r.weight), static_cast<double>(r.life));
    }
}

// Runs through the live virtuals, drops the expired ones and appends the rest behind the emitters
// already in the frame. The side arrays are filled at the same index, as they may still hold an
// earlier frame's values.
void SpfxCore::add_virtuals() {
    SpfxFrame& f = *frame_;
    const float now = f.time;
    for (auto it = virtuals_.begin(); it != virtuals_.end();) {
        Virtual& v = *it;
        const float elapsed = now - (v.sustain != 0 ? v.refresh : v.start);
        // A start later than now means the clock went back, and the effect is dropped.
        if (v.rule >= map_.triggers.size() || now < v.start || elapsed > v.life) {
            it = virtuals_.erase(it);
            continue;
        }
        ++it;
        // With no emitter slot left the virtual stays in the list, ages on and can appear in a
        // later frame.
        if (f.count >= kMaxEmitters) continue;
        const TriggerRule& r = map_.triggers[v.rule];
        const std::uint32_t n = f.count++;
        SpfxEmitter& e = f.emitters[n];
        e = SpfxEmitter{};
        e.id = v.id;
        e.category = r.category;
        e.tier = r.tier;
        e.part = r.part;
        e.weight = std::min<std::uint8_t>(r.weight, 4);
        const std::int8_t cls = (v.hero >= 0 && v.hero < static_cast<int>(kHeroCount)) ? f.heroes[v.hero].cls : -1;
        e.cls = cls;
        e.element = r.element;
        if (r.owner_element || r.element == 0) {
            e.element = static_cast<std::uint8_t>(cls >= 0 && cls <= 7 ? class_element(static_cast<std::uint8_t>(cls))
                                                                       : Element::light);
        }
        e.entry = static_cast<std::uint16_t>(0x4000 | v.rule);
        e.src = kSrcTrigger;
        e.add = 0;
        if (r.follow && v.target >= 0 && v.target < static_cast<int>(kHeroCount) && f.heroes[v.target].active != 0) {
            // The point is written back to the virtual, so the effect stays at its last place if
            // the hero it follows becomes inactive.
            anchor_point(f.heroes[v.target], r.anchor, f.unit, v.pos);
        }
        std::copy_n(v.pos, 3, e.pos);
        e.model_matrix[0] = e.model_matrix[4] = e.model_matrix[8] = 1.0f;
        std::copy_n(v.pos, 3, e.model_matrix + 9);
        e.radius = (r.radius > 0.0f ? r.radius : kRadius[e.weight]) * f.unit;
        // Fades linearly down to a floor of 0.02: life 2 and elapsed 0.5 give 0.75. A sustained
        // effect refreshed this frame is at 1. The inner maximum avoids dividing by a zero life.
        e.intensity = std::max(0.02f, 1.0f - elapsed / std::max(0.001f, v.life));
        const float* c = element_colour(e.element);
        for (int k = 0; k < 3; ++k) {
            e.palette.rim[k] = c[k];
            // The core lies halfway between the element colour and white, so 0.2 becomes 0.6.
            e.palette.core[k] = 0.5f + 0.5f * c[k];
        }
        e.palette.luma = 0.2126f * e.palette.core[0] + 0.7152f * e.palette.core[1] + 0.0722f * e.palette.core[2];
        e.flags = kEmitterVirtual | kEmitterOwnerRaised;
        // Only one-shot effects of at most two seconds are bursts; a sustained one has no fixed
        // end.
        if (v.sustain == 0 && v.life > 0.0f && v.life <= 2.0f) {
            e.flags |= kEmitterBurst;
            e.burst_life = v.life;
        }
        merge_key_[n] = ~v.id;
        slot_hint_[n] = -1;
        actions_[n] = ActionSet{};
        class_flags_[n] = r.flags;
        context_[n] = kContextNone;
        context_tier_[n] = 0xFF;
        context_part_[n] = 0xFF;
        alt_count_[n] = 0;
        preset_owner_[n] = v.hero;
    }
}

}  // namespace qel::spfx
