// Hero names and player colours.
#include "runtime/profile/heroes.h"

namespace qel {

namespace profile {

bool name_char(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == ' '; }

std::string normalize_name(const std::string& name) {
    std::string out;
    for (char ch : name) {
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
        if (ch == '\t') ch = ' ';
        if (ch == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += ch;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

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
std::uint32_t player_colour(int player) {
    static const std::uint32_t colours[4] = {0xFFFF80, 0x87CEEB, 0xFFC0E0, 0x80FF80};
    return player >= 0 && player <= 3 ? colours[player] : 0xFFFFFF;
}
}  // namespace hero_roster

}  // namespace qel
