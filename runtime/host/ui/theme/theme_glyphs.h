// The menu theme's prompt glyphs: keyboard key caps and controller buttons
// in the families' own labels and colours, drawn into a draw list in screen
// pixels (a null list only measures).
#pragma once

#include <imgui.h>

#include <cstdint>

namespace qel::menu_theme {

enum Prompt : std::int32_t {
    FaceDown = 0, FaceRight = 1, ShoulderLeft = 2, ShoulderRight = 3, FaceLeft = 4, FaceUp = 5,
    StickClicks = 6, Start = 7, View = 8, TriggerLeft = 9, TriggerRight = 10,
};
enum class Pad : std::int32_t { Xbox = 0, PlayStation = 1, Nintendo = 2 };

// The width of a key cap of height h showing `text`.
float keycap(ImDrawList* list, ImVec2 pos, float h, const char* text);
// The width of the glyph of controller button `prompt` (any value outside
// the list draws as FaceUp) in the family's look.
float pad_glyph(ImDrawList* list, ImVec2 pos, float h, std::int32_t prompt, Pad pad);

}  // namespace qel::menu_theme
