// The row templates and the row state.
#include "runtime/host/ui/pc_menu/menu_rows.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/keys/option_choices.h"
#include "runtime/host/ui/pc_menu/menu_diagnostics.h"
#include "runtime/host/ui/theme/theme_draw.h"
#include "runtime/settings/graphics_options.h"
#include "runtime/host/ui/pc_menu/menu_switches.h"

namespace qel::pc_menu {
namespace {

// The cost class of the draft's choice: a graphics option's from its table
// (its first choice's when the draft holds none of them), any other key's
// from the hand-drawn table.
int option_cost(const std::string& key, const PcSettings& draft) {
    const GraphicsOption* o = find_graphics_option(key);
    if (o == nullptr) return hand_drawn_cost(key, draft);
    if (o->choices.empty()) return 0;
    for (const OptionChoice& c : o->choices)
        if (c.value == draft.*o->member) return c.cost;
    return o->choices.front().cost;
}

}  // namespace

RowState& rows() {
    // process-wide: kept across the frames of the one interface the process draws
    static RowState state;
    return state;
}

std::map<std::string, std::string>& row_labels() {
    // process-wide: kept across the frames of the one interface the process draws
    static std::map<std::string, std::string> labels;
    return labels;
}

namespace {

// The row's record: its label, help and, with the frame's records, its
// key's value, whether it changed or differs from the default, when a change
// takes effect and what it costs.
RowInfo row_info(RowState& st, const char* key, const std::string& label, const std::string& help, bool enabled) {
    RowInfo rec;
    rec.label = label;
    rec.help = help;
    rec.player = st.player;
    rec.enabled = enabled;
    // Without the frame's records the row has no key information.
    if (key != nullptr && st.draft != nullptr && st.saved != nullptr) {
        rec.key = key;
        rec.value = row_text(*st.draft, key, st.player);
        rec.changed = row_text(*st.saved, key, st.player) != rec.value;
        rec.default_value = row_text(default_settings(), key, st.player);
        rec.non_default = rec.value != rec.default_value;
        rec.default_shown = shown_value(default_settings(), key, st.player);
        rec.timing = apply_timing_of(key);
        row_labels()[key] = label;
        rec.cost = option_cost(key, *st.draft);
    }
    return rec;
}

// The row's marks between its label's end L and the label column's end R:
// cost gems, then the restart badge, right to left, centred on cy.
void draw_row_marks(ImDrawList* list, const RowInfo& rec, const std::string& label, float L, float R, float cy) {
    const ui::Palette& pal = ui::palette();
    const bool enabled = rec.enabled;
    if (enabled && rec.cost > 0) {
        const float r = std::max(ui::px(4.2f), 2.5f);
        const float step = std::round(2.6f * r);
        const float span = 2 * r + 2 * step;
        if (L <= R - span) {
            const float y = std::round(cy);
            for (int i = 0; i < 3; ++i) {
                const float x = R - span + r + float(i) * step;
                if (i < rec.cost) {
                    menu_theme::gem(list, ImVec2(x, y), r, ui::fade(pal.accent, 0.9f));
                } else {
                    const ImVec2 pts[4] = {ImVec2(x, y - r), ImVec2(x + 0.8f * r, y), ImVec2(x, y + r), ImVec2(x - 0.8f * r, y)};
                    list->AddPolyline(pts, 4, ui::fade(pal.text_faint, 0.55f), ImDrawFlags_Closed, std::max(0.28f * r, 1.0f));
                }
            }
            ui_layout::item("body", "cost:" + label, ImRect(ImVec2(R - span, y - r), ImVec2(R, y + r)), 0, 0);
        }
        R -= span + ui::px(10);
    }
    if (enabled && rec.timing == "restart") {
        const ImVec2 bs = ui::text_size("Restart", ui::Font::Body, 12.5f);
        const float pad = ui::px(6);
        const float bh = std::round(ui::px(3) + bs.y);
        if (L <= R - (2 * pad + bs.x)) {
            const ImVec2 a(std::round(R - (2 * pad + bs.x)), std::round(cy - bh / 2));
            const ImVec2 b(std::round(R), std::round(cy + bh / 2));
            list->AddRectFilled(a, b, ui::fade(pal.text_faint, 0.1f), bh / 2);
            list->AddRect(a, b, ui::fade(pal.text_faint, 0.55f), bh / 2, 0, std::max(ui::scale(), 1.0f));
            ui_layout::text(list, "body", "restart:" + label, ImVec2(a.x + pad, std::round(cy - bs.y / 2)), "Restart",
                            ui::Font::Body, 12.5f, pal.text_faint, 0);
        }
    }
}

// Scrolls the page so the row (at y_local, `height` high) and a little room
// around it are in view.
void scroll_row_into_view(ImGuiWindow* window, float y_local, float height) {
    const float room = ui::px(8);
    const float top = y_local - room, end = y_local + height + room;
    // A scroll asked this frame (the page back at its top as the menu
    // opens) is where the view will be, not where it was last frame.
    const float scroll = window->ScrollTarget.y < FLT_MAX ? window->ScrollTarget.y : window->Scroll.y;
    if (top < scroll) {
        ImGui::SetScrollY(std::max(0.0f, top));
    } else if (end > scroll + window->InnerRect.GetHeight()) {
        ImGui::SetScrollY(end - window->InnerRect.GetHeight());
    }
}

}  // namespace

void row(const char* key, const std::string& label, const Control& control, const std::string& help, bool enabled) {
    const std::string& help_key = menu_switches().help_key;
    RowState& st = rows();
    log_row(key, label.c_str(), enabled);
    ImGui::PushID(label.c_str());
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* list = window->DrawList;
    ui_layout::Hideable hide = ui_layout::Hideable::begin();
    const float y_local = ImGui::GetCursorPosY();
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const float x0 = p0.x, y0 = p0.y;
    const float W = ImGui::GetContentRegionAvail().x;
    const ui::Palette& pal = ui::palette();

    const RowInfo rec = row_info(st, key, label, help, enabled);
    st.drawn.push_back(rec);

    // The focus bar follows the row focused a frame ago.
    if (st.bar_bottom > st.bar_top && st.bar_window == window->ID && std::fabs(st.bar_top - y_local) < 0.5f) {
        // The bar reaches into the page's side padding, which the page's
        // own clip rectangle leaves out.
        list->PushClipRect(ImVec2(window->Pos.x, window->ClipRect.Min.y),
                           ImVec2(window->Pos.x + window->Size.x, window->ClipRect.Max.y), false);
        ui_layout::focus_bar(list, ImRect(ImVec2(x0 - ui::px(10), y0), ImVec2(x0 + W + ui::px(4), y0 + st.bar_bottom - st.bar_top)),
                             ui::scale(), 1.0f);
        list->PopClipRect();
    }

    const float label_w = std::floor(0.48f * W);
    ImGui::SetCursorScreenPos(ImVec2(x0 + label_w, y0 + ui::px(3)));
    ImGui::BeginGroup();
    ImGuiContext& g = *GImGui;
    // Whether the navigation item is one of this row's controls: ImGui marks
    // the navigation id alive when its item is submitted.
    const bool nav_alive_before = g.NavIdIsAlive;
    control((W - label_w) / std::max(ui::scale(), 0.01f));
    const bool nav_here = !nav_alive_before && g.NavIdIsAlive && g.NavWindow == window;
    // A control drawn disabled, or one the navigation skips (the kit's
    // disabled buttons), is not usable.
    const bool last_disabled = (g.LastItemData.InFlags & (ImGuiItemFlags_Disabled | ImGuiItemFlags_NoNav)) != 0;
    const ImGuiID last_id = g.LastItemData.ID;
    if (enabled && !last_disabled && st.focus_pending && last_id != 0) {
        ImGui::SetFocusID(last_id, window);
        g.NavDisableHighlight = false;
        g.NavDisableMouseHover = true;
        st.focus_pending = false;
    }
    if (enabled && !last_disabled && last_id != 0) st.last_usable_id = last_id;
    ImGui::EndGroup();
    if (enabled && !last_disabled) nav_log('D', label);
    const bool focused = ImGui::IsItemFocused() || ImGui::IsItemActive();
    const ImRect group(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (ui_layout::log().enabled && group.Min.y >= window->ClipRect.Min.y - 0.5f &&
        group.Max.y <= window->ClipRect.Max.y + 0.5f)
        ui_layout::item("body", "control:" + label, group, 0, 0, 'I');

    // Label.
    const float h = group.GetHeight();
    const float e = h <= ui::px(40) ? h : ui::px(36);
    const float cy = h > 1 ? group.Min.y + e / 2 : y0 + ui::px(3) + ui::px(11);
    const ImVec2 ts = ui::text_size(label.c_str(), ui::Font::Label, 14);
    const float label_top = std::round(cy - ts.y / 2);
    if (rec.changed) menu_theme::gem(list, ImVec2(x0 + ui::px(4), label_top + ts.y / 2), ui::px(4.5f), pal.accent);
    ui::Colour colour = rec.changed ? pal.accent : pal.text;
    if (!enabled) colour = ui::fade(pal.text, 0.45f);
    ui_layout::text(list, "body", "label:" + label, ImVec2(x0 + ui::px(14), label_top), label, ui::Font::Label, 14, colour,
                    std::floor(0.46f * W) - ui::px(14));

    draw_row_marks(list, rec, label, x0 + ui::px(14) + ts.x + ui::px(12), x0 + std::floor(0.47f * W) - ui::px(6), cy);

    const float bottom = std::max(y0 + ui::px(3) + ui::px(22), group.Max.y) + ui::px(3);
    ImGui::SetCursorScreenPos(ImVec2(x0, bottom));
    ImGui::Dummy(ImVec2(W, 0));
    hide.end(y0, bottom, "row:" + label);

    const bool publish = focused || nav_here;
    // The navigation just moved onto this row (arrow keys, Tab, the D-pad),
    // or the view around the focused row changed its height: the whole row,
    // with a little room, scrolls into the page's view.
    if (nav_here && ((g.NavJustMovedToId != 0 && g.NavJustMovedToId == g.NavId) || st.view_changed ||
                     st.scroll_to_focus)) {
        scroll_row_into_view(window, y_local, bottom - y0);
        st.scroll_to_focus = false;
    }
    if (publish) {
        st.focus_row = rec;
        st.focus_seen = true;
        st.next_bar_top = y_local;
        st.next_bar_bottom = y_local + (bottom - y0);
        st.next_bar_window = window->ID;
        if (!g.NavDisableHighlight) {
            nav_log('V', label);
            nav_log('F', label);
        }
    }
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        if (m.x >= window->Pos.x && m.x < window->Pos.x + window->Size.x && m.y >= y0 && m.y < bottom) {
            st.hover_row = rec;
            st.hover_seen = true;
        }
    }
    // QEL_MENU_HELP_KEY makes the row with that settings key, or a row
    // without a key by its label, the help strip's subject.
    if (!help_key.empty() && (key != nullptr ? rec.key == help_key : label == help_key)) {
        st.focus_row = rec;
        st.hover_row = rec;
        st.focus_seen = st.hover_seen = true;
    }
    ImGui::PopID();
}

void setting_row(const char* key, const std::string& label, const std::string& help, const Control& control,
                 const std::string& lock_reason) {
    const SettingInfo* info = setting_info(key);
    bool enabled = true;
    std::string text = help;
    if (info != nullptr && info->status == SettingStatus::stored_only) {
        if (!menu_switches().show_hidden) return;
        enabled = false;
        text = std::string("Not available yet: ") + info->note + ".";
    } else if (!lock_reason.empty()) {
        enabled = false;
        text = "Not available: " + lock_reason + ".";
    } else if (apply_timing_of(key) == kRestart && text.find("next start") == std::string::npos) {
        // Said once: a help that already says when the change applies
        // keeps its own words.
        if (!text.empty()) text += " ";
        text += "Takes effect at the next start of the game.";
    }
    row(key, label,
        [&](float w) {
            ImDrawList* list = ImGui::GetWindowDrawList();
            const int start = list->VtxBuffer.Size;
            if (!enabled) ImGui::BeginDisabled();
            control(w);
            if (!enabled) {
                ImGui::EndDisabled();
                for (int i = start; i < list->VtxBuffer.Size; ++i) {
                    ImU32& c = list->VtxBuffer[i].col;
                    const ImU32 a = (c >> IM_COL32_A_SHIFT) & 0xFF;
                    c = (c & ~IM_COL32_A_MASK) | (((a * 45) / 100) << IM_COL32_A_SHIFT);
                }
            }
        },
        text, enabled);
}

}  // namespace qel::pc_menu
