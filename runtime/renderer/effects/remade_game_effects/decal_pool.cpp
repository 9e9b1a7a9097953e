/*
 * Keeps a bounded set of ground decals and turns game effect events into new ones. An event picks
 * a kind and radius, fx_decal fills in the look and timing, and DecalPool::add merges the result
 * with a recent neighbour, stores it, or lets it replace the decal that ends soonest. age must run
 * with the current time to drop finished decals, while fading is worked out on demand from birth
 * and life. All times share one clock in seconds.
 */
#include "runtime/renderer/effects/remade_game_effects/decal_pool.h"

#include <algorithm>
#include <cmath>

namespace qel::effects {

namespace {

struct KindLook {
    float life, fade_out, fade_in;
    float tint[3];
    float opacity, glow, wet;
};

// Per kind: default life, fade-out, fade-in, tint, opacity, glow, wetness;
// the last row serves every kind without a pattern.
constexpr KindLook kLooks[9] = {
    {150, 30, 0.9f, {0.11f, 0.09f, 0.08f}, 0.88f, 1.0f, 0},     // scorch
    {110, 35, 0.12f, {0.36f, 0.04f, 0.04f}, 0.86f, 0, 1.0f},    // blood
    {80, 25, 0.12f, {0.42f, 0.66f, 0.16f}, 0.8f, 0.8f, 0.8f},   // acid
    {400, 90, 0.12f, {0.26f, 0.24f, 0.23f}, 0.92f, 0, 0},       // cracks
    {16, 9, 0.12f, {0.34f, 0.06f, 0.05f}, 0.8f, 0, 1.0f},       // footprint
    {2.6f, 1.2f, 0.18f, {0.55f, 0.35f, 1.0f}, 1.0f, 1.5f, 0},   // rune
    {120, 40, 0.12f, {0.62f, 0.85f, 1.0f}, 0.9f, 0.9f, 0},      // frost
    {40, 22, 0.12f, {0.55f, 0.58f, 0.62f}, 0.85f, 0, 1.0f},     // wet patch
    {60, 10, 0.12f, {0.2f, 0.2f, 0.2f}, 0.8f, 0, 0},            // other
};

// Sets only the look and the durations; birth, position and size are left alone, so it can be
// applied twice.
void apply(DecalDesc& d, const KindLook& k) {
    d.life = k.life;
    d.fade_out = k.fade_out;
    d.fade_in = k.fade_in;
    std::copy(k.tint, k.tint + 3, d.tint);
    d.opacity = k.opacity;
    d.glow = k.glow;
    d.wet = k.wet;
}

float end_of(const DecalDesc& d) { return d.birth + d.life; }

// The stored decal that ends first, the first one on ties.
std::vector<DecalDesc>::iterator first_to_end(std::vector<DecalDesc>& items) {
    return std::min_element(items.begin(), items.end(),
                            [](const DecalDesc& a, const DecalDesc& b) { return end_of(a) < end_of(b); });
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

// Scrambles the seed and maps 24 bits of the result onto a full turn in radians. The same seed
// gives the same angle each time.
float decal_angle(std::uint32_t seed) {
    std::uint32_t x = (seed * 0x9E3779B1u) ^ 0xCAD3F1CDu;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    x *= 0x297A2D39u;
    return static_cast<float>(((x >> 8) ^ (x >> 23)) & 0xFFFFFFu) * (1.0f / 16777216.0f) * 6.2831853f;
}

// Product of the two ramps, and zero outside the lifetime. Blood (life 110, fade-out 35) at age
// 92.5 has 17.5 s left and so fades to 0.5.
float decal_life_fade(const DecalDesc& d, float now) {
    const float a = now - d.birth;
    if (a < 0 || a >= d.life) return 0;
    // A fade time of zero means no ramp, which also avoids dividing by zero.
    const float in = d.fade_in > 0 ? clamp01(a / d.fade_in) : 1.0f;
    const float out = d.fade_out > 0 ? clamp01((d.life - a) / d.fade_out) : 1.0f;
    return in * out;
}

DecalDesc fx_decal(DecalKind kind, const float* pos, float radius, float birth, std::uint32_t seed) {
    DecalDesc d;
    apply(d, kLooks[8]);
    d.up = 0.5f;
    d.flip = 1;
    d.birth = birth;
    std::copy(pos, pos + 3, d.pos);
    d.radius = radius;
    d.kind = kind;
    // Seed 0 is replaced by 1, and the angle must be taken from the replaced value.
    d.seed = seed != 0 ? seed : 1;
    d.angle = decal_angle(d.seed);
    // Radius 1 gives 1.3, raised to 2.4; radius 3 gives 3.9.
    d.down = std::clamp(1.3f * radius, 2.4f, 5.0f);
    const auto k = static_cast<unsigned>(kind);
    if (k < 8) apply(d, kLooks[k]);
    // The scorch appears 0.7 s after its event, and decal_life_fade returns 0 until then. The
    // delay must stay below the 1 s that age allows for births in the future.
    if (kind == DecalKind::scorch) d.birth = birth + 0.7f;
    if (kind == DecalKind::footprint) d.down = 1.1f;
    return d;
}

// A capacity of at least 1 means a full pool is never empty, which add relies on when it picks a
// decal to replace.
DecalPool::DecalPool(std::uint64_t capacity) : capacity_(std::max<std::uint64_t>(capacity, 1)) {
    items_.reserve(static_cast<std::size_t>(capacity_));
}

bool DecalPool::add(const DecalDesc& d, float now) {
    // Written as negated tests so that NaN is refused as well.
    if (!(d.life > 0) || !(d.radius > 0)) return false;
    for (DecalDesc& e : items_) {
        // Only a same-kind decal born within 0.8 s can absorb the new one, and not if it is much
        // smaller: a stored radius of 0.5 cannot take in a new radius of 1.
        if (e.kind != d.kind || now - e.birth > 0.8f || e.radius < 0.6f * d.radius) continue;
        const float dx = e.pos[0] - d.pos[0], dz = e.pos[2] - d.pos[2];
        // Distance is measured on the ground plane. Radii 1 and 0.8 merge when their centres are
        // closer than 0.6.
        if (std::sqrt(dx * dx + dz * dz) >= 0.6f * std::max(d.radius, e.radius)) continue;
        if (std::fabs(e.pos[1] - d.pos[1]) >= 1.5f) continue;
        // The stored decal grows a little stronger but keeps its place, size and end time. Two
        // blood decals at 0.86 become one at 0.91.
        e.opacity = std::min(std::max(d.opacity, e.opacity) + 0.05f, 1.0f);
        e.glow = std::max(d.glow, e.glow);
        return true;
    }
    if (items_.size() < capacity_) {
        items_.push_back(d);
        return true;
    }
    auto first = first_to_end(items_);
    // In a full pool a newcomer that would end before all stored decals is refused; on a tie it
    // takes the place.
    if (end_of(*first) > end_of(d)) return false;
    *first = d;
    return true;
}

void DecalPool::evict_one() {
    if (!items_.empty()) items_.erase(first_to_end(items_));
}

void DecalPool::set_capacity(std::uint64_t capacity) {
    capacity_ = std::max<std::uint64_t>(capacity, 1);
    while (items_.size() > capacity_) evict_one();
}

// Returns the strongest wet decal at the point, not a sum, so overlapping puddles do not add up.
// Only the inner 0.7 of the radius counts, within 1.5 units of height.
float DecalPool::wetness_at(float x, float y, float z, float now) const {
    float best = 0;
    for (const DecalDesc& d : items_) {
        if (d.kind != DecalKind::blood && d.kind != DecalKind::acid && d.kind != DecalKind::wet_patch) continue;
        if (std::fabs(y - d.pos[1]) > 1.5f) continue;
        const float dx = x - d.pos[0], dz = z - d.pos[2];
        if (std::sqrt(dx * dx + dz * dz) > 0.7f * d.radius) continue;
        best = std::max(best, d.opacity * decal_life_fade(d, now));
    }
    return best;
}

void DecalPool::age(float t) {
    // Time that jumps back by more than 1 s clears the pool; smaller steps back are tolerated.
    if (last_time_ > t + 1) {
        items_.clear();
    } else {
        std::erase_if(items_, [t](const DecalDesc& d) { return d.birth > t + 1 || t >= d.birth + d.life; });
    }
    last_time_ = t;
}

std::uint32_t event_decal_seed(float x, float z, std::uint32_t frame) {
    // Positions are cut to steps of 1/64 unit. The cast goes through a signed integer because
    // converting a negative float straight to unsigned is undefined.
    const auto ix = static_cast<std::uint32_t>(static_cast<std::int32_t>(64.0f * x));
    const auto iz = static_cast<std::uint32_t>(static_cast<std::int32_t>(64.0f * z));
    return fx_seed(ix, iz, frame);
}

void fx_decal_from_event(DecalPool& pool, const FxEvent& e, float now, std::uint32_t frame) {
    const std::uint32_t s = event_decal_seed(e.position[0], e.position[2], frame);
    const float n = static_cast<float>(e.count);
    const auto lay = [&](DecalKind kind, float radius) {
        DecalDesc d = fx_decal(kind, e.position, radius, now, s);
        if (kind == DecalKind::rune) {
            // Scales the colour so that its brightest channel becomes 1, with 0.05 as the floor
            // against dividing by zero. Colour 0.2, 0.1, 0 gives tint 1, 0.5, 0.15.
            const float m = std::max({e.colour[0], e.colour[1], e.colour[2], 0.05f});
            for (int c = 0; c < 3; ++c) d.tint[c] = std::clamp(e.colour[c] / m, 0.15f, 1.0f);
            d.up = 0.8f;
        }
        pool.add(d, now);
    };
    switch (e.element) {
        case 1:
            // Count 3 with size 1 gives 0.75 + 0.36, a radius of 1.11.
            if (e.count > 2 || e.size >= 1) lay(DecalKind::scorch, std::clamp(0.75f * e.size + 0.12f * n, 0.45f, 1.6f));
            break;
        case 2:
            // The seed's top 24 bits act as a fraction from 0 to 1, so about 55 percent of such
            // events leave a scorch, repeatably for the same seed. The cracks below are decided
            // separately, so one event can lay both.
            if (e.count >= 4 && static_cast<float>(s >> 8) * (1.0f / 16777216.0f) < 0.55f)
                lay(DecalKind::scorch, std::clamp(0.04f * n + 0.3f, 0.35f, 0.8f));
            if (e.count > 8 && e.speed > 0.5f) lay(DecalKind::cracks, std::clamp(0.05f * n + 0.6f, 0.8f, 1.5f));
            break;
        case 3:
        case 7:
            if (e.count > 2) lay(DecalKind::rune, std::clamp(1.6f * e.size + 0.5f, 0.9f, 1.9f));
            break;
        case 4:
            if (e.count > 2) lay(DecalKind::acid, std::clamp(0.08f * n + 0.45f, 0.6f, 1.2f));
            break;
        case 5:
            if (e.count >= 4) lay(DecalKind::wet_patch, std::clamp(0.06f * n + 0.45f, 0.6f, 1.3f));
            break;
        case 6:
            if (e.count >= 2) lay(DecalKind::blood, std::clamp(0.1f * n + 0.3f, 0.4f, 1.4f));
            break;
        case 8:
            // Count 10 is the smallest that passes, giving a radius of 1.0.
            if (e.count > 9 && e.speed > 0.7f) lay(DecalKind::cracks, std::clamp(0.03f * n + 0.7f, 0.9f, 1.6f));
            break;
        case 9:
            if (e.count > 2) lay(DecalKind::frost, std::clamp(0.06f * n + 0.6f, 0.8f, 1.5f));
            break;
        default:
            break;
    }
}

}  // namespace qel::effects
