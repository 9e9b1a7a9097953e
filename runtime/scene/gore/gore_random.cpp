/*
 * Turns clock time and the facts of a death into repeatable seeds, and draws from a seeded
 * generator how the body comes apart.
 */
#include "runtime/scene/gore/gore_random.h"

#include <cmath>

namespace qel::gore {

uint32_t clock_ticks(double t, double per_second) {
    const double v = std::trunc(t * per_second);
    // Going through a signed 64-bit integer makes negative times wrap: -1 gives 0xFFFFFFFF.
    return (std::isfinite(v) && std::fabs(v) < 9e18) ? static_cast<uint32_t>(static_cast<int64_t>(v)) : 0u;
}

uint32_t death_seed(uint32_t kind, uint32_t slot, uint32_t deaths, float t) {
    const uint32_t ms = clock_ticks(t, 1000.0);
    uint32_t seed = kind * 0x9E3779B9u ^ slot * 0x85EBCA6Bu ^ (deaths * 0x27D4EB2Du + 0x27D4EB2Du) ^ ms;
    // XOR with a constant, except for the value it would turn into zero,
    // which would stall the xorshift.
    return seed == 0x517CC1B7u ? 0xA511E9B3u : seed ^ 0x517CC1B7u;
}

uint8_t death_style_for(float u, bool violent) {
    if (violent) {
        if (u < 0.35f) return 2;
        if (u < 0.55f) return 3;
        if (u < 0.75f) return 0;
        if (u < 0.9f) return 1;
        return 4;
    }
    if (u < 0.28f) return 0;
    if (u < 0.48f) return 1;
    if (u < 0.68f) return 2;
    if (u < 0.84f) return 3;
    return 4;
}

// Takes exactly two numbers, style first; changing that shifts every later draw from the same
// generator. A first draw of 0.5 gives style 3 when violent, otherwise 2.
DeathStyle draw_death_style(GoreRandom& random, bool violent) {
    DeathStyle d;
    d.style = death_style_for(random.next(), violent);
    d.scale = 0.86f + 0.42f * random.next();
    return d;
}

}  // namespace qel::gore
