/*
 * Sorts effect textures by plain text search: each lookup walks a constant table in row order and
 * returns at its first hit, so row order settles names that fit several rows. Comparisons are
 * case-sensitive and the lookups convert nothing, so a caller passes names through to_upper and
 * directories through to_lower first. The numeric lookups answer 255 for no match.
 */
#include "runtime/renderer/effects/special_fx/map/texture_names.h"

#include <array>

#include "runtime/renderer/effects/special_fx/hero_class.h"

namespace qel::spfx {
namespace {

constexpr std::array<std::array<std::string_view, 2>, 8> kDirWords = {{
    {"warrior", "/war"},
    {"valkyrie", "/val"},
    {"wizard", "/wiz"},
    {"archer", "/arc"},
    {"dwarf", "/dwf"},
    {"knight", "/kni"},
    {"sorceress", "/sor"},
    {"jester", "/jes"},
}};

struct Keywords {
    // Unfilled places are empty views, which element_from_name must skip because an empty word is
    // found in every name.
    std::array<std::string_view, 6> words;
    Element element;
};

// Electric has to stand before light: "LIGHTNING" also contains "LIGHT", so with the rows swapped
// a lightning texture would come out as light.
constexpr std::array<Keywords, 6> kElementKeywords = {{
    {{"ACID", "POISON", "VENOM", "TOXIC"}, Element::acid},
    {{"ELEC", "LIGHTNING", "SHOCK", "BOLT", "ZAP"}, Element::electric},
    {{"FIRE", "FLAME", "BURN", "LAVA", "FBALL", "EMBER"}, Element::fire},
    {{"ICE", "FROST", "FREEZE"}, Element::ice},
    {{"LIGHT", "HOLY", "STAR", "SUN"}, Element::light},
    {{"BLOOD"}, Element::blood},
}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::uint8_t class_from_texture_name(std::string_view n) {
    for (std::size_t cls = 0; cls < kHeroClassPrefixes.size(); ++cls) {
        for (std::string_view p : kHeroClassPrefixes[cls]) {
            // A name no longer than the prefix is passed over, so reading the character after the
            // prefix stays in range.
            if (p.size() >= n.size() || !n.starts_with(p)) continue;
            const char next = n[p.size()];
            if (next == '_' || (p.size() > 3 && is_digit(next))) return static_cast<std::uint8_t>(cls);
        }
    }
    return 255;
}

std::uint8_t class_from_directory(std::string_view d) {
    const std::size_t at = d.find("players");
    if (at == std::string_view::npos) return 255;
    // Skips the 7 letters of "players" but keeps the slash behind it, so "players/war" leaves
    // "/war" and gives 0.
    const std::string_view rest = d.substr(at + 7);
    for (std::size_t cls = 0; cls < kDirWords.size(); ++cls) {
        for (std::string_view w : kDirWords[cls]) {
            if (rest.find(w) != std::string_view::npos) return static_cast<std::uint8_t>(cls);
        }
    }
    return 255;
}

Element element_from_name(std::string_view n) {
    for (const Keywords& k : kElementKeywords) {
        for (std::string_view w : k.words) {
            if (!w.empty() && n.find(w) != std::string_view::npos) return k.element;
        }
    }
    return Element::none;
}

std::uint8_t slot_from_names(std::string_view d, std::string_view n) {
    constexpr std::array<std::string_view, 4> kDirs = {"sfxred", "sfxblu", "sfxyel", "sfxgre"};
    constexpr std::array<std::string_view, 4> kNames = {"_RED", "_BLU", "_YEL", "_GR"};
    // The directory is tried against every colour before the name, so a "sfxblu" directory gives 1
    // even for a "_RED" name.
    for (std::size_t i = 0; i < kDirs.size(); ++i) {
        if (d.find(kDirs[i]) != std::string_view::npos) return static_cast<std::uint8_t>(i);
    }
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (n.find(kNames[i]) != std::string_view::npos) return static_cast<std::uint8_t>(i);
    }
    return 255;
}

std::string to_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string to_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace qel::spfx
