// Player inputs: controller events and the input pass over seats, slot moves
// and the pad reader.
#include "runtime/host/input/input_players.h"

#include "runtime/host/ui/ui_layout.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

PlayerInputs::PlayerInputs(std::atomic<std::uint32_t>& move_request, const std::atomic<std::uint32_t>& move_done,
                           std::ostream& log, std::ostream& errors)
    : slots_(move_request, move_done, log), log_(log), errors_(errors) {}

// The seat settings go in first, so they are in place when each connected controller is added.
void PlayerInputs::start(const PcSettings& settings) {
    seats_.set_seat_settings(settings.gamepad_device);
    for (std::uint32_t id : sdl::gamepads()) seats_.add_sdl(static_cast<std::int32_t>(id), errors_);
}

void PlayerInputs::apply_settings(const PcSettings& settings) { seats_.set_seat_settings(settings.gamepad_device); }

void PlayerInputs::on_event(const sdl::Event& e, std::uint64_t now_ticks) {
    const std::uint32_t id = PlayerSeats::seat_id(e.which);
    switch (e.type) {
        case sdl::EventType::gamepad_added: seats_.add_sdl(e.which, errors_); break;
        case sdl::EventType::gamepad_removed:
            // Seats and stick clicks are dropped by separate calls; both are needed so that no
            // held click outlives its controller.
            seats_.remove(id);
            seats_.forget_stick_clicks(id);
            break;
        case sdl::EventType::gamepad_button_down:
        case sdl::EventType::gamepad_button_up: {
            const int button = e.raw.cbutton.button;
            const bool down = e.type == sdl::EventType::gamepad_button_down;
            // The menu chord: this stick button goes down while the other
            // stick button of the same controller is held.
            bool chord = false;
            // Only a press can complete the chord; releases are tracked with chord false. With the
            // left stick button held, pressing the right one sets it, and the other way round.
            if (down && (button == SDL_CONTROLLER_BUTTON_LEFTSTICK || button == SDL_CONTROLLER_BUTTON_RIGHTSTICK)) {
                const int other = button == SDL_CONTROLLER_BUTTON_LEFTSTICK ? SDL_CONTROLLER_BUTTON_RIGHTSTICK
                                                                              : SDL_CONTROLLER_BUTTON_LEFTSTICK;
                // The tracked presses, or SDL's own state, which the
                // interface's chord test reads: a press the interface takes
                // for the chord never reaches the game.
                chord = seats_.stick_held(id, other) || is_menu_chord(e.raw);
            }
            // Every button event is passed on with its time, and PadReader::gameplay_binding later
            // asks the seats whether a stick press counts.
            seats_.track_stick_click(id, button, down, now_ticks, chord);
            break;
        }
        default: break;
    }
}

// An axis motion is passed with button -1 and a button press with axis -1 and value 0, so the
// seats can tell the two apart. Other event types latch nothing.
void PlayerInputs::latch_navigation_release(const sdl::Event& e) {
    const std::uint32_t id = PlayerSeats::seat_id(e.which);
    if (e.type == sdl::EventType::gamepad_axis_motion)
        seats_.latch_navigation_release(id, -1, e.raw.caxis.axis, e.axis_value);
    else if (e.type == sdl::EventType::gamepad_button_down)
        seats_.latch_navigation_release(id, e.raw.cbutton.button, -1, 0);
}

void PlayerInputs::latch_navigation_release(const SDL_Event& e) {
    if (e.type == SDL_CONTROLLERAXISMOTION)
        seats_.latch_navigation_release(PlayerSeats::seat_id(e.caxis.which), -1, e.caxis.axis, e.caxis.value);
    else if (e.type == SDL_CONTROLLERBUTTONDOWN)
        seats_.latch_navigation_release(PlayerSeats::seat_id(e.cbutton.which), e.cbutton.button, -1, 0);
}

// Compares converted ids, as the seats store the result of seat_id and not SDL's signed id.
int PlayerInputs::seat_of_sdl_pad(std::int32_t sdl_id) const {
    const std::uint32_t id = PlayerSeats::seat_id(sdl_id);
    for (int seat = 0; seat < PlayerSeats::kSeats; ++seat)
        if (seats_.seat_devices()[std::size_t(seat)] == id) return seat;
    return -1;
}

// Slot moves are serviced first because they can change seats, latches and idle pads that the
// reader then uses. The caller's config_players are replaced by the slots' own, so the reader and
// the vibrations agree on whose settings apply.
int PlayerInputs::read(const PcSettings& settings, InputSource& source, const PadPassState& state,
                       const SlotMovePass& moves) {
    const int sound = slots_.service(seats_, reader_, settings, source, moves);
    PadPassState pass = state;
    pass.config_players = slots_.config_players();
    reader_.read(settings, seats_, source, pass);
    // Comes after the reader, so this pass has still been read with the latch in place.
    if (seats_.navigation_latched()) seats_.navigation_released_pass();

    ControllerRumble::Pass feedback;
    feedback.settings = &settings;
    feedback.seats = &seats_;
    feedback.config_players = slots_.config_players();
    feedback.party_player = party_player_;
    feedback.now_ticks = state.now_ticks;
    // Vibrations go before the cues: a cue's pattern replaces the player's pending word, which the
    // next pass then takes and plays.
    rumble_.play_rumble(feedback, motors_, log_);
    rumble_.play_turbo_cues(feedback, ui_sound_);
    // The slot-move sound is handed back for the caller to play, unlike the turbo chimes, which go
    // through ui_sound_.
    return sound;
}

}  // namespace qel
