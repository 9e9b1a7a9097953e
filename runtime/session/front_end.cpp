// Front-end pass: title and pause choices turned into effects on the board.
#include "runtime/session/front_end.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <utility>

#include "runtime/session/attract/attract_curtain.h"
#include "runtime/session/session_flags.h"

namespace qel {
namespace {

// Bits of the word from game_status(). in_play and in_attract test their own bit alone;
// play_confirmed also asks for the valid bit.
constexpr std::uint32_t kStatusValid = 0x80000000u;
constexpr std::uint32_t kInAttract = 0x100u;
constexpr std::uint32_t kInPlay = 0x200u;
// Times here are in nanoseconds: 15 s for a joined launch, 0.9 s and 2.5 s for the picture holds.
constexpr std::int64_t kJoinedLaunchLimitNs = 15'000'000'000;
constexpr std::int64_t kShotHoldNs = 900'000'000;
constexpr std::int64_t kTitleShotHoldNs = 2'500'000'000;
constexpr int kMaxProfileShots = 6;
// How long the title waits in black for the attract of a game whose start-up
// is over (the fast boot has ended or never ran) before the game's own
// picture is shown instead.
constexpr std::int64_t kTitleWaitNs = 15'000'000'000;
// The title's status line while the game is not ready for a start: after a
// Start Game, and while the title waits for a game whose hidden start-up
// ran out of time.
constexpr const char* kNotReadyYet = "Starting as soon as the arcade is ready...";

bool in_play(std::uint32_t s) { return (s & kInPlay) != 0; }
bool in_attract(std::uint32_t s) { return (s & kInAttract) != 0; }
// The stricter test, used where a launch would lift the title on the strength of the status word.
bool play_confirmed(std::uint32_t s) { return (s & kStatusValid) != 0 && in_play(s); }

}  // namespace

bool attract_director_enabled(bool front_end_enabled, const char* env_value) {
    return front_end_enabled && (env_value == nullptr || env_value[0] != '0');
}

// The result holds plain pointers, so the caller's saves_before_profile must outlive the pass that
// uses them.
FrontEndPass::Flags FrontEndPass::Flags::process(bool& saves_before_profile) {
    return {&qel::attract_allowed, &qel::demo_active, &qel::exit_to_menu, &g_new_game_wipe, &g_new_game_hero,
            &saves_before_profile};
}

// Keeps references to the state and its collaborators and owns none of them; they must outlive the
// pass. An empty now_ns selects the steady clock and a null out selects std::cout.
FrontEndPass::FrontEndPass(FrontEndPassState& state, FrontEndHost& host, FrontEndInput& input, HeroSaves& saves,
                           Flags flags, AttractCurtain& curtain, std::function<std::int64_t()> now_ns,
                           std::ostream* out)
    : s_(state),
      host_(host),
      input_(input),
      saves_(saves),
      flags_(flags),
      curtain_(curtain),
      now_ns_(std::move(now_ns)),
      out_(out) {}

// Callers compare two readings and do not use the value as a date. Zero has a meaning of its own
// in the stored start times: not started.
std::int64_t FrontEndPass::now() const {
    if (now_ns_) return now_ns_();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::ostream& FrontEndPass::out() const { return out_ != nullptr ? *out_ : std::cout; }

// True from any one of the three signs, so a party that is still synchronizing counts as busy as
// well.
bool FrontEndPass::party_busy() {
    return host_.multiplayer_active() || host_.multiplayer_launched() || host_.multiplayer_synchronizing();
}

void FrontEndPass::start() {
    if (!s_.front_end_enabled) return;
    // The title offers Continue from its first frame: a press that meets
    // the title at once, before any pass, finds the last hero there.
    follow_last_hero();
    host_.show_title();
    // The hold set here is given up in operator(), once the attract is allowed or the title is
    // gone.
    if (s_.attract_enabled) {
        curtain_.black();
        s_.curtain_held = true;
    }
}

void FrontEndPass::seat_profile_hero(int slot, const SavedHero& hero) {
    saves_.set_seat(slot, hero);
    out() << "Save: player " << (slot + 1) << " plays " << hero.name << " (" << hero.initials << " " << hero.code
          << ")" << (hero.pending ? ", bringing in progress made in a party" : "") << std::endl;
}

// Called on each pass, but passes the name to the title only when the saves' generation has
// changed. The published flag covers the first call, when the generation may equal the initial 0.
// With no last hero the title gets an empty name.
void FrontEndPass::follow_last_hero() {
    const std::uint64_t g = saves_.generation();
    if (s_.last_hero_published && g == s_.profile_generation_seen) return;
    s_.last_hero_published = true;
    s_.profile_generation_seen = g;
    const auto last = saves_.last();
    host_.set_title_continue(last ? last->name : std::string());
}

// Shared by Exit to Menu and New Game. It also clears pending_hero, so a caller that wants a hero
// started after the restart must set the name afterwards.
void FrontEndPass::restart_board() {
    input_.reset();
    s_.launch_pending = false;
    s_.pending_hero.clear();
    flags_.exit_to_menu->store(true);
    // Without this, track_play could take the restarted board's attract for the end of a game.
    s_.was_in_play = false;
}

// The status word, start_black and title are sampled once at the top, so the steps given them
// judge the same moment. Steps that change the screen come later and ask the host again for the
// current one.
void FrontEndPass::operator()() {
    // 1-2. Status and the attract permission.
    const std::uint32_t status = host_.game_status();
    const bool start_black = host_.front_end_start_black();
    const bool title = host_.front_end_screen() == 1;
    // The attract runs only under an undisturbed title: no launch, profile screen, other screen or
    // party. Once the start has gone black, a deferred action or a pending hero withdraws the
    // permission too, so that a playing demo can end and the start go ahead.
    bool allowed = s_.attract_enabled && title && !s_.launch_pending && !(start_black && s_.deferred_action != 0) &&
                   !(start_black && !s_.pending_hero.empty()) && !s_.profile_screen && !host_.screen_active() &&
                   !party_busy();
    flags_.attract_allowed->store(allowed);

    // 3. The curtain put down at start-up.
    if (s_.curtain_held) {
        // When the attract is allowed, the pass gives up its hold without a fade. If the title has
        // gone instead, it starts the fade to 0 itself.
        if (allowed) {
            s_.curtain_held = false;
        } else if (!title) {
            s_.curtain_held = false;
            curtain_.fade(0.0f, 0.25, now());
        }
    }

    // 4. A party's launch.
    if (host_.take_multiplayer_launch()) {
        host_.hide_front_end();
        // The press needs an idle input; otherwise the front end is hidden and no press is begun.
        if (input_.idle()) {
            const int local = host_.multiplayer_local_player();
            input_.begin_press(local, true);
            out() << "Multiplayer: starting as player " << (local + 1) << std::endl;
        }
    }

    // 5. The action, held back while an attract demo plays.
    int action = s_.deferred_action != 0 ? s_.deferred_action : host_.take_front_end_action();
    s_.deferred_action = 0;
    // Start Game and Add Health would press into the demo's game. They are put back on each pass
    // until demo_active clears, then served from deferred_action.
    if (flags_.demo_active->load() && (action == kActionStartGame || action == kActionAddHealth)) {
        s_.deferred_action = action;
        action = 0;
        // The permission stored above was worked out before this action was deferred, so it is
        // withdrawn here instead of one pass later.
        if (start_black) flags_.attract_allowed->store(false);
    }
    // 6. Profile actions wait for a launch or a pending hero.
    const bool profile_action = action == kActionContinue || action == kActionNewProfile || action == kActionLoadProfile;
    // A second hero choice must not replace the one being started. A profile action met at that
    // time is not served, and the pass keeps no copy of it.
    if (!(profile_action && (s_.launch_pending || !s_.pending_hero.empty()))) serve_action(action, status);

    track_play(status);                                          // 8
    host_.set_title_join_progress(input_.start_request_player());  // 9
    follow_last_hero();           // 10
    // A result is served before the join presses, so a screen that finished in this pass no longer
    // blocks a new one. A hero chosen here can also be considered by start_pending_hero straight
    // away.
    serve_profile_result();       // 11
    serve_join_presses();         // 12
    start_pending_hero(start_black);  // 13
    serve_given_up(status);       // 14
    // Runs after the steps that begin presses, so a launch started in this pass is already seen as
    // busy. It also comes before lift_title_without_attract, which must not wipe the status text
    // written here.
    wait_for_launch(status);      // 15
    lift_title_without_attract(status);
    // Taken last, so the pictures are chosen by the state the pass leaves behind.
    if (!s_.ui_capture_dir.empty()) take_captures();  // 16
}

void FrontEndPass::serve_action(int action, std::uint32_t) {
    switch (action) {
    case kActionStartGame: {
        // With no joined players, Start Game is a plain press for player 1, and only if the input
        // is idle. With joins, each player is queued separately and a refused one is skipped.
        const std::vector<TitleJoin> joins = host_.take_title_joins();
        if (joins.empty()) {
            if (input_.idle()) {
                input_.begin_press(0, true);
                s_.launch_pending = true;
                // These flags select the branch of wait_for_launch: a plain launch lifts the title
                // at the attract, a joined one at confirmed play.
                s_.joined_launch = false;
                out() << "Front end: Start Game" << std::endl;
            }
            break;
        }
        for (const TitleJoin& j : joins) {
            if (!input_.queue_start(j.player)) continue;
            // The time limit runs from the first player queued; later joins to the same launch do
            // not extend it.
            if (!(s_.launch_pending && s_.joined_launch)) s_.launch_started = now();
            s_.launch_pending = true;
            s_.joined_launch = true;
            out() << "Front end: Start Game for player " << (j.player + 1)
                  << (j.keyboard ? " (keyboard)" : " (controller)") << std::endl;
        }
        break;
    }
    case kActionMultiplayer: show(host_.show_profile_keyboard(0, kPurposeOnlineName, {}, false)); break;
    case kActionAddHealth: {
        host_.hide_front_end();
        // In a party (its synchronizations too) this PC plays its own seat.
        const int player = party_busy() ? host_.multiplayer_local_player() : host_.front_end_player();
        if (input_.idle()) {
            input_.begin_press(player, false);
            out() << "Front end: Add Health for player " << (player + 1) << std::endl;
        }
        break;
    }
    case kActionExitToMenu:
        out() << "Front end: Exit to Menu confirmed; the board restarts" << std::endl;
        // Seats are emptied before the board restarts, so the next game does not begin with the
        // old heroes.
        saves_.clear_seats();
        restart_board();
        host_.show_title();
        break;
    case kActionContinue:
        if (const auto last = saves_.last()) {
            // Only the name is kept. start_pending_hero looks it up again once the title has gone
            // black, and the hold keeps the title from starting by itself until then.
            s_.pending_hero = last->name;
            host_.hold_title_start(true);
            out() << "Front end: Continue as " << last->name << std::endl;
        }
        break;
    case kActionNewProfile:
        // Marks the erase without doing it; it is carried out in serve_profile_result when a name
        // is committed. It applies when a save path is set, saves_before_profile is true and the
        // profiles hold no save.
        if (!s_.cmos_path.empty() && *flags_.saves_before_profile && !saves_.has_save()) s_.erase_pending = true;
        show(host_.show_profile_keyboard(0, kPurposeNewProfile, {}, false));
        break;
    case kActionLoadProfile: show(host_.show_profile_list(0, kPurposeLoadProfile, {})); break;
    case kActionOnlineProfile: show(host_.show_profile_list(0, kPurposeOnlineName, {})); break;
    default: break;
    }
}

// Detects the end of a game as a change from play to attract. A status with neither bit leaves
// was_in_play set, so the end is still noticed when the attract bit arrives some passes later.
void FrontEndPass::track_play(std::uint32_t status) {
    const int screen = host_.front_end_screen();
    // Under the title there is no game to end, so the memory of play is dropped.
    if (screen == 1) {
        s_.was_in_play = false;
        return;
    }
    if (in_play(status)) {
        s_.was_in_play = true;
        return;
    }
    if (!(s_.was_in_play && s_.front_end_enabled && in_attract(status))) return;
    const bool launched = host_.multiplayer_launched();
    // If the pause screen or the settings are open, was_in_play stays set and the return to the
    // title is tried again on the next pass.
    if (!launched && screen == 0 && !host_.settings_open()) {
        s_.was_in_play = false;
        out() << "Front end: the game ended; back to the title" << std::endl;
        host_.show_title();
        // A player still in a party keeps the seats.
        if (!host_.multiplayer_active()) saves_.clear_seats();
    } else if (launched && !host_.multiplayer_synchronizing() && screen == 0 && !host_.settings_open() &&
               !host_.screen_active()) {
        s_.was_in_play = false;
        out() << "Front end: the party's game ended; back to the lobby" << std::endl;
        host_.open_multiplayer_screen();
    }
}

void FrontEndPass::serve_profile_result() {
    if (!s_.profile_screen) return;
    const ProfileScreenResult r = s_.profile_screen->result();
    if (r.kind == 0) return;
    // The handle is dropped before the result is acted on, because some branches below show a new
    // screen that takes its place. Releasing it also lets the attract and join presses through
    // again.
    s_.profile_screen.reset();
    // Undoes the hold set by serve_join_presses, whichever way the screen ended; for other
    // purposes no hold was set by this pass.
    input_.set_hold_request(false);
    const int player = r.player + 1;
    if (r.kind == 1) {
        // Cancelling must clear the mark, or a hero named later would erase the save.
        if (r.purpose == kPurposeNewProfile && s_.erase_pending) {
            s_.erase_pending = false;
            out() << "Front end: New Game cancelled; the save is kept" << std::endl;
        } else if (r.purpose == kPurposeOnlineName) {
            // Without a last hero there is no name to play under, so the multiplayer screen is not
            // opened.
            if (saves_.last()) host_.open_multiplayer_screen();
        } else if (r.purpose == kPurposeJoin) {
            out() << "Front end: player " << player << " did not join" << std::endl;
        }
        return;
    }
    if (r.kind == 2) {
        out() << "Front end: " << r.name << (r.made ? " made" : " chosen") << " for player " << player << std::endl;
        if (r.purpose == kPurposeOnlineName) {
            saves_.touch(r.name, true);
            host_.open_multiplayer_screen();
        } else if (r.purpose == kPurposeJoin) {
            if (const auto hero = saves_.find(r.name)) {
                // The hero is seated before START is queued, so the seat is filled when the press
                // reaches the game.
                seat_profile_hero(r.player, *hero);
                // A joining player's hero is touched without becoming the last one, so Continue
                // still offers the earlier hero.
                saves_.touch(r.name, false);
                if (!input_.queue_start(r.player))
                    out() << "Front end: player " << player << " is already being pressed in" << std::endl;
            }
        } else if (r.purpose == kPurposeNewProfile && s_.erase_pending) {
            s_.erase_pending = false;
            *flags_.saves_before_profile = false;
            *flags_.new_game_hero = r.name;  // written before the flags that hand it over
            // The atomic store publishes the name written above to a reader that loads this flag
            // first. While it is nonzero, start_pending_hero waits.
            flags_.new_game_wipe->store(1);
            restart_board();
            // Must follow restart_board, which empties pending_hero.
            s_.pending_hero = r.name;
            host_.hold_title_start(true);
            out() << "Front end: New Game - the save is erased for " << r.name << std::endl;
        } else {
            s_.pending_hero = r.name;
            host_.hold_title_start(true);
        }
        return;
    }
    // New Game picked on the list leads on to the keyboard. The erase is only marked, so
    // cancelling there keeps the save.
    if (r.kind == 3) {
        s_.erase_pending = true;
        out() << "Front end: New Game - player 1 names a new hero; the save is erased once the name is committed"
              << std::endl;
        show(host_.show_profile_keyboard(0, kPurposeNewProfile, {}, true));
    }
}

void FrontEndPass::serve_join_presses() {
    for (int p : input_.take_join_presses()) {
        // The first press served opens a screen, so further presses in the same batch are dropped
        // here too.
        if (s_.profile_screen || host_.screen_active() || host_.settings_open() || host_.front_end_screen() != 0)
            continue;  // dropped
        std::vector<std::string> in_use;
        for (int seat = 0; seat < 4; ++seat) {
            // The player's own seat is left out, so they may choose the hero they already had.
            if (seat == p) continue;
            std::string name = saves_.seat_name(seat);
            if (!name.empty()) in_use.push_back(std::move(name));
        }
        const std::vector<SavedHero> heroes = saves_.heroes();
        // With heroes A and B saved and both seated elsewhere, none is free and the keyboard
        // opens; if only A is seated, the list opens. An empty save also gives the keyboard.
        const bool free_hero = std::any_of(heroes.begin(), heroes.end(), [&](const SavedHero& h) {
            return std::find(in_use.begin(), in_use.end(), h.name) == in_use.end();
        });
        show(free_hero ? host_.show_profile_list(p, kPurposeJoin, in_use)
                       : host_.show_profile_keyboard(p, kPurposeJoin, in_use, false));
        input_.set_hold_request(true);
        out() << "Front end: player " << (p + 1) << " pressed Start; the game waits while they choose a hero"
              << std::endl;
    }
}

void FrontEndPass::start_pending_hero(bool start_black) {
    // The hero starts once the title is black, no profile screen is open, no demo plays and a
    // requested wipe is finished. Until then the name stays pending and each pass tries again.
    if (s_.pending_hero.empty() || !start_black || s_.profile_screen || flags_.demo_active->load() ||
        flags_.new_game_wipe->load() != 0)
        return;
    const auto hero = saves_.find(s_.pending_hero);
    if (!hero) {
        out() << "Front end: hero " << s_.pending_hero << " is not in the save; nothing started" << std::endl;
        s_.pending_hero.clear();
        // The title was held for this hero, so the hold has to be released or it could not start
        // anything else.
        host_.hold_title_start(false);
        return;
    }
    if (input_.request_active() || !input_.queue_empty()) return;  // the name stays pending
    // Old seats go first, so the hero starts alone in seat 0. The touch then makes it the hero
    // that Continue offers.
    saves_.clear_seats();
    seat_profile_hero(0, *hero);
    saves_.touch(hero->name, true);
    // During an input replay the hero is seated but no press is begun; the title is released
    // instead.
    if (input_.replay() || !input_.queue_empty()) {
        host_.hold_title_start(false);
    } else {
        input_.begin_press(0, true);
        s_.launch_pending = true;
        s_.joined_launch = false;
        s_.hero_launch = true;
        out() << "Front end: Start Game as " << hero->name << std::endl;
    }
    s_.pending_hero.clear();
}

// Frees the title slot of each player whose press was given up. The title comes back only if no
// game is running, no front-end screen is up and no party is active.
void FrontEndPass::serve_given_up(std::uint32_t status) {
    for (int p : input_.take_given_up()) {
        host_.release_title_join(p);
        if (!in_play(status) && host_.front_end_screen() == 0 && !host_.multiplayer_active()) host_.show_title();
        host_.set_front_end_status("Player " + std::to_string(p + 1) + " could not join: the arcade took no credit.");
    }
}

// The title waits in black until the game reaches its attract. A program
// that never does (a stand-in game, a disk whose program takes another road)
// would keep the cover up for ever: once its start-up is over it shows its
// own picture, and the pause menu answers Escape over it.
// A start-up that a fast boot hid and that ran out of time before the
// attract leaves the title waiting on a game that is still getting ready:
// the title says so on its cover until the game is ready or its picture is
// shown.
void FrontEndPass::lift_title_without_attract(std::uint32_t status) {
    const bool hidden = g_fast_boot.load() != 0;
    // Remembered after the fast boot ends, because the waiting text is needed exactly then; the
    // first attract clears it.
    if (hidden) s_.start_was_hidden = true;
    if (in_attract(status)) s_.start_was_hidden = false;
    const bool waiting = host_.front_end_screen() == 1 && host_.front_end_title_waiting() && !in_attract(status) &&
                         !hidden && !s_.launch_pending && !host_.screen_active() && !host_.settings_open() &&
                         !party_busy();
    if (!waiting) {
        // Any interruption restarts the count: settings opened 10 s into the wait mean a full 15 s
        // again afterwards.
        s_.title_wait_since = 0;
        // The text is cleared once, and only if this method set it. With a launch pending it is
        // left alone, since wait_for_launch uses the same line and may have written it earlier in
        // this pass.
        if (std::exchange(s_.not_ready_said, false) && !s_.launch_pending) host_.set_front_end_status({});
        return;
    }
    const std::int64_t t = now();
    if (s_.title_wait_since == 0) {
        s_.title_wait_since = t;
        if (s_.start_was_hidden) {
            host_.set_front_end_status(kNotReadyYet);
            s_.not_ready_said = true;
        }
    }
    // A wait begun at 100 s holds the cover until 115 s, then the front end is hidden.
    if (t - s_.title_wait_since < kTitleWaitNs) return;
    s_.title_wait_since = 0;
    s_.start_was_hidden = s_.not_ready_said = false;
    host_.hide_front_end();
    out() << "Front end: the game did not reach its title screen; its own picture is shown" << std::endl;
}

// Ends a pending launch in one of three ways, by its kind. In each, launch_pending must be cleared
// when it is over, because it blocks the attract and the profile actions.
void FrontEndPass::wait_for_launch(std::uint32_t status) {
    if (!s_.launch_pending) return;
    const bool title = host_.front_end_screen() == 1;
    const bool busy = input_.request_active() || !input_.queue_empty();
    if (s_.joined_launch) {
        if (!title) {
            s_.launch_pending = false;
            return;
        }
        const bool late = now() - s_.launch_started > kJoinedLaunchLimitNs;
        const bool confirmed = play_confirmed(status);
        if (!late && !confirmed) {
            // Nothing is being pressed and play has not begun, so the launch is over and the title
            // stays for another try.
            if (!busy) s_.launch_pending = false;
            return;
        }
        // Reached on confirmed play or after the time limit, so a joined launch cannot keep the
        // title up without end.
        host_.hide_front_end();
        s_.launch_pending = false;
        out() << "Front end: the arcade's screens are up; the title lifts" << (late && !confirmed ? " (time limit)" : "")
              << std::endl;
        return;
    }
    if (s_.hero_launch) {
        if (!title) {
            s_.launch_pending = s_.hero_launch = false;
        } else if (play_confirmed(status)) {
            // Confirmed play is tested before the idle input, since the press may already be
            // finished when play begins.
            host_.hide_front_end();
            s_.launch_pending = s_.hero_launch = false;
            out() << "Front end: the character select is up; the title lifts" << std::endl;
        } else if (!busy) {
            // The press ended without play, so the title is released and can start again.
            host_.hold_title_start(false);
            s_.launch_pending = s_.hero_launch = false;
        }
        return;
    }
    // A plain Start Game lifts the title as soon as the game is in its attract; until then the
    // status line is set on each pass.
    if (in_attract(status)) {
        host_.hide_front_end();
        s_.launch_pending = false;
    } else {
        host_.set_front_end_status(kNotReadyYet);
    }
}

void FrontEndPass::capture(const std::string& file) {
    host_.request_capture((std::filesystem::path(s_.ui_capture_dir) / file).string());
}

void FrontEndPass::take_captures() {
    const std::int64_t t = now();
    // Profile screens: one picture each, at most six.
    if (s_.profile_screen != s_.shot_seen) {
        s_.shot_seen = s_.profile_screen;
        s_.shot_since = t;
    } else if (s_.profile_screen && s_.profile_shots < kMaxProfileShots && t - s_.shot_since > kShotHoldNs) {
        capture("ui_profile_" + std::to_string(s_.profile_shots) + ".ppm");
        ++s_.profile_shots;
        // Puts the start an hour ahead, so the difference stays negative and the same screen is
        // not pictured again in that time.
        s_.shot_since = t + 3600LL * 1'000'000'000;
    }

    const int screen = host_.front_end_screen();
    const bool menu = host_.settings_open();
    const bool confirming = host_.front_end_confirming();
    // The order must match screen_shots in FrontEndPassState, because the loop pairs them by
    // index.
    const bool conditions[5] = {
        screen == 1 && !menu && in_attract(host_.game_status()),
        screen == 2 && !menu && !confirming,
        screen == 2 && !menu && confirming,
        screen == 2 && menu,
        screen == 1 && menu,
    };
    for (std::size_t i = 0; i < s_.screen_shots.size(); ++i) {
        auto& shot = s_.screen_shots[i];
        if (shot.taken) continue;
        if (!conditions[i]) {
            // The state must hold without a break; leaving it for one pass starts the hold time
            // over.
            shot.since = 0;
            continue;
        }
        if (shot.since == 0) shot.since = t;
        // Entry 0, the title, needs 2.5 s; the others need 0.9 s.
        if (t - shot.since >= (i == 0 ? kTitleShotHoldNs : kShotHoldNs)) {
            shot.taken = true;
            capture(std::string("ui_") + shot.name + ".ppm");
        }
    }

    std::string phase;
    float progress = 0;
    host_.front_end_transition(phase, progress);
    std::optional<std::array<int, 4>> slots;
    // The slots are asked for when a picture first needs them and then reused for the rest of this
    // pass.
    auto slot_in = [&](int state) {
        if (!slots) slots = host_.title_join_slots();
        return std::find(slots->begin(), slots->end(), state) != slots->end();
    };
    for (auto& shot : s_.transition_shots) {
        if (shot.taken) continue;
        // As a std::string, the name is compared by its text; comparing the table's char pointers
        // would compare addresses.
        const std::string name = shot.name;
        // Both ends of the window count. A pass that steps over it leaves the picture untaken, so
        // a later transition can still supply it.
        bool match = phase == shot.phase && progress >= shot.from && progress <= shot.to;
        // A second chance for this picture: its table entry names start_hold, but the later half
        // of start_black will do as well.
        if (name == "title_joining" && phase == "start_black" && progress >= 0.5f) match = true;
        if (!match) continue;
        if (name == "pause_enter" && screen != 2) continue;
        // The moment is right but the slots are not, so the picture is skipped without being
        // marked as taken.
        if (name == "title_joining" && !slot_in(2)) continue;
        if (name == "title_in_game" && !slot_in(3)) continue;
        shot.taken = true;
        capture("ui_" + name + ".ppm");
    }
}

}  // namespace qel
