// The quantities of one death that the death gore and its fragments share:
// the body, its profile and element, the derived sizes, flags and counts,
// the style factors, the kept body points and the death's generator.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/scene/gore/gore_random.h"
#include "runtime/scene/gore/spawn/spawn_common.h"

namespace qel::gore {

struct DeathContext {
    spawn::Body body;
    const GoreProfile* profile = nullptr;
    uint32_t kind = 0;
    float size = 2.0f;
    float pos[3] = {};
    uint8_t element = spawn::none;
    GoreMaterial material = GoreMaterial::flesh;
    float fluid[3] = {};
    float chunk[3] = {};
    bool bursting = false, charred = false, big = false, heavy = false, bleeds = false, wet = false, boss = false;
    float gore_scale = 1.0f;
    float G = 1.0f, S = 1.0f;
    float t0 = 0;
    float F = 0;
    float blow_angle = 0;
    float dir[2] = {};
    float bs = 0;
    int L = 2;
    uint32_t chunks = 0, drops = 0;
    float H = 1, V = 1;
    int K = 3;
    int extra_streams = 0;
    uint8_t style = 0;
    float scale = 1.0f;
    bool large = false;  // throws the full fragment count
    std::array<float, 96 * 3> points{};
    uint32_t point_count = 0;
    float centre[3] = {};
    GoreRandom random;

    float u() { return random.next(); }
    uint32_t raw() { return random.next_bits(); }
    // The level multiplier of drop and fragment counts.
    uint32_t M(uint32_t n) const {
        switch (L) {
        case 1: return (5 * n + 2) / 4;
        case 3: return (7 * n + 1) / 2;
        case 4: return (15 * n + 1) / 2;
        default: return 2 * n;
        }
    }
    const float* point(uint32_t i) const { return &points[3 * (i % point_count)]; }
    // The centre (of the body points; without any, at `share` of the size
    // above the feet).
    void centre_at(float share, float out[3]) const {
        for (int c = 0; c < 3; ++c) out[c] = centre[c];
        if (point_count == 0) out[1] = pos[1] + share * size;
    }
    // The extra birth delay of a boss's i-th element.
    float boss_delay(uint32_t i) const {
        static constexpr float kDelay[3] = {0.0f, 0.22f, 0.48f};
        return boss ? kDelay[i % 3] : 0.0f;
    }
};

// Horizontal velocity (vx, vz) of something thrown at angle a with speed h
// from a body point p (null: none): part random, part away from the centre.
void outward(const DeathContext& d, const float* p, float a, float h, float& vx, float& vz);
// Turns a throw of speed h toward the blow: with probability 0.72F it follows
// the blow, else what runs against it is removed 1.3-fold and it slows to 0.8.
void throw_with_blow(DeathContext& d, float& vx, float& vz, float h);

}  // namespace qel::gore
