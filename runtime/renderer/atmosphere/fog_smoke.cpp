/*
 * Turns fog events, hero movement, deaths and gore bursts into short-lived smoke puffs, blasts and
 * a single flash, and writes them into the frame's FogParams. update() drives a step: it clears
 * state after a jump in time, feeds events into tracks, lets track_pass() decide which tracks
 * smoke, adds hero wakes and landings, expires old puffs and then writes what is left.
 * update_death() and update_blood_mist() fill further pools that update() writes out. All of them
 * judge staleness against last_time_, which only update() advances. Pools are small and ordered by
 * age, so the oldest entry gives way when one is full.
 */
#include "runtime/renderer/atmosphere/fog_smoke.h"
#include "runtime/renderer/atmosphere/atmosphere_switches.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qel::atmosphere {
namespace {

using K = FogSourceKind;

// How a puff behaves, as used by write_puff(). The radius is event size times size_scale, held
// within rmin and rmax, and grows by the share `grow` over `life`. lift is a fixed height and rise
// a height approached gradually. fade_in is a time, but fade_out is the fraction of life at which
// fading starts, with 0 selecting a plain quadratic fade. gap is the time during which spawn()
// refuses another puff of the same kind nearby.
struct Row {
    float life, size_scale, rmin, rmax, grow, lift, rise, density, drift, fade_in, fade_out;
    std::uint32_t look;
    float gap;
};

// An event of size 5 gives a radius of 5 * 0.5 = 2.5; size 10 would give 5 and is held at 3.8.
constexpr Row kDefaultRow = {4.5f, 0.5f, 1.6f, 3.8f, 1.5f, 1.4f, 3.6f, 1.85f, 0.8f, 0.14f, 0.12f, 15, 1.0f};

// The puff style of each kind; kinds without a row use the default.
Row row_of(K kind) {
    switch (kind) {
    case K::FlameJet: return {3.0f, 0.3f, 1.2f, 2.4f, 1.4f, 1.6f, 2.6f, 1.0f, 0.8f, 0.4f, 0, 9, 2.0f};
    case K::Acid:
    // With fade_out 0.45 and life 5.2 the puff keeps its density until age 2.34 and fades from
    // there.
    case K::AcidSpit: return {5.2f, 0.55f, 1.6f, 3.6f, 1.0f, 0, 0.7f, 1.9f, 0.4f, 0.18f, 0.45f, 4, 1.4f};
    case K::BlueFlameBurst:
    case K::BlueFlameBig: return {3.8f, 0.5f, 1.5f, 3.6f, 1.4f, 1.4f, 2.8f, 1.75f, 0.8f, 0.15f, 0.1f, 17, 0.8f};
    case K::Splash: return {1.8f, 0.4f, 0.9f, 2.0f, 1.0f, 0.2f, 0.5f, 1.2f, 0.5f, 0.15f, 0, 6, 1.5f};
    case K::FireRing: return {2.6f, 0.35f, 1.8f, 3.8f, 1.2f, 1.5f, 2.2f, 1.2f, 0.6f, 0.25f, 0, 15, 1.8f};
    case K::DeathBurst: return {2.2f, 0.3f, 0.9f, 1.7f, 1.1f, 0.5f, 1.1f, 1.0f, 0.6f, 0.15f, 0, 7, 0.6f};
    case K::HeroLanding: return {1.8f, 0.9f, 1.0f, 1.4f, 1.15f, 0.3f, 0.2f, 0.65f, 0.2f, 0.12f, 0, 14, 2.5f};
    case K::HeroWake: return {0.55f, 1.0f, 0.3f, 0.55f, 1.4f, 0.1f, 0.3f, 1.0f, 0.3f, 0.06f, 0, 7, 0};
    case K::BigExplosion: return {5.5f, 0.6f, 2.3f, 5.4f, 1.55f, 1.4f, 4.8f, 1.7f, 0.85f, 0.12f, 0.18f, 15, 0.7f};
    case K::AcidBurst: return {6.4f, 0.68f, 2.6f, 5.8f, 1.45f, 0.35f, 1.7f, 1.8f, 0.55f, 0.12f, 0.42f, 16, 1.2f};
    case K::BigExplosionCore: return {2.1f, 0.75f, 1.8f, 3.6f, 1.35f, 0.4f, 0.25f, 0.7f, 0.15f, 0.12f, 0, 18, 0.8f};
    case K::AcidBurstCore: return {2.3f, 0.8f, 2.0f, 3.8f, 1.4f, 0.3f, 0.2f, 0.8f, 0.15f, 0.12f, 0, 19, 0.9f};
    case K::DeathSmoke: return {6.2f, 1.0f, 1.45f, 2.85f, 1.45f, 0.6f, 1.65f, 0.575f, 0.55f, 0.16f, 0.38f, 21, 0};
    case K::BloodMist: return {2.6f, 0.78f, 1.25f, 3.5f, 1.65f, 0.55f, 0.85f, 0.72f, 0.5f, 0.06f, 0.22f, 22, 0.35f};
    default: return kDefaultRow;
    }
}

// Match and expiry windows of a track.
void windows(K kind, float& match, float& expiry) {
    // Match is longer than expiry by 0.05 in each case. Events are handled before track_pass(), so
    // a default track last seen 0.15 ago is past its expiry of 0.12 but is still picked up by a
    // new event before it can be removed.
    switch (kind) {
    case K::Acid: match = 0.65f, expiry = 0.6f; return;
    case K::AcidSpit:
    case K::BlueFlameBig: match = 0.3f, expiry = 0.25f; return;
    case K::Splash: match = 0.25f, expiry = 0.2f; return;
    case K::FireRing:
    case K::AcidBurst: match = 0.55f, expiry = 0.5f; return;
    case K::DeathBurst: match = 0.35f, expiry = 0.3f; return;
    default: match = 0.17f, expiry = 0.12f; return;
    }
}

// How many tracks of a kind may appear in one step before track_pass() mutes them all. For kinds
// 18 to 20 the limit of 1000 can't be reached, since at most 64 tracks exist.
unsigned first_sight_limit(K kind) {
    const unsigned k = kind_number(kind);
    if (k >= 18 && k <= 20) return 1000;
    return k == 21 ? 6u : 3u;
}

float clampf(float v, float a, float b) { return std::min(std::max(v, a), b); }

float dist3(const float* a, const float* b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Ignores height, so puffs above one another count as close.
float dist_xz(const float* a, const float* b) {
    const float dx = a[0] - b[0], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dz * dz);
}

// drift0 records the wind travel at birth, so that write_puff() can subtract it and the puff
// starts exactly at `pos`. The subtraction only cancels if the same wind speed is passed there.
FogSmoke::Puff make_puff(const Row& r, K kind, const float pos[3], float radius, double time, float wind_speed) {
    FogSmoke::Puff p;
    std::copy(pos, pos + 3, p.pos);
    p.radius = radius;
    p.birth = time;
    p.drift0 = wind_travel(time) * wind_speed;
    p.life = r.life, p.size_scale = r.size_scale, p.radius_min = r.rmin, p.radius_max = r.rmax;
    p.grow = r.grow, p.lift = r.lift, p.rise = r.rise, p.density = r.density, p.drift = r.drift;
    p.fade_in = r.fade_in, p.fade_out = r.fade_out, p.look = r.look, p.gap = r.gap;
    p.kind = kind;
    return p;
}

// Appends to a pool of `cap` puffs, dropping its oldest first when full.
void push_capped(std::vector<FogSmoke::Puff>& pool, std::size_t cap, const FogSmoke::Puff& p) {
    // The front is the oldest because puffs are appended as they are born. One leaves for one that
    // enters, so a pool already larger than `cap` keeps its size instead of shrinking.
    if (pool.size() >= cap) pool.erase(pool.begin());
    pool.push_back(p);
}

void expire(std::vector<FogSmoke::Puff>& pool, double time) {
    // remove_if keeps the order of the survivors, which the oldest-first rule of push_capped()
    // relies on.
    pool.erase(std::remove_if(pool.begin(), pool.end(), [&](const FogSmoke::Puff& p) { return time - p.birth >= p.life; }),
               pool.end());
}

// Goes through a signed integer so that negative coordinates wrap to a defined unsigned value.
std::uint32_t round_word(float v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v))); }

}  // namespace

// The integral of a gusting wind: its rate is 1 + 0.16 sin(0.37t) + 0.09 sin(0.83t + 1.7), since
// 0.4324 * 0.37 = 0.16 and 0.1084 * 0.83 = 0.09. The rate stays between 0.75 and 1.25, so smoke
// speeds up and slows down but never travels backwards.
double wind_travel(double t) {
    return t - 0.43243243243243246 * std::cos(0.37 * t) - 0.10843373493975904 * std::cos(0.83 * t + 1.7);
}

// A double pulse: 1 at the start, down to about 0.24 at 0.1, then a second peak of about 0.69 just
// after it. Outside 0 to 0.4 it is 0.
float flash_envelope(float d) {
    if (d < 0 || d > 0.4f) return 0;
    return std::exp(-d / 0.07f) + (d > 0.1f ? 0.45f * std::exp(-(d - 0.1f) / 0.06f) : 0.0f);
}

int fog_events_log() {
    // Read on the first call and kept for the process. Unset, empty or non-numeric text gives 0.
    static const int level = [] {
        const char* v = text_of(atmosphere_switches().fog_events_log);
        return v && *v ? std::atoi(v) : 0;
    }();
    return level;
}

FogSmokeOptions FogSmokeOptions::from_environment() {
    FogSmokeOptions o;
    // Any text that does not begin with '0' switches the log on. Only sources_log is taken from
    // here; the other options keep their defaults.
    static const bool log = [] {
        const char* v = text_of(atmosphere_switches().fog_sources_log);
        return v && *v && *v != '0';
    }();
    o.sources_log = log;
    return o;
}

FogHeroFrame& fog_hero_frame() {
    // process-wide: the frame's heroes of the thread that draws
    thread_local FogHeroFrame h;
    return h;
}

// The reserved sizes match the limits used when the containers are filled, so they do not
// reallocate during play.
FogSmoke::FogSmoke(FogSmokeOptions options) : opt_(options) {
    death_marks_.max_load_factor(1.0f);
    mist_seen_.max_load_factor(1.0f);
    source_puffs_.reserve(14);
    wake_puffs_.reserve(4);
    death_puffs_.reserve(5);
    mist_puffs_.reserve(4);
    blasts_.reserve(4);
    tracks_.reserve(64);
    smoke_columns_.reserve(16);
}

// A step is stale after a reset, when time runs backwards or after a gap of more than 0.5.
// Whatever was remembered then no longer fits the scene.
bool FogSmoke::stale(bool reset, double time) const {
    return reset || time < last_time_ || time - last_time_ > 0.5;
}

void FogSmoke::add_blast(const float pos[3], float radius, float strength, float life, double time) {
    if (blasts_.size() >= 4) blasts_.erase(blasts_.begin());
    Blast b;
    std::copy(pos, pos + 3, b.pos);
    b.radius = radius, b.strength = strength, b.birth = time, b.life = life;
    blasts_.push_back(b);
}

// There is one flash at a time, so a new one has to earn its place. It must exceed the current
// one's faded strength, and within 0.45 of the last start it must also reach 1.5 times the
// strength stored then.
void FogSmoke::start_flash(const float pos[3], float reach, float strength, double time, float r, float g, float b) {
    const float d = static_cast<float>(time - flash_time_);
    const float current = flash_strength_ > 0 ? flash_strength_ * flash_envelope(d) : 0.0f;
    if (strength <= current) return;
    if (time >= flash_time_ && d < 0.45f && strength < 1.5f * flash_strength_) return;
    // Flashes that follow within 3 are damped. After one of 0.55, a 0.72 flash 0.3 later is
    // refused because it is below 0.825; 0.5 later it is accepted as 0.72 * 0.65 = 0.468.
    flash_strength_ = strength * (d < 3 ? 0.65f : 1.0f);
    flash_time_ = time;
    flash_reach_ = reach;
    flash_color_[0] = r, flash_color_[1] = g, flash_color_[2] = b;
    std::copy(pos, pos + 3, flash_pos_);
    if (opt_.log_level >= 1)
        std::fprintf(stderr, "fog event: t %.2f flash %.2f reach %.0f at %.1f %.1f %.1f\n", time, flash_strength_,
                     reach, pos[0], pos[1], pos[2]);
}

// Gives a wide blast and a far-reaching flash but no puff, at most once in 3.
void FogSmoke::nuke(const float pos[3], double time) {
    if (time - last_nuke_ < 3) return;
    last_nuke_ = time;
    add_blast(pos, 18, 0.38f, 2.6f, time);
    start_flash(pos, 45, 0.6f, time, 0.92f, 0.95f, 1.0f);
    if (opt_.log_level >= 1) std::fprintf(stderr, "fog event: t %.2f nuke at %.1f %.1f %.1f\n", time, pos[0], pos[1], pos[2]);
}

// Kinds split three ways: LightPotionBurst goes to nuke(), lightning and magic light only flash
// from 3 above the position, and the rest leave a puff, some with a flash or blast added.
void FogSmoke::spawn(FogSourceKind kind, const float pos[3], float size, double time, float wind_speed) {
    if (kind == K::LightPotionBurst) {
        nuke(pos, time);
        return;
    }
    if (kind == K::Lightning || kind == K::MagicLight) {
        const bool magic = kind == K::MagicLight;
        const float strength = magic ? 0.5f : clampf(size / 5, 0.3f, 0.8f);
        const float reach = magic ? 16.0f : clampf(size * 3.5f, 10, 30);
        const float at[3] = {pos[0], pos[1] + 3, pos[2]};
        start_flash(at, reach, strength, time, 0.86f, 0.92f, 1.0f);
        return;
    }
    const Row r = row_of(kind);
    // Skips a puff when one of the same kind is younger than the gap and nearby. The two explosion
    // kinds are exempt because handle_event() has already tested them against recent puffs.
    if (kind != K::Explosion && kind != K::BigExplosion)
        for (const Puff& p : source_puffs_)
            if (p.kind == kind && time - p.birth < r.gap && dist_xz(p.pos, pos) < p.radius + 4) return;
    const float radius = clampf(size * r.size_scale, r.rmin, r.rmax);
    push_capped(source_puffs_, 14, make_puff(r, kind, pos, radius, time, wind_speed));
    const float f[3] = {pos[0], pos[1] + 2.5f, pos[2]};
    switch (kind) {
    case K::Explosion: start_flash(f, clampf(3.2f * size, 12, 24), 0.55f, time, 1.0f, 0.54f, 0.18f); break;
    case K::BlueFlameBurst:
    case K::BlueFlameBig: start_flash(f, clampf(3.2f * size, 12, 24), 0.58f, time, 0.42f, 0.84f, 1.0f); break;
    case K::FireRing: start_flash(f, clampf(3 * size, 14, 26), 0.55f, time, 1.0f, 0.48f, 0.15f); break;
    case K::BigExplosion:
    case K::AcidBurst: {
        const bool big = kind == K::BigExplosion;
        const K core = big ? K::BigExplosionCore : K::AcidBurstCore;
        const Row cr = row_of(core);
        // The core is appended after the main puff, so it counts as newer and update() writes it
        // first. For a BigExplosion of size 5 the main radius is 3.0, the core's 3.75 is held at
        // 3.6, and the blast gets 6.75.
        push_capped(source_puffs_, 14, make_puff(cr, core, pos, clampf(size * cr.size_scale, cr.rmin, cr.rmax), time,
                                                 wind_speed));
        add_blast(pos, clampf(1.35f * size, 4.5f, 9), big ? 0.42f : 0.4f, big ? 1.8f : 1.9f, time);
        if (big) start_flash(f, clampf(3.8f * size, 16, 34), 0.72f, time, 1.0f, 0.56f, 0.18f);
        else start_flash(f, clampf(3.8f * size, 16, 32), 0.68f, time, 0.34f, 1.0f, 0.22f);
        break;
    }
    default: break;
    }
    if (opt_.sources_log || opt_.log_level >= 1)
        std::fprintf(stderr, "fog puff: t %.2f kind %u style %u at %.1f %.1f %.1f r %.2f\n", time, kind_number(kind),
                     r.look, pos[0], pos[1], pos[2], radius);
}

// Explosions act at once and leave no track. Other kinds are matched to a track, which stands for
// one effect seen over many frames, so that a lasting effect does not smoke anew in each of them.
void FogSmoke::handle_event(const FogEvent& e, bool from_lights, double time, float wind_speed, const FogParams& out) {
    if (e.kind == K::Explosion || e.kind == K::BlueFlameBurst || e.kind == K::BigExplosion) {
        // A blue flame reported by the lights is dropped when it lies close to one of the leading
        // sources with negative ground. The loop ends at the first source that is not of that
        // sort.
        if (e.kind == K::BlueFlameBurst && from_lights)
            for (std::uint32_t i = 0; i < out.source_count && i < 16 && out.sources[i].ground < 0; ++i)
                if (dist_xz(out.sources[i].pos, e.pos) < out.sources[i].radius + 1.5f) return;
        // Puffs of any kind count here, so the same explosion reported twice, or in both event
        // lists, smokes once.
        for (const Puff& p : source_puffs_)
            if (time - p.birth < 0.8 && dist3(p.pos, e.pos) < 4) return;
        spawn(e.kind, e.pos, e.size, time, wind_speed);
        return;
    }
    float match = 0, expiry = 0;
    windows(e.kind, match, expiry);
    // The first track of the same kind that is recent and close enough takes the event. The reach
    // is 0.6 of the size but at least 3: size 4 gives 3, size 10 gives 6.
    for (Track& t : tracks_) {
        if (t.kind != e.kind || !(time - t.last_seen < match) || !(dist3(t.pos, e.pos) < std::max(0.6f * e.size, 3.0f)))
            continue;
        std::copy(e.pos, e.pos + 3, t.pos);
        t.last_seen = time;
        t.size = std::max(t.size, e.size);
        // A muted track is still refreshed above, so it stays alive and silent instead of expiring
        // and returning as a new one.
        if (t.muted) return;
        if (t.kind == K::FlameJet && time - t.last_fired >= 2.5) {
            spawn(K::FlameJet, t.pos, t.size, time, wind_speed);
            t.last_fired = time;
        } else if ((t.kind == K::Lightning || t.kind == K::MagicLight) && time - t.last_fired >= 0.9) {
            // Each repeat is weaker, 0.7 of the one before, until the count stops at 4 and the
            // factor at about 0.24.
            t.flashes = std::min(t.flashes + 1, 4);
            const bool magic = t.kind == K::MagicLight;
            const float strength = magic ? 0.5f : clampf(t.size / 5, 0.3f, 0.8f);
            const float reach = magic ? 16.0f : clampf(t.size * 3.5f, 10, 30);
            const float at[3] = {t.pos[0], t.pos[1] + 3, t.pos[2]};
            start_flash(at, reach, strength * std::pow(0.7f, static_cast<float>(t.flashes)), time, 0.86f, 0.92f, 1.0f);
            t.last_fired = time;
        }
        return;
    }
    // At 64 tracks further new effects are dropped.
    if (tracks_.size() > 63) return;
    Track t;
    std::copy(e.pos, e.pos + 3, t.pos);
    std::copy(e.pos, e.pos + 3, t.first_pos);
    t.size = e.size;
    t.kind = e.kind;
    t.born = t.last_seen = t.last_fired = time;
    t.muted = stale_step_ ? 1 : 0;
    // Nothing is spawned yet: track_pass() first needs to know how many tracks of the kind
    // appeared in this step.
    t.is_new = 1;
    tracks_.push_back(t);
}

// Runs after all events of the step. New tracks are counted per kind and then muted or spawned;
// expired ones are counted per kind and then smoke or vanish.
void FogSmoke::track_pass(double time, float wind_speed) {
    unsigned counts[33] = {};
    for (const Track& t : tracks_)
        if (t.is_new) ++counts[kind_number(t.kind) % 33];
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        Track& t = tracks_[i];
        if (!t.is_new) continue;
        t.is_new = 0;
        // A crowd appearing at once is muted as a whole. With a limit of 3, three new acid tracks
        // all go to spawn(), while four all stay silent.
        if (counts[kind_number(t.kind) % 33] > first_sight_limit(t.kind)) {
            t.muted = 1;
            continue;
        }
        const unsigned k = kind_number(t.kind);
        // Kinds 6, 14 and 26 are served directly by handle_event(). Kinds 13, 15 and 16 wait and
        // smoke when their track ends.
        if (!t.muted && k != 6 && k != 13 && k != 14 && k != 15 && k != 16 && k != 26) {
            const float pos[3] = {t.pos[0], t.pos[1], t.pos[2]};
            spawn(t.kind, pos, t.size, time, wind_speed);
        }
    }
    unsigned expired[33] = {};
    auto is_expired = [&](const Track& t) {
        float match = 0, expiry = 0;
        windows(t.kind, match, expiry);
        return time - t.last_seen > expiry;
    };
    // Counted before anything is removed, so the test below sees the total for the step and not a
    // shrinking number. If more than 3 of a kind end together, none of them smokes.
    for (const Track& t : tracks_)
        if (is_expired(t)) ++expired[kind_number(t.kind) % 33];
    for (std::size_t i = 0; i < tracks_.size();) {
        const Track t = tracks_[i];
        if (!is_expired(t)) {
            ++i;
            continue;
        }
        if (!t.muted && expired[kind_number(t.kind) % 33] <= 3) {
            bool smokes = false;
            // Taken as a projectile that has landed: it lived less than 8, moved more than 2 from
            // where it was first seen and did not end 0.5 or more above that point.
            if (t.kind == K::AcidSpit || t.kind == K::BlueFlameBig)
                smokes = t.last_seen - t.born < 8 && dist3(t.pos, t.first_pos) > 2 && t.pos[1] - t.first_pos[1] < 0.5f;
            else if (t.kind == K::Splash)
                smokes = t.last_seen - t.born < 1.6;
            if (smokes) spawn(t.kind, t.pos, t.size, time, wind_speed);
        }
        // The last track fills the hole and `i` stays put, so the moved track is examined next.
        // Track order is therefore not kept.
        tracks_[i] = tracks_.back();
        tracks_.pop_back();
    }
}

void FogSmoke::heroes(double time, float dt, bool is_stale, float wind_speed, std::uint32_t wake_look) {
    const FogHeroFrame& h = fog_hero_frame();
    // The hero frame must have been filled on this thread for this very time; older data is
    // ignored.
    if (std::fabs(h.stamp - time) > 0.001) return;
    // After a jump the positions are only recorded as a baseline, so that no one lands or leaves a
    // wake from the jump itself.
    if (is_stale) {
        for (int i = 0; i < 4; ++i) {
            HeroState& s = hero_state_[i];
            if (h.present[i]) {
                s.valid = true;
                std::copy(h.feet[i], h.feet[i] + 3, s.pos);
                s.height = h.height[i];
            } else {
                s.valid = false;
                s.fall = s.speed = 0;
            }
        }
        hero_state_valid_ = true;
        return;
    }
    // Smooths the speed over about 0.15: a step of 0.03 moves it a fifth of the way to the
    // measured value.
    const float blend = std::min(dt / 0.15f, 1.0f);
    const bool wakes = wake_look != 0 && (opt_.events & 0x20) != 0;
    const bool landings = (opt_.events & 0x08) != 0;
    for (int i = 0; i < 4; ++i) {
        HeroState& s = hero_state_[i];
        if (!h.present[i]) {
            s.valid = false;
            s.fall = s.speed = 0;
            continue;
        }
        const float* feet = h.feet[i];
        bool landed = false;
        if (hero_state_valid_ && s.valid) {
            const float dx = feet[0] - s.pos[0], dz = feet[2] - s.pos[2];
            const float m = std::sqrt(dx * dx + dz * dz);
            // More than 4 sideways or 6 in height within a step is taken as a teleport, and speed
            // and fall start again from 0.
            if (m * m > 16 || std::fabs(h.height[i] - s.height) > 6) {
                s.fall = s.speed = 0;
            } else {
                const float vy = (h.height[i] - s.height) / dt;
                // The fastest descent is remembered while falling. Between -5 and -1 nothing
                // changes, so a fall survives slowing down; above -1 it ends. Falling at 12 and
                // then stopping counts as a landing, falling at 8 does not.
                if (vy < -5) {
                    s.fall = std::max(s.fall, -vy);
                } else if (vy > -1) {
                    landed = landings && s.fall > 9;
                    s.fall = 0;
                }
                s.speed += (m / dt - s.speed) * blend;
                if (opt_.log_level >= 2)
                    std::fprintf(stderr, "fog hero %d: t %.2f speed %.2f vy %.2f fall %.1f\n", i, time, s.speed, vy,
                                 s.fall);
                // When the pool is full, the oldest wake must be older than 0.36 before it may be
                // pushed out, so fresh ones are not cut short.
                const bool room = wake_puffs_.size() < 4 || time - wake_puffs_.front().birth > 0.36;
                if (wakes && s.speed > 4.5f && std::fabs(vy) < 2 && s.fall == 0 && time - s.last_wake >= 0.3 && room) {
                    // The smoothed speed can still be high when this step hardly moved, hence the
                    // lower bound on the divisor.
                    const float inv = 1.0f / std::max(m, 0.0001f);
                    const float nx = dx * inv, nz = dz * inv;
                    const float side = s.side;
                    s.side = -side;
                    // Puts the puff 0.25 behind the feet and 0.28 to one side, and the side flips
                    // each time. Moving along +x with side 1, the puff lies at x - 0.25 and z -
                    // 0.28, and the next one at z + 0.28.
                    const float at[3] = {feet[0] - 0.25f * nx + 0.28f * nz * side, feet[1],
                                         feet[2] - 0.25f * nz - 0.28f * nx * side};
                    const Row r = row_of(K::HeroWake);
                    Puff p = make_puff(r, K::HeroWake, at, clampf(0.3f + 0.025f * (s.speed - 4.5f), 0.3f, 0.55f), time,
                                       wind_speed);
                    // The look's wake style replaces the one in the row.
                    p.look = wake_look;
                    push_capped(wake_puffs_, 4, p);
                    s.last_wake = time;
                }
            }
        } else if (hero_state_valid_) {
            // A hero who was absent in the last step and is present now is treated as landing.
            landed = landings;
        }
        if (landed && time - s.last_land >= 2) {
            s.last_land = time;
            spawn(K::HeroLanding, feet, 1.4f, time, wind_speed);
            if (opt_.log_level >= 1)
                std::fprintf(stderr, "fog event: t %.2f hero %d lands at %.1f %.1f %.1f\n", time, i, feet[0], feet[1],
                             feet[2]);
        }
        s.valid = true;
        std::copy(feet, feet + 3, s.pos);
        s.height = h.height[i];
    }
    hero_state_valid_ = true;
}

// Each key remembers where and when it last smoked, which keeps a body from smoking in every
// frame.
void FogSmoke::update_death(double time, float dt, bool reset, float wind_speed, const FogDeathInput* deaths,
                            std::size_t count) {
    if (stale(reset, time)) {
        death_puffs_.clear();
        death_marks_.clear();
    }
    if (dt <= 0.0001f || count == 0 || deaths == nullptr) return;
    const Row r = row_of(K::DeathSmoke);
    for (std::size_t i = 0; i < count; ++i) {
        const FogDeathInput& d = deaths[i];
        DeathMark& mark = death_marks_[d.key];
        // A burst adds its own faster-rising, denser puff regardless of the mark.
        if (d.burst == 1) {
            Row b = r;
            b.rise = 2.31f, b.density = 0.71875f;
            push_capped(death_puffs_, 5,
                        make_puff(b, K::DeathSmoke, d.pos, clampf(1.35f * d.size, 1.45f, 2.85f), time, wind_speed));
        }
        // No new puff within 1.85 of the last one for this key, unless the weight is above 1 and
        // 0.42 has passed.
        if (mark.active && dist_xz(d.pos, mark.pos) < 1.85f && !(d.weight > 1 && time - mark.time >= 0.42)) continue;
        Row p = r;
        // The same as 0.575 times the strength held between 0.4 and 1.25.
        p.density = d.strength < 0.4f ? 0.23f : d.strength > 1.25f ? 0.71875f : 0.575f * d.strength;
        const float radius = clampf((0.95f + 0.04f * std::min(d.weight, 12.0f)) * d.size, 1.45f, 2.85f);
        push_capped(death_puffs_, 5, make_puff(p, K::DeathSmoke, d.pos, radius, time, wind_speed));
        mark.active = true;
        std::copy(d.pos, d.pos + 3, mark.pos);
        mark.time = time;
    }
}

// Bursts may be handed in again on later steps, so each is recognised by a key and used once. Type
// 10 gives a blast, a large smoke puff and sometimes coloured mist; type 8 gives mist when
// `extended` is set and its subtype is listed.
void FogSmoke::update_blood_mist(double time, float dt, bool reset, float wind_speed,
                                 std::span<const GoreBurst> bursts, bool extended) {
    if (stale(reset, time)) {
        mist_puffs_.clear();
        mist_seen_.clear();
    }
    if (dt <= 0.0001f || bursts.empty()) return;
    const Row mist = row_of(K::BloodMist);
    for (const GoreBurst& g : bursts) {
        const bool spray = g.type == 8 && extended &&
                           (g.subtype == 0 || g.subtype == 1 || g.subtype == 3 || (g.subtype >= 5 && g.subtype <= 8));
        if (g.type != 10 && !spray) continue;
        const double age = time - g.time;
        if (age < -0.05 || age > 0.35) continue;
        // Positions are rounded to sixteenths and mixed with type and subtype; the time bits form
        // the upper half of the key. Equal bursts therefore give equal keys from step to step.
        std::uint32_t low = round_word(16 * g.pos[0]) * 0x9E3779B1u ^ round_word(16 * g.pos[1]) * 0x85EBCA77u ^
                            round_word(16 * g.pos[2]) * 0xC2B2AE3Du ^ (std::uint32_t(g.type) << 8) ^ g.subtype;
        std::uint32_t time_bits = 0;
        std::memcpy(&time_bits, &g.time, 4);
        const std::uint64_t key = std::uint64_t(time_bits) << 32 | low;
        if (!mist_seen_.emplace(key, time).second) continue;
        if (g.type == 10) {
            add_blast(g.pos, 8.5f, 0.45f, 1.8f, time);
            Row big = row_of(K::BigExplosion);
            big.life = 7.425f, big.density = 2.295f;
            push_capped(source_puffs_, 6,
                        make_puff(big, K::BigExplosion, g.pos, clampf(1.45f * g.size, 3.6f, 5.2f), time, wind_speed));
            if (extended && (g.subtype == 0 || g.subtype == 1 || g.subtype == 6 || g.subtype == 7)) {
                Row m = mist;
                m.life = 3.64f, m.density = 0.972f;
                Puff p = make_puff(m, K::BloodMist, g.pos, clampf(1.55f * g.size, 3.2f, 4.8f), time, wind_speed);
                static constexpr float kColours[8][3] = {{0.62f, 0.03f, 0.025f}, {0.18f, 0.42f, 0.025f}, {}, {}, {}, {},
                                                         {0.22f, 0.56f, 0.72f},  {0.24f, 0.64f, 0.025f}};
                // The subtype test above admits 0, 1, 6 and 7, so the index stays inside the table
                // and the empty rows are not read.
                std::copy(kColours[g.subtype], kColours[g.subtype] + 3, p.color);
                p.has_color = 1;
                push_capped(mist_puffs_, 4, p);
            }
            continue;
        }
        const float vx = g.vel[0], vz = g.vel[2];
        const bool moving = vx * vx + vz * vz > 0.01f;
        // Moving spray starts a little ahead along its velocity: size 2 and a velocity of 1 shift
        // it by 0.7.
        const float k = moving ? clampf(0.35f * g.size, 0.25f, 1.4f) : 0.0f;
        const float at[3] = {g.pos[0] + vx * k, g.pos[1], g.pos[2] + vz * k};
        Puff p = make_puff(mist, K::BloodMist, at, clampf(0.78f * g.size, 1.25f, 3.5f), time, wind_speed);
        for (int c = 0; c < 3; ++c) p.color[c] = clampf(g.color[c], 0.005f, 0.96f);
        p.has_color = 1;
        if (moving) {
            const float s = clampf(1.1f * g.size, 0.9f, 2.2f);
            p.spread[0] = vx * s, p.spread[1] = vz * s;
        }
        push_capped(mist_puffs_, 4, p);
    }
    // Forgetting after 4 cannot let a burst in twice, because the age test above refuses it once
    // it is older than 0.35.
    if (mist_seen_.size() > 64)
        for (auto it = mist_seen_.begin(); it != mist_seen_.end();)
            it = time - it->second > 4 ? mist_seen_.erase(it) : std::next(it);
}

// Drops finished blasts, writes the live ones with their phase from 0 to 1, and then writes the
// flash.
void FogSmoke::events_out(double time, FogParams& out) {
    for (std::size_t i = 0; i < blasts_.size();) {
        const Blast& b = blasts_[i];
        const float p = static_cast<float>((time - b.birth) / b.life);
        if (p < 0 || p >= 1) {
            blasts_.erase(blasts_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
        FogBlast rec;
        std::copy(b.pos, b.pos + 3, rec.pos);
        rec.radius = b.radius, rec.strength = b.strength, rec.phase = p;
        if (out.blast_count < 8) {
            out.blasts[out.blast_count++] = rec;
            continue;
        }
        // With all 8 slots taken, the new blast replaces the weakest, but only if it outweighs it.
        // Weight falls with age: radius 9 and strength 0.42 at half life weigh 1.89.
        auto weight = [](const FogBlast& x) { return x.radius * x.strength * (1 - x.phase); };
        std::uint32_t least = 0;
        for (std::uint32_t j = 1; j < 8; ++j)
            if (weight(out.blasts[j]) < weight(out.blasts[least])) least = j;
        if (weight(out.blasts[least]) < weight(rec)) out.blasts[least] = rec;
    }
    const float d = static_cast<float>(time - flash_time_);
    const float s = flash_strength_ > 0 ? flash_strength_ * flash_envelope(d) : 0.0f;
    if (flash_strength_ > 0 && s > 0.01f) {
        std::copy(flash_pos_, flash_pos_ + 3, out.flash[0]);
        out.flash[0][3] = flash_reach_;
        std::copy(flash_color_, flash_color_ + 3, out.flash[1]);
        out.flash[1][3] = s * flash_scale_;
    } else {
        out.flash[1][3] = 0;
    }
}

// Computes a puff's place, size and density from its age alone; nothing in the puff changes. A
// default puff of radius 2 at half its life of 4.5 has radius 3.5, sits about 1.83 above its
// origin and has a plume near -1.11 at amount 1.
void FogSmoke::write_puff(const Puff& p, double time, const float wind_dir[2], float wind_speed, float amount,
                          FogParams& out) const {
    if (out.source_count >= 16) return;
    const float a = static_cast<float>(time - p.birth), u = a / p.life;
    const float d = static_cast<float>((wind_travel(time) * wind_speed - p.drift0) * p.drift);
    // Sideways spread slows down and ends at spread / 1.55, about 0.65 of it.
    const float s = (1 - std::exp(-1.55f * a)) / 1.55f;
    const float R = p.radius * (1 + p.grow * u);
    FogSourceRecord r;
    r.pos[0] = p.pos[0] + wind_dir[0] * d + p.spread[0] * s;
    r.pos[2] = p.pos[2] + wind_dir[1] * d + p.spread[1] * s;
    r.pos[1] = p.pos[1] + p.lift + p.rise * (1 - std::exp(-a / 1.4f)) - 0.7f * R;
    const float f = clampf(a / p.fade_in, 0, 1), fin = f * f * (3 - 2 * f);
    float fout;
    if (p.fade_out > 0) {
        const float e = clampf((u - p.fade_out) / (1 - p.fade_out), 0, 1);
        fout = 1 - e * e * (3 - 2 * e);
    } else {
        fout = (1 - u) * (1 - u);
    }
    r.radius = R;
    // The negative sign tells puffs from ordinary sources, whose positive plume update() looks
    // for. The 0.001 keeps the sign even when the puff is fully faded.
    r.plume = -std::max(0.001f, p.density * amount * fin * fout);
    r.style = p.look;
    if (p.has_color) std::copy(p.color, p.color + 3, r.rgb);
    r.own_rgb = p.has_color != 0;
    out.sources[out.source_count++] = r;
}

// A display mode that replaces the source puffs with four chosen kinds in a row along x, 6 apart,
// beside the first source. It needs that source to have negative ground.
void FogSmoke::showcase(double time, float wind_speed, FogParams& out) {
    static const int set = [] {
        const char* v = text_of(atmosphere_switches().fog_showcase);
        return v ? std::atoi(v) : 0;
    }();
    if (set == 0 || out.source_count == 0 || !(out.sources[0].ground < 0)) return;
    float o[3] = {-9, 0, 0};
    // Numbers that cannot be parsed leave the default offset in place.
    if (const char* at = text_of(atmosphere_switches().fog_showcase_at)) std::sscanf(at, "%f,%f,%f", &o[0], &o[1], &o[2]);
    source_puffs_.clear();
    const K kinds2[4] = {K::FireRing, K::Explosion, K::Acid, K::Splash};
    const K kinds3[4] = {K::DeathBurst, K::HeroLanding, K::HeroWake, K::HeroWake};
    const K kinds1[4] = {K::Acid, K::BlueFlameBurst, K::Splash, K::FlameJet};
    const K* kinds = set == 2 ? kinds2 : set >= 3 ? kinds3 : kinds1;
    for (int i = 0; i < 4; ++i) {
        const Row r = row_of(kinds[i]);
        const float at[3] = {out.sources[0].pos[0] + o[0] + 6.0f * i, out.sources[0].pos[1] + o[1],
                             out.sources[0].pos[2] + o[2]};
        const float radius = kinds[i] == K::HeroWake ? 2 * r.rmax : clampf(r.size_scale, r.rmin, r.rmax);
        const double birth = time - std::min(static_cast<double>(r.life), 0.9);
        source_puffs_.push_back(make_puff(r, kinds[i], at, radius, birth, wind_speed));
    }
    if (set == 4) {
        // Restarted in each step, so the envelope stays at 1 and the flash does not fade.
        flash_time_ = time;
        flash_strength_ = 0.9f;
        flash_reach_ = 30;
        for (int c = 0; c < 3; ++c) flash_pos_[c] = out.sources[0].pos[c] + o[c] + (c == 1 ? 13.0f : 9.0f);
        events_out(time, out);
    }
}

void FogSmoke::update(double time, float dt, bool reset, const float wind_dir[2], float wind_speed, float amount,
                      const std::vector<FogEvent>& source_events, const std::vector<FogEvent>& light_events,
                      FogParams& out) {
    const bool is_stale = stale(reset, time);
    out.fx_scale = opt_.effects != 0 ? 2.5f : 1.0f;
    if (is_stale) {
        source_puffs_.clear(), wake_puffs_.clear(), death_puffs_.clear(), mist_puffs_.clear();
        blasts_.clear(), tracks_.clear(), death_marks_.clear(), mist_seen_.clear();
        flash_strength_ = 0;
        hero_state_valid_ = false;
    }
    // These are absolute times. If the clock went from 100 back to 5 and they were kept, nukes,
    // wakes and landings would be blocked until it caught up.
    if (time < last_time_) {
        last_nuke_ = flash_time_ = -10;
        for (HeroState& h : hero_state_) h.last_wake = h.last_land = -10;
    }
    last_time_ = time;
    flash_scale_ = out.look.look_f0;
    // Tracks first seen in a stale step stay muted: what is already there
    // when a scene starts never smokes as a new event.
    stale_step_ = is_stale;
    // With no time passing or no fog amount, events are ignored; existing puffs still age out
    // below.
    if (dt > 0.0001f && amount > 0) {
        for (const FogEvent& e : source_events) handle_event(e, false, time, wind_speed, out);
        for (const FogEvent& e : light_events) handle_event(e, true, time, wind_speed, out);
        track_pass(time, wind_speed);
    }
    // heroes() divides by dt, which this test keeps above zero.
    if (dt > 0.0001f) heroes(time, dt, is_stale, wind_speed, static_cast<std::uint32_t>(out.look.look_f4));
    if (opt_.log_level >= 4)
        for (std::uint32_t i = 0; i < out.actor_count && i < 16; ++i) {
            const FogActor& a = out.actors[i];
            std::fprintf(stderr, "fog actor: t %.2f %u pos %.1f %.1f %.1f r %.2f v %.2f %.2f %.2f s %.2f\n", time, i,
                         a.pos[0], a.pos[1], a.pos[2], a.radius, a.vel[0], a.vel[1], a.vel[2], a.strength);
        }
    // Must come before writing, so that write_puff() sees ages below the puff's life.
    expire(source_puffs_, time), expire(wake_puffs_, time), expire(death_puffs_, time), expire(mist_puffs_, time);
    events_out(time, out);
    smoke_columns_.clear();
    if (amount <= 0) return;
    showcase(time, wind_speed, out);
    std::uint32_t h = 0;
    while (h < out.source_count && h < 16 && out.sources[h].ground < 0) ++h;
    const bool had_sources = out.source_count != 0;
    const std::uint32_t want = static_cast<std::uint32_t>(
        std::min<std::size_t>(death_puffs_.size(), 5) + std::min<std::size_t>(mist_puffs_.size(), 4) +
        std::min<std::size_t>(source_puffs_.size(), 6) + std::min<std::size_t>(wake_puffs_.size(), 4));
    // Makes room for up to 10 puffs by cutting sources from the end, but never the leading ones
    // with negative ground. With 16 sources, 2 of them leading, and 5 puffs wanted, 11 sources
    // remain.
    const std::uint32_t reserve = std::min({16 - h, want, 10u});
    out.source_count = std::min(out.source_count, 16 - reserve);
    if (had_sources)
        for (std::uint32_t i = 0; i < out.source_count && smoke_columns_.size() < 16; ++i) {
            const FogSourceRecord& r = out.sources[i];
            // Collected after the cut and before puffs are added, so covers() sees only the
            // surviving sources.
            if (r.plume > 0 && r.style >= 1 && r.style <= 3) smoke_columns_.push_back({r.pos[0], r.pos[1], r.pos[2], r.radius});
        }
    smoke_columns_time_ = time;
    // Writing stops at 16 records, so this order is the priority: deaths, mist, the six newest
    // source puffs, then wakes.
    for (auto it = death_puffs_.rbegin(); it != death_puffs_.rend(); ++it) write_puff(*it, time, wind_dir, wind_speed, amount, out);
    for (auto it = mist_puffs_.rbegin(); it != mist_puffs_.rend(); ++it) write_puff(*it, time, wind_dir, wind_speed, amount, out);
    std::size_t n = 0;
    for (auto it = source_puffs_.rbegin(); it != source_puffs_.rend() && n < 6; ++it, ++n)
        write_puff(*it, time, wind_dir, wind_speed, amount, out);
    n = 0;
    for (auto it = wake_puffs_.begin(); it != wake_puffs_.end() && n < 4; ++it, ++n)
        write_puff(*it, time, wind_dir, wind_speed, amount, out);
}

// Tests a point against the smoke columns of the last update, which count for 0.25. A column of
// radius 5 covers 4 sideways and 8 up or down.
bool FogSmoke::covers(const float pos[3], double time) const {
    if (time < smoke_columns_time_ || time - smoke_columns_time_ > 0.25) return false;
    for (const auto& c : smoke_columns_) {
        const float dx = pos[0] - c[0], dz = pos[2] - c[2];
        const float r = 0.6f * c[3] + 1;
        if (dx * dx + dz * dz < r * r && std::fabs(pos[1] - c[1]) < c[3] + 3) return true;
    }
    return false;
}

}  // namespace qel::atmosphere
