// 64-bit FNV-1a, the project's one content digest for cache keys and for the
// high-definition texture keys: for each byte, XOR it into the state, then
// multiply by the prime modulo 2^64. A digest starts from the offset basis
// and may be continued over several pieces by passing the state on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel {

constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

inline std::uint64_t fnv1a64(std::uint64_t state, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) state = (state ^ p[i]) * kFnvPrime;
    return state;
}

}  // namespace qel
