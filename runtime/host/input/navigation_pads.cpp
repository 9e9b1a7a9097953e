// Interface navigation pads from the seated controllers, without the inputs
// still held since a page opened.
#include "runtime/host/input/navigation_pads.h"

#include "runtime/host/input/input_pad_reader.h"
#include "runtime/host/input/player_seats.h"

namespace qel {

// Builds one pad per seat from live controller reads, dropping every input that the seats' release
// list still holds. latch_held_navigation fills that list, and
// PlayerSeats::navigation_released_pass drops its entries as inputs are let go; this function only
// consults it. An empty seat keeps a zeroed pad with has_controller at 0.
Pads navigation_pads(const PlayerSeats& seats, InputSource& source) {
    Pads pads{};
    for (int seat = 0; seat < PlayerSeats::kSeats; ++seat) {
        const SeatDevice* d = seats.seat_device(seat);
        if (d == nullptr) continue;
        const std::uint32_t id = d->instance_id;
        auto button = [&](int b) { return source.button(*d, b) == 1 && !seats.navigation_button_latched(id, b); };
        // One stick direction, unless the stick was held that way.
        auto stick = [&](int axis, int sign) {
            const int v = source.axis(*d, axis);
            // Multiplying by sign lets one test serve both directions: -20000 with sign -1 gives
            // 20000 and counts, while exactly 16000 does not. The latch is per direction, so a
            // stick held left still moves right.
            return v * sign > kNavigationStickThreshold && !seats.navigation_axis_latched(id, axis, sign);
        };
        PadState& p = pads[std::size_t(seat)];
        using namespace pad_bits;
        if (button(SDL_CONTROLLER_BUTTON_DPAD_UP) || stick(SDL_CONTROLLER_AXIS_LEFTY, -1)) p.buttons |= kUp;
        if (button(SDL_CONTROLLER_BUTTON_DPAD_DOWN) || stick(SDL_CONTROLLER_AXIS_LEFTY, 1)) p.buttons |= kDown;
        if (button(SDL_CONTROLLER_BUTTON_DPAD_LEFT) || stick(SDL_CONTROLLER_AXIS_LEFTX, -1)) p.buttons |= kLeft;
        if (button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || stick(SDL_CONTROLLER_AXIS_LEFTX, 1)) p.buttons |= kRight;
        if (button(SDL_CONTROLLER_BUTTON_A)) p.buttons |= kAttack;
        if (button(SDL_CONTROLLER_BUTTON_B)) p.buttons |= kMagic;
        p.has_controller = 1;
    }
    return pads;
}

// Reads go through the same source as navigation_pads, and cover every listed controller, not just
// seated ones.
void latch_held_navigation(PlayerSeats& seats, InputSource& source) {
    seats.latch_held_navigation([&](const SeatDevice& d, int b) { return source.button(d, b); },
                                [&](const SeatDevice& d, int a) { return source.axis(d, a); });
}

}  // namespace qel
