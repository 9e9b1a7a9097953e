// Level option texts of the ray-traced lighting.
#include "runtime/rt/params.h"

#include <cstring>

namespace qel::rt {

int parse_level(const char* text) {
    if (text == nullptr || text[0] == '\0') return 0;
    struct Name {
        const char* text;
        int level;
    };
    // Exact, case-sensitive matches only: "0", "off" and near-misses are off.
    static constexpr Name kNames[] = {{"1", 1},   {"2", 2},      {"3", 3},    {"4", 4},    {"low", 1},
                                      {"on", 2},  {"medium", 2}, {"high", 3}, {"ultra", 4}};
    for (const Name& n : kNames)
        if (std::strcmp(text, n.text) == 0) return n.level;
    return 0;
}

int parse_pt_level(const char* text) {
    if (text == nullptr || text[0] == '\0') return 0;
    if (std::strcmp(text, "4") == 0 || std::strcmp(text, "ultra") == 0 || std::strcmp(text, "unleashed") == 0)
        return 4;
    const int level = parse_level(text);
    return level > 4 ? 4 : level;
}

}  // namespace qel::rt
