// Key caps and controller-button glyphs of the prompt rows.
#include "runtime/host/ui/theme/theme_glyphs.h"

#include <algorithm>
#include <cfloat>

#include "runtime/host/ui/kit/ui_kit.h"

namespace qel::menu_theme {
namespace {

using ui::rgba;

// Text in the kit's label face at a pixel size derived from the glyph,
// measured and drawn with the font directly.
ImVec2 label_size(float pixels, const char* s) {
    // The wrap width of 0 and the unlimited maximum keep the text on one line. label_text() picks
    // the same font at the same pixel size, so a width measured here is the width drawn there.
    ImFont* f = ui::sized_font(ui::font(ui::Font::Label), pixels).font;
    return f->CalcTextSizeA(pixels, FLT_MAX, 0.0f, s);
}
void label_text(ImDrawList* list, float pixels, ImVec2 pos, ui::Colour c, const char* s) {
    list->AddText(ui::sized_font(ui::font(ui::Font::Label), pixels).font, pixels, pos, c, s);
}

struct Face {
    const char* letter;
    ui::Colour colour;
};

}  // namespace

// The width is the text plus 0.6 h of padding, but at least h, so a short label gives a square
// cap. At h = 40, text 10 pixels wide gives max(40, 34) = 40 and text 50 pixels wide gives 74.
float keycap(ImDrawList* list, ImVec2 pos, float h, const char* text) {
    const ImVec2 ts = label_size(h / 2, text);
    const float w = std::max(h, 0.6f * h + ts.x);
    // Measuring leaves here with the same w that drawing returns, so a row laid out with a null
    // list fits what is drawn later.
    if (list == nullptr) return w;
    const float t = std::max(1.0f, 0.04f * h), r = 0.18f * h;
    // The dark base has to go first: the lighter face covers only the top 88% of it, and the strip
    // left over is the cap's front edge, 4.8 pixels at h = 40.
    list->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + h), rgba(48, 36, 30), r);
    list->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + 0.88f * h), rgba(78, 60, 48), r);
    list->AddRect(pos, ImVec2(pos.x + w, pos.y + 0.88f * h), rgba(150, 112, 62, 140), r, 0, t);
    list->AddRect(pos, ImVec2(pos.x + w, pos.y + h), rgba(0, 0, 0, 170), r, 0, t);
    // Centred on the lighter face rather than on the full height, so the label sits above the
    // front edge.
    label_text(list, h / 2, ImVec2(pos.x + (w - ts.x) / 2, pos.y + (0.88f * h - ts.y) / 2), rgba(240, 229, 207), text);
    return w;
}

float pad_glyph(ImDrawList* list, ImVec2 pos, float h, std::int32_t prompt, Pad pad) {
    // This comes before the row and face choices, so both see a listed prompt. TriggerRight is the
    // upper limit: a prompt numbered above it would draw as FaceUp until the limit moves too.
    if (prompt < 0 || prompt > TriggerRight) prompt = FaceUp;
    const char* text = nullptr;
    const int family = static_cast<int>(pad);
    static const char* const labels[][3] = {
        {"LB", "L1", "L"}, {"RB", "R1", "R"}, {"LT", "L2", "ZL"}, {"RT", "R2", "ZR"},
        {"START", "OPTIONS", "+"}, {"VIEW", "SHARE", "-"}, {"L3+R3", "L3+R3", "L3+R3"}};
    // The row numbers follow the order of `labels`, so the two change together. Face buttons get
    // -1, which leaves `text` null and leads to the round glyph below.
    const int row = prompt == ShoulderLeft ? 0 : prompt == ShoulderRight ? 1 : prompt == TriggerLeft ? 2
                  : prompt == TriggerRight ? 3 : prompt == Start ? 4 : prompt == View ? 5
                  : prompt == StickClicks ? 6 : -1;
    // The clamp keeps the column inside the table: a family value of 5 reads column 2.
    if (row >= 0) text = labels[row][std::clamp(family, 0, 2)];
    const ui::Colour ink = rgba(240, 229, 207), rim = rgba(148, 132, 116);
    if (text != nullptr) {
        const ImVec2 ts = label_size(0.46f * h, text);
        // At h = 40 the pill is at least 60 pixels wide; text 40 pixels wide makes it 28 + 40 =
        // 68.
        const float w = std::max(1.5f * h, 0.7f * h + ts.x);
        if (list == nullptr) return w;
        list->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + h), rgba(40, 30, 26), 0.45f * h);
        list->AddRect(pos, ImVec2(pos.x + w, pos.y + h), rim, 0.45f * h, 0, std::max(1.0f, 0.06f * h));
        label_text(list, 0.46f * h, ImVec2(pos.x + (w - ts.x) / 2, pos.y + (h - ts.y) / 2), ink, text);
        return w;
    }
    // Round glyphs fill an h by h square whatever their letter, so no text needs measuring.
    if (list == nullptr) return h;
    const ImVec2 c(pos.x + h / 2, pos.y + h / 2);
    list->AddCircleFilled(c, h / 2, rgba(0, 0, 0, 170), 24);
    list->AddCircleFilled(c, 0.45f * h, pad == Pad::Xbox ? rgba(30, 26, 26) : rgba(40, 30, 26));
    list->AddCircle(c, 0.45f * h, rim, 0, std::max(1.0f, 0.05f * h));
    // FaceDown, FaceRight, FaceLeft, FaceUp in the family's letters.
    const int face = prompt == FaceDown ? 0 : prompt == FaceRight ? 1 : prompt == FaceLeft ? 2 : 3;
    // These symbols are drawn as lines and shapes, so they do not depend on the font having them.
    // `k` is half their extent, 8.4 pixels at h = 40.
    if (pad == Pad::PlayStation) {
        const ui::Colour colours[4] = {rgba(124, 170, 240), rgba(236, 92, 96), rgba(226, 140, 200), rgba(90, 200, 170)};
        const float k = 0.21f * h, t = std::max(1.0f, 0.08f * h);
        const ui::Colour col = colours[face];
        if (face == 0) {
            list->AddLine(ImVec2(c.x - k, c.y - k), ImVec2(c.x + k, c.y + k), col, t);
            list->AddLine(ImVec2(c.x - k, c.y + k), ImVec2(c.x + k, c.y - k), col, t);
        } else if (face == 1) {
            list->AddCircle(c, k, col, 16, t);
        } else if (face == 2) {
            list->AddRect(ImVec2(c.x - k, c.y - k), ImVec2(c.x + k, c.y + k), col, 0, 0, t);
        } else {
            list->AddTriangle(ImVec2(c.x, c.y - k), ImVec2(c.x + k, c.y + 0.75f * k), ImVec2(c.x - k, c.y + 0.75f * k),
                              col, t);
        }
        return h;
    }
    static const Face xbox[4] = {{"A", rgba(110, 214, 96)}, {"B", rgba(236, 84, 72)}, {"X", rgba(92, 150, 246)},
                                 {"Y", rgba(250, 206, 64)}};
    // Indexed by position like `xbox`, not by letter: FaceDown shows B here and A on an Xbox pad.
    static const char* const nintendo[4] = {"B", "A", "Y", "X"};
    const char* letter = pad == Pad::Xbox ? xbox[face].letter : nintendo[face];
    const ui::Colour col = pad == Pad::Xbox ? xbox[face].colour : ink;
    const ImVec2 ts = label_size(0.6f * h, letter);
    const ImVec2 at(c.x - ts.x / 2, c.y - ts.y / 2);
    const float o = std::max(0.6f, 0.03f * h);
    label_text(list, 0.6f * h, at, col, letter);
    // A second copy moved right by `o` thickens the strokes; at h = 40 that is 1.2 pixels.
    label_text(list, 0.6f * h, ImVec2(at.x + o, at.y), col, letter);
    return h;
}

}  // namespace qel::menu_theme
