// The menu frame: opening and closing, the per-frame pipeline (scale,
// regions, background, window, tab strip, page, help strip, footer,
// popups, focus memory) and the small drawing helpers every page uses.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/menu_diagnostics.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"
#include "runtime/settings/colour_assist.h"
#include "runtime/host/ui/screens/overlay_scale.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/theme/theme_draw.h"
#include "runtime/settings/presets/named_presets.h"
#include "runtime/settings/presets/menu_quality.h"
#include "runtime/host/ui/kit/ui_switches.h"
#include "runtime/host/ui/pc_menu/menu_switches.h"
#include "runtime/platform/process/test_hooks.h"

namespace qel {
namespace {

// A callback for the transaction that keeps a failure's own text. An empty
// apply does nothing; an empty persist stays empty, so that the transaction
// says saving is unavailable rather than that the settings were saved.
SettingsTransaction::Callback step_of(std::function<void(const PcSettings&)> f, std::shared_ptr<std::string> cause,
                                      bool needed) {
    if (!f && needed) return {};
    return [f = std::move(f), cause = std::move(cause)](const PcSettings& s) {
        if (!f) return;
        try {
            f(s);
        } catch (const std::exception& e) {
            if (cause->empty()) *cause = e.what();
            throw;
        }
    };
}

const ui::Palette& contrast_palette() {
    static const ui::Palette p = [] {
        ui::Palette c = menu_theme::palette();
        c.text = ui::rgba(255, 252, 244);
        c.text_dim = ui::rgba(236, 226, 206);
        c.text_faint = ui::rgba(214, 204, 186);
        c.border = ui::rgba(200, 170, 110, 200);
        c.on_primary = ui::rgba(255, 255, 255);
        c.accent = ui::rgba(255, 212, 104);
        return c;
    }();
    return p;
}

// Whether Home and End go to the page this frame: not while a popup, a text
// field or a control in use takes the keys. Decided on this frame's state,
// not the last frame's: a button pressed with Enter, the pad or the mouse
// stays ImGui's active item until it is drawn again, so in a menu drawn only
// on input the key right after such a press (Home after Restore defaults)
// meets it still active, and ImGui's own Home, which that does not stop,
// would move the focus from the top of the view it laid out last.
bool page_takes_edge_keys() {
    const ImGuiContext& g = *GImGui;
    if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) || ImGui::GetIO().WantTextInput) return false;
    if (g.ActiveId == 0) return true;
    const bool press_let_go = g.ActiveIdSource == ImGuiInputSource_Nav
                                  ? g.NavActivateDownId != g.ActiveId
                                  : g.ActiveIdSource == ImGuiInputSource_Mouse && !ImGui::IsAnyMouseDown();
    return press_let_go;
}

}  // namespace

PcMenu::Impl::Impl(const PcSettings& saved_settings, PcMenuCallbacks cb, Clock clock)
    : callbacks(std::move(cb)),
      transaction(saved_settings, step_of(callbacks.apply, cause, false), step_of(callbacks.persist, cause, true),
                  std::move(clock)) {
    last_volume = saved_settings.volume > 0 ? saved_settings.volume : 1.0f;
}

void PcMenu::Impl::set_status(const std::string& text) {
    status_note = text;
    status_note_time = now();
}

void PcMenu::Impl::open() {
    if (opened) return;
    transaction.cancel();
    transaction.error.clear();
    transaction.status.clear();
    status_note.clear();
    error_note.clear();
    opened = just_opened = true;
    restart_note.clear();
    live_preview.reset();
    live_preview_stopped = false;
    scrolled_tab = -1;
    frames_open = 0;
    subject_valid = close_after_popups = close_requested = leave_requested = false;
    leave_open = false;
    closed_by_itself = false;
    pad_pressed = 0;
    if (ImGui::GetCurrentContext() != nullptr) menu_theme::ensure_loaded(pc_menu_host_info().disk);

    const pc_menu::MenuSwitches& switches = pc_menu::menu_switches();
    if (const std::optional<std::string>& prompts = ui::ui_switches().prompts) {
        const std::string& p = *prompts;
        gamepad_in_use = p != "keyboard";
        prompt_device = p == "nintendo" ? 2 : p == "playstation" ? 1 : 0;
    }
    focus_page = switches.focus_page;
    if (switches.page && *switches.page >= 0 && *switches.page <= 16) {
        static constexpr int kPageTabs[17] = {0, 3, 2, 0, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 4};
        tab = kPageTabs[*switches.page];
    }
    if (switches.tab && *switches.tab >= 0 && *switches.tab <= 4) tab = *switches.tab;
    restore_focus = true;

    if (const std::string& level = ::qel::test_hooks().menu_draft_level; !level.empty()) {
        pc_menu_apply_enhancement_level(draft(), std::atoi(level.c_str()));
        draft().scene_source = true;
    }
    if (::qel::test_hooks().menu_restart_note) {
        draft().skip_boot = !draft().skip_boot;
        apply_and_save();
    }
    if (switches.ui_gallery == "options_remap") {
        tab = 3;
        player = 0;
        // The capture of Fight's controller binding, already listening.
        capture.player = 0;
        capture.action = 4;
        capture.controller = true;
        capture.open_popup = true;
        status_note.clear();
        capture.phase = 2;
    }
}

bool PcMenu::Impl::close() {
    capture.phase = 0;
    profile_dialog = ProfileDialog::None;
    profiles_loaded = false;
    const bool ok = transaction.cancel();
    // The picture goes back to the saved settings.
    if (ok && live_preview) send_preview(saved());
    if (ok) {
        opened = false;
        leave_open = leave_requested = false;
        if (ImGui::GetCurrentContext() != nullptr && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
            ImGui::ClosePopupsOverWindow(nullptr, false);
    }
    return ok;
}

void PcMenu::Impl::push_field_style() {
    const ui::Palette& pal = ui::palette();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ui::px(10), ui::px(6)));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, pal.control);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, pal.control_hover);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, pal.control_active);
    ImGui::PushStyleColor(ImGuiCol_SliderGrab, pal.primary);
    ImGui::PushStyleColor(ImGuiCol_SliderGrabActive, pal.primary_hover);
    ImGui::PushStyleColor(ImGuiCol_Button, pal.control);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, pal.control_hover);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, pal.control_active);
    // ImGui's own sliders and number fields write their values in the
    // current font: the body face at the menu's scale, as the kit's text.
    ui::push_font(ui::Font::Body, 14);
}

void PcMenu::Impl::pop_field_style() {
    ui::pop_font();
    ImGui::PopStyleColor(8);
    ImGui::PopStyleVar();
}

void PcMenu::Impl::section(const char* title) {
    ui::gap(10);
    ui_layout::Hideable hide = ui_layout::Hideable::begin();
    std::string upper = title;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float avail = ImGui::GetContentRegionAvail().x;
    const ui::Palette& pal = ui::palette();
    const ImVec2 ts = ui_layout::text(list, "body", std::string("section:") + title, at, upper, ui::Font::Label, 12.5f,
                                      pal.accent, avail);
    const float y = std::round(at.y + 0.55f * ts.y);
    if (at.x + ts.x + ui::px(12) < at.x + avail)
        list->AddLine(ImVec2(at.x + ts.x + ui::px(12), y), ImVec2(at.x + avail, y), ui::fade(pal.accent, 0.25f),
                      std::max(ui::scale(), 1.0f));
    ImGui::Dummy(ImVec2(avail, ts.y));
    hide.end(at.y, at.y + ts.y, std::string("section:") + title);
    ui::gap(3);
}

void PcMenu::Impl::note(const std::string& text, ui::Colour colour) {
    ui_layout::Hideable hide = ui_layout::Hideable::begin();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float avail = ImGui::GetContentRegionAvail().x;
    const ImVec2 ts = ui::text_size(text.c_str(), ui::Font::Body, 12.5f, avail);
    ui::text(text.c_str(), ui::Font::Body, 12.5f, colour, avail);
    ui_layout::item("body", "note:" + text.substr(0, 24), ImRect(at, ImVec2(at.x + std::min(avail, ts.x), at.y + ts.y)), 0,
                    0, 'I');
    hide.end(at.y, at.y + ts.y, "note:" + text.substr(0, 24));
    ui::gap(6);
}

bool PcMenu::Impl::choice(const char* id, const std::vector<std::string>& values, const std::vector<std::string>& labels,
                          std::string& value, float width) {
    int index = 0;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == value) {
            index = int(i);
            break;
        }
    bool changed = ui::dropdown(id, labels, index, width);
    // Left and Right step through the choices of the focused list.
    if (const int step = ui::nav_step(); step != 0 && !changed && !values.empty()) {
        const int next = std::clamp(index + step, 0, int(values.size()) - 1);
        changed = next != index;
        index = next;
    }
    if (changed && index >= 0 && std::size_t(index) < values.size()) {
        value = values[std::size_t(index)];
        pc_menu::forget_values(draft());
    }
    return changed;
}

// The frame's bands, from the top: header (tab strip), body (the page), help
// strip and footer, all in one centred column.
struct PcMenu::Impl::Regions {
    float mx = 0, my = 0, x0 = 0, x1 = 0;
    ImRect header, body, help, footer;
};

PcMenu::Impl::Regions PcMenu::Impl::regions(float W, float H, float s, float help_height) {
    Regions r;
    r.mx = std::max(0.05f * W, 16.0f);
    r.my = std::max(0.045f * H, 12.0f);
    const float c = std::min(1120 * s, W - 2 * r.mx);
    r.x0 = std::round((W - 2 * r.mx - c) / 2 + r.mx);
    r.x1 = r.x0 + c;
    r.header = ImRect(ImVec2(r.x0, r.my), ImVec2(r.x1, r.my + 42 * s));
    r.footer = ImRect(ImVec2(r.x0, H - r.my - 46 * s), ImVec2(r.x1, H - r.my));
    const float help_h = help_height * s;
    r.help = ImRect(ImVec2(r.x0, r.footer.Min.y - help_h), ImVec2(r.x1, r.footer.Min.y));
    r.body = ImRect(ImVec2(r.x0, r.header.Max.y), ImVec2(r.x1, r.help.Min.y));
    ui_layout::region("header", r.header);
    ui_layout::region("body", r.body);
    ui_layout::region("help", r.help);
    ui_layout::region("footer", r.footer);
    return r;
}

void PcMenu::Impl::draw() {
    if (!opened) return;
    transaction.tick();
    ImGuiIO& io = ImGui::GetIO();
    const float W = io.DisplaySize.x, H = io.DisplaySize.y;
    if (W <= 0 || H <= 0) return;

    menu_theme::ensure_loaded(pc_menu_host_info().disk);
    menu_theme::apply();
    if (draft().menu_high_contrast) ui::set_palette(&contrast_palette());
    // The colour-vision assist reaches the menu's own colours too.
    std::array<float, 9> assist{};
    ui::set_colour_assist(colour_assist_matrix(draft().colour_assist, assist) ? &assist : nullptr);
    const float s = ui_screens::overlay_scale(W, H, draft().ui_scale);
    ui::set_dark(true);
    ui::apply_style(s);
    ui::begin_frame(io.DeltaTime);

    pc_menu::set_log_tab(tab);
    if (draw_gallery(s)) {
        restore_focus = false;  // a gallery page, no rows: no focus to wait for
        return;
    }
    walk();

    begin_row_frame();
    update_look_note();
    const int start_tab = tab;
    // A text field or dialog that had the keyboard as the frame began (one
    // that closes during the frame) keeps this frame's keys from the
    // shortcuts; so does one that takes the keyboard during it.
    const bool captured_at_start = keyboard_captured();
    if (!handle_close_request()) return;
    load_test_scene();

    const char* tab_name = PcMenu::tab_names()[std::size_t(std::clamp(tab, 0, 4))];
    if (ui_layout::log().enabled) ui_layout::begin_log((std::string("options:") + tab_name).c_str(), W, H);
    // The Enhancements tab's help strip makes room for the preview pictures.
    if (tab == 1) preview_refresh();
    const Regions r = regions(W, H, s, tab == 1 && previews_ready ? 136 : 48);
    ImDrawList* list = begin_menu_window(W, H, s, r);

    const bool blocked = capture.phase != 0 || transaction.pending;
    if (blocked) ImGui::BeginDisabled();
    header(list, r.header, s);
    draw_page(list, r.body, s, start_tab);
    // A highlight not noted again this frame ends (the dropdown closed).
    if (!highlight_seen) highlight_settings.reset();
    highlight_seen = false;
    follow_preview();
    help_strip(list, r.help, s);
    if (blocked) ImGui::EndDisabled();
    footer(list, r.footer, s);

    run_popups();
    remember_focus();
    if (!captured_at_start && !keyboard_captured() && !transaction.pending && capture.phase == 0) shortcuts();
    ImGui::End();
    ImGui::PopStyleVar();
    if (ui_layout::log().enabled) ui_layout::end_log();
    pc_menu::end_value_frame();
    pad_pressed = 0;  // the shortcuts and the popups have seen this frame's buttons
    if (frames_open++ > 0) just_opened = false;
}

void PcMenu::Impl::begin_row_frame() {
    const ImGuiContext& g = *GImGui;
    pc_menu::begin_value_frame({&transaction.draft, &transaction.saved, &pc_menu::default_settings()});
    pc_menu::RowState& rs = pc_menu::rows();
    rs.draft = &transaction.draft;
    rs.saved = &transaction.saved;
    rs.player = player;
    rs.bar_top = rs.next_bar_top;
    rs.bar_window = rs.next_bar_window;
    rs.bar_bottom = rs.focus_seen && (!g.NavDisableHighlight || g.ActiveId != 0) ? rs.next_bar_bottom : -1;
    rs.focus_seen = rs.hover_seen = false;
    rs.next_bar_bottom = -1;
    rs.drawn.clear();
}

bool PcMenu::Impl::handle_close_request() {
    if (!close_requested) return true;
    close_requested = false;
    if (!ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
        if (!unsaved()) {
            if (close()) closed_by_itself = true;
        } else {
            leave_requested = leave_open = true;
        }
    }
    if (opened) return true;
    pad_pressed = 0;
    pc_menu::end_value_frame();
    return false;
}

ImDrawList* PcMenu::Impl::begin_menu_window(float W, float H, float s, const Regions& r) {
    // Background: the game behind the menu, or the test backdrop in its place.
    const bool behind = pc_menu_host_info().game_runs || backdrop != 0;
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    if (backdrop != 0 && textures != nullptr) {
        // Covers the display, centred, scaled by the larger ratio.
        textures->mark_used(backdrop);
        const float k = std::max(W / backdrop_size.x, H / backdrop_size.y);
        const ImVec2 size(backdrop_size.x * k, backdrop_size.y * k), at((W - size.x) / 2, (H - size.y) / 2);
        bg->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(backdrop)), at,
                     ImVec2(at.x + size.x, at.y + size.y));
    }
    const int alpha = !behind ? 255 : draft().menu_high_contrast ? 150 : 40;
    bg->AddRectFilled(ImVec2(0, 0), ImVec2(W, H), ui::rgba(7, 5, 6, alpha));
    menu_theme::atmosphere(bg, ImVec2(W, H), float(ImGui::GetTime()), std::clamp(float(alpha) / 205.0f, 0.35f, 1.0f));

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(W, H));
    if (just_opened && frames_open == 0) ImGui::SetNextWindowFocus();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("PC settings##qel-root", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    if (just_opened && frames_open == 0) {
        // Focused as it appears, the window asked ImGui for its own first
        // focus: the first item drawn, a tab of the strip above the page,
        // which ImGui would move the focus to at the next frame, off the row
        // the menu lights as it opens (the focus it had, or the page's first
        // row), and a key in that frame would act there. The menu sets its
        // focus itself.
        ImGuiContext& g = *GImGui;
        g.NavInitRequest = false;
        g.NavInitResultId = 0;
    }
    ImDrawList* list = ImGui::GetWindowDrawList();

    // Panel.
    const float F = std::round(10 * s);
    ImVec2 pmin(r.mx - F, r.my - F), pmax(W - r.mx + F, H - r.my + F);
    if (behind) {
        pmin.x = std::max(pmin.x, r.x0 - std::round(24 * s));
        pmax.x = std::min(pmax.x, r.x1 + std::round(24 * s));
    }
    menu_theme::stone_panel(list, pmin, pmax, 6 * s, true, !behind ? 1.0f : draft().menu_high_contrast ? 0.9f : 0.45f);
    menu_theme::frame(list, pmin, pmax);
    return list;
}

void PcMenu::Impl::draw_page(ImDrawList* list, const ImRect& body_r, float s, int start_tab) {
    ImGuiContext& g = *GImGui;
    const float W = ImGui::GetIO().DisplaySize.x;
    const float page_h = body_r.GetHeight() - std::round(14 * s);
    ImGui::SetCursorScreenPos(body_r.Min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(std::round(12 * s), std::round(6 * s)));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, std::max(std::round(6 * s), 4.0f));
    const ui::Palette& pal = ui::palette();
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, ui::fade(pal.text_dim, 0.45f));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered, ui::fade(pal.accent, 0.75f));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive, pal.accent);
    ImGui::BeginChild("##page-content", ImVec2(body_r.GetWidth(), page_h), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NavFlattened |
                          (W < 640 ? ImGuiWindowFlags_NoScrollbar : 0));
    page_window = ImGui::GetCurrentWindow();
    // A taller help strip (the preview pictures) shortens the view: the
    // focused row is scrolled back into it.
    const float view_height = page_window->InnerRect.GetHeight();
    pc_menu::rows().view_changed = page_view_height != 0 && view_height != page_view_height;
    page_view_height = view_height;
    if (tab != start_tab || tab != scrolled_tab) {
        ImGui::SetScrollY(0);
        scrolled_tab = tab;
    }
    if (const std::optional<float> pinned = pc_menu::menu_switches().scroll) ImGui::SetScrollY(ui::px(*pinned));
    if (restore_focus) {
        restore_focus = false;
        const ImGuiID id = tab_focus[std::size_t(tab)];
        if (id != 0) {
            // The row keeps the focus it had, scrolled into view and lit, so
            // that Left and Right change a row the player sees.
            ImGui::SetFocusID(id, page_window);
            // Set before the rows are drawn, the focus is not yet alive this
            // frame: the row that holds it sees it come alive as it draws
            // its control and shows itself focused (its bar, its help, the
            // navigation log) from this frame on, not only after a key.
            g.NavIdIsAlive = false;
            g.NavDisableHighlight = false;
            g.NavDisableMouseHover = true;
            pc_menu::rows().scroll_to_focus = true;
        } else {
            pc_menu::rows().focus_pending = true;
        }
    }
    if (draft().preset != "custom" && !preset_matches(draft(), draft().preset)) draft().preset = "custom";

    // End goes to the page's last usable row. ImGui's own End picks the
    // last row on screen after a scroll to the bottom it has not laid out
    // yet, which can stop a row short; its move is cancelled for this one.
    const bool edge_keys = page_takes_edge_keys();
    const bool to_last = edge_keys && ImGui::IsKeyPressed(SDL_SCANCODE_END, false);
    // Home goes to the page's first usable row in the same way: ImGui's own
    // Home moves down from the top of the view it last laid out, which after
    // a change of the rows (Restore defaults) can be far down the page.
    const bool to_first = !to_last && edge_keys && ImGui::IsKeyPressed(SDL_SCANCODE_HOME, false);
    if (to_first) {
        ImGui::NavMoveRequestCancel();
        ImGui::SetScrollY(0);
        pc_menu::rows().focus_pending = true;
    }
    pc_menu::rows().last_usable_id = 0;
    switch (tab) {
    case 0: general_page(); break;
    case 1: enhancements_page(); break;
    case 2: audio_page(); break;
    case 3: controls_page(); break;
    default: cheats_page(); break;
    }
    tab_tools_rows();
    if (const ImGuiID last = pc_menu::rows().last_usable_id; to_last && last != 0) {
        ImGui::NavMoveRequestCancel();
        ImGui::SetFocusID(last, page_window);
        g.NavDisableHighlight = false;
        g.NavDisableMouseHover = true;
        ImGui::SetScrollY(1e9f);  // clamped to the page's end next frame
    }
    ui::gap(18);
    const float scroll = ImGui::GetScrollY(), scroll_max = ImGui::GetScrollMaxY();
    const ImRect child(ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                                                     ImGui::GetWindowPos().y + ImGui::GetWindowSize().y));
    ImGui::EndChild();
    ImGui::PopStyleColor(5);
    ImGui::PopStyleVar(2);

    // Scroll cues.
    const float ch = std::round(26 * s);
    if (scroll_max - scroll > 1) {
        ui::fill_gradient(list, ImVec2(child.Min.x, child.Max.y - ch), child.Max, ui::rgba(8, 5, 10, 0),
                          ui::rgba(8, 5, 10, 230));
        const float u = std::round(7 * s), cx = (child.Min.x + child.Max.x) / 2, by = child.Max.y - std::round(8 * s);
        list->AddTriangleFilled(ImVec2(cx - u, by - 0.6f * u), ImVec2(cx + u, by - 0.6f * u), ImVec2(cx, by + 0.4f * u),
                                ui::fade(pal.accent, 0.8f));
    }
    if (scroll > 1)
        ui::fill_gradient(list, child.Min, ImVec2(child.Max.x, child.Min.y + ch), ui::rgba(8, 5, 10, 230),
                          ui::rgba(8, 5, 10, 0));
}

void PcMenu::Impl::run_popups() {
    binding_popup();
    confirmation_popup();
    leave_dialog();
    profile_popup();
    quality_tick();
    if (close_after_popups) {
        close_after_popups = false;
        if (close()) closed_by_itself = true;
    }
}

// Whether a dialog, a list or a field has the keyboard now: a field that
// asked for text input during this frame counts (the interface's own
// answer to the host is the previous frame's).
bool PcMenu::Impl::keyboard_captured() const {
    return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) || ImGui::IsAnyItemActive() ||
           GImGui->WantTextInputNextFrame == 1;
}

void PcMenu::Impl::refocus_row() {
    if (ImGui::GetCurrentContext() == nullptr || page_window == nullptr) return;
    const ImGuiID id = tab_focus[std::size_t(tab)];
    if (id == 0) return;
    ImGuiContext& g = *GImGui;
    ImGui::SetFocusID(id, page_window);
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
}

void PcMenu::Impl::remember_focus() {
    const ImGuiContext& g = *GImGui;
    const pc_menu::RowState& rs = pc_menu::rows();
    if (g.NavWindow != nullptr && page_window != nullptr && g.NavId != 0 &&
        (g.NavWindow == page_window || g.NavWindow->RootWindow == page_window ||
         ImGui::IsWindowChildOf(g.NavWindow, page_window, false)))
        tab_focus[std::size_t(tab)] = g.NavId;
    subject = rs.focus_row;
    subject_valid = rs.focus_seen && !g.NavDisableHighlight;
    if (!subject_valid && rs.hover_seen) {
        subject = rs.hover_row;
        subject_valid = true;
    }
}

}  // namespace qel
