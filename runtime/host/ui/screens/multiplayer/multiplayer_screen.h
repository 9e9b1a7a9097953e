// The multiplayer screen: the full-window page on which the player finds,
// hosts, joins, starts and leaves party rooms, on the local network or in
// public online lobbies. It never talks to the network: each frame it pulls
// a snapshot from its source, and every request leaves as an action handed
// to its sink. Pages: the lobby browser while in no room, the lobby
// otherwise; over them at most one dialog and the on-screen keyboard. Every
// focusable control registers a navigation row; keys, pads and the stick
// move the focus over those rows. Its preferences (name, network, recent
// addresses) live in multiplayer.ini in the data folder. Main thread only.
#pragma once

#include <SDL.h>
#include <imgui.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/host/ui/host_screen.h"
#include "runtime/host/ui/screens/multiplayer/multiplayer_records.h"

namespace qel {

class MultiplayerScreen final : public HostScreen {
public:
    using SnapshotSource = std::function<MultiplayerScreenSnapshot()>;
    using ActionSink = std::function<void(const MultiplayerScreenAction&)>;

    enum class Dialog : std::int32_t { none = 0, host = 1, join_address = 2, player_name = 3, close_lobby = 4 };
    enum class OskTarget : std::int32_t { none = 0, dialog_text = 1, search_text = 2 };
    enum NavMove : int { move_none = 0, move_up, move_down, move_left, move_right, move_next, move_previous };
    struct OskRect {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };

    // Loads the preferences and takes the first snapshot.
    MultiplayerScreen(SnapshotSource source, ActionSink sink);

    bool process_event(const SDL_Event& event) override;
    void draw(float ui_scale) override;
    bool done() const override { return finished; }
    float heading_bottom() const override { return heading_bottom_; }

    // ---- Operations of the pages, dialogs and input ----
    void refresh();
    void dispatch(MultiplayerScreenActionType type, const std::string& text = {});
    bool can_launch() const;
    void close();
    void search();
    void select_network(bool lan);
    void quick_play();
    void host();
    void request_leave();
    std::vector<MultiplayerRoom> visible_rooms() const;
    std::string current_room_name() const;
    void remember_address(const std::string& address);
    void load_prefs();
    void save_prefs() const;
    bool in_room() const { return !snapshot.room_id.empty(); }

    // ---- Navigation ----
    // Registers a focusable control on `row`; its index this frame.
    int nav(int row);
    void track_hover(int index);
    void apply_move();
    // Focused while focus tracking is live and keys or pads navigate.
    bool highlighted(int index) const { return focus == index && focus_enabled && nav_active; }
    // Activated by its own press, or by the confirm input while focus is live.
    bool activated(int index, bool pressed) const { return pressed || (focus_enabled && activate == index); }
    // The focus ring around a focused control; around the last ImGui item,
    // rounded by half its height.
    void focus_ring(ImVec2 min, ImVec2 max, float rounding, int index) const;
    void focus_ring_on_item(int index) const;

    // ---- Dialogs ----
    void open_dialog(Dialog d);
    void close_dialog();
    void draw_dialog(float s);
    // The open dialog's parts over its frame: the title and its line, the
    // text field with its on-screen keyboard button, the host's network
    // chips, a row of buttons (the one chosen, or -1), and each dialog.
    struct DialogFrame;
    struct DialogButton;
    void dialog_title(const DialogFrame& f, const char* t, const std::string& text);
    void dialog_field(const DialogFrame& f, const char* id, const char* hint, const char* osk_title_text,
                      std::size_t limit);
    float dialog_network_chip(const DialogFrame& f, const char* label, bool lan, bool enabled, float x);
    int dialog_buttons(const DialogFrame& f, const std::vector<DialogButton>& row, int nav_row);
    void draw_host_dialog(const DialogFrame& f);
    void draw_join_dialog(const DialogFrame& f);
    void draw_name_dialog(const DialogFrame& f);
    void draw_close_lobby_dialog(const DialogFrame& f);

    // ---- On-screen keyboard ----
    void open_osk(OskTarget target, const std::string& title, const std::string& text, std::size_t limit);
    void close_osk(bool accept);
    void osk_append(const std::string& text);
    void osk_backspace();
    void osk_press(int index);
    void osk_move(int dx, int dy);
    bool process_osk_event(const SDL_Event& event);
    void draw_osk(float s);

    // ---- Pages ----
    void draw_browser(float s);
    void draw_lobby(float s);
    // The browser's panels, in their order (their focus items are numbered
    // in it), over one frame's layout.
    struct BrowserFrame;
    void draw_browser_header(const BrowserFrame& f);
    void draw_network_selector(const BrowserFrame& f);
    void draw_name_chip(const BrowserFrame& f);
    void draw_action_cards(const BrowserFrame& f);
    void draw_list_toolbar(BrowserFrame& f);
    void draw_search_box(const BrowserFrame& f, float right, float width);
    void draw_hide_full(const BrowserFrame& f, ImVec2 f0, ImVec2 f1);
    void draw_refresh(const BrowserFrame& f, ImVec2 r0, ImVec2 r1);
    void draw_room_list(BrowserFrame& f);
    void draw_room_row(const BrowserFrame& f, ImDrawList* rl, const MultiplayerRoom& room, std::size_t i);
    void draw_empty_list(const BrowserFrame& f);
    void draw_browser_footer(const BrowserFrame& f);
    // The lobby's panels, in their order, over one frame's layout.
    struct LobbyFrame;
    void draw_lobby_header(const LobbyFrame& f);
    void draw_seats(LobbyFrame& f);
    void draw_member_card(const LobbyFrame& f, int k, const MultiplayerMember& m, ImVec2 a, ImVec2 b);
    void draw_open_seat(const LobbyFrame& f, int k, ImVec2 a, ImVec2 b);
    void draw_address_row(const LobbyFrame& f);
    void draw_lobby_footer(LobbyFrame& f);
    void draw_lobby_prompts(const LobbyFrame& f);

    // The clock (SDL milliseconds) and the clipboard, replaceable by tests.
    std::function<std::uint64_t()> now_ms;
    std::function<std::string()> clipboard_text;
    std::function<void(const std::string&)> set_clipboard;

    SnapshotSource snapshot_source;
    ActionSink action_sink;
    MultiplayerScreenSnapshot snapshot;
    std::vector<int> nav_items;
    std::vector<int> last_nav_items;
    float heading_bottom_ = 0;  // the bottom of the page's heading region in the last frame
    int focus = 0;
    int activate = -1;  // -2: confirm the open dialog
    int pending_move = move_none;
    bool scroll_to_focus = false;
    bool focus_text_field = false;
    bool release_text_field = false;
    int saved_focus = 0;
    int requested_focus = -1;
    bool focus_enabled = true;
    bool nav_active = true;
    bool dialog_opened = false;
    bool lobby_focus_placed = false, browser_focus_placed = false;
    bool was_in_room = false;
    bool activated_by_pad = false;
    bool stick_up = false, stick_down = false, stick_left = false, stick_right = false;
    bool osk_open = false;
    OskTarget osk_target = OskTarget::none;
    std::string osk_title;
    std::string osk_text;
    std::size_t osk_limit = 63;
    int osk_key = 0;
    bool osk_shift = true;
    std::vector<OskRect> osk_key_rects;
    Dialog dialog = Dialog::none;
    bool network_lan = false;
    bool hide_full = false;
    bool searched = false;
    bool initialized = false;
    bool finished = false;
    bool back_to_game = false;  // finished by "Back to game": the running game comes back
    std::string search_text;
    std::string dialog_text;
    bool host_on_lan = false;
    std::string hosted_lobby_name;
    std::vector<std::string> recent_addresses;
    std::string saved_name;
    bool name_from_profile = false;
    bool opened_from_title = false;
    std::uint64_t last_search_ms = 0;

private:
    std::uint64_t now() const;
    void back();
    bool typing() const;
    void stick(int axis, int value, bool keyboard);
};

// The preferences file: QEL_DATA_ROOT's folder when set, else the user's
// data folder; empty when neither exists (nothing is read or written).
std::filesystem::path multiplayer_prefs_path();
// "Ada's game" from "  Ada ", "Player's game" from a blank name.
std::string multiplayer_default_lobby_name(const std::string& name);
// Blanks removed from both ends.
std::string multiplayer_trim(const std::string& text);

// The on-screen keyboard's keys, in index order (46 keys in a 10 x 5 grid).
struct OskKey {
    enum Kind : std::int32_t { character = 0, shift = 1, space = 2, clear = 3, erase = 4, done = 5 };
    Kind kind = character;
    char lower = 0, upper = 0;
    const char* label = "";
    int row = 0, column = 0, span = 1;
};
const std::vector<OskKey>& multiplayer_osk_keys();

// The lobby's four seats: the index in `members` of the member on each, -1
// for an open seat. A member takes its own slot when free, else the lowest
// free seat; one beyond four is not shown.
std::array<int, 4> multiplayer_seating(const std::vector<MultiplayerMember>& members);

}  // namespace qel
