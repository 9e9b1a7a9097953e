// Heroes entered at the game's code entry on this PC, kept in heroes.txt in
// the save folder: initials, code, the time of the last use and the player
// slot the hero last played in. Once per slice the run thread records every
// hero a player entered at the cabinet and rewrites the file when the list
// changed. From the list the game's entry can also be typed for a player: a
// player bound to a slot gets that slot's hero entered, and a player who
// typed initials gets the code of the most recently used hero with them, or
// a fresh code. Process-wide; the list and the automatic entries each have
// their own lock, never held together.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/profile/profile_hooks.h"

namespace qel::console {

// The most of heroes.txt that is read.
inline constexpr std::uint64_t kHeroesFileLimit = 16ull << 20;

struct HeroEntry {
    std::string initials;       // three of "_" and A..Z, not all "_"
    std::string code;           // three digits
    std::uint64_t last_use = 0; // seconds since 1970
    std::int32_t slot = -1;     // 0..3, -1 none
};

struct EntryNote {
    std::int32_t player = 0;
    std::string initials;
    bool continues = false;  // a known hero's code was entered, not a new one
};

// Opens the list at `path` (empty: never written) and reads it; a file that
// cannot be read gives an empty list. Never writes.
void heroes_open(const std::string& path);
// Keeps the list in memory only from now on (another process writes the save
// folder), until the next heroes_open.
void heroes_hold_writes();
// The list, most recently used first (equal times in file order).
std::vector<HeroEntry> heroes_list();
// Types `initials` and `code` (a fresh code unless it is three digits) into
// the game's entry for player slot 0..3.
void request_entry(int slot, const std::string& initials, const std::string& code);
std::vector<EntryNote> take_entry_notes();
// Once per slice on the run thread: with `fill`, starts the automatic
// entries; always drives those started and records the heroes entered.
void entries_poll(const Ram& ram, bool fill);

// The text heroes.txt holds for `rows`.
std::string heroes_text(const std::vector<HeroEntry>& rows);
// The wall clock in seconds since 1970 behind the recorded last uses (the
// system clock when empty).
void set_entries_clock(std::function<std::uint64_t()> clock);

}  // namespace qel::console
