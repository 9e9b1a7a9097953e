// Code-character art: which of the game's 26 secret code characters each
// player shows, the texture aliases of "codechars.txt" in the HUD texture
// pack for those characters (handed to scene capture once per captured
// frame through the texture packs' alias provider), and a Shown record per
// player for the character-select art. The run thread polls it right after
// the hero roster; the shown table is read from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/heroes/hero_roster.h"
#include "runtime/platform/options/pack_switches.h"

namespace qel::code_char_art {

// The game's code-character table: 26 entries of 36 bytes.
inline constexpr std::uint32_t kTable = 0x80152F4C, kEntryBytes = 36;
inline constexpr int kEntries = 26;

// One row of "codechars.txt": model player texture alias [kind].
struct Art {
    std::string model;
    std::int32_t player = 0;  // 1..4
    std::uint64_t texture = 0;
    std::string alias;        // 16 characters
    std::string kind;         // empty, or a word; "icon" names the icon
};

struct Shown {
    std::int32_t entry = -1;
    std::string model;
    std::string name;
    std::string icon;
};

using AliasMap = std::map<std::uint64_t, std::string>;

std::vector<Art> parse_table(std::istream& in);
// The table codechars.txt of the texture pack in `pack`: none when the pack
// has none; a file that is no regular file of table size is refused with a
// line on standard error.
std::vector<Art> read_table(const std::filesystem::path& pack);
// The entry the player's initials and code select (-1 none).
int passport_model(const hero_roster::Guest& guest, int player, std::string* model);
// The entry the player shows: the code-character choice the game last gave
// the player when it still fits the player's class word, else the passport's.
int shown_model(const hero_roster::Guest& guest, int player, std::string* model);
// The entry whose model the player plays (from the loaded-character pointer).
int loaded_model(const hero_roster::Guest& guest, int player, std::string* model);
AliasMap aliases(const hero_roster::Guest& guest, const std::vector<Art>& arts);
// The display name of a code character's model directory; empty when unknown.
std::string name_of(const std::string& model);
// The alias provider of scene capture: the aliases of one captured frame, the
// same shared map while they stay the same, empty when there are none.
std::shared_ptr<const AliasMap> capture_aliases(const std::uint8_t* data, std::size_t size);
Shown shown(int player);

// One entry of the game's code-character table as poll last read it.
struct TableRow {
    std::string initials, code, model;
};
// The table as the game last held it (empty before the game has one).
std::vector<TableRow> table();
// Whether the game has shown a player the code character of `model` (any
// case) since the start.
bool given(const std::string& model);
// Run thread, once per slice outside attract demos; the HUD pack's art
// table is read again when the revision of `packs` (the settings in force)
// moved.
void poll(const hero_roster::Guest& guest, const PackSwitches& packs);

// Forgets the art table, its revision, the last map and the shown table.
void reset_for_tests();

}  // namespace qel::code_char_art
