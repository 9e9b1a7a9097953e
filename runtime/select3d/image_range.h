// The one range rule of the hero image: a record of n bytes at a guest
// address is inside the image when it lies wholly within the cached segment
// 0x80000000..0x807FFFFF. Addresses are taken as 64-bit sums so that an
// offset added to a base cannot wrap into range.
#pragma once

#include <cstdint>

namespace qel::select3d {

inline bool in_image(uint64_t address, uint32_t n) {
    return address >= 0x80000000u && address + n <= 0x80800000u;
}

}  // namespace qel::select3d
