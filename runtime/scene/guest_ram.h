// GuestRam: a read-only view of one 8 MiB guest RAM image (the live RAM on the
// run thread, or a snapshot travelling with a frame), and the one range rule
// every scene reader applies before it follows a guest pointer.
#pragma once

#include <cstdint>
#include <cstring>

namespace qel::scene {

constexpr uint32_t kGuestRamSize = 0x800000;

struct GuestRam {
    const uint8_t* base = nullptr;

    // A guest pointer to a record of n bytes is usable only when it is a
    // kernel-segment address (bit 31) and the whole record lies inside RAM.
    static bool valid(uint32_t pointer, uint32_t n) {
        return (pointer & 0x80000000u) != 0 && uint64_t{pointer & 0x7FFFFFFFu} + n <= kGuestRamSize;
    }
    static uint32_t offset(uint32_t pointer) { return pointer & 0x7FFFFFFFu; }

    // Reads at a RAM byte offset (or a guest pointer: bit 31 is dropped). The
    // caller has applied the range rule; RAM is little-endian like the host.
    template <class T>
    T at(uint32_t address) const {
        T v;
        std::memcpy(&v, base + offset(address), sizeof(T));
        return v;
    }
    uint32_t u32(uint32_t address) const { return at<uint32_t>(address); }
    int32_t i32(uint32_t address) const { return at<int32_t>(address); }
    uint16_t u16(uint32_t address) const { return at<uint16_t>(address); }
    int16_t i16(uint32_t address) const { return at<int16_t>(address); }
    uint8_t u8(uint32_t address) const { return base[offset(address)]; }
    float f32(uint32_t address) const { return at<float>(address); }
    void copy(void* out, uint32_t address, uint32_t n) const { std::memcpy(out, base + offset(address), n); }
};

}  // namespace qel::scene
