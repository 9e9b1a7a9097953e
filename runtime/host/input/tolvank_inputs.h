// Cabinet input words: the four pads turned into the words the board's input
// ports return (8-way or 49-way joysticks), with the per-run options that
// travel with them to the run thread.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/board/ioasic/player_inputs.h"
#include "runtime/host/input/pad_state.h"
#include "runtime/platform/input/analog_movement.h"

namespace qel {

// The board's port words (TolvankInputs: port0_word, port1_word, the 8-way
// bits per player in way8, the 49-way codes) plus what live input carries
// beside them. Defaults are those of map_pad_inputs.
struct CabinetInputs : TolvankInputs {
    std::array<AnalogMovement, 4> analog{};
    std::uint8_t unlock_characters = 0;
    std::uint8_t code_character_players = 0;   // player mask, 15 = all four
    std::uint8_t free_play = 0;
    std::uint8_t continue_countdown = 1;
    std::uint8_t console_saves = 0;
    std::uint8_t ingame_notifications = 1;
    float health_gold_cost = 0;
    std::uint8_t boss_pace = 0;                // 2 fast, 1 balanced, 0 otherwise
    std::uint8_t game_rate = 0;                // 2 uncapped, 1 "60", 0 otherwise
};

// Port 0 in each joystick mode (bit 13 clear selects 49-way).
inline constexpr std::uint16_t kPort0EightWay = 0x7fff;
inline constexpr std::uint16_t kPort0FortyNineWay = 0x5fff;

// Active-low port 1 bits of each player's coin and start.
inline constexpr std::array<std::uint16_t, 4> kPort1Coin{0x0001, 0x0002, 0x0080, 0x0100};
inline constexpr std::array<std::uint16_t, 4> kPort1Start{0x0004, 0x0020, 0x0200, 0x0400};
inline constexpr std::uint16_t kPort1Tilt = 0x0008;
inline constexpr std::uint16_t kPort1Test = 0x0010;
inline constexpr std::uint16_t kPort1Service = 0x0040;

// The 49-way code (0..111, 56 centred) of a stick value; `invert` for Y,
// whose code grows upward while SDL's Y grows downward.
std::uint8_t calibrate_axis49(std::int32_t value, bool invert);

// The 49-way code of a doubled, already oriented deflection d
// (-65536..65536), as calibrate_axis49 computes it.
std::uint8_t axis49_code(std::int32_t d);

// The cabinet words of four pads. Opposite directions held together cancel;
// a keyboard-only pad drives the 49-way codes from its direction bits.
CabinetInputs map_pad_inputs(const Pads& pads, bool fortynine_way);

}  // namespace qel
