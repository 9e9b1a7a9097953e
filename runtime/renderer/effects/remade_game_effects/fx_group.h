// The spawn group: one request to the GPU particle system to create a number
// of particles of one kind at one place this frame, and the seed hash that
// every effect source uses to give its groups their variety.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::effects {

// The particle kinds of the particle shader.
enum class FxKind : std::uint32_t {
    smoke = 0,           // heat above 0: fire-lit blast smoke
    flame = 1,           // heat above 1.05: explosion fireball
    ember = 2,           // ember or spark streak
    wisp = 3,            // spell wisp
    mote = 4,            // air mote or spore
    ash = 5,             // ash or leaf
    precipitation = 6,   // rain, snow or sand
    moth = 7,            // moth or firefly
    shock_ring = 8,      // flat ground shock ring
    core_flash = 9,      // core flash burst
    death_smoke = 10,    // heat above 0.5: lingering trail
    death_shadow = 11,   // shadow streak
    death_ghost = 12,    // ghost wisp
    blood_mist = 13,     // heat above 0.5: lingering low haze
    teleport_mist = 14,  // heat below 0.5 gathers, from 0.5 blooms outward
    teleport_ribbon = 15,
};

// The CPU image of the shader's Group record, uploaded as an array: the
// layout is fixed at 96 bytes.
struct FxGroup {
    float pos_radius[4];  // world position; spawn radius
    float vel_spread[4];  // base velocity (units/s); random speed in a random direction
    float col_heat[4];    // linear colour; heat
    float size_life[4];   // size; life (s); 0; 0
    float extra[4];       // opacity; pre-warm factor; 0; 0
    std::uint32_t kcfs[4];  // kind; count; first new particle (filled by the simulation); seed
};
static_assert(sizeof(FxGroup) == 96);
static_assert(offsetof(FxGroup, vel_spread) == 16 && offsetof(FxGroup, col_heat) == 32 &&
              offsetof(FxGroup, size_life) == 48 && offsetof(FxGroup, extra) == 64 && offsetof(FxGroup, kcfs) == 80);

// The summary of one particle system's newborn particles in one frame.
struct FxEvent {
    float position[3] = {};  // mean position of the newborn particles
    float size = 0;          // mean size / max(1, the view's x projection scale)
    float speed = 0;         // mean speed (units per game frame) * 3
    float colour[3] = {};    // mean colour, 0..1
    std::uint32_t count = 0;
    std::uint8_t element = 0;  // the particle system's element
};

// The avalanche function under every effect seed.
constexpr std::uint32_t fx_mix(std::uint32_t x) {
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    x *= 0x297A2D39u;
    x ^= x >> 15;
    return x;
}

// The frame counter's share of a seed.
constexpr std::uint32_t fx_frame_word(std::uint32_t frame) { return frame * 0xC2B2AE3Du + 0x4823032Du; }

// The seed of a group from two identifying words and the frame counter.
constexpr std::uint32_t fx_seed(std::uint32_t a, std::uint32_t b, std::uint32_t frame) {
    return fx_mix((a * 0x9E3779B1u) ^ (b * 0x85EBCA77u + 0xC1CF3FC3u) ^ fx_frame_word(frame));
}

// The seed of a source without a second word, with a salt of its own.
constexpr std::uint32_t fx_seed_salted(std::uint32_t id, std::uint32_t frame, std::uint32_t salt) {
    return fx_mix((id * 0x9E3779B1u) ^ fx_frame_word(frame) ^ salt);
}

}  // namespace qel::effects
