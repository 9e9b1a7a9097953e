// Front-end adapters: the pass's host over the platform and its input over
// the live input.
#include "runtime/app/run/front_end_adapters.h"

#include <algorithm>

#include "runtime/app/start/start_switches.h"
#include "runtime/host/party/multiplayer_glue.h"
#include "runtime/host/platform.h"
#include "runtime/host/ui/front_end/front_end_model.h"
#include "runtime/net/online/online_backend.h"
#include "runtime/session/input/live_input.h"
#include "runtime/settings/bridge/renderer_environment.h"

namespace qel {
namespace {

// Codes outside 0 to 3 are pulled to the nearest end before the cast, so -1 becomes 0 and 7
// becomes 3, and an odd code still opens a screen.
ProfilePurpose purpose_of(int code) { return static_cast<ProfilePurpose>(std::clamp(code, 0, 3)); }
}  // namespace

// Fields not assigned here keep the defaults of FrontEndPassState; the environment is read once,
// so a later change to the variable does not reach the pass.
FrontEndPassState front_end_pass_state(const FrontEndRunFacts& facts, const ProcessEnvironment& env) {
    FrontEndPassState state;
    // Both facts are needed: a title page without the title flow, as in a replay run, leaves the
    // front end off.
    state.front_end_enabled = facts.title_flow && facts.title_page;
    // The optional stays a named local because the next line passes a pointer into its string. An
    // unset variable goes on as null, which keeps it distinct from one set to an empty string.
    const std::optional<std::string> director = read_start_switches(env).attract_director;
    state.attract_enabled = attract_director_enabled(state.front_end_enabled, director ? director->c_str() : nullptr);
    state.cmos_path = facts.cmos_path;
    return state;
}

// ---- PlatformFrontEndHost ----

std::uint32_t PlatformFrontEndHost::game_status() { return platform_.game_status(); }
int PlatformFrontEndHost::front_end_screen() { return platform_.front_end_screen(); }
int PlatformFrontEndHost::front_end_player() { return platform_.front_end_player(); }

bool PlatformFrontEndHost::front_end_start_black() { return platform_.front_end().start_black(); }
// The title counts as waiting for as long as the model reports boot_black; no separate state is
// kept here.
bool PlatformFrontEndHost::front_end_title_waiting() { return platform_.front_end().boot_black(); }
bool PlatformFrontEndHost::front_end_confirming() { return platform_.front_end().confirming(); }

void PlatformFrontEndHost::front_end_transition(std::string& phase, float& progress) {
    phase = platform_.front_end().transition_phase(&progress);
}

bool PlatformFrontEndHost::settings_open() { return platform_.settings_open(); }
bool PlatformFrontEndHost::screen_active() { return platform_.screen_active(); }
// The null test comes first in each party query, so a host built without a party answers false and
// never touches the pointer.
bool PlatformFrontEndHost::multiplayer_active() { return party_ && party_->active(); }
bool PlatformFrontEndHost::multiplayer_launched() { return party_ && party_->launched(); }
bool PlatformFrontEndHost::multiplayer_synchronizing() { return party_ && party_->synchronizing(); }
// 0 is also the first player's number, so this answer alone does not tell whether a party exists;
// multiplayer_active() does.
int PlatformFrontEndHost::multiplayer_local_player() { return party_ ? party_->local_player() : 0; }
bool PlatformFrontEndHost::take_multiplayer_launch() { return party_ && party_->take_launch(); }
void PlatformFrontEndHost::open_multiplayer_screen() {
    if (party_) party_->open_screen();
}
int PlatformFrontEndHost::take_front_end_action() { return platform_.take_front_end_action(); }

std::vector<TitleJoin> PlatformFrontEndHost::take_title_joins() {
    // This must stay a reference: the clear below has to empty the model's own list, not a copy.
    std::vector<front_end::JoinRequest>& requests = platform_.front_end().join().requests;
    std::vector<TitleJoin> joins;
    for (const front_end::JoinRequest& r : requests) joins.push_back({r.seat, r.keyboard});
    // Clearing after the copy is what hands each request over once. With two requests waiting,
    // this call returns both and the next returns none, unless new ones came in between.
    requests.clear();
    return joins;
}

std::array<int, 4> PlatformFrontEndHost::title_join_slots() {
    std::array<int, 4> slots{};
    const auto& seats = platform_.front_end().join().seats;
    // The bound is the size of the result, four, so the model must hold at least four seats.
    for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = int(seats[i].state);
    return slots;
}

void PlatformFrontEndHost::show_title() { platform_.show_title(); }

void PlatformFrontEndHost::hide_front_end() { platform_.hide_front_end(); }
void PlatformFrontEndHost::hold_title_start(bool hold) { platform_.front_end().hold_start(hold); }

void PlatformFrontEndHost::set_title_join_progress(int player) {
    // The status word is fetched anew on each call, so the seats are judged by the game's present
    // state and not by one the caller remembered.
    platform_.front_end().update_join(player, platform_.game_status());
}

void PlatformFrontEndHost::set_title_continue(const std::string& name) { platform_.front_end().continue_detail = name; }
void PlatformFrontEndHost::release_title_join(int player) { platform_.front_end().release_join(player); }
void PlatformFrontEndHost::set_front_end_status(const std::string& text) { platform_.front_end().status = text; }
void PlatformFrontEndHost::request_capture(const std::string& path) { platform_.request_capture(path); }

std::shared_ptr<ProfileScreenHandle> PlatformFrontEndHost::show_profile_keyboard(
    int player, int purpose, const std::vector<std::string>& names_in_use, bool new_game) {
    // The player number is clamped like the purpose: -1 opens the screen for player 0, and 5 for
    // player 3.
    auto screen = ProfileScreen::keyboard(std::clamp(player, 0, 3), purpose_of(purpose), names_in_use, new_game,
                                          store_profile_services());
    // Set before the screen is shown, so the platform never receives it without the answer. The
    // list screen below leaves this field as it was built.
    screen->online_play = net::shipped_online_sdk().available();
    show_profile_screen(platform_, profile_slot_, screen);
    // The handle wraps the same screen object that was just shown, so the pass follows that screen
    // and not a copy.
    return std::make_shared<ShownProfileScreen>(screen);
}

std::shared_ptr<ProfileScreenHandle> PlatformFrontEndHost::show_profile_list(
    int player, int purpose, const std::vector<std::string>& names_in_use) {
    auto screen =
        ProfileScreen::list(std::clamp(player, 0, 3), purpose_of(purpose), names_in_use, store_profile_services());
    show_profile_screen(platform_, profile_slot_, screen);
    return std::make_shared<ShownProfileScreen>(screen);
}

// ---- LiveFrontEndInput ----

bool LiveFrontEndInput::idle() { return !request_active() && live_.queue_empty() && !live_.replay(); }
// A negative player number marks the absence of a request; idle() relies on this as well.
bool LiveFrontEndInput::request_active() { return live_.request().player >= 0; }

// Narrower than request_active(): a request for player 2 of kind 1 gives 2, while one of any other
// kind gives -1 although a request is still active.
int LiveFrontEndInput::start_request_player() {
    const InjectorRequest& r = live_.request();
    return r.player >= 0 && r.kind == 1 ? r.player : -1;
}

bool LiveFrontEndInput::queue_empty() { return live_.queue_empty(); }
bool LiveFrontEndInput::replay() { return live_.replay(); }
// The pass starts a request only while the injector is idle, when the live
// input takes it; a busy injector keeps the request it has.
void LiveFrontEndInput::begin_press(int player, bool start_game) { live_.start_request(player, start_game); }
bool LiveFrontEndInput::queue_start(int player) { return live_.queue_start(player); }
void LiveFrontEndInput::reset() { live_.reset_live_input(); }
std::vector<int> LiveFrontEndInput::take_join_presses() { return live_.take_join_presses(); }
std::vector<int> LiveFrontEndInput::take_given_up() { return live_.take_given_up(); }
void LiveFrontEndInput::set_hold_request(bool on) { live_.set_hold_request(on); }

}  // namespace qel
