// The quality plaque: the report of the first-start quality detection, a
// stone panel at the top centre with a title, a detail line, a footnote and,
// while measuring, a progress bar. Main thread only.
#pragma once

#include <imgui.h>

#include <string>

namespace qel::quality_toast {

struct Content {
    std::string title;
    std::string detail;    // omitted when empty
    std::string footnote;  // omitted when empty
    float progress = -1;   // 0..1; negative: no bar
};

// The panel's rectangle for the content at a display size (texts measured
// in the interface fonts).
struct Panel {
    float q = 1;
    ImVec2 min, max;
    float bar = 0;  // the bar's height, 0 without one
};
// `below` keeps the panel's top under a heading drawn there (a host screen's
// title, such as the pause page's "Paused"); 0 for none.
Panel layout(ImVec2 display, float ui_scale, const Content& content, float below = 0);

void draw(ImDrawList* list, ImVec2 display, float ui_scale, const Content& content, float alpha, float below = 0);

}  // namespace qel::quality_toast
