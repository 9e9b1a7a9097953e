// Live input: the main thread's pass over the pads, the coin-and-START
// injector, the hand-over to the run thread and the board's input callbacks.
#include "runtime/session/input/live_input.h"

#include <chrono>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "runtime/board/hardware.h"
#include "runtime/cpu/hooks/code_characters.h"
#include "runtime/cpu/hooks/game_hooks.h"
#include "runtime/cpu/runtime.h"
#include "runtime/host/input/input_analog.h"
#include "runtime/host/ui/pc_menu/host_info.h"
#include "runtime/platform/fnv1a.h"
#include "runtime/session/session_flags.h"
#include "runtime/settings/bridge/scene_picture_hold.h"
#include "runtime/settings/pc_settings.h"

namespace qel {
namespace {

// The party's digest continued over one tick's cabinet words: the tick,
// the port words and stick codes the guest reads, the smooth movement
// records and the shared play options.
std::uint64_t party_inputs_digest(std::uint64_t state, std::uint64_t tick, const CabinetInputs& in) {
    // Values are hashed field by field, so no structure padding enters the digest. The order and
    // width of the fields are part of the result: changing either gives another digest for the
    // same inputs.
    state = fnv1a64(state, &tick, sizeof tick);
    state = fnv1a64(state, &in.port0_word, sizeof in.port0_word);
    state = fnv1a64(state, &in.port1_word, sizeof in.port1_word);
    state = fnv1a64(state, in.way8.data(), in.way8.size());
    state = fnv1a64(state, in.axis_x.data(), in.axis_x.size());
    state = fnv1a64(state, in.axis_y.data(), in.axis_y.size());
    for (const AnalogMovement& a : in.analog) {
        const std::uint8_t active = a.active ? 1 : 0;
        state = fnv1a64(state, &active, 1);
        state = fnv1a64(state, &a.angle, sizeof a.angle);
        state = fnv1a64(state, &a.magnitude, sizeof a.magnitude);
    }
    const std::uint8_t options[] = {in.unlock_characters, in.code_character_players, in.free_play,
                                    in.continue_countdown, in.console_saves, in.ingame_notifications,
                                    in.boss_pace, in.game_rate};
    state = fnv1a64(state, options, sizeof options);
    return fnv1a64(state, &in.health_gold_cost, sizeof in.health_gold_cost);
}

using namespace pad_bits;

constexpr std::uint64_t kCyclesPerSecond = 250000000;
constexpr std::uint64_t kCyclesPerMs = 250000;
constexpr std::uint32_t kStatusValid = 1u << 31;
constexpr std::uint32_t kStatusGameReady = 1u << 8;
constexpr std::uint32_t kStatusPlaying = 1u << 9;
constexpr std::uint32_t kStatusFreePlay = 1u << 10;

bool bit(std::uint32_t word, unsigned n) { return (word >> n) & 1u; }

// The party's network tick of a guest time: 30 ticks a second.
std::uint64_t tick_for_cycle(std::uint64_t cycles) {
    // Whole seconds and the remainder are scaled apart, so the product with 30 cannot overflow at
    // large cycle counts. 375,000,000 cycles give 15 from the remainder plus 30, tick 45.
    return (cycles % kCyclesPerSecond) * 30 / kCyclesPerSecond + (cycles / kCyclesPerSecond) * 30;
}

// Anything outside 0 to 3 falls back to player 0, so the result can index the per-player settings.
std::size_t player_of(int config_player) {
    return config_player >= 0 && config_player <= 3 ? static_cast<std::size_t>(config_player) : 0;
}

// An unknown text maps to code 0, here and for the game rate.
std::uint8_t boss_pace_code(const std::string& v) { return v == "fast" ? 2 : v == "balanced" ? 1 : 0; }
std::uint8_t game_rate_code(const std::string& v) { return v == "uncapped" ? 2 : v == "60" ? 1 : 0; }

// The 49-way dead zone of a stick: inside the radius the stick is centred.
void axis_deadzone(PadState& pad, std::int32_t deadzone) {
    if (deadzone <= 0) return;
    // Squares are taken in 64 bits so they cannot overflow. A stick exactly on the radius keeps
    // its position.
    const std::int64_t x = pad.stick_x, y = pad.stick_y, r = deadzone;
    if (x * x + y * y < r * r) pad.stick_x = pad.stick_y = 0;
}

// Hold to attack: attack is released in every odd half period of r presses
// a second of guest time.
void hold_to_attack(PadState& pad, std::uint32_t rate, std::uint64_t guest_cycle) {
    if (!(pad.buttons & kAttack)) return;
    // The clamp also keeps a rate of 0 out of the division. At 10 presses a second the half period
    // is 12,500,000 cycles, or 50 ms of guest time.
    const std::uint64_t r = rate < 2 ? 2 : rate > 30 ? 30 : rate;
    const std::uint64_t half_period = kCyclesPerSecond / (2 * r);
    // The phase follows guest time and not the moment of the press, so a press can begin in a
    // released half.
    if ((guest_cycle / half_period) & 1u) {
        pad.buttons &= ~kAttack;
        pad.digital &= ~kAttack;
    }
}

}  // namespace

LiveInput::LiveInput(LiveInputHost& host, bool fortynine_way, bool replay, PacingClock& clock)
    : host_(host),
      clock_(clock),
      fortynine_way_(fortynine_way),
      replay_(replay),
      log_(&std::cout),
      active_(map_pad_inputs(host.pads(), fortynine_way)),
      pending_(active_),
      pause_(clock) {
    // An earlier run of this process may have closed with the reads stopped.
    qel_hardware_stop_disk_reads_at_close(false);
    // A replay leaves the board's input callbacks alone, here and in the destructor.
    if (!replay_) {
        qel_hardware_set_ioasic_input_callback(&LiveInput::ioasic_callback, this);
        qel_hardware_set_sio_input_callback(&LiveInput::sio_callback, this);
    }
}

// The board holds a plain pointer to this object, so the callbacks must be cleared before it goes
// away.
LiveInput::~LiveInput() {
    if (!replay_) {
        qel_hardware_set_ioasic_input_callback(nullptr, nullptr);
        qel_hardware_set_sio_input_callback(nullptr, nullptr);
    }
}

// ---- Main thread ----

void LiveInput::poll_host() {
    // The host is pumped on every call, also while closing. Once closing_ is set, each later call
    // goes to the closing pass.
    if (!host_.pump() || closing_) {
        closing_pass();
        return;
    }
    const PcSettings& s = host_.settings();
    const bool party = host_.party_active();
    // The menu locks its party-bound rows while a party runs.
    set_pc_menu_multiplayer(party);
    if (!party) {
        // Forgets the frame base and the pending frame, so a later party counts from its own first
        // tick and does not take inputs left from an earlier one.
        std::lock_guard<std::mutex> lock(handover_mutex_);
        tick_base_ = -1;
        pending_valid_ = false;
    }
    if (party && host_.party_synchronizing()) {
        hold_pass(s.console_saves, party);
        return;
    }
    const std::uint64_t cycle = guest_cycle.load(std::memory_order_relaxed);
    Pads pads = host_.pads();
    const std::uint32_t switches =
        host_.menu_open() ? host_.menu_operator_switches(switches_, host_.focused(), switch_flag_ || host_.focused())
                          : host_.operator_switches();

    // In a party only pad 0 belongs to this PC, so the other pads are left as they are.
    for (int i = 0; i < (party ? 1 : 4); ++i) {
        const std::size_t m = player_of(host_.config_player(i));
        // With local smooth movement the raw stick is kept, because analog_movement() is given a
        // dead zone of its own later.
        if (!s.smooth_analog || fortynine_way_ || party) axis_deadzone(pads[i], s.axis_deadzone[m]);
        if (s.hold_to_attack[m]) hold_to_attack(pads[i], s.hold_to_attack_rate[m], cycle);
    }

    CabinetInputs words;
    if (!party) {
        words = local_words(pads, switches);
    } else {
        // START and COIN are not stripped in a party; the local player is pad 0.
        inject(pads);
        const std::int64_t tick = static_cast<std::int64_t>(tick_for_cycle(cycle));
        std::int64_t unset = -1;
        // Only the first pass after a reset sets the base, and that tick becomes frame 0. Later
        // passes find a base other than -1 and leave it.
        tick_base_.compare_exchange_strong(unset, tick);
        PadState& local = pads[0];
        // Bit 1 asks for smooth movement and bit 0 for code characters. They travel with the pad,
        // and network_inputs() reads them back for each player.
        local.options = static_cast<std::uint8_t>((s.smooth_analog ? 2 : 0) + (s.code_characters ? 1 : 0));
        if (s.smooth_analog && local.has_controller && s.analog_deadzone[0] > 0) rescale_stick(local, s.analog_deadzone[0]);
        {
            // Leaves a copy for the run thread, which asks for the frame itself when it gets there
            // before this thread has an answer.
            std::lock_guard<std::mutex> lock(handover_mutex_);
            local_pad_ = local;
            local_pad_ready_ = true;
        }
        const std::int64_t base = tick_base_.load();
        // Frames count from the base: base 100 and tick 103 give frame 3. A tick before the base
        // counts as frame 0.
        const std::uint64_t frame = tick >= base ? static_cast<std::uint64_t>(tick - base) : 0;
        Pads agreed{};
        std::uint16_t mask = 15;
        // Without agreed inputs the pending words stay untouched and only the hold is updated; the
        // next pass asks again.
        if (!host_.multiplayer_inputs(frame, local, agreed, mask)) {
            hold_pass(s.console_saves, party);
            return;
        }
        latest_frame_ = frame;
        latest_mask_ = mask;
        words = network_inputs(agreed);
    }

    {
        std::lock_guard<std::mutex> lock(handover_mutex_);
        // In a party the pending frame must not go backwards. The run thread may have stored frame
        // 12 itself while this pass was asking for 11, and the older answer is then dropped.
        if (!party) {
            pending_ = words;
        } else if (!pending_valid_ || pending_frame_ <= latest_frame_) {
            pending_ = words;
            pending_frame_ = latest_frame_;
            pending_valid_ = true;
            pending_mask_ = latest_mask_;
        }
    }
    inputs_ready_.notify_one();
    hold_pass(s.console_saves, party);
}

// Builds the words for play outside a party from this PC's pads and settings. It changes the pads
// passed in.
CabinetInputs LiveInput::local_words(Pads& pads, std::uint32_t switches) {
    const PcSettings& s = host_.settings();
    // START and COIN reach the game only from seated players in play.
    const std::uint32_t status = host_.game_status();
    const bool in_play = bit(status, 31) && bit(status, 9);
    const std::uint32_t joined = in_play ? host_.players_joined() : 0;
    for (int i = 0; i < 4; ++i) {
        PadState& pad = pads[i];
        const bool held = ((pad.buttons | pad.digital) & (kStart | kCoin)) != 0;
        // The edge is taken before the held flag is overwritten, and the flag is updated on every
        // pass, so a button kept down yields one join press.
        const bool edge = held && !start_coin_held_[i];
        start_coin_held_[i] = held;
        // The buttons pass only in play, and only for a player who has joined or is seated.
        // Otherwise they are stripped, and a fresh press in play is queued for
        // take_join_presses().
        if (in_play && (!held || bit(joined, static_cast<unsigned>(i)) || host_.seated(i))) continue;
        pad.buttons &= ~(kStart | kCoin);
        pad.digital &= ~(kStart | kCoin);
        if (in_play && edge) join_presses_.push_back(i);
    }

    // Must follow the stripping above, which would otherwise remove the injector's own START and
    // COIN.
    inject(pads);
    CabinetInputs words = map_pad_inputs(pads, fortynine_way_);
    for (int i = 0; i < 4; ++i)
        words.analog[i] = analog_movement(pads[i], s.smooth_analog, s.analog_deadzone[player_of(host_.config_player(i))]);
    if (!host_.menu_open() && !host_.gameplay_suppressed()) {
        // A pressed operator switch clears its bit in the port word.
        if (switches & 1u) words.port1_word &= static_cast<std::uint16_t>(~kPort1Test);
        if (switches & 2u) words.port1_word &= static_cast<std::uint16_t>(~kPort1Service);
        if (switches & 4u) words.port1_word &= static_cast<std::uint16_t>(~kPort1Tilt);
    }
    words.unlock_characters = s.cheat_unlock_characters;
    words.code_character_players = s.code_characters ? 15 : 0;
    words.free_play = s.free_play;
    words.continue_countdown = s.continue_countdown;
    words.console_saves = s.console_saves;
    words.ingame_notifications = s.ingame_notifications;
    words.health_gold_cost = s.health_gold_cost;
    words.boss_pace = boss_pace_code(s.boss_pace);
    words.game_rate = game_rate_code(s.game_rate);

    return words;
}

void LiveInput::hold_pass(bool console_saves, bool party) {
    // The first matching case decides. A scene preview holds even a party; a launched or
    // synchronizing party is otherwise not held, even with a menu open. Losing the focus counts
    // only when none of these apply and a first frame has been shown.
    bool held = false;
    if (host_.scene_preview_pause())
        held = true;
    else if (host_.party_launched() || host_.party_synchronizing())
        held = false;
    else if (host_.menu_open() || host_.pause_screen_open() || hold_request_)
        held = true;
    else if (host_.settings().pause_unfocused && host_.first_frame_presented())
        held = !host_.focused();

    const std::int64_t now = clock_.now_ns();
    // Only the start of a hold asks for a save and sets its deadline; later passes of the same
    // hold do not extend it.
    if (held && !held_before_) {
        pause_save_deadline_ = now + kPauseSaveNs;
        if (console_saves && !party && bit(host_.game_status(), 31) && bit(host_.game_status(), 9))
            host_.request_console_save(15);
    }
    held_before_ = held;
    // A save asked for at the hold runs to its end first (at most 600 ms).
    const bool store = held && !(host_.console_save_busy() && now < pause_save_deadline_);
    // While the save is busy the gate stays open although held_before_ is set, since the game has
    // to run to finish its save.
    pause_.set_hold(store);
    // Under the pause menu and the PC menu the game's picture stands still:
    // the scene source shows its last one, drawn anew only after the menu
    // applied or previewed settings that change it (an option preview's
    // capture draws each shot anew).
    gpu::set_scene_picture_held(store && (host_.pause_screen_open() || host_.menu_open()) &&
                                !host_.scene_preview_pause());
}

// Called again on each poll after the close. The first call sets the deadlines and may ask for a
// save, later calls let the game run on, and the quit comes when a deadline has passed.
void LiveInput::closing_pass() {
    const std::int64_t now = clock_.now_ns();
    if (!closing_) {
        closing_ = true;
        // The disk's fingerprint is read only if a save at the end needs it.
        qel_hardware_stop_disk_reads_at_close(true);
        close_deadline_ = now + kCloseGraceNs;
        // -1 means that no pass has yet found the save finished.
        save_deadline_ = -1;
        const std::uint32_t status = host_.game_status();
        if (!host_.saves_written() && bit(status, 31) && bit(status, 9)) {
            *log_ << "Play saves: this run writes no saves; the heroes in play are not kept\n";
            log_->flush();
        } else if (host_.settings().console_saves && !host_.party_active() && bit(status, 31) && bit(status, 9)) {
            host_.request_console_save(15);
            host_.hide();
            *log_ << "Play saves: saving the heroes in play before closing\n";
            log_->flush();
        }
    }
    // Set once, on the first pass that finds no save busy; the game then runs for kSaveTailNs
    // more. With no save under way this happens on the first pass.
    if (save_deadline_ < 0 && !host_.console_save_busy()) save_deadline_ = now + kSaveTailNs;
    gpu::set_scene_picture_held(false);
    // The grace limits the whole close, even when the save does not end or its tail would reach
    // further.
    if (now < close_deadline_ && (save_deadline_ < 0 || now < save_deadline_)) {
        pause_.set_hold(false);   // the game runs on so that it can save
        return;
    }
    // A close that took the whole grace says so: the time went to a save
    // of the game's that never ended, which the program does not keep.
    if (save_deadline_ < 0 && !pause_.quit_requested()) {
        *log_ << "Play saves: the game had not ended its save " << kCloseGraceNs / 1000000000
              << " s after the close; closing without it\n";
        log_->flush();
    }
    // Comes after the message above, whose test of quit_requested() keeps it from being printed
    // again on later passes.
    pause_.request_quit();
}

// Queues a start for inject(). Returns false for a bad player, in a replay, or when that player's
// start is already running or waiting.
bool LiveInput::queue_start(int player) {
    if (player < 0 || player > 3 || replay_) return false;
    if (request_.player == player && request_.kind == 1) return false;
    for (int queued : queued_starts_)
        if (queued == player) return false;
    queued_starts_.push_back(player);
    return true;
}

// Takes effect only when the injector is idle and nothing is queued, so it cannot overtake a
// waiting start.
bool LiveInput::start_request(int player, bool start_game) {
    if (player < 0 || player > 3 || replay_ || request_.player >= 0 || !queued_starts_.empty()) return false;
    request_ = InjectorRequest{};
    request_.player = player;
    request_.kind = start_game ? 1 : 0;
    return true;
}

void LiveInput::end_request(const char* reason) {
    const std::string text = reason;
    *log_ << (request_.kind == 1 ? "Start Game: " : "Add health: ") << text << " (player " << (request_.player + 1)
          << ", " << request_.coins << " coin(s) inserted)\n";
    log_->flush();
    // The outcome is recognised by its text: a failing start must have "given up" in its reason to
    // reach take_given_up().
    if (request_.kind == 1 && text.find("given up") != std::string::npos) given_up_.push_back(request_.player);
    request_ = InjectorRequest{};
}

// Advances the request by at most one state; g is guest time in milliseconds and s the status
// word. State 0 waits for the game, 1 chooses between coin and START, 2 holds COIN for 120 ms, 3
// leaves a gap of 300 ms, 4 holds START for 150 ms and 5 waits up to 2500 ms for the join.
void LiveInput::advance_request(std::uint64_t g, std::uint32_t s) {
    const bool valid = (s & kStatusValid) != 0;
    const unsigned p = static_cast<unsigned>(request_.player);
    const bool start_game = request_.kind == 1;
    switch (request_.state) {
        case 0:
            // During play a start needs this player's seat to be open. Outside play it waits for
            // the title. A request to add health skips both tests.
            if (start_game && (s & kStatusPlaying)) {
                if (!valid) break;
                if (bit(s, 4 + p)) {
                    end_request("already playing");
                    return;
                }
                if (!bit(s, p)) break;
            } else if (start_game && !(s & kStatusGameReady)) {
                break;
            }
            request_.state = 1;
            break;
        case 1: {
            if (!valid) break;
            const unsigned credits = (s >> 16) & 0xFF;
            // After a START that did not join, coin_first forces one more coin even though credits
            // are shown.
            if (credits > 0 && !request_.coin_first) {
                request_.state = 4;
                request_.deadline = g + 150;
                *log_ << "Start Game: START for player " << (p + 1) << " (";
                if (s & kStatusFreePlay)
                    *log_ << "free play";
                else
                    *log_ << credits << " credit(s)";
                *log_ << ")\n";
            } else if (request_.coins >= 16) {
                end_request("no credit after 16 coins; given up");
                return;
            } else {
                ++request_.coins;
                request_.state = 2;
                request_.deadline = g + 120;
                // Cleared once the coin is in, so the next visit to state 1 may press START again.
                request_.coin_first = 0;
                *log_ << "Start Game: coin " << request_.coins << " for player " << (p + 1) << " (credits " << credits
                      << ")\n";
            }
            log_->flush();
            break;
        }
        case 2:
            if (g >= request_.deadline) {
                // The gap releases COIN, so another coin arrives as a new press.
                request_.state = 3;
                request_.deadline = g + 300;
            }
            break;
        case 3:
            if (g >= request_.deadline) request_.state = 1;
            break;
        case 4:
            if (g >= request_.deadline) {
                // Adding health ends once START has been held; no join is awaited, since the
                // player is not taking a new seat.
                if (!start_game) {
                    end_request("START pressed");
                    return;
                }
                request_.state = 5;
                request_.deadline = g + 2500;
            }
            break;
        case 5:
            // The seat's open bit going to 0 is the sign that the player joined.
            if (!bit(s, p)) {
                end_request("player joined");
                return;
            }
            if (g >= request_.deadline) {
                // Two failed waits lead to another coin and START; the third ends the request.
                if (++request_.attempts >= 3) {
                    end_request("the game did not start; given up");
                    return;
                }
                request_.state = 1;
                request_.coin_first = 1;
            }
            break;
        default:
            request_ = InjectorRequest{};
            return;
    }
}

void LiveInput::inject(Pads& pads) {
    // A running request finishes before the next queued start is taken, so one player is served at
    // a time.
    if (request_.player < 0) {
        if (queued_starts_.empty()) return;
        request_ = InjectorRequest{};
        request_.player = queued_starts_.front();
        request_.kind = 1;
        queued_starts_.pop_front();
    }
    const std::uint64_t g = guest_cycle.load(std::memory_order_relaxed) / kCyclesPerMs;
    const std::uint32_t status = host_.game_status();
    const unsigned p = static_cast<unsigned>(request_.player);
    // A pass runs every step that is due, so each state lasts its exact time.
    for (int step = 0; step < 6; ++step) {
        // Stops when a step changes nothing, because the state is then waiting. With credits
        // present one pass goes from 0 to 1 to 4, and START is pressed in that same pass.
        const int before = request_.state;
        advance_request(g, status);
        // end_request() has cleared the request, so nothing is pressed on this pass.
        if (request_.player < 0) return;
        if (request_.state == before) break;
    }
    // In a party this PC's player is pad 0.
    PadState& pad = pads[host_.party_active() ? 0 : p];
    if (request_.state == 4) pad.buttons |= kStart;
    if (request_.state == 2) pad.buttons |= kCoin;
}

void LiveInput::reset_live_input() {
    request_ = InjectorRequest{};
    queued_starts_.clear();
}

// The exchange empties the list, so each press is handed out once.
std::vector<int> LiveInput::take_join_presses() { return std::exchange(join_presses_, {}); }
std::vector<int> LiveInput::take_given_up() { return std::exchange(given_up_, {}); }

// Builds the words from the agreed pads and fixed play options only. Using a local setting here
// would let the PCs of a party run on different inputs.
CabinetInputs LiveInput::network_inputs(const Pads& pads) {
    CabinetInputs words = map_pad_inputs(pads, true);
    for (int i = 0; i < 4; ++i) {
        // The dead zone is 0 because each sender has already rescaled its own stick in
        // poll_host().
        words.analog[i] = analog_movement(pads[i], (pads[i].options & 2u) != 0, 0);
        if (pads[i].options & 1u) words.code_character_players |= static_cast<std::uint8_t>(1u << i);
    }
    words.unlock_characters = 0;
    words.free_play = 1;
    words.continue_countdown = 0;
    words.console_saves = 0;
    words.ingame_notifications = 0;
    words.health_gold_cost = 0.5f;
    words.boss_pace = 1;
    words.game_rate = 0;
    return words;
}

CabinetInputs LiveInput::pending_inputs() const {
    std::lock_guard<std::mutex> lock(handover_mutex_);
    return pending_;
}

// ---- Run thread ----

std::int64_t LiveInput::wait_until_running() {
    // The host's audio is paused just before the block and resumed after it; the result is the
    // time held in nanoseconds.
    return pause_.wait([this](bool paused) { host_.set_audio_paused(paused); });
}

std::uint64_t LiveInput::party_frame() const {
    const std::int64_t base = tick_base_.load();
    // No base is set until the main thread's first party pass, and the frame is 0 until then.
    if (base < 0) return 0;
    const auto tick = static_cast<std::int64_t>(tick_for_cycle(guest_cycle.load(std::memory_order_relaxed)));
    return tick >= base ? static_cast<std::uint64_t>(tick - base) : 0;
}

// Returns guest time to 0 and drops the base, so the next party pass starts again at frame 0.
// Clearing party_tick_ lets frame 0 enter the fresh digest.
void LiveInput::reset_party_clock() {
    std::lock_guard<std::mutex> lock(handover_mutex_);
    tick_base_.store(-1);
    guest_cycle.store(0, std::memory_order_relaxed);
    party_tick_.reset();
    party_digest_ = kFnvOffsetBasis;
    party_starts_.fetch_add(1);
}

void LiveInput::wake() {
    // Taking the mutex keeps the signal from falling between a waiter's test and its sleep, where
    // it would be lost.
    std::lock_guard<std::mutex> lock(handover_mutex_);
    inputs_ready_.notify_all();
}

// Fixes the inputs that the board callbacks serve until the next call. Returns false only for a
// quit; failures are thrown.
bool LiveInput::take_inputs(std::optional<bool> fast_boot_fight) {
    // The callbacks cannot throw, so their stored failure surfaces here, on the run thread, and is
    // cleared as it is thrown.
    if (!callback_failure_.empty()) throw std::runtime_error(std::exchange(callback_failure_, {}));
    if (pause_.quit_requested()) return false;
    // During a synchronization or a replay the active words stay as they were.
    if (host_.party_synchronizing() || replay_) return true;
    if (!host_.party_active()) {
        std::lock_guard<std::mutex> lock(handover_mutex_);
        active_ = pending_;
        applied_mask_ = 15;
    } else {
        const std::uint64_t frame = party_frame();
        std::unique_lock<std::mutex> lock(handover_mutex_);
        // A newer frame than the one asked for also ends the wait.
        const auto ready = [&] { return pending_valid_ && pending_frame_ >= frame; };
        // The wait ends with the frame's inputs, a quit, a synchronization
        // or the party's end: a party that ends (a leave, a drop, the host
        // gone) hands the board back to this PC's own pads, so the run
        // thread reaches the restart the end asks for.
        bool ended = false;
        while (!ready()) {
            if (pause_.quit_requested() || host_.party_synchronizing()) break;
            if (!host_.party_active()) {
                ended = true;
                break;
            }
            if (local_pad_ready_ && tick_base_.load() >= 0) {
                // The pad is copied before unlocking, because the main thread may replace it. The
                // lock is dropped during the host call so that poll_host() can publish meanwhile.
                const PadState local = local_pad_;
                lock.unlock();
                std::uint16_t mask = 15;
                Pads agreed{};
                const bool ok = host_.multiplayer_inputs(frame, local, agreed, mask);
                lock.lock();
                // The main thread may have published the frame while the lock was free; its words
                // then stand.
                if (ready()) break;
                if (ok && host_.party_active()) {
                    pending_ = network_inputs(agreed);
                    pending_frame_ = frame;
                    pending_valid_ = true;
                    pending_mask_ = mask;
                    break;
                }
            }
            // The short timeout makes the loop look again at the quit, synchronization and party
            // flags, which can change without a signal on this condition.
            if (inputs_ready_.wait_for(lock, std::chrono::milliseconds(2), ready)) break;
        }
        if (pause_.quit_requested()) return false;
        active_ = pending_;
        applied_mask_ = ended ? 15 : pending_mask_;
        // Several calls can fall within one frame, so party_tick_ lets each frame enter the digest
        // once.
        if (!ended && !host_.party_synchronizing() && party_tick_ != frame) {
            party_digest_ = party_inputs_digest(party_digest_, frame, active_);
            party_tick_ = frame;
        }
    }
    g_console_style.free_play = active_.free_play != 0;
    g_console_style.continue_countdown = active_.continue_countdown != 0;
    g_console_style.console_saves = active_.console_saves != 0;
    g_console_style.ingame_notifications = active_.ingame_notifications != 0;
    g_console_style.health_gold_cost = active_.health_gold_cost;
    g_console_style.boss_pace = active_.boss_pace;
    g_console_style.game_rate = active_.game_rate;
    // Fast boot replaces the player's pads with neutral ones, or with attack held on pad 0. The
    // style settings above were already taken from the real words.
    if (fast_boot_fight && !host_.party_active()) {
        Pads neutral{};
        if (*fast_boot_fight) neutral[0].buttons = neutral[0].digital = kAttack;
        active_ = map_pad_inputs(neutral, fortynine_way_);
    }
    set_analog_movement(active_.analog);

    const bool unlock = active_.unlock_characters != 0 && !host_.party_active();
    // The reset runs only when the cheat goes from on to off, so the old flag must be tested
    // before it is overwritten.
    if (!unlock && qel_cheat_unlock_characters) qel_cheat_turbo_reset();
    qel_cheat_unlock_characters = unlock;
    // Players without their bit get -1 on every call, so an earlier choice does not outlive the
    // option.
    for (unsigned p = 0; p < 4; ++p)
        if (!bit(active_.code_character_players, p)) code_characters::state()[p] = -1;
    qel_code_characters = active_.code_character_players & 0xF;

    const std::array<std::uint16_t, 4> words = active_.sio_ports();
    if (!qel_hardware_set_sio_8way_inputs(words.data(), 4)) throw std::runtime_error(qel_hardware_last_error());
    return true;
}

// Keeps the first failure until take_inputs() throws it. Storing the text can itself throw, and
// that is swallowed because the callers are noexcept.
void LiveInput::refuse(const char* what) noexcept {
    if (!callback_failure_.empty()) return;
    try {
        callback_failure_ = what;
    } catch (...) {
    }
}

// Serves one port from the active words. An exception must not leave through the board, so each
// failure is recorded by refuse() and the read yields 0xffff.
std::uint32_t LiveInput::ioasic_word(std::uint32_t port) noexcept {
    try {
        if (ioasic_override) return ioasic_override(port);
        if (port > 3) {
            refuse("live input: I/O ASIC input port must be 0..3");
            return 0xffff;
        }
        const std::uint32_t value = active_.port(port);
        ++port_reads_[port];
        if ((!port_seen_[port] || value != last_port_value_[port]) && port_changes_.size() < kMaxPortChanges)
            port_changes_.push_back({guest_cycle.load(std::memory_order_relaxed), port, value});
        // Updated even when the change list is full, so the last value stays current after
        // recording has stopped.
        port_seen_[port] = true;
        last_port_value_[port] = value;
        return value;
    } catch (const std::exception& e) {
        refuse(e.what());
    } catch (...) {
        refuse("live input: an input override failed");
    }
    return 0xffff;
}

// Handles failures as ioasic_word() does, but yields 0 for them.
std::uint32_t LiveInput::sio_word(std::uint32_t index) noexcept {
    try {
        if (sio_override) return sio_override(index);
        if (index > 3) {
            refuse("live input: serial input index must be 0..3");
            return 0;
        }
        return active_.sio_ports()[index];
    } catch (const std::exception& e) {
        refuse(e.what());
    } catch (...) {
        refuse("live input: an input override failed");
    }
    return 0;
}

// The board calls a plain function; `user` is the object pointer that the constructor registered.
std::uint32_t LiveInput::ioasic_callback(std::uint32_t port, void* user) {
    return static_cast<LiveInput*>(user)->ioasic_word(port);
}

std::uint32_t LiveInput::sio_callback(std::uint32_t index, void* user) {
    return static_cast<LiveInput*>(user)->sio_word(index);
}

}  // namespace qel
