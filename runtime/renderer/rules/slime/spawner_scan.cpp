/*
 * Turns guest object records into tracks that live across frames, and the tracks into this frame's
 * targets and glows. scan() first decides whether the old tracks still belong to the same table
 * and time line, then read_records() marks each track it finds again as seen. Tracks left unseen
 * may splash and are erased, so floor_glows() works only on spawners found in this scan.
 */
#include "runtime/renderer/rules/slime/spawner_scan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/renderer/frame/frame_constants.h"

namespace qel::scene_render::rules {
namespace {

constexpr float kTwoPi = 6.2831855f;

// Requires the top address bit and an offset below the limit. The record limit leaves room for a
// whole record: offset 0x7FFF28 plus 216 bytes ends exactly at 0x800000.
bool cached_in_ram(std::uint32_t a, std::uint32_t limit) {
    return (a & 0x80000000u) != 0 && (a & 0x7FFFFFFFu) < limit;
}

bool rows_zero(const FrameCB& cb) {
    const auto zero = [](const F4& r) { return r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 0; };
    return zero(cb.world_x) && zero(cb.world_y) && zero(cb.world_z);
}

}  // namespace

void SpawnerScan::scan(const SpawnerScanInput& in, FrameCB& cb) {
    if (!in.enabled || in.game_mode != 0x400F) {
        tracks_.clear();
        return;
    }
    const scene::GuestRam& ram = *in.ram;
    const float t = in.time;
    const float dt = std::clamp(in.step, 0.0f, 0.1f);
    const std::uint32_t key = ram.u32(object_table::kBase) * 0x9E3779B1u ^ ram.u32(object_table::kLevelVariant);
    // Tracks carry over only while the table base and level variant match and time runs on
    // roughly: after 10.0, a time from 9.5 to 12.0 passes. Otherwise they are dropped before the
    // unseen check, so a level change or time jump sets off no vanishing splashes.
    if (key == key_ && last_time_ - 0.5f <= t && t <= last_time_ + 2.0f) {
        for (SspTrack& track : tracks_) track.seen = 0;
    } else {
        tracks_.clear();
        key_ = key;
    }
    last_time_ = t;
    ++counter_;
    targets_.clear();
    read_records(in, dt);

    const std::size_t unseen = std::count_if(tracks_.begin(), tracks_.end(), [](const SspTrack& k) { return !k.seen; });
    // Four or more spawners vanishing at once make no splash. The loop needs the tracks' last
    // positions, so it runs before the erase.
    if (unseen >= 1 && unseen <= 3 && in.splash)
        for (const SspTrack& k : tracks_)
            if (!k.seen) in.splash(k.position, 1.0f, k.id ^ 0x9E3779B9u);
    std::erase_if(tracks_, [](const SspTrack& k) { return !k.seen; });

    if (switches_.forced_splash >= 0 && counter_ == 1 && in.slime_level != 0 && in.splats) {
        for (const SspTrack& k : tracks_) {
            // These steps give the same value as slime_phase(k.id), so a change to one hash parts
            // the two.
            std::uint32_t h = k.id * 0x9E3779B1u;
            h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
            SlimeSplat& s = in.splats->records[in.splats->counter++ % 8];
            s = {k.position[0], k.position[1], k.position[2], 2.9f, in.slime_clock - switches_.forced_splash,
                 float((h ^ (h >> 12)) & 0xFFFF) / 65536.0f, 0.42f, 1.0f, 0.16f, 1.0f};
        }
    }
    std::sort(targets_.begin(), targets_.end(), [](const SspTarget& a, const SspTarget& b) { return a.id < b.id; });

    std::uint32_t glows = 0;
    floor_glows(in, cb, glows);
    cb.sspawn_n = {float(glows), switches_.clock_offset, switches_.debug ? 1.0f : 0.0f, 0.0f};
    if (rows_zero(cb)) put_world_rows(*in.view, cb);
    if (switches_.log && counter_ % 30 == 1)
        std::fprintf(stderr, "slime spawners: %zu listed, %u floor glows (t %.2f)\n", targets_.size(), glows, double(t));
}

void SpawnerScan::read_records(const SpawnerScanInput& in, float dt) {
    const scene::GuestRam& ram = *in.ram;
    const float t = in.time;
    const std::uint32_t count = ram.u32(object_table::kCount);
    const std::uint32_t base = ram.u32(object_table::kBase);
    // Returning here leaves all tracks unseen, so scan() then drops them.
    if (count < 1 || count > 4096 || !scene::GuestRam::valid(base, object_table::kRecordSize)) return;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t a = base + object_table::kRecordSize * i;
        if (!cached_in_ram(a, 0x7FFF29)) break;
        if (ram.u16(a + 0xAC) == 0xFFFF) continue;
        const std::uint32_t type = ram.u32(a);
        if (!cached_in_ram(type, 0x7FFFB1) || ram.u32(type) != 3) continue;
        const std::uint16_t kind = ram.u16(a + 0xC4);
        const std::int8_t size = std::int8_t(ram.u8(a + 0xCA));
        const std::uint32_t id = ram.u32(a + 4);
        if ((kind != 12 && kind != 21) || size < 1 || id == 0 || ram.u8(a + 0xB7) == 0xFF) continue;
        const float pos[3] = {ram.f32(a + 0x2C), ram.f32(a + 0x30), ram.f32(a + 0x34)};
        if (!std::isfinite(pos[0]) || !std::isfinite(pos[1]) || !std::isfinite(pos[2])) continue;
        const std::int16_t health = ram.i16(a + 0xCC);
        const std::uint8_t stage = std::uint8_t(std::int8_t(ram.u8(a + 0xC6)));
        const std::uint8_t variant = kind == 12 ? 3 : size >= 2 ? 1 : 2;

        // Address and id must both match: a record slot reused under a new id starts a new track,
        // and the old one ends as unseen.
        auto it = std::find_if(tracks_.begin(), tracks_.end(),
                               [&](const SspTrack& k) { return k.address == a && k.id == id; });
        SspTrack* track;
        if (it == tracks_.end()) {
            if (tracks_.size() >= 512) continue;
            SspTrack& k = tracks_.emplace_back();
            k.address = a;
            k.id = id;
            k.health = health;
            // A new track keeps its event times at -1e9, so first sight counts as neither spawn
            // nor damage. The peak starts at 1 or more because health is later divided by it.
            k.peak = std::max<std::int16_t>(health, 1);
            k.stage = stage;
            k.size = std::uint8_t(size);
            track = &k;
        } else {
            track = &*it;
            SspTrack& k = *track;
            if (health < k.health) k.damage_time = t;
            if (std::int8_t(stage) > std::int8_t(k.stage) || (k.health <= 1 && health >= k.health + 2))
                k.spawn_time = t;
            // Any rise in health makes the new value the peak: going from 4 to 6 under a peak of
            // 10 sets it to 6, and damage reads 0 again.
            k.peak = health > k.health ? std::max<std::int16_t>(health, 1) : std::max(k.peak, health);
            if (std::uint8_t(size) < k.size) {
                k.hit_time = t;
                // Fires at the position from the previous scan, as k.position is updated only
                // after these comparisons.
                if (in.splash) in.splash(k.position, 0.6f, counter_ ^ id);
            }
        }
        SspTrack& k = *track;
        k.health = health;
        k.stage = stage;
        k.size = std::uint8_t(size);
        k.variant = variant;
        std::copy(pos, pos + 3, k.position);
        k.seen = 1;
        const float target = t - k.damage_time < 0.3f ? 1.0f : 0.0f;
        // Flash rises at twice the rate it falls. With dt held to 0.1 the rate is at most 0.5, so
        // a step closes no more than half the gap and can't overshoot.
        const float rate = std::clamp((target > k.flash ? 5.0f : 2.5f) * dt, 0.0f, 1.0f);
        k.flash += (target - k.flash) * rate;

        SspTarget& out = targets_.emplace_back();
        out.id = id;
        out.variant = variant;
        out.size = std::min<std::uint8_t>(k.size, 3);
        out.flash_level = k.flash < 0 ? 0 : std::uint8_t(int(std::min(k.flash, 1.0f) * 7.0f + 0.5f));
        out.since_spawn = switches_.fixed_spawn >= 0 ? switches_.fixed_spawn : std::clamp(t - k.spawn_time, 0.0f, 99.0f);
        out.damage = std::clamp(1.0f - float(k.health) / float(std::max<std::int16_t>(k.peak, 1)), 0.0f, 1.0f);
        out.since_hit = switches_.fixed_hit >= 0 ? switches_.fixed_hit : std::clamp(t - k.hit_time, 0.0f, 99.0f);
    }
}

void SpawnerScan::floor_glows(const SpawnerScanInput& in, FrameCB& cb, std::uint32_t& glows) const {
    const ViewState& view = *in.view;
    struct Kept {
        const SspTrack* track;
        float score;
    };
    std::array<Kept, 8> kept{};
    std::size_t n = 0;
    for (const SspTrack& k : tracks_) {
        scene::Vec3 v;
        scene::mat_xform(view.view, {k.position[0], k.position[1], k.position[2]}, v);
        // Keeps points in a cone ahead of the camera, widened by 6: at depth 10, up to 20 sideways
        // and 17 up or down.
        if (v[2] < view.near_value || std::fabs(v[0]) > 6.0f + 1.4f * v[2] || std::fabs(v[1]) > 6.0f + 1.1f * v[2])
            continue;
        const float score = v[2] + 2.0f * std::fabs(v[0]);
        if (n < kept.size()) {
            kept[n++] = {&k, score};
            continue;
        }
        // With eight kept, a lower score replaces the worst one. Low scores are near and central:
        // depth 10 at 3 sideways scores 16.
        std::size_t worst = 0;
        for (std::size_t j = 1; j < n; ++j)
            if (kept[j].score > kept[worst].score) worst = j;
        if (score < kept[worst].score) kept[worst] = {&k, score};
    }
    const float t = in.time, t0 = switches_.clock_offset;
    for (std::size_t j = 0; j < n; ++j) {
        const SspTrack& k = *kept[j].track;
        const float s = float((k.id * 0x9E3779B1u) >> 8) / 16777216.0f;
        const float p = 0.5f + 0.5f * std::sin(1.15f * (t0 + t) + kTwoPi * s);
        const float base = 0.3f * p * p + 0.45f;
        const float flash_part = 0.55f * k.flash;
        const float d = std::clamp(1.0f - float(k.health) / float(std::max<std::int16_t>(k.peak, 1)), 0.0f, 1.0f);
        // Damage drives the flicker: d + d^3 runs from 0 to 2, so the cosine makes 12 turns
        // between full health and none, faster towards the end. The fourth power below narrows its
        // peaks.
        const float c = 0.5f + 0.5f * std::cos(kTwoPi * 6.0f * (d + d * d * d));
        const float spawn = std::max(0.0f, 0.9f * (1.0f - (t - k.spawn_time) / 1.4f));
        const float h = k.size == 1 ? 0.5f : k.size == 2 ? 0.8f : 1.0f;
        const float strength = spawn + h * (base + flash_part * c * c * c * c);
        cb.sspawn[2 * j] = {k.position[0], k.position[1], k.position[2], k.variant == 3 ? 2.4f : 2.0f};
        // At size 2, with no flash or recent spawn and the pulse at its top, strength is 0.8 *
        // 0.75 = 0.6, which gives red 0.156 and green 0.6.
        cb.sspawn[2 * j + 1] = {0.26f * strength, strength, 0.07f * strength, h};
    }
    glows = std::uint32_t(n);
}

}  // namespace qel::scene_render::rules
