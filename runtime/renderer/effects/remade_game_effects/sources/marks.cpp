/*
 * Builds DecalDesc records from three sources and adds them to ctx.decals, with births timed
 * against fx.now. Pools are held to one mark per key by the set fx.pool_marks in the effect frame.
 * Hero steps combine the decals' own wetness with the gore pools at the hero's place, and a print
 * is laid when the tracker reports a step. The test pattern works from the view and a floor height
 * alone: it shoots rays through fixed screen points and puts a decal where each one meets the
 * floor.
 */
#include "runtime/renderer/effects/remade_game_effects/sources/marks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "runtime/renderer/effects/remade_game_effects/footprints.h"

namespace qel::effects {

namespace {

// Going through int32 gives a negative value its two's-complement word, so -1.5 becomes
// 0xFFFFFFFF; casting a negative float straight to unsigned is undefined. The value must fit in an
// int32.
std::uint32_t trunc_word(float v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(v)); }

// Casts the view ray through game-screen point (sx, sy) onto the plane
// y = floor; false when the ray runs along the plane or the hit is behind.
bool cast_to_floor(const TestView& v, float sx, float sy, float floor, float* hit) {
    // The ray is built at view depth 1, so the t found below is the depth of the hit. With the
    // default view, sx = 320 gives a sideways part of 0.
    const float d[3] = {(sx - (v.x_centre + v.wide_offset)) / v.x_scale, (sy - v.y_centre) / v.y_scale, 1};
    const auto& m = v.view_to_world;
    float dir[3], org[3];
    for (int i = 0; i < 3; ++i) {
        dir[i] = m[i][0] * d[0] + m[i][1] * d[1] + m[i][2] * d[2];
        org[i] = m[i][3];
    }
    if (std::fabs(dir[1]) <= 0.0001f) return false;
    const float t = (floor - org[1]) / dir[1];
    // Written as a negated test so that a NaN t is refused along with hits behind the camera.
    if (!(t > 0)) return false;
    for (int i = 0; i < 3; ++i) hit[i] = org[i] + dir[i] * t;
    return true;
}

struct TestDecal {
    DecalKind kind;
    float u, v, radius;
};
// Here u and v are fractions of the game screen, v counted from the bottom, and the radius is
// multiplied by 1.7 when laid.
constexpr TestDecal kTestDecals[] = {
    {DecalKind::scorch, 0.42f, 0.34f, 2.4f}, {DecalKind::blood, 0.54f, 0.34f, 2.0f},
    {DecalKind::acid, 0.66f, 0.34f, 1.8f},   {DecalKind::cracks, 0.78f, 0.34f, 2.4f},
    {DecalKind::rune, 0.42f, 0.52f, 2.2f},   {DecalKind::frost, 0.54f, 0.52f, 2.0f},
    {DecalKind::wet_patch, 0.66f, 0.52f, 1.8f},
};

// Flips v into the 384-line screen and keeps it 5% off both edges: 0.34 gives about 253, anything
// below 0.05 gives 364.8 and anything above 0.95 gives 19.2.
float screen_y(float v) { return (v < 0.05f ? 0.95f : 1 - std::min(v, 0.95f)) * 384; }

}  // namespace

// The seed fills the high word and a hash of x and z in steps of 1/32 unit the low word, so a pool
// that shifts to another step counts as new. Height does not enter the key.
std::uint64_t pool_mark_key(const GorePoolRec& p) {
    const std::uint32_t place = (trunc_word(32 * p.position[0]) * 31u) ^ trunc_word(32 * p.position[2]);
    return (static_cast<std::uint64_t>(p.seed) << 32) | place;
}

void stamp_pool_marks(FxSourceContext& ctx, std::span<const GorePoolRec> pools) {
    if (!ctx.gates.decal_events) return;
    EffectFrame& fx = ctx.fx;
    for (const GorePoolRec& p : pools) {
        // The key is recorded before the decal is built, so one pool gets one attempt while its
        // key is remembered.
        if (!fx.pool_marks.insert(pool_mark_key(p)).second) continue;
        DecalKind kind = DecalKind::scorch;
        bool tinted = false;
        // Blood and acid take the pool's own colour; the other kinds keep the tint fx_decal gave
        // them. Materials not listed, such as 8, stay scorch.
        switch (p.material) {
            case 0: kind = DecalKind::blood, tinted = true; break;
            case 1:
            case 7: kind = DecalKind::acid, tinted = true; break;
            case 2:
            case 3:
            case 4: kind = DecalKind::cracks; break;
            case 5: kind = DecalKind::frost; break;
            case 6:
            case 9: kind = DecalKind::rune; break;
            default: break;
        }
        DecalDesc d = fx_decal(kind, p.position, 1.5f * std::max(p.radius_x, p.radius_z), fx.now, p.seed);
        d.angle = p.angle;
        // Faint pools still leave a visible mark: alpha 0.2 gives 0.22, raised to 0.4, while alpha
        // 0.9 gives 0.99, cut to 0.95.
        d.opacity = std::clamp(1.1f * p.alpha, 0.4f, 0.95f);
        if (tinted) {
            for (int i = 0; i < 3; ++i) d.tint[i] = std::clamp(1.2f * p.colour[i] + 0.03f, 0.02f, 0.9f);
        }
        ctx.decals.add(d, fx.now);
    }
    // Bounds the set. After a clear, pools still in the record are stamped again on the next call.
    if (fx.pool_marks.size() > 4096) fx.pool_marks.clear();
}

void feed_footprints(FxSourceContext& ctx, FootprintTracker& tracker, std::span<const HeroSighting> heroes,
                     std::span<const GorePoolRec> gore_pools) {
    if (!ctx.gates.decal_events) return;
    EffectFrame& fx = ctx.fx;
    for (const HeroSighting& h : heroes) {
        if (h.id == 0 || !h.found) continue;
        const float x = h.pos[0], y = h.pos[1], z = h.pos[2];
        float wet = ctx.decals.wetness_at(x, y, z, fx.now);
        float colour[3] = {0.34f, 0.06f, 0.05f};
        bool coloured = false;
        for (const GorePoolRec& p : gore_pools) {
            if (!(p.material == 0 || p.material == 1 || p.material == 6 || p.material == 7)) continue;
            const float ex = (x - p.position[0]) / (0.78f * p.radius_x);
            const float ez = (z - p.position[2]) / (0.78f * p.radius_z);
            // The hero must be inside the inner 78% of the pool's ellipse, taken along the world
            // axes without p.angle, and within 1.5 units of its height. A zero radius divides to
            // infinity or NaN, and the negated test refuses both.
            if (!(ex * ex + ez * ez < 1) || !(std::fabs(y - p.position[1]) <= 1.5f)) continue;
            const float a = std::min(p.alpha, 1.0f);
            // The wettest source wins. A pool replaces the decals' wetness or an earlier pool when
            // it is at least as strong, and brings its colour with it.
            if (!(a >= wet)) continue;
            wet = a;
            for (int i = 0; i < 3; ++i) colour[i] = std::clamp(0.95f * p.colour[i] + 0.02f, 0.02f, 0.9f);
            coloured = true;
        }
        // A null colour means that no gore pool set the wetness.
        const Footprint step = tracker.update(h.id, x, y, z, wet, fx.now, coloured ? colour : nullptr);
        if (!step.emit) continue;
        // Hero id and frame counter both enter the seed, so prints differ between heroes and
        // between steps.
        DecalDesc d = fx_decal(DecalKind::footprint, step.pos, 0.36f, fx.now,
                               fx_mix((h.id * 0x9E3779B1u) ^ (fx.frame_counter * 0x85EBCA77u + 0xC1CF3FC3u) ^
                                      0x4823032Du));
        d.angle = step.angle;
        d.flip = step.side;
        d.down = 1.1f;
        d.up = 0.5f;
        d.life = 16;
        d.fade_out = 9;
        d.fade_in = 0.12f;
        std::copy(step.colour, step.colour + 3, d.tint);
        // The floor of 0.215 is 0.86 * 0.25, so opacity does not jump at the threshold; a strength
        // of 0.5 gives 0.43.
        d.opacity = step.strength < 0.25f ? 0.215f : 0.86f * std::min(step.strength, 1.0f);
        d.glow = 0;
        d.wet = 1;
        ctx.decals.add(d, fx.now);
    }
}

float test_floor(std::span<const FloorProbe> objects, const float* target, float extra_y) {
    bool any = false;
    float low = 0;
    for (const FloorProbe& o : objects) {
        const float dx = o.pos[0] - target[0], dz = o.pos[2] - target[2];
        // The distance is horizontal only, 81 being 9 squared; height is left out because the loop
        // is looking for the lowest object.
        if (!(dx * dx + dz * dz < 81) || !(o.radius > 0 && o.radius < 12)) continue;
        if (!any || o.pos[1] < low) low = o.pos[1];
        any = true;
    }
    return (any ? low - 0.2f : target[1] - 1.5f) + extra_y;
}

void lay_test_pattern(FxSourceContext& ctx, const TestView& view, float floor, std::uint32_t count) {
    // One repetition can lay up to 13 decals, so this test keeps repeated calls from piling up
    // copies.
    if (ctx.decals.items().size() > 3) return;
    const float now = ctx.fx.now;
    const auto lasting = [&](DecalDesc& d) {
        d.down = 14;
        d.up = 3;
        // Starting at age 5 puts any shorter fade-in, such as the prints' 0.12, already behind.
        d.birth = now - 5;
        d.life = 100000;
        d.fade_out = 1;
    };
    for (std::uint32_t n = 0; n < count; ++n) {
        for (const TestDecal& t : kTestDecals) {
            // Repetitions run in rows of eight. The first keeps the table's place; n = 1 shifts u
            // by 0.04 - 0.14 = -0.10, and n = 8 starts a new row, 0.07 higher on the screen.
            const float u = std::clamp(static_cast<float>(n % 8) * 0.04f + (n == 0 ? 0.0f : -0.14f) + t.u, 0.05f,
                                       0.95f);
            const float v = static_cast<float>(n / 8) * 0.07f + t.v;
            float hit[3];
            if (!cast_to_floor(view, u * view.game_width, screen_y(v), floor, hit)) continue;
            const std::uint32_t seed = fx_mix((trunc_word(100 * t.u) * 0x9E3779B1u) ^ (n * 0xC2B2AE3Du + 0x15A06A5Eu) ^
                                              (trunc_word(100 * t.v) * 0x85EBCA77u + 0xC1CF3FC3u));
            DecalDesc d = fx_decal(t.kind, hit, 1.7f * t.radius, now, seed);
            lasting(d);
            if (t.kind == DecalKind::scorch) d.glow = 1.2f;
            ctx.decals.add(d, now);
        }
    }
    // The trail climbs the screen from v 0.46 to 0.635, alternating sides around u = 0.8, with the
    // flip following the side and opacity falling from 0.9 to 0.4.
    for (int i = 0; i < 6; ++i) {
        const bool even = i % 2 == 0;
        float hit[3];
        if (!cast_to_floor(view, (even ? 0.788f : 0.812f) * view.game_width, screen_y(0.46f + 0.035f * i), floor,
                           hit)) {
            continue;
        }
        DecalDesc d = fx_decal(DecalKind::footprint, hit, 0.9f, now, 90u + static_cast<std::uint32_t>(i));
        lasting(d);
        d.angle = std::numbers::pi_v<float>;
        d.fade_in = 0.12f;
        d.tint[0] = 0.34f, d.tint[1] = 0.06f, d.tint[2] = 0.05f;
        d.opacity = 0.9f - 0.1f * static_cast<float>(i);
        d.glow = 0;
        d.wet = 1;
        d.flip = even ? -1.0f : 1.0f;
        ctx.decals.add(d, now);
    }
}

}  // namespace qel::effects
