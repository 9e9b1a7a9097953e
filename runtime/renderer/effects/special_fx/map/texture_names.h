// What texture names and model directories tell about an effect: the hero
// class, the element keywords and the player-slot colour.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/renderer/effects/special_fx/frame/element.h"

namespace qel::spfx {

// The class (0 warrior … 7 jester) of an upper-cased texture name: the first
// class, in class order, one of whose prefixes is shorter than the name, begins
// it and is followed by "_" or, for prefixes longer than three letters, by a
// digit; 255 when none.
[[nodiscard]] std::uint8_t class_from_texture_name(std::string_view upper_name);
// The class of a lower-cased model directory from the class words after its
// first "players"; 255 without "players" or without a word.
[[nodiscard]] std::uint8_t class_from_directory(std::string_view lower_dir);
// The element of keywords contained in an upper-cased name.
[[nodiscard]] Element element_from_name(std::string_view upper_name);
// The player slot 0..3 of a directory ("sfxred" …) or else of a name ("_RED" …);
// 255 for neither.
[[nodiscard]] std::uint8_t slot_from_names(std::string_view lower_dir, std::string_view upper_name);

[[nodiscard]] std::string to_upper(std::string_view text);
[[nodiscard]] std::string to_lower(std::string_view text);

}  // namespace qel::spfx
