/*
 * Runs the title and pause screens over time: selection, confirmation, title joins and the black
 * curtain between screens and game. A choice is stored in pending_ until take_action() hands it
 * out. A launch goes from a join through begin_start() and hold_start() to black; hide() then
 * keeps the black until picture_ready() lets it lift. A confirmed exit fades to black first,
 * take_action() yields the exit afterwards, and show_title() continues from that black until
 * set_game_ready() reveals the menu. frame() and set_game_ready() must be called repeatedly, since
 * the waits advance only inside them.
 */
#include "front_end_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qel::front_end {
namespace {

constexpr double kEnter = 0.22;          // entry slide, x slowmo
constexpr double kEnterDelay = 0.12;     // menu enters after the reveal began
constexpr double kFirstReveal = 1.0;
constexpr double kReveal = 0.45;         // also the lift after a hold
constexpr double kLeave = 0.16;
constexpr double kLaunchFade = 0.26;
constexpr double kExitFade = 0.28;
constexpr double kReadyMinimum = 4.0;    // boot black when the game stayed ready
constexpr double kPictureGiveUp = 2.5;
constexpr double kGateSettle = 0.35;     // not stretched by slowmo
constexpr double kGateGiveUp = 3.0;      // not stretched by slowmo

// The pattern must hold one floating-point conversion, followed by a %s exactly when a reason is
// passed. Longer text is cut to 159 characters.
std::string format_ms(const char* pattern, double ms, const char* reason = nullptr) {
    char text[160];
    if (reason)
        std::snprintf(text, sizeof text, pattern, ms, reason);
    else
        std::snprintf(text, sizeof text, pattern, ms);
    return text;
}

}  // namespace

Model::Model(Surroundings& world, Timing timing) : world_(world), timing_(timing) {}

// Starts from the level the curtain has now, so a fade that interrupts another does not jump. A
// lift begun at 0.6 runs from 0.6 to 0, still over the full duration.
void Model::ramp_to(double target, double duration) {
    const double t = now();
    curtain_ = {static_cast<float>(curtain_.value(t)), static_cast<float>(target), t, duration * timing_.slowmo};
}

double Model::curtain_level() const {
    if (boot_black_) return 1;
    // The clamp hides the target of 1.001 that take_action() leaves behind.
    return std::clamp(curtain_.value(now()), 0.0, 1.0);
}

void Model::show_title() {
    const double t = now();
    // Must be read before the resets below. The title starts black after an exit fade, with the
    // curtain more than half closed, or while the game is not ready; otherwise it appears at once.
    const bool dark = exit_black_ || curtain_.value(t) > 0.5 || !game_ready_;
    screen_ = Screen::title;
    selected_ = player_ = 0;
    confirming_ = false;
    status.clear();
    pending_ = Action::none;
    menu_alpha_ = 1;
    last_draw_ = last_activity_ = t;
    starting_ = false;
    hidden_from_ = Screen::none;
    lift_pending_ = false;
    entered_at_ = t;
    item_rects.clear();
    button_rects.clear();
    join_.reset();
    nav_pad_ = 0;
    if (dark) {
        boot_black_ = true;
        boot_black_since_ = t;
        // After an exit fade the game may still report the readiness of the session being left, so
        // set_game_ready() first wants to see it not ready, or a minimum wait. In the other dark
        // cases the first ready report counts.
        boot_not_ready_seen_ = !exit_black_;
        curtain_ = {1, 1, 0, 0};
    }
    exit_black_ = false;
}

void Model::show_pause(int player) {
    const double t = now();
    screen_ = Screen::pause;
    confirming_ = false;
    selected_ = 0;
    // Any player number is brought into 0 to 3.
    player_ = std::clamp(player, 0, 3);
    status.clear();
    pending_ = Action::none;
    menu_alpha_ = 1;
    last_draw_ = last_activity_ = t;
    hidden_from_ = Screen::none;
    exit_black_ = false;
    starting_ = false;
    entered_at_ = t;
    lift_pending_ = false;
    item_rects.clear();
    button_rects.clear();
    // Pause drops whatever black was left, so it opens directly over the picture.
    curtain_ = {};
    boot_black_ = false;
}

void Model::hide() {
    const double t = now();
    // After an exit fade there is no leave animation, and both exit_black_ and the curtain stay as
    // they are, which makes the next show_title() start dark. Otherwise hidden_from_ keeps the old
    // screen's items available while it leaves.
    if (screen_ != Screen::none && !exit_black_) {
        hidden_from_ = screen_;
        hidden_at_ = t;
        hidden_while_starting_ = starting_;
        if (starting_) {
            // A launch keeps its black until the new picture is there. The counter saved here is
            // the baseline picture_ready() compares with, so it must be set before the attempt to
            // lift.
            lift_pending_ = true;
            lift_requested_at_ = t;
            lift_shown_b_ = world_.picture().shown_b;
            lift_when_ready(t);
        } else if (boot_black_) {
            ramp_to(0, kReveal);
        }
    } else {
        hidden_from_ = Screen::none;
    }
    boot_black_ = false;
    screen_ = Screen::none;
    confirming_ = false;
    starting_ = false;
}

void Model::replay_enter() { entered_at_ = now(); }

void Model::set_game_ready(bool ready) {
    const double t = now();
    if (ready && !game_ready_ && screen_ == Screen::title) {
        menu_alpha_ = 1;
        last_draw_ = last_activity_ = t;
        if (!boot_black_) entered_at_ = t;
    }
    if (!ready) {
        boot_not_ready_seen_ = true;
        game_ready_ = false;
        return;
    }
    game_ready_ = true;
    if (!boot_black_) return;
    // With slowmo 1, a game that stayed ready since the black began is held back for 4 seconds;
    // one seen not ready in between passes at once.
    if (!boot_not_ready_seen_ && t - boot_black_since_ <= kReadyMinimum * timing_.slowmo) return;
    if (launch_gate_) {
        const std::uint64_t s = world_.picture().shown_b;
        // Each call moves this gate on one step. With a baseline of 10 taken at 5.0 s and a change
        // to 11 at 5.2 s, a call at 5.6 s passes if the counter has reached 13. If it stays at 10,
        // the gate gives up at 8.0 s. It is cleared after that, so later reveals skip it.
        if (gate_since_ <= 0) {
            gate_since_ = t;
            gate_shown_b_ = s;
        } else if (s != gate_shown_b_ && gate_scene_at_ <= 0) {
            gate_scene_at_ = t;
        }
        const char* reason = nullptr;
        if (gate_scene_at_ > 0 && t - gate_scene_at_ >= kGateSettle && s >= gate_shown_b_ + 3)
            reason = "wide scene";
        else if (t - gate_since_ < kGateGiveUp)
            return;
        else
            reason = "no scene source";
        launch_gate_ = false;
        world_.print(format_ms("Front end: launch picture ready after %.0f ms (%s); fading in",
                               (t - gate_since_) * 1000, reason));
    }
    curtain_ = {1, 0, t, (first_reveal_ ? kFirstReveal : kReveal) * timing_.slowmo};
    first_reveal_ = false;
    boot_black_ = false;
    entered_at_ = t + kEnterDelay * timing_.slowmo;
    last_draw_ = last_activity_ = t;
}

void Model::frame(double dt) {
    const double t = now();
    if (screen_ == Screen::none && !transition_active()) {
        hidden_from_ = Screen::none;
        return;
    }
    lift_when_ready(t);
    if (screen_ != Screen::none) {
        // The cap keeps one long frame from finishing the fade in a single step: full fades take
        // 0.8 s out and 0.18 s in.
        dt = std::min(dt, 0.1);
        if (t - last_draw_ > 0.5) last_activity_ = t;  // time without frames is not idle time
        last_draw_ = t;
        const bool idle = idle_hidden();
        if (hidden_until_touch_ && idle)
            menu_alpha_ = 0;
        else if (idle)
            menu_alpha_ = static_cast<float>(std::max(0.0, menu_alpha_ - dt / 0.8));
        else
            menu_alpha_ = static_cast<float>(std::min(1.0, menu_alpha_ + dt / 0.18));
    }
    // With the black gone and no launch running, the held picture is no longer wanted, so its
    // ticket is forgotten.
    if (curtain_level() <= 0 && !starting_) hold_ticket_ = 0;
}

// The position in this list is what selected_ means, so order matters: "Continue" shifts the rest
// by one when it is present, and back() relies on "Exit" being last. A disabled Quick Join stays
// listed so that choosing it can explain itself in the status.
std::vector<Item> Model::items() const {
    const Screen s = screen_ != Screen::none ? screen_ : hidden_from_;
    std::vector<Item> out;
    if (s == Screen::title) {
        if (!continue_detail.empty()) out.push_back({Action::continue_profile, "Continue", continue_detail, true});
        out.push_back({Action::new_profile, "New Profile", {}, true});
        out.push_back({Action::load_profile, "Load Profile", {}, true});
        out.push_back({Action::multiplayer, "Multiplayer", {}, true});
        out.push_back({Action::quick_join, "Quick Join", {}, presence.known && presence.games != 0});
        out.push_back({Action::hall_of_heroes, "Hall of Heroes", {}, true});
        out.push_back({Action::achievements, "Achievements", {}, true});
        out.push_back({Action::options, "Options", {}, true});
        out.push_back({Action::exit, "Exit", {}, true});
    } else if (s == Screen::pause) {
        out.push_back({Action::resume, "Resume", {}, true});
        out.push_back({Action::achievements, "Achievements", {}, true});
        out.push_back({Action::options, "Options", {}, true});
        if (offer_health) out.push_back({Action::add_health, "Add Health", {}, true});
        out.push_back({Action::exit_to_menu, party_role != 0 ? "Leave Party" : "Exit to Menu", {}, true});
        out.push_back({Action::multiplayer, "Multiplayer Party", {}, true});
    }
    return out;
}

std::string Model::selected_label() const {
    if (confirming_) return confirm_choice_ == 0 ? "Exit to Menu (confirm)" : "Keep Playing (confirm)";
    const auto list = items();
    if (selected_ < 0 || selected_ >= static_cast<int>(list.size())) return {};
    const Item& item = list[static_cast<std::size_t>(selected_)];
    if (item.action == Action::continue_profile && !item.detail.empty())
        return item.label + "  \u00b7  " + item.detail;
    return item.label;
}

void Model::move(int delta) {
    if (confirming_) {
        // The two buttons do not wrap: a negative delta picks 0, anything else 1, with a sound
        // only on a change.
        const unsigned choice = delta >= 0 ? 1u : 0u;
        if (choice != confirm_choice_) world_.play(kSoundMove);
        confirm_choice_ = choice;
        return;
    }
    const int n = static_cast<int>(items().size());
    if (n == 0) return;
    // C++ keeps the sign in %, hence the added n. With 9 items, selection 0 and delta -1, the step
    // becomes 8 and the selection wraps to 8. The last % also pulls a selection left over from a
    // longer list back into range.
    selected_ = ((delta % n + n) % n + selected_) % n;
    selected_at_ = world_.ui_time();
    world_.play(kSoundMove);
}

void Model::point_at(int index) {
    // Mouse motion calls this repeatedly over the same item; without this return each event would
    // replay the sound.
    if (index == selected_) return;
    selected_ = index;
    selected_at_ = world_.ui_time();
    world_.play(kSoundMove);
}

void Model::point_at_button(unsigned index) {
    if (index == confirm_choice_) return;
    confirm_choice_ = index;
    world_.play(kSoundMove);
}

// Undoes one layer at a time: the confirmation first, then the pause screen. On the title it only
// moves the selection to "Exit" and leaves the choosing to the player.
void Model::back() {
    if (confirming_) {
        confirming_ = false;
        world_.play(kSoundBack);
        return;
    }
    if (screen_ == Screen::pause) {
        pending_ = Action::resume;
        world_.play(kSoundBack);
        return;
    }
    if (screen_ == Screen::title) {
        const auto list = items();
        const int exit = static_cast<int>(list.size()) - 1;  // "Exit" is always last
        if (exit >= 0 && selected_ != exit) {
            selected_ = exit;
            world_.play(kSoundBack);
        }
    }
}

void Model::resume() {
    pending_ = Action::resume;
    world_.play(kSoundBack);
}

void Model::choose(Action action, unsigned pad, bool from_pad) {
    const unsigned remembered = from_pad ? pad : 0;
    // An open confirmation takes precedence and the action passed in is ignored. Leaving only
    // starts the fade here; pending_ stays untouched until take_action() finds the curtain closed.
    if (confirming_) {
        confirming_ = false;
        if (confirm_choice_ == 1) {
            world_.play(kSoundBack);
            return;
        }
        exit_black_ = true;
        world_.play(kSoundChoose);
        ramp_to(1, kExitFade);
        return;
    }
    switch (action) {
        case Action::quick_join:
            if (!presence.known || presence.games == 0) {
                status = presence.known ? "No open online games right now." : "Online play is not connected.";
                world_.play(kSoundBack);
                return;
            }
            status.clear();
            acting_pad_ = remembered;
            break;
        case Action::exit_to_menu:
            confirming_ = true;
            // The confirmation opens on "Keep Playing", so a second quick press does not leave the
            // game.
            confirm_choice_ = 1;
            world_.play(kSoundChoose);
            return;
        case Action::multiplayer:
            if (screen_ == Screen::title) {
                status.clear();
                acting_pad_ = remembered;
            }
            break;
        case Action::continue_profile:
        case Action::new_profile:
        case Action::load_profile:
            acting_pad_ = remembered;
            break;
        default:
            break;
    }
    if (action != Action::none) world_.play(action == Action::resume ? kSoundBack : kSoundChoose);
    // There is one slot, so a newer choice replaces one not yet taken.
    pending_ = action;
}

bool Model::activity() {
    // Asked before touch(), which clears the very state being reported.
    const bool was_hidden = idle_hidden();
    touch();
    return was_hidden;
}

void Model::touch() {
    last_activity_ = now();
    hidden_until_touch_ = false;
}

Action Model::take_action() {
    const double t = now();
    // The exact comparison works because ramp_to() stored 1 as the target; raising it afterwards
    // makes the test fail on later calls, while exit_black_ is still set.
    if (exit_black_ && pending_ == Action::none && screen_ == Screen::pause && curtain_.ended(t) &&
        curtain_.to == 1.0f) {
        pending_ = Action::exit_to_menu;
        curtain_.to = 1.001f;  // produced once; the level still draws as 1
    }
    const Action a = pending_;
    pending_ = Action::none;
    return a;
}

void Model::hold_start(bool on) {
    const double t = now();
    if (on) {
        status.clear();
        if (starting_) return;
        starting_ = true;
        // Starts from the darker of the curtain and the attract level, so a picture already dimmed
        // does not brighten first. At 0.999 or more the fade has no length.
        const double level = std::max(curtain_.value(t), std::clamp(world_.attract_level(), 0.0, 1.0));
        curtain_ = {static_cast<float>(level), 1, t, level >= 0.999 ? 0.0 : kLaunchFade * timing_.slowmo};
        const PictureCounters pic = world_.picture();
        hold_picture_state_ = pic.state;
        lift_pending_ = false;
        // A hold is requested only while the picture is nearly undimmed: at level 0.3 the ticket
        // stays 0 and held_picture_shown() remains false.
        hold_ticket_ = level < 0.05 && pic.hold_supported ? world_.request_hold() : 0;
        hold_started_at_ = t;
        return;
    }
    // The black stays while any seat is busy, so one player dropping out does not cancel the
    // launch for the others.
    if (!starting_ || seats_busy()) return;
    starting_ = false;
    ramp_to(0, kReveal);
    entered_at_ = t;
}

bool Model::idle_hidden() const {
    if (timing_.idle_seconds <= 0 || screen_ != Screen::title || !game_ready_ || confirming_ || starting_ ||
        seats_busy())
        return false;
    return hidden_until_touch_ || now() - last_activity_ >= timing_.idle_seconds;
}

double Model::hidden_span() const { return (hidden_while_starting_ ? kReveal : kLeave) * timing_.slowmo; }

bool Model::transition_active() const {
    if (boot_black_ || lift_pending_) return true;
    const double t = now();
    if (curtain_.value(t) > 0.002) return true;
    if (hidden_from_ == Screen::none) return false;
    return t - hidden_at_ < hidden_span();
}

// The first matching branch wins, so the blacks outrank the lift and the entry. An empty name
// means nothing is running, with progress 1; the pointer may be null.
std::string Model::transition_phase(float* progress) const {
    const double t = now();
    double p = 1;
    std::string name;
    if (exit_black_) {
        name = "exit_black";
        p = curtain_.progress(t);
    } else if (boot_black_) {
        name = "boot_black";
        p = 0;
    } else if (screen_ != Screen::none && starting_) {
        name = curtain_.ended(t) ? "start_hold" : "start_black";
        p = curtain_.progress(t);
    } else if (lift_pending_) {
        name = "start_hold";
    } else if (screen_ == Screen::none && hidden_from_ != Screen::none && transition_active()) {
        name = hidden_while_starting_ ? "start_lift" : "leave";
        p = std::clamp((t - hidden_at_) / hidden_span(), 0.0, 1.0);
    } else if (screen_ == Screen::none) {
    } else if (!curtain_.ended(t)) {
        name = "lift";
        p = curtain_.progress(t);
    } else if (t - entered_at_ < kEnter * timing_.slowmo) {
        name = "enter";
        p = std::clamp((t - entered_at_) / (kEnter * timing_.slowmo), 0.0, 1.0);
    }
    if (progress) *progress = static_cast<float>(p);
    return name;
}

bool Model::launch_revealed() const {
    return screen_ == Screen::title && game_ready_ && !boot_black_ && !launch_gate_ && curtain_.value(now()) < 0.98;
}

bool Model::title_menu_revealed() const {
    return screen_ == Screen::title && game_ready_ && !boot_black_ && !launch_gate_ && entered_at_ <= now();
}

bool Model::title_camera_wanted() const {
    return screen_ == Screen::title && !starting_ && !confirming_ && menu_alpha_ > 0.5f;
}

bool Model::start_black() const {
    // True without a launch, so a caller waiting for black is not held up when there is none.
    if (!starting_) return true;
    return curtain_.ended(now()) && curtain_.to >= 1;
}

bool Model::picture_ready(double t) const {
    const double elapsed = t - lift_requested_at_;
    if (elapsed >= kPictureGiveUp * timing_.slowmo) return true;
    // t - elapsed is the time of the lift request, here in nanoseconds to match the counters. For
    // a request at 20.0 s the window opens at 19.0 s: a taken_ns later than that makes the shown
    // state and counter decide, and a baseline of 100 then needs 102. Failing that, recent
    // a_content_ns waits for a resume after the request. With neither recent there is nothing to
    // wait for.
    const auto request = static_cast<std::int64_t>(std::llround((t - elapsed) * 1e9));
    const std::int64_t window = request - 1'000'000'000;
    const PictureCounters pic = world_.picture();
    if (pic.taken_ns > window)
        return (pic.shown_state & 0xC000u) == 0x4000u && pic.shown_state != hold_picture_state_ &&
               pic.shown_b >= lift_shown_b_ + 2;
    if (pic.a_content_ns > window) return pic.a_resume_ns > request;
    return true;
}

void Model::lift_when_ready(double t) {
    if (!lift_pending_ || !picture_ready(t)) return;
    lift_pending_ = false;
    world_.print(format_ms("Front end: the new screen is on the picture after %.0f ms; the black lifts",
                           (t - lift_requested_at_) * 1000));
    // Restarted here so that the "start_lift" progress covers the lift itself and not the wait
    // before it.
    hidden_at_ = t;
    ramp_to(0, kReveal);
}

bool Model::seats_busy() const { return join_.busy() || world_.seats_busy(); }

void Model::set_join_context(JoinContext context) {
    join_enabled_ = context.enabled;
    devices_ = std::move(context.devices);
    pads_ = std::move(context.pads);
    join_keys_ = context.join_keys;
}

// The pointer refers into pads_ and is valid only until set_join_context() replaces that list.
const JoinPadInfo* Model::pad_info(unsigned pad) const {
    for (const JoinPadInfo& p : pads_)
        if (p.pad == pad) return &p;
    return nullptr;
}

bool Model::join_pad(unsigned pad) {
    // A pad missing from the list can still claim a seat, with an empty identity and the name
    // "Controller".
    const JoinPadInfo* info = pad_info(pad);
    const std::string identity = info ? info->identity : std::string();
    const std::string name = info ? info->name : std::string("Controller");
    const std::string label = info ? info->label : std::string();
    const TitleJoin::Claim c = join_.claim_pad(devices_, pad, identity, name, now(), label);
    if (c.seat < 0) {
        status = "Every player slot is taken or kept for another controller.";
        // A claim that is not fresh makes no sound and starts nothing. The press counts as
        // consumed in every case, even when no seat is free.
        world_.play(kSoundBack);
    } else if (c.fresh) {
        world_.play(kSoundJoin + c.seat);
        begin_start();
    }
    return true;
}

bool Model::join_keyboard(int seat) {
    if (seat < 0 || seat > 3) return false;
    if (!join_.claim_keyboard(seat, now())) return true;  // a taken seat swallows the key
    world_.play(kSoundJoin + seat);
    begin_start();
    return true;
}

void Model::begin_start() {
    pending_ = Action::start_game;
    status.clear();
    // Later joins request the start again but leave the running fade and its held picture alone.
    if (!starting_) hold_start(true);
}

void Model::update_join(int progress, std::uint32_t status_word) { join_.update(progress, status_word, now()); }

void Model::release_join(int seat) {
    if (seat < 0 || seat > 3) return;
    join_.release(seat, now());
    // Has no effect while another seat is busy; the black lifts when the last one is released.
    hold_start(false);
}

void Model::install_demo(std::string_view demo) {
    // The demo gives way to a context that already has joins enabled.
    if (screen_ != Screen::title || join_enabled_) return;
    JoinContext context;
    if (!demo_context(demo, context)) return;
    // The platform's context of every pump switches joins off again; the
    // demo's comes back with each drawn frame, its seats and entry only once.
    set_join_context(context);
    if (demo_applied_) return;
    demo_applied_ = true;
    const double t = now();
    const bool mixed = demo == "mixed";
    // An entry time ten seconds back makes the menu stand complete at once, without its slide.
    entered_at_ = t - 10;
    curtain_ = {};
    boot_black_ = false;
    // The context was copied into the model above, so its devices and pads are still here to fill
    // the seats.
    if (mixed) apply_mixed_demo(join_, context, t - 10);
}

bool Model::held_picture_shown() const {
    // Ticket 0 means no hold was requested, so it must not count as a match with hold_ready().
    return curtain_level() > 0 && !exit_black_ && !boot_black_ && hold_ticket_ != 0 &&
           world_.hold_ready() == hold_ticket_;
}

}  // namespace qel::front_end
