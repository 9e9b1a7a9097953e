// Bounds-checked reads of guest RAM for the sound engine: a KSEG0 address A is
// read at offset A & 0x1FFFFFFF; bytes beyond the image read as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace qel {

class GuestRamView {
public:
    GuestRamView(unsigned char const* ram, std::size_t len) : ram_(ram), len_(ram ? len : 0) {}

    static std::uint32_t offset(std::uint32_t addr) { return addr & 0x1FFFFFFFu; }
    // Whether `size` bytes at `addr` lie inside the image.
    bool contains(std::uint32_t addr, std::size_t size) const {
        std::size_t o = offset(addr);
        return o <= len_ && size <= len_ - o;
    }
    // A pointer read from RAM is usable when its top bit is set and `size`
    // bytes of its record lie inside the image.
    bool usable(std::uint32_t ptr, std::size_t size) const { return (ptr & 0x80000000u) && contains(ptr, size); }

    std::uint32_t u32(std::uint32_t addr) const { return read<std::uint32_t>(addr); }
    std::int32_t i32(std::uint32_t addr) const { return read<std::int32_t>(addr); }
    std::int16_t i16(std::uint32_t addr) const { return read<std::int16_t>(addr); }
    std::uint16_t u16(std::uint32_t addr) const { return read<std::uint16_t>(addr); }
    std::uint8_t u8(std::uint32_t addr) const { return read<std::uint8_t>(addr); }
    float f32(std::uint32_t addr) const { return read<float>(addr); }
    // A zero-terminated string of at most `max` characters ("" when out of range).
    std::string str(std::uint32_t addr, std::size_t max) const {
        std::string s;
        if (!contains(addr, 1)) return s;
        std::size_t o = offset(addr);
        while (s.size() < max && o < len_ && ram_[o] != 0) s.push_back(static_cast<char>(ram_[o++]));
        return s;
    }
    std::size_t size() const { return len_; }

private:
    template <class T>
    T read(std::uint32_t addr) const {
        T v{};
        if (contains(addr, sizeof(T))) std::memcpy(&v, ram_ + offset(addr), sizeof(T));
        return v;
    }
    unsigned char const* ram_;
    std::size_t len_;
};

}  // namespace qel
