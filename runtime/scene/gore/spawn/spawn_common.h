// What the gore spawners share: the monster record they read (guest RAM, a
// saved copy or the boss's synthetic record), the element of a blow, the
// flight time of a drop and the small vector steps of their throws.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "runtime/scene/gore/gore_profiles.h"
#include "runtime/scene/gore/gore_state.h"
#include "runtime/scene/gore/gore_tracker.h"

namespace qel::gore::spawn {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

enum Element : uint8_t { none = 0, fire = 1, shock = 2, frost = 3, acid = 4 };

// A monster record's fields (872 bytes of the game's layout).
struct Body {
    const uint8_t* bytes = nullptr;
    template <class T>
    T at(uint32_t offset) const {
        T v;
        std::memcpy(&v, bytes + offset, sizeof(T));
        return v;
    }
    uint32_t kind() const { return at<uint32_t>(monster::kind); }
    float x() const { return at<float>(monster::position); }
    float y() const { return at<float>(monster::position + 4); }
    float z() const { return at<float>(monster::position + 8); }
    float raw_size() const { return at<float>(monster::size); }
    uint32_t source() const { return at<uint32_t>(monster::damage_source); }
};

// The element whose word (of the five at 0x22FE90) equals the damage source;
// `first` is 0 to consult all five words, 1 to skip word 0.
inline uint8_t element_of(const scene::GuestRam& ram, uint32_t source, int first) {
    for (int e = first; e < 5; ++e)
        if (ram.u32(guest::element_words + 4u * static_cast<uint32_t>(e)) == source) return static_cast<uint8_t>(e);
    return none;
}

// Seconds a drop launched upward at v from `height` needs to fall to `floor`
// under gravity g; 0 when the root's argument is not positive, never negative.
inline float fall_time(float v, float height, float floor, float g) {
    const float d = v * v + 2.0f * g * (height - floor);
    if (!(d > 0)) return 0.0f;
    return std::max((v + std::sqrt(d)) / g, 0.0f);
}

inline bool piece_is(GoreMaterial m, std::initializer_list<GoreMaterial> set) {
    for (GoreMaterial s : set)
        if (s == m) return true;
    return false;
}

inline void set3(float out[3], float x, float y, float z) { out[0] = x, out[1] = y, out[2] = z; }
inline void copy3(float out[3], const float in[3]) { out[0] = in[0], out[1] = in[1], out[2] = in[2]; }

// The speed kept at each bounce by the material of a piece.
inline float bounce_limit(GoreMaterial m) {
    switch (m) {
    case GoreMaterial::bone: return 0.44f;
    case GoreMaterial::wood: return 0.4f;
    case GoreMaterial::stone: return 0.3f;
    case GoreMaterial::ice: return 0.38f;
    case GoreMaterial::ecto:
    case GoreMaterial::slime: return 0.1f;
    case GoreMaterial::char_: return 0.28f;
    default: return 0.2f;
    }
}

// The piece kind of a body's fragments: by kind for flesh and ichor bodies,
// else by the profile's material.
inline uint8_t body_shape(uint32_t kind, GoreMaterial profile_material) {
    if (profile_material == GoreMaterial::flesh || profile_material == GoreMaterial::ichor) {
        if (kind == 1 || kind == 2 || kind == 24) return 6;
        if (kind == 0 || kind == 9) return 5;
        if (kind == 6 || kind == 10) return 7;
        return 0;
    }
    switch (profile_material) {
    case GoreMaterial::bone: return 1;
    case GoreMaterial::wood: return 2;
    case GoreMaterial::stone:
    case GoreMaterial::ice: return 3;
    case GoreMaterial::ecto:
    case GoreMaterial::slime: return 4;
    default: return 0;
    }
}

}  // namespace qel::gore::spawn
