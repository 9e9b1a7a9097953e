// Game status word: what the game is doing (title, play, free and playing
// seats, credits), folded from a handful of fixed words of its RAM after each
// slice, for the PC layer that does not understand the game's program.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel {

class Machine;

// Bits of the status word.
namespace game_status_bits {
constexpr std::uint32_t kValid = 0x80000000u;
constexpr std::uint32_t kSeatOpen0 = 1u << 0;      // seats 0..3: bits 0..3
constexpr std::uint32_t kSeatPlaying0 = 1u << 4;   // seats 0..3: bits 4..7
constexpr std::uint32_t kTitleReady = 1u << 8;
constexpr std::uint32_t kInPlay = 1u << 9;
constexpr std::uint32_t kFreePlay = 1u << 10;
constexpr unsigned kCreditsShift = 16;             // bits 16..23, 0..255
}  // namespace game_status_bits

// The status word of guest RAM `ram` of `size` bytes; reads beyond the RAM
// yield 0. `hiding_start_up` (a fast boot hides the game's start-up) keeps
// the title-ready bit clear.
std::uint32_t game_status(const std::uint8_t* ram, std::size_t size, bool hiding_start_up);

// The same over the machine's guest RAM; changes nothing.
std::uint32_t game_status(const Machine& machine, bool hiding_start_up);

}  // namespace qel
