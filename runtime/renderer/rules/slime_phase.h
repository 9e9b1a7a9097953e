// The pulse phase of a slime pool or splat: a hash of the identifying word
// (the drawn node of an acid pool, the spawner's record id of a splat) so
// that neighbouring pools and splats do not pulse in step.
#pragma once

#include <cstdint>

namespace qel::scene_render::rules {

// A phase in [0, 1) from an identifying word.
constexpr float slime_phase(std::uint32_t id) {
    std::uint32_t x = id * 0x9E3779B1u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return float(x & 0xFFFFu) / 65536.0f;
}

}  // namespace qel::scene_render::rules
