// The loading caption: its fade and its drawing.
#include "runtime/host/ui/screens/notices/loading_text.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/screens/overlay_scale.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/theme/theme_draw.h"

namespace qel::loading_text {

// Keeps one opacity across frames and draws the caption with it. draw() steps the opacity through
// advance(), then calls place() twice, first for the text size and, once the text is measured, for
// the position. The opacity moves only in advance(), which reads a long gap between calls as a
// fresh start.
State& state() {
    // process-wide: kept across the frames of the one interface the process draws
    static State s;
    return s;
}

void advance(State& s, double t, float dt, float cover) {
    dt = std::min(0.05f, dt);
    if (t - s.last > 0.5) {
        s.alpha = 0;
        s.black_since = -1;
    }
    s.last = t;
    if (cover < 0.97f) {
        s.black_since = -1;
        s.alpha = std::max(0.0f, s.alpha - 4 * dt);
        return;
    }
    if (s.black_since < 0) s.black_since = t;
    // Black since 10.0 s: the caption starts to rise at 10.35 s and is full about 0.4 s later.
    // Until then an opacity left from an earlier cover keeps falling.
    if (t - s.black_since >= 0.35)
        s.alpha = std::min(1.0f, s.alpha + dt / 0.4f);
    else
        s.alpha = std::max(0.0f, s.alpha - 4 * dt);
}

Placement place(ImVec2 display, float ui_scale, ImVec2 text, float lift) {
    Placement p;
    p.q = ui_screens::overlay_scale(display.x, display.y, ui_scale);
    p.size = std::round(25 * p.q);
    p.margin = std::max(std::round(0.05f * display.y), 16.0f);
    p.pos = ImVec2(std::round(display.x - p.margin - text.x), std::round(display.y - p.margin - text.y - lift));
    return p;
}

void draw(ImVec2 display, float ui_scale, float cover, float lift) {
    if (display.x <= 0 || display.y <= 0) return;
    State& s = state();
    // Stepped before the font check, so the timing runs on while there is nothing to draw.
    advance(s, ImGui::GetTime(), ImGui::GetIO().DeltaTime, cover);
    ImFont* font = menu_theme::title_font();
    if (s.alpha <= 0 || font == nullptr) return;
    // Smoothstep eases both ends of the linear fade: an alpha of 0.25 is drawn at 0.156.
    const float a = s.alpha, e = a * a * (3 - 2 * a);
    const Placement probe = place(display, ui_scale, ImVec2(0, 0), lift);
    const ImVec2 ts = ui::text_size(font, probe.size, FLT_MAX, 0.0f, kText);
    const Placement p = place(display, ui_scale, ts, lift);
    const float d = std::max(std::round(1.5f * p.q), 1.0f);
    ImDrawList* list = ImGui::GetForegroundDrawList();
    ui::draw_text(list, font, p.size, ImVec2(p.pos.x + d, p.pos.y + d), IM_COL32(0, 0, 0, std::clamp(int(200 * e), 0, 255)),
                  kText);
    ui::draw_text(list, font, p.size, p.pos, ui::fade(menu_theme::palette().text, e), kText);
    ui_layout::item("caption", "loading", ImRect(p.pos, ImVec2(p.pos.x + ts.x, p.pos.y + ts.y)), ts.x, display.x);
}

}  // namespace qel::loading_text
