// The quality plaque: layout and drawing.
#include "runtime/host/ui/screens/notices/quality_toast.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/screens/overlay_scale.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/theme/theme_draw.h"

namespace qel::quality_toast {
namespace {

// Lays out and draws a centred panel whose size follows its texts. layout() and draw() both call
// measure() with the same scale, so the box and the lines inside it come from the same numbers.
// draw() paints everything from the panel down to the bar without regard to the fade, then scales
// the alpha of the vertices it added. No state is kept between calls.
float rnd(float v) { return std::round(v); }

struct Texts {
    ImFont* title_font = nullptr;
    ImFont* body = nullptr;
    float title_size = 0, detail_size = 0, foot_size = 0, P = 0, G = 0;
    ImVec2 title, detail, foot;
};

Texts measure(float q, const Content& c) {
    Texts t;
    t.title_font = menu_theme::title_font();
    t.title_size = rnd(26 * q);
    t.detail_size = rnd(18 * q);
    t.foot_size = rnd(15 * q);
    t.P = rnd(20 * q);
    t.G = rnd(4 * q);
    t.body = ui::font(ui::Font::Body);
    // Empty text or a missing font measures 0 by 0, so it adds nothing to the panel's width.
    auto size = [](ImFont* f, float px, const std::string& s) {
        return f != nullptr && !s.empty() ? ui::text_size(f, px, FLT_MAX, 0.0f, s.c_str()) : ImVec2(0, 0);
    };
    t.title = size(t.title_font, t.title_size, c.title);
    t.detail = size(t.body, t.detail_size, c.detail);
    t.foot = size(t.body, t.foot_size, c.footnote);
    return t;
}

}  // namespace

Panel layout(ImVec2 display, float ui_scale, const Content& c, float below) {
    Panel p;
    const float W = display.x, H = display.y;
    p.q = ui_screens::overlay_scale(W, H, ui_scale);
    const float q = p.q;
    const Texts t = measure(q, c);
    const float cw = std::max({rnd(320 * q), t.title.x, t.detail.x, t.foot.x});
    // At 1920 by 1080 and user scale 1, q is about 1.19 and the padding 24, so short texts give
    // 382 + 48 = 430 pixels; the second term keeps a margin at both window edges.
    const float pw = std::min(cw + 2 * t.P, W - 2 * rnd(16 * q));
    p.bar = c.progress >= 0 ? t.G : 0;
    // Must match the steps y takes in draw(): one gap after each line and one more before the bar,
    // hence two gaps beside the bar's own height.
    const float content = t.title.y + (!c.detail.empty() ? t.detail.y + t.G : 0) +
                          (!c.footnote.empty() ? t.foot.y + t.G : 0) + (p.bar > 0 ? 2 * t.G + p.bar : 0);
    const float ph = 1.3f * t.P + content;
    const float top = std::max({rnd(12 * q), rnd(0.045f * H), below > 0 ? rnd(below + 8 * q) : 0.0f});
    const float x = rnd(W / 2 - pw / 2);
    p.min = ImVec2(x, top);
    p.max = ImVec2(x + pw, top + ph);
    return p;
}

void draw(ImDrawList* list, ImVec2 display, float ui_scale, const Content& c, float alpha, float below) {
    if (list == nullptr || alpha <= 0.01f || display.x <= 0 || display.y <= 0) return;
    // Taken before the first shape, since the fade at the end covers the vertices from here on.
    const int start = list->VtxBuffer.Size;
    const Panel p = layout(display, ui_scale, c, below);
    const Texts t = measure(p.q, c);
    const ui::Palette& pal = menu_theme::palette();
    menu_theme::stone_panel(list, p.min, p.max, 6 * p.q, true, 0.94f);
    menu_theme::frame(list, p.min, p.max);
    // 0.6 of the padding goes above the content and, from the 1.3 in layout(), 0.7 below it.
    float y = p.min.y + 0.6f * t.P;
    const float W = display.x;
    if (t.title_font != nullptr && !c.title.empty()) {
        ui::draw_text(list, t.title_font, t.title_size, ImVec2(rnd(W / 2 - t.title.x / 2), y), pal.accent, c.title.c_str());
        y += t.title.y + t.G;
    }
    if (!c.detail.empty()) {
        ui::draw_text(list, t.body, t.detail_size, ImVec2(rnd(W / 2 - t.detail.x / 2), y), pal.text, c.detail.c_str());
        y += t.detail.y + t.G;
    }
    if (!c.footnote.empty()) {
        ui::draw_text(list, t.body, t.foot_size, ImVec2(rnd(W / 2 - t.foot.x / 2), y), pal.text_dim, c.footnote.c_str());
        y += t.foot.y + t.G;
    }
    if (p.bar > 0) {
        const float b = p.bar;
        const ImVec2 a(p.min.x + t.P, y + t.G);
        list->AddRectFilled(a, ImVec2(p.max.x - t.P, y + t.G + b), ui::fade(pal.text_faint, 0.35f), b / 2);
        // Progress 0.25 on a 382-pixel track fills 95.5 pixels; 0 leaves the bare track.
        const float fill = std::clamp(c.progress, 0.0f, 1.0f) * (p.max.x - p.min.x - 2 * t.P);
        if (fill > 0) list->AddRectFilled(a, ImVec2(a.x + fill, a.y + b), pal.accent, b / 2);
    }
    if (alpha < 0.999f) {
        for (int i = start; i < list->VtxBuffer.Size; ++i) {
            ImU32& col = list->VtxBuffer[i].col;
            const int av = std::clamp(int(float((col >> IM_COL32_A_SHIFT) & 0xFF) * alpha), 0, 255);
            col = (col & ~IM_COL32_A_MASK) | (ImU32(av) << IM_COL32_A_SHIFT);
        }
    }
}

}  // namespace qel::quality_toast
