// The kit's widgets.
#include "runtime/host/ui/kit/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qel::ui {
namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";  // U+2026

// The rows under the mouse and the focus in the open dropdown list, -1 for none. The frame number
// tells dropdown_highlight whether the record is current, so nothing has to clear it when the list
// closes.
struct DropdownHighlight {
    ImGuiID id = 0;
    int frame = -1;
    int hovered = -1;
    int focused = -1;
};
// process-wide: kept across the frames of the one interface the process draws
DropdownHighlight g_dropdown_highlight;

// What behavior() found out about a widget. When added is false, ImGui has clipped the item, and
// the interactive widgets return without drawing.
struct Behavior {
    bool hovered = false, held = false, pressed = false, added = false;
};

// The shared behaviour of every interactive widget.
Behavior behavior(const ImRect& bb, ImGuiID id, bool enabled, bool focusable) {
    ImGuiContext& g = *GImGui;
    // The layout advances before the clipping test, so a widget scrolled out of view still takes
    // its room and the scroll height stays the same.
    ImGui::ItemSize(bb.GetSize());
    Behavior b;
    if (!ImGui::ItemAdd(bb, id, nullptr, focusable ? 0 : ImGuiItemFlags_NoNav)) return b;
    b.added = true;
    // take_focus_next comes last in the test because it consumes the request. A disabled or
    // unfocusable widget leaves it pending for the next one.
    if (focusable && enabled && take_focus_next()) {
        ImGui::SetFocusID(id, g.CurrentWindow);
        show_focus();
    }
    b.pressed = ImGui::ButtonBehavior(bb, id, &b.hovered, &b.held, 0);
    // A disabled widget reports no hover, hold or press, but added stays true so that it is still
    // drawn.
    if (!enabled) return {false, false, false, true};
    if (g.HoveredId == id) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return b;
}

// The accent ring round a focused widget, outside it or just inside it.
void focus_ring(const ImRect& bb, ImGuiID id, float radius, bool inside, bool navigable = true) {
    ImGuiContext& g = *GImGui;
    // The ring shows only on the item that holds the navigation focus, and only while ImGui shows
    // its navigation cursor.
    if (!navigable || id == 0 || id != g.NavId || g.NavDisableHighlight) return;
    const float t = std::max(2.0f, px(2.5f));
    // At scale 1 the line is 3 pixels thick. Outside, the ring's centre line lies 4.5 pixels out,
    // which leaves a 3-pixel gap to the widget; inside, it lies 1.5 pixels in, so the stroke just
    // touches the edge.
    const float e = inside ? -t / 2 : t / 2 + px(3);
    ImRect ring = bb;
    ring.Expand(e);
    ImRect clip = ring;
    clip.Expand(t);
    ImGuiWindow* window = g.CurrentWindow;
    // The clip rectangle pushed below replaces the current one rather than intersecting it, so it
    // is cut to the window here. Otherwise a ring could be drawn over neighbouring windows.
    clip.ClipWith(window->InnerClipRect);
    ImDrawList* list = window->DrawList;
    list->PushClipRect(clip.Min, clip.Max, false);
    // The corner radius follows the ring's offset, which keeps its curve parallel to the widget's;
    // with rounding 0 it stays square.
    list->AddRect(ring.Min, ring.Max, palette().accent, std::max(0.0f, e * rounding() + radius), 0, t);
    list->PopClipRect();
}

void draw_bevel(ImDrawList* list, const ImRect& bb, float radius, float alpha = 1.0f) {
    if (!bevel()) return;
    const float b = std::max(1.0f, px(1));
    list->AddRect(bb.Min, bb.Max, rgba(0, 0, 0, int(150 * alpha)), radius, 0, b);
    // The highlight stops 0.6 of the radius short of each end so that it does not run across the
    // rounded corners.
    list->AddLine(ImVec2(bb.Min.x + 0.6f * radius + b, bb.Min.y + b), ImVec2(bb.Max.x - 0.6f * radius - b, bb.Min.y + b),
                  rgba(255, 240, 210, int(60 * alpha)), b);
}

// Only reads the cursor. The caller has to advance the layout with ItemSize, directly or through
// behavior().
ImRect at_cursor(float w, float h) {
    const ImVec2 p = ImGui::GetCurrentWindow()->DC.CursorPos;
    return ImRect(p, ImVec2(p.x + w, p.y + h));
}

float line_height(Font f, float size) { return sized_font(f, size).pixels; }

// Draws text centred vertically in bb at x.
void text_at(ImDrawList* list, float x, const ImRect& bb, Font f, float size, Colour c, const char* begin,
             const char* end = nullptr, const ImVec4* clip = nullptr) {
    const float h = line_height(f, size);
    // Whole-pixel positions keep the glyphs sharp. A 14-pixel line in a 36-pixel box starts 11
    // pixels down.
    draw_text(list, ImVec2(std::round(x), std::round(bb.Min.y + (bb.GetHeight() - h) / 2)), f, size, c, begin, end,
              clip);
}

ImVec2 measure(Font f, float size, const char* begin, const char* end) {
    const SizedFont s = sized_font(f, size);
    // Measures a single unwrapped line in screen pixels. A non-null end lets a caller leave out
    // the hidden part of a label.
    return s.font->CalcTextSizeA(s.pixels, FLT_MAX, 0.0f, begin, end);
}

float target(bool on) { return on ? 1.0f : 0.0f; }

bool cancel_pressed() { return ImGui::IsNavInputTest(ImGuiNavInput_Cancel, ImGuiInputReadMode_Pressed); }

// The text input of a search box or text field, at `x` within the box.
bool field_input(const char* label, ImGuiID id, char* buffer, std::size_t size, const char* hint, const ImRect& box,
                 float x, float width, bool clears_all) {
    ImGuiContext& g = *GImGui;
    const Palette& p = palette();
    // Taken before the input is drawn but applied after it, once the field has been submitted as
    // an item.
    const bool wants_focus = take_focus_next();
    const bool was_active = g.ActiveId == id;
    // The state is sampled before InputTextWithHint, which handles Escape itself by ending the
    // edit and possibly restoring the old text.
    const bool escape = was_active && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    // Both the text before and the text after the input count for Escape. If an edit began with
    // "abc" and the user deleted it all, this is false, yet ImGui puts "abc" back and it still has
    // to be emptied.
    const bool had_text = buffer[0] != '\0';
    // The gamepad's back button leaves the field, keeping its text (ImGui
    // 1.86 itself would take it as a cancel and restore the old text).
    if (was_active && cancel_pressed()) ImGui::ClearActiveID();
    // The confirm (Enter, or the pad's South) on the focused field starts
    // the typing, as Space does: this ImGui starts a text field only from
    // its own keyboard activation or its text-input request.
    if (!was_active && g.NavId == id && ImGui::IsNavInputTest(ImGuiNavInput_Activate, ImGuiInputReadMode_Pressed))
        g.NavActivateInputId = id;
    // The style's frame padding is zero, so the cursor position is the top of the text itself.
    ImGui::SetCursorScreenPos(ImVec2(x, std::round(box.Min.y + (box.GetHeight() - line_height(Font::Body, 14)) / 2)));
    // ImGui's own frame and navigation outline are made transparent because field_box and
    // focus_ring draw them. The four colours pushed here match the PopStyleColor(4) below.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_NavHighlight, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, p.text_faint);
    ImGui::PushStyleColor(ImGuiCol_Text, p.text);
    push_font(Font::Body, 14);
    ImGui::SetNextItemWidth(width);
    bool changed = ImGui::InputTextWithHint(label, hint, buffer, size);
    pop_font();
    ImGui::PopStyleColor(4);
    if (wants_focus) {
        // At this point the field is ImGui's last item, so its rectangle can be recorded along
        // with the focus.
        ImGui::SetFocusID(id, g.CurrentWindow);
        show_focus();
    }
    // Escape empties the whole text (ImGui 1.86 only restores the text the
    // edit began with).
    if (clears_all && escape && (had_text || buffer[0] != '\0')) {
        buffer[0] = '\0';
        changed = true;
    }
    return changed;
}

}  // namespace

// Draws a white rounded rectangle, then recolours just the vertices it added according to their
// position between min and max.
void fill_gradient(ImDrawList* list, ImVec2 min, ImVec2 max, Colour c0, Colour c1, float radius, bool vertical) {
    const int start = list->VtxBuffer.Size;
    list->AddRectFilled(min, max, IM_COL32_WHITE, radius);
    const float span = vertical ? max.y - min.y : max.x - min.x;
    for (int i = start; i < list->VtxBuffer.Size; ++i) {
        ImDrawVert& v = list->VtxBuffer[i];
        // The anti-aliasing vertices lie slightly outside the rectangle, hence the clamp. A
        // rectangle without extent takes c0 throughout.
        const float t = span > 0 ? std::clamp(((vertical ? v.pos.y - min.y : v.pos.x - min.x)) / span, 0.0f, 1.0f) : 0.0f;
        // The vertex's own alpha is kept as a factor. The outer edge vertices have alpha 0, and
        // giving them the full colour would destroy the smooth edge.
        v.col = fade(mix(c0, c1, t), float(v.col >> 24) / 255.0f);
    }
}

void draw_text(ImDrawList* list, ImVec2 pos, Font font, float size, Colour colour, const char* begin, const char* end,
               const ImVec4* clip) {
    const SizedFont s = sized_font(font, size);
    list->AddText(s.font, s.pixels, pos, colour, begin, end, 0.0f, clip);
}

bool button(const char* label, Kind kind, float min_width, bool enabled, float height) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiID id = window->GetID(label);
    // The id comes from the whole label, while the text shown stops at a "##". Two buttons can
    // thus show the same words under different ids.
    const char* end = ImGui::FindRenderedTextEnd(label);
    const float size = height >= 44 ? 16.0f : 14.0f;
    const ImVec2 ts = measure(Font::Label, size, label, end);
    // At scale 1 a 60-pixel text needs 100 pixels with its margins; a min_width of 120 then wins.
    const ImRect bb = at_cursor(std::max(px(40) + ts.x, px(min_width)), px(height));
    // Passing enabled as focusable too takes a disabled button out of keyboard and gamepad
    // navigation.
    const Behavior b = behavior(bb, id, enabled, enabled);
    if (!b.added) return false;
    // Eased values share one store, so each widget derives its keys from its id by small offsets.
    // Within a widget every value needs an offset of its own.
    const float hover = animate(id + 1, target(b.hovered), 22);
    const float press = animate(id + 2, target(b.held), 30);
    ImRect r = bb;
    // A held button shrinks by 1.5% on each side: 200 pixels become 194. The hit box, the text and
    // the focus ring stay on the full box, so a press at the edge does not lose the mouse.
    const float dx = 0.015f * bb.GetWidth() * press, dy = 0.015f * bb.GetHeight() * press;
    r.Min.x += dx, r.Max.x -= dx, r.Min.y += dy, r.Max.y -= dy;
    const float radius = r.GetHeight() / 2 * rounding();
    const Palette& p = palette();
    ImDrawList* list = window->DrawList;
    Colour text_colour;
    // The built-in palettes give flat fills, with a disabled button at 40% opacity. An installed
    // palette gives gradients with an outline.
    if (!palette_installed()) {
        const float a = enabled ? 1.0f : 0.4f;
        // A quiet button has no fill at rest; hovering fades its background in.
        Colour fill = kind == Kind::Primary     ? mix(p.primary, p.primary_hover, hover)
                      : kind == Kind::Secondary ? mix(p.control, p.control_hover, hover)
                                                : fade(p.control, hover);
        list->AddRectFilled(r.Min, r.Max, fade(fill, a), radius);
        draw_bevel(list, r, radius, a);
        text_colour = fade(kind == Kind::Primary ? p.on_primary : p.text, a);
    } else {
        const float o = std::max(1.0f, px(1.5f));
        Colour top, bottom, outline;
        if (!enabled) {
            top = bottom = fade(p.control, 0.85f);
            outline = fade(kind == Kind::Primary ? p.primary : p.border, 0.7f);
            text_colour = mix(p.text_faint, p.text_dim, 0.5f);
        } else if (kind == Kind::Primary) {
            // These gradient colours are fixed, so an installed palette changes only the outline
            // of a primary button. The secondary one below also takes its text colour from the
            // palette.
            top = mix(rgba(128, 86, 30), rgba(164, 112, 40), hover);
            bottom = mix(rgba(66, 38, 14), rgba(90, 56, 20), hover);
            outline = mix(fade(p.accent, 0.8f), p.accent, hover);
            text_colour = rgba(255, 240, 212);
        } else if (kind == Kind::Secondary) {
            top = mix(rgba(44, 33, 31), rgba(64, 47, 40), hover);
            bottom = mix(rgba(20, 15, 15), rgba(32, 24, 22), hover);
            outline = mix(p.border, p.accent, hover);
            text_colour = p.text;
        } else {
            // Opacity runs from 0.35 at rest to 1 when hovered.
            top = bottom = fade(p.control_hover, 0.65f * hover + 0.35f);
            outline = mix(fade(p.accent, 0.45f), p.accent, hover);
            text_colour = p.text;
        }
        fill_gradient(list, r.Min, r.Max, top, bottom, radius);
        list->AddRect(r.Min, r.Max, outline, radius, 0, o);
    }
    draw_text(list, ImVec2(std::round(bb.Min.x + (bb.GetWidth() - ts.x) / 2), std::round(bb.Min.y + (bb.GetHeight() - ts.y) / 2)),
              Font::Label, size, text_colour, label, end);
    focus_ring(bb, id, bb.GetHeight() / 2 * rounding(), false, enabled);
    return b.pressed;
}

// Draws the given value and returns whether it was pressed. The value itself is not changed: the
// caller flips it, and the next call starts the knob moving.
bool toggle(const char* label, bool value) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiID id = window->GetID(label);
    const ImRect bb = at_cursor(px(42), px(24));
    const Behavior b = behavior(bb, id, true, true);
    if (!b.added) return false;
    const float on = animate(id + 1, target(value), 18);
    const float hover = animate(id + 2, target(b.hovered), 22);
    const Palette& p = palette();
    ImDrawList* list = window->DrawList;
    const float h = bb.GetHeight(), w = bb.GetWidth();
    // The curve goes on top of the eased value, so the knob runs ahead: at on = 0.5 it has covered
    // 87.5% of its way.
    const float e = ease_out(on);
    list->AddRectFilled(bb.Min, bb.Max, mix(mix(p.control_active, p.text_faint, 0.35f * hover), p.primary, e), h / 2);
    draw_bevel(list, bb, h / 2);
    const float r = h / 2 - px(2);
    // At scale 1 the track is 42 by 24, so the knob's centre travels from 12 to 30 pixels from the
    // left.
    const ImVec2 c(bb.Min.x + h / 2 + e * (w - h), bb.Min.y + h / 2);
    list->AddCircleFilled(ImVec2(c.x, c.y + px(1)), r, rgba(0, 0, 0, 30), 32);
    list->AddCircleFilled(c, r, mix(dark() ? p.text : rgba(255, 255, 255), p.bg, on), 32);
    focus_ring(bb, id, h / 2, false);
    return b.pressed;
}

bool dropdown(const char* label, const std::vector<std::string>& items, int& index, float width,
              const char* placeholder, const std::vector<bool>& disabled) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiID id = window->GetID(label);
    // The popup has its own id, 7 above the control's, and its fade-in uses 8. The hover value
    // uses 1.
    const ImGuiID popup = id + 7;
    const ImRect bb = at_cursor(px(width), px(36));
    const Behavior b = behavior(bb, id, true, true);
    if (!b.added) return false;
    const bool open = ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None);
    const float hover = animate(id + 1, target(b.hovered || open), 22);
    const Palette& p = palette();
    ImDrawList* list = window->DrawList;
    const float radius = 10 * rounding();
    list->AddRectFilled(bb.Min, bb.Max, mix(p.control, p.control_hover, hover), px(10) * rounding());
    draw_bevel(list, bb, px(10) * rounding());
    const int count = int(items.size());
    // An index outside the list is allowed and shows the placeholder, or nothing when that is
    // null.
    const char* shown = index >= 0 && index < count ? items[std::size_t(index)].c_str() : placeholder;
    text_at(list, bb.Min.x + px(14), bb, Font::Body, 14, p.text, shown != nullptr ? shown : "");
    const ImVec2 c(bb.Max.x - px(18), bb.Min.y + bb.GetHeight() / 2);
    const float hw = px(8) / 2, rise = px(8) / 4;
    const ImVec2 pts[3] = {{c.x - hw, c.y - rise}, {c.x, c.y + rise}, {c.x + hw, c.y - rise}};
    list->AddPolyline(pts, 3, palette_installed() ? p.accent : p.text_dim, 0, px(1.6f));
    focus_ring(bb, id, px(10) * rounding() + 0 * radius, false);
    if (b.pressed) {
        ImGui::OpenPopupEx(popup);
        // Starts the fade again from 0. Without this, animate would find the 1 left by the last
        // opening, or start at its target on the first, and the list would appear at once.
        set_value(id + 8, 0.0f);
    }
    bool chosen = false;
    // The list opens below the control when it fits there, else on the side
    // with more room, never past the window's edge (it scrolls instead).
    const float gap = px(6), margin = px(4);
    // The wanted height: at scale 1 and no item spacing, five rows need 5 × 34 + 12 = 182 pixels,
    // and from ten rows on the 320 limit applies.
    const float list_h = std::min(px(320), float(count) * px(34) +
                                               float(std::max(count - 1, 0)) * g.Style.ItemSpacing.y + 2 * px(6));
    const float below = std::max(0.0f, g.IO.DisplaySize.y - (bb.Max.y + gap) - margin);
    const float above = std::max(0.0f, bb.Min.y - gap - margin);
    // Take a 720-pixel-high display and a control from 604 to 640: 70 pixels remain below and 594
    // above. A 182-pixel list does not fit below, so it opens above with its top at 604 - 6 - 182
    // = 416.
    float list_top = bb.Max.y + gap, list_max = std::min(px(320), below);
    if (list_h > below && above > below) {
        list_max = std::min(px(320), above);
        list_top = bb.Min.y - gap - std::min(list_h, list_max);
    }
    ImGui::SetNextWindowPos(ImVec2(bb.Min.x, list_top));
    // The list is as wide as the control, and its height limit does not fall below one row even
    // when there is hardly any room.
    ImGui::SetNextWindowSizeConstraints(ImVec2(bb.GetWidth(), 0), ImVec2(bb.GetWidth(), std::max(list_max, px(34))));
    // Popped after the popup's block rather than inside it, because the push happens whether or
    // not the popup is open.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(6), px(6)));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::BeginPopupEx(popup, flags)) {
        // Starts the record afresh in each frame the list is drawn; the rows below fill it in.
        g_dropdown_highlight = {id, ImGui::GetFrameCount(), -1, -1};
        for (int i = 0; i < count; ++i) {
            // The disabled list may be shorter than the items; rows beyond its end are enabled.
            const bool off = std::size_t(i) < disabled.size() && disabled[std::size_t(i)];
            // The row number goes into the id, so items with equal texts remain separate rows.
            ImGui::PushID(i);
            if (off) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.4f);
            // The 12 is the popup's padding of 6 on both sides, in design pixels like width.
            const bool clicked = list_item(items[std::size_t(i)].c_str(), i == index, width - 12);
            // When the list appears, the navigation focus starts on the current choice.
            if (i == index) ImGui::SetItemDefaultFocus();
            const ImGuiID item = g.LastItemData.ID;
            // A mouse resting over the list does not count while the navigation focus is shown, so
            // it cannot override the row chosen by keyboard or gamepad.
            if (ImGui::IsItemHovered() && !focus_shown()) g_dropdown_highlight.hovered = i;
            if (item != 0 && g.NavId == item) g_dropdown_highlight.focused = i;
            if (off) ImGui::PopStyleVar();
            ImGui::PopID();
            // A click on a disabled row leaves the list open and the index unchanged. Picking the
            // current row again does close the list and return true.
            if (clicked && !off) {
                index = i;
                chosen = true;
                ImGui::CloseCurrentPopup();
            }
        }
        // The fade is a cover in the popup's background colour, drawn over the finished rows and
        // thinning out, so the rows need no opacity of their own.
        const float f = ease_out(animate(id + 8, 1.0f, 20));
        if (f < 1.0f) {
            ImGuiWindow* pw = ImGui::GetCurrentWindow();
            pw->DrawList->AddRectFilled(pw->Pos, ImVec2(pw->Pos.x + pw->Size.x, pw->Pos.y + pw->Size.y),
                                        fade(ImGui::GetColorU32(ImGuiCol_PopupBg), 1.0f - f),
                                        ImGui::GetStyle().PopupRounding);
        }
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
    return chosen;
}

int dropdown_highlight(const char* label) {
    // Valid only after dropdown() has drawn the open list in this frame; before that, or with the
    // list closed, the answer is -1.
    if (g_dropdown_highlight.frame != ImGui::GetFrameCount()) return -1;
    // The id depends on the current window and its id stack, so the call belongs in the same place
    // as the dropdown's own.
    if (g_dropdown_highlight.id != ImGui::GetCurrentWindow()->GetID(label)) return -1;
    return g_dropdown_highlight.hovered >= 0 ? g_dropdown_highlight.hovered : g_dropdown_highlight.focused;
}

bool list_item(const char* label, bool selected, float width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiID id = window->GetID(label);
    const ImRect bb = at_cursor(px(width), px(34));
    const Behavior b = behavior(bb, id, true, true);
    if (!b.added) return false;
    const float hover = animate(id + 1, target(b.hovered), 22);
    // The selection eases separately from the hover, so the highlight passes smoothly from the old
    // row to the new one. The font face switches at once.
    const float sel = animate(id + 2, target(selected), 18);
    const Palette& p = palette();
    const float radius = px(8) * rounding();
    ImDrawList* list = window->DrawList;
    list->AddRectFilled(bb.Min, bb.Max, mix(fade(p.control, 0.7f * hover), p.control_hover, sel), radius);
    text_at(list, bb.Min.x + px(12), bb, selected ? Font::Label : Font::Body, 14, p.text, label);
    focus_ring(bb, id, radius, true);
    return b.pressed;
}

namespace {

// The 36-pixel box of a text field at the cursor, filled with the control
// colour that eases to the hover colour while hovered or typed in.
ImRect field_box(ImGuiID id, float width) {
    ImGuiContext& g = *GImGui;
    const ImRect box = at_cursor(px(width), px(36));
    const Palette& p = palette();
    // Tests the mouse against the rectangle because the input item does not exist yet: the box has
    // to be drawn first to lie beneath the text.
    const float hover = animate(id + 1, target(g.ActiveId == id || ImGui::IsMouseHoveringRect(box.Min, box.Max)), 22);
    ImGui::GetCurrentWindow()->DrawList->AddRectFilled(box.Min, box.Max, mix(p.control, p.control_hover, hover),
                                                       px(10) * rounding());
    return box;
}

}  // namespace

bool search_box(const char* label, char* buffer, std::size_t size, const char* hint, float width) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiID id = window->GetID(label);
    const ImRect box = field_box(id, width);
    const Palette& p = palette();
    ImDrawList* list = window->DrawList;
    const float radius = px(10) * rounding();
    const ImVec2 c(box.Min.x + px(19), box.Min.y + box.GetHeight() / 2 - px(1));
    list->AddCircle(c, px(5), p.text_dim, 0, px(1.6f));
    list->AddLine(ImVec2(c.x + px(3.6f), c.y + px(3.6f)), ImVec2(c.x + px(7.5f), c.y + px(7.5f)), p.text_dim, px(1.8f));
    // The text starts 34 pixels in, past the magnifier, and ends 36 before the right edge, which
    // keeps it clear of the 34-pixel clear button.
    bool changed = field_input(label, id, buffer, size, hint, box, box.Min.x + px(34), px(width) - px(70), true);
    focus_ring(box, id, radius, false);
    // Checked after the input has run, so the clear button appears with the first character and is
    // gone in the frame Escape empties the text.
    if (buffer[0] != '\0') {
        const ImRect clear(ImVec2(box.Max.x - px(34), box.Min.y), box.Max);
        const ImGuiID cid = id + 2;
        // The clear button is for the mouse only; navigation skips it.
        if (ImGui::ItemAdd(clear, cid, nullptr, ImGuiItemFlags_NoNav)) {
            bool hovered = false, held = false;
            const bool pressed = ImGui::ButtonBehavior(clear, cid, &hovered, &held, 0);
            if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            const float e = px(10) * 0.45f;
            const ImVec2 m = clear.GetCenter();
            const Colour col = hovered ? p.text : p.text_dim;
            list->AddLine(ImVec2(m.x - e, m.y - e), ImVec2(m.x + e, m.y + e), col, px(1.8f));
            list->AddLine(ImVec2(m.x - e, m.y + e), ImVec2(m.x + e, m.y - e), col, px(1.8f));
            if (pressed) {
                buffer[0] = '\0';
                // While a field is being edited ImGui holds its own copy of the text and would
                // write it back over the emptied buffer, so the edit has to end.
                if (g.ActiveId == id) ImGui::ClearActiveID();
                changed = true;
            }
        }
    }
    // The input moved the cursor. Going back and adding the whole box makes the field count as one
    // 36-pixel item in the layout.
    ImGui::SetCursorScreenPos(box.Min);
    ImGui::ItemSize(box.GetSize());
    return changed;
}

bool text_field(const char* label, char* buffer, std::size_t size, const char* hint, float width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiID id = window->GetID(label);
    const ImRect box = field_box(id, width);
    const float radius = px(10) * rounding();
    // The false leaves Escape to ImGui, which restores the text the edit began with, where the
    // search box empties it.
    const bool changed = field_input(label, id, buffer, size, hint, box, box.Min.x + px(12), px(width) - px(24), false);
    focus_ring(box, id, radius, false);
    ImGui::SetCursorScreenPos(box.Min);
    ImGui::ItemSize(box.GetSize());
    return changed;
}

bool nav_item(const char* label, float selected, float width, bool focusable, float indent, float chev) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiID id = window->GetID(label);
    const ImRect bb = at_cursor(px(width), px(36));
    const Behavior b = behavior(bb, id, true, focusable);
    if (!b.added) return false;
    // An entry that is selected, even partly, gets no hover background.
    const float hover = animate(id + 1, target(b.hovered && selected <= 0.0f), 22);
    const float sel = animate(id + 2, selected, 18);
    // A negative chev means no chevron. From 0 to 1 it turns a quarter: 0 points right, 1 points
    // down.
    const float turn = animate(id + 3, chev >= 0 ? chev : 0.0f, 18);
    const Palette& p = palette();
    ImDrawList* list = window->DrawList;
    const float radius = px(10) * rounding();
    list->AddRectFilled(bb.Min, bb.Max, fade(p.control, 0.6f * hover), radius);
    // The face changes halfway through the easing, and the text is fitted with that same face,
    // since the two can differ in width.
    const Font f = sel > 0.5f ? Font::Label : Font::Body;
    // With width 220, no indent and a chevron, 220 - 16 - 22 = 182 pixels remain for the text at
    // scale 1; a longer label ends in an ellipsis.
    const std::string shown =
        fit_end(label, f, 14, px(width) - px(16) - px(indent) - (chev >= 0 ? px(22) : 0.0f));
    text_at(list, bb.Min.x + px(14) + px(indent), bb, f, 14, mix(p.text_dim, p.text, sel), shown.c_str());
    if (chev >= 0) {
        const ImVec2 c(bb.Max.x - px(18), bb.Min.y + bb.GetHeight() / 2);
        const float w = px(3.5f);
        const float a = turn * 3.14159265f / 2, cs = std::cos(a), sn = std::sin(a);
        ImVec2 pts[3] = {{-w / 2, -w}, {w / 2, 0}, {-w / 2, w}};
        for (ImVec2& q : pts) q = ImVec2(c.x + q.x * cs - q.y * sn, c.y + q.x * sn + q.y * cs);
        list->AddPolyline(pts, 3, mix(p.text_faint, p.text_dim, sel), 0, std::max(1.0f, px(1.5f)));
    }
    focus_ring(bb, id, radius, true, focusable);
    return b.pressed;
}

bool key_chip(const char* id_text, const char* text, bool active, float width, ImRect* rect) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiID id = window->GetID(id_text);
    const ImRect bb = at_cursor(px(width), px(34));
    // Filled in before the clipping test, so the caller gets the position of a chip that is
    // scrolled out of view too.
    if (rect != nullptr) *rect = bb;
    // An active chip counts as disabled: it reports no presses and leaves a pending focus request
    // alone, but navigation can still rest on it.
    const Behavior b = behavior(bb, id, !active, true);
    if (!b.added) return false;
    const float hover = animate(id + 1, target(b.hovered), 22);
    const float act = animate(id + 2, target(active), 20);
    const Palette& p = palette();
    ImDrawList* list = window->DrawList;
    const float radius = px(10) * rounding();
    list->AddRectFilled(bb.Min, bb.Max, mix(mix(p.control, p.control_hover, hover), p.accent_soft, act), radius);
    draw_bevel(list, bb, radius);
    if (act > 0.01f) list->AddRect(bb.Min, bb.Max, fade(p.accent, act), radius, 0, px(1.5f));
    // Text that is too long is cut 8 pixels before the right edge instead of being shortened with
    // an ellipsis.
    const ImVec4 clip(bb.Min.x, bb.Min.y, bb.Max.x - px(8), bb.Max.y);
    text_at(list, bb.Min.x + px(12), bb, Font::Body, 13, active ? p.accent : p.text, text, nullptr, &clip);
    focus_ring(bb, id, radius, false);
    return b.pressed;
}

float keycap(const char* text) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 ts = measure(Font::Label, 11.5f, text, nullptr);
    // Short names share a minimum width: a 10-pixel text gives 30 pixels, a 40-pixel one 54.
    const float w = std::max(px(30), px(14) + ts.x);
    const ImRect bb = at_cursor(w, px(24));
    ImGui::ItemSize(bb.GetSize());
    // Id 0 makes this a display-only item. The width is returned even when it is clipped, so what
    // the caller places after it does not shift.
    if (!ImGui::ItemAdd(bb, 0)) return w;
    const Palette& p = palette();
    ImDrawList* list = window->DrawList;
    const float radius = px(6) * rounding();
    list->AddRectFilled(bb.Min, bb.Max, p.control, radius);
    draw_bevel(list, bb, radius);
    list->AddLine(ImVec2(bb.Min.x + px(3), bb.Max.y - px(0.5f)), ImVec2(bb.Max.x - px(3), bb.Max.y - px(0.5f)), p.border,
                  px(1.5f));
    draw_text(list, ImVec2(std::round(bb.Min.x + (w - ts.x) / 2), std::round(bb.Min.y + (bb.GetHeight() - ts.y) / 2)),
              Font::Label, 11.5f, p.text, text);
    return w;
}

std::string fit_end(const std::string& text, Font font, float size, float max_width) {
    if (text_size(text.c_str(), font, size).x <= max_width) return text;
    std::size_t keep = text.size();
    while (keep > 0) {
        // Takes off one character per round. UTF-8 continuation bytes are stepped over back to the
        // lead byte, so a two-byte letter goes as a whole.
        --keep;
        while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
        std::size_t cut = keep;
        while (cut > 0 && text[cut - 1] == ' ') --cut;
        // Spaces before the cut are dropped first: "Options menu" cut after the space becomes
        // "Options…", not "Options …".
        const std::string candidate = text.substr(0, cut) + kEllipsis;
        if (text_size(candidate.c_str(), font, size).x <= max_width) return candidate;
    }
    // The least that is ever returned for a text that does not fit, even if max_width is narrower
    // than the ellipsis itself.
    return kEllipsis;
}

std::string fit_start(const std::string& text, Font font, float size, float max_width) {
    if (text_size(text.c_str(), font, size).x <= max_width) return text;
    std::size_t from = 0;
    while (from < text.size()) {
        // The mirror of fit_end: whole characters go from the front and the end of the text stays,
        // so "abcdef" is first tried as "…bcdef".
        ++from;
        while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
        if (from >= text.size()) break;
        const std::string candidate = kEllipsis + text.substr(from);
        if (text_size(candidate.c_str(), font, size).x <= max_width) return candidate;
    }
    return kEllipsis;
}

void separator(float width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Whole pixels and at least one: scale 0.75 and 1.5 both give 1 pixel, scale 2 gives 2.
    const ImRect bb = at_cursor(px(width), std::max(1.0f, std::floor(scale())));
    window->DrawList->AddRectFilled(bb.Min, bb.Max, palette().border);
    ImGui::ItemSize(bb.GetSize());
}

void progress_bar(std::uint32_t key, float fraction, float width, float height) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect bb = at_cursor(px(width), px(height));
    ImGui::ItemSize(bb.GetSize());
    // Eased before the clipping test, so a bar scrolled out of view keeps up with its progress.
    // The first call for a key shows the fraction directly.
    const float shown = animate(key, std::clamp(fraction, 0.0f, 1.0f), 6);
    if (!ImGui::ItemAdd(bb, 0)) return;
    const Palette& p = palette();
    const float h = bb.GetHeight();
    const float radius = rounding() * h / 2;
    window->DrawList->AddRectFilled(bb.Min, bb.Max, p.control, radius);
    // Any visible fill is at least as wide as the bar is high, which leaves room for its round
    // ends: 1% of a 200 by 8 bar is drawn 8 pixels wide, not 2.
    if (shown > 0.001f)
        window->DrawList->AddRectFilled(bb.Min, ImVec2(bb.Min.x + std::max(bb.GetWidth() * shown, h), bb.Max.y),
                                        p.accent, radius);
}

void spinner(ImVec2 centre, float radius, Colour colour) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The angle follows the clock at 5.5 radians a second, about 1.1 seconds a turn. The arc spans
    // 4.2 radians, leaving a gap of roughly a third.
    const float a = float(ImGui::GetTime()) * 5.5f;
    list->PathArcTo(centre, radius, a, a + 4.2f, 24);
    list->PathStroke(colour, 0, px(1.8f));
    // The rotation does not go through animate, so it has to report by itself that the picture is
    // still changing.
    mark_animating();
}

void check_mark(ImVec2 c, float size, Colour colour) {
    const float e = size / 2;
    const ImVec2 pts[3] = {{c.x - e, c.y}, {c.x - 0.3f * e, c.y + 0.65f * e}, {c.x + e, c.y - 0.6f * e}};
    ImGui::GetWindowDrawList()->AddPolyline(pts, 3, colour, 0, px(1.8f));
}

void cross_mark(ImVec2 c, float size, Colour colour) {
    const float e = 0.45f * size;
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddLine(ImVec2(c.x - e, c.y - e), ImVec2(c.x + e, c.y + e), colour, px(1.8f));
    list->AddLine(ImVec2(c.x - e, c.y + e), ImVec2(c.x + e, c.y - e), colour, px(1.8f));
}

void chevron(ImVec2 c, float size, Colour colour, bool down) {
    // The sign mirrors the shape. With size 8 and down set, the ends lie 2 pixels above the centre
    // and the tip 2 below.
    const float h = size / 2, s = down ? 1.0f : -1.0f;
    const ImVec2 pts[3] = {{c.x - h, c.y - s * h / 2}, {c.x, c.y + s * h / 2}, {c.x + h, c.y - s * h / 2}};
    ImGui::GetWindowDrawList()->AddPolyline(pts, 3, colour, 0, px(1.6f));
}

void die(ImVec2 corner, float size) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    fill_gradient(list, corner, ImVec2(corner.x + size, corner.y + size), rgba(255, 111, 180), rgba(212, 20, 111),
                  0.215f * size);
    const ImVec2 centre(corner.x + size / 2, corner.y + size / 2);
    // All measures follow from size: at 100 the face reaches 28.5 from its centre, has corners of
    // radius about 13.7 and is tilted by 14 degrees.
    const float c = 0.285f * size, r = 0.48f * c, a = 14.0f * 3.14159265f / 180.0f;
    const float cs = std::cos(a), sn = std::sin(a);
    auto rotated = [&](float x, float y, float dy) {
        return ImVec2(centre.x + x * cs - y * sn, centre.y + x * sn + y * cs + dy);
    };
    // The order matches the arcs below, where corner k starts at k × 90 degrees. The 28 points
    // thus run once round the outline, as the convex fill needs.
    const float corners[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass is a translucent shadow, 3.5% of the size lower; the second draws the
        // face over it.
        const float dy = pass == 0 ? 0.035f * size : 0.0f;
        ImVec2 pts[28];
        for (int k = 0; k < 4; ++k) {
            const float cx = corners[k][0] * (c - r), cy = corners[k][1] * (c - r);
            for (int i = 0; i < 7; ++i) {
                // Seven points per corner, 15 degrees apart and including both ends of the quarter
                // circle.
                const float t = (float(k) + float(i) / 6.0f) * 3.14159265f / 2;
                pts[k * 7 + i] = rotated(cx + r * std::cos(t), cy + r * std::sin(t), dy);
            }
        }
        list->AddConvexPolyFilled(pts, 28, pass == 0 ? rgba(106, 0, 53, 70) : rgba(250, 249, 252));
    }
    const float pr = 0.063f * size, o = 0.52f * c;
    // Three pips along one diagonal, turned with the face by the same rotation.
    for (float k : {-1.0f, 0.0f, 1.0f}) list->AddCircleFilled(rotated(k * o, k * o, 0), pr, rgba(27, 27, 38), 24);
}

}  // namespace qel::ui
