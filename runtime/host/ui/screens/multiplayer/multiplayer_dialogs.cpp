// The multiplayer screen's dialogs: host a lobby, join by address, the
// player's name and the close-lobby confirmation, one at a time over the
// dimmed page.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/screens/multiplayer/multiplayer_drawing.h"
#include "runtime/host/ui/screens/multiplayer/multiplayer_screen.h"
#include "runtime/host/ui/theme/theme_draw.h"

namespace qel {
namespace {

using multiplayer_draw::rnd;

// Shared by the full-display blocker and the dialog window. NoBackground leaves both windows bare,
// since draw_dialog paints the dimming and the stone panel itself. The two NoNav flags keep
// ImGui's own gamepad and keyboard navigation out, because focus here runs through nav(), focus
// and activate.
constexpr ImGuiWindowFlags kDialogFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                          ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
                                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNavInputs |
                                          ImGuiWindowFlags_NoNavFocus;

}  // namespace

void MultiplayerScreen::open_dialog(Dialog d) {
    // Only the step from no dialog to a dialog saves the page's focus. Going straight from one
    // dialog to another keeps the first saved value, so close_dialog() still returns to the page
    // item and not to an index inside a dialog.
    if (dialog == Dialog::none) saved_focus = focus;
    dialog = d;
    dialog_opened = true;
    focus = 0;
    activate = -1;  // the press that opened it is spent
    last_nav_items.clear();
    const bool keyboard = multiplayer_draw::prompt_device() == ui_layout::Device::Keyboard;
    switch (d) {
    case Dialog::player_name:
        dialog_text = snapshot.player_name;
        // The caret goes into the field at once only when a keyboard is the prompt device.
        // Otherwise the field is merely focused, and pressing it with a pad brings up the
        // on-screen keyboard.
        focus_text_field = keyboard;
        break;
    case Dialog::join_address:
        dialog_text.clear();
        focus_text_field = keyboard;
        break;
    case Dialog::host:
        dialog_text = multiplayer_default_lobby_name(snapshot.player_name);
        // The dialog edits its own copy of the network choice, so switching chips and then
        // cancelling leaves network_lan as it was.
        host_on_lan = network_lan;
        // When hosting starts out on the local network the name field is not given the caret;
        // draw_host_dialog() requests focus on the last button instead.
        focus_text_field = keyboard && !network_lan;
        break;
    default: focus_text_field = false; break;
    }
}

void MultiplayerScreen::close_dialog() {
    dialog = Dialog::none;
    focus = saved_focus;
    last_nav_items.clear();
}

// The dialog window's frame: its corners, padding and content width (in
// unscaled units), its draw list.
struct MultiplayerScreen::DialogFrame {
    // width, P, x0 and y0 are in display pixels, while cw is divided by s because ui::button and
    // ui::text_field are handed unscaled widths. Mixing the two would scale a size twice or not at
    // all.
    float s = 1, width = 0, P = 0, cw = 0, x0 = 0, y0 = 0;
    ImVec2 d1;
    ImDrawList* list = nullptr;
    bool busy = false, has_recent = false;
};

// One entry of a dialog_buttons() row. The position in the row is the value returned when that
// button is chosen, so reordering a row means changing the checks on its result too.
struct MultiplayerScreen::DialogButton {
    const char* label;
    ui::Kind kind;
    bool enabled;
};

// Runs once per frame while a dialog is open: it draws the blocker, works out the shared
// DialogFrame, lets the current dialog draw its contents, then clears the one-frame flags. The
// contents may call close_dialog(), so dialog can be none by the time the switch returns.
void MultiplayerScreen::draw_dialog(float s) {
    const ImGuiIO& io = ImGui::GetIO();
    const float W = io.DisplaySize.x, H = io.DisplaySize.y;

    // The dimmed display; a click on it closes the dialog.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(W, H));
    ImGui::Begin("##mp_dialog_block", nullptr, kDialogFlags);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(W, H), ui::rgba(4, 2, 6, 170));
    ImGui::SetCursorScreenPos(ImVec2(0, 0));
    // ImGui asserts on an invisible button of zero size, so a display that reports 0 by 0 is
    // raised to 1 by 1. A click inside the dialog does not count as outside, because the dialog
    // window lies above this one.
    const bool outside = ImGui::InvisibleButton("##outside", ImVec2(std::max(W, 1.0f), std::max(H, 1.0f)));
    ImGui::End();

    DialogFrame f;
    f.s = s;
    f.has_recent = !recent_addresses.empty();
    f.width = std::min(ui::px(520), W - ui::px(32));
    const float width = f.width;
    // Heights are fixed per dialog to suit the rows each one draws. The join dialog grows from 210
    // to 280 when there are recent addresses to show.
    const float height = dialog == Dialog::host           ? ui::px(286)
                         : dialog == Dialog::join_address ? ui::px(f.has_recent ? 280 : 210)
                         : dialog == Dialog::close_lobby  ? ui::px(190)
                                                          : ui::px(220);
    const ImVec2 d0(rnd((W - width) * 0.5f), rnd((H - height) * 0.5f)), d1(d0.x + width, d0.y + height);
    // Focus is claimed anew each frame so that a click on the blocker cannot bring it in front of
    // the dialog. This stops while the on-screen keyboard is open, which would otherwise lose the
    // front place.
    if (!osk_open) ImGui::SetNextWindowFocus();
    ImGui::SetNextWindowPos(d0);
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::Begin("##mp_dialog", nullptr, kDialogFlags);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(ImVec2(d0.x, d0.y + ui::px(8)), ImVec2(d1.x, d1.y + ui::px(8)), ui::rgba(0, 0, 0, 140),
                        ui::px(8));
    menu_theme::stone_panel(list, d0, d1, ui::px(6), true, 1.0f);
    menu_theme::frame(list, d0, d1);
    f.P = ui::px(24), f.cw = (width - 2 * f.P) / s, f.x0 = d0.x + f.P, f.y0 = d0.y + f.P;
    f.d1 = d1;
    f.list = list;
    f.busy = snapshot.busy;

    switch (dialog) {
    case Dialog::host: draw_host_dialog(f); break;
    case Dialog::join_address: draw_join_dialog(f); break;
    case Dialog::player_name: draw_name_dialog(f); break;
    case Dialog::close_lobby: draw_close_lobby_dialog(f); break;
    default: break;
    }
    ImGui::End();
    // Cleared only after the contents are drawn, so the dialogs see it as true during their first
    // frame and can request their starting focus exactly then.
    dialog_opened = false;
    // The dialog may already have closed itself through one of its buttons, hence the check
    // against none. Clicks outside are ignored while the on-screen keyboard is up.
    if (outside && !osk_open && dialog != Dialog::none) close_dialog();
    // Dropped even if no field used it, so a release request cannot linger and hit a field in a
    // later dialog.
    release_text_field = false;
}

void MultiplayerScreen::dialog_title(const DialogFrame& f, const char* t, const std::string& text) {
    const ui::Palette& p = ui::palette();
    ImDrawList* list = f.list;
    const float x0 = f.x0, y0 = f.y0, width = f.width, P = f.P, s = f.s;
    ui_layout::title(list, "modal", "dialog-title", ImVec2(x0, y0 - ui::px(4)), t, rnd(26 * s),
                     ui::rgba(244, 214, 150, 255), width - 2 * P);
    if (!text.empty())
        multiplayer_draw::text_at(list, ImVec2(x0, y0 + ui::px(34)), text, ui::Font::Body, 14, p.text_dim,
                                  width - 2 * P);
}

// Draws the text field and its ABC button on nav row 0, with dialog_text as the backing store. The
// limit is in bytes without the terminator and must not exceed 127: at 127 the text fills
// buffer[0] to buffer[126] and the terminator takes buffer[127].
void MultiplayerScreen::dialog_field(const DialogFrame& f, const char* id, const char* hint, const char* osk_title_text,
                                     std::size_t limit) {
    const float x0 = f.x0, y0 = f.y0, cw = f.cw;
    const int b = nav(0);
    char buffer[128];
    const std::size_t n = std::min(dialog_text.size(), limit);
    std::memcpy(buffer, dialog_text.data(), n);
    buffer[n] = '\0';
    ImGui::SetCursorScreenPos(ImVec2(x0, y0 + ui::px(70)));
    const auto keyboard_focus = [&] {
        // Offset 0 means the next widget submitted, so this has to run before ui::text_field
        // below.
        ImGui::SetKeyboardFocusHere(0);
        multiplayer_draw::start_text_input();
        focus = b;
    };
    if (focus_text_field) {
        keyboard_focus();
        focus_text_field = false;
    } else if (focus_enabled && activate == b) {
        if (activated_by_pad)
            open_osk(OskTarget::dialog_text, osk_title_text, dialog_text, limit);
        else
            keyboard_focus();
    }
    // The 64 units held back are the 8 unit gap plus the 56 unit ABC button. With cw = 472 the
    // field gets 408, and 408 + 8 + 56 fills the row again.
    const float fw = std::max(cw - 64, 120.0f);
    const ImGuiID field_id = ImGui::GetID(id);
    // An active ImGui text field works on its own copy of the text, so it has to let go before a
    // value set from elsewhere can show. The request is used up here, ahead of the field being
    // submitted.
    if (release_text_field && ImGui::GetActiveID() == field_id) {
        ImGui::ClearActiveID();
        release_text_field = false;
    }
    const ImVec2 f0(x0, y0 + ui::px(70));
    if (ui::text_field(id, buffer, limit + 1, hint, fw)) dialog_text = buffer;
    const ImVec2 f1(f0.x + ui::px(fw), f0.y + ui::px(36));
    const ImGuiIO& in = ImGui::GetIO();
    // Hovering alone does not take focus; the mouse must move or click. A pointer left resting on
    // the field would otherwise pull focus back every frame from someone using a pad or the arrow
    // keys.
    if (focus_enabled && ImGui::IsMouseHoveringRect(f0, f1) &&
        (in.MouseDelta.x != 0 || in.MouseDelta.y != 0 || ImGui::IsMouseClicked(ImGuiMouseButton_Left)))
        focus = b;
    if (ImGui::GetActiveID() != field_id) {
        focus_ring(f0, f1, ui::px(10), b);
    }
    ImGui::SetCursorScreenPos(ImVec2(f1.x + ui::px(8), f0.y));
    ImGui::PushID(id);
    const int k = nav(0);
    const bool pressed = ui::button("ABC##osk", ui::Kind::Secondary, 56, true, 36);
    track_hover(k);
    focus_ring_on_item(k);
    ImGui::PopID();
    if (activated(k, pressed)) open_osk(OskTarget::dialog_text, osk_title_text, dialog_text, limit);
}

// Draws one half of the network switch and returns its right edge, from which the caller places
// the next chip. The chip whose lan value equals host_on_lan is shown as Primary. A disabled chip
// still takes its place in nav row 1, but pressing it changes nothing.
float MultiplayerScreen::dialog_network_chip(const DialogFrame& f, const char* label, bool lan, bool enabled, float x) {
    const float y0 = f.y0, cw = f.cw;
    ImGui::SetCursorScreenPos(ImVec2(x, y0 + ui::px(124)));
    const int i = nav(1);
    ImGui::PushID(label);
    const bool pressed =
        ui::button(label, lan == host_on_lan ? ui::Kind::Primary : ui::Kind::Quiet, (cw - 8) * 0.5f, enabled, 38);
    track_hover(i);
    focus_ring_on_item(i);
    ImGui::PopID();
    if (enabled && activated(i, pressed)) host_on_lan = lan;
    return ImGui::GetItemRectMax().x;
}

// Lays out a right-aligned row at the bottom of the dialog and returns the index of the button
// chosen this frame, or -1 for none. Disabled buttons can be focused but are never returned.
int MultiplayerScreen::dialog_buttons(const DialogFrame& f, const std::vector<DialogButton>& row, int nav_row) {
    const ImVec2 d1 = f.d1;
    const float P = f.P;
    float total = 0;
    std::vector<float> widths;
    for (const DialogButton& b : row) {
        const float w = std::max(ui::px(120), ui::text_size(b.label, ui::Font::Label, 14).x + ui::px(40));
        widths.push_back(w);
        total += w + ui::px(10);
    }
    // total counts a gap after every button, so the last one is added back. At scale 1, two 120
    // wide buttons give 260; with d1.x = 520 and P = 24 the row starts at 246 and ends at 496,
    // right on the padding edge.
    float x = d1.x - P - total + ui::px(10);
    const float y = d1.y - P - ui::px(40);
    int chosen = -1;
    for (std::size_t i = 0; i < row.size(); ++i) {
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        const int index = nav(nav_row);
        const bool pressed = ui::button(row[i].label, row[i].kind, 120, row[i].enabled, 40);
        track_hover(index);
        focus_ring_on_item(index);
        if (row[i].enabled && activated(index, pressed)) chosen = int(i);
        x += widths[i] + ui::px(10);
    }
    return chosen;
}

void MultiplayerScreen::draw_host_dialog(const DialogFrame& f) {
    const bool busy = f.busy;
    const float x0 = f.x0;
    dialog_title(f, "Host a lobby", host_on_lan ? "Local drop-in / drop-out game listed under your player name."
                                      : "Public drop-in / drop-out lobby. Name it so players can spot it.");
    dialog_field(f, "##lobby-name", "Lobby name", "Lobby name", 63);
    const float after = dialog_network_chip(f, "Online (public)", false, snapshot.online_available, x0);
    dialog_network_chip(f, "Local network", true, snapshot.lan_available, after + ui::px(8));
    const int c = dialog_buttons(f, {{"Cancel", ui::Kind::Secondary, true}, {"Create lobby", ui::Kind::Primary, !busy}}, 2);
    // When the name field did not receive the caret, focus starts on the last item registered,
    // which is Create lobby. This depends on the button row being drawn last.
    if (dialog_opened && (multiplayer_draw::prompt_device() != ui_layout::Device::Keyboard || host_on_lan))
        requested_focus = int(nav_items.size()) - 1;
    if (c == 0)
        close_dialog();
    else if (c == 1 || activate == -2)
        host();
}

void MultiplayerScreen::draw_join_dialog(const DialogFrame& f) {
    const ui::Palette& p = ui::palette();
    ImDrawList* list = f.list;
    const bool busy = f.busy, has_recent = f.has_recent;
    const float x0 = f.x0, y0 = f.y0, P = f.P;
    const ImVec2 d1 = f.d1;
    dialog_title(f, "Join by address", "Your friend's IP address, e.g. 192.168.1.20");
    dialog_field(f, "##join-address", "IP address or host:port", "Server address", 127);
    if (has_recent) {
        multiplayer_draw::text_at(list, ImVec2(x0, y0 + ui::px(118)), "Recent", ui::Font::Label, 11.5f,
                                  p.text_faint, 0);
        float x = x0;
        for (std::size_t i = 0; i < recent_addresses.size(); ++i) {
            const std::string& a = recent_addresses[i];
            // The row stops at the first address that would cross the right padding. The first one
            // is exempt, so a long address still shows at least once.
            if (i > 0 && x + ui::text_size(a.c_str(), ui::Font::Label, 14).x + ui::px(32) > d1.x - P) break;
            ImGui::SetCursorScreenPos(ImVec2(x, y0 + ui::px(138)));
            const int index = nav(1);
            // Scoping by index keeps the widget IDs distinct even if two entries hold the same
            // text.
            ImGui::PushID(int(i));
            const bool pressed = ui::button(a.c_str(), ui::Kind::Secondary, 0, true, 32);
            track_hover(index);
            focus_ring_on_item(index);
            ImGui::PopID();
            // Picking a recent address only fills in the text; joining still takes a confirmation.
            // The trimmed address below already uses it in this same frame.
            if (activated(index, pressed)) dialog_text = a;
            x = ImGui::GetItemRectMax().x + ui::px(8);
        }
    }
    const std::string address = multiplayer_trim(dialog_text);
    // Checked again beside activate == -2 further down, since that path confirms the dialog
    // without going through the button and its enabled flag. Text made only of blanks should trim
    // to nothing and so leaves Join disabled.
    const bool can = !address.empty() && !busy;
    const int c = dialog_buttons(f, {{"Cancel", ui::Kind::Secondary, true}, {"Join", ui::Kind::Primary, can}}, 2);
    if (c == 0) {
        close_dialog();
    } else if ((c == 1 || activate == -2) && can) {
        remember_address(address);
        // A join by address switches the screen to the local network, which also becomes the
        // preselected choice the next time the host dialog opens.
        network_lan = true;
        dispatch(MultiplayerScreenActionType::join_address, address);
        close_dialog();
    }
}

void MultiplayerScreen::draw_name_dialog(const DialogFrame& f) {
    dialog_title(f, "Your name", "Shown to everyone in your lobby.");
    dialog_field(f, "##player-name", "Player name", "Your name", 63);
    // The trimmed copy decides whether Save is enabled and is what gets stored and sent;
    // dialog_text keeps what was typed.
    const std::string name = multiplayer_trim(dialog_text);
    const int c =
        dialog_buttons(f, {{"Cancel", ui::Kind::Secondary, true}, {"Save", ui::Kind::Primary, !name.empty()}}, 1);
    if (c == 0) {
        close_dialog();
    } else if ((c == 1 || activate == -2) && !name.empty()) {
        saved_name = name;
        dispatch(MultiplayerScreenActionType::set_player_name, name);
        save_prefs();
        close_dialog();
    }
}

void MultiplayerScreen::draw_close_lobby_dialog(const DialogFrame& f) {
    // Counts everyone except the local player. Three members with one local give "2 players", two
    // give "1 player", and a host alone gets "0 players".
    const long k = long(std::count_if(snapshot.members.begin(), snapshot.members.end(),
                                      [](const MultiplayerMember& m) { return !m.local; }));
    dialog_title(f, "Close the lobby?",
          std::to_string(k) + (k == 1 ? " player" : " players") + " will be disconnected.");
    const int c = dialog_buttons(f, {{"Stay", ui::Kind::Secondary, true}, {"Close lobby", ui::Kind::Primary, true}}, 0);
    // Focus starts on Stay, the second item from the end, so a hasty confirm keeps the lobby open.
    if (dialog_opened) requested_focus = int(nav_items.size()) - 2;
    // Unlike the other dialogs, this one does not react to activate == -2: closing the lobby takes
    // the button itself.
    if (c == 0) {
        close_dialog();
    } else if (c == 1) {
        // Read before the leave action is dispatched, so the branch below rests on the state from
        // before leaving: a launched game finishes the screen, while an unlaunched lobby goes back
        // to searching.
        const bool launched = snapshot.launched;
        dispatch(MultiplayerScreenActionType::leave);
        hosted_lobby_name.clear();
        close_dialog();
        if (launched)
            finished = true;
        else
            search();
    }
}

}  // namespace qel
