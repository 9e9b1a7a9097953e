// A centred section heading in the menu theme's title font: a warm glow
// behind it, gold-shaded text over its shadow, and a gold rule with a gem
// on each side. Main thread only, inside an ImGui frame.
#pragma once

#include <imgui.h>

#include <string>

namespace qel::ui_layout {

// Draws `text` centred on `center_x` with its top at `y`, at most
// `max_width` wide when that is positive (the text shrinks to fit), and logs
// it as item `label` of `region`. Returns the drawn width and height.
ImVec2 heading(ImDrawList* list, const char* region, const std::string& label, float center_x, float y,
               const std::string& text, float size, float max_width);

}  // namespace qel::ui_layout
