// The feed of the buy-health hint: for the four player seats, whether the
// seat is in play, its health and gold, and which button glyphs its input
// device shows; and which refused purchase to pass on. During a party only
// this PC's own player is in play and every seat shows this PC's device.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "runtime/host/ui/screens/notices/health_hint.h"

namespace qel::health_hint_feed {

// A seat's input device as the platform knows it.
struct Device {
    bool found = false;    // in the platform's device list
    bool gamepad = false;
    int pad_type = 0;      // SDL's controller type
    int key_set = -1;      // the seat's keyboard binding set
};

struct Inputs {
    bool party = false;          // a party is active
    int local_player = 0;        // this PC's player in the party
    std::uint32_t mask = 0;      // bit i: seat i is in play
    std::array<int, 4> health{};
    std::array<int, 4> gold{};
    std::array<Device, 4> devices{};
    int style_override = -1;     // the forced prompt family, -1 automatic
};

// The glyph style of one device: a gamepad follows the override (0, 1, 2
// give 1, 2, 3) or its type; a keyboard seat its binding set.
int glyph_style(const Device& device, int style_override);

std::array<health_hint::Seat, 4> seats(const Inputs& in);

// A refused purchase, reported when the platform's refusal counter moved
// since `last_seen` (which then follows it). During a party another
// player's refusal is reported as player -1.
struct Refusal {
    int player = 0;
    int needed = 0;
    int owned = 0;
};
std::optional<Refusal> take_refusal(std::uint64_t counter, std::uint64_t& last_seen, const Inputs& in, int player,
                                    int needed, int owned);

}  // namespace qel::health_hint_feed
