// The title and pause front end's state: which screen is shown, its entries
// and selection, the confirmation of "Exit to Menu" / "Leave Party", the
// action chosen, idle hiding of the title, and the black curtain over the
// picture while the game boots (boot black and the first reveal's gate on
// the scene picture), while a game launches (the launch hold and its lift
// once the new picture is up) and after a confirmed exit.
//
// Everything it reads from outside (steady time, the presenter's picture
// counters, the attract curtain, the title-join seats) comes through
// `Surroundings`, and it plays sounds and prints its progress lines there,
// so it runs without SDL or a GPU. SDL input and the drawing call into it.
// Main thread only.
#pragma once

#include <cstdint>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "front_end_types.h"
#include "title_join.h"

namespace qel::front_end {

// The presenter's picture counters, read as single loads.
struct PictureCounters {
    std::uint64_t shown_b = 0;      // scene frames presented
    std::uint32_t shown_state = 0;  // game picture state of the frame shown
    std::uint32_t state = 0;        // the scene source's current picture state
    std::int64_t taken_ns = 0;      // steady ns the scene source last delivered
    std::int64_t a_content_ns = 0;  // steady ns the arcade picture last changed
    std::int64_t a_resume_ns = 0;   // steady ns the arcade picture resumed changing
    bool hold_supported = false;    // the presenter can keep the current picture
};

class Surroundings {
public:
    virtual ~Surroundings() = default;
    virtual double now() const = 0;  // steady seconds
    virtual PictureCounters picture() const = 0;
    // Asks the presenter to keep the current picture; the new request number.
    virtual std::uint64_t request_hold() = 0;
    virtual std::uint64_t hold_ready() const = 0;
    // The attract curtain's level now (read under its lock), unclamped.
    virtual double attract_level() const = 0;
    // A seat held outside the model's own title joins is joining or
    // waiting for its start.
    virtual bool seats_busy() const = 0;
    virtual double ui_time() const = 0;  // interface time, 0 without a context
    virtual void play(int sound) = 0;
    virtual void print(const std::string& line) = 0;  // a line for standard output
};

struct Timing {
    double slowmo = 1;
    double idle_seconds = 0;  // 0: idle hiding off
};

class Model {
public:
    explicit Model(Surroundings& world, Timing timing = {});

    // Showing and hiding.
    void show_title();
    void show_pause(int player);
    void hide();
    void replay_enter();
    // Bit 8 of the game-status word, given before every frame.
    void set_game_ready(bool ready);

    // The model's share of each drawn frame: the lift check, the idle
    // fade of `menu_alpha` by `dt` and the end of a finished leave or hold.
    void frame(double dt);

    // Navigation.
    std::vector<Item> items() const;
    std::string selected_label() const;
    void move(int delta);
    void choose(Action action, unsigned pad = 0, bool from_pad = false);
    void back();
    // Pad Start on the pause menu.
    void resume();
    // User activity; true when the menu was idle-hidden and the event only
    // woke it (the caller consumes it and does nothing else).
    bool activity();
    void touch();
    Action take_action();

    // The launch hold: begun by a title join's start or by the front-end
    // pass for "Continue"; abandoned once no seat is busy.
    void hold_start(bool on);

    // Title joins. The platform hands a fresh context every pump; joins by
    // pads and join keys claim seats only while it is enabled.
    void set_join_context(JoinContext context);
    const JoinPadInfo* pad_info(unsigned pad) const;
    // A pad's join; always consumed.
    bool join_pad(unsigned pad);
    // A join key for a fixed seat; false for seats outside 0-3.
    bool join_keyboard(int seat);
    // start_game pending and the launch hold begun.
    void begin_start();
    void update_join(int progress, std::uint32_t status);
    void release_join(int seat);
    // At the start of each drawn frame: installs the diagnostic join
    // context named by `demo` ("open", "keys", "mixed") over the title.
    void install_demo(std::string_view demo);
    const TitleJoin& join() const { return join_; }
    TitleJoin& join() { return join_; }
    bool join_enabled() const { return join_enabled_; }
    const std::array<std::uint32_t, 4>& join_keys() const { return join_keys_; }
    const JoinDevices& join_devices() const { return devices_; }
    // A title-join seat is claimed or starting.
    bool seats_busy() const;

    // Transition queries.
    bool idle_hidden() const;
    bool transition_active() const;
    std::string transition_phase(float* progress) const;
    bool launch_revealed() const;
    bool title_menu_revealed() const;
    // The title screen shows for the title camera: the title, no game start
    // under way, no confirmation, and the menu more than half faded in.
    bool title_camera_wanted() const;
    bool start_black() const;
    bool picture_ready(double now) const;
    void lift_when_ready(double now);
    // The curtain's level now: 1 while boot black, else the ramp clamped.
    double curtain_level() const;
    // The held picture is on screen under the curtain.
    bool held_picture_shown() const;

    // Mouse choices: the entry or confirmation button under the pointer
    // (sound 0 when it changes).
    void point_at(int index);
    void point_at_button(unsigned index);

    // State the platform sets or reads.
    std::uint32_t party_role = 0;  // 0 none, 1 member, 2 host
    OnlinePresence presence;
    bool update_available = false;  // a newer release is out
    // The presence pill and the update badge as last drawn: their fades,
    // the pill's text (kept while it fades out) and whether games are open.
    float presence_fade = 0;
    std::string presence_text;
    bool presence_games = false;
    float update_fade = 0;
    // The Quick Join burst: open games were seen at the last interactive
    // title frame, and when the last burst began (steady seconds).
    bool games_seen = false;
    double games_since = -1e9;
    // Where the focus bar is drawn, in rows: it eases towards the selection.
    float selection_pos = 0;
    std::string continue_detail;
    // The pause lists "Add Health" after "Options" (health is on offer or
    // its player is in play); the add-health control works without it.
    bool offer_health = false;
    std::string status;
    // The entries' and the two confirmation buttons' rectangles as last
    // drawn (with their slide), for the mouse.
    std::vector<Rect> item_rects;
    std::vector<Rect> button_rects;

    // The player who asked for health (the platform's add-health control).
    void set_player(int player) { player_ = player < 0 ? 0 : player > 3 ? 3 : player; }

    Screen screen() const { return screen_; }
    int selected() const { return selected_; }
    double selected_at() const { return selected_at_; }  // interface time of the last selection change
    int player() const { return player_; }
    bool confirming() const { return confirming_; }
    unsigned confirm_choice() const { return confirm_choice_; }
    bool starting() const { return starting_; }
    bool boot_black() const { return boot_black_; }
    bool exit_black() const { return exit_black_; }
    bool lift_pending() const { return lift_pending_; }
    bool game_ready() const { return game_ready_; }
    // The title waits for the game (it is not ready, or the start's black
    // is still up): its menu is hidden under the loading caption, and takes
    // no input.
    bool waiting_for_game() const { return screen_ == Screen::title && (!game_ready_ || boot_black_); }
    float menu_alpha() const { return menu_alpha_; }
    double entered_at() const { return entered_at_; }
    std::uint64_t hold_ticket() const { return hold_ticket_; }
    unsigned acting_pad() const { return acting_pad_; }
    unsigned nav_pad() const { return nav_pad_; }
    void set_nav_pad(unsigned pad) { nav_pad_ = pad; }
    Screen hidden_from() const { return hidden_from_; }
    double hidden_at() const { return hidden_at_; }
    bool hidden_while_starting() const { return hidden_while_starting_; }
    double hold_started_at() const { return hold_started_at_; }
    double slowmo() const { return timing_.slowmo; }
    const Ramp& curtain() const { return curtain_; }

private:
    double now() const { return world_.now(); }
    void ramp_to(double target, double duration);
    double hidden_span() const;

    Surroundings& world_;
    Timing timing_;
    Screen screen_ = Screen::none;
    Action pending_ = Action::none;
    int selected_ = 0;
    int player_ = 0;
    unsigned confirm_choice_ = 1;
    bool confirming_ = false;
    bool game_ready_ = false;
    double selected_at_ = 0;
    float menu_alpha_ = 1;
    bool hidden_until_touch_ = true;
    double last_activity_ = 0;
    double last_draw_ = 0;
    unsigned acting_pad_ = 0;
    bool starting_ = false;
    std::uint64_t hold_ticket_ = 0;
    double hold_started_at_ = 0;
    Ramp curtain_;
    bool boot_black_ = false;
    bool boot_not_ready_seen_ = false;
    double boot_black_since_ = 0;
    bool launch_gate_ = true;
    bool first_reveal_ = true;
    std::uint64_t gate_shown_b_ = 0;
    double gate_since_ = 0;
    double gate_scene_at_ = 0;
    bool exit_black_ = false;
    double entered_at_ = 0;
    Screen hidden_from_ = Screen::none;
    double hidden_at_ = 0;
    bool hidden_while_starting_ = false;
    bool lift_pending_ = false;
    double lift_requested_at_ = 0;
    std::uint64_t lift_shown_b_ = 0;
    std::uint32_t hold_picture_state_ = 0;
    TitleJoin join_;
    bool join_enabled_ = false;
    JoinDevices devices_ = auto_devices();
    std::vector<JoinPadInfo> pads_;
    std::array<std::uint32_t, 4> join_keys_{};
    bool demo_applied_ = false;  // the demo's seats and entry were set up
    unsigned nav_pad_ = 0;
};

}  // namespace qel::front_end
