// The host's per-tick input store.
#include "runtime/net/lockstep/input_buffer.h"

#include <algorithm>
#include <stdexcept>

namespace qel::net {

// Collects pads per tick in a deque kept sorted by tick, so that every lookup is a binary search.
// submit finds or creates the tick's entry and sets the player's bit in it; ready compares those
// bits with the active mask; the take calls hand the entry out and drop it together with
// everything older.
void check_player_mask(std::uint16_t mask, const char* text) {
    if (mask > 15) throw std::invalid_argument(text);
}

InputBuffer::InputBuffer(std::uint16_t active) { set_active_players(active); }

void InputBuffer::set_active_players(std::uint16_t active) {
    check_player_mask(active, "netplay active-player mask must fit four players");
    // Stored entries are left alone: a bit set by a player who is no longer active stays, and
    // ready masks it away.
    active_ = active;
}

std::deque<InputBuffer::Entry>::iterator InputBuffer::lower(std::uint64_t tick) {
    return std::lower_bound(entries_.begin(), entries_.end(), tick,
                            [](const Entry& e, std::uint64_t t) { return e.tick < t; });
}

const InputBuffer::Entry* InputBuffer::find(std::uint64_t tick) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), tick,
                                     [](const Entry& e, std::uint64_t t) { return e.tick < t; });
    return it != entries_.end() && it->tick == tick ? &*it : nullptr;
}

bool InputBuffer::submit(const PlayerInputFrame& frame, std::string& error) {
    if (frame.player > 3 || !(active_ & (1u << frame.player))) {
        error = "input arrived for an inactive player";
        return false;
    }
    auto it = lower(frame.tick);
    if (it == entries_.end() || it->tick != frame.tick) {
        if (entries_.size() >= kCapacity) {
            entries_.pop_front();
            // The dropped entry may be the one the iterator pointed at, so the place is searched
            // again.
            it = lower(frame.tick);
        }
        Entry e;
        e.tick = frame.tick;
        // Inserting at the lower bound keeps the deque sorted, which lower and find rely on.
        it = entries_.insert(it, e);
    }
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << frame.player);
    error.clear();
    if (!(it->present & bit)) {
        it->pads[frame.player] = frame.pad;
        it->present |= bit;
        return true;
    }
    // A repeat: accepted only when it says the same; the first pad stays.
    return same_pad(it->pads[frame.player], frame.pad);
}

bool InputBuffer::ready(std::uint64_t tick) const {
    const Entry* e = find(tick);
    // With active 0101 and present 1101 the tick is ready, since the extra bit is ignored; with
    // present 0001 it is not.
    return e && (e->present & active_) == active_;
}

std::uint16_t InputBuffer::present(std::uint64_t tick) const {
    const Entry* e = find(tick);
    return e ? e->present : 0;
}

std::optional<TickInputs> InputBuffer::take(std::uint64_t tick) {
    if (!ready(tick)) return std::nullopt;
    auto it = lower(tick);
    TickInputs out;
    out.tick = tick;
    out.pads = it->pads;
    out.active = 0;
    entries_.erase(entries_.begin(), it + 1);
    return out;
}

// Never fails: a tick with no entry gives default pads and a mask of 0. Otherwise active names the
// players whose pads really arrived.
TickInputs InputBuffer::take_partial(std::uint64_t tick) {
    TickInputs out;
    out.tick = tick;
    auto it = lower(tick);
    if (it != entries_.end() && it->tick == tick) {
        out.pads = it->pads;
        out.active = it->present;
        ++it;
    }
    entries_.erase(entries_.begin(), it);
    return out;
}

void InputBuffer::expire_before(std::uint64_t tick) { entries_.erase(entries_.begin(), lower(tick)); }

}  // namespace qel::net
