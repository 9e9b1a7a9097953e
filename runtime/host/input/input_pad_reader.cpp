// Pad reader: the keyboard and seated controllers turned into pad states.
#include "runtime/host/input/input_pad_reader.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "runtime/host/input/tolvank_inputs.h"
#include "runtime/host/ui/front_end/start_press.h"
#include "runtime/settings/pc_settings.h"

namespace qel {
namespace {

using namespace pad_bits;

constexpr int kSouth = 0;
constexpr int kStartButton = 6;
constexpr int kTriggerThreshold = 16000;
constexpr std::size_t kHealthAction = 9;

bool bit(std::uint32_t word, unsigned n) { return (word >> n) & 1u; }

// Truncates toward zero and clamps before the cast, since the product can leave the 16-bit range:
// 30000 at sensitivity 1.5 is 45000 and becomes 32767.
std::int16_t scaled(int value, float sensitivity) {
    if (sensitivity == 1.0f) return static_cast<std::int16_t>(value);
    const double v = std::trunc(static_cast<double>(sensitivity) * value);
    return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
}

}  // namespace

int gamepad_trigger_of(const std::string& token) {
    if (token == "left_trigger") return SDL_CONTROLLER_AXIS_TRIGGERLEFT;
    if (token == "right_trigger") return SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
    return -1;
}

bool SdlInputSource::key_pressed(int scancode) {
    int length = 0;
    const Uint8* state = SDL_GetKeyboardState(&length);
    return state && scancode > 0 && scancode < length && state[scancode] == 1;
}

int SdlInputSource::scancode_of(const std::string& key_name) {
    return key_name.empty() ? 0 : static_cast<int>(SDL_GetScancodeFromName(key_name.c_str()));
}

int SdlInputSource::button(const SeatDevice& device, int button) { return sdl::gamepad_button(device.gamepad, button); }
int SdlInputSource::axis(const SeatDevice& device, int axis) { return sdl::gamepad_axis(device.gamepad, axis); }

// A token is tried as a trigger first, then as a button. Stick buttons are not taken at face
// value: the seats decide from the tracked click and the time whether the press counts, which
// keeps a menu chord out of the game.
bool PadReader::gameplay_binding(const SeatDevice* device, const std::string& token, const PlayerSeats& seats,
                                 InputSource& source, std::uint64_t now_ticks) {
    if (!device || token.empty()) return false;
    const int trigger = gamepad_trigger_of(token);
    if (trigger >= 0) return source.axis(*device, trigger) > kTriggerThreshold;
    const int button = gamepad_button_of(token);
    if (button < 0 || source.button(*device, button) != 1) return false;
    if (button == SDL_CONTROLLER_BUTTON_LEFTSTICK || button == SDL_CONTROLLER_BUTTON_RIGHTSTICK)
        return seats.stick_button_counts(device->instance_id, button, now_ticks);
    return true;
}

// Without 49-way mode the buttons alone decide, as they already include directions derived from
// the stick. In 49-way mode those derived bits are ignored, and both calibrated axes must lie in
// 0x30..0x3f instead.
bool PadReader::gameplay_neutral(const Pads& pads, bool fortynine_way) {
    for (const PadState& pad : pads) {
        if (!fortynine_way) {
            if (pad.buttons != 0) return false;
            continue;
        }
        if (pad.digital != 0 || (pad.buttons & (kStart | kCoin))) return false;
        const std::uint8_t x = calibrate_axis49(pad.stick_x, false);
        const std::uint8_t y = calibrate_axis49(pad.stick_y, true);
        if (x < 0x30 || x > 0x3f || y < 0x30 || y > 0x3f) return false;
    }
    return true;
}

int PadReader::take_health_request() { return std::exchange(health_request_, -1); }

void PadReader::read(const PcSettings& s, const PlayerSeats& seats, InputSource& source, const PadPassState& st) {
    const bool screens = st.menu_open || st.front_end_screen_open || st.host_screen_open;
    const std::uint32_t status = st.game_status;
    // The pass builds its pads here and publishes them at the end, so the rest test below sees the
    // real input even while the published pads are blanked.
    Pads work{};
    for (int i = 0; i < 4; ++i) {
        PadState& pad = work[i];
        const SeatDevice* device = seats.seat_device(i);
        pad.has_controller = device ? 1 : 0;
        // The game player the seat plays: in a party seat 0 plays this PC's.
        const bool party_seat = st.party_player >= 0 && st.party_player <= 3 && i == 0;
        // Two indexes from here on: p picks the player's bits in the game status, m picks whose
        // bindings, sensitivity and dead zone apply.
        const unsigned p = static_cast<unsigned>(party_seat ? st.party_player : i);
        const std::size_t m = static_cast<std::size_t>(std::clamp(st.config_players[i], 0, 3));
        const auto& keys = keys_[m];
        const auto& tokens = s.pad_bindings[m];

        const bool start_mode = !st.settings_only && s.start_opens_pause;
        const bool free_player = start_mode && bit(status, 31) && bit(status, p);
        const bool south = device && source.button(*device, kSouth) == 1;
        // A South press made as a free player sets the latch, and it stays set while the button is
        // held after the player has joined. The press that joined therefore doesn't also fire the
        // action bound to South. A press begun while playing leaves the latch at 0 and acts
        // normally.
        if (!(south && !free_player)) south_latch_[i] = south ? 1 : 0;

        for (std::size_t a = 0; a < 9; ++a) {
            bool on = keys[a] != 0 && source.key_pressed(keys[a]);
            const std::string& token = tokens[a];
            // Skipping concerns the controller token only; a key bound to the same action still
            // counts.
            const bool skipped = (start_mode && token == "start") || (token == "south" && south_latch_[i]);
            if (!on && !skipped) on = gameplay_binding(device, token, seats, source, st.now_ticks);
            if (on) pad.buttons |= 1u << a;
        }
        // South joins a free player at once. The Start button also needs the game in play, the
        // player not yet playing and the front end's consent.
        if (free_player) {
            if (south)
                pad.buttons |= kStart;
            else if (device && source.button(*device, kStartButton) == 1 && bit(status, 31) && bit(status, 9) &&
                     !bit(status, 4 + p) && front_end::start_joins_game(status, static_cast<int>(p), party_seat))
                pad.buttons |= kStart;
        }

        const bool health = (keys[kHealthAction] != 0 && source.key_pressed(keys[kHealthAction])) ||
                            gameplay_binding(device, tokens[kHealthAction], seats, source, st.now_ticks);
        // Only a fresh press asks, and only for a player who is playing. A request not yet taken
        // blocks later ones, so of two seats pressing in one pass the lower wins.
        if (health && !health_held_[i] && !st.settings_only && !gameplay_suppressed_ && !screens && bit(status, 31) &&
            health_request_ < 0 && bit(status, 4 + p))
            health_request_ = i;
        // Updated even when the request was refused, so a key held while a menu closes doesn't
        // fire afterwards.
        health_held_[i] = health;

        // Copied before the stick adds its directions: digital must hold keys and buttons only,
        // because analog_movement gives up when it finds a direction there.
        pad.digital = pad.buttons;
        if (device) {
            pad.stick_x = scaled(source.axis(*device, SDL_CONTROLLER_AXIS_LEFTX), s.stick_sensitivity[m]);
            pad.stick_y = scaled(source.axis(*device, SDL_CONTROLLER_AXIS_LEFTY), s.stick_sensitivity[m]);
            const int t = s.analog_deadzone[m];
            if (pad.stick_x < -t) pad.buttons |= kLeft;
            if (pad.stick_x > t) pad.buttons |= kRight;
            if (pad.stick_y < -t) pad.buttons |= kUp;
            if (pad.stick_y > t) pad.buttons |= kDown;
        }
    }
    // While a slot move is in flight neither of its seats acts.
    for (int idle : {idle_a_, idle_b_}) {
        if (idle < 0 || idle > 3) continue;
        const std::uint8_t controller = work[idle].has_controller;
        // The seat is blanked but still reports whether it has a controller.
        work[idle] = PadState{};
        work[idle].has_controller = controller;
    }

    // Runs after the idle seats are blanked, so they count as at rest, and before publishing, so
    // the pass that finds every pad at rest already lets input through.
    if (gameplay_suppressed_ && gameplay_neutral(work, st.fortynine_way)) gameplay_suppressed_ = false;

    switches_ = 0;
    if (!st.menu_open && !st.front_end_screen_open) {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::string& name = operator_key(s, k);
            // The name is looked up again only when the setting changes; other passes use the
            // stored scancode.
            if (name != switch_names_[k]) {
                switch_names_[k] = name;
                switch_scancodes_[k] = source.scancode_of(name);
            }
            // Keys need the window's focus, while controllers also work without it when
            // input_without_focus is set. Any connected controller can press an operator switch,
            // not just a seated one.
            bool on = st.focused && switch_scancodes_[k] != 0 && source.key_pressed(switch_scancodes_[k]);
            if (!on && (st.focused || st.input_without_focus)) {
                for (const SeatDevice& d : seats.devices())
                    if (gameplay_binding(&d, operator_pad(s, k), seats, source, st.now_ticks)) on = true;
            }
            if (on) switches_ |= 1u << k;
        }
    }
    // The pulse holds the test switch until its deadline, but not while a
    // page or a screen covers the game.
    if (!screens && st.now_ticks < st.operator_test_until) switches_ |= 1u;

    pads_ = work;
    if (!(st.focused || st.input_without_focus) || gameplay_suppressed_ || screens) {
        for (PadState& pad : pads_) {
            const std::uint8_t controller = pad.has_controller;
            pad = PadState{};
            pad.has_controller = controller;
        }
    }
}

}  // namespace qel
