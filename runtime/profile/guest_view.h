// Reads and writes of guest RAM through the bounded console::Ram view: a
// guest address is taken as the offset address AND 0x1FFFFFFF; reads outside
// the view give 0 and writes there are dropped. Values are little-endian.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/profile/profile_hooks.h"

namespace qel::console {

inline std::uint64_t guest_offset(std::uint32_t address) { return address & 0x1FFFFFFFu; }
inline bool inside(Ram ram, std::uint32_t address, std::uint64_t width) {
    return ram.begin != nullptr && guest_offset(address) + width <= ram.size;
}
inline std::uint8_t u8(Ram ram, std::uint32_t a) { return inside(ram, a, 1) ? ram.begin[guest_offset(a)] : 0; }
inline std::uint16_t u16(Ram ram, std::uint32_t a) {
    if (!inside(ram, a, 2)) return 0;
    const std::uint8_t* p = ram.begin + guest_offset(a);
    return std::uint16_t(p[0] | p[1] << 8);
}
inline std::uint32_t u32(Ram ram, std::uint32_t a) {
    if (!inside(ram, a, 4)) return 0;
    const std::uint8_t* p = ram.begin + guest_offset(a);
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline float f32(Ram ram, std::uint32_t a) {
    const std::uint32_t bits = u32(ram, a);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
inline void put8(Ram ram, std::uint32_t a, std::uint8_t v) {
    if (inside(ram, a, 1)) ram.begin[guest_offset(a)] = v;
}
inline void put16(Ram ram, std::uint32_t a, std::uint16_t v) {
    if (!inside(ram, a, 2)) return;
    std::uint8_t* p = ram.begin + guest_offset(a);
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline void put32(Ram ram, std::uint32_t a, std::uint32_t v) {
    if (!inside(ram, a, 4)) return;
    std::uint8_t* p = ram.begin + guest_offset(a);
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
inline void putf32(Ram ram, std::uint32_t a, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    put32(ram, a, bits);
}

// The game's player record of slot 0..3.
inline constexpr std::uint32_t kPlayerRecords = 0x8021E3F0, kPlayerStride = 0x964;
inline constexpr std::uint32_t player_record(unsigned slot) { return kPlayerRecords + kPlayerStride * slot; }

inline std::uint64_t sign_extended(std::uint32_t v) { return std::uint64_t(std::int64_t(std::int32_t(v))); }
// The context leads with the 32 general registers.
inline std::uint64_t* registers(recomp_context* ctx) { return reinterpret_cast<std::uint64_t*>(ctx); }

}  // namespace qel::console
