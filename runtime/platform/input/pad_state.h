// Pad state: one pad position's buttons and left stick as the input code
// and the network lockstep pass them around (an array of four is the unit),
// with the action bits.
#pragma once

#include <array>
#include <cstdint>

namespace qel {

// Action bits of PadState::buttons and PadState::digital.
namespace pad_bits {
inline constexpr std::uint32_t kUp = 0x1;
inline constexpr std::uint32_t kDown = 0x2;
inline constexpr std::uint32_t kLeft = 0x4;
inline constexpr std::uint32_t kRight = 0x8;
inline constexpr std::uint32_t kAttack = 0x10;
inline constexpr std::uint32_t kMagic = 0x20;
inline constexpr std::uint32_t kTurbo = 0x40;
inline constexpr std::uint32_t kStart = 0x80;
inline constexpr std::uint32_t kCoin = 0x100;
inline constexpr std::uint32_t kDirections = 0xF;
inline constexpr std::uint32_t kAll = 0x1FF;
}  // namespace pad_bits

struct PadState {
    std::uint32_t buttons = 0;     // action bits, directions of the left stick included
    std::int16_t stick_x = 0;      // left stick as SDL reports it, positive right
    std::int16_t stick_y = 0;      // positive down
    std::uint8_t has_controller = 0;
    std::uint32_t digital = 0;     // action bits of key and button bindings only
    std::uint8_t options = 0;      // party options of the local pad: bit 1 smooth analog, bit 0 code characters
};

using Pads = std::array<PadState, 4>;

}  // namespace qel
