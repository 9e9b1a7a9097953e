// Slot moves on the character select screen: a seated player presses a
// shoulder button to move their hero to a free slot. The request goes to the
// run thread through a request word (compare-and-swap from 0 to 256 + 4 x
// from + to) and comes back acknowledged in a done word (sequence in bits 8
// and up, bit 4 moved, bits 2..3 from, bits 0..1 to); then the two seats
// swap controllers, configured players and South latches. A request left
// unacknowledged is dropped after 600 ms. Main thread only.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <iosfwd>

#include "runtime/host/input/input_pad_reader.h"
#include "runtime/host/input/player_seats.h"

namespace qel {

struct PcSettings;

struct SlotMovePass {
    std::uint32_t select_players = 0;   // published by the run hook
    // Not settings-only and no party active, launched or synchronizing.
    bool moves_possible = false;
    // The window lacks focus (and input without focus is off), gameplay is
    // suppressed, or the menu, a front-end screen or a host screen is open.
    bool blocked = false;
    std::uint64_t now_ticks = 0;        // SDL ticks in milliseconds
};

class SlotMoves {
public:
    static constexpr std::uint64_t kTimeoutMs = 600;

    SlotMoves(std::atomic<std::uint32_t>& request, const std::atomic<std::uint32_t>& done, std::ostream& out);

    // One pass, before the pad reader's (whose pads of a move in flight it
    // keeps idle). Returns the interface sound to play (3 + the slot moved
    // to) when a move was acknowledged, else -1.
    int service(PlayerSeats& seats, PadReader& reader, const PcSettings& settings, InputSource& source,
                const SlotMovePass& pass);

    const std::array<int, 4>& config_players() const { return config_players_; }
    bool pending() const { return from_ >= 0; }

private:
    std::atomic<std::uint32_t>& request_;
    const std::atomic<std::uint32_t>& done_;
    std::ostream& out_;
    std::array<int, 4> config_players_{0, 1, 2, 3};
    std::array<std::array<std::uint8_t, 2>, 4> shoulder_held_{};
    int from_ = -1, to_ = -1;
    std::uint64_t requested_at_ = 0;
    std::uint32_t last_sequence_ = 0;
};

}  // namespace qel
