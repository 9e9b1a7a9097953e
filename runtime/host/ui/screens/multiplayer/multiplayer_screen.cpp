// The multiplayer screen's frame, focus navigation and input table, and the
// drawing pieces its pages share.
#include "runtime/host/ui/screens/multiplayer/multiplayer_screen.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/host_info.h"
#include "runtime/host/ui/screens/multiplayer/multiplayer_drawing.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/theme/theme_draw.h"

namespace qel {

namespace multiplayer_draw {

// A max_width of 0 or less draws the text whole; otherwise fit_end shortens it to that width
// first.
void text_at(ImDrawList* list, ImVec2 pos, const std::string& text, ui::Font font, float size, ui::Colour colour,
             float max_width) {
    const std::string shown = max_width > 0 ? ui::fit_end(text, font, size, max_width) : text;
    ui::draw_text(list, ImVec2(rnd(pos.x), rnd(pos.y)), font, size, colour, shown.c_str());
}

// pos is the top left corner and the bars grow up from a common bottom edge. The minimum width and
// gap keep the three apart at small sizes.
void ping_bars(ImDrawList* list, ImVec2 pos, float size, int ping_ms) {
    const ui::Palette& p = ui::palette();
    const float w = std::max(rnd(0.22f * size), 2.0f), gap = std::max(rnd(0.14f * size), 1.0f);
    const float heights[3] = {0.45f, 0.725f, 1.0f};
    int lit = 0;
    ui::Colour on = p.success;
    // 79 ms lights three bars, 80 and 150 light two, and 151 lights one. A negative, unknown ping
    // matches no branch, so all three stay faint.
    if (ping_ms >= 0 && ping_ms < 80) {
        lit = 3;
    } else if (ping_ms >= 80 && ping_ms <= 150) {
        lit = 2;
        on = p.accent;
    } else if (ping_ms > 150) {
        lit = 1;
        on = p.danger;
    }
    const float bottom = pos.y + size;
    for (int i = 0; i < 3; ++i) {
        const float x = pos.x + float(i) * (w + gap);
        list->AddRectFilled(ImVec2(x, bottom - heights[i] * size), ImVec2(x + w, bottom),
                            i < lit ? on : ui::fade(p.text_faint, 0.35f), 1.0f);
    }
}

ui::Colour player_colour(int k, float alpha) {
    static constexpr float kColours[4][3] = {
        {0.86f, 0.24f, 0.20f}, {0.27f, 0.50f, 0.92f}, {0.95f, 0.78f, 0.25f}, {0.32f, 0.76f, 0.36f}};
    // The double remainder keeps the index in 0 to 3 for negative numbers too: -1 % 4 is -1, plus
    // 4 is 3. Player 5 shares the colour of player 1.
    const float* c = kColours[((k % 4) + 4) % 4];
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c[0], c[1], c[2], alpha));
}

ui_layout::Device prompt_device() { return ui_layout::device_of_last_input(); }

// draw calls this on each frame that wants text, so it starts SDL's text input only when that is
// not already active, and not at all without the video subsystem.
void start_text_input() {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && !SDL_IsTextInputActive()) SDL_StartTextInput();
}

// The three regions share one centred column, and the body takes the height the other two leave.
// Heights are given unscaled and multiplied by s here; the margins follow the display. At 1920 by
// 1080 with s = 1 the side margin is 96, the column 1180 wide, and x runs from 370 to 1550.
PageRegions page_regions(float s, float header_height, float footer_height) {
    const ImGuiIO& io = ImGui::GetIO();
    const float W = io.DisplaySize.x, H = io.DisplaySize.y;
    const float mx = std::max(0.05f * W, 16.0f), my = std::max(0.045f * H, 12.0f);
    const float cw = std::min(1180 * s, W - 2 * mx);
    const float x0 = rnd((W - 2 * mx - cw) * 0.5f + mx), x1 = x0 + cw;
    PageRegions r;
    r.header = ImRect(ImVec2(x0, my), ImVec2(x1, my + header_height * s));
    r.body = ImRect(ImVec2(x0, my + header_height * s), ImVec2(x1, H - my - footer_height * s));
    r.footer = ImRect(ImVec2(x0, H - my - footer_height * s), ImVec2(x1, H - my));
    r.cx = rnd((x0 + x1) * 0.5f);
    ui_layout::region("header", r.header);
    ui_layout::region("body", r.body);
    ui_layout::region("footer", r.footer);
    return r;
}

void keyboard_prompts(std::vector<ui_layout::Prompt>& prompts, bool with_options) {
    // Options goes in just before the last prompt, which therefore stays last. The empty test is
    // needed because end() - 1 has no meaning in an empty list.
    if (with_options && !prompts.empty())
        prompts.insert(prompts.end() - 1, ui_layout::Prompt{menu_theme::FaceDown, -1, "F1", nullptr, "Options"});
    prompts.erase(std::remove_if(prompts.begin(), prompts.end(),
                                 [](const ui_layout::Prompt& q) { return q.key == nullptr || *q.key == '\0'; }),
                  prompts.end());
}

}  // namespace multiplayer_draw

using multiplayer_draw::rnd;

// ---- Navigation ----

int MultiplayerScreen::nav(int row) {
    // The index returned is the control's focus number for this frame, so it depends on the order
    // of registration. Controls of one row must be registered one after another, because
    // apply_move finds a row's members by walking its neighbours.
    nav_items.push_back(row);
    return int(nav_items.size()) - 1;
}

void MultiplayerScreen::track_hover(int index) {
    // Off while a dialog or the on-screen keyboard covers what is being drawn, so the mouse cannot
    // focus a control underneath.
    if (!focus_enabled) return;
    const ImGuiIO& io = ImGui::GetIO();
    // A pointer merely resting on a control must not take the focus back from the keys or the pad;
    // it has to move or click.
    const bool moved = io.MouseDelta.x != 0 || io.MouseDelta.y != 0;
    if (ImGui::IsItemHovered() && (moved || ImGui::IsMouseClicked(ImGuiMouseButton_Left))) focus = index;
}

void MultiplayerScreen::focus_ring(ImVec2 min, ImVec2 max, float rounding, int index) const {
    if (!highlighted(index)) return;
    const ui::Palette& p = ui::palette();
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Both strokes lie outside the control. With thickness t the solid one covers 0 to t beyond
    // its edge, and the faint one, drawn first, 0.5t to 2.5t as a glow.
    const float t = std::max(ui::px(2), 1.5f);
    list->AddRect(ImVec2(min.x - 1.5f * t, min.y - 1.5f * t), ImVec2(max.x + 1.5f * t, max.y + 1.5f * t),
                  ui::fade(p.accent, 0.22f), rounding + 1.5f * t, 0, 2 * t);
    list->AddRect(ImVec2(min.x - 0.5f * t, min.y - 0.5f * t), ImVec2(max.x + 0.5f * t, max.y + 0.5f * t), p.accent,
                  rounding + 0.5f * t, 0, t);
}

void MultiplayerScreen::focus_ring_on_item(int index) const {
    // Reads the rectangle of the last submitted ImGui item, so call it directly after that item.
    // Half the height as radius suits pill-shaped controls.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    focus_ring(a, b, (b.y - a.y) * 0.5f, index);
}

void MultiplayerScreen::apply_move() {
    // Taken and cleared in one step, so a move acts once, and is dropped when there is nothing to
    // focus.
    const int move = std::exchange(pending_move, int(move_none));
    // Works on the previous frame's list, because this frame's controls have not registered yet.
    const int n = int(last_nav_items.size());
    if (n == 0) return;
    // The list may have shrunk since the focus was set.
    focus = std::clamp(focus, 0, n - 1);
    if (move == move_none) return;
    const int r = last_nav_items[std::size_t(focus)];
    // c is the column: how many controls of the same row come before the focused one.
    int c = 0;
    for (int i = focus - 1; i >= 0 && last_nav_items[std::size_t(i)] == r; --i) ++c;
    switch (move) {
    case move_left:
        if (focus > 0 && last_nav_items[std::size_t(focus - 1)] == r) --focus;
        break;
    case move_right:
        if (focus + 1 < n && last_nav_items[std::size_t(focus + 1)] == r) ++focus;
        break;
    // Next and previous run through all the controls and wrap at the ends; left and right stop at
    // the edge of the row.
    case move_next: focus = (focus + 1) % n; break;
    case move_previous: focus = (focus + n - 1) % n; break;
    case move_up:
    case move_down: {
        bool found = false;
        int target = 0;
        // Finds the nearest row in that direction: the largest number below r for up, the smallest
        // above it for down. Row numbers may have gaps, and rows need not be registered in
        // ascending order.
        for (int row : last_nav_items) {
            const bool fits = move == move_up ? row < r : row > r;
            if (!fits) continue;
            if (!found || (move == move_up ? row > target : row < target)) target = row;
            found = true;
        }
        // Leaves the switch with the focus where it was; up and down do not wrap.
        if (!found) break;
        int f = 0;
        while (last_nav_items[std::size_t(f)] != target) ++f;
        int e = f;
        while (e + 1 < n && last_nav_items[std::size_t(e + 1)] == target) ++e;
        // Keeps the column, or takes the last control of a shorter row. With rows 0, 0, 0, 1, 1
        // and the focus on 2, down gives f = 3, c = 2, e = 4, so the focus becomes 4.
        focus = std::min(f + c, e);
        break;
    }
    default: break;
    }
    scroll_to_focus = true;
    ui::request_frames(2);
}

// ---- Input ----

bool MultiplayerScreen::typing() const { return ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().WantTextInput; }

// Undoes one layer at a time: the dialog, then the room, then the screen. While the party's game
// is launched it returns to that game and sends no leave.
void MultiplayerScreen::back() {
    if (dialog != Dialog::none) {
        close_dialog();
    } else if (in_room()) {
        if (snapshot.launched)
            finished = back_to_game = true;
        else
            request_leave();
    } else {
        close();
    }
}

// One latch per direction: a push past 16000 moves once until it falls back.
void MultiplayerScreen::stick(int axis, int value, bool keyboard) {
    // Axis 0 is horizontal and anything else vertical; SDL gives left and up as negative values.
    bool& low = axis == 0 ? stick_left : stick_up;
    bool& high = axis == 0 ? stick_right : stick_down;
    const int low_move = axis == 0 ? move_left : move_up, high_move = axis == 0 ? move_right : move_down;
    const auto go = [&](int m) {
        if (keyboard)
            osk_move(m == move_left ? -1 : m == move_right ? 1 : 0, m == move_up ? -1 : m == move_down ? 1 : 0);
        else
            pending_move = m;
    };
    // A swing straight from one side to the other skips the middle, so this also frees the
    // opposite latch before returning.
    if (value <= -16001 && !low) {
        go(low_move);
        low = true;
        high = false;
        return;
    }
    // Readings of 17000, 20000, 5000 and 17000 move twice, at the first and the last: 20000 finds
    // the latch set, and 5000 releases it.
    low = value < -16000;
    if (value >= 16001 && !high) {
        go(high_move);
        high = true;
    }
    if (keyboard)
        high = value >= 16001;
    else if (value < 16001)
        high = false;
}

bool MultiplayerScreen::process_event(const SDL_Event& e) {
    // While the on-screen keyboard is open it gets every event, so nothing below can act on the
    // page or dialog behind it.
    if (osk_open) return process_osk_event(e);
    // Typing splits the key table in two: in a text field letters, Space, Backspace and the left
    // and right arrows must reach the field, so those return false.
    const bool text = typing();
    using Type = MultiplayerScreenActionType;
    switch (e.type) {
    case SDL_KEYDOWN: {
        const SDL_Scancode k = e.key.keysym.scancode;
        const bool repeat = e.key.repeat != 0;
        const bool shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
        if (text) {
            switch (k) {
            case SDL_SCANCODE_RETURN:
            case SDL_SCANCODE_KP_ENTER:
                release_text_field = true;
                // -2 is no control's index, which sets this apart from pressing the focused
                // control. Like any activate value it lasts until the end of the next drawn frame.
                if (dialog == Dialog::host || dialog == Dialog::join_address || dialog == Dialog::player_name)
                    activate = -2;
                return true;
            case SDL_SCANCODE_ESCAPE:
                // Escape first leaves the field only; a further press is needed to go back. Key
                // repeats are ignored here and in the table below, so holding the key does not run
                // on into closing the dialog.
                if (!repeat) release_text_field = true;
                return true;
            case SDL_SCANCODE_TAB:
                // The move is only queued; apply_move carries it out in the next draw.
                pending_move = shift ? move_previous : move_next;
                release_text_field = true;
                nav_active = true;
                return true;
            case SDL_SCANCODE_UP:
            case SDL_SCANCODE_DOWN:
                release_text_field = true;
                pending_move = k == SDL_SCANCODE_UP ? move_up : move_down;
                nav_active = true;
                return true;
            default: return false;
            }
        }
        // Escape and F5 do not steer the focus, so they leave nav_active as it is. Moving the
        // mouse clears it in draw.
        if (k != SDL_SCANCODE_ESCAPE && k != SDL_SCANCODE_F5) nav_active = true;
        switch (k) {
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
        case SDL_SCANCODE_SPACE:
            // Holding the key activates once, whereas the arrows and Tab accept repeats so that a
            // held key keeps moving.
            if (!repeat) {
                activate = focus;
                activated_by_pad = false;
            }
            return true;
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_BACKSPACE:
            if (!repeat) back();
            return true;
        case SDL_SCANCODE_TAB: pending_move = shift ? move_previous : move_next; return true;
        case SDL_SCANCODE_UP: pending_move = move_up; return true;
        case SDL_SCANCODE_DOWN: pending_move = move_down; return true;
        case SDL_SCANCODE_LEFT: pending_move = move_left; return true;
        case SDL_SCANCODE_RIGHT: pending_move = move_right; return true;
        case SDL_SCANCODE_F5:
            // Under a dialog the key is taken without effect.
            if (dialog == Dialog::none) search();
            return true;
        default: return false;
        }
    }
    case SDL_CONTROLLERBUTTONDOWN: {
        // A button may act at once, so the tests below, such as in_room and can_launch, need the
        // current state rather than that of the last frame.
        refresh();
        nav_active = true;
        const int b = e.cbutton.button;
        if (b == SDL_CONTROLLER_BUTTON_DPAD_UP || b == SDL_CONTROLLER_BUTTON_DPAD_DOWN ||
            b == SDL_CONTROLLER_BUTTON_DPAD_LEFT || b == SDL_CONTROLLER_BUTTON_DPAD_RIGHT) {
            if (text) release_text_field = true;
            pending_move = b == SDL_CONTROLLER_BUTTON_DPAD_UP     ? move_up
                           : b == SDL_CONTROLLER_BUTTON_DPAD_DOWN ? move_down
                           : b == SDL_CONTROLLER_BUTTON_DPAD_LEFT ? move_left
                                                                  : move_right;
            return true;
        }
        // In a text field the buttons not named here are taken but do nothing, so X or Y cannot
        // start a game or a search while the player types.
        if (text) {
            if (b == SDL_CONTROLLER_BUTTON_A) {
                release_text_field = true;
                activate = focus;
                activated_by_pad = true;
            } else if (b == SDL_CONTROLLER_BUTTON_B) {
                release_text_field = true;
            } else if (b == SDL_CONTROLLER_BUTTON_START) {
                release_text_field = true;
                if (dialog != Dialog::none) activate = -2;
            }
            return true;
        }
        switch (b) {
        case SDL_CONTROLLER_BUTTON_A:
            activate = focus;
            activated_by_pad = true;
            break;
        case SDL_CONTROLLER_BUTTON_B: back(); break;
        case SDL_CONTROLLER_BUTTON_X:
            if (dialog == Dialog::none && !in_room()) quick_play();
            break;
        case SDL_CONTROLLER_BUTTON_Y:
            if (dialog == Dialog::none && !in_room()) search();
            break;
        case SDL_CONTROLLER_BUTTON_START:
            // Start is the main action of whatever is in front: the dialog, the launch in a room,
            // or the host dialog in the browser.
            if (dialog != Dialog::none) {
                activate = -2;
            } else if (in_room()) {
                if (can_launch()) dispatch(Type::launch);
            } else {
                open_dialog(Dialog::host);
            }
            break;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: {
            // The left shoulder means online and the right one LAN. In the host dialog this
            // changes only the dialog's choice, which host() later saves; in the browser it
            // switches, saves and searches at once.
            const bool lan = b == SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
            const bool available = lan ? snapshot.lan_available : snapshot.online_available;
            if (dialog == Dialog::host) {
                if (available) host_on_lan = lan;
            } else if (dialog == Dialog::none && !in_room() && available && network_lan != lan) {
                network_lan = lan;
                save_prefs();
                search();
            }
            break;
        }
        default: break;
        }
        return true;
    }
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED: return true;
    case SDL_CONTROLLERAXISMOTION:
        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX || e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
            stick(e.caxis.axis, e.caxis.value, false);
            // Small stick movements queue no move, so drift alone does not turn nav_active on.
            if (pending_move != move_none) nav_active = true;
        }
        return true;
    default: return false;
    }
}

// ---- Frame ----

void MultiplayerScreen::draw(float ui_scale) {
    refresh();
    const ImGuiIO& io = ImGui::GetIO();
    const float W = io.DisplaySize.x, H = io.DisplaySize.y;
    // A window without area draws nothing. The snapshot is already refreshed, and a queued move or
    // activation waits for the next frame that is drawn.
    if (W <= 0 || H <= 0) return;
    menu_theme::ensure_loaded(pc_menu_host_info().disk);
    menu_theme::apply();
    ui::set_dark(true);
    // The scale is the largest at which a layout of 860 by 760 fits. At 1920 by 1080 the width
    // allows about 2.05 and the height 1.42, so s0 is 1.42; a ui_scale of 2 is held to 1.5 and
    // gives about 2.13.
    const float s0 = std::min(0.92f * W / 860.0f, H / 760.0f);
    const float s = std::clamp(s0 * std::min(std::max(ui_scale, 0.75f), 1.5f), 0.45f, 6.0f);
    ui::apply_style(s);
    ui::begin_frame(io.DeltaTime);

    // The first search waits for the first drawn frame. The flag is set even in a room, so it is
    // not made up for later.
    if (!searched) {
        searched = true;
        if (!in_room()) search();
    }
    // Only the online list renews itself, ten seconds after the last search of either kind. An
    // active ImGui item, such as a field being typed in or a held button, puts it off.
    if (!network_lan && snapshot.online_available && !in_room() && !snapshot.busy && dialog == Dialog::none &&
        ImGui::GetActiveID() == 0 && now() - last_search_ms >= 10000)
        search();

    if (in_room() != was_in_room) {
        was_in_room = in_room();
        // The old list belongs to the other page. Clearing it before apply_move keeps a queued
        // move from steering by controls that are gone, and the two flags are reset with it.
        last_nav_items.clear();
        lobby_focus_placed = browser_focus_placed = false;
        if (osk_open) close_osk(false);
    }
    if (io.MouseDelta.x != 0 || io.MouseDelta.y != 0) nav_active = false;
    if (!osk_open) apply_move();
    nav_items.clear();

    ui_layout::begin_log("multiplayer", W, H);

    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    bg->AddRectFilled(ImVec2(0, 0), ImVec2(W, H), ui::rgba(7, 5, 6, 255));
    menu_theme::atmosphere(bg, ImVec2(W, H), float(ImGui::GetTime()), 1.0f);

    // Compared after drawing to tell whether the page or the dialog itself opened, closed or
    // replaced a dialog in this frame.
    const Dialog dialog_at_start = dialog;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(W, H));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // The window fills the display, so it must not rise above the others when clicked. ImGui's own
    // navigation is off because this class moves the focus itself.
    ImGui::Begin("##qel_multiplayer", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus);
    ImGui::PopStyleVar();
    // Kept in a constant because the page may open a dialog while it draws; the disabled block
    // below must still end exactly as it began.
    const bool covered = dialog != Dialog::none || osk_open;
    std::vector<int> page_items;
    if (covered) {
        ImGui::BeginDisabled(true);
        focus_enabled = false;
        page_items.swap(nav_items);
    }
    if (in_room())
        draw_lobby(s);
    else
        draw_browser(s);
    if (covered) {
        nav_items.swap(page_items);  // the page's registrations are dropped
        ImGui::EndDisabled();
        focus_enabled = true;
    }
    ImGui::End();

    // A dialog the page opened this frame draws its first frame now, its
    // controls numbered from 0 as on every later frame (the page's give way).
    const Dialog opened_now = dialog != dialog_at_start ? dialog : Dialog::none;
    if (opened_now != Dialog::none) nav_items.clear();
    if (dialog != Dialog::none) {
        // The keyboard the dialog opens or closes this frame changes what
        // is disabled from the next frame on: the pair ends as it began.
        const bool under_keyboard = osk_open;
        if (under_keyboard) {
            ImGui::BeginDisabled(true);
            focus_enabled = false;
        }
        draw_dialog(s);
        if (under_keyboard) {
            ImGui::EndDisabled();
            focus_enabled = true;
        }
    }
    if (osk_open) draw_osk(s);

    if (io.WantTextInput || osk_open) multiplayer_draw::start_text_input();

    // If a dialog closed or gave way to another, this frame's numbers describe something no longer
    // there, so the list is emptied. A dialog the page has just opened has already drawn its
    // controls and takes the other branch.
    if (dialog != dialog_at_start && (opened_now == Dialog::none || dialog != opened_now)) {
        last_nav_items.clear();
    } else if (!osk_open) {
        last_nav_items = nav_items;
        const int n = int(last_nav_items.size());
        if (n > 0) focus = std::clamp(focus, 0, n - 1);
        // A request outside the list is dropped, not clamped.
        if (requested_focus >= 0 && requested_focus < n) focus = requested_focus;
        requested_focus = -1;
    }
    // These signals last one frame: events set them between draws, or apply_move does at the start
    // of this one, and the pages read them while drawing. Clearing them earlier would lose the
    // press.
    activate = -1;
    activated_by_pad = false;
    scroll_to_focus = false;
    ui_layout::end_log();
}

}  // namespace qel
