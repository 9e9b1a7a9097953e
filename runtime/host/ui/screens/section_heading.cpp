/*
 * Measures the text first, since its width and height place everything else, then layers the
 * drawing from back to front: glow, title, rules, gems. With a null list only the measuring and
 * the title call take place, and the same size is returned.
 */
#include "runtime/host/ui/screens/section_heading.h"

#include <algorithm>
#include <cmath>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/theme/theme_draw.h"

namespace qel::ui_layout {

ImVec2 heading(ImDrawList* list, const char* region, const std::string& label, float center_x, float y,
               const std::string& text, float size, float max_width) {
    const float s = ui::scale();
    const ImVec2 ts = ui::text_size(menu_theme::title_font(), size, 1e9f, 0.0f, text.c_str());
    // A positive max_width only caps the width: 420 measured against 300 gives 300, while 0 leaves
    // 420.
    const float w = max_width > 0 && max_width < ts.x ? max_width : ts.x, th = ts.y;
    const float x0 = std::round(center_x - w / 2), y0 = std::round(y);
    if (list != nullptr) {
        const ImU32 warm = IM_COL32(255, 170, 60, 26), clear = IM_COL32(255, 170, 60, 0);
        const float g0 = y0 + 0.15f * th, g1 = y0 + 0.95f * th;
        // Corner colours run clockwise from the upper left, so the two halves meet at full warmth
        // on center_x and fade outwards.
        list->AddRectFilledMultiColor(ImVec2(x0 - 0.6f * size, g0), ImVec2(center_x, g1), clear, warm, warm, clear);
        list->AddRectFilledMultiColor(ImVec2(center_x, g0), ImVec2(x0 + w + 0.6f * size, g1), warm, clear, clear, warm);
    }
    // Taken after the glow, so that the recolouring below leaves the glow's vertices alone.
    const int before = list != nullptr ? list->VtxBuffer.Size : 0;
    title(list, region, label, ImVec2(x0, y0), text.c_str(), size, IM_COL32_WHITE, max_width);
    if (list == nullptr) return ImVec2(w, th);
    // The text itself is the later half of what the title added (the shadow first).
    const int added = list->VtxBuffer.Size - before;
    // Relies on shadow and text adding equally many vertices: with 100 before and 48 added, 124 to
    // 147 are shaded. Each vertex keeps its alpha, which preserves the glyphs' transparency.
    ImGui::ShadeVertsLinearColorGradientKeepAlpha(list, before + added / 2, list->VtxBuffer.Size,
                                                  ImVec2(x0, y0 + 0.2f * th), ImVec2(x0, y0 + 0.95f * th),
                                                  IM_COL32(255, 236, 186, 255), IM_COL32(214, 150, 58, 255));
    const float g = std::round(18 * s), len = std::round(std::min(3.2f * size, 150 * s));
    // The floor of 1 keeps the rule visible when a scale below 0.5 rounds to 0.
    const float yr = std::round(y0 + 0.56f * th), t = std::max(std::round(s), 1.0f);
    const ImU32 gold = IM_COL32(222, 172, 74, 220), none = IM_COL32(222, 172, 74, 0);
    list->AddRectFilledMultiColor(ImVec2(x0 - g - len, yr), ImVec2(x0 - g, yr + t), none, gold, gold, none);
    list->AddRectFilledMultiColor(ImVec2(x0 + w + g, yr), ImVec2(x0 + w + g + len, yr + t), gold, none, none, gold);
    // Drawn after the rules, so each gem covers its rule's solid inner end.
    menu_theme::gem(list, ImVec2(x0 - g, yr + t / 2), std::round(4.5f * s), IM_COL32(222, 172, 74, 255));
    menu_theme::gem(list, ImVec2(x0 + w + g, yr + t / 2), std::round(4.5f * s), IM_COL32(222, 172, 74, 255));
    return ImVec2(w, th);
}

}  // namespace qel::ui_layout
