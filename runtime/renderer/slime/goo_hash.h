// The seed hash of the living goo: every slime, splat, spawner and acid pool
// seed comes from one 32-bit word through it, so that neighbouring pieces of
// goo never pulse or wobble in step.
#pragma once

#include <cstdint>

namespace qel::slime {

// A seed in [0, 1) from a word.
constexpr float goo_hash(std::uint32_t w) {
    w ^= w >> 15;
    w *= 0x2C1B3C6Du;
    w ^= w >> 12;
    return float(w & 0xFFFFu) / 65536.0f;
}

// The seed of an identifying word (a node, a record id): the word spread by
// the golden-ratio multiplier first.
constexpr float goo_seed(std::uint32_t id) { return goo_hash(id * 0x9E3779B1u); }

}  // namespace qel::slime
