// Front-end adapters: the front-end pass over this build's window and live
// input. The window's front end is the front end model; the profile screens
// are shown over the hero-profile store. There is no party service, so the
// party answers as a build without one. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "runtime/app/run/profile_launch.h"
#include "runtime/session/front_end.h"

namespace qel {

class LiveInput;
class MultiplayerGlue;
class Platform;
class ProcessEnvironment;

// What the run tells the front-end pass at start.
struct FrontEndRunFacts {
    // Pure play or --title-screen, with native boot and no input replay:
    // the runs that show the title front end and the attract director.
    bool title_flow = false;
    bool title_page = false;  // the window has a title page to show
    std::string cmos_path;    // the play saves' CMOS file; empty without
};

// The pass's state at the start of a run: the front end is enabled by the
// title flow when the window has a title page, and the attract director
// with it unless `QEL_ATTRACT_DIRECTOR` begins with '0'.
FrontEndPassState front_end_pass_state(const FrontEndRunFacts& facts, const ProcessEnvironment& env);

// The platform's front end: its game status word, the front end's model
// (screen, acting player, confirmation, transitions, the launch hold and the
// title-join seats and requests, the status line, the Continue detail), the
// PC menu, host screens, the front-end action left for the pass and
// interface captures.
class PlatformFrontEndHost final : public FrontEndHost {
public:
    explicit PlatformFrontEndHost(Platform& platform, MultiplayerGlue* party = nullptr)
        : platform_(platform), party_(party) {}

    // This window has a title page to show: its ways into a game are
    // Continue and the profile screens (New Profile, Load Profile) over the
    // hero-profile store; the run's title flow enables the front end only
    // with one.
    static constexpr bool has_title_page() { return true; }

    std::uint32_t game_status() override;
    int front_end_screen() override;
    bool front_end_start_black() override;
    bool front_end_title_waiting() override;
    bool front_end_confirming() override;
    int front_end_player() override;
    void front_end_transition(std::string& phase, float& progress) override;
    bool settings_open() override;
    bool screen_active() override;
    // The party through the glue; none without one.
    bool multiplayer_active() override;
    bool multiplayer_launched() override;
    bool multiplayer_synchronizing() override;
    int multiplayer_local_player() override;
    bool take_multiplayer_launch() override;
    int take_front_end_action() override;
    // The title's join requests, taken once, in claim order.
    std::vector<TitleJoin> take_title_joins() override;
    // The four seats' states (0 free, 1 claimed, 2 starting, 3 done).
    std::array<int, 4> title_join_slots() override;
    void show_title() override;
    void hide_front_end() override;
    void hold_title_start(bool hold) override;
    // The seats follow the start under way and the game status each pass.
    void set_title_join_progress(int player) override;
    void set_title_continue(const std::string& name) override;
    void release_title_join(int player) override;
    void set_front_end_status(const std::string& text) override;
    // The multiplayer screen through the glue (nothing without one).
    void open_multiplayer_screen() override;
    void request_capture(const std::string& path) override;
    std::shared_ptr<ProfileScreenHandle> show_profile_keyboard(int player, int purpose,
                                                               const std::vector<std::string>& names_in_use,
                                                               bool new_game) override;
    std::shared_ptr<ProfileScreenHandle> show_profile_list(int player, int purpose,
                                                           const std::vector<std::string>& names_in_use) override;
    // The profile screen shown last.
    const ProfileScreenSlot& profile_slot() const { return profile_slot_; }

private:
    Platform& platform_;
    MultiplayerGlue* party_;
    ProfileScreenSlot profile_slot_;
};

// The live input's coin-and-START injector as the pass drives it.
class LiveFrontEndInput final : public FrontEndInput {
public:
    explicit LiveFrontEndInput(LiveInput& live) : live_(live) {}

    bool idle() override;
    bool request_active() override;
    int start_request_player() override;
    bool queue_empty() override;
    bool replay() override;
    void begin_press(int player, bool start_game) override;
    bool queue_start(int player) override;
    void reset() override;
    std::vector<int> take_join_presses() override;
    std::vector<int> take_given_up() override;
    void set_hold_request(bool on) override;

private:
    LiveInput& live_;
};

// The hero saves of a build without hero profiles: no save, no hero and no
// seat, so Continue finds no last hero, a joining player's choice and a
// pending hero find nobody, and seating is a no-op. The game's own CMOS and
// disk saves (the play saves) are untouched by any of it.
class NoHeroSaves final : public HeroSaves {
public:
    bool has_save() override { return false; }
    std::vector<SavedHero> heroes() override { return {}; }
    std::optional<SavedHero> find(const std::string&) override { return std::nullopt; }
    std::optional<SavedHero> last() override { return std::nullopt; }
    void touch(const std::string&, bool) override {}
    std::uint64_t generation() override { return 0; }
    void clear_seats() override {}
    std::string seat_name(int) override { return {}; }
    void set_seat(int, const SavedHero&) override {}
};

}  // namespace qel
