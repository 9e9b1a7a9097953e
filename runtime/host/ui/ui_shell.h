// Interface shell: the interactive pages over the game and the one frame the
// interface draws each picture. At most one page takes input and drawing, in
// this precedence: a host screen, the PC menu, the pause menu. The shell
// routes the window's events to them (F1, a controller's Guide button or its
// L3+R3 chord toggle the PC menu, Escape or a controller's Start open the
// pause menu, Escape closes the PC menu, asking first when it holds unsaved
// changes, F9 toggles the stock arcade view),
// opens and closes them with the input clean-up a page change needs, writes
// the last-input record of the controller prompts, turns the pause menu's
// choices into front-end actions, and builds the interface frame: the page shown, or over
// the running game the screen fade, the performance overlay and the focus
// notice. Every page change calls the gameplay-suppression hook, so the
// input that caused it never reaches the game. Main thread only.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "runtime/host/input/pad_state.h"
#include "runtime/host/ui/host_screen.h"
#include "runtime/host/ui/overlay_snapshot.h"
#include "runtime/host/ui/pc_menu/pc_menu.h"
#include "runtime/host/ui/screen_transition.h"
#include "runtime/host/ui/screens/pages/front_end_pages.h"
#include "runtime/host/ui/screens/pages/players_screen.h"
#include "runtime/host/ui/ui_context.h"
#include "runtime/settings/pc_settings.h"

namespace qel::ui {

struct UiShellHooks {
    std::function<void()> suppress_gameplay;  // a page changed
    std::function<void()> quit;               // the front end chose Exit
    std::ostream* out = nullptr;              // log lines; standard output when null
    // Where a new font atlas's texels are made: a window's interface makes
    // them on a worker and draws on meanwhile.
    AtlasBuilds atlas_builds = AtlasBuilds::between_frames;
    // Host actions. rumble: rumbles (amplitude > 0) or stops the controller
    // on the player's seat for 400 ms and returns its name; empty when the
    // seat holds no controller. import_screen: the import screen in its
    // re-import mode on the data folder. ticks: SDL ticks in milliseconds.
    std::function<std::string(int player, std::uint16_t amplitude)> rumble;
    std::function<std::shared_ptr<HostScreen>(const std::string& data_folder)> import_screen;
    std::function<std::uint64_t()> ticks;
    // The high-definition movie over the game: drawn right after every frame
    // began; while one shows, the screen fade stays idle and the game view
    // keeps a frame for it.
    std::function<void()> draw_movie;
    std::function<bool()> movie_active;
    // The stock arcade view: on puts the arcade-original look of the
    // settings in force into effect (nothing is saved), off gives back the
    // settings in force before. A throw leaves the view as it was.
    std::function<void(bool on)> stock_view;
    // The input that opened or closed a page (or ended a binding capture)
    // must be released before it acts again.
    std::function<void(const SDL_Event& event)> latch_navigation_release;
    // A page opens (the PC menu, the pause menu, a host screen): every
    // navigation input held on a controller now must be released before the
    // page's navigation takes it.
    std::function<void()> latch_held_navigation;
    // A controller's button or stick push that was held when the page
    // opened and not released since: it must not act on the page.
    std::function<bool(const SDL_Event& event)> navigation_latched;
    // The seat (0-3) of a controller by its SDL instance id, -1 on none.
    std::function<int(SDL_JoystickID instance_id)> seat_of_pad;
    // The party's local player (0-3), -1 outside an active party.
    std::function<int()> party_player;
    // This PC's part in a running party (0 none, 1 member, 2 host), and
    // leaving its room: a confirmed Leave Party leaves before the board
    // restarts.
    std::function<int()> party_role;
    std::function<void()> leave_party;
    // Multiplayer and Quick Join of the title and pause pages: opens the
    // lobby for the hero in play (a player without one is asked to name a
    // hero first); false when this run has no party, and the choice is
    // left to the front-end pass.
    std::function<bool(bool quick_join)> open_lobby;
    // Start on the controller of seat 1, 2 or 3 while a party is active:
    // told that one controller plays per PC (the press does nothing else).
    std::function<void()> extra_pad_notice;
    // The notices over every page (toasts, the quality plaque), drawn on the
    // foreground list at the start of each interface frame of the given
    // size; while overlays_live answers true the interface keeps drawing.
    std::function<void(float width, float height)> draw_overlays;
    std::function<bool()> overlays_live;
    // The front end's interface sounds and the attract curtain's level it
    // draws under the title (none and 0 when empty).
    std::function<void(int sound)> ui_sound;
    std::function<double()> attract_level;
    // The Players screen's connected pads and each player's keyboard keys.
    std::function<std::vector<PlayersScreenPad>()> players_pads;
    std::function<std::array<std::string, 4>()> players_keys;
    // The same keys by SDL scancode name, one list per player.
    std::function<std::array<std::vector<std::string>, 4>()> players_key_bindings;
    // Starts the quality detection over the running game (the settings
    // that fit this PC are measured, applied and saved).
    std::function<void()> detect_quality;
    std::ostream* err = nullptr;  // notices; standard error when null
};

// What the interface frame reads of the platform.
struct UiFrameState {
    double now = 0;  // steady-clock seconds
    bool focused = true;
    bool input_without_focus = false;
    std::uint64_t presented_frames = 0;
    std::uint64_t game_frames = 0;
    std::uint64_t guest_cycles = 0;
    std::uint32_t game_mode = 0;  // the game screen mode (0 unknown)
};

struct PerformanceFigures {
    double presented_fps = 0, scanouts_per_second = 0, speed_percent = 0;
};

class UiShell {
public:
    UiShell(const PcSettings& settings, PcMenuCallbacks callbacks, bool settings_only, UiShellHooks hooks);

    // One window event; true when a page consumed it. It also writes the
    // last-input record of the controller prompts. Besides the pages' own
    // keys: F9 toggles the stock arcade view (no menu or host screen up);
    // the controller's Guide button and the L3+R3 chord toggle the PC menu
    // like F1; a controller's Start opens the pause menu for its seat
    // (start_opens_pause) unless, in a game with players, that player is
    // out of play and the press can join the game (start_press.h): it then
    // goes on to the game. In a party, a Start after one that went to the
    // game and did not get the player in play opens the pause menu (the
    // game refused the join), and the one after tries again.
    bool process_event(const SDL_Event& event);
    // After the events of a pump pass: the pads for navigation, the menu's
    // tick and the front end's pending choice.
    void after_events(const Pads& navigation);

    void show_screen(std::shared_ptr<HostScreen> screen);
    bool screen_active() const { return screen_ != nullptr; }
    void close_screen();
    const std::shared_ptr<HostScreen>& screen() const { return screen_; }

    // Leaves the stock arcade view first.
    void open_menu();
    void finish_menu_close();
    // Starts SDL's text input while a text field of the frame just drawn has the focus.
    void keep_typing();
    // The stock arcade view (F9): "Stock arcade view on" / "off" on the
    // notice stream.
    void toggle_stock_view();
    bool stock_view() const { return stock_view_; }
    // Settings applied from outside the menu replace the ones the view
    // would give back: the view ends without applying anything.
    void drop_stock_view() { stock_view_ = false; }
    bool menu_open() const { return menu_.is_open(); }
    void open_pause(int player);
    // The title front end (over the running game).
    void show_title();
    // Closes the front-end screen shown (its leave animation plays).
    void hide_front_end();
    // 0 none, 1 title, 2 pause.
    int front_end_screen() const { return int(front_.model().screen()); }
    bool front_end_confirming() const { return front_.model().confirming(); }
    void handle_front_action();
    // The front-end action left for the front-end pass (0 none), taken once.
    int take_front_end_action();
    void set_front_end_action(int action) { pending_front_action_ = action; }
    // A player in play pressed the add-health control: add_health is left
    // for the front-end pass with that player.
    void request_add_health(int player);

    // Published by the run thread through the platform.
    void set_game_status(std::uint32_t word);
    // Health offer: cost -1 none, 0 free; each player's gold.
    void set_health_offer(int cost, const std::array<int, 4>& gold) {
        health_cost_ = cost;
        health_gold_ = gold;
    }
    void set_settings(const PcSettings& settings) { settings_ = settings; }
    // A new PC menu over `settings` in place of the old one (settings applied
    // from outside the menu); the settings file's notes stay.
    void rebuild_menu(const PcSettings& settings, PcMenuCallbacks callbacks);
    // A window close while the PC menu holds unsaved changes: the menu asks
    // first (true: the close waits for the answer). A second close while it
    // asks goes through (false).
    bool hold_quit_for_menu();
    // The menu closed through a leave that a window close asked for: the
    // close goes on now (true once).
    bool take_quit_request();
    void set_data_folder(const std::string& folder) { data_folder_ = folder; }

    // The named host actions of the menu and the application: "players",
    // "reimport", "achievements", "operator_menu" (refused without a game),
    // "rumble_test:P[:PERCENT]". Throws std::runtime_error "unknown action
    // ..." for any other text, and the action's own failure sentence.
    void host_action(const std::string& action);
    // The SDL tick until which the operator test switch is held (0 none).
    std::uint64_t operator_test_until() const { return operator_test_until_; }
    // The pulse's deadline passed.
    void end_operator_test() { operator_test_until_ = 0; }

    // The mouse cursor shows only over a page or without focus.
    void update_cursor(bool focused);

    // Builds the interface frame of this picture; false when nothing needed
    // drawing (no frame was started and overlay() is unchanged).
    bool draw_ui(const UiFrameState& state, float width, float height);
    OverlaySnapshot& overlay() { return overlay_; }

    // Interface captures: the paths of the pictures still to be captured, in
    // the order asked. Requests made before a picture is taken all wait for
    // it; none replaces another.
    void request_capture(const std::string& path);
    std::string take_capture();
    bool capture_pending() const { return !requested_captures_.empty(); }

    // The performance figures of the game view; restart() zeroes them.
    const PerformanceFigures& performance() const { return perf_; }
    void restart_performance(const UiFrameState& state);

private:
    // Moves the performance figures on with the frame's counts (every half
    // second).
    void measure_performance(const UiFrameState& state);
    // The performance figures (when shown) and the notice that the controls
    // are off while another window is active, in the frame begun.
    void draw_game_notices(bool focus_notice);

public:

    PcMenu& menu() { return menu_; }
    front_end::Model& front_end_model() { return front_.model(); }
    FrontEndPages& front_end_pages() { return front_; }
    // The pause screen's health offer line (empty: none).
    const std::string& health_line() const { return front_.health_line; }
    UiContext& context() { return context_; }
    ScreenTransition& transition() { return transition_; }
    PictureHold& picture_hold() { return hold_; }
    float ui_scale() const { return scale_; }
    // Seconds on the steady clock, the shell's time base.
    static double now_seconds();
    // Whether the last frame asked for more: a moving value or the menu's
    // fade-in.
    bool wants_frames() const;

    // The title's hero panel shows: the title's own menu is drawn (no
    // confirmation, no menu or host screen over it) and not faded out.
    bool title_panel_up() const;

private:
    void suppress();
    void latch(const SDL_Event& event);
    void latch_held();
    // A controller's Start that opens the pause menu; false when the press
    // goes on to the game.
    bool start_opens_pause(const SDL_Event& event);
    std::ostream& out();
    std::ostream& err();
    // Begins an interface frame and draws the movie behind everything.
    void begin_frame(float width, float height, double seconds);

    PcSettings settings_;
    bool settings_only_;
    UiShellHooks hooks_;
    float scale_ = 1.0f;
    UiContext context_;
    PcMenu menu_;
    std::shared_ptr<HostScreen> screen_;
    std::vector<SDL_Scancode> menu_held_keys_;
    // The keys down, in the order of the events handled so far (SDL's own
    // keyboard state already holds the keys of events still queued).
    std::vector<SDL_Scancode> keys_down_;
    bool stock_view_ = false;
    double menu_opened_at_ = 0;
    int pending_front_action_ = 0;
    // The menu was opened over the multiplayer screen: while it is open it
    // has the window and the screen waits behind it. A page the menu opens
    // (the Achievements screen) is drawn over the menu instead.
    bool menu_over_screen_ = false;
    bool menu_over_screen() const { return menu_over_screen_ && menu_.is_open(); }
    std::uint32_t game_status_ = 0;
    // The party's player pressed Start to join and is not in play yet: the
    // game did not take it, and the next Start opens the pause menu.
    bool party_join_pressed_ = false;
    int health_cost_ = -1;
    std::array<int, 4> health_gold_{};
    ScreenTransition transition_;
    PictureHold hold_;
    FrontEndPages front_;
    OverlaySnapshot overlay_;
    std::deque<std::string> requested_captures_;
    std::string data_folder_;
    std::uint64_t operator_test_until_ = 0;
    int cursor_hidden_ = -1;  // unknown at start
    double last_frame_ = 0;
    // Performance sample.
    PerformanceFigures perf_;
    double perf_at_ = -1;
    std::uint64_t perf_presented_ = 0, perf_frames_ = 0, perf_cycles_ = 0;
};

// The interface pictures of `--ui-capture DIR`: each host page in turn is
// opened, held until it settled and captured, then closed: the pause menu
// ("ui_pause.ppm"), the PC menu over it ("ui_options_from_pause.ppm") and
// the PC menu over the game ("ui_pc_menu.ppm").
class UiCaptureTour {
public:
    explicit UiCaptureTour(std::string folder) : folder_(std::move(folder)) {}
    // Once per pump pass; false once every picture was taken.
    bool step(UiShell& shell, double now);
    bool finished() const { return stage_ >= kStages; }
    static std::vector<std::string> picture_names();

private:
    static constexpr int kStages = 3;
    std::string folder_;
    int stage_ = 0;
    double since_ = -1;
    bool requested_ = false;
};

}  // namespace qel::ui
