// Front-end pass: the main-thread state machine between the title and pause
// front end and the running board. The front end only draws and reports
// choices; this pass turns them into effects: coin and START presses in the
// live input for Start Game, title joins and Add Health, a saved hero's game
// for Continue and a chosen profile, the save's erase for New Game once the
// new hero's name is committed, the board restart of Exit to Menu, the
// profile and multiplayer screens, lifting the title once the arcade's
// screens are up and bringing it back when the game ended, and each pass
// whether the attract director may run. It also takes the pictures of the
// `--ui-capture` run. Called once per main-loop pass after the live input's
// host pass.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

class AttractCurtain;

enum FrontEndActionCode : int {
    kActionStartGame = 1,
    kActionMultiplayer = 2,
    kActionAddHealth = 6,
    kActionExitToMenu = 7,
    kActionContinue = 10,
    kActionNewProfile = 11,
    kActionLoadProfile = 12,
    kActionOnlineProfile = 14,
};

enum ProfilePurposeCode : int { kPurposeNewProfile = 0, kPurposeLoadProfile = 1, kPurposeJoin = 2, kPurposeOnlineName = 3 };

// A finished profile screen's result; kind 0 not finished, 1 cancelled,
// 2 done, 3 New Game chosen on the list.
struct ProfileScreenResult {
    int kind = 0;
    int purpose = 0;
    int player = 0;
    std::string name;
    bool made = false;  // typed, rather than chosen from the list
};

class ProfileScreenHandle {
public:
    virtual ~ProfileScreenHandle() = default;
    virtual ProfileScreenResult result() const = 0;
};

struct TitleJoin {
    int player = 0;
    bool keyboard = false;
};

// The platform's front end, as the pass uses it (main thread).
class FrontEndHost {
public:
    virtual ~FrontEndHost() = default;
    virtual std::uint32_t game_status() = 0;
    virtual int front_end_screen() = 0;  // 0 none, 1 title, 2 pause
    virtual bool front_end_start_black() = 0;
    // The title has not shown itself yet: it waits in black for the game's
    // attract sequence.
    virtual bool front_end_title_waiting() { return false; }
    virtual bool front_end_confirming() = 0;
    virtual int front_end_player() = 0;
    virtual void front_end_transition(std::string& phase, float& progress) = 0;
    virtual bool settings_open() = 0;
    virtual bool screen_active() = 0;
    virtual bool multiplayer_active() = 0;
    virtual bool multiplayer_launched() = 0;
    virtual bool multiplayer_synchronizing() = 0;
    virtual int multiplayer_local_player() = 0;
    virtual bool take_multiplayer_launch() = 0;
    virtual int take_front_end_action() = 0;
    virtual std::vector<TitleJoin> take_title_joins() = 0;
    virtual std::array<int, 4> title_join_slots() = 0;
    virtual void show_title() = 0;
    virtual void hide_front_end() = 0;
    virtual void hold_title_start(bool hold) = 0;
    virtual void set_title_join_progress(int player) = 0;
    virtual void set_title_continue(const std::string& name) = 0;
    virtual void release_title_join(int player) = 0;
    virtual void set_front_end_status(const std::string& text) = 0;
    virtual void open_multiplayer_screen() = 0;
    virtual void request_capture(const std::string& path) = 0;
    // Shows a name keyboard or a profile list through the platform's host
    // screens, with the interface sound installed.
    virtual std::shared_ptr<ProfileScreenHandle> show_profile_keyboard(int player, int purpose,
                                                                       const std::vector<std::string>& names_in_use,
                                                                       bool new_game) = 0;
    virtual std::shared_ptr<ProfileScreenHandle> show_profile_list(int player, int purpose,
                                                                   const std::vector<std::string>& names_in_use) = 0;
};

// The live input's coin-and-START injector, as the pass uses it.
class FrontEndInput {
public:
    virtual ~FrontEndInput() = default;
    // No request active, nothing queued, no input replay.
    virtual bool idle() = 0;
    virtual bool request_active() = 0;
    // The active request's player when it is a Start Game request, else -1.
    virtual int start_request_player() = 0;
    virtual bool queue_empty() = 0;
    virtual bool replay() = 0;
    // A new request: Start Game inserts coins and presses START, Add health a coin only.
    virtual void begin_press(int player, bool start_game) = 0;
    virtual bool queue_start(int player) = 0;
    // Drops the request and the queue.
    virtual void reset() = 0;
    virtual std::vector<int> take_join_presses() = 0;
    virtual std::vector<int> take_given_up() = 0;
    virtual void set_hold_request(bool on) = 0;
};

// A saved hero of the profiles.
struct SavedHero {
    std::string name, initials, code;
    bool pending = false;  // carries progress made in a party
};

// The hero saves and seats, as the pass uses them.
class HeroSaves {
public:
    virtual ~HeroSaves() = default;
    virtual bool has_save() = 0;
    virtual std::vector<SavedHero> heroes() = 0;
    virtual std::optional<SavedHero> find(const std::string& name) = 0;
    virtual std::optional<SavedHero> last() = 0;
    virtual void touch(const std::string& name, bool make_last) = 0;
    virtual std::uint64_t generation() = 0;
    virtual void clear_seats() = 0;
    virtual std::string seat_name(int slot) = 0;
    // Seats the hero (its passport block too when pending and valid).
    virtual void set_seat(int slot, const SavedHero& hero) = 0;
};

struct FrontEndPassState {
    bool attract_enabled = false;
    bool launch_pending = false;
    int deferred_action = 0;
    std::string pending_hero;
    std::shared_ptr<ProfileScreenHandle> profile_screen;
    bool curtain_held = false;
    bool joined_launch = false;
    std::int64_t launch_started = 0;
    std::string cmos_path;
    bool erase_pending = false;
    bool was_in_play = false;
    bool front_end_enabled = true;
    std::uint64_t profile_generation_seen = 0;
    bool last_hero_published = false;  // the title's Continue set once at least
    bool hero_launch = false;
    std::string ui_capture_dir;
    std::int64_t title_wait_since = 0;  // since when the title waits in black for a game past its start-up
    bool start_was_hidden = false;      // a fast boot hid the start-up, and no attract came since
    bool not_ready_said = false;        // the title's status says that the game is not ready yet

    struct ScreenShot {
        const char* name;
        bool taken = false;
        std::int64_t since = 0;
    };
    struct TransitionShot {
        const char* name;
        const char* phase;
        float from, to;
        bool taken = false;
    };
    std::array<ScreenShot, 5> screen_shots{{{"title"}, {"pause"}, {"confirm"}, {"options_from_pause"},
                                            {"options_from_title"}}};
    std::array<TransitionShot, 8> transition_shots{{{"boot_lift", "lift", 0.35f, 0.65f},
                                                    {"start_black", "start_black", 0.45f, 0.70f},
                                                    {"title_in_game", "start_lift", 0.50f, 1.00f},
                                                    {"title_joining", "start_hold", 0.00f, 1.00f},
                                                    {"start_lift", "start_lift", 0.20f, 0.50f},
                                                    {"pause_enter", "enter", 0.30f, 0.70f},
                                                    {"pause_leave", "leave", 0.30f, 0.70f},
                                                    {"exit_black", "exit_black", 0.35f, 0.70f}}};
    // Profile-screen pictures.
    std::shared_ptr<ProfileScreenHandle> shot_seen;
    int profile_shots = 0;
    std::int64_t shot_since = 0;
};

// `QEL_ATTRACT_DIRECTOR` unset, or not beginning with '0', with the front end enabled.
bool attract_director_enabled(bool front_end_enabled, const char* env_value);

class FrontEndPass {
public:
    // The shared flags (the session's process-wide values by default).
    struct Flags {
        std::atomic<bool>* attract_allowed;
        std::atomic<bool>* demo_active;
        std::atomic<bool>* exit_to_menu;
        std::atomic<std::uint8_t>* new_game_wipe;
        std::string* new_game_hero;
        bool* saves_before_profile;
        static Flags process(bool& saves_before_profile);
    };

    FrontEndPass(FrontEndPassState& state, FrontEndHost& host, FrontEndInput& input, HeroSaves& saves, Flags flags,
                 AttractCurtain& curtain, std::function<std::int64_t()> now_ns = {}, std::ostream* out = nullptr);

    // At start-up with the front end enabled: shows the title and, with the
    // attract director enabled, puts the curtain down black.
    void start();
    // One pass.
    void operator()();

    // Seats a saved hero in `slot` and logs it.
    void seat_profile_hero(int slot, const SavedHero& hero);

private:
    std::int64_t now() const;
    std::ostream& out() const;
    void show(std::shared_ptr<ProfileScreenHandle> screen) { s_.profile_screen = std::move(screen); }
    bool party_busy();
    void serve_action(int action, std::uint32_t status);
    void track_play(std::uint32_t status);
    void serve_profile_result();
    void serve_join_presses();
    void start_pending_hero(bool start_black);
    void serve_given_up(std::uint32_t status);
    void wait_for_launch(std::uint32_t status);
    void lift_title_without_attract(std::uint32_t status);
    void take_captures();
    void capture(const std::string& file);
    void restart_board();
    // The title's Continue entry follows the saves' last hero.
    void follow_last_hero();

    FrontEndPassState& s_;
    FrontEndHost& host_;
    FrontEndInput& input_;
    HeroSaves& saves_;
    Flags flags_;
    AttractCurtain& curtain_;
    std::function<std::int64_t()> now_ns_;
    std::ostream* out_;
};

}  // namespace qel
