// The three bands around the page: the tab strip, the help strip and the
// footer with its controller and keyboard prompts.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/theme/theme_draw.h"

namespace qel {
namespace {

// The lookup compares whole keys and gives nullptr for a row without a sentence, which
// help_strip_text tests before it appends anything.
const char* row_effect(const std::string& key) {
    static const std::pair<const char*, const char*> kEffects[] = {
        {"aa_mode", "DLSS, FSR and XeSS boost FPS; MSAA and DLAA smooth edges at native resolution. MSAA is not used on levels with water (the upscalers still apply)."},
        {"interpolation", "Renders smooth intermediate 3D frames up to your monitor's refresh rate."},
        {"frame_generation", "Multiplies displayed frame rate; automatically disabled in menus and pause."},
        {"render_cap", "Limits presented FPS to save power without changing game logic speed."},
        {"game_rate", "How often the game itself runs and draws in a level: Arcade 30, or a real 60."},
        {"hdr", "Requires an HDR display, with HDR switched on in the system's display settings."},
        {"window_mode", "Borderless switches apps instantly; Exclusive fullscreen can lower latency."},
    };
    for (const auto& [k, sentence] : kEffects)
        if (key == k) return sentence;
    return nullptr;
}

// An unknown timing word gives an empty text, and the help strip then leaves the line out.
std::string timing_detail(const std::string& timing) {
    if (timing == "play") return "Applies with Apply; seen in play";
    if (timing == "apply" || timing == "preview") return "Applies with Apply";
    if (timing == "restart") return "Applies at next start";
    if (timing == "confirm") return "Asks to keep or revert";
    return {};
}

// `text` broken at spaces into lines that fit `width` screen pixels (a word
// wider than that stands on a line of its own).
std::vector<std::string> wrapped_lines(const std::string& text, float width, ui::Font font, float size) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    // The bound is inclusive and `at` steps past the space, so after the last word it becomes size
    // + 1 and the loop ends. An empty text makes one pass with an empty word and returns no lines.
    while (at <= text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        const std::string longer = line.empty() ? word : line + " " + word;
        // The check for an empty line lets a word wider than `width` start a line instead of
        // pushing an empty one before it.
        if (!line.empty() && ui::text_size(longer.c_str(), font, size).x > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = longer;
        }
        at = end + 1;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// `text` shown whole in a box `width` screen pixels wide and `room` high:
// wrapped at 13 points, smaller when it needs more lines than the box holds
// (9 points at the least).
struct FittedText {
    std::vector<std::string> lines;
    float size = 13;
};
// Each size wraps the text afresh, because smaller letters also put more words on a line. The
// sizes tried are 13, 12, 11, 10 and 9; at 9 the result is taken even if it is still higher than
// `room`. The gap of 3 * s is counted for the last line too, as the drawing loops advance by it
// after every line.
FittedText fitted_lines(const std::string& text, float width, float room, float s) {
    FittedText f;
    for (;; f.size -= 1) {
        f.lines = wrapped_lines(text, width, ui::Font::Body, f.size);
        const float line_h = ui::text_size("Ag", ui::Font::Body, f.size).y + std::round(3 * s);
        if (f.size <= 9 || line_h * float(f.lines.size()) <= room) break;
    }
    return f;
}

// The size of a tab label at `pixels` screen pixels, measured as the layout's
// title draws it (the theme's title font, else the kit's label face).
ImVec2 title_size(const char* text, float pixels) {
    ImFont* f = menu_theme::title_font();
    // The label face is asked for by its size before scaling, so the pixels are divided by the
    // scale; the check for a positive scale keeps that division from running on zero. Another
    // title font takes the pixels as they are.
    const ui::SizedFont sf = f == ui::font(ui::Font::Label) && ui::scale() > 0
                                 ? ui::sized_font(ui::Font::Label, pixels / ui::scale())
                                 : ui::sized_font(f, pixels);
    return sf.font->CalcTextSizeA(sf.pixels, FLT_MAX, 0.0f, text);
}

}  // namespace

// Tab widths are settled first, then each tab is made a button and drawn, and last the marker
// slides under the current one. A click changes `tab` before that tab's colour is chosen, so the
// clicked tab already shows as current in the same frame. restore_focus is set with it, as in the
// footer's tab switch.
void PcMenu::Impl::header(ImDrawList* list, const ImRect& R, float s) {
    const ui::Palette& pal = ui::palette();
    const auto& names = PcMenu::tab_names();
    const float th = std::round(36 * s);
    const float top = R.Max.y - th - std::round(5 * s);
    float size = std::round(21 * s);
    float pad = 0;
    std::array<float, 5> widths{}, text_w{};
    float total = 0;
    // Looks for the largest title size at which the five tabs fit, with at most eight
    // measurements. The spare width is shared over ten paddings, two for each tab, within 6 to 28
    // scaled pixels. At scale 1 and a strip of 1000, titles of 600 get 28 each and take 880.
    // Titles of 960 would get 4, are raised to 6 and need 1020, so the size drops from 21 to 20
    // and the titles are measured again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        float sum = 0;
        for (std::size_t j = 0; j < 5; ++j) {
            text_w[j] = title_size(names[j], size).x;
            sum += text_w[j];
        }
        pad = std::clamp(std::floor((R.GetWidth() - sum) / 10), std::round(6 * s), std::round(28 * s));
        total = 0;
        for (std::size_t j = 0; j < 5; ++j) total += widths[j] = text_w[j] + 2 * pad;
        if (total <= R.GetWidth()) break;
        size = std::max(size - std::max(std::round(s), 1.0f), 8.0f);
    }
    // Centres the row, but never starts it left of the strip when the tabs are still too wide.
    float x = std::max(R.Min.x, std::round((R.GetWidth() - total) / 2 + R.Min.x));
    std::array<float, 5> lefts{};
    // Keeps the tab buttons out of ImGui's keyboard and pad navigation, so focus moves among the
    // page's rows only; the matching pop follows the loop.
    ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
    for (std::size_t j = 0; j < 5; ++j) {
        lefts[j] = x;
        ImGui::PushID(int(j));
        ImGui::SetCursorScreenPos(ImVec2(x, top));
        // ImGui asserts on an invisible button of zero size, hence the minimum of one pixel each
        // way.
        if (ImGui::InvisibleButton("##tab", ImVec2(std::max(widths[j], 1.0f), std::max(th, 1.0f))) && int(j) != tab) {
            tab = int(j);
            restore_focus = true;
        }
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        const bool current = int(j) == tab;
        const ui::Colour colour = current ? ui::rgba(255, 255, 255) : hovered ? pal.text : ui::fade(pal.text_dim, 0.85f);
        // Remembers where the title's vertices begin, so that the gradient below can recolour them
        // after they are drawn. Nothing else may be added to the list in between.
        const int before = list->VtxBuffer.Size;
        const ImVec2 ts = title_size(names[j], size);
        ui_layout::title(list, "header", std::string("tab:") + names[j],
                         ImVec2(x + pad, top + std::round((th - ts.y) / 2)), names[j], size, colour, 0);
        if (current) {
            // Only the second half of the vertices the title added takes the gold gradient; the
            // first half keeps the colour it was drawn with.
            const int added = list->VtxBuffer.Size - before;
            const float ly = top + std::round((th - ts.y) / 2);
            ImGui::ShadeVertsLinearColorGradientKeepAlpha(list, before + added / 2, list->VtxBuffer.Size,
                                                          ImVec2(0, ly + 0.2f * ts.y), ImVec2(0, ly + 0.95f * ts.y),
                                                          ui::rgba(255, 238, 190), ui::rgba(226, 160, 62));
        }
        x += widths[j];
    }
    ImGui::PopItemFlag();
    const float target = lefts[std::size_t(tab)];
    // A negative position means the marker has not been placed yet, so it starts on the current
    // tab instead of sliding in from the edge.
    if (tab_indicator_x < 0) tab_indicator_x = target;
    // Covers a share of the remaining distance that grows with the frame time: about 0.3 at 60
    // frames a second. The cap at 1 makes a frame of 0.1 s, which would give 1.8, land on the
    // target instead of overshooting it.
    tab_indicator_x += std::min(18 * ImGui::GetIO().DeltaTime, 1.0f) * (target - tab_indicator_x);
    const float w = widths[std::size_t(tab)];
    const float a = tab_indicator_x + pad / 2, b = tab_indicator_x + w - pad / 2, mid = (a + b) / 2;
    const float y = top + th - std::max(2 * s, 2.0f), bh = std::max(std::round(1.5f * s), 1.0f);
    ui::fill_gradient(list, ImVec2(a, y), ImVec2(mid, y + bh), ui::fade(pal.accent, 0), pal.accent, 0, false);
    ui::fill_gradient(list, ImVec2(mid, y), ImVec2(b, y + bh), pal.accent, ui::fade(pal.accent, 0), 0, false);
    menu_theme::gem(list, ImVec2(mid, y + bh / 2), std::round(4.5f * s), pal.accent);
    const float ly = std::round(R.Max.y - 1) + 0.5f;
    list->AddLine(ImVec2(R.Min.x, ly), ImVec2(R.Max.x, ly), ui::fade(pal.accent, 0.22f), 1);
}

namespace pc_menu {
std::string help_strip_text(const RowInfo& row) {
    std::string text = row.help.empty() ? row.label : row.help;
    const char* extra = row_effect(row.key);
    // The extra sentence is added only to a help text of at most 89 bytes, and not when the help
    // already contains it word for word.
    if (text.size() <= 89 && extra != nullptr && text.find(extra) == std::string::npos) text += std::string(" ") + extra;
    return text;
}
}  // namespace pc_menu

// Chooses the row to describe, then one status text, then lays out two columns: the help on the
// left, and on the right the status or timing with at most one more line under it. A standing
// error takes over the text area and ends the method early.
void PcMenu::Impl::help_strip(ImDrawList* list, const ImRect& R, float s) {
    const ui::Palette& pal = ui::palette();
    const float ly = std::round(R.Min.y + std::round(4 * s)) + 0.5f;
    list->AddLine(ImVec2(R.Min.x, ly), ImVec2(R.Max.x, ly), ui::fade(pal.accent, 0.22f), 1);
    const pc_menu::RowState& rs = pc_menu::rows();
    ImGuiContext& g = *GImGui;
    // Stays null when no row was hovered or focused, so the uses below test it first. An active
    // item, such as a slider being dragged, keeps the focused row in the strip even if the mouse
    // passes over another.
    const pc_menu::RowInfo* sub = nullptr;
    // The row under the mouse leads once the mouse has moved since the last
    // keyboard or pad move (ImGui keeps mouse hovering off until then).
    if (rs.hover_seen && !g.NavDisableMouseHover && g.ActiveId == 0)
        sub = &rs.hover_row;
    else if (rs.focus_seen && (!g.NavDisableHighlight || g.ActiveId != 0))
        sub = &rs.focus_row;
    else if (rs.hover_seen)
        sub = &rs.hover_row;

    // The first text that applies wins. Errors outrank the rest, a status note holds for six
    // seconds, and "Unsaved changes" appears only when nothing else has something to say.
    std::string status;
    ui::Colour status_colour = pal.text_dim;
    if (!transaction.error.empty()) {
        status = transaction.error;
        status_colour = pal.danger;
    } else if (!error_note.empty()) {
        status = error_note;
        status_colour = pal.danger;
    } else if (!status_note.empty() && now() - status_note_time < 6.0) {
        status = status_note;
        status_colour = pal.text_dim;
    } else if (!look_note.empty()) {
        // It stands past a save: "Settings saved" comes before it.
        status = transaction.status.empty() ? look_note : transaction.status + ". " + look_note;
        status_colour = look_note_refused ? pal.danger : pal.accent;
    } else if (!transaction.status.empty()) {
        status = transaction.status;
        status_colour = pal.success;
    } else if (unsaved()) {
        status = "Unsaved changes";
        status_colour = pal.accent;
    }
    std::string detail, cost;
    if (sub != nullptr && sub->enabled && !sub->key.empty()) {
        detail = timing_detail(sub->timing);
        if (sub->cost >= 1 && sub->cost <= 3) cost = std::string("GPU cost: ") + (sub->cost == 1 ? "Low" : sub->cost == 2 ? "Medium" : "High");
    }
    // The option's before and after pictures take the strip's right end; a
    // line saying why there are none replaces the cost.
    std::string picture_status;
    // `m` is the width the pictures take at the right end, and the columns share what is left. At
    // scale 1, a strip of 1000 without pictures gives 300 to the right column and 684 to the help;
    // with 200 for pictures it is 240 and 544. The call also fills picture_status, so it has to
    // come before the cost is replaced.
    const float m = sub != nullptr && sub->enabled ? preview_images(list, R, s, sub->key, picture_status) : 0;
    if (!picture_status.empty()) cost = picture_status;
    const float w = std::round(0.3f * (R.GetWidth() - m));
    const float right = R.Max.x - m;
    const float left_w = R.GetWidth() - m - w - std::round(16 * s);
    const float top = R.Min.y + std::round(12 * s);

    // An error is shown whole: wrapped over the strip's width in place of
    // the help text, smaller when it needs more lines than the strip holds.
    const float room = R.Max.y - top;
    // The same two tests lead the choice of status above, so when this is true `status` holds the
    // error text.
    const bool error_shown = !transaction.error.empty() || !error_note.empty();
    if (error_shown) {
        const float width = R.GetWidth() - m;
        const FittedText f = fitted_lines(status, width, room, s);
        float y = top;
        for (std::size_t i = 0; i < f.lines.size(); ++i) {
            const ImVec2 ts = ui_layout::text(list, "help", "error" + std::to_string(i), ImVec2(R.Min.x, y),
                                              f.lines[i], ui::Font::Body, f.size, status_colour, width);
            ui_layout::words("help", "error" + std::to_string(i), f.lines[i]);
            y += ts.y + std::round(3 * s);
        }
        return;
    }

    std::string text;
    if (sub != nullptr) {
        text = pc_menu::help_strip_text(*sub);
    } else {
        text = gamepad_in_use ? "Select an option to see details. LB / RB switches tabs."
                              : "Hover or select an option for details. Click tabs or press Q / E to switch.";
    }
    // The help is shown whole too, never cut short.
    const FittedText help = fitted_lines(text, left_w, room, s);
    float y = top;
    for (std::size_t i = 0; i < help.lines.size(); ++i) {
        const ImVec2 ts = ui_layout::text(list, "help", "help" + std::to_string(i), ImVec2(R.Min.x, y),
                                          help.lines[i], ui::Font::Body, help.size,
                                          sub != nullptr ? pal.text : pal.text_faint, left_w);
        ui_layout::words("help", "help" + std::to_string(i), help.lines[i]);
        y += ts.y + std::round(3 * s);
    }
    // Aligns a line to the right edge of its column; one wider than the column starts at the
    // column's left edge. The drawn size is returned so that the caller can move down by it.
    auto right_line = [&](const char* id, const std::string& t, ui::Font f, ui::Colour c, float at) {
        const ImVec2 ts = ui::text_size(t.c_str(), f, 13);
        ui_layout::words("help", id, t);
        return ui_layout::text(list, "help", id, ImVec2(right - std::min(w, ts.x), at), t, f, 13, c, w);
    };
    // The help loop has moved `y` down the left column, so the right column starts from the top
    // again.
    y = top;
    bool detail_shown = false;
    if (!status.empty()) {
        // A status longer than the column is wrapped, never cut.
        const std::vector<std::string> status_lines = wrapped_lines(status, w, ui::Font::Label, 13);
        for (std::size_t i = 0; i < status_lines.size(); ++i) {
            const std::string id = i == 0 ? std::string("status") : "status" + std::to_string(i);
            y += right_line(id.c_str(), status_lines[i], ui::Font::Label, status_colour, y).y + std::round(3 * s);
        }
    } else if (!detail.empty()) {
        y += right_line("detail", detail, ui::Font::Body, pal.text_faint, y).y + std::round(3 * s);
        detail_shown = true;
    }
    // One line remains under the status or timing: the default of a changed row first, then the
    // cost or picture line, then the timing if a status took its place. With "Unsaved changes"
    // showing, an unchanged row without a cost still gets "Applies at next start" here.
    if (sub != nullptr && !sub->key.empty() && sub->enabled && sub->non_default && picture_status.empty()) {
        right_line("default", "Default: " + (sub->default_shown.empty() ? sub->default_value : sub->default_shown),
                   ui::Font::Body,
                   pal.text_faint, y);
    } else if (!cost.empty()) {
        right_line("cost", cost, ui::Font::Body, pal.text_faint, y);
    } else if (!detail_shown && !detail.empty()) {
        right_line("detail", detail, ui::Font::Body, pal.text_faint, y);
    }
}

// Collects the prompts that make sense now, draws them, and then acts on a click, which needs the
// rectangles the drawing fills in.
void PcMenu::Impl::footer(ImDrawList* list, const ImRect& R, float s) {
    enum Act { Select = 0, Back = 1, Tab = 2, Apply = 3, RevertAll = 4, Default = 5, RevertTab = 7 };
    std::vector<ui_layout::Prompt> ps;
    std::vector<Act> acts;
    // Pushes to `ps` and `acts` together, so a clicked prompt's index also finds its action;
    // adding to one alone would run the wrong action.
    auto add = [&](std::int32_t g1, std::int32_t g2, const char* k1, const char* k2, const std::string& label, Act a) {
        ui_layout::Prompt p;
        p.glyph = g1;
        p.glyph2 = g2;
        p.key = k1;
        p.key2 = k2;
        p.label = label;
        ps.push_back(p);
        acts.push_back(a);
    };
    // Over the profile-name dialog Return confirms it.
    const char* enter = profile_dialog == ProfileDialog::None ? "Select"
                        : profile_replace_armed                ? "Replace"
                        : profile_dialog == ProfileDialog::Rename ? "Rename"
                                                                  : "Save";
    add(menu_theme::FaceDown, -1, "Enter", nullptr, enter, Select);
    add(menu_theme::FaceRight, -1, "Esc", nullptr, callbacks.close_label == "Resume game" ? "Resume" : "Back", Back);
    add(menu_theme::ShoulderLeft, menu_theme::ShoulderRight, "Q", "E", "Tab", Tab);
    if (unsaved()) {
        // Puts the tab's saved fields back in a copy to see whose changes they are. If the copy
        // then differs from the draft, this tab has changes; if it still differs from the saved
        // settings, there are others too. With gamma and volume both edited, the first tab offers
        // both reverts, while the cheats tab, which changed nothing, offers only "Revert all" on
        // Ctrl+Z. revert_tab_or_all decides by the same comparison.
        PcSettings copy = draft();
        const bool owns = pc_menu::copy_tab_fields(copy, saved(), tab);
        const bool own_changes = owns && copy != draft();
        const bool others = own_changes && copy != saved();
        add(menu_theme::FaceLeft, -1, "Ctrl+S", nullptr, "Apply & Save", Apply);
        if (own_changes)
            add(menu_theme::View, -1, "Ctrl+Z", nullptr, "Revert tab", RevertTab);
        else
            add(menu_theme::View, -1, "Ctrl+Z", nullptr, "Revert all", RevertAll);
        if (others) add(menu_theme::Start, -1, "Ctrl+Shift+Z", nullptr, "Revert all", RevertAll);
    }
    // The same conditions as in reset_focused, so the prompt shows only when the reset would go
    // ahead.
    if (subject_valid && subject.enabled && subject.non_default && !subject.key.empty())
        add(menu_theme::FaceUp, -1, "Del", nullptr, "Default", Default);

    ui_layout::Device device = !gamepad_in_use        ? ui_layout::Device::Keyboard
                               : prompt_device == 1 ? ui_layout::Device::PlayStation
                               : prompt_device == 2 ? ui_layout::Device::Nintendo
                                                    : ui_layout::Device::Xbox;
    ui_layout::forced_device(device);
    const float ph = std::round(24 * s);
    std::vector<ImRect> rects;
    const float p = ui_layout::prompts(list, ImVec2(R.Min.x, R.Min.y + std::round((R.GetHeight() - ph) / 2)), ph,
                                       R.GetWidth(), ps, device, false, &rects);
    // The restart note gets the width the prompts leave, less a gap, and is dropped when no more
    // than 80 scaled pixels remain.
    const float room = R.GetWidth() - p - std::round(24 * s);
    if (!restart_note.empty() && room > std::round(80 * s)) {
        const ImVec2 ts = ui::text_size(restart_note.c_str(), ui::Font::Body, 13);
        ui_layout::text(list, "footer", "note:restart",
                        ImVec2(R.Max.x - std::min(room, ts.x), R.Min.y + std::round((R.GetHeight() - ts.y) / 2)),
                        restart_note, ui::Font::Body, 13, ui::palette().accent, room);
    }
    const float ly = std::round(R.Min.y) + 0.5f;
    list->AddLine(ImVec2(R.Min.x, ly), ImVec2(R.Max.x, ly), ui::fade(ui::palette().accent, 0.22f), 1);
    // The prompts stay visible during a display trial or while a capture is in progress, but
    // clicks on them do nothing.
    if (transaction.pending || capture.phase != 0) return;
    const int clicked = ui_layout::prompt_clicks(rects);
    if (clicked < 0 || std::size_t(clicked) >= acts.size()) return;
    switch (acts[std::size_t(clicked)]) {
    case Back: close_requested = true; break;
    case Tab: {
        const ImRect& r = rects[std::size_t(clicked)];
        // The prompt stands for two buttons: its right half goes to the next tab, its left half to
        // the previous one. Adding 4 modulo 5 steps back without going negative, so tab 0 leads to
        // 4, and tab 4 leads forward to 0.
        tab = ImGui::GetIO().MousePos.x > (r.Min.x + r.Max.x) / 2 ? (tab + 1) % 5 : (tab + 4) % 5;
        restore_focus = true;
        break;
    }
    case Apply:
        // Old notes are cleared first, because the help strip ranks them above the status the
        // apply leaves behind.
        status_note.clear();
        error_note.clear();
        apply_and_save();
        break;
    case RevertAll: revert_all(); break;
    case RevertTab: revert_tab(); break;
    case Default: reset_focused(); break;
    case Select: break;
    }
}

}  // namespace qel
