// The thirteen effect elements, their names and colours, and the element each
// hero class fights with.
#pragma once

#include <cstdint>
#include <string_view>

namespace qel::spfx {

enum class Element : std::uint8_t {
    none = 0,
    fire,
    electric,
    light,
    acid,
    ice,
    arcane,
    nature,
    earth,
    steel,
    venom,
    cartoon,
    blood,
};

inline constexpr std::uint8_t kElementCount = 13;

// Lower-cases the text; unlisted words give none.
[[nodiscard]] Element element_from_text(std::string_view text);
// "?" for a code outside the list.
[[nodiscard]] const char* element_name(std::uint8_t element);
// The colour of an element (codes above blood count as blood).
[[nodiscard]] const float* element_colour(std::uint8_t element);
// The element of a hero class 0..7; none for any other value.
[[nodiscard]] Element class_element(std::uint8_t cls);

}  // namespace qel::spfx
