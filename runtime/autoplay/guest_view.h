// The auto-player's window on guest RAM: little-endian reads and writes at
// cached kernel-segment addresses, every one bounds-checked against the RAM
// size. A read outside RAM yields 0, a float that is not finite reads as 0,
// and a write outside RAM or without write access is skipped.
#pragma once

#include <cstdint>

namespace qel::autoplay {

inline constexpr std::uint32_t kKseg0 = 0x80000000u;

// A guest pointer is trusted only inside the cached kernel segment's 8 MiB.
inline bool usable_pointer(std::uint32_t address) { return address >= 0x80000000u && address <= 0x807FFFFFu; }

struct GuestView {
    const std::uint8_t* ram = nullptr;
    std::uint64_t size = 0;
    std::uint8_t* write = nullptr;  // set only while the bot may write guest RAM

    // Whether `bytes` bytes at RAM offset `offset` all lie inside RAM.
    bool has_offset(std::uint64_t offset, std::uint64_t bytes) const {
        return ram && offset <= size && bytes <= size - offset;
    }
    // The same for a cached kernel-segment address (an address below the
    // segment lies outside RAM).
    bool has(std::uint32_t address, std::uint64_t bytes) const {
        return address >= kKseg0 && has_offset(address - kKseg0, bytes);
    }

    std::uint32_t u32_at(std::uint64_t offset) const;
    std::uint32_t u32(std::uint32_t address) const { return address >= kKseg0 ? u32_at(address - kKseg0) : 0; }
    std::int32_t i32(std::uint32_t address) const { return static_cast<std::int32_t>(u32(address)); }
    std::int16_t i16(std::uint32_t address) const;
    std::uint8_t u8(std::uint32_t address) const;
    float f32(std::uint32_t address) const;

    void put_u32_at(std::uint64_t offset, std::uint32_t value) const;
    void put_u32(std::uint32_t address, std::uint32_t value) const {
        if (address >= kKseg0) put_u32_at(address - kKseg0, value);
    }
    void put_f32(std::uint32_t address, float value) const;
};

}  // namespace qel::autoplay
