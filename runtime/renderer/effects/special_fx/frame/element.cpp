/*
 * Maps effect elements to and from their text, colour and hero class through constant tables. The
 * name and colour tables are indexed by the numeric value of Element, and the class table by hero
 * class, so their order must follow those codes. Lookups accept raw bytes and give a fallback for
 * codes outside a table.
 */
#include "runtime/renderer/effects/special_fx/frame/element.h"

#include <algorithm>
#include <array>
#include <string>

namespace qel::spfx {
namespace {

constexpr std::array<const char*, kElementCount> kNames = {"none",   "fire",   "electric", "light", "acid",
                                                          "ice",    "arcane", "nature",   "earth", "steel",
                                                          "venom",  "cartoon", "blood"};

// Row n belongs to the element with value n. A forgotten row would compile and read as black,
// since missing initialisers become zero.
constexpr float kColours[kElementCount][3] = {
    {1.0f, 1.0f, 1.0f},   {1.0f, 0.55f, 0.18f}, {0.45f, 0.85f, 1.0f}, {1.0f, 0.92f, 0.55f}, {0.45f, 1.0f, 0.3f},
    {0.65f, 0.85f, 1.0f}, {1.0f, 0.8f, 0.35f},  {0.45f, 0.95f, 0.4f}, {1.0f, 0.45f, 0.12f}, {0.75f, 0.85f, 1.0f},
    {0.5f, 1.0f, 0.35f},  {1.0f, 1.0f, 1.0f},   {1.0f, 0.2f, 0.15f},
};

constexpr std::array<Element, 8> kClassElements = {Element::fire,  Element::light, Element::arcane, Element::nature,
                                                   Element::earth, Element::steel, Element::venom,  Element::cartoon};

struct Word {
    std::string_view word;
    Element element;
};

// Several words may share an element: "elec", "electric" and "lightning" all give electric.
constexpr Word kWords[] = {
    {"none", Element::none},       {"fire", Element::fire},       {"elec", Element::electric},
    {"electric", Element::electric}, {"lightning", Element::electric}, {"holy", Element::light},
    {"light", Element::light},     {"acid", Element::acid},       {"ice", Element::ice},
    {"arcane", Element::arcane},   {"nature", Element::nature},   {"earth", Element::earth},
    {"steel", Element::steel},     {"venom", Element::venom},     {"poison", Element::venom},
    {"cartoon", Element::cartoon}, {"blood", Element::blood},
};

}  // namespace

// The whole text must match a listed word, so "FIRE" gives fire but "fireball" or " fire" gives
// none. Only A to Z are folded, independent of the locale.
Element element_from_text(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const Word& w : kWords) {
        if (w.word == lower) return w.element;
    }
    return Element::none;
}

const char* element_name(std::uint8_t element) { return element < kElementCount ? kNames[element] : "?"; }

// Points at three floats in static storage, so the caller must not free them. Code 200 is clamped
// to 12, the last row.
const float* element_colour(std::uint8_t element) {
    return kColours[std::min<std::uint8_t>(element, kElementCount - 1)];
}

// The bounds test also covers 255, the no-class mark of ClassResult.
Element class_element(std::uint8_t cls) { return cls < kClassElements.size() ? kClassElements[cls] : Element::none; }

}  // namespace qel::spfx
