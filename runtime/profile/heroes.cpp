// Hero names and player colours.
#include "runtime/profile/heroes.h"

namespace qel {

namespace profile {

bool name_char(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == ' '; }

// Characters outside the rules are kept for name_error to report, and the length is not limited
// here. A tab, "bob", two spaces, "the" and a space become "BOB THE", which at 7 characters
// name_error then refuses.
std::string normalize_name(const std::string& name) {
    std::string out;
    for (char ch : name) {
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
        // This has to come before the space test, so that a tab next to a space, or at the start,
        // is merged or dropped like any other space.
        if (ch == '\t') ch = ' ';
        if (ch == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += ch;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Expects normalised text: lower-case letters are refused, while repeated or trailing spaces are
// not noticed. The size counts bytes, so a two-byte UTF-8 letter uses up two of the six.
std::string name_error(const std::string& name) {
    if (name.empty()) return "Type a name first.";
    if (name.size() > 6) return "A name has at most 6 characters.";
    if (name[0] < 'A' || name[0] > 'Z') return "A name starts with a letter.";
    for (char ch : name)
        if (!name_char(ch)) return "Use the letters A-Z, the digits 0-9 and spaces.";
    return {};
}

}  // namespace profile

namespace hero_roster {

// The row's position is the class number, so rows must not be reordered or inserted in between.
// The result is never null and points to static storage, which callers may keep but must not free.
const ClassInfo* class_info(int hero_class) {
    static const ClassInfo classes[16] = {
        {"WAR", "Warrior", "A brute with an axe: the strongest blows of any hero.", 0xC8463C, 0},
        {"VAL", "Valkyrie", "A shield maiden clad in steel, hardest of all to bring down.", 0x4E86D8, 1},
        {"WIZ", "Wizard", "Master of the arcane; his spells strike hardest of all.", 0xB46CE0, 2},
        {"ARC", "Archer", "Swift and sure, she looses arrows faster than any blade.", 0x5DB04A, 3},
        {"DWF", "Dwarf", "Stout and stubborn, a war hammer for every foe.", 0xB07A3C, 0},
        {"KNI", "Knight", "Sword and plate; a wall of honour against the dark.", 0x9CA6B8, 1},
        {"SOR", "Sorceress", "Her sorcery turns foes to stone and pure light.", 0xE070B0, 2},
        {"JES", "Jester", "Quick-witted trickster who juggles death at a dash.", 0xE0B030, 3},
        {"MIN", "Minotaur", "Horned fury of the labyrinth, crushing all in reach.", 0x8C4A2C, 0},
        {"FAL", "Falconess", "Winged huntress, armoured in feathers of steel.", 0x7AA4C8, 1},
        {"JAC", "Jackal", "Servant of old desert gods, wielding forbidden magic.", 0xC8A050, 2},
        {"TIG", "Tigress", "Feline hunter, faster than the eye can follow.", 0xE08A2C, 3},
        {"OGR", "Ogre", "A mountain of muscle swinging a tree-trunk club.", 0x6E8A3C, 0},
        {"UNI", "Unicorn", "Proud and pale, horn and hide hard as diamond.", 0xD8D8F0, 1},
        {"MED", "Medusa", "Her gaze and her serpents carry ancient spells.", 0x4CB48C, 2},
        {"HYE", "Hyena", "Laughing scavenger, swift as a desert wind.", 0xB89A5C, 3},
    };
    static const ClassInfo unknown = {"???", "Hero", "A hero of the realms.", 0xB0A090, 0};
    // The range test comes before the index, so a class of -1 for "none" gets the unknown row.
    return hero_class >= 0 && hero_class < 16 ? &classes[hero_class] : &unknown;
}

// An out-of-range player, such as -1, gets white instead of reading past the four entries.
std::uint32_t player_colour(int player) {
    static const std::uint32_t colours[4] = {0xFFFF80, 0x87CEEB, 0xFFC0E0, 0x80FF80};
    return player >= 0 && player <= 3 ? colours[player] : 0xFFFFFF;
}

const char* realm_of_bit(int bit) {
    static const char* const realms[11] = {"Castle", "Sky",    "Mountain", "Ice",    "Desert", "Province",
                                           "Forest", "Dream", "Temple",   "Hell", "Battle"};
    // The limit of 10 belongs to the 11 entries above and must change with them. Callers have to
    // test for null before they use the result as text.
    return bit >= 0 && bit <= 10 ? realms[bit] : nullptr;
}
}  // namespace hero_roster

}  // namespace qel
