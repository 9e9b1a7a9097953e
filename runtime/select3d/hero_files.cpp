/*
 * Turns a hero's class, colour and level into the folder, animation file and object names of its
 * 3D model. hero_files() first brings class and colour into range, then builds the names from the
 * tables. Classes 0 to 7 have a folder for each ten levels and can be redirected by the
 * process-wide skin that set_skin_override() stores. Classes 8 to 15 ignore both and borrow the
 * animations of the class eight places earlier.
 */
#include "runtime/select3d/hero_files.h"

#include <algorithm>
#include <cctype>

namespace qel::select3d {

namespace {

struct ClassRow {
    const char* dir;
    const char* abbr;
    const char* hand;
};

constexpr ClassRow kClasses[16] = {
    {"war", "WAR", "R_WRIST"},  {"val", "VAL", "R_WRIST"},  {"wiz", "WIZ", "R_WRIST"},
    {"arc", "ARC", "R_WRIST"},  {"dwf", "DWF", "RIGHTHAN"}, {"kni", "KNI", "RIGHTHAN"},
    {"sor", "SOR", "RIGHTHAN"}, {"jes", "JES", "RHEND"},    {"min", "MIN", "R_WRIST"},
    {"fal", "FAL", "R_WRIST"},  {"jac", "JAC", "R_WRIST"},  {"tig", "TIG", "R_WRIST"},
    {"ogr", "OGR", "RIGHTHAN"}, {"uni", "UNI", "RIGHTHAN"}, {"med", "MED", "RIGHTHAN"},
    {"hye", "HYE", "RHEND"},
};

constexpr const char* kColourDirs[4] = {"yel", "blu", "red", "gre"};
constexpr const char* kColourAbbrs[4] = {"YEL", "BLU", "RED", "GRE"};

// Out-of-range numbers fall back to entry 0 instead of reading past the table.
int class_index(int c) { return c >= 0 && c < 16 ? c : 0; }
int colour_index(int c) { return c >= 0 && c < 4 ? c : 0; }

std::string& skin() {
    // process-wide: the skin the 3D hero select draws, the same for every screen of the process
    static std::string g_skin;
    return g_skin;
}

}  // namespace

const char* class_dir(int c) { return kClasses[class_index(c)].dir; }
const char* class_abbr(int c) { return kClasses[class_index(c)].abbr; }
const char* hand_object(int c) { return kClasses[class_index(c)].hand; }
const char* colour_dir(int c) { return kColourDirs[colour_index(c)]; }
const char* colour_abbr(int c) { return kColourAbbrs[colour_index(c)]; }

// Numbers outside the table count as levelled because class_index() maps them to class 0, which
// is.
bool class_levelled(int c) { return c < 8 || c > 15; }

int anim_class(int c) {
    const int k = class_index(c);
    return k < 8 ? k : k - 8;
}

HeroFiles hero_files(int hero_class, int colour, int level) {
    const int c = class_index(hero_class);
    const int k = colour_index(colour);
    // Divides by ten without a division, exact for 0 to 99: level 37 gives 3811 >> 10 = 3, so the
    // folder ends in "30", and level 5 ends in "00".
    const int decade = (std::clamp(level, 0, 99) * 103) >> 10;
    HeroFiles f;
    f.model_dir = std::string("players/") + class_dir(c) + "/" + colour_dir(k);
    if (c < 8) f.model_dir += std::to_string(decade) + "0";
    f.anim_file = std::string("players/") + class_dir(anim_class(c)) + "/anim/anim.rom";
    f.object_prefix = std::string(class_abbr(c)) + "_" + colour_abbr(k);
    f.entry_name = class_abbr(c);
    f.weapon_object = "WEAP_HOLD";
    f.hand_object = hand_object(c);
    const std::string& s = skin();
    // A skin replaces both the colour and the level part: class 0 with skin "abc" gives
    // "players/war/abc" and "WAR_ABC". An empty skin restores the normal names.
    if (c < 8 && !s.empty()) {
        f.model_dir = std::string("players/") + class_dir(c) + "/" + s;
        std::string upper = s;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
        f.object_prefix = std::string(class_abbr(c)) + "_" + upper;
    }
    return f;
}

void set_skin_override(const std::string& s) { skin() = s; }

}  // namespace qel::select3d
