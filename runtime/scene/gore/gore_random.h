// The random numbers of gore: a 32-bit xorshift seeded per event, so that
// the gore of a sequence of frames is the same on every run.
#pragma once

#include <cstdint>

namespace qel::gore {

struct GoreRandom {
    uint32_t state = 0;

    uint32_t next_bits() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // A number in [0, 1): the next state scaled by 2^-32.
    float next() { return static_cast<float>(static_cast<double>(next_bits()) * (1.0 / 4294967296.0)); }
};

// Clock time t in seconds scaled by `per_second` and truncated, as the low
// 32 bits of a 64-bit integer; a clock that is not finite or beyond the
// range gives 0 rather than an undefined conversion.
uint32_t clock_ticks(double t, double per_second);

// The seed of a death in a slot at frame time t; `deaths` is the tracker's
// counter of spawned deaths. It is never the one value the mix maps to 0.
uint32_t death_seed(uint32_t kind, uint32_t slot, uint32_t deaths, float t);

// How a body comes apart (0..4) and the size factor of its gore.
struct DeathStyle {
    uint8_t style = 0;
    float scale = 1.0f;
};

// Style from u; violent deaths (a bursting kind or a strong blow) favour
// styles 2 and 3.
uint8_t death_style_for(float u, bool violent);
// Draws a style, then a scale 0.86 .. 1.28, from the generator.
DeathStyle draw_death_style(GoreRandom& random, bool violent);

}  // namespace qel::gore
