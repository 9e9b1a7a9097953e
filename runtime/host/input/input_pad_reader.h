// Pad reader: one input pass that turns the keyboard and the seated
// controllers into the four pad states, with the South latch and START rules
// of free players, the health key's front-end action, the stick's
// sensitivity and digital threshold, the operator switches, and the rule
// that withholds gameplay input while a menu is up or the window has no
// focus. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "runtime/host/input/pad_state.h"
#include "runtime/host/input/player_seats.h"
#include "runtime/settings/gamepad_bindings.h"

namespace qel {

struct PcSettings;

// The trigger axis (4, 5) of a trigger token, else -1 (gamepad_button_of
// gives a button token's button).
int gamepad_trigger_of(const std::string& token);

// Where a pass reads the keyboard and the controllers.
class InputSource {
public:
    virtual ~InputSource() = default;
    // The keyboard state of a scancode; out-of-range scancodes are released.
    virtual bool key_pressed(int scancode) = 0;
    // SDL_GetScancodeFromName; 0 for an empty or unknown name.
    virtual int scancode_of(const std::string& key_name) = 0;
    virtual int button(const SeatDevice& device, int button) = 0;
    virtual int axis(const SeatDevice& device, int axis) = 0;
};

// SDL's keyboard state and gamepads.
class SdlInputSource final : public InputSource {
public:
    bool key_pressed(int scancode) override;
    int scancode_of(const std::string& key_name) override;
    int button(const SeatDevice& device, int button) override;
    int axis(const SeatDevice& device, int axis) override;
};

// The platform state a pass reads.
struct PadPassState {
    bool settings_only = false;
    bool menu_open = false;
    bool front_end_screen_open = false;
    bool host_screen_open = false;
    bool focused = true;
    bool input_without_focus = false;
    bool fortynine_way = false;       // joystick_mode "49way"
    std::uint32_t game_status = 0;    // bit 31 valid, bit p may join, bit 4+p playing, bit 9 in play
    std::uint64_t now_ticks = 0;      // SDL ticks in milliseconds
    // SDL tick until which the operator menu's pulse holds the test switch
    // (0 none).
    std::uint64_t operator_test_until = 0;
    std::array<int, 4> config_players{0, 1, 2, 3};
    // In a party, this PC's game player (0..3), whose pad is seat 0's; -1
    // outside one.
    int party_player = -1;
};

class PadReader {
public:
    // Compiled keyboard bindings: four players by ten actions of scancodes
    // (0 unbound), in the order up .. health.
    void set_key_bindings(const std::array<std::array<int, 10>, 4>& scancodes) { keys_ = scancodes; }
    // Set by the pump when a menu opens or closes, focus is lost, the title
    // shows, a screen hides or the lobby opens; cleared by a pass once
    // every pad is at rest.
    void suppress_gameplay() { gameplay_suppressed_ = true; }
    void clear_gameplay_suppressed() { gameplay_suppressed_ = false; }
    bool gameplay_suppressed() const { return gameplay_suppressed_; }

    // One pass; the current pads and switches change at its end.
    void read(const PcSettings& settings, const PlayerSeats& seats, InputSource& source, const PadPassState& state);

    const Pads& pads() const { return pads_; }
    std::uint32_t operator_switches() const { return switches_; }
    // The player whose health key asked the front end to buy health in the
    // last pass (taken once; -1 for none).
    int take_health_request();
    std::uint8_t south_latch(int pad) const { return south_latch_[pad]; }
    // A slot move swaps the latches of two pads.
    void swap_latches(int a, int b) { std::swap(south_latch_[a], south_latch_[b]); }
    // Pads that the slot move in flight keeps idle.
    void set_idle_pads(int a, int b) { idle_a_ = a, idle_b_ = b; }

    // Whether a controller token is active on one controller.
    static bool gameplay_binding(const SeatDevice* device, const std::string& token, const PlayerSeats& seats,
                                 InputSource& source, std::uint64_t now_ticks);
    // Every pad of `pads` is at rest.
    static bool gameplay_neutral(const Pads& pads, bool fortynine_way);

private:
    std::array<std::array<int, 10>, 4> keys_{};
    Pads pads_{};
    std::uint32_t switches_ = 0;
    std::array<std::uint8_t, 4> south_latch_{};
    std::array<bool, 4> health_held_{};
    int health_request_ = -1;
    bool gameplay_suppressed_ = false;
    int idle_a_ = -1, idle_b_ = -1;
    std::array<std::string, 3> switch_names_;
    std::array<int, 3> switch_scancodes_{};
};

}  // namespace qel
