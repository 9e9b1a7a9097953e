// The classification of one textured draw: whether it is an effect draw and
// what kind of effect, with the hero action codes and conditions it carries.
#pragma once

#include <cstdint>

namespace qel::spfx {

// A set of the hero action codes 0..127.
struct ActionSet {
    std::uint32_t words[4] = {};

    [[nodiscard]] bool empty() const { return (words[0] | words[1] | words[2] | words[3]) == 0; }
    // False for codes of 128 and above.
    [[nodiscard]] bool has(std::uint32_t code) const {
        return code < 128 && ((words[code >> 5] >> (code & 31)) & 1u) != 0;
    }
    void set(std::uint32_t code) {
        if (code < 128) words[code >> 5] |= 1u << (code & 31);
    }
};

inline constexpr std::uint8_t kClassNoLight = 0x01;
inline constexpr std::uint8_t kClassNoEmissive = 0x02;
inline constexpr std::uint8_t kClassHudOnly = 0x04;
inline constexpr std::uint8_t kClassIgnore = 0x08;
inline constexpr std::uint8_t kClassBoss = 0x10;
inline constexpr std::uint8_t kClassSlowPulse = 0x20;

inline constexpr std::uint8_t kContextNone = 0;
inline constexpr std::uint8_t kContextOwnerAction = 1;
inline constexpr std::uint8_t kContextOwnerCombo = 2;
inline constexpr std::uint8_t kContextOwnerTurbo = 3;

inline constexpr std::uint8_t kMaxAlternatives = 6;

struct ClassResult {
    std::uint8_t active = 0;
    std::uint8_t category = 0;  // Category
    std::uint8_t element = 0;   // Element
    std::uint8_t cls = 255;     // hero class 0..7, 255 none
    std::uint8_t slot = 255;    // player-slot colour 0..3, 255 none
    std::uint8_t tier = 0;
    std::uint8_t part = 0;    // part code of the effect map's registry, 0 none
    std::uint8_t weight = 0;  // 0..4
    std::uint16_t entry = 0;  // id of the rule that matched, 0 none
    ActionSet actions;
    std::uint8_t flags = 0;  // kClass* bits
    std::uint8_t context = kContextNone;
    std::uint8_t context_tier = 255;  // 255 any
    std::uint8_t context_part = 255;  // 255 any
    std::uint8_t alt_count = 0;
    std::uint16_t alts[kMaxAlternatives] = {};
    const char* part_name = nullptr;  // part name of a built-in rule; null for map entries
};

}  // namespace qel::spfx
