// The passport codes held back for the game's 26 secret code characters: no
// hero created here and no code given to a party's hero gets one, so typing
// a hero's initials and code never selects a code character instead. The
// codes are read from the game's code-character table in guest RAM while the
// game runs; before it has run a built-in list stands in. Safe from any
// thread; the lock is never held while another module's is.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/profile/profile_hooks.h"

namespace qel::profile {

// The game's code-character table: 26 records of 36 bytes, the code that
// selects a record at +12 (up to three characters, NUL-ended when shorter).
inline constexpr std::uint32_t kCodeCharacterTable = 0x80152F4C;
inline constexpr std::uint32_t kCodeCharacterStride = 36, kCodeCharacterCodeAt = 12;
inline constexpr int kCodeCharacters = 26;

// The codes held back until the game's table has been read.
const std::vector<std::string>& built_in_reserved_codes();

bool reserved_code(const std::string& code);
// The codes held back now (a snapshot that later reads do not change).
std::shared_ptr<const std::set<std::string>> reserved_codes();
// Holds back exactly `codes` from now on (the game's table read later
// replaces them).
void set_reserved_codes(const std::vector<std::string>& codes);
// Back to the built-in list, as before the game ran.
void reset_reserved_codes();
// Reads the codes of the game's table; records whose code is not three
// digits are passed over, and a table without any such record (RAM the game
// has not filled yet) changes nothing. The number of codes held back when
// they changed, else -1. Run thread, once per slice.
int read_reserved_codes(console::Ram ram);

}  // namespace qel::profile
