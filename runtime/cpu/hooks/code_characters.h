// Code characters: the per-seat selection of the game's 26 hidden code
// characters on the select screen, and the HUD names that stand for their codes.
#pragma once

#include <array>
#include <cstdint>

// Bit p lets player seat p browse the code characters (4 bits used). Set by the
// play session between slices; it also resets the selection of a clear seat.
// process-wide: the game hooks' flags and state, which the generated code's hooks reach without a run
extern uint8_t qel_code_characters;

namespace qel::code_characters {

constexpr int kRecords = 26;

// Selection of each seat: -1 when not browsing, else 0..25, the row of the
// game's code-character table. Saved in machine checkpoints.
std::array<int32_t, 4>& state();

// The row whose three-letter code equals `code`: row[0] is the code, row[1..]
// the HUD names from longest to shortest, ended by a null pointer. Null when
// no row has this code.
const char* const* hud_names(const char* code);

// Copies at most 79 bytes of a HUD name and a NUL into the game's name buffer
// (guest physical 0x22BAF0), when guest RAM is large enough to hold it.
void store_hud_name(uint8_t* ram, uint64_t ram_size, const char* name);

}  // namespace qel::code_characters
