// Player inputs: the platform's one member for the players' controls. It
// follows the controller events of the pump (seats, stick clicks), and runs
// the input pass (slot moves, then the pad reader, then the vibrations and
// turbo cues) that yields the four pad states and the operator switches.
// Main thread only, except the rumble target's requests.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <utility>

#include "runtime/host/input/controller_rumble.h"
#include "runtime/host/input/input_pad_reader.h"
#include "runtime/host/input/input_slot_moves.h"
#include "runtime/host/input/player_seats.h"
#include "runtime/host/window/sdl_shim.h"

namespace qel {

struct PcSettings;

class PlayerInputs {
public:
    // The slot-move words shared with the run thread; `log` takes the
    // slot-move lines, `errors` the controllers SDL cannot open.
    PlayerInputs(std::atomic<std::uint32_t>& move_request, const std::atomic<std::uint32_t>& move_done,
                 std::ostream& log, std::ostream& errors);

    // Lists the connected controllers and applies the seat settings (at
    // start-up, after SDL's game controllers started).
    void start(const PcSettings& settings);
    // Seat settings changed (settings applied).
    void apply_settings(const PcSettings& settings);
    // Every polled event: controllers added and removed, stick clicks.
    void on_event(const sdl::Event& event, std::uint64_t now_ticks);
    // After an event that opened or closed the menu: its navigation input
    // must be released before it counts again.
    void latch_navigation_release(const sdl::Event& event);
    void latch_navigation_release(const SDL_Event& event);
    // The seat (0-3) of a controller by SDL2's instance id, -1 on none.
    int seat_of_sdl_pad(std::int32_t sdl_id) const;

    // One input pass; returns the interface sound of an acknowledged slot
    // move (3 + slot), else -1.
    int read(const PcSettings& settings, InputSource& source, const PadPassState& state, const SlotMovePass& moves);

    const Pads& pads() const { return reader_.pads(); }
    // The pad reader's switches, with the test switch held while a host
    // action's operator-test pulse lasts.
    std::uint32_t operator_switches() const {
        return reader_.operator_switches();
    }
    // The run thread's vibration requests and turbo cues, played by each pass.
    ControllerRumble& rumble() { return rumble_; }
    // How a pass plays vibrations (SDL's by default) and the turbo chimes
    // (none by default); the party's local player (-1 outside a party).
    void set_ui_sound(std::function<void(int sound)> sound) { ui_sound_ = std::move(sound); }
    void set_party_player(int player) { party_player_ = player; }
    // The player whose settings apply to a pad position (0 beyond 3).
    int config_player(int pad) const { return pad >= 0 && pad <= 3 ? slots_.config_players()[pad] : 0; }
    PlayerSeats& seats() { return seats_; }
    const PlayerSeats& seats() const { return seats_; }
    PadReader& reader() { return reader_; }

private:
    PlayerSeats seats_;
    PadReader reader_;
    SlotMoves slots_;
    std::ostream& log_;
    std::ostream& errors_;
    ControllerRumble rumble_;
    ControllerRumble::Motors motors_ = &ControllerRumble::sdl_motors;
    std::function<void(int)> ui_sound_;
    int party_player_ = -1;
};

}  // namespace qel
