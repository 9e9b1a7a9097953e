// Ripple sources from the guest's hero and enemy records and the frame's
// impacts.
#include "runtime/renderer/frame/ripple_frame.h"

#include <algorithm>
#include <cmath>

namespace qel::scene_render {

namespace {

// Gathers ripple sources in an order that doubles as priority: heroes set the centre, enemies are
// then measured against that centre, and impacts take slots that remain. Hero and enemy records
// are read from guest memory at fixed addresses and strides, and a position that is not finite is
// skipped before it can spoil the mean. RippleClock carries the last variant and time between
// calls; the reset drawn from it has to be settled before the heroes, because only a reset adds
// their wakes.
constexpr uint32_t kHeroes = 0x21E3F0;
constexpr uint32_t kHeroStride = 0x964;
constexpr uint32_t kEnemyCount = 0x21CD28;
constexpr uint32_t kEnemies = 0x220BE4;
constexpr uint32_t kEnemyStride = 0x368;

void add(RippleFrame& r, uint32_t limit, float x, float z, float a, float b, float c, float d) {
    if (r.count >= limit) return;
    RippleSource& s = r.sources[r.count++];
    s.x = x, s.z = z;
    s.shape[0] = a, s.shape[1] = b, s.shape[2] = c, s.shape[3] = d;
}

}  // namespace

RippleFrame build_ripple_frame(const scene::GuestRam& ram, const RippleInput& in, RippleClock& clock) {
    RippleFrame r;
    const float t = in.time;
    r.time = t;
    r.rain = in.rain;
    // Without a previous frame the step is 1/60 s; a clock that ran backwards gives 0, and a long
    // stall gives at most 0.05.
    r.step = in.previous_time ? std::clamp(t - *in.previous_time, 0.0f, 0.05f) : 0.0166667f;
    if (!clock.seen_variant || clock.variant != in.level_variant) {
        r.reset = 1;
    } else if (clock.time >= 0) {
        r.reset = (t < clock.time - 0.5 || t - clock.time > 1.5) ? 1 : 0;
    }
    clock.seen_variant = true;
    clock.variant = in.level_variant;
    clock.time = t;

    float sum_x = 0, sum_z = 0;
    int heroes = 0;
    for (uint32_t j = 0; j < 4; ++j) {
        const uint32_t h = kHeroes + kHeroStride * j;
        if (ram.u32(h + 0xC8) != 1) continue;
        const float x = ram.f32(h + 0x34), z = ram.f32(h + 0x3C);
        if (!std::isfinite(x) || !std::isfinite(z)) continue;
        add(r, 32, x, z, 1.35f, 0.85f, 0.95f, 0.72f);
        sum_x += x, sum_z += z, ++heroes;
        if (!r.reset) continue;
        const float a = ram.f32(h + 0x44);
        const float sa = std::sin(a), ca = std::cos(a);
        if (!std::isfinite(sa) || !std::isfinite(ca)) continue;
        // Two perpendicular unit vectors. With a = 0 the wake points are (x + 0.28, z - 1.15), (x
        // - 0.28, z - 2.3) and (x + 0.28, z - 3.45), a zigzag.
        const float fx = -sa, fz = -ca, sx = ca, sz = -sa;
        add(r, 32, x + 1.15f * fx + 0.28f * sx, z + 1.15f * fz + 0.28f * sz, 0.85f, 0.4f, 0.71f, 0.35f);
        add(r, 32, x + 2.3f * fx - 0.28f * sx, z + 2.3f * fz - 0.28f * sz, 0.85f, 0.2f, 0.57f, 0.175f);
        add(r, 32, x + 3.45f * fx + 0.28f * sx, z + 3.45f * fz + 0.28f * sz, 0.85f, 0.13333334f, 0.43f,
            0.11666667f);
    }
    r.centre[0] = heroes ? sum_x / static_cast<float>(heroes) : in.camera_x;
    r.centre[1] = heroes ? sum_z / static_cast<float>(heroes) : in.camera_z;

    const uint32_t enemies = ram.u32(kEnemyCount);
    // Heroes fill at most 16 slots, four each on a reset, and enemies stop at 28, so impacts
    // always have four left.
    if (enemies != 0 && r.count < 28) {
        for (uint32_t k = 0; k < std::min(enemies, 48u) && r.count < 28; ++k) {
            const uint32_t e = kEnemies + kEnemyStride * k;
            if (ram.u32(e + 0x68) == 0) continue;
            const float x = ram.f32(e), z = ram.f32(e + 8);
            if (!std::isfinite(x) || !std::isfinite(z)) continue;
            const float dx = x - r.centre[0], dz = z - r.centre[1];
            // 484 is 22 squared, which spares a square root.
            if (dx * dx + dz * dz <= 484) add(r, 28, x, z, 1.15f, 0.65f, 0.8f, 0.55f);
        }
    }
    if (in.impacts) {
        for (const RippleImpact& i : *in.impacts) {
            const float age = t - i.time;
            if (age >= 0 && age < 0.25f) add(r, 32, i.x, i.z, 2.2f, 1.1f, 0.9f, 0.95f);
        }
    }
    return r;
}

std::array<float, 4> ripple_grid_constants(bool active, int32_t origin_x, int32_t origin_z) {
    if (!active) return {0, 0, 0, 0};
    // The span of 48 is 256 cells of 0.1875; an origin of -128 cells becomes -24.
    return {static_cast<float>(origin_x) * 0.1875f, static_cast<float>(origin_z) * 0.1875f, 1.0f / 48, 1};
}

}  // namespace qel::scene_render
