/*
 * Rebuilds the list of teleport sites on each update: first the ageing lingers, then what the four
 * heroes' timers show, then pads near the camera. update_hero compares each timer with the value
 * kept from the last update to find where a phase starts or ends, and leaves lingers behind at
 * those points. A linger pushed there is first listed on the next update, because the lingers have
 * already been listed. The pads come last since they give way to the sites already in the list.
 */
#include "runtime/renderer/effects/remade_game_effects/trackers/teleport_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include "runtime/renderer/effects/remade_game_effects/effects_switches.h"

namespace qel::effects {
namespace {

constexpr std::uint32_t kDefinitionSpan = 0x4F;
constexpr std::uint32_t kPadType = 11;

bool timer_in(std::int32_t t, std::int32_t lo, std::int32_t hi) { return t >= lo && t <= hi; }
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
float xz_apart(const float* a, const float* b) { return std::hypot(a[0] - b[0], a[2] - b[2]); }

}  // namespace

int TeleportFxTracker::force_mode() { return effects_switches().teleport_fx_force; }

// Leaves linger_count alone, so lingers made after a reset do not repeat earlier keys.
void TeleportFxTracker::reset() {
    lingers.clear();
    for (HeroState& h : heroes) h = HeroState{};
}

void TeleportFxTracker::push_linger(TeleportKind kind, signed char hero, const float* pos, float size, float spread,
                                    float life, float strength) {
    // New lingers go to the back, so the front is the oldest; a ninth pushes it out.
    if (lingers.size() >= kMaxLingers) lingers.erase(lingers.begin());
    Linger l;
    l.key = linger_count * 31 + 0x54454D1Fu;
    l.hero = hero;
    l.kind = kind;
    std::copy(pos, pos + 3, l.pos);
    l.size = size;
    l.spread = spread;
    l.life = life;
    l.strength = strength;
    lingers.push_back(l);
    ++linger_count;
}

void TeleportFxTracker::update(const scene::GuestRam& ram, const TrackerFrame& f, float time, bool enabled) {
    sites.clear();
    std::fill(std::begin(active), std::end(active), std::uint8_t{0});
    ++frame;
    // Forgetting the timers here means a teleport cut off by a mode change leaves no ended linger
    // when play resumes.
    if (!enabled || (f.mode != kModeGameplay && f.mode != kModeGameplayAlt)) {
        reset();
        return;
    }
    // In the main gameplay mode a frame without heroes keeps the state and does not advance
    // last_time, so a short gap is bridged and one over 1.5 s resets below.
    if (!f.heroes_valid) {
        if (f.mode == kModeGameplayAlt) reset();
        return;
    }
    const float step = time - last_time;
    // A long gap, the first run or a clock set back by more than 0.25 s starts afresh. A smaller
    // step back is let through and ages the lingers by 0.
    if (step > 1.5f || last_time < -1e8f || time < last_time - 0.25f) {
        last_time = time;
        reset();
    } else {
        last_time = time;
        // Caps the ageing per update: after a one-second stall a linger grows only 0.1 s older and
        // does not vanish at once.
        const float dt = std::clamp(step, 0.0f, 0.1f);
        std::erase_if(lingers, [&](Linger& l) {
            l.age += dt;
            return l.age >= l.life;
        });
        for (Linger& l : lingers) {
            TeleportSite s;
            s.key = l.key;
            s.hero = l.hero;
            s.kind = l.kind;
            // frames counts the updates that have listed this linger, so started, and burst for
            // left_behind, are raised just once.
            s.started = l.frames == 0;
            s.burst = l.kind == TeleportKind::left_behind && l.frames == 0;
            std::copy(l.pos, l.pos + 3, s.pos);
            s.size = l.size;
            s.spread = l.spread;
            s.progress = clamp01(l.age / l.life);
            // Fades with the square of the remaining life: a strength of 0.92 is down to 0.23 at
            // half life.
            s.intensity = (1 - s.progress) * (1 - s.progress) * l.strength;
            sites.push_back(s);
            ++l.frames;
        }
    }
    for (int h = 0; h < 4; ++h) update_hero(h, f.heroes[h]);
    if (f.mode == kModeGameplay) scan_pads(ram, f);
}

void TeleportFxTracker::update_hero(int h, const TrackerHero& hero) {
    HeroState& st = heroes[h];
    // An absent hero loses its timers, so its return counts as a new start and no ended linger is
    // pushed.
    if (!hero.valid || !finite3(hero.pos)) {
        st = HeroState{};
        return;
    }
    // Each hero has 16 keys and each phase a fixed offset in them, so a phase keeps its key from
    // frame to frame.
    const std::uint64_t base = 0x54454C01u + 16u * static_cast<unsigned>(h);
    const signed char who = static_cast<signed char>(h);
    // A height of 1 or less, or NaN, counts as unknown and becomes 5.4.
    const float size = std::clamp(hero.body_height > 1.0f ? hero.body_height : 5.4f, 3.6f, 8.2f);
    std::int32_t t = hero.teleport_timer;
    std::int32_t t2 = hero.teleport_timer2;
    // A forced mode pins hero 0's timer to one value, so its phase stands still. Seeding the
    // previous timer on frame 1 makes the phase report its start once: in mode 2 a previous 32 and
    // a present 22 look like the step from charge to vanish.
    if (h == 0 && force_ == 3) {
        t2 = 28;
        if (frame == 1) st.timer2 = 0;
    } else if (h == 0 && force_ == 2) {
        t = 22;
        active[0] = 1;
        if (frame == 1) st.timer = 32;
    } else if (h == 0 && force_ == 1) {
        t = 44;
        active[0] = 1;
        if (frame == 1) st.timer = 0;
    }
    auto report = [&](std::uint64_t key, TeleportKind kind, bool started, bool burst, const float* pos, float sz,
                      float spread, float progress, float intensity) {
        TeleportSite s;
        s.key = key;
        s.hero = who;
        s.kind = kind;
        s.started = started;
        s.burst = burst;
        std::copy(pos, pos + 3, s.pos);
        s.size = sz;
        s.spread = spread;
        s.progress = progress;
        s.intensity = intensity;
        sites.push_back(s);
    };

    // The timer is read as counting down: 64 to 30 is the charge, 29 to 1 the vanishing.
    if (timer_in(t, 1, 64)) {
        active[h] = 1;
        if (t < 30) {
            const bool started = !timer_in(st.timer, 1, 29);
            if (started && st.pending) {
                // st.pos is where the hero last charged. The linger is left only if the hero is
                // already more than 3 units from there; otherwise it would overlap the vanish
                // site.
                if (xz_apart(st.pos, hero.pos) > 3.0f)
                    push_linger(TeleportKind::left_behind, who, st.pos, size, 2.25f, 1.15f, 0.92f);
                st.pending = false;
            }
            // At a timer of 15 this is 0.5 and the intensity 0.91.
            const float u = clamp01((30.0f - static_cast<float>(t)) / 30.0f);
            report(base + 2, TeleportKind::vanish, started, started, hero.pos, size, 2.35f, u, 1.12f - 0.42f * u);
        } else {
            // Stays 0 from 64 down to 60, then rises: a timer of 45 gives 0.5 and an intensity of
            // 0.82.
            const float p = clamp01((60.0f - static_cast<float>(t)) / 30.0f);
            report(base + 0, TeleportKind::charge, st.timer < 1, false, hero.pos, size, 2.15f, p, 0.58f + 0.48f * p);
            // Refreshed on each charging frame, so the vanish phase knows the last place before
            // the jump.
            std::copy(hero.pos, hero.pos + 3, st.pos);
            st.pending = true;
            if (t <= 46) {
                float d2 = 0;
                for (int k = 0; k < 3; ++k) d2 += (hero.teleport_dest[k] - hero.pos[k]) * (hero.teleport_dest[k] - hero.pos[k]);
                // Shows the destination only when it is more than 4 and less than 500 units away;
                // a NaN distance fails both tests.
                if (d2 > 16.0f && d2 < 250000.0f) {
                    // Runs from 0 at a timer of 46 to 1 at 30, the last charging frame.
                    const float c = clamp01(static_cast<float>(46 - t) * 0.0625f);
                    report(base + 1, TeleportKind::destination, !timer_in(st.timer, 1, 46), false, hero.teleport_dest,
                           size, 2.0f, c, 0.18f + 0.52f * c);
                }
            }
        }
    } else if (timer_in(st.timer, 1, 29)) {
        // The timer was in the vanish range last time and has now left 1 to 64, so the teleport is
        // over and the linger marks where the hero is now.
        push_linger(TeleportKind::ended, who, hero.pos, size, 2.2f, 0.95f, 0.72f);
        st.pending = false;
    }
    if (timer_in(t2, 1, 60)) {
        active[h] = 1;
        // Stays 0 until the timer falls to 50. At 25 it is 0.5, which gives an intensity of about
        // 1.19.
        const float o = clamp01((50.0f - static_cast<float>(t2)) / 50.0f);
        report(base + 4, TeleportKind::arrival, st.timer2 < 1, false, hero.pos, size * 1.15f, 2.55f, o,
               0.72f + 0.5f * std::sin(2.4f * o));
    }
    // Stored last, because the start and end tests above need the previous values.
    st.timer = t;
    st.timer2 = static_cast<std::int16_t>(t2);
}

void TeleportFxTracker::scan_pads(const scene::GuestRam& ram, const TrackerFrame& f) {
    const std::uint32_t count = ram.u32(object_table::kCount);
    const std::uint32_t first = ram.u32(object_table::kFirst);
    if (count == 0 || first == 0) return;
    const std::uint32_t n = std::min(count, object_table::kMaxRecords);
    // Marks where the pads begin in the list, so a pad is compared with hero and linger sites but
    // not with other pads.
    const std::size_t hero_sites = sites.size();
    std::size_t pads = 0;
    for (std::uint32_t i = 0; i < n && pads < kMaxPads; ++i) {
        const std::uint32_t rec = first + i * object_table::kRecord;
        if (!scene::GuestRam::valid(rec, object_table::kRecord)) break;
        if (ram.i16(rec + 0xAC) == -1) continue;
        const std::uint32_t def = ram.u32(rec);
        // The definition's address must be checked before its first word, the type, is read.
        if (!scene::GuestRam::valid(def, kDefinitionSpan) || ram.u32(def) != kPadType) continue;
        const std::uint32_t id = ram.u32(rec + 0x04);
        float pos[3];
        read3(ram, rec + 0x2C, pos);
        if (id == 0 || !finite3(pos) || xz_distance(pos, f.camera_target) > 75.0f) continue;
        const bool near_hero = std::any_of(sites.begin(), sites.begin() + static_cast<std::ptrdiff_t>(hero_sites),
                                           [&](const TeleportSite& s) { return xz_apart(s.pos, pos) <= 4.0f; });
        if (near_hero) continue;
        TeleportSite s;
        // Mixes the table index with the low 12 bits of the id: index 2 and id 0x1234 give 0x2234
        // + 0x54455000 = 0x54457234. The key holds as long as the object keeps its record.
        s.key = ((std::uint64_t{i} << 12) | (id & 0xFFFu)) + 0x54455000u;
        s.hero = -1;
        s.kind = TeleportKind::pad;
        std::copy(pos, pos + 3, s.pos);
        s.size = 3.8f;
        const float r = ram.f32(rec + 0xBC);
        // A radius that is not finite falls back to 2.2.
        s.spread = std::isfinite(r) ? std::clamp(r, 1.6f, 3.6f) : 2.2f;
        s.intensity = 0.72f;
        sites.push_back(s);
        ++pads;
    }
}

// The hero index is not carried over.
TeleportSiteRec to_rec(const TeleportSite& s) {
    TeleportSiteRec r;
    r.key = s.key;
    r.kind = s.kind;
    r.started = s.started;
    r.burst = s.burst;
    std::copy(s.pos, s.pos + 3, r.pos);
    r.size = s.size;
    r.spread = s.spread;
    r.progress = s.progress;
    r.intensity = s.intensity;
    return r;
}

}  // namespace qel::effects
