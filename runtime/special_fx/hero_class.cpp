/*
 * Maps an upper-cased texture name to a hero class number through a prefix table; the caller does
 * the upper-casing, as the match is case-sensitive.
 */
#include "runtime/special_fx/hero_class.h"

#include <array>

namespace qel::spfx {
namespace {

// The row index is the result, so rows must keep this order: "MINOTAUR" matches row 0.
constexpr std::array<std::array<std::string_view, 3>, 8> kPrefixes = {{
    {"WAR", "WARRIOR", "MIN"},
    {"VAL", "VALK", "FAL"},
    {"WIZ", "WIZARD", "JAC"},
    {"ARC", "ARCHER", "TIG"},
    {"DWF", "DWARF", "OGR"},
    {"KNI", "KNIGHT", "UNI"},
    {"SOR", "SORC", "MED"},
    {"JES", "JESTER", "HYE"},
}};

}  // namespace

std::uint8_t class_from_name(std::string_view upper_name) {
    for (std::size_t cls = 0; cls < kPrefixes.size(); ++cls) {
        for (std::string_view prefix : kPrefixes[cls]) {
            if (upper_name.starts_with(prefix)) return static_cast<std::uint8_t>(cls);
        }
    }
    return kNoHeroClass;
}

}  // namespace qel::spfx
