// The budget tables the director, the lights, the accents and the layers
// share: per weight class (0 ambient … 4 finisher) and per effect level.
#pragma once

#include <cstdint>

namespace qel::spfx {

struct WeightBudget {
    const char* name;
    float light_min;  // light weight at intensity 0
    float light_max;  // light weight at intensity 1
    float light_radius;  // in world units
    std::uint32_t particles;       // per emitter at the normal level
    std::uint32_t particles_high;  // per emitter at the high level
    std::uint8_t soft;             // counts half in the cover estimate
    std::uint8_t rank;
    std::uint32_t ring_frames;  // younger than this many 1/60 s asks for a ring
    float decal_scale;
    float decal_life;  // seconds
    std::uint32_t flash_frames;
    float flash_strength;
    float kick_strength;
    float reserve;
};

inline constexpr WeightBudget kBudget[5] = {
    {"W0 ambient", 0.15f, 0.4f, 1.5f, 4, 12, 1, 0, 0, 0.0f, 0.0f, 0, 0.0f, 0.0f, 0.0f},
    {"W1 light", 0.5f, 0.5f, 2.5f, 10, 30, 1, 0, 0, 0.0f, 0.0f, 0, 0.0f, 0.0f, 0.5f},
    {"W2 medium", 1.0f, 1.0f, 4.0f, 40, 120, 0, 1, 4, 1.0f, 4.0f, 0, 0.0f, 0.0f, 1.0f},
    {"W3 heavy", 1.8f, 1.8f, 6.0f, 90, 260, 0, 2, 6, 2.0f, 6.0f, 2, 0.15f, 0.3f, 1.4f},
    {"W4 finisher", 3.0f, 3.0f, 9.0f, 180, 520, 0, 3, 10, 3.0f, 10.0f, 3, 0.25f, 0.6f, 1.8f},
};

struct LevelCaps {
    float lights;  // sum of light weights
    std::uint32_t shadowed;
    std::uint32_t particles;
    float cover;  // screen fraction
    std::uint32_t rings;
    std::uint32_t decals;
    float reserve;
};

inline constexpr LevelCaps kCaps[2] = {
    {4.0f, 0, 8192, 0.12f, 2, 32, 0.25f},
    {6.0f, 4, 24576, 0.18f, 4, 64, 0.25f},
};

inline constexpr float kGainL1[5] = {0.30f, 0.45f, 0.65f, 0.85f, 1.05f};
inline constexpr float kBright[5] = {0.45f, 0.60f, 0.75f, 0.90f, 1.0f};
inline constexpr float kFloorTarget[5] = {0.00014f, 0.00017f, 0.0026f, 0.008f, 0.014f};
inline constexpr float kW4Floor = 0.6f;
// Emissive gain of an effect draw by weight.
inline constexpr float kGain[5] = {0.3f, 0.45f, 0.65f, 0.85f, 1.05f};

[[nodiscard]] inline std::uint32_t weight_class(std::uint32_t weight) { return weight > 4 ? 4 : weight; }

}  // namespace qel::spfx
