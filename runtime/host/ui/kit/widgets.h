// The kit's widgets: buttons, a toggle switch, dropdowns, list rows, search
// and text fields, navigation rows, key chips and key caps, text fitting, a
// separator, a progress bar and small drawn marks. Each interactive widget is
// an ImGui item at the current window's cursor, drawn into that window's draw
// list with the kit's palette, scale, rounding and bevel, and animated by
// eased values keyed by its ImGui identifier plus a small offset. Sizes are
// design pixels except for the marks, which take screen coordinates.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/host/ui/kit/ui_kit.h"

namespace qel::ui {

bool button(const char* label, Kind kind = Kind::Secondary, float min_width = 0.0f, bool enabled = true,
            float height = 36.0f);
// True on the frame it is clicked; the caller flips its value.
bool toggle(const char* label, bool value);
// True when an entry was chosen (index updated). Disabled entries (one flag
// per entry; missing flags mean enabled) cannot be chosen.
bool dropdown(const char* label, const std::vector<std::string>& items, int& index, float width,
              const char* placeholder = "", const std::vector<bool>& disabled = {});
// The entry highlighted this frame in the named dropdown's open popup, or -1.
int dropdown_highlight(const char* label);
bool list_item(const char* label, bool selected, float width);
bool search_box(const char* label, char* buffer, std::size_t size, const char* hint, float width);
bool text_field(const char* label, char* buffer, std::size_t size, const char* hint, float width);
// chevron: -1 none, 0 closed (points right), 1 open (points down).
bool nav_item(const char* label, float selected, float width, bool focusable = true, float indent = 0.0f,
              float chevron = -1.0f);
bool key_chip(const char* id, const char* text, bool active, float width, ImRect* rect = nullptr);
float keycap(const char* text);
// The text, or its longest prefix (whole UTF-8 characters, trailing spaces
// dropped) followed by "…" that fits max_width screen pixels.
std::string fit_end(const std::string& text, Font font, float size, float max_width);
// The same keeping the end: "…" followed by the shortest cut-off suffix.
std::string fit_start(const std::string& text, Font font, float size, float max_width);
void separator(float width);
void progress_bar(std::uint32_t key, float fraction, float width, float height);

// Marks in screen coordinates, drawn into the current window; no items.
void spinner(ImVec2 centre, float radius, Colour colour);
void check_mark(ImVec2 centre, float size, Colour colour);
void cross_mark(ImVec2 centre, float size, Colour colour);
void chevron(ImVec2 centre, float size, Colour colour, bool down);
void die(ImVec2 corner, float size);

// Drawing helpers shared with the menu theme: a rounded rectangle filled
// with a gradient from c0 to c1 (top to bottom, or left to right), and text
// in a kit face at a design size.
void fill_gradient(ImDrawList* list, ImVec2 min, ImVec2 max, Colour c0, Colour c1, float radius = 0.0f,
                   bool vertical = true);
void draw_text(ImDrawList* list, ImVec2 pos, Font font, float size, Colour colour, const char* begin,
               const char* end = nullptr, const ImVec4* clip = nullptr);

}  // namespace qel::ui
