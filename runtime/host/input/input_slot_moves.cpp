// Slot moves: shoulder presses on the character select turned into move
// requests for the run thread, and its acknowledgements into seat swaps.
#include "runtime/host/input/input_slot_moves.h"

#include <ostream>

#include "runtime/settings/pc_settings.h"

namespace qel {

// One pass settles the outstanding request before it looks at buttons: a changed sequence in the
// done word applies the move, otherwise an old request is withdrawn. Only then are shoulder
// presses scanned, so a new request sees seats that are already swapped. from_ doubles as the
// "request in flight" flag, and while it is 0 or more no second request is posted.
SlotMoves::SlotMoves(std::atomic<std::uint32_t>& request, const std::atomic<std::uint32_t>& done, std::ostream& out)
    : request_(request), done_(done), out_(out) {}

int SlotMoves::service(PlayerSeats& seats, PadReader& reader, const PcSettings& settings, InputSource& source,
                       const SlotMovePass& pass) {
    int sound = -1;
    const bool no_players = (pass.select_players & 0xFFFFFFu) == 0;
    const std::uint32_t done = done_.load();
    const std::uint32_t sequence = done >> 8;
    if (sequence != last_sequence_) {
        last_sequence_ = sequence;
        // A sequence change without bit 4 means the move was not made, and only the pending state
        // is cleared. With done = 0x316 the sequence is 3, bit 4 is set, from is 1 and to is 2, so
        // sound becomes 5.
        if (done & 0x10u) {
            const int from = static_cast<int>((done >> 2) & 3u);
            const int to = static_cast<int>(done & 3u);
            seats.swap_seats(from, to);
            std::swap(config_players_[from], config_players_[to]);
            reader.swap_latches(from, to);
            // The held flags follow the controller; otherwise a shoulder still down would look
            // like a new press on the new seat.
            std::swap(shoulder_held_[from], shoulder_held_[to]);
            sound = 3 + to;
            const SeatDevice* now_there = seats.seat_device(to);
            out_ << "Player slot: " << (now_there ? now_there->name : std::string("the controller"))
                 << " now plays player " << (to + 1) << " (was player " << (from + 1) << ")\n";
            out_.flush();
        }
        from_ = to_ = -1;
        if (no_players) config_players_ = {0, 1, 2, 3};
    } else if (from_ < 0) {
        if (no_players) config_players_ = {0, 1, 2, 3};
    } else if (pass.now_ticks - requested_at_ > kTimeoutMs) {
        // Back to 0, because the exchange below only succeeds from 0.
        request_.store(0);
        from_ = to_ = -1;
    }

    const bool blocked = pass.blocked || !pass.moves_possible || !((pass.select_players >> 24) & 1u);
    SlotMoveContext context;
    context.select_players = pass.select_players;
    context.moves_possible = pass.moves_possible;
    for (int s = 0; s < 4; ++s) {
        context.automatic[s] = seats.automatic_slot(s);
        context.has_gamepad[s] = seats.seat_device(s) != nullptr;
    }
    for (int seat = 0; seat < 4; ++seat) {
        const SeatDevice* device = seats.seat_device(seat);
        if (!device) {
            shoulder_held_[seat] = {0, 0};
            continue;
        }
        for (int side = 0; side < 2; ++side) {
            const bool held = source.button(*device, side == 0 ? SDL_CONTROLLER_BUTTON_LEFTSHOULDER
                                                               : SDL_CONTROLLER_BUTTON_RIGHTSHOULDER) == 1;
            const bool edge = held && !shoulder_held_[seat][side];
            // Recorded before the checks, so a press made while blocked is used up and does not
            // fire once the block ends.
            shoulder_held_[seat][side] = held ? 1 : 0;
            if (!edge || blocked || from_ >= 0) continue;
            if (!shoulder_free(settings.pad_bindings[static_cast<std::size_t>(config_players_[seat])], side == 1))
                continue;
            const int target = slot_move_target(seat, side == 0 ? -1 : 1, context);
            if (target < 0 || target > 3 || target == seat) continue;
            std::uint32_t expected = 0;
            // Seat 1 to slot 2 posts 256 + 4 + 2 = 262. If the word is not 0, nothing is recorded
            // and the press is lost.
            if (request_.compare_exchange_strong(expected, 256u + 4u * static_cast<std::uint32_t>(seat) +
                                                                static_cast<std::uint32_t>(target))) {
                from_ = seat;
                to_ = target;
                requested_at_ = pass.now_ticks;
            }
        }
    }
    // Both are -1 when nothing is in flight.
    reader.set_idle_pads(from_, to_);
    return sound;
}

}  // namespace qel
