// Hero profiles as the profile screen sees them: a saved hero, the summary
// of its save block, the outcome of creating one, and the rules of a hero's
// name (up to six capitals, digits and single spaces, starting with a
// letter) with the colours of the four players.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::profile {

struct Hero {
    std::string name;                // normalised, passes name_error
    std::string initials;            // initials_of(name)
    std::string code;                // the three-digit passport code; empty for a party's hero
    std::uint64_t created = 0;       // seconds since 1970
    std::uint64_t last_played = 0;   // seconds since 1970, 0 never
    bool pending = false;            // the block carries progress to bring in here
    std::vector<std::uint8_t> block; // empty, or the 512-byte passport block
};

struct Summary {
    bool valid = false;
    int hero_class = -1;  // -1 none
    int level = 0;
};

struct CreateResult {
    bool ok = false;
    std::string error;
    Hero hero;
};

// "A".."Z", "0".."9" and the space.
bool name_char(char ch);
// Capitals for a..z, tabs as spaces, leading spaces dropped, runs of spaces
// made one and trailing spaces removed.
std::string normalize_name(const std::string& name);
// Empty when the name is acceptable, else the first rule it breaks.
std::string name_error(const std::string& name);

}  // namespace qel::profile

namespace qel::hero_roster {

// One row of the game's hero class table.
struct ClassInfo {
    const char* code;   // three letters, used in file names and keys
    const char* name;   // shown name
    const char* blurb;  // one line about the class
    std::uint32_t colour;  // 0xRRGGBB
    int focus;          // strongest attribute: 0 Strength, 1 Armor, 2 Magic, 3 Speed
};

// The row of class 0..15; the unknown row ("???", "Hero") for any other value.
const ClassInfo* class_info(int hero_class);

// The 0xRRGGBB colour of player 0..3; white for any other value.
std::uint32_t player_colour(int player);
// The realm of bit 0..10 of a hero's realm mask; null for any other bit.
const char* realm_of_bit(int bit);
}  // namespace qel::hero_roster
