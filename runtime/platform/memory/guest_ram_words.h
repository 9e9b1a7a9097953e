// Guest RAM words by RAM offset, little-endian and bounds-checked: a read
// that reaches beyond the RAM yields 0 and a write there changes nothing.
// The host reads the game's own variables this way at fixed offsets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel {

class GuestRamWords {
public:
    GuestRamWords(const std::uint8_t* ram, std::uint64_t size) : ram_(ram), size_(ram ? size : 0) {}

    bool holds(std::uint64_t offset, std::uint64_t width) const { return offset <= size_ && width <= size_ - offset; }
    std::uint32_t read(std::uint64_t offset, unsigned width) const {
        if (!holds(offset, width)) return 0;
        std::uint32_t v = 0;
        for (unsigned i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(ram_[offset + i]) << (8 * i);
        return v;
    }
    std::uint32_t u32(std::uint64_t offset) const { return read(offset, 4); }
    std::uint32_t u16(std::uint64_t offset) const { return read(offset, 2); }
    std::uint32_t u8(std::uint64_t offset) const { return read(offset, 1); }

private:
    const std::uint8_t* ram_;
    std::uint64_t size_;
};

inline void set_guest_ram_u32(std::uint8_t* ram, std::uint64_t size, std::uint64_t offset, std::uint32_t v) {
    if (ram == nullptr || offset > size || size - offset < 4) return;
    for (unsigned i = 0; i < 4; ++i) ram[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace qel
