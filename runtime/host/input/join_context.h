// Join context: what the front end's join screen needs of the players'
// controls at the start of every pump pass (the four seat settings, which
// controller sits on which seat, the listed controllers with their type and
// glyph style, and each player's START key), and the interface-sound
// callback installed into it once. The front end is reached through a small
// interface; without one nothing is handed on. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/host/input/player_seats.h"

namespace qel {

struct JoinContext {
    bool first = false;
    std::array<std::string, 4> seat_settings;   // normalised
    std::array<std::uint32_t, 4> seat_devices{};
    std::vector<SeatPadInfo> pads;              // in list order
    std::array<int, 4> start_keys{};            // scancodes, 0 = unbound
};

// The front end's side.
class JoinScreen {
public:
    virtual ~JoinScreen() = default;
    virtual void set_join_context(const JoinContext& context) = 0;
    virtual void set_join_sound(std::function<void(int sound)> play) = 0;
};

// The context of the seats now; a forced glyph style (0 or more) replaces
// every controller's own.
JoinContext build_join_context(const PlayerSeats& seats, int forced_glyph_style,
                               const std::array<int, 4>& start_keys);

class JoinContextFeed {
public:
    // One pass: on the first, installs `sound` into the screen; then hands
    // the context over. A null screen is skipped.
    void refresh(JoinScreen* screen, const PlayerSeats& seats, int forced_glyph_style,
                 const std::array<int, 4>& start_keys, const std::function<void(int)>& sound);

private:
    bool sound_installed_ = false;
};

}  // namespace qel
