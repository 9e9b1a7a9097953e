// Player seats: the game controllers SDL reports, each with a stable identity
// text, seated on the cabinet's four player positions by the per-player
// setting ("auto", "none" or a controller identity). Identical controllers
// get identities valid for this run only. Also the small per-controller
// records that keep a menu action out of gameplay: stick-button press times
// for the L3+R3 chord, and the navigation inputs still held after a menu
// action. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/host/window/sdl_shim.h"

namespace qel {

// FNV-1a 64 of the text's bytes, lower-case hexadecimal without leading zeros.
std::string identity_hash(std::string_view text);

// What a controller reports about itself.
struct ControllerFacts {
    std::string guid;     // 32 hexadecimal characters
    std::string serial;   // empty when unknown
    std::string path;     // empty when unknown
    std::string name;     // empty when SDL has none
};

struct SeatDevice {
    sdl::Gamepad* gamepad = nullptr;   // owned; null only for devices made without SDL
    std::uint32_t instance_id = 0;
    std::string identity;
    std::string name;                  // " (session only)" appended for session identities
    std::string base_identity;         // the identity as first built
    bool session_only = false;
};

// A controller as the front end's join screen shows it.
struct SeatPadInfo {
    std::uint32_t instance_id = 0;
    std::string identity;
    std::string name;         // without a trailing " (session only)"
    std::string type_label;   // "Xbox controller", "DualSense", ...
    int glyph_style = 3;      // 0 Xbox, 1 PlayStation, 2 Nintendo, 3 generic
};

// Type label and glyph style of an SDL2 controller type.
SeatPadInfo controller_type(int sdl_type);

// A setting naming a session identity of another run reads as "auto".
std::string normalise_seat_setting(const std::string& setting, const std::string& session_token);

class PlayerSeats {
public:
    static constexpr int kSeats = 4;

    // `session_token` marks this run's session identities; by default the
    // steady clock's tick count now.
    PlayerSeats();
    explicit PlayerSeats(std::string session_token);
    ~PlayerSeats();   // closes every gamepad
    PlayerSeats(const PlayerSeats&) = delete;
    PlayerSeats& operator=(const PlayerSeats&) = delete;

    // The four pN_gamepad_device settings; seats are assigned again.
    void set_seat_settings(const std::array<std::string, kSeats>& settings);

    // Opens the controller and lists it (on start-up for each listed gamepad
    // and on a gamepad-added event); an SDL refusal is reported to `errors`
    // ("Cannot open controller: ...") and the controller left out.
    void add(std::uint32_t instance_id, std::ostream& errors);
    // The same for a controller as SDL2 numbers it: SDL2 gives the first
    // joystick the id 0, which a seat reads as no controller, so it is
    // listed as `seat_id(sdl_id)`.
    void add_sdl(std::int32_t sdl_id, std::ostream& errors);
    static std::uint32_t seat_id(std::int32_t sdl_id) { return static_cast<std::uint32_t>(sdl_id) + 1; }
    // Lists a controller whose facts are known (takes the gamepad).
    void add_device(std::uint32_t instance_id, sdl::Gamepad* gamepad, const ControllerFacts& facts);
    // Closes and unlists the controller, then assigns the seats again.
    void remove(std::uint32_t instance_id);
    void assign_devices();

    bool automatic_slot(int seat) const;
    std::string normalised_setting(int seat) const;
    const std::vector<SeatDevice>& devices() const { return devices_; }
    const std::array<std::uint32_t, kSeats>& seat_devices() const { return seat_devices_; }
    const SeatDevice* find(std::uint32_t instance_id) const;
    // The controller on a seat, or null.
    const SeatDevice* seat_device(int seat) const;
    const std::string& session_token() const { return session_token_; }
    // The listed controllers for the join screen; a forced glyph style (0 or
    // more) replaces each controller's own.
    std::vector<SeatPadInfo> join_pads(int forced_glyph_style) const;
    // An acknowledged slot move swaps the controllers of two seats.
    void swap_seats(int a, int b);

    // ---- Stick clicks (the L3+R3 menu chord) ----
    // A stick-button press or release of a controller, at SDL tick `now`;
    // `menu_chord` tells whether the press completed the menu chord.
    void track_stick_click(std::uint32_t instance_id, int button, bool down, std::uint64_t now, bool menu_chord);
    // A bound stick button (7 or 8) that reads pressed counts for gameplay
    // only when it is not part of the chord and has been held over 149 ms.
    bool stick_button_counts(std::uint32_t instance_id, int button, std::uint64_t now) const;
    void forget_stick_clicks(std::uint32_t instance_id);
    // The stick button (7 or 8) is down as the tracked events tell.
    bool stick_held(std::uint32_t instance_id, int button) const;

    // ---- Navigation inputs held after a menu action ----
    // Button (axis = -1) or axis (button = -1, sign +1/-1) of a controller.
    void latch_navigation_release(std::uint32_t instance_id, int button, int axis, int axis_value);
    // Drops the entries whose input is at rest or whose controller left;
    // returns whether any is still held (the navigation-latched flag).
    bool navigation_released_pass();
    bool navigation_latched() const { return !nav_release_.empty(); }
    // A page opens: the list starts again with every navigation input held
    // now on any listed controller (South, East, West, North, Start, Back,
    // Guide, the d-pad and both shoulders; the left stick past 8000 either
    // way), read through `read_button` / `read_axis`.
    void latch_held_navigation(const std::function<int(const SeatDevice&, int button)>& read_button,
                               const std::function<int(const SeatDevice&, int axis)>& read_axis);
    // The input is on the list: navigation leaves it out until released.
    bool navigation_button_latched(std::uint32_t instance_id, int button) const;
    bool navigation_axis_latched(std::uint32_t instance_id, int axis, int sign) const;

private:
    struct StickClicks {
        std::array<std::uint64_t, 2> pressed_at{};
        bool chord = false;
    };
    struct NavRelease {
        std::uint32_t instance_id = 0;
        int button = -1;
        int axis = -1;
        int sign = 1;
    };
    void make_session_only(SeatDevice& device) const;
    void open_and_add(std::uint32_t sdl_id, std::uint32_t instance_id, std::ostream& errors);

    std::string session_token_;
    std::array<std::string, kSeats> settings_{"auto", "auto", "auto", "auto"};
    std::vector<SeatDevice> devices_;
    std::array<std::uint32_t, kSeats> seat_devices_{};
    std::unordered_map<std::uint32_t, StickClicks> stick_clicks_;
    std::vector<NavRelease> nav_release_;
};

// ---- Slot moves on the character select screen ----

// The select-players word: nibble p the state of player p (0 empty, 4 may
// move), bits 16..19 players in the game, bits 20..23 blocked slots, bit 24
// slot moves allowed.
struct SlotMoveContext {
    std::uint32_t select_players = 0;
    bool moves_possible = false;   // not settings-only and no party active, launched or synchronizing
    std::array<bool, 4> automatic{};
    std::array<bool, 4> has_gamepad{};
};

// The free slot a seat's hero moves to in `direction` (-1 left, +1 right),
// or -1 when it cannot move.
int slot_move_target(int seat, int direction, const SlotMoveContext& context);

// The shoulder button is bound to none of the player's ten controller actions.
bool shoulder_free(const std::array<std::string, 10>& pad_bindings, bool right);

}  // namespace qel
