// What the full-window host pages share: the start of a page's frame (the
// game-art theme, the dark palette and the page scale), measuring texts
// without logging them, the footer's centred prompt row, and numbers with
// a comma between groups of three digits. Main thread only, inside an
// ImGui frame.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/host/ui/kit/layout.h"

namespace qel::ui_screens {

// Loads and applies the theme of the host facts' disk, selects the dark
// palette and applies the style at the page scale, which it returns.
float begin_page(float width, float height, float ui_scale);
// The same at a page scale of the page's own.
void begin_page_at(float scale);
// The drawn size of a text (in a face) or of a title, not logged.
ImVec2 text_extent(const std::string& text, ui::Font font, float size, float max_width = 0);
ImVec2 title_extent(const std::string& text, float size, float max_width = 0);
// The prompt row `height` high, centred on `centre_x` in `footer`.
void footer_prompts(ImDrawList* list, const ImRect& footer, float centre_x, float height,
                    const std::vector<ui_layout::Prompt>& prompts);
// "-1,234,567".
std::string grouped(std::int64_t value);

}  // namespace qel::ui_screens
