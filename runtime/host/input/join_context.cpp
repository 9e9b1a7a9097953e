// Join context for the front end's join screen.
#include "runtime/host/input/join_context.h"

namespace qel {

// Each refresh builds a complete new context from the seats and hands it to the screen, so nothing
// is carried over between passes except whether the sound callback has been installed.
JoinContext build_join_context(const PlayerSeats& seats, int forced_glyph_style,
                               const std::array<int, 4>& start_keys) {
    JoinContext c;
    for (int s = 0; s < PlayerSeats::kSeats; ++s) c.seat_settings[static_cast<std::size_t>(s)] = seats.normalised_setting(s);
    c.seat_devices = seats.seat_devices();
    c.pads = seats.join_pads(forced_glyph_style);
    c.start_keys = start_keys;
    return c;
}

void JoinContextFeed::refresh(JoinScreen* screen, const PlayerSeats& seats, int forced_glyph_style,
                              const std::array<int, 4>& start_keys, const std::function<void(int)>& sound) {
    if (screen == nullptr) return;
    // A null screen returned above without setting the flag, so installation waits for the first
    // real screen.
    if (!sound_installed_) {
        screen->set_join_sound(sound);
        sound_installed_ = true;
    }
    screen->set_join_context(build_join_context(seats, forced_glyph_style, start_keys));
}

}  // namespace qel
