/*
 * Finds slime generators in the guest's object table each frame and turns changes between readings
 * into glows, target values and goo splashes. A scan clears its outputs, marks the kept tracks
 * unseen, and lets read_records match records to tracks and fill the target list. Tracks left
 * unseen may splash before they are erased, and the survivors feed the floor glows. The tracks are
 * the memory between frames, so ticks, spawns and damage are known only by comparison with the
 * last reading.
 */
#include "runtime/renderer/slime/spawners.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/renderer/slime/goo_hash.h"

namespace qel::slime {
namespace {

constexpr float kTwoPi = 6.2831855f;

bool finite3(const float* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Kind 12 is a goo mound; kind 21 a shell at level 1 and a goo bowl above; 0 no generator.
std::uint8_t variant_of(std::uint16_t kind, std::int8_t level) {
    if (level < 1) return 0;
    if (kind == 12) return 3;
    if (kind == 21) return level >= 2 ? 1 : 2;
    return 0;
}

// Scales the steady part of a floor glow; the spawn flash is added without it.
float level_health(std::uint8_t level) { return level <= 1 ? 0.5f : level == 2 ? 0.8f : 1.0f; }

}  // namespace

// Only builds the pieces; splash decides which are emitted. The splat is born on the slime clock
// and the decal on the effect clock, so the two times must not be swapped.
GooSplash goo_splash(const float* p, float size, std::uint32_t seed, float slime_clock, float effect_time) {
    GooSplash g;
    g.splat = {p[0], p[1], p[2], 1.6f * size + 1.3f, slime_clock, goo_seed(seed), {0.42f, 1.0f, 0.16f}, 1.0f};

    effects::DecalDesc& d = g.decal;
    std::copy(p, p + 3, d.pos);
    // Size 1 gives radius 2.0 and a downward reach of 2.6; size 0.6 gives 1.44, whose reach of
    // 1.87 is raised to the minimum of 2.4.
    d.radius = std::clamp(1.4f * size + 0.6f, 0.8f, 2.4f);
    d.angle = effects::decal_angle(seed);
    d.down = std::clamp(1.3f * d.radius, 2.4f, 5.0f);
    d.up = 0.5f;
    d.birth = effect_time;
    d.life = 80.0f;
    d.fade_out = 25.0f;
    d.fade_in = 0.12f;
    d.tint[0] = 0.42f;
    d.tint[1] = 0.66f;
    d.tint[2] = 0.16f;
    d.opacity = 0.8f;
    d.glow = 0.8f;
    d.wet = 0.8f;
    d.flip = 1.0f;
    d.seed = seed == 0 ? 1u : seed;
    d.kind = effects::DecalKind::acid;

    // The particle count is floor(12 * size + 10), 22 for size 1 and 17 for 0.6. It is held at
    // zero or above before the cast, since converting a negative float to unsigned is undefined.
    g.sparks = {{p[0], p[1] + 0.4f, p[2], 0.6f * size},
                {0, 2.6f * size, 0, 1.6f},
                {0.36f, 0.85f, 0.12f, 0.15f},
                {0.06f, 0.9f, 0, 0},
                {1.0f, 0, 0, 0},
                {2u, std::uint32_t(std::max(0.0f, std::floor(12.0f * size + 10.0f))), 0u, seed}};
    // The altered seed keeps the mist from sharing the sparks' seed.
    g.mist = {{p[0], p[1] + 0.4f, p[2], 0.5f * size},
              {0, 0.5f, 0, 0.3f},
              {0.3f, 0.52f, 0.16f, 0},
              {0.8f * size, 1.6f, 0, 0},
              {0.4f, 0, 0, 0},
              {0u, std::uint32_t(std::max(0.0f, std::floor(3.0f * size + 2.0f))), 0u, seed ^ 0x5BD1E995u}};
    return g;
}

void SpawnerScan::splash(const SpawnerScanInput& in, const float* position, float size, std::uint32_t seed) const {
    const GooSplash g = goo_splash(position, size, seed, in.slime ? in.slime->clock_f() : 0.0f, in.splash.effect_time);
    // The slime splat does not depend on the effects below: either can be off while the other
    // still appears.
    if (in.slime && in.slime->options().enabled) in.slime->splats().next() = g.splat;
    const SplashTargets& fx = in.splash;
    if (!fx.effects) return;
    if (fx.decals && fx.add_decal) fx.add_decal(g.decal, fx.effect_time);
    if (fx.particles && fx.groups)
        for (const effects::FxGroup* group : {&g.sparks, &g.mist}) {
            // Empty groups are dropped, and the list stops growing at 1024. The spawned total
            // counts only groups that were really queued.
            if (group->kcfs[1] == 0 || fx.groups->size() > 1023) continue;
            fx.groups->push_back(*group);
            if (fx.spawned) *fx.spawned += group->kcfs[1];
        }
}

void SpawnerScan::scan(const SpawnerScanInput& in, scene_render::FrameCB& cb) {
    targets_.clear();
    // Cleared before any early return, so a skipped scan leaves no glows from the last frame.
    cb.sspawn_n[0] = 0;
    if (!options_.enabled || in.game_state != 0x400F || in.ram == nullptr || in.ram->base == nullptr) {
        // Dropping the tracks here means that generators are not taken for destroyed when scanning
        // resumes.
        tracks_.clear();
        return;
    }
    const scene::GuestRam& ram = *in.ram;
    const float t = in.time;
    const std::uint32_t key = ram.u32(object_table::kBase) * 0x9E3779B1u ^ ram.u32(object_table::kLevelWord);
    // Tracks survive only with the same table and level key and a plausible clock: after 10 s, any
    // time from 9.5 to 12 continues. Otherwise they are dropped without splashes.
    if (key == key_ && last_time_ - 0.5f <= t && t <= last_time_ + 2.0f) {
        for (SspTrack& k : tracks_) k.seen = false;
    } else {
        tracks_.clear();
        key_ = key;
    }
    last_time_ = t;
    ++counter_;
    read_records(in, std::clamp(in.step, 0.0f, 0.1f));

    // A few generators gone at once were destroyed; many at once is a level change.
    const auto unseen = std::count_if(tracks_.begin(), tracks_.end(), [](const SspTrack& k) { return !k.seen; });
    // Splashes use the last known position, so this must run before the erase. Three missing
    // generators splash; four vanish silently.
    if (unseen >= 1 && unseen <= 3)
        for (const SspTrack& k : tracks_)
            if (!k.seen) splash(in, k.position, 1.0f, k.id ^ 0x9E3779B9u);
    std::erase_if(tracks_, [](const SspTrack& k) { return !k.seen; });

    // Happens on the first full scan only, with the birth dated back so that the splat already has
    // the requested age.
    if (options_.splash_preview >= 0 && counter_ == 1 && in.slime && in.slime->options().enabled)
        for (const SspTrack& k : tracks_)
            in.slime->splats().next() = {k.position[0], k.position[1], k.position[2], 2.9f,
                                         in.slime->clock_f() - options_.splash_preview, goo_seed(k.id),
                                         {0.42f, 1.0f, 0.16f}, 1.0f};
    // Sorting by id makes the list independent of the record order in guest memory.
    std::sort(targets_.begin(), targets_.end(), [](const SspTarget& a, const SspTarget& b) { return a.id < b.id; });

    const std::uint32_t glows = floor_glows(in, cb);
    cb.sspawn_n[0] = float(glows);
    cb.sspawn_n[1] = options_.clock_offset;
    cb.sspawn_n[2] = options_.debug ? 1.0f : 0.0f;
    if (options_.log && counter_ % 30 == 1) {
        char line[128];
        std::snprintf(line, sizeof line, "slime spawners: %zu listed, %u floor glows (t %.2f)\n", targets_.size(), glows,
                      double(t));
        if (log_sink) log_sink(line);
        else std::fputs(line, stderr);
    }
}

void SpawnerScan::read_records(const SpawnerScanInput& in, float dt) {
    const scene::GuestRam& ram = *in.ram;
    const float t = in.time;
    const std::uint32_t count = ram.u32(object_table::kCount);
    const std::uint32_t base = ram.u32(object_table::kBase);
    if (count < 1 || count > object_table::kMaxRecords || !scene::GuestRam::valid(base, object_table::kRecordSize)) return;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t a = base + object_table::kRecordSize * i;
        if (!scene::GuestRam::valid(a, object_table::kRecordSize)) break;
        if (ram.u16(a + 0xAC) == 0xFFFF) continue;
        const std::uint32_t cls = ram.u32(a);
        // The class pointer is itself guest data, so it is checked before it is followed.
        if (!scene::GuestRam::valid(cls, 4) || ram.u32(cls) != 3) continue;
        const std::int8_t level = std::int8_t(ram.u8(a + 0xCA));
        const std::uint8_t variant = variant_of(ram.u16(a + 0xC4), level);
        const std::uint32_t id = ram.u32(a + 4);
        const float pos[3] = {ram.f32(a + 0x2C), ram.f32(a + 0x30), ram.f32(a + 0x34)};
        if (variant == 0 || id == 0 || ram.u8(a + 0xB7) == 0xFF || !finite3(pos)) continue;
        const std::int16_t countdown = ram.i16(a + 0xCC);
        const std::uint8_t spawns = ram.u8(a + 0xC6);

        // Address and id must both match: a record reused for another object starts a new track,
        // and the old one goes unseen.
        auto it = std::find_if(tracks_.begin(), tracks_.end(), [&](const SspTrack& k) { return k.address == a && k.id == id; });
        if (it == tracks_.end()) {
            // Beyond the track limit a new record is passed over entirely and gets no target
            // either.
            if (tracks_.size() >= kMaxTracks) continue;
            SspTrack& k = tracks_.emplace_back();
            k.address = a;
            k.id = id;
            k.countdown = countdown;
            k.countdown_max = std::max<std::int16_t>(countdown, 1);
            k.spawn_count = spawns;
            k.level = std::uint8_t(level);
            it = tracks_.end() - 1;
        } else {
            SspTrack& k = *it;
            if (countdown < k.countdown) k.tick_time = t;
            // These comparisons need the previous reading, so they come before the track is
            // updated. A spawn is a raised counter, or a countdown that restarts from 1 or less by
            // more than one: 1 to 3 counts, 1 to 2 does not.
            if (spawns > k.spawn_count || (k.countdown <= 1 && countdown > k.countdown + 1)) k.spawn_time = t;
            // A rising countdown starts a new cycle and sets its full length; otherwise the
            // longest value seen stands.
            k.countdown_max = countdown > k.countdown ? std::max<std::int16_t>(countdown, 1) : std::max(k.countdown_max, countdown);
            if (std::uint8_t(level) < k.level) {
                k.damage_time = t;
                // Mixing in the scan counter gives repeated hits on one generator different seeds.
                splash(in, k.position, 0.6f, id ^ counter_);
            }
        }
        SspTrack& k = *it;
        k.countdown = countdown;
        k.spawn_count = spawns;
        k.level = std::uint8_t(level);
        k.variant = variant;
        std::copy(pos, pos + 3, k.position);
        k.seen = true;
        // A tick holds the target at 1 for 0.3 s, bridging the gaps between ticks. Activity rises
        // twice as fast as it falls: a step of 0.1 s closes half the gap upwards and a quarter
        // downwards.
        const float target = t - k.tick_time < 0.3f ? 1.0f : 0.0f;
        const float rate = target > k.activity ? 5.0f : 2.5f;
        k.activity += (target - k.activity) * std::clamp(dt * rate, 0.0f, 1.0f);

        SspTarget& out = targets_.emplace_back();
        out.id = id;
        out.variant = variant;
        out.level = std::min<std::uint8_t>(k.level, 3);
        // Rounds activity to a code from 0 to 7; 0.5 gives floor(4.0) = 4.
        out.activity_code = std::uint8_t(std::floor(0.5f + 7.0f * std::clamp(k.activity, 0.0f, 1.0f)));
        out.spawn_age = options_.spawn_age >= 0 ? options_.spawn_age : std::clamp(t - k.spawn_time, 0.0f, 99.0f);
        const float top = k.countdown_max >= 2 ? float(k.countdown_max) : 1.0f;
        // Charge grows as the countdown runs out: 15 left of 60 gives 0.75. The divisor is at
        // least 1, so a very short cycle cannot divide by zero.
        out.charge = std::clamp(1.0f - float(k.countdown) / top, 0.0f, 1.0f);
        out.damage_age = options_.damage_age >= 0 ? options_.damage_age : std::clamp(t - k.damage_time, 0.0f, 99.0f);
    }
}

std::uint32_t SpawnerScan::floor_glows(const SpawnerScanInput& in, scene_render::FrameCB& cb) const {
    const scene_render::ViewState& view = *in.view;
    const float near = view.near_value > 0 ? view.near_value : 1.0f;
    struct Kept {
        const SspTrack* track;
        float key;
    };
    std::array<Kept, 8> kept{};
    std::size_t n = 0;
    for (const SspTrack& k : tracks_) {
        scene::Vec3 v;
        scene::mat_xform(view.view, {k.position[0], k.position[1], k.position[2]}, v);
        // Written as a negated comparison so that a NaN depth is rejected too. The limits widen
        // with depth and leave room for glows centred off screen: at depth 10, x may reach 20 and
        // y 17.
        if (!(v[2] >= near) || std::fabs(v[0]) > 6.0f + 1.4f * v[2] || std::fabs(v[1]) > 6.0f + 1.1f * v[2]) continue;
        // Lower is better, favouring near and central generators: depth 10 at 3 to the side scores
        // 16 and loses to depth 15 straight ahead.
        const float key = v[2] + 2.0f * std::fabs(v[0]);
        if (n < kept.size()) {
            kept[n++] = {&k, key};
            continue;
        }
        // With eight kept, a better candidate replaces the worst, so the eight lowest keys remain,
        // in no particular order. The stored pointers stay valid because the tracks are not
        // changed here.
        std::size_t worst = 0;
        for (std::size_t j = 1; j < n; ++j)
            if (kept[j].key > kept[worst].key) worst = j;
        if (key < kept[worst].key) kept[worst] = {&k, key};
    }
    const float t = in.time;
    for (std::size_t j = 0; j < n; ++j) {
        const SspTrack& k = *kept[j].track;
        // Hashes the id to a fixed phase from 0 to just below 1, so that generators do not breathe
        // in unison. The 24 bits left by the shift fit a float exactly.
        const float p = float((k.id * 0x9E3779B1u) >> 8) / 16777216.0f;
        const float b = 0.5f + 0.5f * std::sin(1.15f * (options_.clock_offset + t) + kTwoPi * p);
        const float breath = b * b;
        const float charge = std::clamp(1.0f - float(k.countdown) / (k.countdown_max >= 2 ? float(k.countdown_max) : 1.0f), 0.0f, 1.0f);
        // The cubic term quickens the beat as the charge fills: 3.75 cycles have passed at half
        // charge and 12 at full.
        const float beat = 0.5f + 0.5f * std::cos(kTwoPi * 6.0f * (charge + charge * charge * charge));
        const float spawn_age = options_.spawn_age >= 0 ? options_.spawn_age : std::clamp(t - k.spawn_time, 0.0f, 99.0f);
        const float flash = spawn_age < 1.4f ? 0.9f * (1.0f - spawn_age / 1.4f) : 0.0f;
        const float health = level_health(k.level);
        // At full health and rest the glow breathes between 0.45 and 0.75. The fourth power
        // narrows the beat into short pulses, and activity fades them in; a new spawn adds up to
        // 0.9, gone after 1.4 s.
        const float s = flash + health * (0.45f + 0.3f * breath + 0.55f * k.activity * beat * beat * beat * beat);
        cb.sspawn[2 * j] = {k.position[0], k.position[1], k.position[2], k.variant == 3 ? 2.4f : 2.0f};
        cb.sspawn[2 * j + 1] = {0.26f * s, s, 0.07f * s, health};
    }
    return std::uint32_t(n);
}

}  // namespace qel::slime
