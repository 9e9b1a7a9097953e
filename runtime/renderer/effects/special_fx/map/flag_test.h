// A test of one hero state word, used by conditional map entries and by
// trigger rules.
#pragma once

#include <cstdint>

namespace qel::spfx {

inline constexpr std::uint8_t kWordPower = 0;
inline constexpr std::uint8_t kWordState = 1;
inline constexpr std::uint8_t kWordWeapon = 2;

struct FlagTest {
    std::uint8_t word = kWordWeapon;  // 0 power word, 1 state word, 2 (or more) weapon word
    std::uint32_t mask = 0;           // 0: never usable
    std::uint32_t none = 0;           // bits that must all be clear
    bool all = false;                 // every mask bit (true) or any (false)

    [[nodiscard]] bool passes(std::uint32_t value) const {
        if (mask == 0 || (value & none) != 0) return false;
        return all ? (value & mask) == mask : (value & mask) != 0;
    }
};

}  // namespace qel::spfx
