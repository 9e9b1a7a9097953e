// Hero classes as texture names spell them: three name prefixes per class.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qel::spfx {

inline constexpr std::uint8_t kNoHeroClass = 255;

// The three name prefixes of each class, warrior to jester, in the order they
// are tried.
inline constexpr std::array<std::array<std::string_view, 3>, 8> kHeroClassPrefixes = {{
    {"WAR", "WARRIOR", "MIN"},
    {"VAL", "VALK", "FAL"},
    {"WIZ", "WIZARD", "JAC"},
    {"ARC", "ARCHER", "TIG"},
    {"DWF", "DWARF", "OGR"},
    {"KNI", "KNIGHT", "UNI"},
    {"SOR", "SORC", "MED"},
    {"JES", "JESTER", "HYE"},
}};

// The class (0 warrior … 7 jester) whose prefix begins the upper-cased name,
// trying the classes in order and each class's prefixes in order; 255 when no
// prefix matches.
[[nodiscard]] std::uint8_t class_from_name(std::string_view upper_name);

}  // namespace qel::spfx
